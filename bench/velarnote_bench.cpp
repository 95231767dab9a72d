// Measures one operation of the player and prints its time in seconds. Driven by bench/run,
// which measures the reference tools in the same run and prints the ratios.
#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "bass.h"
#include "engine_offline.h"
#include "playlist/playlist_box.h"
#include "waveform/peak_scanner.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int scan(const char* path) {
    engine::initOffline();
    const double t0 = now();
    const DWORD h = BASS_StreamCreateFile(FALSE, path, 0, 0, BASS_STREAM_DECODE);
    if (!h) return 2;
    while (BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING) BASS_ChannelGetLevel(h);
    BASS_StreamFree(h);
    std::printf("%.6f\n", now() - t0);
    return 0;
}

int openLength(const char* path) {
    engine::initOffline();
    const double t0 = now();
    const DWORD h = BASS_StreamCreateFile(FALSE, path, 0, 0, 0);
    if (!h) return 2;
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    BASS_StreamFree(h);
    const double t = now() - t0;
    std::fprintf(stderr, "length %.3f s\n", double(length) / 176400);
    std::printf("%.6f\n", t);
    return 0;
}

// The program's windows, headless, with one entry in the list.
bool startWithEntry(const char* path) {
    setUpApplication();
    if (!createForms()) return false;
    Form1->Bibliotheque->addItem(QString::fromLocal8Bit(path));
    Form1->Bibliotheque->setItemIndex(0);
    return true;
}

int loadToWaveform(const char* path) {
    if (!startWithEntry(path)) return 2;
    const double t0 = now();
    Form1->BClick();
    while (TScanThread::running() > 0) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("%.6f\n", now() - t0);
    destroyForms();
    return 0;
}

int redraw(const char* path) {
    if (!startWithEntry(path)) return 2;
    Form1->BClick();
    TScanThread::waitForAll(std::chrono::seconds(120));
    Form1->show();
    QCoreApplication::processEvents();
    const double c0 = cpuNow();
    for (int i = 0; i < 1000; ++i) Form1->Timer1Timer();
    std::printf("%.6f\n", cpuNow() - c0);
    destroyForms();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velarnote_bench scan|open-length|load-to-waveform|redraw FILE\n");
        return 1;
    }
    const char* mode = argv[1];
    if (!std::strcmp(mode, "scan")) return scan(argv[2]);
    if (!std::strcmp(mode, "open-length")) return openLength(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    if (!std::strcmp(mode, "load-to-waveform")) return loadToWaveform(argv[2]);
    if (!std::strcmp(mode, "redraw")) return redraw(argv[2]);
    return 1;
}
