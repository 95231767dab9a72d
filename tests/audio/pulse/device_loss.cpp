// Plays one file on the default output device and answers commands on stdin, timing each
// engine call, so that a test can stop the sound server under it. Commands: probe (positions
// and states for a second), pause, play, seek (to 10 s), stop, restart (stop, then play from
// the start), quit. Prints "init MS" once the engine is started, or "init-failed CODE MS".
// Usage: device_loss FILE
#include "audio_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <typename F>
void timed(const char* name, F call) {
    const auto t0 = Clock::now();
    const bool ok = call();
    std::printf("%s %d %d %.1f\n", name, ok, ok ? 0 : engine::errorCode(), msSince(t0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto started = Clock::now();
    if (!engine::init(-1, 44100, 0, nullptr, nullptr)) {
        std::printf("init-failed %d %.1f\n", engine::errorCode(), msSince(started));
        return 3;
    }
    std::printf("init %.1f\n", msSince(started));
    const std::uint32_t h = engine::streamCreateFile(false, argv[1], 0, 0, 0);
    if (!h || !engine::channelPlay(h, false)) return 4;
    while (engine::channelGetPosition(h, engine::kPosByte) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("playing\n");
    std::string cmd;
    while (std::getline(std::cin, cmd)) {
        if (cmd == "probe") {
            // The slowest answer of a second of position and state queries, and the position.
            double slowest = 0;
            std::uint32_t active = 0;
            std::uint64_t pos = 0;
            for (const auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) {
                const auto t0 = Clock::now();
                pos = engine::channelGetPosition(h, engine::kPosByte);
                active = engine::channelIsActive(h);
                slowest = std::max(slowest, msSince(t0));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::printf("probe %.1f %u %llu\n", slowest, active, static_cast<unsigned long long>(pos));
        } else if (cmd == "pause") {
            timed("pause", [&] { return engine::channelPause(h); });
        } else if (cmd == "play") {
            timed("play", [&] { return engine::channelPlay(h, false); });
        } else if (cmd == "seek") {
            timed("seek", [&] { return engine::channelSetPosition(h, 10 * 44100 * 4, engine::kPosByte); });
        } else if (cmd == "stop") {
            timed("stop", [&] { return engine::channelStop(h); });
        } else if (cmd == "restart") {
            timed("restart", [&] {
                engine::channelStop(h);
                return engine::channelPlay(h, true);
            });
        } else if (cmd == "quit") {
            timed("quit", [] { return engine::shutdown(); });
            return 0;
        }
    }
    return 0;
}
