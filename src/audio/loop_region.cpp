// The loop region set with the mouse on the waveform, and the jump back at its end and at the
// end of the track.
#include "app/main_window.h"

#include "app/player_state.h"

namespace {

// x times the bytes per column as a signed 32-bit product; its low 32 bits, unsigned, are the
// byte position (a negative x wraps far beyond any track).
std::uint64_t positionOf(int x) {
    const auto product = std::int32_t(std::uint32_t(std::int64_t(x) * std::int64_t(player::bytesPerPixel.load())));
    return std::uint64_t(std::uint32_t(product));
}

}  // namespace

void MainWindow::onWaveformMouseDown(Qt::MouseButton button, int x) {
    using namespace player;
    if (button == Qt::LeftButton) {
        dragMode = 1;
        setLoopStart(positionOf(x));
    } else if (button == Qt::RightButton) {
        dragMode = 2;
        setLoopEnd(positionOf(x));
    }
}

void MainWindow::onWaveformMouseMove(int x) {
    using namespace player;
    if (dragMode == 1) setLoopStart(positionOf(x));
    else if (dragMode == 2) setLoopEnd(positionOf(x));
}

void MainWindow::onWaveformMouseUp() { player::dragMode = 0; }

void MainWindow::setLoopStart(std::uint64_t pos) { player::loopStart = std::uint32_t(pos); }

void MainWindow::setLoopEnd(std::uint64_t pos) {
    using namespace player;
    loopEnd = std::uint32_t(pos);
    engine::channelRemoveSync(playChannel, loopSyncHandle);
    loopSyncHandle = engine::channelSetSync(playChannel, engine::kSyncMixTime | engine::kSyncPos, std::uint64_t(loopEnd), &MainWindow::loopSyncCallback, nullptr);
}

void MainWindow::loopSyncCallback(std::uint32_t, std::uint32_t channel, std::uint32_t, void*) {
    if (!engine::channelSetPosition(channel, std::uint64_t(player::loopStart.load()), engine::kPosByte))
        engine::channelSetPosition(channel, 0, engine::kPosByte);
}
