// libFuzzer target on the engine's open path: the bytes become a file, opened as a decoding
// stream and as a decoding module (length, seeks, levels), then as a played channel whose output
// is rendered for a moment; everything is freed.
#include "bass.h"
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
void exerciseDecoding(DWORD h) {
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    BASS_ChannelBytes2Seconds(h, length);
    for (int i = 0; i < 8; ++i) BASS_ChannelGetLevel(h);
    if (length != QWORD(-1)) {
        for (QWORD at : {length / 2, length - length / 8, length, QWORD(0), length / 3})
            if (BASS_ChannelSetPosition(h, at, BASS_POS_BYTE))
                for (int i = 0; i < 3; ++i) BASS_ChannelGetLevel(h);
        BASS_ChannelSetPosition(h, length + 4, BASS_POS_BYTE);
    }
    BASS_ChannelGetPosition(h, BASS_POS_BYTE);
}

void exercisePlaying(DWORD h) {
    // Looped by an end sync, as the player loops.
    BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0,
                        [](HSYNC, DWORD ch, DWORD, void*) { BASS_ChannelSetPosition(ch, 0, BASS_POS_BYTE); }, nullptr);
    if (!BASS_ChannelPlay(h, FALSE)) return;
    static std::vector<std::int16_t> out(4096 * 2);
    engine::renderOutput(out.data(), 2048);
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    if (length != QWORD(-1)) BASS_ChannelSetPosition(h, length / 2, BASS_POS_BYTE);
    engine::renderOutput(out.data(), 4096);
    BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    BASS_ChannelStop(h);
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
    if (const DWORD s = BASS_StreamCreateFile(FALSE, path, 0, 0, BASS_STREAM_DECODE)) {
        exerciseDecoding(s);
        BASS_StreamFree(s);
        if (const DWORD p = BASS_StreamCreateFile(FALSE, path, 0, 0, 0)) {
            exercisePlaying(p);
            BASS_StreamFree(p);
        }
    }
    if (const DWORD m = BASS_MusicLoad(FALSE, path, 0, 0, BASS_MUSIC_DECODE, 1)) {
        exerciseDecoding(m);
        BASS_MusicFree(m);
        if (const DWORD p = BASS_MusicLoad(FALSE, path, 0, 0, 0x28400, 1)) {
            exercisePlaying(p);
            BASS_MusicFree(p);
        }
    }
    ::unlink(path);
    return 0;
}
