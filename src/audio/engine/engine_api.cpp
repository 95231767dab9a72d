// The engine's public operations: handles, opening, transport, positions, syncs and levels.
#include "audio_engine.h"
#include "engine_offline.h"
#include "engine_state.h"
#include "file_facts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace engine {
namespace {

// Each source frame takes up to two 16-bit samples, so srcBuf gets kSrcFrames * 2 samples. Level
// reads pass kSrcFrames to readPeaks as the scratch size in frames.
constexpr std::size_t kSrcFrames = 1024;

// Decoding channels at least this long scan their second half on a helper thread.
std::atomic<double> secondHalfFromSeconds{60.0};
// Raised once for each level that channelGetLevel takes from a helper instead of decoding it
// itself; secondHalfLevelsServed reads it.
std::atomic<std::uint64_t> secondHalfLevels{0};  // counted for tests

// Records `code` as the calling thread's error and hands back the caller's failure value, so every
// error path is a single return statement.
template <typename T>
T fail(int code, T value) {
    setError(code);
    return value;
}

// Level blocks are rate / 50 frames, e.g. 44100 Hz gives 882 frames. The floor of 1 keeps a rate
// below 50 moving forward.
std::size_t levelBlockFrames(int rate) { return std::max<std::size_t>(1, std::size_t(rate) / 50); }  // 20 ms

// Takes the decoder and caches its rate, channel count and length. A resampler is built only for a
// channel that will play at a rate other than the output's; decoding channels are read at the
// source rate. If the resampler fails, 0 is returned and the unregistered channel goes away with
// its decoder.
std::uint32_t addChannel(OpenResult&& opened, bool decodeOnly) {
    Engine& e = theEngine();
    auto c = std::make_shared<Channel>();
    c->decoder = std::move(opened.decoder);
    c->decodeOnly = decodeOnly;
    c->rate = c->decoder->rate();
    c->chans = c->decoder->channels();
    c->length = c->decoder->lengthFrames();
    c->srcBuf.resize(kSrcFrames * 2);
    if (!decodeOnly && c->rate != e.outRate) {
        c->resampler = std::make_unique<Resampler>(c->rate, e.outRate, c->chans);
        if (!c->resampler->ok()) return fail<std::uint32_t>(engine::kErrorFormat, 0);
    }
    // nextHandle counts up under tableMutex. It skips 0, which callers read as failure, and any
    // handle still in the table, so even after the counter wraps no live handle is handed out
    // twice.
    std::lock_guard<std::mutex> g(e.tableMutex);
    do {
        c->handle = e.nextHandle++;
    } while (c->handle == 0 || e.channels.count(c->handle));
    e.channels.emplace(c->handle, c);
    setError(engine::kOk);
    return c->handle;
}

std::uint32_t openChannelOrThrow(const std::string& path, std::uint32_t flags, SourceKind kind) {
    OpenResult opened = openSource(path, kind);
    // A decoder layer that failed without an error code is reported as unknown, so a 0 handle
    // always comes with an error.
    if (!opened.decoder) return fail<std::uint32_t>(opened.error ? opened.error : engine::kErrorUnknown, 0);
    const bool decodeOnly = (flags & engine::kStreamDecode) != 0;
    const int rate = opened.decoder->rate();
    const std::int64_t frames = opened.decoder->lengthFrames();
    const std::uint32_t handle = addChannel(std::move(opened), decodeOnly);
    // Only decoding channels at or past the threshold get a helper, e.g. 60 s at 44100 Hz means
    // 2,646,000 frames or more. `handle` is 0 when addChannel failed.
    if (handle && decodeOnly && double(frames) >= secondHalfFromSeconds.load() * rate) {
        // A whole-file scan reads the two halves at once: the second on a helper thread. Only
        // a speed-up: if it cannot start, the channel reads alone and nothing is left behind.
        try {
            OpenResult second = openSource(path, kind);
            auto c = findChannel(handle);
            // findChannel gives null when the handle was freed between addChannel and here; the
            // second decoder is then dropped.
            if (second.decoder && c) {
                const std::size_t block = levelBlockFrames(rate);
                // The helper's start is rounded down to a whole block so its blocks line up with
                // those channelGetLevel reads from frame 0. For example, 3,000,000 frames with
                // 882-frame blocks: the half is 1,500,000, which is 1700 whole blocks, giving
                // 1,499,400.
                const std::int64_t start = (frames / 2) / std::int64_t(block) * std::int64_t(block);
                auto helper = std::make_unique<SecondHalfPeaks>(std::move(second.decoder), start, block);
                std::lock_guard<std::recursive_mutex> g(c->lock);
                c->secondHalf = std::move(helper);
            }
        } catch (...) {
        }
        // The handle is valid whatever the second open did, so any error it left is cleared.
        setError(engine::kOk);
    }
    return handle;
}

// Only a file path is accepted: memory sources, offsets and lengths are rejected. `file` is read
// as a C string.
std::uint32_t openChannel(const void* file, bool mem, std::uint64_t offset, std::uint64_t length, std::uint32_t flags, SourceKind kind) {
    if (!theEngine().initialised) return fail<std::uint32_t>(engine::kErrorInit, 0);
    if (mem || offset != 0 || length != 0 || !file) return fail<std::uint32_t>(engine::kErrorIllegalParam, 0);
    // No exception may leave the engine: the caller is C-like and the program would abort.
    try {
        return openChannelOrThrow(static_cast<const char*>(file), flags, kind);
    } catch (const std::bad_alloc&) {
        return fail<std::uint32_t>(engine::kErrorMemory, 0);
    } catch (...) {
        // Any exception other than memory exhaustion is reported as a file format error.
        return fail<std::uint32_t>(engine::kErrorFileFormat, 0);
    }
}

// Seek preparation (an MPEG scan) takes milliseconds, once, before the channel is first mixed.
void prepareForSeeking(Channel& c) {
    // The atomic flag lets later callers skip the lock. The second check under the lock keeps two
    // threads from both running the preparation.
    if (c.preparedForSeeking.load()) return;
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (c.preparedForSeeking.load()) return;
    c.decoder->prepareForSeeking();
    c.preparedForSeeking = true;
}

// Moves a decoding channel, or (from a sync callback) the channel being mixed.
bool seekChannel(Channel& c, std::int64_t frame) {
    // Frame `length` is allowed: it places the channel at its end.
    if (frame < 0 || frame > c.length) return false;
    // The helper is dropped before the seek is tried, so it is gone even when the seek then fails.
    c.secondHalf.reset();  // levels worked out ahead hold only for a scan from the start
    if (!c.decoder->seek(frame)) return false;
    // pos and dataEnded change only after the decoder has moved. Clearing dataEnded lets levels
    // and the active state resume.
    c.pos = frame;
    c.dataEnded = false;
    return true;
}

}  // namespace

void setSecondHalfScanFrom(double seconds) { secondHalfFromSeconds = seconds; }
std::uint64_t secondHalfLevelsServed() { return secondHalfLevels.load(); }
std::size_t openChannelCount() {
    Engine& e = theEngine();
    // Counted under tableMutex, since opening and freeing change the table from other threads.
    std::lock_guard<std::mutex> g(e.tableMutex);
    return e.channels.size();
}

// Stored in nanoseconds, e.g. 2.0 s gives 2,000,000,000.
void setFileFactsSettleSeconds(double seconds) { fileFactsSettleNs() = std::int64_t(seconds * 1e9); }

}  // namespace engine

using namespace engine;

// kVersion goes in the high 16 bits and 1 in the low 16.
std::uint32_t engine::version() { return (engine::kVersion << 16) | 0x0001; }

// Only device -1 or 1 is accepted. A zero `freq` opens the output at 44100 Hz, and the last three
// arguments are ignored.
bool engine::init(int device, std::uint32_t freq, std::uint32_t, void*, void*) {
    Engine& e = theEngine();
    if (e.initialised) return fail<bool>(engine::kErrorAlready, false);
    if (device != -1 && device != 1) return fail<bool>(engine::kErrorDevice, false);
    const int code = openOutput(freq ? int(freq) : 44100);
    if (code != engine::kOk) return fail<bool>(code, false);
    e.volume = 1.0f;
    e.initialised = true;
    setError(engine::kOk);
    return true;
}

bool engine::shutdown() {
    Engine& e = theEngine();
    if (!e.initialised) return fail<bool>(engine::kErrorInit, false);
    // The output is closed first, so the playing list and channels are torn down with no output
    // open.
    closeOutput();
    {
        std::lock_guard<std::mutex> g(e.stateMutex);
        e.playing.clear();
        e.playingCount = 0;
    }
    std::unordered_map<std::uint32_t, std::shared_ptr<Channel>> all;
    {
        std::lock_guard<std::mutex> g(e.tableMutex);
        // Swapping the table out under tableMutex invalidates every handle at once. Channel
        // teardown then runs without holding that lock.
        all.swap(e.channels);
    }
    for (auto& [h, c] : all) {
        {
            std::lock_guard<std::mutex> g(e.stateMutex);
            // freed is set under stateMutex, the lock that guards what the GUI sees of a channel.
            // Channels still owned elsewhere outlive `all` with freed set.
            c->freed = true;
        }
        std::lock_guard<std::recursive_mutex> g(c->lock);
        c->secondHalf.reset();
    }
    e.initialised = false;
    e.offline = false;
    setError(engine::kOk);
    return true;
}

int engine::errorCode() { return engine::lastError(); }

// streamCreateFile and musicLoad differ only in the SourceKind passed on; musicLoad ignores its
// last argument.
std::uint32_t engine::streamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length, std::uint32_t flags) {
    return openChannel(file, mem, offset, length, flags, SourceKind::Stream);
}

std::uint32_t engine::musicLoad(bool mem, const void* file, std::uint64_t offset, std::uint32_t length, std::uint32_t flags, std::uint32_t) {
    return openChannel(file, mem, offset, length, flags, SourceKind::Music);
}

bool engine::streamFree(std::uint32_t handle) {
    Engine& e = theEngine();
    std::shared_ptr<Channel> c;
    {
        // Removing the handle first means no later findChannel can return this channel while it is
        // being stopped.
        std::lock_guard<std::mutex> g(e.tableMutex);
        auto it = e.channels.find(handle);
        if (it == e.channels.end()) return fail<bool>(engine::kErrorHandle, false);
        c = it->second;
        e.channels.erase(it);
    }
    // The mixer drops a freed channel at its next block; the decoder goes with the last owner.
    {
        // The Transport settles only when the channel is playing. The flush is skipped on the
        // mixer thread, which is the one walking the playing list.
        Transport t(c->state == ChannelState::Playing);
        if (c->state == ChannelState::Playing && !onMixerThread()) t.flush();  // silent at once
        c->freed = true;
        c->state = ChannelState::Stopped;
        e.playing.erase(std::remove(e.playing.begin(), e.playing.end(), c), e.playing.end());
    }
    if (c->decodeOnly) {
        // The helper is reset under the channel lock, which guards every field of a decoding
        // channel.
        std::lock_guard<std::recursive_mutex> g(c->lock);
        c->secondHalf.reset();
    }
    setError(engine::kOk);
    return true;
}

bool engine::musicFree(std::uint32_t handle) { return engine::streamFree(handle); }

std::uint64_t engine::channelGetLength(std::uint32_t handle, std::uint32_t mode) {
    auto c = findChannel(handle);
    // Lengths are given in bytes only: frames times channels times 2, e.g. 1,000,000 stereo frames
    // are 4,000,000 bytes.
    if (!c) return fail<std::uint64_t>(engine::kErrorHandle, std::uint64_t(-1));
    if (mode != engine::kPosByte) return fail<std::uint64_t>(engine::kErrorNotAvailable, std::uint64_t(-1));
    setError(engine::kOk);
    return std::uint64_t(c->length) * c->frameBytes();
}

double engine::channelBytesToSeconds(std::uint32_t handle, std::uint64_t pos) {
    auto c = findChannel(handle);
    if (!c) return fail<double>(engine::kErrorHandle, -1.0);
    setError(engine::kOk);
    // Bytes over bytes per second, e.g. 176,400 bytes at 44100 Hz stereo is 1.0 s.
    return double(pos) / (double(c->rate) * c->frameBytes());
}

std::uint64_t engine::channelSecondsToBytes(std::uint32_t handle, double pos) {
    auto c = findChannel(handle);
    if (!c) return fail<std::uint64_t>(engine::kErrorHandle, std::uint64_t(-1));
    // The negated comparison also rejects NaN.
    if (!(pos >= 0)) return fail<std::uint64_t>(engine::kErrorIllegalParam, std::uint64_t(-1));
    setError(engine::kOk);
    // The 1e-9 nudge keeps a product that lands just under a whole frame from flooring one frame
    // short. The result is always frame-aligned, e.g. 0.5 s at 44100 Hz stereo gives frame 22050,
    // which is 88,200 bytes.
    return std::uint64_t(std::floor(pos * c->rate + 1e-9)) * c->frameBytes();
}

bool engine::channelPlay(std::uint32_t handle, bool restart) {
    auto c = findChannel(handle);
    if (!c) return fail<bool>(engine::kErrorHandle, false);
    if (c->decodeOnly) return fail<bool>(engine::kErrorDecode, false);
    // Seek preparation runs here, before the Transport takes stateMutex, so it is never held
    // across that file work.
    prepareForSeeking(*c);
    const bool inSync = onMixerThread();
    if (!inSync && !reopenLostOutput()) return fail<bool>(engine::kErrorStart, false);
    Transport t(theEngine().playingCount.load() > 0);
    Engine& e = theEngine();
    // freed is checked only once the Transport holds stateMutex, which streamFree also holds while
    // it sets freed.
    if (c->freed) return fail<bool>(engine::kErrorHandle, false);
    // Playing without `restart` changes nothing and succeeds.
    if (c->state == ChannelState::Playing) {
        if (restart) {
            if (inSync) {
                // From a sync callback: the mixer, which holds this channel, goes on from 0.
                std::lock_guard<std::recursive_mutex> g(c->lock);
                if (!seekChannel(*c, 0)) return fail<bool>(engine::kErrorPosition, false);
                // Flags the jump for the mixer, which holds this channel while the callback runs.
                c->jumpedInSync = true;
            } else {
                t.flush();
                t.restartAt(*c, 0);
            }
        }
    } else {
        // Heard at once: what is buffered for the other channels is mixed again with this one.
        if (!inSync) t.flush();
        try {
            // Pushed before the state is set, so a failed allocation leaves the channel neither
            // listed nor marked Playing.
            e.playing.push_back(c);
        } catch (const std::bad_alloc&) {
            return fail<bool>(engine::kErrorMemory, false);
        }
        c->state = ChannelState::Playing;
        // Resumes from shownPos, the paused, stopped or set position, or from 0 on a restart.
        t.restartAt(*c, restart ? 0 : c->shownPos);
    }
    setError(engine::kOk);
    return true;
}

namespace {

// Pause and stop: what is buffered is dropped and the channel goes back to what was heard,
// so a resume continues exactly where the listener was.
bool haltChannel(std::uint32_t handle, ChannelState to, bool mustBePlaying) {
    Engine& e = theEngine();
    auto c = findChannel(handle);
    if (!c) return fail<bool>(engine::kErrorHandle, false);
    if (c->decodeOnly && mustBePlaying) return fail<bool>(engine::kErrorDecode, false);
    Transport t(c->state == ChannelState::Playing);
    if (c->freed) return fail<bool>(engine::kErrorHandle, false);
    if (c->state != ChannelState::Playing) {
        // Pausing a paused channel gives kErrorAlready; pausing a stopped one gives
        // kErrorNotPlaying.
        if (mustBePlaying) return fail<bool>(c->state == ChannelState::Paused ? engine::kErrorAlready : engine::kErrorNotPlaying, false);
        // Stop turns a paused channel stopped and keeps its shownPos; stopping a stopped channel
        // does nothing.
        if (to == ChannelState::Stopped && c->state == ChannelState::Paused) c->state = ChannelState::Stopped;
        setError(engine::kOk);
        return true;
    }
    if (onMixerThread()) {
        // From a sync callback: the mixer, which is walking its list, drops the channel itself.
        c->state = to;
        // With no flush on the mixer thread, the decoded position becomes the shown one.
        c->shownPos = c->pos;
        setError(engine::kOk);
        return true;
    }
    t.flush();  // also moves this channel back to the heard position
    c->state = to;
    e.playing.erase(std::remove(e.playing.begin(), e.playing.end(), c), e.playing.end());
    setError(engine::kOk);
    return true;
}

}  // namespace

bool engine::channelPause(std::uint32_t handle) { return haltChannel(handle, ChannelState::Paused, true); }

// Pause requires a playing channel. Stop also succeeds on paused, stopped and decoding channels.
bool engine::channelStop(std::uint32_t handle) { return haltChannel(handle, ChannelState::Stopped, false); }

std::uint32_t engine::channelIsActive(std::uint32_t handle) {
    auto c = findChannel(handle);
    // An unknown handle still answers "stopped", with the handle error set.
    if (!c) return fail<std::uint32_t>(engine::kErrorHandle, engine::kActiveStopped);
    setError(engine::kOk);
    // A decoding channel counts as playing until its data ends or pos reaches the length.
    if (c->decodeOnly) {
        std::lock_guard<std::recursive_mutex> g(c->lock);
        return (!c->dataEnded && c->pos < c->length) ? engine::kActivePlaying : engine::kActiveStopped;
    }
    switch (c->state.load()) {
    case ChannelState::Playing: return engine::kActivePlaying;
    case ChannelState::Paused: return engine::kActivePaused;
    case ChannelState::Stopped: break;
    }
    return engine::kActiveStopped;
}

std::uint64_t engine::channelGetPosition(std::uint32_t handle, std::uint32_t mode) {
    auto c = findChannel(handle);
    if (!c) return fail<std::uint64_t>(engine::kErrorHandle, std::uint64_t(-1));
    if (mode != engine::kPosByte) return fail<std::uint64_t>(engine::kErrorNotAvailable, std::uint64_t(-1));
    setError(engine::kOk);
    // Decoding channels, and sync callbacks on the mixer thread, get pos: the next frame to
    // decode.
    if (c->decodeOnly || onMixerThread()) {
        std::lock_guard<std::recursive_mutex> g(c->lock);
        return std::uint64_t(c->pos) * c->frameBytes();
    }
    // Never waits for the mixer's decoding: the heard position comes from published marks.
    const std::uint64_t heardOut = heardOutFrame();
    std::lock_guard<std::mutex> g(theEngine().stateMutex);
    return std::uint64_t(heardFrame(*c, heardOut)) * c->frameBytes();
}

bool engine::channelSetPosition(std::uint32_t handle, std::uint64_t pos, std::uint32_t mode) {
    auto c = findChannel(handle);
    if (!c) return fail<bool>(engine::kErrorHandle, false);
    if (mode != engine::kPosByte) return fail<bool>(engine::kErrorNotAvailable, false);
    // Byte positions round down to a frame, e.g. byte 10 of a stereo channel is frame 2.
    const std::uint64_t frame = pos / c->frameBytes();
    if (frame > std::uint64_t(c->length)) return fail<bool>(engine::kErrorPosition, false);
    if (c->decodeOnly || onMixerThread()) {
        // A decoding channel; or a jump at a sync's frame: gapless, nothing buffered is touched.
        std::lock_guard<std::recursive_mutex> g(c->lock);
        if (!seekChannel(*c, std::int64_t(frame))) return fail<bool>(engine::kErrorPosition, false);
        if (!c->decodeOnly) {
            c->jumpedInSync = true;
            std::lock_guard<std::mutex> s(theEngine().stateMutex);
            // Updated under stateMutex because the GUI shares shownPos. A channel not playing
            // would otherwise keep its old shown position.
            if (c->state != ChannelState::Playing) c->shownPos = std::int64_t(frame);  // not mixed now
        }
        setError(engine::kOk);
        return true;
    }
    // Prepared before the Transport takes stateMutex, which must not be held across a file read.
    prepareForSeeking(*c);
    // The decoder moves on the mixer thread, before it decodes again.
    Transport t(c->state == ChannelState::Playing);
    if (c->freed) return fail<bool>(engine::kErrorHandle, false);
    if (c->state == ChannelState::Playing) {
        t.flush();  // heard at once: what is buffered is dropped
        t.restartAt(*c, std::int64_t(frame));
    } else {
        // Only the shown position moves; channelPlay later restarts the decoder from it.
        c->shownPos = std::int64_t(frame);
    }
    setError(engine::kOk);
    return true;
}

// Each call consumes one 20 ms block of a decoding channel. It returns the left peak in the low 16
// bits and the right peak in the high 16.
std::uint32_t engine::channelGetLevel(std::uint32_t handle) {
    auto c = findChannel(handle);
    if (!c) return fail<std::uint32_t>(engine::kErrorHandle, std::uint32_t(-1));
    if (!c->decodeOnly) return fail<std::uint32_t>(engine::kErrorNotAvailable, std::uint32_t(-1));
    std::lock_guard<std::recursive_mutex> g(c->lock);
    if (c->dataEnded || c->pos >= c->length) return fail<std::uint32_t>(engine::kErrorEnded, std::uint32_t(-1));
    const std::size_t block = levelBlockFrames(c->rate);
    if (c->secondHalf && c->pos >= c->secondHalf->start()) {
        std::uint32_t level = 0;
        std::size_t frames = 0;
        // The block index counts from the helper's start, e.g. start + 1764 with 882-frame blocks
        // is block 2. False from the helper ends the channel.
        if (!c->secondHalf->level(std::size_t(c->pos - c->secondHalf->start()) / block, level, frames)) {
            c->dataEnded = true;
            return fail<std::uint32_t>(engine::kErrorEnded, std::uint32_t(-1));
        }
        c->pos = std::min(c->pos + std::int64_t(frames), c->length);
        // A short block, or one reaching the length, marks the end; the next call returns
        // kErrorEnded.
        if (frames < block || c->pos == c->length) c->dataEnded = true;
        ++secondHalfLevels;
        setError(engine::kOk);
        return level;
    }
    int left = 0, right = 0;
    // No further than the length, even where the source has more.
    const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(block), c->length - c->pos));
    const std::size_t total = c->decoder->readPeaks(want, c->srcBuf.data(), kSrcFrames, left, right);
    c->pos += std::int64_t(total);
    if (total < want) c->dataEnded = true;
    // Nothing read means the end: pos stays put and kErrorEnded is returned.
    if (total == 0) return fail<std::uint32_t>(engine::kErrorEnded, std::uint32_t(-1));
    setError(engine::kOk);
    // E.g. a left peak of 1000 and a right peak of 2000 give 0x07D003E8.
    return std::uint32_t(left) | (std::uint32_t(right) << 16);
}

std::uint32_t engine::channelSetSync(std::uint32_t handle, std::uint32_t type, std::uint64_t param, engine::SyncProc proc, void* user) {
    auto c = findChannel(handle);
    if (!c) return fail<std::uint32_t>(engine::kErrorHandle, 0);
    if (!proc) return fail<std::uint32_t>(engine::kErrorIllegalParam, 0);
    // The mix-time flag is stripped; only position and end syncs are accepted.
    const std::uint32_t kind = type & ~engine::kSyncMixTime;
    if (kind != engine::kSyncPos && kind != engine::kSyncEnd) return fail<std::uint32_t>(engine::kErrorIllegalType, 0);
    std::lock_guard<std::mutex> g(theEngine().stateMutex);
    Sync s;
    s.handle = theEngine().nextSync++;
    s.type = kind;
    const std::uint64_t fb = c->frameBytes();
    // Byte positions round up to the first frame at or past them, e.g. byte 10 of a stereo channel
    // is (10 + 3) / 4 = frame 3. End syncs keep frame 0.
    s.frame = kind == engine::kSyncPos ? std::int64_t((param + fb - 1) / fb) : 0;
    s.proc = proc;
    s.user = user;
    try {
        c->syncs.push_back(s);
    } catch (const std::bad_alloc&) {
        return fail<std::uint32_t>(engine::kErrorMemory, 0);
    }
    setError(engine::kOk);
    return s.handle;
}

bool engine::channelRemoveSync(std::uint32_t handle, std::uint32_t sync) {
    auto c = findChannel(handle);
    if (!c) return fail<bool>(engine::kErrorHandle, false);
    std::lock_guard<std::mutex> g(theEngine().stateMutex);
    auto it = std::find_if(c->syncs.begin(), c->syncs.end(), [&](const Sync& s) { return s.handle == sync; });
    // An unknown sync handle is reported as a handle error.
    if (it == c->syncs.end()) return fail<bool>(engine::kErrorHandle, false);
    c->syncs.erase(it);
    setError(engine::kOk);
    return true;
}

bool engine::setVolume(float volume) {
    if (!theEngine().initialised) return fail<bool>(engine::kErrorInit, false);
    // Written this way, the check also rejects NaN; only 0 to 1 is accepted.
    if (!(volume >= 0.0f && volume <= 1.0f)) return fail<bool>(engine::kErrorIllegalParam, false);
    theEngine().volume = volume;
    setError(engine::kOk);
    return true;
}

float engine::volume() {
    // Returns -1 when the engine is not initialised.
    if (!theEngine().initialised) return fail<float>(engine::kErrorInit, -1.0f);
    setError(engine::kOk);
    return theEngine().volume.load();
}
