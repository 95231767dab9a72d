// The engine's public operations: handles, opening, transport, positions, syncs and levels.
#include "bass.h"
#include "engine_offline.h"
#include "engine_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace engine {
namespace {

// Frame capacity of each channel's scratch buffer: srcBuf is sized for this many two-sample
// frames, and readPeaks gets it as the buffer's limit.
constexpr std::size_t kSrcFrames = 1024;

// Decoding channels at least this long scan their second half on a helper thread.
std::atomic<double> secondHalfFromSeconds{60.0};

// Leaves `code` as this thread's error for BASS_ErrorGetCode and returns the caller's failure
// value, so every error path is a single return.
template <typename T>
T fail(int code, T value) {
    setError(code);
    return value;
}

// Frames in one 20 ms level block, rate / 50: 44,100 Hz gives 882. It is at least 1, so very low
// rates still move forward.
std::size_t levelBlockFrames(int rate) { return std::max<std::size_t>(1, std::size_t(rate) / 50); }  // 20 ms

// Builds a Channel around an opened decoder. Only playable channels whose rate differs from the
// output rate get a resampler, and a failed resampler drops the channel before it has a handle.
DWORD addChannel(OpenResult&& opened, bool decodeOnly) {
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
        if (!c->resampler->ok()) return fail<DWORD>(BASS_ERROR_FORMAT, 0);
    }
    std::lock_guard<std::mutex> g(e.tableMutex);
    // Handles count up, skipping 0 and any value still in the table, so a wrapped counter never
    // hands out a live handle again.
    do {
        c->handle = e.nextHandle++;
    } while (c->handle == 0 || e.channels.count(c->handle));
    e.channels.emplace(c->handle, c);
    setError(BASS_OK);
    return c->handle;
}

// Opens the file and adds it as a channel. A decode-only channel at least secondHalfFromSeconds
// long also gets a second decoder on the same file, which works out its second half's peaks while
// the first half is read.
DWORD openChannelOrThrow(const std::string& path, DWORD flags, SourceKind kind) {
    OpenResult opened = openSource(path, kind);
    if (!opened.decoder) return fail<DWORD>(opened.error ? opened.error : BASS_ERROR_UNKNOWN, 0);
    const bool decodeOnly = (flags & BASS_STREAM_DECODE) != 0;
    const int rate = opened.decoder->rate();
    const std::int64_t frames = opened.decoder->lengthFrames();
    const DWORD handle = addChannel(std::move(opened), decodeOnly);
    // With the default 60 s at 44,100 Hz, files of 2,646,000 frames or more get the helper.
    if (handle && decodeOnly && double(frames) >= secondHalfFromSeconds.load() * rate) {
        // A whole-file scan reads the two halves at once: the second on a helper thread. Only
        // a speed-up: if it cannot start, the channel reads alone and nothing is left behind.
        try {
            OpenResult second = openSource(path, kind);
            // The handle is looked up again because another thread may have freed it since
            // addChannel; in that case no helper is attached.
            auto c = findChannel(handle);
            if (second.decoder && c) {
                const std::size_t block = levelBlockFrames(rate);
                // Rounded down to a whole level block so the helper's blocks line up with the ones
                // read here: 3,000,000 frames with 882-frame blocks give 1,499,400.
                const std::int64_t start = (frames / 2) / std::int64_t(block) * std::int64_t(block);
                auto helper = std::make_unique<SecondHalfPeaks>(std::move(second.decoder), start, block);
                std::lock_guard<std::recursive_mutex> g(c->lock);
                c->secondHalf = std::move(helper);
            }
        } catch (...) {
        }
        // The second open may have set an error, so the success left by addChannel is restored.
        setError(BASS_OK);
    }
    return handle;
}

// Shared by streams and music: only a path is accepted, never memory or a slice of a file, and
// only after BASS_Init.
DWORD openChannel(const void* file, BOOL mem, QWORD offset, QWORD length, DWORD flags, SourceKind kind) {
    if (!theEngine().initialised) return fail<DWORD>(BASS_ERROR_INIT, 0);
    if (mem || offset != 0 || length != 0 || !file) return fail<DWORD>(BASS_ERROR_ILLPARAM, 0);
    // No exception may leave the engine: the caller is C-like and the program would abort.
    try {
        return openChannelOrThrow(static_cast<const char*>(file), flags, kind);
    } catch (const std::bad_alloc&) {
        return fail<DWORD>(BASS_ERROR_MEM, 0);
    } catch (...) {
        return fail<DWORD>(BASS_ERROR_FILEFORM, 0);
    }
}

// Seek preparation (an MPEG scan) takes milliseconds, once, before the channel is first mixed.
void prepareForSeeking(Channel& c) {
    // Checked once without the lock so later calls skip it, and again under it so no decoder is
    // prepared twice.
    if (c.preparedForSeeking.load()) return;
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (c.preparedForSeeking.load()) return;
    c.decoder->prepareForSeeking();
    c.preparedForSeeking = true;
}

// Moves a decoding channel, or (from a sync callback) the channel being mixed.
bool seekChannel(Channel& c, std::int64_t frame) {
    // The length itself is a valid target. pos and dataEnded change only after the decoder accepts
    // the seek.
    if (frame < 0 || frame > c.length) return false;
    c.secondHalf.reset();  // levels worked out ahead hold only for a scan from the start
    if (!c.decoder->seek(frame)) return false;
    c.pos = frame;
    c.dataEnded = false;
    return true;
}

}  // namespace

// Sets the length from which channels opened afterwards get a second-half helper; channels already
// open keep what they have.
void setSecondHalfScanFrom(double seconds) { secondHalfFromSeconds = seconds; }

}  // namespace engine

using namespace engine;

// The version goes in the high word: 0x0204 becomes 0x02040001.
DWORD BASS_GetVersion() { return (BASSVERSION << 16) | 0x0001; }

// Only device -1 or 1 is accepted, and a freq of 0 means 44,100 Hz. Each successful init sets the
// volume back to full.
BOOL BASS_Init(int device, DWORD freq, DWORD, void*, void*) {
    Engine& e = theEngine();
    if (e.initialised) return fail<BOOL>(BASS_ERROR_ALREADY, FALSE);
    if (device != -1 && device != 1) return fail<BOOL>(BASS_ERROR_DEVICE, FALSE);
    const int code = openOutput(freq ? int(freq) : 44100);
    if (code != BASS_OK) return fail<BOOL>(code, FALSE);
    e.volume = 1.0f;
    e.initialised = true;
    setError(BASS_OK);
    return TRUE;
}

// Closes the output, empties the playing list, then swaps the whole channel table out so
// tableMutex is held only briefly. Each channel is marked freed so threads still holding it see it
// as gone, and its helper is dropped.
BOOL BASS_Free() {
    Engine& e = theEngine();
    if (!e.initialised) return fail<BOOL>(BASS_ERROR_INIT, FALSE);
    closeOutput();
    {
        std::lock_guard<std::mutex> g(e.stateMutex);
        e.playing.clear();
        e.playingCount = 0;
    }
    std::unordered_map<DWORD, std::shared_ptr<Channel>> all;
    {
        std::lock_guard<std::mutex> g(e.tableMutex);
        all.swap(e.channels);
    }
    for (auto& [h, c] : all) {
        {
            std::lock_guard<std::mutex> g(e.stateMutex);
            c->freed = true;
        }
        std::lock_guard<std::recursive_mutex> g(c->lock);
        c->secondHalf.reset();
    }
    e.initialised = false;
    e.offline = false;
    setError(BASS_OK);
    return TRUE;
}

int BASS_ErrorGetCode() { return engine::lastError(); }

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    return openChannel(file, mem, offset, length, flags, SourceKind::Stream);
}

// The freq argument is ignored; the rate is the decoder's own.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD) {
    return openChannel(file, mem, offset, length, flags, SourceKind::Music);
}

// The handle leaves the table first, so no later call finds it; then, with a Transport held, the
// channel is marked freed and stopped and leaves the playing list.
BOOL BASS_StreamFree(HSTREAM handle) {
    Engine& e = theEngine();
    std::shared_ptr<Channel> c;
    {
        std::lock_guard<std::mutex> g(e.tableMutex);
        auto it = e.channels.find(handle);
        if (it == e.channels.end()) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
        c = it->second;
        e.channels.erase(it);
    }
    // The mixer drops a freed channel at its next block; the decoder goes with the last owner.
    {
        Transport t(c->state == ChannelState::Playing);
        if (c->state == ChannelState::Playing && !onMixerThread()) t.flush();  // silent at once
        c->freed = true;
        c->state = ChannelState::Stopped;
        e.playing.erase(std::remove(e.playing.begin(), e.playing.end(), c), e.playing.end());
    }
    // Only decode-only channels are given a second-half helper, so only they need it dropped.
    if (c->decodeOnly) {
        std::lock_guard<std::recursive_mutex> g(c->lock);
        c->secondHalf.reset();
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_MusicFree(HMUSIC handle) { return BASS_StreamFree(handle); }

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    auto c = findChannel(handle);
    if (!c) return fail<QWORD>(BASS_ERROR_HANDLE, QWORD(-1));
    if (mode != BASS_POS_BYTE) return fail<QWORD>(BASS_ERROR_NOTAVAIL, QWORD(-1));
    setError(BASS_OK);
    // Bytes are frames times the frame size: 1,000 frames of 4 bytes are 4,000.
    return QWORD(c->length) * c->frameBytes();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    auto c = findChannel(handle);
    if (!c) return fail<double>(BASS_ERROR_HANDLE, -1.0);
    setError(BASS_OK);
    // Divides by bytes per second: 176,400 bytes at 44,100 Hz with 4-byte frames is 1.0 s.
    return double(pos) / (double(c->rate) * c->frameBytes());
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    auto c = findChannel(handle);
    if (!c) return fail<QWORD>(BASS_ERROR_HANDLE, QWORD(-1));
    if (!(pos >= 0)) return fail<QWORD>(BASS_ERROR_ILLPARAM, QWORD(-1));
    setError(BASS_OK);
    // The small nudge keeps a product that should be whole but lands just below it from losing a
    // frame; the result stays frame-aligned.
    return QWORD(std::floor(pos * c->rate + 1e-9)) * c->frameBytes();
}

// Outside a sync callback a lost output is reopened first. freed is checked after the Transport is
// taken, since the channel may have been freed after it was found.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    auto c = findChannel(handle);
    if (!c) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (c->decodeOnly) return fail<BOOL>(BASS_ERROR_DECODE, FALSE);
    prepareForSeeking(*c);
    const bool inSync = onMixerThread();
    if (!inSync && !reopenLostOutput()) return fail<BOOL>(BASS_ERROR_START, FALSE);
    Transport t(theEngine().playingCount.load() > 0);
    Engine& e = theEngine();
    if (c->freed) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (c->state == ChannelState::Playing) {
        if (restart) {
            if (inSync) {
                // From a sync callback: the mixer, which holds this channel, goes on from 0.
                std::lock_guard<std::recursive_mutex> g(c->lock);
                if (!seekChannel(*c, 0)) return fail<BOOL>(BASS_ERROR_POSITION, FALSE);
                // Tells the mixer's sync handling that the position moved, so it adds a position
                // mark and decodes on from frame 0.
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
            e.playing.push_back(c);
        } catch (const std::bad_alloc&) {
            return fail<BOOL>(BASS_ERROR_MEM, FALSE);
        }
        c->state = ChannelState::Playing;
        // Without restart the channel resumes at shownPos, the position last heard or last set
        // while it was not playing.
        t.restartAt(*c, restart ? 0 : c->shownPos);
    }
    setError(BASS_OK);
    return TRUE;
}

namespace {

// Pause and stop: what is buffered is dropped and the channel goes back to what was heard,
// so a resume continues exactly where the listener was.
BOOL haltChannel(DWORD handle, ChannelState to, bool mustBePlaying) {
    Engine& e = theEngine();
    auto c = findChannel(handle);
    if (!c) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (c->decodeOnly && mustBePlaying) return fail<BOOL>(BASS_ERROR_DECODE, FALSE);
    Transport t(c->state == ChannelState::Playing);
    if (c->freed) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (c->state != ChannelState::Playing) {
        // Pausing fails unless the channel is playing. Stopping a paused channel makes it Stopped,
        // and stopping a stopped one succeeds with nothing to do.
        if (mustBePlaying) return fail<BOOL>(c->state == ChannelState::Paused ? BASS_ERROR_ALREADY : BASS_ERROR_NOPLAY, FALSE);
        if (to == ChannelState::Stopped && c->state == ChannelState::Paused) c->state = ChannelState::Stopped;
        setError(BASS_OK);
        return TRUE;
    }
    if (onMixerThread()) {
        // From a sync callback: the mixer, which is walking its list, drops the channel itself.
        c->state = to;
        // In a callback the decoding position is the sync's exact frame, so a later resume starts
        // there.
        c->shownPos = c->pos;
        setError(BASS_OK);
        return TRUE;
    }
    t.flush();  // also moves this channel back to the heard position
    c->state = to;
    e.playing.erase(std::remove(e.playing.begin(), e.playing.end(), c), e.playing.end());
    setError(BASS_OK);
    return TRUE;
}

}  // namespace

BOOL BASS_ChannelPause(DWORD handle) { return haltChannel(handle, ChannelState::Paused, true); }

BOOL BASS_ChannelStop(DWORD handle) { return haltChannel(handle, ChannelState::Stopped, false); }

DWORD BASS_ChannelIsActive(DWORD handle) {
    auto c = findChannel(handle);
    if (!c) return fail<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    setError(BASS_OK);
    if (c->decodeOnly) {
        std::lock_guard<std::recursive_mutex> g(c->lock);
        return (!c->dataEnded && c->pos < c->length) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    }
    switch (c->state.load()) {
    case ChannelState::Playing: return BASS_ACTIVE_PLAYING;
    case ChannelState::Paused: return BASS_ACTIVE_PAUSED;
    case ChannelState::Stopped: break;
    }
    return BASS_ACTIVE_STOPPED;
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    auto c = findChannel(handle);
    if (!c) return fail<QWORD>(BASS_ERROR_HANDLE, QWORD(-1));
    if (mode != BASS_POS_BYTE) return fail<QWORD>(BASS_ERROR_NOTAVAIL, QWORD(-1));
    setError(BASS_OK);
    // Decode-only channels, and calls from a sync callback, read pos directly under the channel
    // lock.
    if (c->decodeOnly || onMixerThread()) {
        std::lock_guard<std::recursive_mutex> g(c->lock);
        return QWORD(c->pos) * c->frameBytes();
    }
    // Never waits for the mixer's decoding: the heard position comes from published marks.
    const std::uint64_t heardOut = heardOutFrame();
    std::lock_guard<std::mutex> g(theEngine().stateMutex);
    return QWORD(heardFrame(*c, heardOut)) * c->frameBytes();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    auto c = findChannel(handle);
    if (!c) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE) return fail<BOOL>(BASS_ERROR_NOTAVAIL, FALSE);
    // Bytes round down to whole frames, and a frame equal to the length is accepted.
    const QWORD frame = pos / c->frameBytes();
    if (frame > QWORD(c->length)) return fail<BOOL>(BASS_ERROR_POSITION, FALSE);
    if (c->decodeOnly || onMixerThread()) {
        // A decoding channel; or a jump at a sync's frame: gapless, nothing buffered is touched.
        std::lock_guard<std::recursive_mutex> g(c->lock);
        if (!seekChannel(*c, std::int64_t(frame))) return fail<BOOL>(BASS_ERROR_POSITION, FALSE);
        if (!c->decodeOnly) {
            // Tells the mixer the callback moved the position, so decoding goes on from the new
            // frame without a gap.
            c->jumpedInSync = true;
            std::lock_guard<std::mutex> s(theEngine().stateMutex);
            if (c->state != ChannelState::Playing) c->shownPos = std::int64_t(frame);  // not mixed now
        }
        setError(BASS_OK);
        return TRUE;
    }
    // Outside the mixer, a playing channel is flushed and restarted at the frame, while a stopped
    // or paused one only keeps it for its next play.
    prepareForSeeking(*c);
    // The decoder moves on the mixer thread, before it decodes again.
    Transport t(c->state == ChannelState::Playing);
    if (c->freed) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    if (c->state == ChannelState::Playing) {
        t.flush();  // heard at once: what is buffered is dropped
        t.restartAt(*c, std::int64_t(frame));
    } else {
        c->shownPos = std::int64_t(frame);
    }
    setError(BASS_OK);
    return TRUE;
}

// Returns one 20 ms block of peaks per call. Once the read reaches a helper's start, levels come
// from the helper by block index: start + 1,764 with 882-frame blocks asks for block 2.
DWORD BASS_ChannelGetLevel(DWORD handle) {
    auto c = findChannel(handle);
    if (!c) return fail<DWORD>(BASS_ERROR_HANDLE, DWORD(-1));
    if (!c->decodeOnly) return fail<DWORD>(BASS_ERROR_NOTAVAIL, DWORD(-1));
    std::lock_guard<std::recursive_mutex> g(c->lock);
    if (c->dataEnded || c->pos >= c->length) return fail<DWORD>(BASS_ERROR_ENDED, DWORD(-1));
    const std::size_t block = levelBlockFrames(c->rate);
    if (c->secondHalf && c->pos >= c->secondHalf->start()) {
        DWORD level = 0;
        std::size_t frames = 0;
        if (!c->secondHalf->level(std::size_t(c->pos - c->secondHalf->start()) / block, level, frames)) {
            c->dataEnded = true;
            return fail<DWORD>(BASS_ERROR_ENDED, DWORD(-1));
        }
        c->pos = std::min(c->pos + std::int64_t(frames), c->length);
        // A short block or reaching the length ends the data, so the next call fails with
        // BASS_ERROR_ENDED.
        if (frames < block || c->pos == c->length) c->dataEnded = true;
        setError(BASS_OK);
        return level;
    }
    int left = 0, right = 0;
    // No further than the length, even where the source has more.
    const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(block), c->length - c->pos));
    const std::size_t total = c->decoder->readPeaks(want, c->srcBuf.data(), kSrcFrames, left, right);
    c->pos += std::int64_t(total);
    // A short last block still returns its peaks; only a read of nothing fails.
    if (total < want) c->dataEnded = true;
    if (total == 0) return fail<DWORD>(BASS_ERROR_ENDED, DWORD(-1));
    setError(BASS_OK);
    return DWORD(left) | (DWORD(right) << 16);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user) {
    auto c = findChannel(handle);
    if (!c) return fail<HSYNC>(BASS_ERROR_HANDLE, 0);
    if (!proc) return fail<HSYNC>(BASS_ERROR_ILLPARAM, 0);
    // The mix-time bit is stripped, so only position and end syncs are accepted, with or without
    // it.
    const DWORD kind = type & ~BASS_SYNC_MIXTIME;
    if (kind != BASS_SYNC_POS && kind != BASS_SYNC_END) return fail<HSYNC>(BASS_ERROR_ILLTYPE, 0);
    std::lock_guard<std::mutex> g(theEngine().stateMutex);
    Sync s;
    s.handle = theEngine().nextSync++;
    s.type = kind;
    const QWORD fb = c->frameBytes();
    // Byte positions round up to a whole frame: param 10 with 4-byte frames gives frame 3. End
    // syncs ignore param.
    s.frame = kind == BASS_SYNC_POS ? std::int64_t((param + fb - 1) / fb) : 0;
    s.proc = proc;
    s.user = user;
    try {
        c->syncs.push_back(s);
    } catch (const std::bad_alloc&) {
        return fail<HSYNC>(BASS_ERROR_MEM, 0);
    }
    setError(BASS_OK);
    return s.handle;
}

// The sync must belong to this channel; one set on another channel fails with BASS_ERROR_HANDLE.
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    auto c = findChannel(handle);
    if (!c) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard<std::mutex> g(theEngine().stateMutex);
    auto it = std::find_if(c->syncs.begin(), c->syncs.end(), [&](const Sync& s) { return s.handle == sync; });
    if (it == c->syncs.end()) return fail<BOOL>(BASS_ERROR_HANDLE, FALSE);
    c->syncs.erase(it);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_SetVolume(float volume) {
    if (!theEngine().initialised) return fail<BOOL>(BASS_ERROR_INIT, FALSE);
    if (!(volume >= 0.0f && volume <= 1.0f)) return fail<BOOL>(BASS_ERROR_ILLPARAM, FALSE);
    theEngine().volume = volume;
    setError(BASS_OK);
    return TRUE;
}

float BASS_GetVolume() {
    if (!theEngine().initialised) return fail<float>(BASS_ERROR_INIT, -1.0f);
    setError(BASS_OK);
    return theEngine().volume.load();
}
