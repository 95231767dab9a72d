/*
 * Wraps a libsoxr stream that converts interleaved 16-bit frames between two rates at high
 * quality. A failed create leaves the handle null, which ok() reports; process() feeds and
 * collects frames, a null input drains the filter, and clear() restarts it.
 */
#include "resampler.h"

namespace engine {

Resampler::Resampler(int inRate, int outRate, int channels) {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(inRate, outRate, unsigned(channels), &err, &io, &q, nullptr);
    if (err) soxr_ = nullptr;
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(soxr_);
}

void Resampler::process(const std::int16_t* in, std::size_t inFrames, std::size_t& inUsed,
                        std::int16_t* out, std::size_t outFrames, std::size_t& outMade) {
    // Zeroed first so that callers see zero counts if nothing is done; inUsed is passed only with
    // input, since draining consumes nothing.
    inUsed = 0;
    outMade = 0;
    soxr_process(soxr_, in, inFrames, in ? &inUsed : nullptr, out, outFrames, &outMade);
}

void Resampler::clear() { soxr_clear(soxr_); }

double Resampler::delayOutFrames() const { return soxr_delay(soxr_); }

}  // namespace engine
