// Playback of one channel into the mix, on the mixer thread with mixMutex and the channel's
// lock held. Syncs fire here at their exact frame: decoding stops at the next position sync,
// the sync runs, and a position set by its callback is where decoding goes on, so a loop is
// joined without a sample lost or doubled.
#include "engine_state.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

thread_local bool tlsOnMixer = false;

struct MixerScope {
    bool saved;
    MixerScope() : saved(tlsOnMixer) { tlsOnMixer = true; }
    ~MixerScope() { tlsOnMixer = saved; }
};

constexpr std::size_t kSrcChunk = 1024;  // source frames decoded at a time

// Runs the syncs of `type` whose moment has come; returns true if one moved the position.
bool fireSyncs(Channel& c, std::uint32_t type, std::int64_t atFrame) {
    // Copy first: a callback may add or remove syncs.
    Sync due[8];
    std::size_t n = 0;
    {
        std::lock_guard<std::mutex> g(theEngine().stateMutex);
        for (Sync& s : c.syncs) {
            if (s.type != type || (type == engine::kSyncPos && s.frame != atFrame)) continue;
            if (s.lastFired == c.decodedCount) continue;  // never twice without a frame between
            s.lastFired = c.decodedCount;
            if (n < 8) due[n++] = s;
        }
    }
    c.jumpedInSync = false;
    for (std::size_t i = 0; i < n; ++i) due[i].proc(due[i].handle, c.handle, 0, due[i].user);
    return c.jumpedInSync;
}

}  // namespace

bool onMixerThread() { return tlsOnMixer; }

void Channel::addMark(std::uint64_t outFrame, std::int64_t srcFrame) {
    if (!newMarks.empty() && newMarks.back().outFrame == outFrame) {  // the earlier one covered nothing
        newMarks.back().srcFrame = srcFrame;
        return;
    }
    newMarks.push_back(PosMark{outFrame, srcFrame});
}

void Channel::resetPlayback() {
    if (resampler) resampler->clear();
    srcOff = srcLen = 0;
    draining = false;
    segStart = true;
}

namespace {

// Decodes up to `want` frames for playback into `dst`, running syncs. Returns the frames
// decoded; fewer than `want` only when the channel has stopped at its end. `jumpsLeft` is
// what the block still allows of positions moved by syncs: a loop shorter than the block's
// frames can hold (a tiny loop at a high rate, syncs placed against each other) would keep
// the mixer, and every caller waiting on the channel, from finishing the block.
std::size_t decodeForPlayback(Channel& c, std::int16_t* dst, std::size_t want, double outPerSrc,
                              std::size_t& jumpsLeft) {
    std::size_t done = 0;
    // Where the frame decoded next will be in the output.
    const auto outFrameNow = [&] { return c.segOut + std::uint64_t(std::llround(double(c.segDecoded) * outPerSrc)); };
    while (done < want && !c.ended && c.state == ChannelState::Playing) {
        std::size_t limit = want - done;
        {
            std::lock_guard<std::mutex> g(theEngine().stateMutex);
            for (const Sync& s : c.syncs)
                if (s.type == engine::kSyncPos && s.frame > c.pos && std::uint64_t(s.frame - c.pos) < limit)
                    limit = std::size_t(s.frame - c.pos);
        }
        // The length is where the channel ends, even if the source has more (a file joined to
        // itself that the decoder measured as one).
        if (c.pos >= c.length) limit = 0;
        else if (std::uint64_t(c.length - c.pos) < limit) limit = std::size_t(c.length - c.pos);
        const std::size_t got = c.dataEnded || limit == 0 ? 0 : c.decoder->read(dst + done * std::size_t(c.chans), limit);
        if (got > 0) {
            c.pos += std::int64_t(got);
            c.decodedCount += got;
            c.endStreak = false;
            c.segDecoded += got;
            done += got;
            if (fireSyncs(c, engine::kSyncPos, c.pos)) {
                c.addMark(outFrameNow(), c.pos);
                if (jumpsLeft-- == 0) {
                    c.ended = true;
                    break;
                }
            }
            if (got == limit) continue;
        }
        // The source has no more data here.
        c.dataEnded = true;
        if (c.endStreak) {  // ended twice with nothing decoded between: stop, do not spin
            c.ended = true;
            break;
        }
        c.endStreak = true;
        if (fireSyncs(c, engine::kSyncEnd, c.pos)) {
            c.addMark(outFrameNow(), c.pos);
            if (jumpsLeft-- == 0) {
                c.ended = true;
                break;
            }
            continue;
        }
        c.ended = true;
    }
    return done;
}

void toStereo(const std::int16_t* in, int chans, std::int16_t* out, std::size_t frames) {
    if (chans == 2) {
        if (out != in) std::memmove(out, in, frames * 4);
        return;
    }
    for (std::size_t i = frames; i-- > 0;) {  // backwards: `in` may alias `out`
        out[2 * i] = in[i];
        out[2 * i + 1] = in[i];
    }
}

}  // namespace

// Renders `frames` stereo output frames of channel `c` into `out` (zero-padded), after moving
// to `seekTo` when it is not negative. Returns false when the channel has ended, or was stopped
// or paused by a sync callback, and leaves the mix.
bool produceChannel(Channel& c, std::int16_t* out, std::size_t frames, std::uint64_t outBase, std::int64_t seekTo) {
    MixerScope scope;
    Engine& e = theEngine();
    std::memset(out, 0, frames * 4);
    // A loop of at least half an output frame never meets this bound.
    std::size_t jumpsLeft = 2 * frames + 8;
    if (seekTo >= 0) {
        if (seekTo != c.pos && c.decoder->seek(seekTo)) {
            c.pos = seekTo;
            c.dataEnded = false;
        }
        c.endStreak = false;
        c.resetPlayback();
    }
    if (c.segStart) {
        c.segStart = false;
        c.segOut = outBase;
        c.segDecoded = 0;
        c.addMark(outBase, c.pos);
    }
    c.ended = false;
    if (!c.resampler) {
        std::size_t done = 0;
        while (done < frames && c.state == ChannelState::Playing) {
            const std::size_t n = std::min(frames - done, kSrcChunk);
            const std::size_t got = decodeForPlayback(c, c.srcBuf.data(), n, 1.0, jumpsLeft);
            toStereo(c.srcBuf.data(), c.chans, out + done * 2, got);
            done += got;
            if (got < n) break;
        }
        return !c.ended && c.state == ChannelState::Playing;
    }
    const double outPerSrc = double(e.outRate) / c.rate;
    std::vector<std::int16_t>& tmp = c.srcBuf;  // reused: source frames, then converted frames
    std::size_t outDone = 0;
    std::int16_t* stage = out;  // resampler output in the channel's own channel count
    while (outDone < frames && c.state == ChannelState::Playing) {
        std::size_t used = 0, made = 0;
        if (c.srcOff == c.srcLen) {
            if (!c.draining) {
                const std::size_t got = decodeForPlayback(c, tmp.data(), kSrcChunk, outPerSrc, jumpsLeft);
                c.srcOff = 0;
                c.srcLen = got;
                // At the end the channel plays on until the filter's tail is out.
                if (c.ended) c.draining = true;
                if (got == 0 && !c.draining) break;
                continue;
            }
            c.resampler->process(nullptr, 0, used, stage + outDone * std::size_t(c.chans), frames - outDone, made);
            outDone += made;
            if (made == 0) break;
            continue;
        }
        c.resampler->process(tmp.data() + c.srcOff * std::size_t(c.chans), c.srcLen - c.srcOff, used,
                             stage + outDone * std::size_t(c.chans), frames - outDone, made);
        c.srcOff += used;
        outDone += made;
        if (used == 0 && made == 0) break;
    }
    toStereo(stage, c.chans, out, outDone);
    if (outDone < frames) std::memset(out + outDone * 2, 0, (frames - outDone) * 4);
    if (c.draining && outDone < frames) return false;
    return c.state == ChannelState::Playing;
}

}  // namespace engine
