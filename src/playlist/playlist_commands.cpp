// The playlist's commands: new list, add files, remove, clear, and the total duration.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "playlist/playable_files.h"
#include "playlist/playlist_box.h"
#include "playlist/processed_prefix.h"
#include "waveform/waveform_view.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>


void MainWindow::blackOutWaveform() {
    // Only the screen goes black: waveBitmap keeps its picture for a later repaint.
    blackOutPending_ = true;
    shownPicture_.reset();
    waveformView->repaint();
}

QStringList MainWindow::execOpenDialog() {
    const QString sound = QDir::current().filePath(QStringLiteral("Sound"));
    openFilesDialog->setDirectory(QDir(sound).exists() ? sound : QDir::currentPath());
    openFilesDialog->selectNameFilter(openFilesDialog->nameFilters().value(0));  // filter index 1 before every opening
    openFilesDialog->selectFile(QString());  // the last choice is not offered again
    if (openFilesDialog->exec() != QDialog::Accepted) return {};
    return openFilesDialog->selectedFiles();
}

void MainWindow::addFiles() { appendEntries(execOpenDialog()); }

void MainWindow::appendEntries(const QStringList& chosen) {
    for (auto it = chosen.crbegin(); it != chosen.crend(); ++it)
        if (!isProcessedFile(*it)) playlist->addItem(*it);
}

namespace {

// An argument as an absolute local path: a path (relative to the working folder) or a file URL
// of this machine. Empty when it names nothing here.
QString localPathOf(const QString& argument) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QString path = argument;
    // A file may really be named "file:...": the name wins over a URL.
    if (!QFileInfo::exists(argument) && argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        const QString host = url.host();
        if (!url.isValid() || !url.isLocalFile() ||
            (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0))
            return {};
        path = url.path(QUrl::FullyDecoded);
    } else if (!QFileInfo::exists(argument) && argument.contains(QStringLiteral("://")) &&
               scheme.match(argument).hasMatch()) {
        return {};  // another machine's or another protocol's: nothing here
    }
    if (path.isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A folder's playable files (not its subfolders), in the order a file manager shows them.
QStringList playableFilesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(playablePatterns, QDir::Files | QDir::Readable);
    QCollator order{QLocale(QLocale::Russian, QLocale::Russia)};
    order.setNumericMode(true);
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(), order);
    QStringList paths;
    for (const QString& n : std::as_const(names)) paths << folder + QLatin1Char('/') + n;
    return paths;
}

}  // namespace

void MainWindow::openFiles(const QStringList& arguments) {
    QStringList found, missing, processed, emptyFolders;
    for (const QString& a : arguments) {
        const QString path = localPathOf(a);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists()) {
            missing << (path.isEmpty() ? a : path);
        } else if (info.isDir()) {
            // Recordings already marked in the folder are skipped without a word.
            QStringList files = playableFilesIn(path);
            files.erase(std::remove_if(files.begin(), files.end(), isProcessedFile), files.end());
            if (files.isEmpty()) emptyFolders << path;
            found << files;
        } else if (isProcessedFile(path)) {
            processed << path;
        } else {
            found << path;
        }
    }
    if (!found.isEmpty()) {
        // As "add files" does, but in the order given; the first of them loads.
        waveformTimer->stop();
        engine::channelStop(player::playChannel);
        waveformView->hide();
        setTransportEnabled(false);
        const int first = playlist->count();
        playlist->addItems(found);
        playlist->setItemIndex(first);
        loadSelectedTrack();
        updateTotalDuration();
    }
    QStringList report;
    const auto section = [&report](const QString& title, const QStringList& paths) {
        if (!paths.isEmpty()) report << title + QLatin1Char('\n') + paths.join(QLatin1Char('\n'));
    };
    section(QStringLiteral("Эти файлы не найдены и не добавлены в список:"), missing);
    section(QStringLiteral("Эти файлы уже отмечены как обработанные и не добавлены в список:"), processed);
    section(QStringLiteral("В этих папках нет воспроизводимых файлов:"), emptyFolders);
    if (!report.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), report.join(QStringLiteral("\n\n")),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

void MainWindow::newList() {
    waveformTimer->stop();
    blackOutWaveform();
    engine::channelStop(player::playChannel);
    playlist->clear();
    setTransportEnabled(false);
    addFiles();
    loadSelectedTrack();
    updateTotalDuration();
}

void MainWindow::addFilesToList() {
    waveformTimer->stop();
    engine::channelStop(player::playChannel);
    waveformView->hide();
    setTransportEnabled(false);
    addFiles();
    loadSelectedTrack();
    updateTotalDuration();
}

void MainWindow::onPopupAddFilesTriggered() { addFilesAction->trigger(); }

void MainWindow::removeSelectedEntry() {
    waveformTimer->stop();
    secondTimer->stop();
    engine::channelStop(player::playChannel);
    waveformView->hide();
    setTransportEnabled(false);
    const int index = playlist->itemIndex();
    if (index >= 0) delete playlist->takeItem(index);
    playlist->setItemIndex(index);
    loadSelectedTrack();
    updateTotalDuration();
}

void MainWindow::clearList() {
    playlist->clear();
    setTransportEnabled(false);
    for (int i = 0; i < 3; ++i) setStatusText(i, QString());
    waveformTimer->stop();
    blackOutWaveform();
    engine::channelStop(player::playChannel);
}

void MainWindow::updateTotalDuration() {
    int total = 0;
    for (int i = 0; i < playlist->count(); ++i) {
        const QByteArray path = QFile::encodeName(playlist->item(i)->text());
        const std::uint32_t h = engine::streamCreateFile(false, path.constData(), 0, 0, 0);
        // An entry that does not open adds nothing.
        if (h == 0) continue;
        total += int(engine::channelBytesToSeconds(h, engine::channelGetLength(h, engine::kPosByte)));
        engine::streamFree(h);
    }
    totalDurationLabel->setText(hoursMinutesSecondsText(total));
    setStatusText(2, QStringLiteral("Общая длительность треков: ") + totalDurationLabel->text());
}
