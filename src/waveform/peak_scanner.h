// The peak scanner: one worker thread per loaded track decodes its own channel once into the
// per-column peak arrays of the player state. Started from the GUI thread; never waited for,
// except at close (waitForAll, bounded).
#pragma once

#include "audio_engine.h"

#include <atomic>
#include <chrono>

class PeakScanThread {
public:
    // Starts scanning `channel` at once; the thread frees itself and the channel when done.
    // Throws std::system_error, with the channel freed, when no thread can be created.
    explicit PeakScanThread(std::uint32_t channel);
    PeakScanThread(const PeakScanThread&) = delete;
    PeakScanThread& operator=(const PeakScanThread&) = delete;

    // GUI thread: makes every scan started before this call stop at its next step.
    static void supersedeAll();
    // True while the calling scan thread's scan is still the newest one.
    static bool currentIsNewest();
    // GUI thread, at close: waits until no scan runs, at most `limit`. True if none runs.
    static bool waitForAll(std::chrono::milliseconds limit);
    static int running();

private:
    void run();
    std::uint32_t channel_;
    unsigned generation_;
};
