// Playback rendered into memory: seeks, syncs, loops, guards, levels, volume, pause and stop.
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

DWORD openPlay(const std::string& path) {
    const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    EXPECT_NE(h, 0u) << path << " error " << BASS_ErrorGetCode();
    return h;
}

std::vector<std::int64_t> iota(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

std::vector<std::int64_t> concat(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The loop callback of the player: jump to the start kept in `user`, or to 0 when it is
// beyond the end.
void jumpToUser(HSYNC, DWORD channel, DWORD, void* user) {
    const QWORD start = static_cast<std::atomic<QWORD>*>(user)->load();
    if (!BASS_ChannelSetPosition(channel, start, BASS_POS_BYTE)) BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
}

class SeekExact : public ::testing::TestWithParam<const char*> {
protected:
    OfflineEngine engine_;
};

TEST_P(SeekExact, OutputAfterASeekMatchesLinearPlayback) {
    const std::string path = fixture(GetParam());
    const bool music = std::string(GetParam()).find(".xm") != std::string::npos;
    const DWORD h = music ? BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0x28400, 1) : openPlay(path);
    ASSERT_NE(h, 0u);
    const std::size_t total = std::min<std::size_t>(BASS_ChannelGetLength(h, BASS_POS_BYTE) / 4, 44100 * 3);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const auto linear = render(total);
    for (std::size_t at : {std::size_t(44100 * 2 + 123), std::size_t(1), std::size_t(30000), std::size_t(0), total - 5000}) {
        ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(at) * 4, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(at) * 4);
        const auto out = render(4096);
        const std::vector<std::int16_t> want(linear.begin() + std::ptrdiff_t(at * 2),
                                             linear.begin() + std::ptrdiff_t(std::min(total, at + 4096) * 2));
        EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + std::ptrdiff_t(want.size())), want) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, SeekExact,
                         ::testing::Values("speech44s.wav", "speech_cbr.mp3", "speech.mp2", "speech.ogg", "dali.xm"),
                         [](const auto& p) { return caseName(p.param); });

TEST(Playback, PositionSyncJumpIsGapless) {
    OfflineEngine engine;
    const DWORD h = openPlay(rampWav(44100));
    std::atomic<QWORD> start{1000 * 4};
    ASSERT_NE(BASS_ChannelSetSync(h, 0x40000000, 5000 * 4, jumpToUser, &start), 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 1000 * 4, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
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
    int rate_ = GetParam();
    double step_ = double(GetParam()) / 44100;  // source frames per output frame
    std::int64_t loopStart_ = GetParam() / 10, loopEnd_ = GetParam() / 2;
    std::atomic<QWORD> start_{QWORD(loopStart_) * 4};

    DWORD open() {
        const DWORD h = openPlay(rampWav(rate_ * 6 / 10, rate_));
        EXPECT_NE(BASS_ChannelSetSync(h, 0x40000000, QWORD(loopEnd_) * 4, jumpToUser, &start_), 0u);
        return h;
    }
    // The source frame that output frame i carries, or -1 where the output is not smooth.
    double carried(const std::vector<std::int16_t>& out, std::size_t i) const {
        const std::size_t frames = out.size() / 2;
        if (i < 8 || i + 8 >= frames) return -1;
        for (std::size_t k = i - 8; k <= i + 8; ++k)
            if (std::abs(double(out[2 * k]) - double(out[2 * i]) - (double(k) - double(i)) * step_) > 1.5) return -1;
        return out[2 * i];
    }
    double position(DWORD h) const { return double(BASS_ChannelGetPosition(h, BASS_POS_BYTE) / 4); }
};

TEST_P(HeardPosition, NamesTheFrameInTheOutputThroughJumpsAndPauses) {
    const DWORD h = open();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::vector<std::int16_t> out;  // everything rendered, with the position before each step
    std::vector<std::pair<std::size_t, double>> reported;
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
    ASSERT_TRUE(BASS_ChannelPause(h));
    const double paused = position(h);
    EXPECT_EQ(rampFrames(render(100)), std::vector<std::int64_t>(100, 0));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    play(3 * outPerLoop);

    int checked = 0, afterJump = 0;
    for (const auto& [at, pos] : reported) {
        const double got = carried(out, at);
        if (got < 0) continue;
        ++checked;
        if (at > firstJump && (at - firstJump) % outPerLoop < std::size_t(0.25 * 44100)) ++afterJump;
        EXPECT_NEAR(got, pos, 3.0) << "output frame " << at;
    }
    EXPECT_GT(checked, int(reported.size() / 2));
    EXPECT_GT(afterJump, 20);
    // The pause was where the output stood, and the resume goes on from there: the smooth
    // frames after it carry the paused frame plus what has been played since.
    const double before = out[2 * (pausedAt - 1)];
    EXPECT_NEAR(paused, before + step_, 3.0);
    int resumedChecks = 0;
    for (std::size_t j = 0; j < 2000; ++j) {
        const double got = carried(out, pausedAt + j);
        if (got < 0 || paused + double(j) * step_ >= double(loopEnd_)) continue;
        ++resumedChecks;
        EXPECT_NEAR(got, paused + double(j) * step_, 3.0) << j << " frames after the resume";
    }
    EXPECT_GT(resumedChecks, 20);
}

INSTANTIATE_TEST_SUITE_P(Engine, HeardPosition, ::testing::Values(44100, 22050, 8000, 48000),
                         [](const auto& p) { return "Rate" + std::to_string(p.param); });

TEST(Playback, EndSyncJumpsToLoopStartAndFallsBackToZero) {
    OfflineEngine engine;
    const DWORD h = openPlay(rampWav(10000));
    std::atomic<QWORD> start{2000 * 4};
    ASSERT_NE(BASS_ChannelSetSync(h, 0x40000002, 0, jumpToUser, &start), 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 9000 * 4, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(rampFrames(render(1000 + 8000 + 100)), concat(concat(iota(9000, 10000), iota(2000, 10000)), iota(2000, 2100)));
    start = 20000 * 4;  // beyond the end: the callback's second call takes byte 0
    EXPECT_EQ(rampFrames(render(7900 + 50)), concat(iota(2100, 10000), iota(0, 50)));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
}

TEST(Playback, SyncCallbacksThatWouldSpinDoNot) {
    OfflineEngine engine;
    // An end sync that leaves the channel at its end: the channel stops instead of spinning.
    const DWORD a = openPlay(rampWav(3000));
    ASSERT_NE(BASS_ChannelSetSync(a, 0x40000002, 0,
                                  [](HSYNC, DWORD ch, DWORD, void*) { BASS_ChannelSetPosition(ch, 3000 * 4, BASS_POS_BYTE); },
                                  nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
    const auto out = rampFrames(render(4000));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 3000), iota(0, 3000));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin() + 3000, out.end()), std::vector<std::int64_t>(1000, 0));
    EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_STOPPED);
    BASS_StreamFree(a);

    // A position sync that sets the channel back to its own position fires once and playing
    // goes on through it.
    const DWORD b = openPlay(rampWav(3000));
    static std::atomic<int> fired{0};
    fired = 0;
    ASSERT_NE(BASS_ChannelSetSync(b, 0x40000000, 1000 * 4,
                                  [](HSYNC, DWORD ch, DWORD, void*) {
                                      ++fired;
                                      BASS_ChannelSetPosition(ch, 1000 * 4, BASS_POS_BYTE);
                                  },
                                  nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
    EXPECT_EQ(rampFrames(render(2000)), iota(0, 2000));
    EXPECT_EQ(fired.load(), 1);
}

TEST(Playback, SyncCallbackMayStopItsChannel) {
    OfflineEngine engine;
    const DWORD h = openPlay(rampWav(10000));
    ASSERT_NE(BASS_ChannelSetSync(h, 0x40000000, 700 * 4, [](HSYNC, DWORD ch, DWORD, void*) { BASS_ChannelStop(ch); },
                                  nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const auto out = rampFrames(render(1000));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin(), out.begin() + 700), iota(0, 700));
    EXPECT_EQ(std::vector<std::int64_t>(out.begin() + 700, out.end()), std::vector<std::int64_t>(300, 0));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(700 * 4));
}

TEST(Playback, RemovedSyncNoLongerFires) {
    OfflineEngine engine;
    const DWORD h = openPlay(rampWav(10000));
    std::atomic<QWORD> start{0};
    const HSYNC s = BASS_ChannelSetSync(h, 0x40000000, 100 * 4, jumpToUser, &start);
    ASSERT_TRUE(BASS_ChannelRemoveSync(h, s));
    EXPECT_FALSE(BASS_ChannelRemoveSync(h, s));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(rampFrames(render(500)), iota(0, 500));
}

TEST(Playback, PauseStopAndResumeKeepThePosition) {
    OfflineEngine engine;
    const DWORD h = openPlay(rampWav(44100));
    EXPECT_FALSE(BASS_ChannelPause(h));  // not playing
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(rampFrames(render(1000)), iota(0, 1000));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(1000 * 4));
    EXPECT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(rampFrames(render(300)), std::vector<std::int64_t>(300, 0));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(1000 * 4));
    EXPECT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(rampFrames(render(500)), iota(1000, 1500));
    EXPECT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(1500 * 4));
    EXPECT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(rampFrames(render(10)), iota(1500, 1510));
    // Positions: 0 to the length inclusive; beyond fails.
    EXPECT_TRUE(BASS_ChannelSetPosition(h, 44100 * 4, BASS_POS_BYTE));
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 44100 * 4 + 4, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    // Positions are rounded down to a whole frame.
    EXPECT_TRUE(BASS_ChannelSetPosition(h, 777 * 4 + 3, BASS_POS_BYTE));
    EXPECT_EQ(rampFrames(render(3)), iota(777, 780));
}

TEST(Playback, DecodingChannelsCannotPlay) {
    OfflineEngine engine;
    const DWORD h = BASS_StreamCreateFile(FALSE, rampWav(1000).c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
}

TEST(Playback, VolumeScalesTheWholeOutputExactly) {
    OfflineEngine engine;
    const std::string path = tempPath("even.wav");
    writeWav(path, 44100, 2, 2000, [](std::int64_t f, int c) { return std::int16_t((c ? -2 : 2) * (f % 16000)); });
    const DWORD h = openPlay(path);
    ASSERT_TRUE(BASS_SetVolume(0.5f));
    EXPECT_FLOAT_EQ(BASS_GetVolume(), 0.5f);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const auto out = render(2000);
    for (std::size_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(out[2 * i], std::int16_t(i % 16000)) << i;
        ASSERT_EQ(out[2 * i + 1], -std::int16_t(i % 16000)) << i;
    }
    EXPECT_TRUE(BASS_SetVolume(0.0f));
    EXPECT_FALSE(BASS_SetVolume(1.5f));
}

TEST(Playback, ResampledChannelPlaysAtTheOutputRate) {
    OfflineEngine engine;
    // Half a second of 22,050 Hz mono becomes half a second at 44,100 Hz, left equal to right.
    const std::string path = tempPath("tone22.wav");
    writeWav(path, 22050, 1, 11025, [](std::int64_t f, int) { return std::int16_t(f % 100 < 50 ? 8000 : -8000); });
    const DWORD h = openPlay(path);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const auto out = render(30000);
    std::size_t last = 0;
    for (std::size_t i = 0; i < 30000; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
        if (out[2 * i] != 0) last = i;
    }
    EXPECT_NEAR(double(last), 22050.0, 200.0);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // The tone keeps its pitch and place: the output follows the source's square wave, two
    // output frames to a source frame (a 1 % wrong ratio drifts a whole period away).
    double dot = 0, energy = 0;
    for (std::size_t i = 1000; i < 21000; ++i) {
        const double source = (i / 2) % 100 < 50 ? 1.0 : -1.0;
        dot += out[2 * i] * source;
        energy += double(out[2 * i]) * out[2 * i];
    }
    // Correlation above 0.9, squared.
    EXPECT_GT(dot, 0.0);
    EXPECT_GT(dot * dot / (energy * 20000), 0.81) << dot * dot / (energy * 20000);
}

struct LevelCase {
    const char* what;
    std::function<std::int16_t(std::int64_t, int)> sample;
    int channels;
    DWORD expected;
};

TEST(Levels, PeaksOfEachTwentyMillisecondBlock) {
    OfflineEngine engine;
    const std::vector<LevelCase> cases = {
        {"silence", [](std::int64_t, int) { return std::int16_t(0); }, 2, 0},
        {"full scale negative", [](std::int64_t f, int) { return std::int16_t(f % 2 ? -32768 : 100); }, 2, 32768u | (32768u << 16)},
        {"left only", [](std::int64_t, int c) { return std::int16_t(c ? 0 : 1234); }, 2, 1234u},
        {"mono gives equal halves", [](std::int64_t f, int) { return std::int16_t(f % 3 ? 0 : -5000); }, 1, 5000u | (5000u << 16)},
    };
    for (const auto& lc : cases) {
        const std::string path = tempPath(std::string("level_") + std::to_string(&lc - cases.data()) + ".wav");
        writeWav(path, 44100, lc.channels, 4410, lc.sample);
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u) << lc.what;
        EXPECT_EQ(BASS_ChannelGetLevel(h), lc.expected) << lc.what;
        // Each reading consumes 20 ms.
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(882 * 2 * lc.channels)) << lc.what;
        BASS_StreamFree(h);
    }
}

TEST(Levels, LastBlockThenInactive) {
    OfflineEngine engine;
    const DWORD h = BASS_StreamCreateFile(FALSE, rampWav(1000).c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_NE(BASS_ChannelGetLevel(h), DWORD(-1));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BASS_ChannelGetLevel(h) & 0xFFFF, 999u);  // the last 118 frames
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetLevel(h), DWORD(-1));
}

class SecondHalfAhead : public ::testing::TestWithParam<const char*> {
protected:
    OfflineEngine engine_;
    ~SecondHalfAhead() override { engine::setSecondHalfScanFrom(60.0); }
    // Every level of a whole scan, with the position after each.
    std::vector<std::pair<DWORD, QWORD>> scanLevels() {
        const DWORD h = BASS_StreamCreateFile(FALSE, fixture(GetParam()).c_str(), 0, 0, BASS_STREAM_DECODE);
        EXPECT_NE(h, 0u);
        std::vector<std::pair<DWORD, QWORD>> levels;
        while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING)
            levels.emplace_back(BASS_ChannelGetLevel(h), BASS_ChannelGetPosition(h, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetLevel(h), DWORD(-1));
        BASS_StreamFree(h);
        return levels;
    }
};

TEST_P(SecondHalfAhead, GivesTheSameLevelsAsOneDecoder) {
    engine::setSecondHalfScanFrom(1e9);
    const auto alone = scanLevels();
    engine::setSecondHalfScanFrom(10.0);  // the 36 s fixtures scan their second half ahead
    const auto ahead = scanLevels();
    ASSERT_GT(alone.size(), 1000u);
    EXPECT_EQ(ahead, alone);
}

INSTANTIATE_TEST_SUITE_P(Engine, SecondHalfAhead, ::testing::Values("long44s.wav", "long.mp3", "long.ogg"),
                         [](const auto& p) { return caseName(p.param); });

TEST(Concurrency, ScansRunBesidePlaybackAndGuiCalls) {
    OfflineEngine engine;
    const DWORD play = openPlay(fixture("long.mp3"));
    ASSERT_TRUE(BASS_ChannelPlay(play, FALSE));
    std::vector<std::thread> scans;
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        scans.emplace_back([&] {
            const DWORD h = BASS_StreamCreateFile(FALSE, fixture("long.mp3").c_str(), 0, 0, BASS_STREAM_DECODE);
            while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING) BASS_ChannelGetLevel(h);
            BASS_StreamFree(h);
            ++finished;
        });
    for (int i = 0; i < 200; ++i) {
        render(441);
        BASS_ChannelSetPosition(play, QWORD(i) * 17640, BASS_POS_BYTE);
        BASS_ChannelGetPosition(play, BASS_POS_BYTE);
    }
    for (auto& t : scans) t.join();
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
