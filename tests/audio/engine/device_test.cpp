// The real output path through SDL: the dummy driver paces in real time, the disk driver
// writes the exact output stream, and a driver that cannot open gives a clean failure.
#include "engine_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// Each test picks its driver; whatever it ends with, even an early failed ASSERT, the engine is
// closed and the driver the process had is back for the tests after it.
class Device : public ::testing::Test {
protected:
    Device() {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        hadDriver_ = driver != nullptr;
        if (driver) driver_ = driver;
    }
    ~Device() override {
        engine::shutdown();
        if (hadDriver_) setenv("SDL_AUDIODRIVER", driver_.c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    }

private:
    bool hadDriver_ = false;
    std::string driver_;
};

std::vector<std::int16_t> readRaw(const std::string& path) {
    std::vector<std::int16_t> s;
    std::ifstream g(path, std::ios::binary);
    if (!g) return s;
    g.seekg(0, std::ios::end);
    s.resize(std::size_t(g.tellg()) / 2);
    g.seekg(0);
    g.read(reinterpret_cast<char*>(s.data()), std::streamsize(s.size() * 2));
    return s;
}

TEST_F(Device, DummyDriverPlaysInRealTime) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(engine::init(-1, 44100, 0, nullptr, nullptr)) << engine::errorCode();
    EXPECT_EQ(engine::version() >> 16, 0x0204u);
    const std::uint32_t h = engine::streamCreateFile(false, rampWav(44100 * 5).c_str(), 0, 0, 0);
    ASSERT_TRUE(engine::channelPlay(h, false));
    EXPECT_TRUE(waitFor([&] { return engine::channelGetPosition(h, engine::kPosByte) > 44100; }, 5000ms));
    // The position being heard lags what was decoded, never runs ahead of real time by much.
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t p0 = engine::channelGetPosition(h, engine::kPosByte);
    std::this_thread::sleep_for(300ms);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double advanced = double(engine::channelGetPosition(h, engine::kPosByte) - p0) / (44100 * 4);
    EXPECT_GT(advanced, 0.0);
    EXPECT_LT(advanced, secs + 0.2);
    EXPECT_TRUE(engine::channelPause(h));
    const std::uint64_t paused = engine::channelGetPosition(h, engine::kPosByte);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), paused);
    EXPECT_TRUE(engine::shutdown());
}

TEST_F(Device, DiskDriverWritesExactlyWhatPlayed) {
    const std::string out = tempPath("disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    ASSERT_TRUE(engine::init(-1, 44100, 0, nullptr, nullptr)) << engine::errorCode();
    const std::uint32_t h = engine::streamCreateFile(false, rampWav(20000).c_str(), 0, 0, 0);
    ASSERT_TRUE(engine::channelPlay(h, false));
    ASSERT_TRUE(waitFor([&] { return engine::channelIsActive(h) == engine::kActiveStopped; }, 10000ms));
    // The tail still in the ring reaches the file: its last frame is written.
    const auto hasLastFrame = [&] {
        const auto s = readRaw(out);
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            if (s[i] == rampSample(19999, 0) && s[i + 1] == rampSample(19999, 1)) return true;
        return false;
    };
    EXPECT_TRUE(waitFor(hasLastFrame, 5000ms));
    EXPECT_TRUE(engine::shutdown());
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    const std::vector<std::int16_t> s = readRaw(out);
    // Find frame 1 of the ramp; from there the whole ramp must follow without a gap.
    std::size_t at = 0;
    while (at + 1 < s.size() / 2 && !(s[2 * at] == 1 && s[2 * at + 1] == -1)) ++at;
    ASSERT_LT(at + 19999, s.size() / 2) << "ramp not found whole";
    for (std::int64_t k = 1; k < 20000; ++k) {
        ASSERT_EQ(s[2 * (at + std::size_t(k) - 1)], rampSample(k, 0)) << k;
        ASSERT_EQ(s[2 * (at + std::size_t(k) - 1) + 1], rampSample(k, 1)) << k;
    }
}

// The mixer thread is held inside a sync callback (as it may be inside a slow file read):
// position queries and transport calls from another thread still answer at once.
TEST_F(Device, GuiCallsDoNotWaitForTheMixer) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(engine::init(-1, 44100, 0, nullptr, nullptr)) << engine::errorCode();
    struct Hold {
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, released = false, timedOut = false;
    } hold;
    const std::uint32_t h = engine::streamCreateFile(false, rampWav(44100 * 5).c_str(), 0, 0, 0);
    ASSERT_NE(engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncPos, 1000 * 4,
                                  [](std::uint32_t, std::uint32_t, std::uint32_t, void* user) {
                                      auto& hd = *static_cast<Hold*>(user);
                                      std::unique_lock<std::mutex> g(hd.m);
                                      hd.entered = true;
                                      hd.cv.notify_all();
                                      hd.timedOut = !hd.cv.wait_for(g, 10s, [&] { return hd.released; });
                                  },
                                  &hold), 0u);
    ASSERT_TRUE(engine::channelPlay(h, false));
    {
        std::unique_lock<std::mutex> g(hold.m);
        ASSERT_TRUE(hold.cv.wait_for(g, 5s, [&] { return hold.entered; }));
    }
    EXPECT_NE(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(-1));
    EXPECT_EQ(engine::channelIsActive(h), engine::kActivePlaying);
    EXPECT_TRUE(engine::channelSetPosition(h, 20000 * 4, engine::kPosByte));
    EXPECT_TRUE(engine::channelPause(h));
    EXPECT_EQ(engine::channelGetPosition(h, engine::kPosByte), std::uint64_t(20000 * 4));
    EXPECT_NE(engine::channelSetSync(h, engine::kSyncMixTime | engine::kSyncEnd, 0, [](std::uint32_t, std::uint32_t, std::uint32_t, void*) {}, nullptr), 0u);
    EXPECT_TRUE(engine::channelPlay(h, false));
    {
        std::lock_guard<std::mutex> g(hold.m);
        EXPECT_FALSE(hold.timedOut) << "a call waited for the mixer";
        hold.released = true;
    }
    hold.cv.notify_all();
    EXPECT_TRUE(engine::shutdown());
    EXPECT_FALSE(hold.timedOut);
}

TEST_F(Device, NoUsableDeviceFailsCleanly) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(engine::init(-1, 44100, 0, nullptr, nullptr));
    const int code = engine::errorCode();
    EXPECT_TRUE(code == engine::kErrorDevice || code == engine::kErrorDriver) << code;
    EXPECT_FALSE(engine::shutdown());
}

}  // namespace
