// Playback rendered into memory: seeks, syncs, loops, guards, levels, volume, pause and stop.
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Opens a file as a normal, non-decoding stream ready to play. It uses EXPECT rather than ASSERT
// because gtest's ASSERT macros work only in functions that return void. On failure it logs the
// path and the engine error code and returns 0, which callers assert on.
std::uint32_t openPlay(const std::string& path) {
    const std::uint32_t h = engine::streamCreateFile(false, path.c_str(), 0, 0, 0);
    EXPECT_NE(h, 0u) << path << " error " << engine::errorCode();
    return h;
}

// Half-open range: iota(1000, 1003) gives 1000, 1001, 1002, and the vector is empty when from >=
// to. Used as the expected frame numbers of a ramp.
std::vector<std::int64_t> iota(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

// a is taken by value, so its copy is extended and returned; nested calls build the expected
// sequence of several loops.
std::vector<std::int64_t> concat(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The loop callback of the player: jump to the start kept in `user`, or to 0 when it is
// beyond the end.
void jumpToUser(std::uint32_t, std::uint32_t channel, std::uint32_t, void* user) {
    // The start is read atomically because the test thread may change it between renders. If the
    // seek fails, as it does for a byte position beyond the length, the channel goes to byte 0
    // instead, so playback continues.
    const std::uint64_t start = static_cast<std::atomic<std::uint64_t>*>(user)->load();
    if (!engine::channelSetPosition(channel, start, engine::kPosByte)) engine::channelSetPosition(channel, 0, engine::kPosByte);
}

class SeekExact : public ::testing::TestWithParam<const char*> {
protected:
    OfflineEngine engine_;
};

TEST_P(SeekExact, OutputAfterASeekMatchesLinearPlayback) {
    const std::string path = fixture(GetParam());
    // Names containing ".xm" are loaded with musicLoad; every other fixture opens as a stream.
    const bool music = std::string(GetParam()).find(".xm") != std::string::npos;
    const std::uint32_t h = music ? engine::musicLoad(false, path.c_str(), 0, 0, engine::kMusicRamps | engine::kMusicPosReset | engine::kMusicPrescan, 1) : openPlay(path);
    ASSERT_NE(h, 0u);
    // A frame is 4 bytes (16-bit stereo), so the byte length over 4 is the frame count, capped at
    // 3 s at 44,100 Hz (132,300 frames). The targets below need total above 88,323 + 4,096 frames.
    const std::size_t total = std::min<std::size_t>(engine::channelGetLength(h, engine::kPosByte) / 4, 44100 * 3);
    ASSERT_TRUE(engine::channelPlay(h, false));
    // The reference is the whole stretch rendered once from frame 0, with no seek.
    const auto linear = render(total);
    // The targets come in no order, including back to 1 and 0 after later ones. Each seek must
    // therefore work from wherever the previous render left the channel; total - 5000 lies near
    // the end.
    for (std::size_t at : {std::size_t(44100 * 2 + 123), std::size_t(1), std::size_t(30000), std::size_t(0), total - 5000}) {
        // Byte positions are frames times 4, and the position read back must equal the byte
        // sought.
        ASSERT_TRUE(engine::channelSetPosition(h, std::uint64_t(at) * 4, engine::kPosByte));
        EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(at) * 4);
        const auto out = render(4096);
        // The expected slice starts at sample at*2 (two samples per frame) and is clipped at
        // total. Only that many leading samples of out are compared, bit for bit.
        const std::vector<std::int16_t> want(linear.begin() + std::ptrdiff_t(at * 2),
                                             linear.begin() + std::ptrdiff_t(std::min(total, at + 4096) * 2));
        EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + std::ptrdiff_t(want.size())), want) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, SeekExact,
                         ::testing::Values("speech44s.wav", "speech_cbr.mp3", "speech.mp2", "speech.ogg", "dali.xm"),
                         [](const auto& p) { return caseName(p.param); });

// A sync at frame 5000 jumps back to frame 1000, so each loop is 4000 frames. Three loops plus 10
// frames must give 1000..4999 three times, then 1000..1009, with no frame dropped or repeated at a
// jump.
TEST(Playback, PositionSyncJumpIsGapless) {
    OfflineEngine engine;
    const std::uint32_t h = openPlay(rampWav(44100));
    std::atomic<std::uint64_t> start{1000 * 4};
    ASSERT_NE(engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncPos, 5000 * 4, jumpToUser, &start), 0u);
    // Playback starts at the loop start, so the first pass is also a full 4000 frames.
    ASSERT_TRUE(engine::channelSetPosition(h, 1000 * 4, engine::kPosByte));
    ASSERT_TRUE(engine::channelPlay(h, false));
    const auto got = rampFrames(render(4000 * 3 + 10));
    const auto loop = iota(1000, 5000);
    EXPECT_EQ(got, concat(concat(concat(loop, loop), loop), iota(1000, 1010)));
}

// Positions of a playing channel at every source rate: a ramp whose left sample names its
// source frame loops between two frames, rendered in small steps. Where the output is smooth
// (away from the filter's ringing at a jump), the frame it carries must be the reported one.
class HeardPosition : public ::testing::TestWithParam<int> {
protected:
    OfflineEngine engine_;
    // Example at 22,050 Hz: step_ is 0.5, the loop runs from frame 2205 to 11025, and start_ holds
    // byte 8820.
    int rate_ = GetParam();
    double step_ = double(GetParam()) / 44100;  // source frames per output frame
    std::int64_t loopStart_ = GetParam() / 10, loopEnd_ = GetParam() / 2;
    std::atomic<std::uint64_t> start_{std::uint64_t(loopStart_) * 4};

    std::uint32_t open() {
        // The ramp lasts 0.6 s at the source rate, so the loop end at half a second lies inside
        // it.
        const std::uint32_t h = openPlay(rampWav(rate_ * 6 / 10, rate_));
        EXPECT_NE(engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncPos, std::uint64_t(loopEnd_) * 4, jumpToUser, &start_), 0u);
        return h;
    }
    // The source frame that output frame i carries, or -1 where the output is not smooth.
    double carried(const std::vector<std::int16_t>& out, std::size_t i) const {
        const std::size_t frames = out.size() / 2;
        // The window needs 8 frames on each side, so the first 8 and the last 8 output frames are
        // never judged.
        if (i < 8 || i + 8 >= frames) return -1;
        // Each neighbour must lie within 1.5 of the line through out[2i] with slope step_. At step
        // 0.5 with 3000 at i, frame i+4 must hold 3000.5..3003.5.
        for (std::size_t k = i - 8; k <= i + 8; ++k)
            if (std::abs(double(out[2 * k]) - double(out[2 * i]) - (double(k) - double(i)) * step_) > 1.5) return -1;
        return out[2 * i];
    }
    // The integer division by 4 happens before the conversion, so the result is a whole frame.
    double position(std::uint32_t h) const { return double(engine::channelGetPosition(h, engine::kPosByte) / 4); }
};

TEST_P(HeardPosition, NamesTheFrameInTheOutputThroughJumpsAndPauses) {
    const std::uint32_t h = open();
    ASSERT_TRUE(engine::channelPlay(h, false));
    std::vector<std::int16_t> out;  // everything rendered, with the position before each step
    std::vector<std::pair<std::size_t, double>> reported;
    // Renders in 37-frame steps and notes, before each step, the output frame it starts at and the
    // position reported then. The loop rounds up to a multiple of 37, so a call can render up to
    // 36 frames more than asked.
    const auto play = [&](std::size_t frames) {
        for (std::size_t done = 0; done < frames; done += 37) {
            reported.emplace_back(out.size() / 2, position(h));
            const auto step = render(37);
            out.insert(out.end(), step.begin(), step.end());
        }
    };
    // Up to just before the second jump, then a pause, a resume and on through more jumps.
    const auto outPerLoop = std::size_t(double(loopEnd_ - loopStart_) / step_);
    const auto firstJump = std::size_t(double(loopEnd_) / step_);
    play(firstJump + outPerLoop - std::size_t(0.04 * 44100));
    const std::size_t pausedAt = out.size() / 2;
    ASSERT_TRUE(engine::channelPause(h));
    const double paused = position(h);
    // These silent frames are not appended to out, so in out the jumps still fall every outPerLoop
    // frames after firstJump, which the after-jump count below relies on.
    EXPECT_EQ(rampFrames(render(100)), std::vector<std::int64_t>(100, 0));
    ASSERT_TRUE(engine::channelPlay(h, false));
    play(3 * outPerLoop);

    int checked = 0, afterJump = 0;
    for (const auto& [at, pos] : reported) {
        const double got = carried(out, at);
        if (got < 0) continue;
        ++checked;
        // Counts smooth probes within 0.25 s after a jump, so the position is proven right just
        // after jumps and not only far from them.
        if (at > firstJump && (at - firstJump) % outPerLoop < std::size_t(0.25 * 44100)) ++afterJump;
        EXPECT_NEAR(got, pos, 3.0) << "output frame " << at;
    }
    // More than half of the probes must be smooth, so the test cannot pass by finding almost
    // nothing to check.
    EXPECT_GT(checked, int(reported.size() / 2));
    EXPECT_GT(afterJump, 20);
    // The pause was where the output stood, and the resume goes on from there: the smooth
    // frames after it carry the paused frame plus what has been played since.
    const double before = out[2 * (pausedAt - 1)];
    EXPECT_NEAR(paused, before + step_, 3.0);
    int resumedChecks = 0;
    for (std::size_t j = 0; j < 2000; ++j) {
        const double got = carried(out, pausedAt + j);
        // Frames from the loop end on are skipped because the jump there moves the carried frame
        // back to the loop start. At 44,100 Hz about 1,700 of the 2,000 frames come before it.
        if (got < 0 || paused + double(j) * step_ >= double(loopEnd_)) continue;
        ++resumedChecks;
        EXPECT_NEAR(got, paused + double(j) * step_, 3.0) << j << " frames after the resume";
    }
    EXPECT_GT(resumedChecks, 20);
}

INSTANTIATE_TEST_SUITE_P(Engine, HeardPosition, ::testing::Values(44100, 22050, 8000, 48000),
                         [](const auto& p) { return "Rate" + std::to_string(p.param); });

// A 10,000-frame ramp starts at frame 9000, with an end sync that jumps to frame 2000. The output
// is 1000 frames to the end, 8000 from frame 2000, then 100 more, with no silence between.
TEST(Playback, EndSyncJumpsToLoopStartAndFallsBackToZero) {
    OfflineEngine engine;
    const std::uint32_t h = openPlay(rampWav(10000));
    std::atomic<std::uint64_t> start{2000 * 4};
    ASSERT_NE(engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncEnd, 0, jumpToUser, &start), 0u);
    ASSERT_TRUE(engine::channelSetPosition(h, 9000 * 4, engine::kPosByte));
    ASSERT_TRUE(engine::channelPlay(h, false));
    EXPECT_EQ(rampFrames(render(1000 + 8000 + 100)), concat(concat(iota(9000, 10000), iota(2000, 10000)), iota(2000, 2100)));
    start = 20000 * 4;  // beyond the end: the callback's second call takes byte 0
    // The ramp runs out at 9999 after 7900 frames and starts again at 0, and the channel is still
    // playing afterwards.
    EXPECT_EQ(rampFrames(render(7900 + 50)), concat(iota(2100, 10000), iota(0, 50)));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActivePlaying);
}

TEST(Playback, SyncCallbacksThatWouldSpinDoNot) {
    OfflineEngine engine;
    // An end sync that leaves the channel at its end: the channel stops instead of spinning.
    const std::uint32_t a = openPlay(rampWav(3000));
    ASSERT_NE(engine::channelSetSync(a, engine::kSyncMixTime | engine::kSyncEnd, 0,
                                  [](std::uint32_t, std::uint32_t ch, std::uint32_t, void*) { engine::channelSetPosition(ch, 3000 * 4, engine::kPosByte); },
                                  nullptr), 0u);
    ASSERT_TRUE(engine::channelPlay(a, false));
    // Setting the position to the length is accepted, so the callback leaves the channel at its
    // end each time it fires.
    const auto out = rampFrames(render(4000));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 3000), iota(0, 3000));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin() + 3000, out.end()), std::vector<std::int64_t>(1000, 0));
    EXPECT_EQ(engine::channelIsActive(a), engine::kActiveStopped);
    engine::streamFree(a);

    // A position sync that sets the channel back to its own position fires once and playing
    // goes on through it.
    const std::uint32_t b = openPlay(rampWav(3000));
    // The lambda captures nothing and reaches the counter as a static. The counter is reset
    // because a static keeps its value when the test is repeated in one process.
    static std::atomic<int> fired{0};
    fired = 0;
    ASSERT_NE(engine::channelSetSync(b, engine::kSyncMixTime | engine::kSyncPos, 1000 * 4,
                                  [](std::uint32_t, std::uint32_t ch, std::uint32_t, void*) {
                                      ++fired;
                                      // Seeking to the sync's own position brings the channel back
                                      // to it, yet the sync must fire only once and the output
                                      // must run 0..1999 without a repeat.
                                      engine::channelSetPosition(ch, 1000 * 4, engine::kPosByte);
                                  },
                                  nullptr), 0u);
    ASSERT_TRUE(engine::channelPlay(b, false));
    EXPECT_EQ(rampFrames(render(2000)), iota(0, 2000));
    EXPECT_EQ(fired.load(), 1);
}

TEST(Playback, SyncCallbackMayStopItsChannel) {
    OfflineEngine engine;
    const std::uint32_t h = openPlay(rampWav(10000));
    // The callback stops the channel at frame 700 inside the mix, so the rest of the 1000 frames
    // is silence and the position stays at 700.
    ASSERT_NE(engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncPos, 700 * 4, [](std::uint32_t, std::uint32_t ch, std::uint32_t, void*) { engine::channelStop(ch); },
                                  nullptr), 0u);
    ASSERT_TRUE(engine::channelPlay(h, false));
    const auto out = rampFrames(render(1000));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 700), iota(0, 700));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin() + 700, out.end()), std::vector<std::int64_t>(300, 0));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(700 * 4));
}

TEST(Playback, RemovedSyncNoLongerFires) {
    OfflineEngine engine;
    const std::uint32_t h = openPlay(rampWav(10000));
    std::atomic<std::uint64_t> start{0};
    // Left in place, this sync would send the channel back to 0 at frame 100. Once removed, the
    // output must run straight from 0 to 499.
    const std::uint32_t s = engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncPos, 100 * 4, jumpToUser, &start);
    ASSERT_TRUE(engine::channelRemoveSync(h, s));
    // A second removal of the same sync handle fails.
    EXPECT_FALSE(engine::channelRemoveSync(h, s));
    ASSERT_TRUE(engine::channelPlay(h, false));
    EXPECT_EQ(rampFrames(render(500)), iota(0, 500));
}

TEST(Playback, PauseStopAndResumeKeepThePosition) {
    OfflineEngine engine;
    const std::uint32_t h = openPlay(rampWav(44100));
    EXPECT_FALSE(engine::channelPause(h));  // not playing
    ASSERT_TRUE(engine::channelPlay(h, false));
    EXPECT_EQ(rampFrames(render(1000)), iota(0, 1000));
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(1000 * 4));
    EXPECT_TRUE(engine::channelPause(h));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActivePaused);
    // A paused channel renders silence, and its position does not advance.
    EXPECT_EQ(rampFrames(render(300)), std::vector<std::int64_t>(300, 0));
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(1000 * 4));
    EXPECT_TRUE(engine::channelPlay(h, false));
    EXPECT_EQ(rampFrames(render(500)), iota(1000, 1500));
    EXPECT_TRUE(engine::channelStop(h));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
    // Stop leaves the position at frame 1500 rather than rewinding, and play with false resumes
    // from there.
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(1500 * 4));
    EXPECT_TRUE(engine::channelPlay(h, false));
    EXPECT_EQ(rampFrames(render(10)), iota(1500, 1510));
    // Positions: 0 to the length inclusive; beyond fails.
    EXPECT_TRUE(engine::channelSetPosition(h, 44100 * 4, engine::kPosByte));
    EXPECT_FALSE(engine::channelSetPosition(h, 44100 * 4 + 4, engine::kPosByte));
    EXPECT_EQ(engine::errorCode(), engine::kErrorPosition);
    // Positions are rounded down to a whole frame.
    EXPECT_TRUE(engine::channelSetPosition(h, 777 * 4 + 3, engine::kPosByte));
    EXPECT_EQ(rampFrames(render(3)), iota(777, 780));
}

TEST(Playback, DecodingChannelsCannotPlay) {
    OfflineEngine engine;
    // A channel made with kStreamDecode is read by calls such as channelGetLevel; playing it fails
    // with kErrorDecode.
    const std::uint32_t h = engine::streamCreateFile(false, rampWav(1000).c_str(), 0, 0, engine::kStreamDecode);
    EXPECT_FALSE(engine::channelPlay(h, false));
    EXPECT_EQ(engine::errorCode(), engine::kErrorDecode);
}

TEST(Playback, VolumeScalesTheWholeOutputExactly) {
    OfflineEngine engine;
    const std::string path = tempPath("even.wav");
    // Left is 2 × (f mod 16000) and right is its negative. At half volume each must become exactly
    // f mod 16000 (at most 1999 here), so any rounding error would show.
    writeWav(path, 44100, 2, 2000, [](std::int64_t f, int c) { return std::int16_t((c ? -2 : 2) * (f % 16000)); });
    const std::uint32_t h = openPlay(path);
    // setVolume takes no handle: the level applies to the whole output.
    ASSERT_TRUE(engine::setVolume(0.5f));
    EXPECT_FLOAT_EQ(engine::volume(), 0.5f);
    ASSERT_TRUE(engine::channelPlay(h, false));
    const auto out = render(2000);
    for (std::size_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(out[2 * i], std::int16_t(i % 16000)) << i;
        ASSERT_EQ(out[2 * i + 1], -std::int16_t(i % 16000)) << i;
    }
    // 0 is accepted and 1.5 is refused.
    EXPECT_TRUE(engine::setVolume(0.0f));
    EXPECT_FALSE(engine::setVolume(1.5f));
}

TEST(Playback, ResampledChannelPlaysAtTheOutputRate) {
    OfflineEngine engine;
    // Half a second of 22,050 Hz mono becomes half a second at 44,100 Hz, left equal to right.
    const std::string path = tempPath("tone22.wav");
    // 11,025 frames at 22,050 Hz is 0.5 s of a ±8000 square wave with a 100-frame period. At
    // 44,100 Hz its last sound should come near output frame 22,050, with silence up to 30,000.
    writeWav(path, 22050, 1, 11025, [](std::int64_t f, int) { return std::int16_t(f % 100 < 50 ? 8000 : -8000); });
    const std::uint32_t h = openPlay(path);
    ASSERT_TRUE(engine::channelPlay(h, false));
    const auto out = render(30000);
    std::size_t last = 0;
    for (std::size_t i = 0; i < 30000; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
        if (out[2 * i] != 0) last = i;
    }
    EXPECT_NEAR(double(last), 22050.0, 200.0);
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
    // The tone keeps its pitch and place: the output follows the source's square wave, two
    // output frames to a source frame (a 1 % wrong ratio drifts a whole period away).
    double dot = 0, energy = 0;
    for (std::size_t i = 1000; i < 21000; ++i) {
        // Output frame i carries source frame i/2. Frames 1000..20999 leave out the edges of the
        // sound.
        const double source = (i / 2) % 100 < 50 ? 1.0 : -1.0;
        dot += out[2 * i] * source;
        energy += double(out[2 * i]) * out[2 * i];
    }
    // Correlation above 0.9, squared.
    EXPECT_GT(dot, 0.0);
    // The ±1 reference has energy 20,000, one per frame, so dot squared over both energies is the
    // squared correlation.
    EXPECT_GT(dot * dot / (energy * 20000), 0.81) << dot * dot / (energy * 20000);
}

// expected packs the left peak magnitude in the low 16 bits and the right one in the high 16, as
// the cases show.
struct LevelCase {
    const char* what;
    std::function<std::int16_t(std::int64_t, int)> sample;
    int channels;
    std::uint32_t expected;
};

TEST(Levels, PeaksOfEachTwentyMillisecondBlock) {
    OfflineEngine engine;
    // -32768 shows that the magnitude 32768 is reported in full; a mono file reports its peak in
    // both halves.
    const std::vector<LevelCase> cases = {
        {"silence", [](std::int64_t, int) { return std::int16_t(0); }, 2, 0},
        {"full scale negative", [](std::int64_t f, int) { return std::int16_t(f % 2 ? -32768 : 100); }, 2, 32768u | (32768u << 16)},
        {"left only", [](std::int64_t, int c) { return std::int16_t(c ? 0 : 1234); }, 2, 1234u},
        {"mono gives equal halves", [](std::int64_t f, int) { return std::int16_t(f % 3 ? 0 : -5000); }, 1, 5000u | (5000u << 16)},
    };
    for (const auto& lc : cases) {
        // Each case gets its own file, numbered by its index in cases.
        const std::string path = tempPath(std::string("level_") + std::to_string(&lc - cases.data()) + ".wav");
        writeWav(path, 44100, lc.channels, 4410, lc.sample);
        const std::uint32_t h = engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
        ASSERT_NE(h, 0u) << lc.what;
        EXPECT_EQ(engine::channelGetLevel(h), lc.expected) << lc.what;
        // Each reading consumes 20 ms.
        EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(882 * 2 * lc.channels)) << lc.what;
        engine::streamFree(h);
    }
}

TEST(Levels, LastBlockThenInactive) {
    OfflineEngine engine;
    const std::uint32_t h = engine::streamCreateFile(false, rampWav(1000).c_str(), 0, 0, engine::kStreamDecode);
    EXPECT_EQ(engine::channelIsActive(h), engine::kActivePlaying);
    EXPECT_NE(engine::channelGetLevel(h), std::uint32_t(-1));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActivePlaying);
    // The first reading took frames 0..881, so this one covers 882..999, whose left peak is the
    // ramp's last value.
    EXPECT_EQ(engine::channelGetLevel(h) & 0xFFFF, 999u);  // the last 118 frames
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
    // Once the data is used up, a reading returns all bits set.
    EXPECT_EQ(engine::channelGetLevel(h), std::uint32_t(-1));
}

class SecondHalfAhead : public ::testing::TestWithParam<const char*> {
protected:
    OfflineEngine engine_;
    // The threshold is process-wide, so it is set back to 60 here so that later tests do not
    // inherit 10 or 1e9.
    ~SecondHalfAhead() override { engine::setSecondHalfScanFrom(60.0); }
    // Every level of a whole scan, with the position after each.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> scanLevels() {
        const std::uint32_t h = engine::streamCreateFile(false, fixture(GetParam()).c_str(), 0, 0, engine::kStreamDecode);
        EXPECT_NE(h, 0u);
        std::vector<std::pair<std::uint32_t, std::uint64_t>> levels;
        // Levels are read until the channel stops, each paired with the byte position right after
        // it.
        while (engine::channelIsActive(h) == engine::kActivePlaying)
            levels.emplace_back(engine::channelGetLevel(h), engine::channelGetPosition(h, engine::kPosByte));
        EXPECT_EQ(engine::channelGetLevel(h), std::uint32_t(-1));
        engine::streamFree(h);
        return levels;
    }
};

TEST_P(SecondHalfAhead, GivesTheSameLevelsAsOneDecoder) {
    // A threshold of 1e9 seconds puts any file below it, so this scan runs with one decoder.
    engine::setSecondHalfScanFrom(1e9);
    const auto alone = scanLevels();
    engine::setSecondHalfScanFrom(10.0);  // the 36 s fixtures scan their second half ahead
    const auto ahead = scanLevels();
    // At 20 ms a reading, more than 1000 readings means over 20 s were scanned.
    ASSERT_GT(alone.size(), 1000u);
    EXPECT_EQ(ahead, alone);
}

INSTANTIATE_TEST_SUITE_P(Engine, SecondHalfAhead, ::testing::Values("long44s.wav", "long.mp3", "long.ogg"),
                         [](const auto& p) { return caseName(p.param); });

// Three threads scan the same MP3 on decoding channels while this thread renders, seeks and
// queries a playing channel. Only the scans' completion is checked.
TEST(Concurrency, ScansRunBesidePlaybackAndGuiCalls) {
    OfflineEngine engine;
    const std::uint32_t play = openPlay(fixture("long.mp3"));
    ASSERT_TRUE(engine::channelPlay(play, false));
    std::vector<std::thread> scans;
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        scans.emplace_back([&] {
            const std::uint32_t h = engine::streamCreateFile(false, fixture("long.mp3").c_str(), 0, 0, engine::kStreamDecode);
            while (engine::channelIsActive(h) == engine::kActivePlaying) engine::channelGetLevel(h);
            engine::streamFree(h);
            ++finished;
        });
    for (int i = 0; i < 200; ++i) {
        render(441);
        // After each 10 ms render (441 frames), the channel seeks 0.1 s further (17,640 bytes), up
        // to 19.9 s.
        engine::channelSetPosition(play, std::uint64_t(i) * 17640, engine::kPosByte);
        engine::channelGetPosition(play, engine::kPosByte);
    }
    // finished is read after the joins, so all three increments are visible.
    for (auto& t : scans) t.join();
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
