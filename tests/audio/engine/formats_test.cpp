// Opening every listed format by content, exact lengths, and bad input that must fail cleanly.
#include "engine_test_util.h"
#include "second_half_peaks.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::int64_t wavFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

// Consumes a decoding channel through its levels; returns the bytes consumed. `left` and
// `right` get the highest level of each side.
QWORD consumeAll(DWORD h, DWORD* left = nullptr, DWORD* right = nullptr) {
    int guard = 0;
    DWORD l = 0, r = 0;
    while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING && guard++ < 1000000) {
        const DWORD level = BASS_ChannelGetLevel(h);
        if (level == DWORD(-1)) break;
        l = std::max(l, level & 0xFFFF);
        r = std::max(r, level >> 16);
    }
    if (left) *left = l;
    if (right) *right = r;
    return BASS_ChannelGetPosition(h, BASS_POS_BYTE);
}

double speechSeconds() { return double(wavFrames(fixture("speech44s.wav"))) / 44100; }

struct FormatCase {
    const char* file;
    bool music;
    int rate;
    int chans;
    const char* sourceWav;  // the WAV it was made from, whose frame count is its exact length
    int speechParts = 0;     // files joined of this many copies of the speech: the length covers them all
};

class Formats : public ::testing::TestWithParam<FormatCase> {
protected:
    OfflineEngine engine_;
};

TEST_P(Formats, OpensWithExactLengthThatDecodingReaches) {
    const FormatCase& fc = GetParam();
    const std::string path = fixture(fc.file);
    const DWORD h = fc.music ? BASS_MusicLoad(FALSE, path.c_str(), 0, 0, BASS_MUSIC_DECODE, 1)
                             : BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    ASSERT_NE(length, QWORD(-1));
    // One second is rate * channels * 2 bytes: bytes are 16-bit PCM in the channel's own layout.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.0), QWORD(fc.rate) * fc.chans * 2);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, QWORD(fc.rate) * fc.chans * 2 * 3), 3.0);
    if (fc.sourceWav) {
        EXPECT_EQ(length, QWORD(wavFrames(fixture(fc.sourceWav))) * fc.chans * 2);
    }
    if (fc.speechParts > 0) {
        // Encoders add up to a few frames of delay and padding to each part.
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, length), fc.speechParts * speechSeconds(), 0.15);
    }
    DWORD left = 0, right = 0;
    EXPECT_EQ(consumeAll(h, &left, &right), length);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetLevel(h), DWORD(-1));
    // Every fixture holds sound on both sides.
    EXPECT_GT(left, 1000u);
    EXPECT_GT(right, 1000u);
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_P(Formats, PlaysToItsEndInStereo) {
    const FormatCase& fc = GetParam();
    const std::string path = fixture(fc.file);
    const DWORD h = fc.music ? BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0, 1)
                             : BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    const double seconds = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const auto out = render(std::size_t((seconds + 0.5) * 44100));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    int peak[2] = {0, 0};
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        peak[i % 2] = std::max(peak[i % 2], std::abs(int(out[i])));
        if (out[i] != 0) lastSound = i / 2;
    }
    EXPECT_GT(peak[0], 1000);
    EXPECT_GT(peak[1], 1000);
    // Nothing plays past the length.
    EXPECT_LE(double(lastSound) / 44100, seconds + 0.01);
    EXPECT_TRUE(BASS_StreamFree(h));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Formats,
    ::testing::Values(FormatCase{"speech44s.wav", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech22m.wav", false, 22050, 1, "speech22m.wav"},
                      FormatCase{"speech48m.wav", false, 48000, 1, "speech48m.wav"},
                      FormatCase{"speech44s_24.wav", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech44s_float.wav", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech44s.aif", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech44s_24.aif", false, 44100, 2, "speech44s.wav"},
                      // LAME's tag gives the exact, gapless length of the source.
                      FormatCase{"speech_cbr.mp3", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech_vbr.mp3", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech_vbr_notag.mp3", false, 44100, 2, nullptr},
                      FormatCase{"speech22m.mp3", false, 22050, 1, nullptr},
                      FormatCase{"speech.mp2", false, 44100, 2, nullptr},
                      FormatCase{"tone.mp1", false, 44100, 2, nullptr},
                      FormatCase{"tone48m.mp1", false, 48000, 1, nullptr},
                      FormatCase{"speech.ogg", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"speech22m.ogg", false, 22050, 1, "speech22m.wav"},
                      // Beside a Theora video stream: the sound alone.
                      FormatCase{"speech_video.ogg", false, 44100, 2, nullptr, 1},
                      // Chained links and joined parts that change layout or rate on the way:
                      // the first fixes the channel's, the rest are converted to it.
                      FormatCase{"chain_stereo_mono.ogg", false, 44100, 2, nullptr, 2},
                      FormatCase{"chain_mono_stereo.ogg", false, 22050, 1, nullptr, 2},
                      // Links that share a serial number: each is read as a link of its own.
                      FormatCase{"chain_same_serial.ogg", false, 44100, 2, nullptr, 2},
                      FormatCase{"chain_mono_stereo_same_serial.ogg", false, 22050, 1, nullptr, 2},
                      FormatCase{"joined_mono_stereo.mp3", false, 44100, 1, nullptr, 2},
                      FormatCase{"joined_stereo_mono.mp3", false, 44100, 2, nullptr, 2},
                      FormatCase{"joined_22m_44s.mp3", false, 22050, 1, nullptr, 2},
                      // The first part's tag covers only that part.
                      FormatCase{"joined_tagged.mp3", false, 44100, 2, nullptr, 2},
                      // Six channels: the front pair (the right one is the third channel).
                      FormatCase{"speech6ch.ogg", false, 44100, 2, nullptr, 1},
                      FormatCase{"dali.xm", true, 44100, 2, nullptr},
                      FormatCase{"ritam.s3m", true, 44100, 2, nullptr},
                      FormatCase{"bizjung.it", true, 44100, 2, nullptr},
                      FormatCase{"corpses.mod", true, 44100, 2, nullptr},
                      FormatCase{"gen.mtm", true, 44100, 2, nullptr},
                      FormatCase{"gen.mo3", true, 44100, 2, nullptr},
                      FormatCase{"gen.umx", true, 44100, 2, nullptr},
                      FormatCase{"ritam.umx", true, 44100, 2, nullptr}),
    [](const auto& p) { return caseName(p.param); });

TEST(Engine, SeeksIntoLaterLinksKeepPositionsLevelsAndLength) {
    OfflineEngine engine;
    for (const char* file : {"chain_stereo_mono.ogg", "chain_mono_stereo.ogg", "chain_mono_stereo_same_serial.ogg",
                             "joined_stereo_mono.mp3", "joined_22m_44s.mp3", "joined_tagged.mp3"}) {
        SCOPED_TRACE(file);
        const std::string path = fixture(file);
        std::vector<DWORD> linear;
        const DWORD a = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(a, 0u);
        while (BASS_ChannelIsActive(a) == BASS_ACTIVE_PLAYING) linear.push_back(BASS_ChannelGetLevel(a));
        BASS_StreamFree(a);

        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u);
        const QWORD blockBytes = BASS_ChannelSeconds2Bytes(h, 0.02);
        const std::size_t at = linear.size() * 3 / 4;  // in the second part
        ASSERT_TRUE(BASS_ChannelSetPosition(h, at * blockBytes, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), at * blockBytes);
        // A resampled link restarts its filter at the seek: the same levels within a little.
        for (std::size_t i = at; i < at + 10; ++i) {
            const DWORD level = BASS_ChannelGetLevel(h);
            EXPECT_NEAR(double(level & 0xFFFF), double(linear[i] & 0xFFFF), 300 + 0.05 * (linear[i] & 0xFFFF)) << i;
            EXPECT_NEAR(double(level >> 16), double(linear[i] >> 16), 300 + 0.05 * (linear[i] >> 16)) << i;
        }
        EXPECT_EQ(consumeAll(h), BASS_ChannelGetLength(h, BASS_POS_BYTE));
        BASS_StreamFree(h);
    }
}

TEST(Engine, UntaggedMpegMeasuredAgainGivesTheSameExactLength) {
    OfflineEngine engine;
    // The second opening takes the length remembered from the first one's scan.
    QWORD lengths[2] = {};
    for (QWORD& length : lengths) {
        const DWORD h = BASS_StreamCreateFile(FALSE, fixture("speech_vbr_notag.mp3").c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u);
        length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        EXPECT_EQ(consumeAll(h), length);
        BASS_StreamFree(h);
    }
    EXPECT_EQ(lengths[0], lengths[1]);
}

TEST(Engine, StreamsAndModulesOpenOnlyThroughTheirOwnCall) {
    OfflineEngine engine;
    // A module must fail as a stream so that the caller's fall-back to music works, and the
    // other way round.
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, fixture("dali.xm").c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_MusicLoad(FALSE, fixture("speech_cbr.mp3").c_str(), 0, 0, 0x28400, 1), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    const DWORD m = BASS_MusicLoad(FALSE, fixture("gen.mod").c_str(), 0, 0, 0x28400, 1);
    ASSERT_NE(m, 0u);
    // gen.mod is 15.36 s long.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(m, BASS_ChannelGetLength(m, BASS_POS_BYTE)), 15.36, 0.05);
    EXPECT_TRUE(BASS_StreamFree(m));  // frees music too
    EXPECT_FALSE(BASS_StreamFree(m));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

struct BadCase {
    const char* file;
    int error;
};

class BadInput : public ::testing::TestWithParam<BadCase> {
protected:
    OfflineEngine engine_;
};

TEST_P(BadInput, GivesHandleZeroAndAnErrorCode) {
    const std::string path = fixture(GetParam().file);
    for (DWORD flags : {0u, BASS_STREAM_DECODE}) {
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), GetParam().error);
    }
    if (std::string(GetParam().file) != "module_renamed.mp3") {
        EXPECT_EQ(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, 0x28400, 1), 0u);
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BadInput,
    ::testing::Values(BadCase{"empty.mp3", BASS_ERROR_FILEFORM}, BadCase{"truncated_header.mp3", BASS_ERROR_FILEFORM},
                      BadCase{"random.mp3", BASS_ERROR_FILEFORM}, BadCase{"text.mp3", BASS_ERROR_FILEFORM},
                      BadCase{"module_renamed.mp3", BASS_ERROR_FILEFORM}, BadCase{"junk_then.mp3", BASS_ERROR_FILEFORM},
                      BadCase{"header_only.wav", BASS_ERROR_FILEFORM}, BadCase{"adir.mp3", BASS_ERROR_FILEOPEN},
                      BadCase{"does_not_exist.mp3", BASS_ERROR_FILEOPEN}),
    [](const auto& p) { return caseName(p.param); });

// Headers that lie: each opens with an error, or plays a bounded, finite result.
struct DamagedCase {
    const char* file;
    int error;                                // BASS_OK: opens and plays
    std::vector<std::int16_t> firstFrames{};  // stereo output expected at the start, if any
};

class Damaged : public ::testing::TestWithParam<DamagedCase> {
protected:
    OfflineEngine engine_;
};

TEST_P(Damaged, OpensWithAnErrorOrPlaysLoopedWhilePositionsAnswer) {
    const DamagedCase& dc = GetParam();
    const std::string path = fixture(dc.file);
    for (DWORD flags : {0u, BASS_STREAM_DECODE}) {
        const DWORD h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
        if (h == 0) {
            EXPECT_EQ(BASS_ErrorGetCode(), dc.error);
            continue;
        }
        // One that should have failed to open still has to play bounded.
        EXPECT_EQ(dc.error, BASS_OK) << "opened";
        if (flags == BASS_STREAM_DECODE) {
            EXPECT_EQ(consumeAll(h), BASS_ChannelGetLength(h, BASS_POS_BYTE));
            continue;
        }
        // Looped by an end sync, as the player loops.
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0,
                                      [](HSYNC, DWORD ch, DWORD, void*) { BASS_ChannelSetPosition(ch, 0, BASS_POS_BYTE); },
                                      nullptr), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        if (!dc.firstFrames.empty()) {
            EXPECT_EQ(render(dc.firstFrames.size() / 2), dc.firstFrames);
        }
        // The mixer renders on a thread of its own; a position query must not wait on it for
        // longer than a block takes (a mixer that spins in one block holds the channel).
        std::atomic<bool> stop{false}, done{false};
        std::thread mixer([&] {
            for (int i = 0; i < 100 && !stop; ++i) render(256);
            done = true;
        });
        double slowestMs = 0;
        for (int i = 0; i < 50 && !done && slowestMs < 200; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            BASS_ChannelGetPosition(h, BASS_POS_BYTE);
            slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
        mixer.join();
        EXPECT_LT(slowestMs, 200.0);
        EXPECT_LE(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_ChannelGetLength(h, BASS_POS_BYTE));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Damaged,
    ::testing::Values(DamagedCase{"rate_2ghz.wav", BASS_ERROR_FORMAT}, DamagedCase{"rate_999.wav", BASS_ERROR_FORMAT},
                      // One frame at the highest rate allowed, looped: far more jumps than a
                      // block can hold.
                      DamagedCase{"rate_384k_one_frame.wav", BASS_OK},
                      // The last page claims 2^62 frames, far more than 3.8 KB can hold.
                      DamagedCase{"huge_granule.ogg", BASS_ERROR_FILEFORM},
                      // The second link of the chain cannot be opened.
                      DamagedCase{"chain_bad_second.ogg", BASS_ERROR_FILEFORM},
                      DamagedCase{"chain_bad_third.ogg", BASS_ERROR_FILEFORM},
                      // The first link comes back after the second began: a seek in it ran
                      // libvorbisfile into a negative-length copy.
                      DamagedCase{"link_resumes.ogg", BASS_ERROR_FILEFORM},
                      // A page of a stream that never began, between two of the link's own.
                      DamagedCase{"stray_page.ogg", BASS_ERROR_FILEFORM},
                      // NaN and infinities give silence, beyond full scale clips; then it loops.
                      DamagedCase{"nan_floats.wav", BASS_OK,
                                  {0, 0, 0, 0, 32767, -32768, 16384, -8192, 0, 4096, 0, 0, 0, 0, 32767, -32768}}),
    [](const auto& p) { return caseName(p.param); });

// A length that only a header claims: the helper scanning the second half keeps a level for
// each block it decodes, and reserves nothing for the rest of the claim.
TEST(Engine, SecondHalfLevelsGrowWithWhatIsDecodedNotWithTheClaim) {
    class Claiming final : public engine::Decoder {
    public:
        int rate() const override { return 44100; }
        int channels() const override { return 1; }
        std::int64_t lengthFrames() const override { return std::int64_t(1) << 50; }
        std::size_t read(std::int16_t* out, std::size_t frames) override {
            const std::size_t n = std::min<std::size_t>(frames, std::size_t(left_));
            std::fill(out, out + n, std::int16_t(1000));
            left_ -= std::int64_t(n);
            return n;
        }
        bool seek(std::int64_t frame) override { return frame == 0; }

    private:
        std::int64_t left_ = 2 * 1024 + 100;
    };
    engine::SecondHalfPeaks peaks(std::make_unique<Claiming>(), 0, 1024);
    DWORD level = 0;
    std::size_t frames = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(peaks.level(i, level, frames)) << i;
        EXPECT_EQ(level, DWORD(1000) | (DWORD(1000) << 16));
        EXPECT_EQ(frames, i < 2 ? 1024u : 100u);
    }
    EXPECT_FALSE(peaks.level(3, level, frames));
}

TEST(Engine, UnreadableFileFails) {
    OfflineEngine engine;
    const std::string readable = tempPath("readable.wav"), unreadable = tempPath("unreadable.wav");
    writeWav(readable, 44100, 2, 1000, rampSample);
    writeWav(unreadable, 44100, 2, 1000, rampSample);
    ::chmod(readable.c_str(), 0644);
    ::chmod(unreadable.c_str(), 0);
    // 0 when the readable file opens and the unreadable one fails as it should.
    const auto check = [&] {
        const DWORD h = BASS_StreamCreateFile(FALSE, readable.c_str(), 0, 0, 0);
        if (h == 0) return 1;
        BASS_StreamFree(h);
        if (BASS_StreamCreateFile(FALSE, unreadable.c_str(), 0, 0, 0) != 0) return 2;
        return BASS_ErrorGetCode() == BASS_ERROR_FILEOPEN ? 0 : 3;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    // Root reads every file: the check runs in a child that has become nobody.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) std::_Exit(4);
            std::_Exit(check());
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Engine, TruncatedButDecodableFilePlaysWhatItHas) {
    OfflineEngine engine;
    const DWORD h = BASS_StreamCreateFile(FALSE, fixture("truncated_playable.mp3").c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    const QWORD got = consumeAll(h);
    // 20,000 bytes of 128 kbit/s hold about 1.25 s.
    EXPECT_GT(got, QWORD(44100 * 4));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
}

TEST(Engine, NothingOpensBeforeInitAndInvalidHandlesFail) {
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, fixture("speech44s.wav").c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    OfflineEngine engine;
    EXPECT_EQ(BASS_ChannelGetLength(12345, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_LT(BASS_ChannelBytes2Seconds(0, 100), 0.0);
    EXPECT_FALSE(BASS_ChannelPlay(0, FALSE));
    EXPECT_FALSE(BASS_ChannelPause(0));
    EXPECT_FALSE(BASS_ChannelStop(0));
    EXPECT_FALSE(BASS_ChannelSetPosition(0, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(0, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ChannelGetLevel(0), DWORD(-1));
    EXPECT_EQ(BASS_ChannelIsActive(0), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelSetSync(0, 0x40000002, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr), 0u);
    EXPECT_FALSE(BASS_ChannelRemoveSync(0, 1));
}

}  // namespace
