// Opening every listed format by content, exact lengths, and bad input that must fail cleanly.
#include "engine_test_util.h"
#include "second_half_peaks.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::int64_t wavFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

// Consumes a decoding channel through its levels; returns the bytes consumed. `left` and
// `right` get the highest level of each side, `levels` every level in order.
std::uint64_t consumeAll(std::uint32_t h, std::uint32_t* left = nullptr, std::uint32_t* right = nullptr,
                         std::vector<std::uint32_t>* levels = nullptr) {
    int guard = 0;
    std::uint32_t l = 0, r = 0;
    while (engine::channelIsActive(h) == engine::kActivePlaying && guard++ < 1000000) {
        const std::uint32_t level = engine::channelGetLevel(h);
        if (level == std::uint32_t(-1)) break;
        if (levels) levels->push_back(level);
        l = std::max(l, level & 0xFFFF);
        r = std::max(r, level >> 16);
    }
    if (left) *left = l;
    if (right) *right = r;
    return engine::channelGetPosition(h, engine::kPosByte);
}

double speechSeconds() { return double(wavFrames(fixture("speech44s.wav"))) / 44100; }

// The loudness of each 20 ms of the recording every speech fixture was made from.
std::vector<double> speechEnvelope() {
    std::vector<double> envelope;
    const std::uint32_t h = engine::streamCreateFile(false, fixture("speech44s.wav").c_str(), 0, 0, engine::kStreamDecode);
    if (!h) return envelope;
    for (std::uint32_t level; (level = engine::channelGetLevel(h)) != std::uint32_t(-1);) envelope.push_back(level & 0xFFFF);
    engine::streamFree(h);
    return envelope;
}

// The best correlation of two envelopes over shifts of up to `shift` blocks (encoders delay).
double bestCorrelation(const std::vector<double>& a, const std::vector<double>& b, int shift) {
    double best = -1;
    for (int d = -shift; d <= shift; ++d) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const long j = long(i) + d;
            if (j < 0 || j >= long(b.size())) continue;
            sa += a[i], sb += b[std::size_t(j)], saa += a[i] * a[i], sbb += b[std::size_t(j)] * b[std::size_t(j)];
            sab += a[i] * b[std::size_t(j)], ++n;
        }
        const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        if (n > 0 && va > 0 && vb > 0) best = std::max(best, (sab - sa * sb / n) / std::sqrt(va * vb));
    }
    return best;
}

bool madeFromSpeech(const std::string& file) {
    return file.rfind("speech", 0) == 0 || file.rfind("chain_", 0) == 0 || file.rfind("joined_", 0) == 0;
}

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
    const std::uint32_t h = fc.music ? engine::musicLoad(false, path.c_str(), 0, 0, engine::kMusicDecode, 1)
                             : engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
    ASSERT_NE(h, 0u) << "error " << engine::errorCode();
    const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
    ASSERT_NE(length, std::uint64_t(-1));
    // One second is rate * channels * 2 bytes: bytes are 16-bit PCM in the channel's own layout.
    EXPECT_EQ(engine::channelSecondsToBytes(h, 1.0), std::uint64_t(fc.rate) * fc.chans * 2);
    EXPECT_DOUBLE_EQ(engine::channelBytesToSeconds(h, std::uint64_t(fc.rate) * fc.chans * 2 * 3), 3.0);
    if (fc.sourceWav) {
        EXPECT_EQ(length, std::uint64_t(wavFrames(fixture(fc.sourceWav))) * fc.chans * 2);
    }
    if (fc.speechParts > 0) {
        // Encoders add up to a few frames of delay and padding to each part.
        EXPECT_NEAR(engine::channelBytesToSeconds(h, length), fc.speechParts * speechSeconds(), 0.15);
    }
    std::uint32_t left = 0, right = 0;
    std::vector<std::uint32_t> levels;
    EXPECT_EQ(consumeAll(h, &left, &right, &levels), length);
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
    EXPECT_EQ(engine::channelGetLevel(h), std::uint32_t(-1));
    // Every fixture holds sound on both sides.
    EXPECT_GT(left, 1000u);
    EXPECT_GT(right, 1000u);
    if (madeFromSpeech(fc.file)) {
        // Each part follows the speech it was made from, on both sides: a part decoded with
        // another part's set-up reads as loud noise, a lost one as silence.
        const std::vector<double> source = speechEnvelope();
        ASSERT_GT(source.size(), 100u);
        const std::size_t parts = std::size_t(std::max(fc.speechParts, 1));
        for (std::size_t part = 0; part < parts; ++part) {
            std::vector<double> l, r;
            for (std::size_t i = part * levels.size() / parts; i < (part + 1) * levels.size() / parts; ++i) {
                l.push_back(levels[i] & 0xFFFF);
                r.push_back(levels[i] >> 16);
            }
            EXPECT_GT(bestCorrelation(l, source, 4), 0.9) << "left of part " << part + 1;
            EXPECT_GT(bestCorrelation(r, source, 4), 0.9) << "right of part " << part + 1;
        }
    }
    EXPECT_TRUE(engine::streamFree(h));
}

TEST_P(Formats, PlaysToItsEndInStereo) {
    const FormatCase& fc = GetParam();
    const std::string path = fixture(fc.file);
    const std::uint32_t h = fc.music ? engine::musicLoad(false, path.c_str(), 0, 0, 0, 1)
                             : engine::streamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << "error " << engine::errorCode();
    const double seconds = engine::channelBytesToSeconds(h, engine::channelGetLength(h, engine::kPosByte));
    ASSERT_TRUE(engine::channelPlay(h, false));
    const auto out = render(std::size_t((seconds + 0.5) * 44100));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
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
    EXPECT_TRUE(engine::streamFree(h));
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
                      // Cover art in an ID3v2 tag ahead of the LAME tag.
                      FormatCase{"art100k.mp3", false, 44100, 2, "speech44s.wav"},
                      FormatCase{"art3m.mp3", false, 44100, 2, "speech44s.wav"},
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
        std::vector<std::uint32_t> linear;
        const std::uint32_t a = engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
        ASSERT_NE(a, 0u);
        while (engine::channelIsActive(a) == engine::kActivePlaying) linear.push_back(engine::channelGetLevel(a));
        engine::streamFree(a);

        const std::uint32_t h = engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
        ASSERT_NE(h, 0u);
        const std::uint64_t blockBytes = engine::channelSecondsToBytes(h, 0.02);
        const std::size_t at = linear.size() * 3 / 4;  // in the second part
        ASSERT_TRUE(engine::channelSetPosition(h, at * blockBytes, engine::kPosByte));
        EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), at * blockBytes);
        // A resampled link restarts its filter at the seek: the same levels within a little.
        for (std::size_t i = at; i < at + 10; ++i) {
            const std::uint32_t level = engine::channelGetLevel(h);
            EXPECT_NEAR(double(level & 0xFFFF), double(linear[i] & 0xFFFF), 300 + 0.05 * (linear[i] & 0xFFFF)) << i;
            EXPECT_NEAR(double(level >> 16), double(linear[i] >> 16), 300 + 0.05 * (linear[i] >> 16)) << i;
        }
        EXPECT_EQ(consumeAll(h), engine::channelGetLength(h, engine::kPosByte));
        engine::streamFree(h);
    }
}

TEST(Engine, UntaggedMpegMeasuredAgainGivesTheSameExactLength) {
    OfflineEngine engine;
    // The second opening takes the length remembered from the first one's scan.
    std::uint64_t lengths[2] = {};
    for (std::uint64_t& length : lengths) {
        const std::uint32_t h = engine::streamCreateFile(false, fixture("speech_vbr_notag.mp3").c_str(), 0, 0, engine::kStreamDecode);
        ASSERT_NE(h, 0u);
        length = engine::channelGetLength(h, engine::kPosByte);
        EXPECT_EQ(consumeAll(h), length);
        engine::streamFree(h);
    }
    EXPECT_EQ(lengths[0], lengths[1]);
}

// Bytes this process has read from files so far.
std::uint64_t bytesReadSoFar() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return 0;
    unsigned long long rchar = 0;
    const int got = std::fscanf(f, "rchar: %llu", &rchar);
    std::fclose(f);
    return got == 1 ? rchar : 0;
}

TEST(Engine, LengthBehindLargeCoverArtComesFromTheTagWithoutReadingTheFile) {
    OfflineEngine engine;
    const std::string path = fixture("art3m.mp3");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::uint64_t before = bytesReadSoFar();
    ASSERT_GT(before, 0u);
    const std::uint32_t h = engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(engine::channelGetLength(h, engine::kPosByte), std::uint64_t(wavFrames(fixture("speech44s.wav"))) * 4);
    // The 3 MB picture is skipped, not read; the sound after it is 85 KB.
    EXPECT_LT(bytesReadSoFar() - before, std::uint64_t(st.st_size) / 3);
    engine::streamFree(h);
}

// A LAME-tagged file cut short: the tag claims the whole recording, the file holds a part.
TEST(Engine, CutTaggedMpegIsAsLongAsWhatDecodesAndRefusesSeeksPastIt) {
    OfflineEngine engine;
    for (const auto& [cut, whole] : {std::pair{"vbr_third.mp3", "speech_vbr.mp3"}, std::pair{"truncated_playable.mp3", "speech_cbr.mp3"}}) {
        SCOPED_TRACE(cut);
        const std::uint32_t w = engine::streamCreateFile(false, fixture(whole).c_str(), 0, 0, engine::kStreamDecode);
        ASSERT_NE(w, 0u);
        const std::uint64_t wholeLength = engine::channelGetLength(w, engine::kPosByte);
        engine::streamFree(w);
        const std::uint32_t h = engine::streamCreateFile(false, fixture(cut).c_str(), 0, 0, engine::kStreamDecode);
        ASSERT_NE(h, 0u);
        const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
        EXPECT_LT(length, wholeLength * 2 / 3);
        EXPECT_GT(length, 0u);
        EXPECT_FALSE(engine::channelSetPosition(h, wholeLength * 2 / 3 / 4 * 4, engine::kPosByte));
        EXPECT_TRUE(engine::channelSetPosition(h, length, engine::kPosByte));
        EXPECT_TRUE(engine::channelSetPosition(h, 0, engine::kPosByte));
        EXPECT_EQ(consumeAll(h), length);
        engine::streamFree(h);
    }
}

// A file replaced by another of the same size and modification time (a rename over it after
// touch -r, or a rewrite in place as cp -p does): what was learnt of the old one is not used.
struct ReplacedCase {
    const char* file;
    const char* before;
    const char* after;
    bool renamed;
    double settleSeconds;  // facts are kept only of files unchanged this long
    int error;             // of opening the replacement
};

class Replaced : public ::testing::TestWithParam<ReplacedCase> {
protected:
    OfflineEngine engine_;
    ~Replaced() override { engine::setFileFactsSettleSeconds(2); }
};

TEST_P(Replaced, OpensAsTheNewFileWithSameSizeAndTimeIs) {
    const ReplacedCase& rc = GetParam();
    engine::setFileFactsSettleSeconds(rc.settleSeconds);
    const auto bytes = [](const char* name) {
        std::ifstream in(fixture(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(rc.before), after = bytes(rc.after);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(before.empty());
    const std::string path = tempPath(rc.file);
    const auto write = [](const std::string& to, const std::string& data) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << data;
        out.close();
        const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
        return out.good() && ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(write(path, before));
    const std::uint32_t first = engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
    ASSERT_NE(first, 0u) << engine::errorCode();
    const std::uint64_t oldLength = engine::channelGetLength(first, engine::kPosByte);
    engine::streamFree(first);

    if (rc.renamed) {
        ASSERT_TRUE(write(path + ".new", after));
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    } else {
        ASSERT_TRUE(write(path, after));
    }
    const std::uint32_t h = engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
    if (rc.error != engine::kOk) {
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(engine::errorCode(), rc.error);
        return;
    }
    ASSERT_NE(h, 0u);
    const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
    EXPECT_NE(length, oldLength);
    EXPECT_EQ(consumeAll(h), length);
    engine::streamFree(h);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Replaced,
    ::testing::Values(
        // A damaged Ogg in place of a valid one: libvorbisfile would crash on it.
        ReplacedCase{"ogg_renamed.ogg", "chain_stereo_mono.ogg", "chain_link_returns.ogg", true, 0, engine::kErrorFileFormat},
        ReplacedCase{"ogg_rewritten.ogg", "chain_stereo_mono.ogg", "chain_link_returns.ogg", false, 2, engine::kErrorFileFormat},
        // An untagged MP3 by another, half as long.
        ReplacedCase{"mp3_renamed.mp3", "speech_vbr_notag.mp3", "notag_half_zeroed.mp3", true, 0, engine::kOk},
        ReplacedCase{"mp3_rewritten.mp3", "speech_vbr_notag.mp3", "notag_half_zeroed.mp3", false, 2, engine::kOk}),
    [](const auto& p) { return caseName(p.param); });

// Bytes held on the heap now.
std::size_t heapInUse() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(Engine, ManyLinksAtManyRatesPlayInBoundedMemory) {
    OfflineEngine engine;
    const std::size_t before = heapInUse();
    const std::uint32_t h = engine::streamCreateFile(false, fixture("chain_300_rates.ogg").c_str(), 0, 0, engine::kStreamDecode);
    ASSERT_NE(h, 0u) << engine::errorCode();
    const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
    // 300 links of 800 frames, the first at 8 kHz, link i claiming 8000 + 97 i Hz: each
    // resampled to 8 kHz.
    double seconds = 0.1;
    for (int i = 1; i < 300; ++i) seconds += 800.0 / (8000 + 97 * i);
    EXPECT_NEAR(engine::channelBytesToSeconds(h, length), seconds, 0.01);
    std::size_t most = 0;
    while (engine::channelIsActive(h) == engine::kActivePlaying && engine::channelGetLevel(h) != std::uint32_t(-1))
        most = std::max(most, heapInUse());
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), length);
    // libvorbisfile keeps some 25 MB of the links' set-ups; a resampler for each rate would
    // take 80 MB more.
    EXPECT_LT(most - before, std::size_t(48) << 20);
    engine::streamFree(h);
}

TEST(Engine, StreamsAndModulesOpenOnlyThroughTheirOwnCall) {
    OfflineEngine engine;
    // A module must fail as a stream so that the caller's fall-back to music works, and the
    // other way round.
    EXPECT_EQ(engine::streamCreateFile(false, fixture("dali.xm").c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(engine::errorCode(), engine::kErrorFileFormat);
    EXPECT_EQ(engine::musicLoad(false, fixture("speech_cbr.mp3").c_str(), 0, 0, engine::kMusicRamps | engine::kMusicPosReset | engine::kMusicPrescan, 1), 0u);
    EXPECT_EQ(engine::errorCode(), engine::kErrorFileFormat);
    const std::uint32_t m = engine::musicLoad(false, fixture("gen.mod").c_str(), 0, 0, engine::kMusicRamps | engine::kMusicPosReset | engine::kMusicPrescan, 1);
    ASSERT_NE(m, 0u);
    // gen.mod is 15.36 s long.
    EXPECT_NEAR(engine::channelBytesToSeconds(m, engine::channelGetLength(m, engine::kPosByte)), 15.36, 0.05);
    EXPECT_TRUE(engine::streamFree(m));  // frees music too
    EXPECT_FALSE(engine::streamFree(m));
    EXPECT_EQ(engine::errorCode(), engine::kErrorHandle);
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
    for (std::uint32_t flags : {0u, engine::kStreamDecode}) {
        EXPECT_EQ(engine::streamCreateFile(false, path.c_str(), 0, 0, flags), 0u);
        EXPECT_EQ(engine::errorCode(), GetParam().error);
    }
    if (std::string(GetParam().file) != "module_renamed.mp3") {
        EXPECT_EQ(engine::musicLoad(false, path.c_str(), 0, 0, engine::kMusicRamps | engine::kMusicPosReset | engine::kMusicPrescan, 1), 0u);
        EXPECT_NE(engine::errorCode(), engine::kOk);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BadInput,
    ::testing::Values(BadCase{"empty.mp3", engine::kErrorFileFormat}, BadCase{"truncated_header.mp3", engine::kErrorFileFormat},
                      BadCase{"random.mp3", engine::kErrorFileFormat}, BadCase{"text.mp3", engine::kErrorFileFormat},
                      BadCase{"module_renamed.mp3", engine::kErrorFileFormat}, BadCase{"junk_then.mp3", engine::kErrorFileFormat},
                      BadCase{"header_only.wav", engine::kErrorFileFormat}, BadCase{"adir.mp3", engine::kErrorFileOpen},
                      BadCase{"does_not_exist.mp3", engine::kErrorFileOpen}),
    [](const auto& p) { return caseName(p.param); });

// Headers that lie: each opens with an error, or plays a bounded, finite result.
struct DamagedCase {
    const char* file;
    int error;                                // engine::kOk: opens and plays
    std::vector<std::int16_t> firstFrames{};  // stereo output expected at the start, if any
};

class Damaged : public ::testing::TestWithParam<DamagedCase> {
protected:
    OfflineEngine engine_;
};

TEST_P(Damaged, OpensWithAnErrorOrPlaysLoopedWhilePositionsAnswer) {
    const DamagedCase& dc = GetParam();
    const std::string path = fixture(dc.file);
    for (std::uint32_t flags : {0u, engine::kStreamDecode}) {
        const std::uint32_t h = engine::streamCreateFile(false, path.c_str(), 0, 0, flags);
        if (h == 0) {
            EXPECT_EQ(engine::errorCode(), dc.error);
            continue;
        }
        // One that should have failed to open still has to play bounded.
        EXPECT_EQ(dc.error, engine::kOk) << "opened";
        if (flags == engine::kStreamDecode) {
            EXPECT_EQ(consumeAll(h), engine::channelGetLength(h, engine::kPosByte));
            continue;
        }
        // Looped by an end sync, as the player loops.
        ASSERT_NE(engine::channelSetSync(h, engine::kSyncEnd | engine::kSyncMixTime, 0,
                                      [](std::uint32_t, std::uint32_t ch, std::uint32_t, void*) { engine::channelSetPosition(ch, 0, engine::kPosByte); },
                                      nullptr), 0u);
        ASSERT_TRUE(engine::channelPlay(h, false));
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
            engine::channelGetPosition(h, engine::kPosByte);
            slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
        mixer.join();
        EXPECT_LT(slowestMs, 200.0);
        EXPECT_LE(engine::channelGetPosition(h, engine::kPosByte), engine::channelGetLength(h, engine::kPosByte));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Damaged,
    ::testing::Values(DamagedCase{"rate_2ghz.wav", engine::kErrorFormat}, DamagedCase{"rate_999.wav", engine::kErrorFormat},
                      // One frame at the highest rate allowed, looped: far more jumps than a
                      // block can hold.
                      DamagedCase{"rate_384k_one_frame.wav", engine::kOk},
                      // The last page claims 2^62 frames, far more than 3.8 KB can hold.
                      DamagedCase{"huge_granule.ogg", engine::kErrorFileFormat},
                      // The second link of the chain cannot be opened.
                      DamagedCase{"chain_bad_second.ogg", engine::kErrorFileFormat},
                      DamagedCase{"chain_bad_third.ogg", engine::kErrorFileFormat},
                      // The first link comes back after the second began: a seek in it ran
                      // libvorbisfile into a negative-length copy.
                      DamagedCase{"link_resumes.ogg", engine::kErrorFileFormat},
                      // A page of a stream that never began, between two of the link's own.
                      DamagedCase{"stray_page.ogg", engine::kErrorFileFormat},
                      // A later link at 2^31 - 1 Hz; one ending on a granule near 2^63.
                      DamagedCase{"chain_rate_2g.ogg", engine::kErrorFormat},
                      DamagedCase{"chain_granule_2_63.ogg", engine::kErrorFileFormat},
                      // More links than their set-ups may take memory for.
                      DamagedCase{"chain_600_links.ogg", engine::kErrorFileFormat},
                      // A third link of only its identification page.
                      DamagedCase{"chain_ident_only_third.ogg", engine::kErrorFileFormat},
                      // NaN and infinities give silence, beyond full scale clips; then it loops.
                      DamagedCase{"nan_floats.wav", engine::kOk,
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
    std::uint32_t level = 0;
    std::size_t frames = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(peaks.level(i, level, frames)) << i;
        EXPECT_EQ(level, std::uint32_t(1000) | (std::uint32_t(1000) << 16));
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
        const std::uint32_t h = engine::streamCreateFile(false, readable.c_str(), 0, 0, 0);
        if (h == 0) return 1;
        engine::streamFree(h);
        if (engine::streamCreateFile(false, unreadable.c_str(), 0, 0, 0) != 0) return 2;
        return engine::errorCode() == engine::kErrorFileOpen ? 0 : 3;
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
    const std::uint32_t h = engine::streamCreateFile(false, fixture("truncated_playable.mp3").c_str(), 0, 0, engine::kStreamDecode);
    ASSERT_NE(h, 0u);
    const std::uint64_t got = consumeAll(h);
    // 20,000 bytes of 128 kbit/s hold about 1.25 s.
    EXPECT_GT(got, std::uint64_t(44100 * 4));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActiveStopped);
}

TEST(Engine, NothingOpensBeforeInitAndInvalidHandlesFail) {
    EXPECT_EQ(engine::streamCreateFile(false, fixture("speech44s.wav").c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(engine::errorCode(), engine::kErrorInit);
    OfflineEngine engine;
    EXPECT_EQ(engine::channelGetLength(12345, engine::kPosByte), std::uint64_t(-1));
    EXPECT_EQ(engine::errorCode(), engine::kErrorHandle);
    EXPECT_LT(engine::channelBytesToSeconds(0, 100), 0.0);
    EXPECT_FALSE(engine::channelPlay(0, false));
    EXPECT_FALSE(engine::channelPause(0));
    EXPECT_FALSE(engine::channelStop(0));
    EXPECT_FALSE(engine::channelSetPosition(0, 0, engine::kPosByte));
    EXPECT_EQ(engine::channelGetPosition(0, engine::kPosByte), std::uint64_t(-1));
    EXPECT_EQ(engine::channelGetLevel(0), std::uint32_t(-1));
    EXPECT_EQ(engine::channelIsActive(0), engine::kActiveStopped);
    EXPECT_EQ(engine::channelSetSync(0, engine::kSyncMixTime | engine::kSyncEnd, 0, [](std::uint32_t, std::uint32_t, std::uint32_t, void*) {}, nullptr), 0u);
    EXPECT_FALSE(engine::channelRemoveSync(0, 1));
}

}  // namespace
