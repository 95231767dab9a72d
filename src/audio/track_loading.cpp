// Loading the selected playlist entry into the play channel, and its scan channel.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "playlist/playlist_box.h"
#include "waveform/paint_box.h"
#include "waveform/peak_scanner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <climits>
#include <stdexcept>
#include <system_error>

namespace {

// A step of a load that fails: caught by BClick's failure path.
struct LoadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

void TForm1::BibliothequeClick() { BClick(); }

bool TForm1::PlayFile() {
    using namespace player;
    const int index = Bibliotheque->itemIndex();
    if (index < 0) return false;
    CurrentPath = Bibliotheque->item(index)->text();
    CurrentFileName = CurrentPath.mid(CurrentPath.lastIndexOf('/') + 1);
    const int dot = CurrentFileName.lastIndexOf('.');
    CurrentBaseName = dot >= 0 ? CurrentFileName.left(dot) : CurrentFileName;
    raise();
    activateWindow();

    // The previous track's channel goes before the new one opens; its scan is told to stop.
    if (PlayChannel) BASS_StreamFree(PlayChannel);
    PlayChannel = 0;
    shownPicture_.reset();
    TScanThread::supersedeAll();

    const QByteArray path = QFile::encodeName(CurrentPath);
    PlayChannel = BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, 0);
    if (PlayChannel == 0) PlayChannel = BASS_MusicLoad(FALSE, path.constData(), 0, 0, 0x28400, 1);
    if (PlayChannel == 0) {
        // The program goes on: the entry leaves the list through the failure path. Nothing
        // may draw from the freed channel while the box is open.
        Timer1->stop();
        Timer2->stop();
        BytesPerPixel = 0;
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QStringLiteral("Can't play file"),
                        QMessageBox::Ok);
        box.exec();
        throw LoadFailure("unplayable");
    }
    const QWORD length = BASS_ChannelGetLength(PlayChannel, BASS_POS_BYTE);
    if (length > QWORD(INT_MAX)) throw LoadFailure("too long for the seek bar");
    // Lowering the maximum clamps the position and moves the new channel there.
    ScrollBar1->setMaximum(int(length));
    Label1->setText(QString::number(length));
    const QWORD bytes20ms = BASS_ChannelSeconds2Bytes(PlayChannel, 0.02);
    QWORD perPixel = length / QWORD(WaveWidth.load());
    if (perPixel < bytes20ms) perPixel = bytes20ms;
    BytesPerPixel = std::uint32_t(perPixel);
    BASS_ChannelSetSync(PlayChannel, 0x40000002, 0, &TForm1::LoopSyncCallback, nullptr);
    ScanChannel = BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, BASS_STREAM_DECODE);
    if (ScanChannel == 0) ScanChannel = BASS_MusicLoad(FALSE, path.constData(), 0, 0, BASS_MUSIC_DECODE, 1);
    try {
        new TScanThread(ScanChannel);
    } catch (const std::system_error&) {
        // No thread to be had: the track plays without its waveform.
    }
    return true;
}

void TForm1::BClick() {
    using namespace player;
    unlight({Panel3, Panel4, Panel5, Panel6, Panel7});
    const int index = Bibliotheque->itemIndex();
    setStatusText(0, QStringLiteral("# ") + QString::number(index + 1) + QStringLiteral("/") +
                         QString::number(Bibliotheque->count()));
    BASS_ChannelStop(PlayChannel);
    if (index < 0) return;
    try {
        PB->show();
        Timer1->start();
        Timer2->start();
        if (!PlayFile()) throw LoadFailure("nothing opened");
        const int seconds = int(BASS_ChannelBytes2Seconds(PlayChannel, BASS_ChannelGetLength(PlayChannel, BASS_POS_BYTE)));
        TrackDurationText = minutesSecondsText(seconds);
        Label2->setText(TrackDurationText);
        setTransportEnabled(true);
        setStatusText(1, QStringLiteral("Длительность выбранного трека: ") + TrackDurationText);
    } catch (const std::exception&) {
        Timer1->stop();
        Timer2->stop();
        // Nothing may refer to the entry that leaves, nor to the channel freed for it.
        BytesPerPixel = 0;
        CurrentPath.clear();
        CurrentFileName.clear();
        CurrentBaseName.clear();
        TimingText.clear();
        BASS_ChannelStop(PlayChannel);
        PB->hide();
        setTransportEnabled(false);
        delete Bibliotheque->takeItem(Bibliotheque->itemIndex());
        Bibliotheque->setItemIndex(-1);
        BClick();
        Timecount();
    }
}

void TForm1::setTransportEnabled(bool enabled) {
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5}) b->setEnabled(enabled);
}
