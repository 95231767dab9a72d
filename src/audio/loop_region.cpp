// The loop region set with the mouse on the waveform, and the jump back at its end and at the
// end of the track.
#include "app/main_window.h"

#include "app/player_state.h"

namespace {

// x times the bytes per column as a signed 32-bit product; its low 32 bits, unsigned, are the
// byte position (a negative x wraps far beyond any track).
QWORD positionOf(int x) {
    const auto product = std::int32_t(std::uint32_t(std::int64_t(x) * std::int64_t(player::BytesPerPixel.load())));
    return QWORD(std::uint32_t(product));
}

}  // namespace

void TForm1::FormMouseDown(Qt::MouseButton button, int x) {
    using namespace player;
    if (button == Qt::LeftButton) {
        DragMode = 1;
        SetLoopStart(positionOf(x));
    } else if (button == Qt::RightButton) {
        DragMode = 2;
        SetLoopEnd(positionOf(x));
    }
}

void TForm1::FormMouseMove(int x) {
    using namespace player;
    if (DragMode == 1) SetLoopStart(positionOf(x));
    else if (DragMode == 2) SetLoopEnd(positionOf(x));
}

void TForm1::FormMouseUp() { player::DragMode = 0; }

void TForm1::SetLoopStart(QWORD pos) { player::LoopStart = std::uint32_t(pos); }

void TForm1::SetLoopEnd(QWORD pos) {
    using namespace player;
    LoopEnd = std::uint32_t(pos);
    BASS_ChannelRemoveSync(PlayChannel, LoopSyncHandle);
    LoopSyncHandle = BASS_ChannelSetSync(PlayChannel, 0x40000000, QWORD(LoopEnd), &TForm1::LoopSyncCallback, nullptr);
}

void TForm1::LoopSyncCallback(HSYNC, DWORD channel, DWORD, void*) {
    if (!BASS_ChannelSetPosition(channel, QWORD(player::LoopStart.load()), BASS_POS_BYTE))
        BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}
