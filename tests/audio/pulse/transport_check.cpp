// Plays a ramp through the engine on the default PulseAudio sink while recording the sink's
// monitor, drives play, pause, seeks and resumes, and checks at the monitor that each was
// heard within its bound and that nothing was lost or repeated.
// Usage: transport_check WORKDIR [positions-only|monotonic]   (exit 0 when good, 1 when not,
// 3 without a device). positions-only leaves out the time bounds: a PULSE_LATENCY_MSEC that the
// user chose also coarsens the recorder's own stream. monotonic samples the position every
// millisecond around 20 pauses, resumes and forward seeks, and checks it never steps back.
#include "audio_engine.h"
#include "monitor_recorder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = MonitorRecorder::Clock;
using namespace std::chrono_literals;

constexpr int kWrap = 30000;  // the ramp's left sample is 1 + frame % kWrap, its right the negative
constexpr double kBoundMs = 20.0;

void writeRamp(const std::string& path, int frames) {
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    for (int k = 0; k < frames; ++k) {
        s[2 * std::size_t(k)] = std::int16_t(1 + k % kWrap);
        s[2 * std::size_t(k) + 1] = std::int16_t(-(1 + k % kWrap));
    }
    const auto u32 = [](std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    u32(f, 36 + std::uint32_t(s.size() * 2));
    f.write("WAVEfmt ", 8);
    u32(f, 16); u16(f, 1); u16(f, 2); u32(f, 44100); u32(f, 176400); u16(f, 4); u16(f, 16);
    f.write("data", 4);
    u32(f, std::uint32_t(s.size() * 2));
    f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
}

// A stretch of consecutive ramp frames at the monitor.
struct Run {
    std::size_t at = 0, frames = 0;  // recording frames
    int first = 0;                   // ramp frame (mod kWrap) of its first frame
};

// Splits the recording into runs; false when a frame is neither silence nor the ramp.
bool findRuns(const std::vector<std::int16_t>& s, std::vector<Run>& runs, std::string& why) {
    const std::size_t n = s.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const int l = s[2 * i], r = s[2 * i + 1];
        if (l == 0 && r == 0) continue;
        if (l < 1 || l > kWrap || r != -l) {
            why = "frame " + std::to_string(i) + " is not the ramp: " + std::to_string(l) + ", " + std::to_string(r);
            return false;
        }
        const bool goesOn = !runs.empty() && runs.back().at + runs.back().frames == i &&
                            (runs.back().first + int(runs.back().frames)) % kWrap == l - 1;
        if (goesOn) ++runs.back().frames;
        else runs.push_back(Run{i, 1, l - 1});
    }
    return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Pauses, resumes and seeks forward while another thread samples the position each
// millisecond: none of them moves it back.
int checkMonotonic(std::uint32_t h) {
    std::atomic<bool> done{false};
    std::vector<std::uint64_t> seen;
    seen.reserve(20000);
    engine::channelPlay(h, false);
    std::thread sampler([&] {
        while (!done) {
            seen.push_back(engine::channelGetPosition(h, engine::kPosByte) / 4);
            std::this_thread::sleep_for(1ms);
        }
    });
    bool playing = true;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(90ms);
        if (i % 3 == 2) {
            const std::uint64_t at = engine::channelGetPosition(h, engine::kPosByte) / 4 + 6000;
            engine::channelSetPosition(h, at * 4, engine::kPosByte);
        } else if (playing) {
            engine::channelPause(h);
            playing = false;
        } else {
            engine::channelPlay(h, false);
            playing = true;
        }
    }
    std::this_thread::sleep_for(90ms);
    done = true;
    sampler.join();
    int back = 0;
    std::uint64_t worst = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] < seen[i - 1]) {
            ++back;
            worst = std::max(worst, seen[i - 1] - seen[i]);
        }
    }
    std::printf("%zu positions sampled, %d steps back (the largest %llu frames), the last %llu\n", seen.size(), back,
                static_cast<unsigned long long>(worst), static_cast<unsigned long long>(seen.empty() ? 0 : seen.back()));
    return back == 0 && !seen.empty() && seen.back() > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    if (argc != 2 && mode != "positions-only" && mode != "monotonic") return 2;
    const bool timed = argc == 2;
    const std::string ramp = std::string(argv[1]) + "/transport_ramp.wav";
    writeRamp(ramp, 44100 * 6);
    MonitorRecorder rec;
    if (!rec.ok()) { std::printf("no monitor to record\n"); return 3; }
    if (!engine::init(-1, 44100, 0, nullptr, nullptr)) { std::printf("no output device (error %d)\n", engine::errorCode()); return 3; }
    const std::uint32_t h = engine::streamCreateFile(false, ramp.c_str(), 0, 0, 0);
    if (!h) return 4;
    if (mode == "monotonic") {
        const int rc = checkMonotonic(h);
        rec.stop();
        engine::shutdown();
        return rc;
    }
    // The recording has begun before anything plays.
    for (int i = 0; i < 400 && rec.frames() < MonitorRecorder::kPiece * 4; ++i) std::this_thread::sleep_for(5ms);

    const std::uint64_t seekPaused = 20000, seekPlaying = 4000;
    const auto tPlay = Clock::now();
    engine::channelPlay(h, false);
    std::this_thread::sleep_for(400ms);
    const auto tPause = Clock::now();
    engine::channelPause(h);
    const std::uint64_t paused1 = engine::channelGetPosition(h, engine::kPosByte) / 4;
    std::this_thread::sleep_for(250ms);
    engine::channelSetPosition(h, seekPaused * 4, engine::kPosByte);
    const auto tResume1 = Clock::now();
    engine::channelPlay(h, false);
    std::this_thread::sleep_for(300ms);
    const auto tSeek = Clock::now();
    engine::channelSetPosition(h, seekPlaying * 4, engine::kPosByte);
    std::this_thread::sleep_for(300ms);
    const auto tPause2 = Clock::now();
    engine::channelPause(h);
    const std::uint64_t paused2 = engine::channelGetPosition(h, engine::kPosByte) / 4;
    std::this_thread::sleep_for(250ms);
    const auto tResume2 = Clock::now();
    engine::channelPlay(h, false);
    std::this_thread::sleep_for(300ms);
    const auto tStop = Clock::now();
    engine::channelStop(h);
    std::this_thread::sleep_for(250ms);
    rec.stop();
    engine::shutdown();

    std::vector<Run> runs;
    std::string why;
    if (!findRuns(rec.samples(), runs, why)) { std::printf("%s\n", why.c_str()); return 1; }
    std::printf("runs:");
    for (const Run& r : runs) std::printf(" [%d +%zu]", r.first, r.frames);
    std::printf("\npaused at %llu and %llu\n", static_cast<unsigned long long>(paused1), static_cast<unsigned long long>(paused2));
    if (runs.size() != 4) { std::printf("expected 4 stretches of sound (a gap or a lost change)\n"); return 1; }
    const auto start = [&](const Run& r) { return rec.arrival(r.at); };
    const auto end = [&](const Run& r) { return rec.arrival(r.at + r.frames); };
    bool good = true;
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok) std::printf("FAIL: %s\n", what.c_str());
        good = good && ok;
    };
    expect(runs[0].first == 0, "play starts at frame 0");
    expect(runs[1].first == int(seekPaused), "resume after a seek starts at the seek");
    expect(runs[2].first == int(seekPlaying), "a seek while playing goes to its frame");
    expect(int((runs[0].first + runs[0].frames) % kWrap) == int(paused1 % kWrap), "the first pause is where sound ended");
    expect(int((runs[2].first + runs[2].frames) % kWrap) == int(paused2 % kWrap), "the second pause is where sound ended");
    expect(runs[3].first == int(paused2 % kWrap), "the resume goes on where the pause was heard");
    const double times[] = {ms(start(runs[0]) - tPlay), ms(end(runs[0]) - tPause), ms(start(runs[1]) - tResume1),
                            ms(start(runs[2]) - tSeek), ms(end(runs[2]) - tPause2), ms(start(runs[3]) - tResume2),
                            ms(end(runs[3]) - tStop)};
    const char* names[] = {"play", "pause", "resume", "seek", "pause", "resume", "stop"};
    for (int i = 0; i < 7; ++i) {
        std::printf("%s heard after %.1f ms\n", names[i], times[i]);
        if (timed) expect(times[i] <= kBoundMs, std::string(names[i]) + " heard within 20 ms");
    }
    return good ? 0 : 1;
}
