// libFuzzer target on the engine's open path: the bytes become a file, opened as a decoding
// stream and as a decoding module (length, seeks, levels), then as a played channel whose output
// is rendered for a moment; everything is freed.
#include "audio_engine.h"
#include "engine_offline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string fileDir;
unsigned long inputCount = 0;

// Reads and seeks a decoding channel as the waveform scan and the seek bar do.
void exerciseDecoding(std::uint32_t h) {
    const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
    engine::channelBytesToSeconds(h, length);
    for (int i = 0; i < 8; ++i) engine::channelGetLevel(h);
    if (length != std::uint64_t(-1)) {
        for (std::uint64_t at : {length / 2, length - length / 8, length, std::uint64_t(0), length / 3})
            if (engine::channelSetPosition(h, at, engine::kPosByte))
                for (int i = 0; i < 3; ++i) engine::channelGetLevel(h);
        engine::channelSetPosition(h, length + 4, engine::kPosByte);
    }
    engine::channelGetPosition(h, engine::kPosByte);
}

void exercisePlaying(std::uint32_t h) {
    // Looped by an end sync, as the player loops.
    engine::channelSetSync(h, engine::kSyncEnd | engine::kSyncMixTime, 0,
                        [](std::uint32_t, std::uint32_t ch, std::uint32_t, void*) { engine::channelSetPosition(ch, 0, engine::kPosByte); }, nullptr);
    if (!engine::channelPlay(h, false)) return;
    static std::vector<std::int16_t> out(4096 * 2);
    engine::renderOutput(out.data(), 2048);
    const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
    if (length != std::uint64_t(-1)) engine::channelSetPosition(h, length / 2, engine::kPosByte);
    engine::renderOutput(out.data(), 4096);
    engine::channelGetPosition(h, engine::kPosByte);
    engine::channelStop(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Files in memory where there is a tmpfs; the engine opens them by name.
    fileDir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    if (!engine::initOffline(44100)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A new name for each input: the engine remembers measured lengths by name, size and time.
    const std::string name =
        fileDir + "/velarnote-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(inputCount++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::close(fd) != 0) std::abort();
    const char* path = name.c_str();
    if (const std::uint32_t s = engine::streamCreateFile(false, path, 0, 0, engine::kStreamDecode)) {
        exerciseDecoding(s);
        engine::streamFree(s);
        if (const std::uint32_t p = engine::streamCreateFile(false, path, 0, 0, 0)) {
            exercisePlaying(p);
            engine::streamFree(p);
        }
    }
    if (const std::uint32_t m = engine::musicLoad(false, path, 0, 0, engine::kMusicDecode, 1)) {
        exerciseDecoding(m);
        engine::musicFree(m);
        if (const std::uint32_t p = engine::musicLoad(false, path, 0, 0, engine::kMusicRamps | engine::kMusicPosReset | engine::kMusicPrescan, 1)) {
            exercisePlaying(p);
            engine::musicFree(p);
        }
    }
    ::unlink(path);
    return 0;
}
