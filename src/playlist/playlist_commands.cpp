// The playlist's commands: new list, add files, remove, clear, and the total duration.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "playlist/playlist_box.h"
#include "playlist/processed_prefix.h"
#include "waveform/waveform_view.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <algorithm>
#include <QLabel>
#include <QTimer>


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
        if (!it->contains(processedPrefix)) playlist->addItem(*it);
}

void MainWindow::openFiles(const QStringList& arguments) {
    QStringList found, missing;
    for (const QString& a : arguments) {
        const QString path = QFileInfo(a.startsWith(QStringLiteral("file:")) ? QUrl(a).toLocalFile() : a).absoluteFilePath();
        (QFileInfo(path).isFile() ? found : missing) << path;
    }
    if (!missing.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        QStringLiteral("Эти файлы не найдены и не добавлены в список:\n") + missing.join('\n'),
                        QMessageBox::Ok, this);
        box.exec();
    }
    found.erase(std::remove_if(found.begin(), found.end(), [](const QString& p) { return p.contains(processedPrefix); }),
                found.end());
    if (found.isEmpty()) return;
    // As "add files" with the same names; listed in reverse, the first of them comes last.
    waveformTimer->stop();
    engine::channelStop(player::playChannel);
    waveformView->hide();
    setTransportEnabled(false);
    appendEntries(found);
    playlist->setItemIndex(playlist->count() - 1);
    loadSelectedTrack();
    updateTotalDuration();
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
