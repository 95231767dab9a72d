// Play, pause, stop, skips, the seek bar, the volume, and the focus hand-back to the editor.
#include "app/main_window.h"

#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/editor_window.h"
#include "playlist/playlist_box.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

namespace {
constexpr int kSkipBytes = 90000;
}

void MainWindow::handFocusBack(QPushButton* button) {
    // A disabled button cannot take the focus; the editor still gets it.
    if (button->isEnabled()) button->setFocus();
    if (editorWindow && editorWindow->isVisible()) {
        editorWindow->activateWindow();
        editorWindow->transcriptEdit->setFocus();
    }
}

void MainWindow::play() {
    using namespace player;
    if (playlist->itemIndex() < 0) return;
    if (engine::channelPlay(playChannel, false)) setLamp(playLamp, true);
    unlight({pauseLamp, stopLamp, backLamp, forwardLamp});
    paused = 0;
    handFocusBack(playButton);
}

void MainWindow::togglePause() {
    using namespace player;
    handFocusBack(pauseButton);
    if (paused == 0) {
        if (engine::channelPause(playChannel)) setLamp(pauseLamp, true);
        paused = 1;
        unlight({playLamp, stopLamp, backLamp, forwardLamp});
    } else {
        if (engine::channelPlay(playChannel, false)) setLamp(playLamp, true);
        unlight({pauseLamp, stopLamp, backLamp, forwardLamp});
        paused = 0;
    }
}

void MainWindow::stop() {
    using namespace player;
    seekBar->setValue(0);
    if (engine::channelStop(playChannel)) setLamp(stopLamp, true);
    unlight({playLamp, pauseLamp, backLamp, forwardLamp});
    handFocusBack(stopButton);
}

void MainWindow::skipForward() {
    using namespace player;
    if (engine::channelPause(playChannel)) setLamp(forwardLamp, true);
    unlight({playLamp, stopLamp, backLamp, pauseLamp});
    const qint64 target = qint64(seekBar->value()) + kSkipBytes;
    seekBar->setValue(int(std::min<qint64>(target, seekBar->maximum())));
    if (engine::channelPlay(playChannel, false)) setLamp(playLamp, true);
    paused = 0;  // playing again: the next pause must pause
    unlight({pauseLamp, stopLamp, backLamp, forwardLamp});
    handFocusBack(forwardButton);
}

void MainWindow::skipBack() {
    using namespace player;
    if (engine::channelPause(playChannel)) setLamp(backLamp, true);
    unlight({stopLamp, pauseLamp, forwardLamp});
    seekBar->setValue(std::max(0, seekBar->value() - kSkipBytes));
    if (engine::channelPlay(playChannel, false)) setLamp(playLamp, true);
    paused = 0;
    unlight({pauseLamp, stopLamp, backLamp, forwardLamp});
    handFocusBack(backButton);
}

void MainWindow::onSeekBarChanged() {
    engine::channelSetPosition(player::playChannel, std::uint64_t(qint64(seekBar->value())), engine::kPosByte);
}

void MainWindow::onSeekBarScrolled() { onSeekBarChanged(); }

void MainWindow::onSecondTick() {
    using namespace player;
    detachScrollChange();
    // The low 32 bits, as a signed value: a failed query (all ones) shows as 0.
    seekBar->setValue(std::int32_t(std::uint32_t(engine::channelGetPosition(playChannel, engine::kPosByte))));
    positionBytesLabel->setText(QString::number(engine::channelGetPosition(playChannel, engine::kPosByte)));
    attachScrollChange();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel moves the seek bar or the volume only once the user has picked that control:
    // a wheel turned over it in passing must not jump in the recording.
    if (event->type() == QEvent::Wheel && (watched == seekBar || watched == volumeSlider) &&
        !static_cast<QWidget*>(watched)->hasFocus())
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::onVolumeChanged() { engine::setVolume(float(volumeSlider->value()) / 10.0f); }
