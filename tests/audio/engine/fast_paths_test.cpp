// The fast paths really run: a long scan takes its second half from the helper, an MPEG file
// measured once is not scanned again, and a renumbered Ogg page reads the same however the
// reads split its header.
#include "decoders.h"
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::uint32_t openDecode(const std::string& path) {
    return engine::streamCreateFile(false, path.c_str(), 0, 0, engine::kStreamDecode);
}

std::size_t scanWhole(std::uint32_t h) {
    std::size_t levels = 0;
    while (engine::channelGetLevel(h) != std::uint32_t(-1)) ++levels;
    return levels;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SecondHalfFrom {
    explicit SecondHalfFrom(double seconds) { engine::setSecondHalfScanFrom(seconds); }
    ~SecondHalfFrom() { engine::setSecondHalfScanFrom(60.0); }
};

}  // namespace

TEST(FastPaths, LongScanTakesItsSecondHalfFromTheHelper) {
    OfflineEngine engine;
    for (const char* file : {"long44s.wav", "long.mp3", "long.ogg"}) {
        SCOPED_TRACE(file);
        for (const double from : {1e9, 10.0}) {
            SecondHalfFrom scanFrom(from);
            const std::uint64_t before = engine::secondHalfLevelsServed();
            const std::uint32_t h = openDecode(fixture(file));
            ASSERT_NE(h, 0u);
            const std::size_t levels = scanWhole(h);
            ASSERT_GT(levels, 1000u);
            const std::uint64_t served = engine::secondHalfLevelsServed() - before;
            if (from > 1e6) EXPECT_EQ(served, 0u);
            else EXPECT_NEAR(double(served), levels / 2.0, 2.0);  // the whole second half
            EXPECT_TRUE(engine::streamFree(h));
        }
    }
}

TEST(FastPaths, MpegLengthIsScannedOncePerFile) {
    OfflineEngine engine;
    // A file only just written is not trusted to stay as it is: here it is, so take it at once.
    struct Settle {
        Settle() { engine::setFileFactsSettleSeconds(0); }
        ~Settle() { engine::setFileFactsSettleSeconds(2); }
    } settle;
    // A copy of its own, so that no earlier test has measured it yet.
    const std::string path = tempPath("scanned_once.mp3");
    std::filesystem::copy_file(fixture("speech_vbr_notag.mp3"), path, std::filesystem::copy_options::overwrite_existing);
    std::uint64_t lengths[3] = {};
    std::uint64_t scans[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t before = engine::mpegLengthScans();
        const std::uint32_t h = openDecode(path);
        ASSERT_NE(h, 0u);
        lengths[i] = engine::channelGetLength(h, engine::kPosByte);
        scans[i] = engine::mpegLengthScans() - before;
        EXPECT_TRUE(engine::streamFree(h));
    }
    EXPECT_EQ(scans[0], 1u);
    EXPECT_EQ(scans[1], 0u);
    EXPECT_EQ(scans[2], 0u);
    EXPECT_EQ(lengths[1], lengths[0]);
    EXPECT_EQ(lengths[2], lengths[0]);
    std::filesystem::remove(path);
}

TEST(FastPaths, ChannelsFreedAreGone) {
    OfflineEngine engine;
    const std::size_t before = engine::openChannelCount();
    const std::uint32_t h = engine::streamCreateFile(false, fixture("speech44s.wav").c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(engine::openChannelCount(), before + 1);
    EXPECT_TRUE(engine::streamFree(h));
    EXPECT_EQ(engine::openChannelCount(), before);
}

// Every split of every patched page header into two reads gives the bytes of one whole read.
TEST(OggRenumbering, PatchesAHeaderSplitAcrossTwoReads) {
    const std::string path = fixture("chain_same_serial.ogg");
    const std::vector<unsigned char> original = fileBytes(path);
    ASSERT_GT(original.size(), 1000u);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const engine::OggLinks links = engine::examineOggLinks(f);
    std::fclose(f);
    ASSERT_TRUE(links.inOrder);
    ASSERT_TRUE(links.patches);
    const auto& patches = *links.patches;
    ASSERT_FALSE(patches.empty());

    std::vector<unsigned char> whole = original;
    engine::applyOggPatches(patches, 0, whole.data(), whole.size());
    for (const auto& p : patches) {
        ASSERT_LE(std::size_t(p.offset + 26), whole.size());
        EXPECT_TRUE(std::equal(p.serial, p.serial + 4, whole.begin() + p.offset + 14));
        EXPECT_TRUE(std::equal(p.crc, p.crc + 4, whole.begin() + p.offset + 22));
        EXPECT_FALSE(std::equal(whole.begin() + p.offset + 14, whole.begin() + p.offset + 18, original.begin() + p.offset + 14));
    }

    for (const auto& p : patches) {
        const std::int64_t from = std::max<std::int64_t>(0, p.offset - 8);
        const std::int64_t to = std::min<std::int64_t>(std::int64_t(original.size()), p.offset + 34);
        for (std::int64_t split = from + 1; split < to; ++split) {
            std::vector<unsigned char> read(original.begin() + from, original.begin() + to);
            engine::applyOggPatches(patches, from, read.data(), std::size_t(split - from));
            engine::applyOggPatches(patches, split, read.data() + (split - from), std::size_t(to - split));
            ASSERT_TRUE(std::equal(read.begin(), read.end(), whole.begin() + from))
                << "page at " << p.offset << ", split at +" << (split - p.offset);
        }
    }
    // Reads of odd sizes over the whole file, as the library may make them.
    for (const std::size_t size : {std::size_t(7), std::size_t(25), std::size_t(4093)}) {
        std::vector<unsigned char> read = original;
        for (std::size_t at = 0; at < read.size(); at += size)
            engine::applyOggPatches(patches, std::int64_t(at), read.data() + at, std::min(size, read.size() - at));
        EXPECT_EQ(read, whole) << "reads of " << size;
    }
}
