#include "second_half_peaks.h"

namespace engine {

SecondHalfPeaks::SecondHalfPeaks(std::unique_ptr<Decoder> decoder, std::int64_t start, std::size_t block)
    : decoder_(std::move(decoder)), start_(start), block_(block) {
    const std::int64_t frames = std::max<std::int64_t>(0, decoder_->lengthFrames() - start_);
    // The table grows with what is decoded: a length that a header only claims reserves nothing.
    blocks_ = std::size_t(frames) / block_ + 1;
    thread_ = std::thread([this] { run(); });
}

SecondHalfPeaks::~SecondHalfPeaks() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void SecondHalfPeaks::run() {
    std::vector<std::int16_t> scratch(4096 * 2);
    decoder_->prepareForSeeking();
    std::size_t index = 0;
    if (decoder_->seek(start_)) {
        while (!stop_.load() && index < blocks_) {
            int left = 0, right = 0;
            const std::size_t got = decoder_->readPeaks(block_, scratch.data(), 4096, left, right);
            if (got == 0) break;
            {
                std::lock_guard<std::mutex> g(mutex_);
                levels_.push_back(std::uint32_t(left) | (std::uint32_t(right) << 16));
                ready_ = ++index;
                // A short block is the last: said with it, so that no reader takes it as whole.
                if (got < block_) {
                    lastFrames_ = got;
                    finished_ = true;
                }
            }
            readyChanged_.notify_all();
            if (got < block_) return;
        }
    }
    {
        std::lock_guard<std::mutex> g(mutex_);
        lastFrames_ = block_;  // every block published was whole
        finished_ = true;
    }
    readyChanged_.notify_all();
}

bool SecondHalfPeaks::level(std::size_t index, std::uint32_t& level, std::size_t& frames) {
    std::unique_lock<std::mutex> g(mutex_);
    readyChanged_.wait(g, [&] { return ready_ > index || finished_; });
    if (index >= ready_) return false;
    level = levels_[index];
    frames = (finished_ && index + 1 == ready_) ? lastFrames_ : block_;
    return true;
}

}  // namespace engine
