// Internal to the engine: a streaming libsoxr resampler for interleaved 16-bit frames.
// Used by the mixer thread only (under the channel's lock).
#pragma once

#include <soxr.h>

#include <cstddef>
#include <cstdint>

namespace engine {

class Resampler {
public:
    Resampler(int inRate, int outRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    bool ok() const { return soxr_ != nullptr; }
    // Consumes up to inFrames, produces up to outFrames; in == nullptr drains the tail.
    void process(const std::int16_t* in, std::size_t inFrames, std::size_t& inUsed,
                 std::int16_t* out, std::size_t outFrames, std::size_t& outMade);
    void clear();
    double delayOutFrames() const;  // output frames still held inside the filter

private:
    soxr_t soxr_ = nullptr;
};

}  // namespace engine
