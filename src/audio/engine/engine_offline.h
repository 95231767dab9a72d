// Test hooks of the engine: run it without an output device and render the mix into memory,
// so that what would be played can be checked sample by sample. Calling thread only; not for
// use while a device is open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Initialises the engine without a device, mixing at `rate` Hz stereo. Free with engine::shutdown.
bool initOffline(int rate = 44100);
// Mixes the next `frames` stereo frames of every playing channel into `out`, volume applied.
void renderOutput(std::int16_t* out, std::size_t frames);
int outputRate();
// Frames of silence the device was given because the mix was not ready.
std::uint64_t outputUnderrunFrames();
// Decoding channels at least this long scan their second half on a helper thread (60 s by
// default); a huge value turns that off.
void setSecondHalfScanFrom(double seconds);
// Facts learnt by reading a file whole are kept only for files unchanged this long (2 s by
// default); 0 keeps them for files written a moment ago.
void setFileFactsSettleSeconds(double seconds);

// Counters that show a fast path ran or a handle was given back: channels open now, levels
// a second-half helper has handed out, and MPEG files whose length needed a whole scan.
std::size_t openChannelCount();
std::uint64_t secondHalfLevelsServed();
std::uint64_t mpegLengthScans();

}  // namespace engine
