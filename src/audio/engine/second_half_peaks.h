// Internal to the engine: the peaks of a decoding channel's second half, worked out ahead on
// a thread of their own with a second decoder, so that a whole-file scan uses two cores.
// The channel's own thread reads the levels (level() may wait for them); the helper thread
// only writes them.
#pragma once

#include "audio_engine.h"
#include "decoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class SecondHalfPeaks {
public:
    // Decodes `decoder` from frame `start` (a multiple of `block`) to its end, one level per
    // `block` frames.
    SecondHalfPeaks(std::unique_ptr<Decoder> decoder, std::int64_t start, std::size_t block);
    ~SecondHalfPeaks();  // stops and joins the helper
    SecondHalfPeaks(const SecondHalfPeaks&) = delete;
    SecondHalfPeaks& operator=(const SecondHalfPeaks&) = delete;

    std::int64_t start() const { return start_; }
    // The level of block `index` (counted from start()) and its frames, waiting for the helper
    // if need be. False when the data ended before that block.
    bool level(std::size_t index, std::uint32_t& level, std::size_t& frames);

private:
    void run();

    std::unique_ptr<Decoder> decoder_;  // helper thread only
    const std::int64_t start_;
    const std::size_t block_;
    std::size_t blocks_ = 0;             // blocks the claimed length would hold
    std::vector<std::uint32_t> levels_;          // the `ready_` levels decoded so far
    std::size_t lastFrames_ = 0;         // frames of the last block, once finished_
    std::mutex mutex_;                   // guards levels_, ready_, finished_, lastFrames_
    std::condition_variable readyChanged_;
    std::size_t ready_ = 0;
    bool finished_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace engine
