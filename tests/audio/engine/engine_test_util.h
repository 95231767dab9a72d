// Helpers for the engine tests: fixtures, a WAV writer for exact patterns, and an offline
// engine session whose output is rendered into memory.
#pragma once

#include "audio_engine.h"
#include "engine_offline.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

std::string fixture(const std::string& name);
std::string tempPath(const std::string& name);

// Writes a 16-bit WAV; sample(frame, channel) gives each value.
void writeWav(const std::string& path, int rate, int channels, std::int64_t frames,
              const std::function<std::int16_t(std::int64_t, int)>& sample);

// A ramp whose left sample names its frame (mod 32768) and whose right is its negative:
// any output frame tells which source frame it came from.
std::int16_t rampSample(std::int64_t frame, int channel);
std::string rampWav(std::int64_t frames, int rate = 44100);

struct OfflineEngine {
    OfflineEngine();
    ~OfflineEngine();
};

std::vector<std::int16_t> render(std::size_t frames);
// Frame indices named by the left channel of rendered ramp output.
std::vector<std::int64_t> rampFrames(const std::vector<std::int16_t>& out);

// A test-case name made of a fixture name: letters and digits only.
std::string caseName(const std::string& file);
template <typename T>
std::string caseName(const T& param) {
    return caseName(std::string(param.file));
}
inline std::string caseName(const char* file) { return caseName(std::string(file)); }
