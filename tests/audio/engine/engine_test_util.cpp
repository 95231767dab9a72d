/*
 * Builds test inputs and an offline session: WAV files are written once into a per-process
 * temporary folder, and rendered output comes back as interleaved 16-bit stereo.
 */
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

std::string fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

std::string tempPath(const std::string& name) {
    // The folder is created on the first call only; the process id keeps concurrent test runs
    // apart.
    static const std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path() / ("velarnote-engine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir + "/" + name;
}

namespace {
// Little-endian, as RIFF requires.
void put16(std::ofstream& f, std::uint16_t v) { f.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& f, std::uint32_t v) { put16(f, std::uint16_t(v & 0xFFFF)); put16(f, std::uint16_t(v >> 16)); }
}  // namespace

void writeWav(const std::string& path, int rate, int channels, std::int64_t frames,
              const std::function<std::int16_t(std::int64_t, int)>& sample) {
    std::ofstream f(path, std::ios::binary);
    // Bytes of sample data are frames × channels × 2, so 44100 stereo frames give 176400.
    const std::uint32_t data = std::uint32_t(frames * channels * 2);
    f.write("RIFF", 4);
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // data.
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, std::uint16_t(channels));
    put32(f, std::uint32_t(rate));
    // Byte rate comes first, then block align, then 16 bits a sample, for PCM format 1.
    put32(f, std::uint32_t(rate * channels * 2));
    put16(f, std::uint16_t(channels * 2));
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) put16(f, std::uint16_t(sample(i, c)));
}

std::int16_t rampSample(std::int64_t frame, int channel) {
    // Wraps past 32767 so the value always fits int16; frame 32768 reads 0 again.
    const auto v = std::int16_t(frame % 32768);
    return channel == 0 ? v : std::int16_t(-v);
}

std::string rampWav(std::int64_t frames, int rate) {
    const std::string path = tempPath("ramp_" + std::to_string(frames) + "_" + std::to_string(rate) + ".wav");
    // Cached by name: a file already present from an earlier call is reused.
    if (!std::filesystem::exists(path)) writeWav(path, rate, 2, frames, rampSample);
    return path;
}

OfflineEngine::OfflineEngine() { EXPECT_TRUE(engine::initOffline(44100)); }
OfflineEngine::~OfflineEngine() { engine::shutdown(); }

std::vector<std::int16_t> render(std::size_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    engine::renderOutput(out.data(), frames);
    return out;
}

std::vector<std::int64_t> rampFrames(const std::vector<std::int16_t>& out) {
    std::vector<std::int64_t> frames(out.size() / 2);
    // Only the left channel names the frame; the right channel is ignored.
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = out[2 * i];
    return frames;
}

std::string caseName(const std::string& file) {
    std::string n = file;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}
