// Internal to the engine: channels and the engine's shared state.
//
// Lock order: Engine::mixMutex, then a Channel::lock, then Engine::tableMutex. tableMutex is
// only held to look a handle up, add or remove one. mixMutex is held by the mixer thread while
// it mixes one block and by GUI calls that change a playing channel; scan threads, which only
// use decoding channels, never take it. The device callback takes no lock at all.
#pragma once

#include "bass.h"
#include "decoder.h"
#include "resampler.h"
#include "second_half_peaks.h"

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace engine {

void setError(int code);

struct Sync {
    HSYNC handle = 0;
    DWORD type = 0;          // BASS_SYNC_POS or BASS_SYNC_END (mix-time flag stripped)
    std::int64_t frame = 0;  // POS: first frame at which the position is at or past `param`
    SYNCPROC proc = nullptr;
    void* user = nullptr;
    std::uint64_t lastFired = UINT64_MAX;  // decodedCount at the last firing
};

// Where a stretch of the output began in the channel's source: lets a playing channel report
// the position being heard rather than the one being decoded.
struct PosMark {
    std::uint64_t outFrame = 0;
    std::int64_t srcFrame = 0;
};

enum class ChannelState { Stopped, Playing, Paused };

struct Channel {
    std::recursive_mutex lock;  // guards every field below; recursive for sync callbacks

    DWORD handle = 0;
    bool decodeOnly = false;
    bool freed = false;
    std::unique_ptr<Decoder> decoder;
    int rate = 0;
    int chans = 0;
    std::int64_t length = 0;  // frames

    std::int64_t pos = 0;               // next frame to decode
    bool dataEnded = false;             // the decoder returned no more data at `pos`
    bool endStreak = false;             // the end was reached and nothing decoded since
    std::uint64_t decodedCount = 0;     // frames decoded in all, for the sync guards
    ChannelState state = ChannelState::Stopped;
    bool preparedForSeeking = false;
    bool jumpedInSync = false;          // a sync callback moved the position
    std::vector<Sync> syncs;
    std::unique_ptr<SecondHalfPeaks> secondHalf;  // decoding channels: levels worked out ahead

    // Playback only (mixer thread).
    std::unique_ptr<Resampler> resampler;  // null when the rate equals the output rate
    std::vector<std::int16_t> srcBuf;      // decoded source frames
    std::size_t srcOff = 0, srcLen = 0;    // unread part of srcBuf (resampled path)
    bool draining = false;                 // source ended; the resampler's tail is played out
    std::array<PosMark, 128> marks{};
    std::size_t markHead = 0, markCount = 0;

    std::uint32_t frameBytes() const { return std::uint32_t(chans) * 2; }
    void addMark(std::uint64_t outFrame, std::int64_t srcFrame);
    void resetPlayback();  // drops what the resampler holds
};

struct Engine {
    std::mutex tableMutex;
    std::unordered_map<DWORD, std::shared_ptr<Channel>> channels;  // guarded by tableMutex
    DWORD nextHandle = 0x10000;                                    // guarded by tableMutex
    std::atomic<DWORD> nextSync{1};

    std::mutex mixMutex;
    std::vector<std::shared_ptr<Channel>> playing;  // guarded by mixMutex
    std::atomic<bool> initialised{false};
    bool offline = false;
    int outRate = 44100;

    // Output ring: the mixer thread writes whole frames at writePos, the device callback reads
    // at readPos. dropTo lets a flush make the callback skip everything buffered.
    static constexpr std::size_t kRingFrames = 16384;  // power of two, above kAheadFrames
    std::vector<std::int16_t> ring = std::vector<std::int16_t>(kRingFrames * 2);
    std::atomic<std::uint64_t> writePos{0}, readPos{0}, dropTo{0};
    std::atomic<float> volume{1.0f};
    std::uint64_t latencyFrames = 0;  // output frames between the callback and the speaker
    std::atomic<std::uint64_t> underrunFrames{0};  // silence the device got for want of mixed frames

    std::thread mixer;
    std::mutex wakeMutex;                  // only for mixerWake's waits
    std::condition_variable mixerWake;     // the callback consumed: the mixer may refill
    bool waitForMixer = false;             // the driver writes a file: never pad with silence
    std::atomic<bool> mixerRun{false};
    SDL_AudioDeviceID device = 0;
};

Engine& theEngine();

std::shared_ptr<Channel> findChannel(DWORD handle);

// Mixer side, with mixMutex held (mixer thread, or a test render on the calling thread).
void mixBlock(std::int16_t* out, std::size_t frames);
// Makes the output skip what is buffered; every other playing channel goes back to the
// position being heard, so nothing is lost. mixMutex held.
void flushOutput();
// Position of a playing channel that is being heard, in frames. Channel lock held.
std::int64_t heardFrame(Channel& c);

// Output device and mixer thread.
int openOutput(int rate);   // BASS_OK or an error code
void closeOutput();

// True on the mixer thread while it runs a sync callback or mixes.
bool onMixerThread();

}  // namespace engine
