// Scan threads and the scan itself. Only the newest scan may store into the peak arrays: a new
// load bumps the generation, and an older scan stops at its next step. Stores and the check
// that precedes them happen under storeMutex, which only scan threads take, so the GUI thread
// never waits and an older scan's last store always lands before the newer scan's first.
#include "waveform/peak_scanner.h"

#include "app/main_window.h"
#include "app/player_state.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<unsigned> scanGeneration{0};
std::atomic<int> runningScans{0};
std::mutex storeMutex;
thread_local unsigned myGeneration = 0;

std::int16_t storedLevel(std::uint32_t level) {
    if (level == 0xFFFF) return 0;  // a failed reading draws nothing
    // Full scale would read back as -32768 and draw into the other channel's half.
    return static_cast<std::int16_t>(level > 32767 ? 32767 : level);
}

}  // namespace

PeakScanThread::PeakScanThread(std::uint32_t channel) : channel_(channel), generation_(scanGeneration.load()) {
    ++runningScans;
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
        // Counted but never run: a close would wait its whole bound for it.
        --runningScans;
        engine::streamFree(channel);
        throw;
    }
}

void PeakScanThread::run() {
    myGeneration = generation_;
    if (mainWindow) mainWindow->scanPeaks(channel_);
    else engine::streamFree(channel_);
    --runningScans;
    delete this;
}

void PeakScanThread::supersedeAll() { ++scanGeneration; }

bool PeakScanThread::currentIsNewest() { return myGeneration == scanGeneration.load(); }

int PeakScanThread::running() { return runningScans.load(); }

bool PeakScanThread::waitForAll(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (runningScans.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return runningScans.load() == 0;
}

void MainWindow::scanPeaks(std::uint32_t channel) {
    using namespace player;
    std::uint32_t lastColumn = 0;
    std::int32_t writeIndex = 0;
    std::uint32_t maxLeft = 0, maxRight = 0;
    {
        // An older scan's last store may have landed after the load cleared the arrays.
        std::lock_guard<std::mutex> store(storeMutex);
        if (!stopScan.load() && PeakScanThread::currentIsNewest())
            for (int i = 0; i < peaksLength.load(); ++i) {
                peaksLeft[std::size_t(i)].store(0);
                peaksRight[std::size_t(i)].store(0);
            }
    }
    while (!stopScan.load() && PeakScanThread::currentIsNewest()) {
        const std::uint32_t level = engine::channelGetLevel(channel);
        if ((level & 0xFFFF) > maxLeft) maxLeft = level & 0xFFFF;
        if ((level >> 16) > maxRight) maxRight = level >> 16;
        std::uint32_t column = 0xFFFFFFFF;
        if (engine::channelIsActive(channel) == engine::kActivePlaying) {
            const std::uint32_t bpp = bytesPerPixel.load();
            if (bpp == 0) break;  // the window is closing
            const auto pos = static_cast<std::int64_t>(engine::channelGetPosition(channel, engine::kPosByte));
            column = static_cast<std::uint32_t>(pos / std::int64_t(bpp));
        }
        if (column > lastColumn) {
            ++writeIndex;
            {
                std::lock_guard<std::mutex> store(storeMutex);
                if (stopScan.load() || !PeakScanThread::currentIsNewest()) break;
                if (writeIndex <= peaksLength.load() - 1) {
                    peaksLeft[std::size_t(writeIndex)].store(storedLevel(maxLeft));
                    peaksRight[std::size_t(writeIndex)].store(storedLevel(maxRight));
                }
            }
            if (column >= std::uint32_t(waveWidth.load())) break;
            lastColumn = column;
            maxLeft = maxRight = 0;
        }
    }
    engine::streamFree(channel);
}
