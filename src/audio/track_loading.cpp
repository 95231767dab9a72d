// Loading the selected playlist entry into the play channel, and its scan channel.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "playlist/playlist_box.h"
#include "waveform/waveform_view.h"
#include "waveform/peak_scanner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <climits>
#include <stdexcept>
#include <system_error>

namespace {

// A step of a load that fails: caught by loadSelectedTrack's failure path.
struct LoadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

void MainWindow::onPlaylistClicked() { loadSelectedTrack(); }

bool MainWindow::openSelectedTrack() {
    using namespace player;
    const int index = playlist->itemIndex();
    if (index < 0) return false;
    currentPath = playlist->item(index)->text();
    currentFileName = currentPath.mid(currentPath.lastIndexOf('/') + 1);
    const int dot = currentFileName.lastIndexOf('.');
    currentBaseName = dot >= 0 ? currentFileName.left(dot) : currentFileName;
    raise();
    activateWindow();

    // The previous track's channel goes before the new one opens; its scan is told to stop.
    if (playChannel) engine::streamFree(playChannel);
    playChannel = 0;
    shownPicture_.reset();
    PeakScanThread::supersedeAll();
    // Nothing of the previous track carries over: its peaks (a scan that stores nothing must
    // not leave them showing) and its loop, whose byte offsets mean another time here.
    for (int i = 0; i < peaksLength.load(); ++i) {
        peaksLeft[std::size_t(i)] = 0;
        peaksRight[std::size_t(i)] = 0;
    }
    loopStart = 0;
    loopEnd = 0;
    loopSyncHandle = 0;
    dragMode = 0;

    const QByteArray path = QFile::encodeName(currentPath);
    playChannel = engine::streamCreateFile(false, path.constData(), 0, 0, 0);
    if (playChannel == 0) playChannel = engine::musicLoad(false, path.constData(), 0, 0, engine::kMusicRamps | engine::kMusicPosReset | engine::kMusicPrescan, 1);
    if (playChannel == 0) {
        // The program goes on: the entry leaves the list through the failure path. Nothing
        // may draw from the freed channel while the box is open.
        waveformTimer->stop();
        secondTimer->stop();
        bytesPerPixel = 0;
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), QStringLiteral("Can't play file"),
                        QMessageBox::Ok);
        box.exec();
        throw LoadFailure("unplayable");
    }
    const std::uint64_t length = engine::channelGetLength(playChannel, engine::kPosByte);
    if (length > std::uint64_t(INT_MAX)) throw LoadFailure("too long for the seek bar");
    // Lowering the maximum clamps the position and moves the new channel there.
    seekBar->setMaximum(int(length));
    positionBytesLabel->setText(QString::number(length));
    const std::uint64_t bytes20ms = engine::channelSecondsToBytes(playChannel, 0.02);
    std::uint64_t perPixel = length / std::uint64_t(waveWidth.load());
    if (perPixel < bytes20ms) perPixel = bytes20ms;
    bytesPerPixel = std::uint32_t(perPixel);
    engine::channelSetSync(playChannel, engine::kSyncMixTime | engine::kSyncEnd, 0, &MainWindow::loopSyncCallback, nullptr);
    scanChannel = engine::streamCreateFile(false, path.constData(), 0, 0, engine::kStreamDecode);
    if (scanChannel == 0) scanChannel = engine::musicLoad(false, path.constData(), 0, 0, engine::kMusicDecode, 1);
    try {
        new PeakScanThread(scanChannel);
    } catch (const std::system_error&) {
        // No thread to be had: the track plays without its waveform.
    }
    return true;
}

void MainWindow::loadSelectedTrack() {
    using namespace player;
    unlight({playLamp, pauseLamp, stopLamp, backLamp, forwardLamp});
    const int index = playlist->itemIndex();
    setStatusText(0, QStringLiteral("# ") + QString::number(index + 1) + QStringLiteral("/") +
                         QString::number(playlist->count()));
    engine::channelStop(playChannel);
    if (index < 0) return;
    // The entry itself, wherever it stands once the failure box has closed.
    const QPersistentModelIndex entry(playlist->model()->index(index, 0));
    try {
        waveformView->show();
        waveformTimer->start();
        secondTimer->start();
        if (!openSelectedTrack()) throw LoadFailure("nothing opened");
        const int seconds = int(engine::channelBytesToSeconds(playChannel, engine::channelGetLength(playChannel, engine::kPosByte)));
        trackDurationText = minutesSecondsText(seconds);
        trackDurationLabel->setText(trackDurationText);
        setTransportEnabled(true);
        setStatusText(1, QStringLiteral("Длительность выбранного трека: ") + trackDurationText);
    } catch (const std::exception&) {
        waveformTimer->stop();
        secondTimer->stop();
        // Nothing may refer to the entry that leaves, nor to the channel freed for it.
        bytesPerPixel = 0;
        currentPath.clear();
        currentFileName.clear();
        currentBaseName.clear();
        timingText.clear();
        engine::channelStop(playChannel);
        waveformView->hide();
        setTransportEnabled(false);
        if (entry.isValid()) delete playlist->takeItem(entry.row());
        playlist->setItemIndex(-1);
        loadSelectedTrack();
        updateTotalDuration();
    }
}

void MainWindow::setTransportEnabled(bool enabled) {
    for (QPushButton* b : {playButton, stopButton, pauseButton, forwardButton, backButton}) b->setEnabled(enabled);
}
