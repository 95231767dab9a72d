// The playlist's commands: new list, add files, remove, clear, and the total duration.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "playlist/playlist_box.h"
#include "playlist/processed_prefix.h"
#include "waveform/paint_box.h"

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


void TForm1::blackOutWaveform() {
    // Only the screen goes black: WaveBitmap keeps its picture for a later repaint.
    blackOutPending_ = true;
    shownPicture_.reset();
    PB->repaint();
}

QStringList TForm1::execOpenDialog() {
    const QString sound = QDir::current().filePath(QStringLiteral("Sound"));
    Bdd->setDirectory(QDir(sound).exists() ? sound : QDir::currentPath());
    Bdd->selectNameFilter(Bdd->nameFilters().value(0));  // filter index 1 before every opening
    Bdd->selectFile(QString());  // the last choice is not offered again
    if (Bdd->exec() != QDialog::Accepted) return {};
    return Bdd->selectedFiles();
}

void TForm1::addFiles() { appendEntries(execOpenDialog()); }

void TForm1::appendEntries(const QStringList& chosen) {
    for (auto it = chosen.crbegin(); it != chosen.crend(); ++it)
        if (!it->contains(ProcessedPrefix)) Bibliotheque->addItem(*it);
}

void TForm1::openFiles(const QStringList& arguments) {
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
    found.erase(std::remove_if(found.begin(), found.end(), [](const QString& p) { return p.contains(ProcessedPrefix); }),
                found.end());
    if (found.isEmpty()) return;
    // As "add files" with the same names; listed in reverse, the first of them comes last.
    Timer1->stop();
    BASS_ChannelStop(player::PlayChannel);
    PB->hide();
    setTransportEnabled(false);
    appendEntries(found);
    Bibliotheque->setItemIndex(Bibliotheque->count() - 1);
    BClick();
    Timecount();
}

void TForm1::Button6Click() {
    Timer1->stop();
    blackOutWaveform();
    BASS_ChannelStop(player::PlayChannel);
    Bibliotheque->clear();
    setTransportEnabled(false);
    addFiles();
    BClick();
    Timecount();
}

void TForm1::N3Click() {
    Timer1->stop();
    BASS_ChannelStop(player::PlayChannel);
    PB->hide();
    setTransportEnabled(false);
    addFiles();
    BClick();
    Timecount();
}

void TForm1::N6Click() { N3->trigger(); }

void TForm1::N7Click() {
    Timer1->stop();
    Timer2->stop();
    BASS_ChannelStop(player::PlayChannel);
    PB->hide();
    setTransportEnabled(false);
    const int index = Bibliotheque->itemIndex();
    if (index >= 0) delete Bibliotheque->takeItem(index);
    Bibliotheque->setItemIndex(index);
    BClick();
    Timecount();
}

void TForm1::N9Click() {
    Bibliotheque->clear();
    setTransportEnabled(false);
    for (int i = 0; i < 3; ++i) setStatusText(i, QString());
    Timer1->stop();
    blackOutWaveform();
    BASS_ChannelStop(player::PlayChannel);
}

void TForm1::Timecount() {
    int total = 0;
    for (int i = 0; i < Bibliotheque->count(); ++i) {
        const QByteArray path = QFile::encodeName(Bibliotheque->item(i)->text());
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, 0);
        // An entry that does not open adds nothing.
        if (h == 0) continue;
        total += int(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE)));
        BASS_StreamFree(h);
    }
    Label8->setText(hoursMinutesSecondsText(total));
    setStatusText(2, QStringLiteral("Общая длительность треков: ") + Label8->text());
}
