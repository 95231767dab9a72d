// Plays one file through the engine on the default output device, to its end.
// Usage: play_file FILE
#include "bass.h"
#include "engine_offline.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output device (error %d)\n", BASS_ErrorGetCode());
        return 3;
    }
    const DWORD h = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, 0);
    if (!h || !BASS_ChannelPlay(h, FALSE)) return 4;
    while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // what is buffered reaches the server
    // Silence the device got for want of mixed audio, beyond the start.
    std::fprintf(stderr, "underrun frames %llu\n", static_cast<unsigned long long>(engine::outputUnderrunFrames()));
    BASS_Free();
    return 0;
}
