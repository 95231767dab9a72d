// Measures one operation of the player and prints its time in seconds. Driven by bench/run,
// which measures the reference tools in the same run and prints the ratios.
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "audio_engine.h"
#include "engine_offline.h"
#include "monitor_recorder.h"
#include "playlist/playlist_box.h"
#include "waveform/peak_scanner.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Wall-clock seconds from a monotonic clock, so a change of the system time cannot distort an
// interval; only the difference of two calls means anything.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU seconds used so far by all threads of the process; redraw uses it so that idle time in the
// event loop is not counted.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Times decoding a whole file: from opening it as a decode stream until the engine no longer
// reports it playing, with level reads pulling the data through. Returns 2 and prints nothing when
// the file cannot be opened.
int scan(const char* path) {
    engine::initOffline();
    const double t0 = now();
    const std::uint32_t h = engine::streamCreateFile(false, path, 0, 0, engine::kStreamDecode);
    if (!h) return 2;
    while (engine::channelIsActive(h) == engine::kActivePlaying) engine::channelGetLevel(h);
    engine::streamFree(h);
    std::printf("%.6f\n", now() - t0);
    return 0;
}

// Times only the open and the length query; the length goes to stderr so that stdout holds just
// the time.
int openLength(const char* path) {
    engine::initOffline();
    const double t0 = now();
    const std::uint32_t h = engine::streamCreateFile(false, path, 0, 0, 0);
    if (!h) return 2;
    const std::uint64_t length = engine::channelGetLength(h, engine::kPosByte);
    engine::streamFree(h);
    const double t = now() - t0;
    // Bytes become seconds at 176400 bytes per second: a length of 1764000 bytes prints 10.000 s.
    std::fprintf(stderr, "length %.3f s\n", double(length) / 176400);
    std::printf("%.6f\n", t);
    return 0;
}

// The program's windows, headless, with one entry in the list.
bool startWithEntry(const char* path) {
    setUpApplication();
    if (!createWindows()) return false;
    mainWindow->playlist->addItem(QString::fromLocal8Bit(path));
    mainWindow->playlist->setItemIndex(0);
    return true;
}

// Times from loading the selected entry until no peak-scan thread is running any more.
int loadToWaveform(const char* path) {
    if (!startWithEntry(path)) return 2;
    const double t0 = now();
    mainWindow->loadSelectedTrack();
    while (PeakScanThread::running() > 0) {
        // Events are processed while waiting so that work queued to the GUI thread is delivered;
        // the short sleep keeps the poll from spinning.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("%.6f\n", now() - t0);
    destroyWindows();
    return 0;
}

int redraw(const char* path) {
    if (!startWithEntry(path)) return 2;
    mainWindow->loadSelectedTrack();
    PeakScanThread::waitForAll(std::chrono::seconds(120));
    mainWindow->show();
    // One round of events after show lets the first layout and paint happen outside the timed
    // loop.
    QCoreApplication::processEvents();
    const double c0 = cpuNow();
    for (int i = 0; i < 1000; ++i) mainWindow->onWaveformTick();
    std::printf("%.6f\n", cpuNow() - c0);
    destroyWindows();
    return 0;
}

// Takes a copy and averages the two middle values: {1,2,3,10} gives (2+3)/2 = 2.5; with an odd
// count both indices are the middle one; an empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Play and pause in turn on the default PulseAudio sink, its monitor recorded: prints the
// medians, in ms, from engine::channelPlay to the first sound and from engine::channelPause to
// silence. FILE must sound throughout.
int pulseLatency(const char* path, int cycles) {
    using namespace std::chrono_literals;
    using Clock = MonitorRecorder::Clock;
    MonitorRecorder rec;
    // Exit code 3 when the monitor cannot be recorded or the engine cannot start on the default
    // device at 44100 Hz.
    if (!rec.ok() || !engine::init(-1, 44100, 0, nullptr, nullptr)) return 3;
    const std::uint32_t h = engine::streamCreateFile(false, path, 0, 0, 0);
    if (!h) return 2;
    // Waits up to 400 × 5 ms = 2 s for 1024 recorded frames, so the first play is not timed
    // against a recorder still starting.
    for (int i = 0; i < 400 && rec.frames() < 1024; ++i) std::this_thread::sleep_for(5ms);
    std::vector<Clock::time_point> plays, pauses;
    std::vector<std::size_t> pauseFrames;
    for (int i = 0; i < cycles; ++i) {
        plays.push_back(Clock::now());
        engine::channelPlay(h, false);
        std::this_thread::sleep_for(250ms);
        // The frame count at each pause lets that cycle's search for silence start near the pause
        // rather than at the first sound.
        pauseFrames.push_back(rec.frames());
        pauses.push_back(Clock::now());
        engine::channelPause(h);
        std::this_thread::sleep_for(150ms);
    }
    rec.stop();
    engine::shutdown();
    const auto s = rec.samples();
    // Samples are interleaved stereo, so n counts frames; a frame is silent only when both
    // channels are exactly zero.
    const std::size_t n = s.size() / 2;
    const auto silent = [&](std::size_t i) { return s[2 * i] == 0 && s[2 * i + 1] == 0; };
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> toSound, toSilence;
    std::size_t i = 0;
    for (int c = 0; c < cycles; ++c) {
        // The first sound of this cycle: after the silence of the last pause.
        while (i < n && silent(i)) ++i;
        // Code 4 when the recording ends before a cycle's sound or silence is found; no medians
        // are printed then.
        if (i >= n) return 4;
        toSound.push_back(ms(rec.arrival(i) - plays[std::size_t(c)]));
        // Silence: the first stretch of 64 silent frames after the pause (10 ms before it, in
        // case the sound ended first).
        i = std::max(i, pauseFrames[std::size_t(c)] > 441 ? pauseFrames[std::size_t(c)] - 441 : 0);
        std::size_t quiet = 0;
        // When the 64th silent frame in a row is counted, i is one past it, so i - 64 is the
        // stretch's first frame: silence in frames 1000 to 1063 leaves i at 1064 and times frame
        // 1000.
        for (; i < n && quiet < 64; ++i) quiet = silent(i) ? quiet + 1 : 0;
        if (quiet < 64) return 4;
        toSilence.push_back(ms(rec.arrival(i - 64) - pauses[std::size_t(c)]));
    }
    for (std::size_t c = 0; c < toSound.size(); ++c) std::fprintf(stderr, "cycle %zu: %.1f ms to sound, %.1f ms to silence\n", c, toSound[c], toSilence[c]);
    std::printf("%.2f %.2f\n", median(toSound), median(toSilence));
    return 0;
}

// Wake-ups of every thread but the calling one, over `seconds` with nothing playing after a
// play and a pause; prints them per second.
int idleWakeups(const char* path, int seconds) {
    using namespace std::chrono_literals;
    if (!engine::init(-1, 44100, 0, nullptr, nullptr)) return 3;
    const std::uint32_t h = engine::streamCreateFile(false, path, 0, 0, 0);
    if (!h) return 2;
    // A play and a pause first, so the threads playback needs exist before counting starts.
    engine::channelPlay(h, false);
    std::this_thread::sleep_for(300ms);
    engine::channelPause(h);
    std::this_thread::sleep_for(500ms);
    // Sums every "ctxt_switches:" line, voluntary and involuntary, of each task except the one
    // whose id equals the process id, the main thread; an unreadable folder gives 0.
    const auto switches = [] {
        long long total = 0;
        const std::string self = std::to_string(getpid());
        DIR* d = opendir("/proc/self/task");
        while (dirent* t = d ? readdir(d) : nullptr) {
            if (t->d_name[0] == '.' || self == t->d_name) continue;
            std::ifstream f(std::string("/proc/self/task/") + t->d_name + "/status");
            for (std::string line; std::getline(f, line);)
                if (line.find("ctxt_switches:") != std::string::npos) total += std::stoll(line.substr(line.find(':') + 1));
        }
        if (d) closedir(d);
        return total;
    };
    const long long before = switches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long after = switches();
    engine::shutdown();
    std::fprintf(stderr, "%lld wake-ups in %d s\n", after - before, seconds);
    // 400 switches over 20 s print 20.0000.
    std::printf("%.4f\n", double(after - before) / seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velarnote_bench scan|open-length|load-to-waveform|redraw|pulse-latency|idle-wakeups FILE\n");
        return 1;
    }
    const char* mode = argv[1];
    // These four modes need no windows and run before any QApplication exists.
    if (!std::strcmp(mode, "scan")) return scan(argv[2]);
    if (!std::strcmp(mode, "open-length")) return openLength(argv[2]);
    if (!std::strcmp(mode, "pulse-latency")) return pulseLatency(argv[2], 12);
    if (!std::strcmp(mode, "idle-wakeups")) return idleWakeups(argv[2], 20);
    // Set before QApplication is built, so the windowed modes run headless and without sound
    // output. An unknown mode ends with code 1.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    if (!std::strcmp(mode, "load-to-waveform")) return loadToWaveform(argv[2]);
    if (!std::strcmp(mode, "redraw")) return redraw(argv[2]);
    return 1;
}
