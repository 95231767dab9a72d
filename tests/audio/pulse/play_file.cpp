// Plays one file through the engine on the default output device, to its end.
// Usage: play_file FILE
#include "audio_engine.h"
#include "engine_offline.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (!engine::init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output device (error %d)\n", engine::errorCode());
        return 3;
    }
    const std::uint32_t h = engine::streamCreateFile(false, argv[1], 0, 0, 0);
    if (!h || !engine::channelPlay(h, false)) return 4;
    while (engine::channelIsActive(h) == engine::kActivePlaying) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // what is buffered reaches the server
    // Silence the device got for want of mixed audio, beyond the start.
    std::fprintf(stderr, "underrun frames %llu\n", static_cast<unsigned long long>(engine::outputUnderrunFrames()));
    engine::shutdown();
    return 0;
}
