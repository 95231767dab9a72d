// Records a PulseAudio sink's monitor in small pieces on a thread of its own and notes when
// each piece arrived, so that the moment a frame reached the monitor can be told to about a
// millisecond. Used by the transport check and by the benchmarks.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MonitorRecorder {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRate = 44100;
    static constexpr std::size_t kPiece = 64;  // frames per read: 1.5 ms

    explicit MonitorRecorder(const std::string& source = "@DEFAULT_MONITOR@") {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(kPiece * 4);
        int err = 0;
        pa_ = pa_simple_new(nullptr, "monitor-recorder", PA_STREAM_RECORD, source.c_str(), "monitor", &sampleFormat, nullptr,
                            &attr, &err);
        if (!pa_) return;
        thread_ = std::thread([this] { run(); });
    }
    ~MonitorRecorder() { stop(); }
    bool ok() const { return pa_ != nullptr; }

    void stop() {
        run_ = false;
        if (thread_.joinable()) thread_.join();
        if (pa_) pa_simple_free(pa_);
        pa_ = nullptr;
    }

    // Frames recorded so far: left and right of each.
    std::vector<std::int16_t> samples() {
        std::lock_guard<std::mutex> g(m_);
        return samples_;
    }
    std::size_t frames() {
        std::lock_guard<std::mutex> g(m_);
        return samples_.size() / 2;
    }
    // When frame `i` reached the monitor.
    Clock::time_point arrival(std::size_t i) {
        std::lock_guard<std::mutex> g(m_);
        const std::size_t piece = std::min(i / kPiece, arrivals_.size() - 1);
        const auto last = std::int64_t(piece * kPiece + kPiece - 1);
        return arrivals_[piece] - std::chrono::microseconds((last - std::int64_t(i)) * 1000000 / kRate);
    }

private:
    void run() {
        std::vector<std::int16_t> piece(kPiece * 2);
        while (run_) {
            int err = 0;
            if (pa_simple_read(pa_, piece.data(), piece.size() * 2, &err) < 0) break;
            const auto now = Clock::now();
            std::lock_guard<std::mutex> g(m_);
            samples_.insert(samples_.end(), piece.begin(), piece.end());
            arrivals_.push_back(now);
        }
    }

    pa_simple* pa_ = nullptr;
    std::atomic<bool> run_{true};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::int16_t> samples_;
    std::vector<Clock::time_point> arrivals_;
};
