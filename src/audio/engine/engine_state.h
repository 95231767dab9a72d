// Internal to the engine: channels and the engine's shared state.
//
// Locks, in the order they may be taken:
// - Engine::mixMutex: the mixer's work on one block (decoding, resampling, syncs). Only the
//   mixer thread (or a test render) takes it; the GUI never does.
// - Channel::lock: a decoding channel's every field (scan threads); for a playing channel, the
//   decoder side, which only the mixer uses (and Play before the channel first plays).
// - PulseOutput's mainloop lock (pulse_output.cpp), then Engine::stateMutex: what the GUI sees
//   of a playing channel (state, position marks, syncs, a pending seek) and the playing list.
//   Held briefly only, never across a file read. Engine::tableMutex: the handle table.
// The device callbacks take no engine lock.
#pragma once

#include "audio_engine.h"
#include "decoder.h"
#include "resampler.h"
#include "second_half_peaks.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace engine {

void setError(int code);
int lastError();  // the calling thread's, as setError left it

struct Sync {
    std::uint32_t handle = 0;
    std::uint32_t type = 0;          // engine::kSyncPos or engine::kSyncEnd (mix-time flag stripped)
    std::int64_t frame = 0;  // POS: first frame at which the position is at or past `param`
    engine::SyncProc proc = nullptr;
    void* user = nullptr;
    std::uint64_t lastFired = UINT64_MAX;  // decodedCount at the last firing
};

// From output frame `outFrame` on, the output carries the channel's source from `srcFrame`,
// one source frame per rate/outRate output frames, until the next mark.
struct PosMark {
    std::uint64_t outFrame = 0;
    std::int64_t srcFrame = 0;
};

enum class ChannelState { Stopped, Playing, Paused };

class PulseOutput;

struct Channel {
    std::recursive_mutex lock;  // see the lock notes above; recursive for sync callbacks

    std::uint32_t handle = 0;
    bool decodeOnly = false;
    std::unique_ptr<Decoder> decoder;
    int rate = 0;
    int chans = 0;
    std::int64_t length = 0;  // frames

    // Decoder side: a decoding channel's state; for a playing channel, the mixer's.
    std::int64_t pos = 0;               // next frame to decode
    bool dataEnded = false;             // the decoder returned no more data at `pos`
    bool endStreak = false;             // the end was reached and nothing decoded since
    bool ended = false;                 // playback: decoding stopped at the end in this block
    std::uint64_t decodedCount = 0;     // frames decoded in all, for the sync guards
    std::atomic<bool> preparedForSeeking{false};  // set once, under lock
    bool jumpedInSync = false;          // a sync callback moved the position
    std::unique_ptr<SecondHalfPeaks> secondHalf;  // decoding channels: levels worked out ahead
    std::unique_ptr<Resampler> resampler;  // null when the rate equals the output rate
    std::vector<std::int16_t> srcBuf;      // decoded source frames
    std::size_t srcOff = 0, srcLen = 0;    // unread part of srcBuf (resampled path)
    bool draining = false;                 // source ended; the resampler's tail is played out
    // The stretch of output since the resampler last started empty: source frame k of it
    // (counted from segDecoded = 0) is output frame segOut + k * outRate / rate.
    bool segStart = true;
    std::uint64_t segOut = 0;
    std::uint64_t segDecoded = 0;
    std::vector<PosMark> newMarks;  // made in the block being mixed, published with it

    // Shared with the GUI, under Engine::stateMutex (state is also read without it).
    std::atomic<ChannelState> state{ChannelState::Stopped};
    bool freed = false;
    std::int64_t seekTo = -1;   // where the decoder side goes before the mixer decodes again
    std::int64_t shownPos = 0;  // the position while not playing; while playing, what is decoded
    std::deque<PosMark> marks;  // of the output already written to the ring
    std::vector<Sync> syncs;

    std::uint32_t frameBytes() const { return std::uint32_t(chans) * 2; }
    void addMark(std::uint64_t outFrame, std::int64_t srcFrame);  // mixer: into newMarks
    void resetPlayback();  // mixer: drops what the resampler holds; a new stretch begins
};

struct Engine {
    std::mutex tableMutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<Channel>> channels;  // guarded by tableMutex
    std::uint32_t nextHandle = 0x10000;                                    // guarded by tableMutex
    std::atomic<std::uint32_t> nextSync{1};

    std::mutex mixMutex;
    std::mutex stateMutex;
    std::vector<std::shared_ptr<Channel>> playing;  // guarded by stateMutex
    std::atomic<std::size_t> playingCount{0};       // playing.size(), for the mixer's sleep
    std::uint64_t flushGen = 0;                     // guarded by stateMutex: a block mixed across a flush is dropped
    std::atomic<bool> initialised{false};
    bool offline = false;
    int outRate = 44100;

    // Output ring: the mixer thread writes whole frames at writePos (under stateMutex), the
    // device side reads at readPos. dropTo lets a flush make the device skip what is buffered.
    std::size_t ringFrames = 16384;  // power of two, above twice aheadFrames
    std::size_t aheadFrames = 8192;  // what the mixer keeps ready beyond the device's buffer
    std::vector<std::int16_t> ring = std::vector<std::int16_t>(ringFrames * 2);
    std::atomic<std::uint64_t> writePos{0}, readPos{0}, dropTo{0};
    std::atomic<float> volume{1.0f};
    std::uint64_t latencyFrames = 0;  // SDL: output frames between the callback and the speaker
    std::atomic<std::uint64_t> underrunFrames{0};  // silence the device got for want of mixed frames

    std::thread mixer;
    std::mutex wakeMutex;                  // only for mixerWake's waits
    std::condition_variable mixerWake;     // the device consumed, or the GUI changed something
    bool waitForMixer = false;             // the driver writes a file: never pad with silence
    std::atomic<bool> mixerRun{false};
    SDL_AudioDeviceID device = 0;
    std::unique_ptr<PulseOutput> pulse;    // the libpulse back-end, when a server answered
};

Engine& theEngine();

std::shared_ptr<Channel> findChannel(std::uint32_t handle);

// Mixer side, with mixMutex held (mixer thread, or a test render on the calling thread).
// Mixes the next block and, unless a flush came meanwhile, writes it to the ring.
void mixAndCommit(std::int16_t* block, std::size_t frames);

// The output frame being heard now. Call without stateMutex (the pulse back-end asks the
// server); pass the result to the functions below.
std::uint64_t heardOutFrame();
// Position of a playing channel being heard, in frames. stateMutex held.
std::int64_t heardFrame(const Channel& c, std::uint64_t heardOut);

// A transport change on the GUI side. Construct before anything is changed: it takes the
// back-end's lock and stateMutex, and holds them until it ends. `settle` when a flush is
// likely: the back-end then stops its output first, so that the heard frame is exact.
class Transport {
public:
    explicit Transport(bool settle = false);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    std::uint64_t heardOut() const { return heardOut_; }
    // Drops what is buffered, so that the change is heard at once; every playing channel
    // goes back to the position being heard, so nothing is lost.
    void flush();
    // A playing channel goes on from `frame` at the start of what is mixed next.
    void restartAt(Channel& c, std::int64_t frame);

private:
    std::uint64_t heardOut_ = 0;
    bool flushed_ = false;
    bool settled_ = false;
    std::unique_lock<std::mutex> state_;
};

// Wakes the mixer: something to play, or room in the ring.
void wakeMixer();

// Device side: copies `frames` frames of the ring from frame `from` into `out`, at `volume`.
void copyFromRing(std::uint64_t from, std::size_t frames, std::int16_t* out, float volume);

// Output device and mixer thread.
int openOutput(int rate);   // engine::kOk or an error code
void closeOutput();
// Not on the mixer thread: when the output was lost (the sound server went away, the device was
// unplugged), stops what played on it where it was and opens the output again. False when no
// output could be opened.
bool reopenLostOutput();

// True on the mixer thread while it runs a sync callback or mixes.
bool onMixerThread();

}  // namespace engine
