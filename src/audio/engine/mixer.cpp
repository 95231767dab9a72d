// The mix and the output device. The mixer thread keeps the output ring about kAheadFrames
// ahead of the device; the device callback only copies from the ring, scales by the volume
// and pads with silence, so it never decodes, allocates or waits on a lock.
#include "engine_state.h"
#include "engine_offline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace engine {

bool produceChannel(Channel& c, std::int16_t* out, std::size_t frames, std::uint64_t outBase);

namespace {

constexpr std::size_t kBlockFrames = 256;
constexpr std::size_t kAheadFrames = 8192;  // 186 ms at 44.1 kHz: rides out a late mixer
thread_local int tlsError = 0;

inline std::int16_t scaleSample(std::int16_t s, float volume) {
    const float v = std::nearbyint(float(s) * volume);
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

void applyVolume(std::int16_t* buf, std::size_t samples, float volume) {
    if (volume == 1.0f) return;
    for (std::size_t i = 0; i < samples; ++i) buf[i] = scaleSample(buf[i], volume);
}

// Runs on SDL's audio thread.
void deviceCallback(void*, Uint8* stream, int len) {
    Engine& e = theEngine();
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const std::size_t want = std::size_t(len) / 4;
    std::uint64_t r = e.readPos.load(std::memory_order_relaxed);
    const std::uint64_t drop = e.dropTo.load(std::memory_order_acquire);
    if (r < drop) r = drop;
    std::uint64_t w = e.writePos.load(std::memory_order_acquire);
    // A file-writing driver runs faster than real time: let the mixer catch up rather than
    // write silence into the file. Real devices never wait here.
    for (int spins = 0; e.waitForMixer && w - std::min(w, r) < want && spins < 2000; ++spins) {
        e.mixerWake.notify_one();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        w = e.writePos.load(std::memory_order_acquire);
    }
    const std::size_t n = std::size_t(std::min<std::uint64_t>(w > r ? w - r : 0, want));
    const float volume = e.volume.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = std::size_t((r + i) & (Engine::kRingFrames - 1)) * 2;
        out[2 * i] = scaleSample(e.ring[at], volume);
        out[2 * i + 1] = scaleSample(e.ring[at + 1], volume);
    }
    std::memset(out + n * 2, 0, (want - n) * 4);
    if (n < want) e.underrunFrames.fetch_add(want - n, std::memory_order_relaxed);
    e.readPos.store(r + n, std::memory_order_release);
    e.mixerWake.notify_one();
}

void mixerLoop() {
    Engine& e = theEngine();
    std::vector<std::int16_t> block(kBlockFrames * 2);
    while (e.mixerRun.load()) {
        {
            std::lock_guard<std::mutex> mix(e.mixMutex);
            for (;;) {
                const std::uint64_t w = e.writePos.load();
                const std::uint64_t r = std::max(e.readPos.load(std::memory_order_acquire), e.dropTo.load());
                if (w - std::min(w, r) + kBlockFrames > kAheadFrames) break;
                mixBlock(block.data(), kBlockFrames);
                for (std::size_t i = 0; i < kBlockFrames; ++i) {
                    const std::size_t at = std::size_t((w + i) & (Engine::kRingFrames - 1)) * 2;
                    e.ring[at] = block[2 * i];
                    e.ring[at + 1] = block[2 * i + 1];
                }
                e.writePos.store(w + kBlockFrames, std::memory_order_release);
            }
        }
        std::unique_lock<std::mutex> idle(e.wakeMutex);
        e.mixerWake.wait_for(idle, std::chrono::milliseconds(2));
    }
}

}  // namespace

Engine& theEngine() {
    static Engine* e = new Engine();  // never destroyed: threads may outlive static destruction
    return *e;
}

void setError(int code) { tlsError = code; }
int lastError() { return tlsError; }

std::shared_ptr<Channel> findChannel(DWORD handle) {
    Engine& e = theEngine();
    std::lock_guard<std::mutex> g(e.tableMutex);
    auto it = e.channels.find(handle);
    if (it == e.channels.end()) return nullptr;
    return it->second;
}

// Mixes every playing channel into `out` (stereo at the output rate). The write position is
// advanced by the caller.
void mixBlock(std::int16_t* out, std::size_t frames) {
    Engine& e = theEngine();
    static thread_local std::vector<std::int32_t> acc;
    static thread_local std::vector<std::int16_t> one;
    acc.assign(frames * 2, 0);
    one.resize(frames * 2);
    const std::uint64_t base = e.writePos.load();
    for (std::size_t i = 0; i < e.playing.size();) {
        Channel& c = *e.playing[i];
        bool keep = false;
        {
            std::lock_guard<std::recursive_mutex> g(c.lock);
            if (!c.freed && c.state == ChannelState::Playing) {
                keep = produceChannel(c, one.data(), frames, base);
                for (std::size_t k = 0; k < frames * 2; ++k) acc[k] += one[k];
            }
        }
        if (keep) ++i;
        else e.playing.erase(e.playing.begin() + std::ptrdiff_t(i));
    }
    for (std::size_t k = 0; k < frames * 2; ++k)
        out[k] = static_cast<std::int16_t>(std::clamp<std::int32_t>(acc[k], -32768, 32767));
}

void flushOutput() {
    Engine& e = theEngine();
    const std::uint64_t w = e.writePos.load();
    for (auto& cp : e.playing) {
        Channel& c = *cp;
        std::lock_guard<std::recursive_mutex> g(c.lock);
        if (c.state != ChannelState::Playing) continue;
        const std::int64_t heard = heardFrame(c);
        if (heard != c.pos && c.decoder->seek(heard)) {
            c.pos = heard;
            c.dataEnded = false;
        }
        c.resetPlayback();
        c.addMark(w, c.pos);
    }
    e.dropTo.store(w, std::memory_order_release);
}

int openOutput(int rate) {
    Engine& e = theEngine();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // keep SIGINT/SIGTERM working in a Qt program
    // SDL asks PulseAudio for a server buffer of one callback's size and refills it only when
    // it is nearly empty: a late wake-up then drops audio (measured: gaps in most plays on a
    // two-core machine; none with 200 ms). A larger server buffer, unless the user chose one,
    // keeps it fed; positions allow for it (latencyFrames).
    setenv("PULSE_LATENCY_MSEC", "250", 0);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return BASS_ERROR_DRIVER;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 2048;
    want.callback = deviceCallback;
    // Our own resampler is used when the device wants another rate; SDL's converter is not.
    e.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (e.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return BASS_ERROR_DEVICE;
    }
    e.outRate = have.freq;
    // Frames between the callback and the speaker: the device buffer, or PulseAudio's.
    e.latencyFrames = have.samples;
    const std::string driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    e.waitForMixer = driver == "disk";
    if (driver == "pulseaudio") {
        const char* ms = std::getenv("PULSE_LATENCY_MSEC");
        const long latencyMs = ms ? std::strtol(ms, nullptr, 10) : 0;
        if (latencyMs > 0) e.latencyFrames = std::uint64_t(latencyMs) * std::uint64_t(e.outRate) / 1000;
    }
    e.writePos = e.readPos = e.dropTo = 0;
    e.offline = false;
    e.mixerRun = true;
    e.mixer = std::thread(mixerLoop);
    SDL_PauseAudioDevice(e.device, 0);
    return BASS_OK;
}

void closeOutput() {
    Engine& e = theEngine();
    if (e.mixerRun.exchange(false) && e.mixer.joinable()) e.mixer.join();
    if (e.device) {
        SDL_CloseAudioDevice(e.device);
        e.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// Test hooks.
bool initOffline(int rate) {
    Engine& e = theEngine();
    if (e.initialised) return false;
    e.offline = true;
    e.outRate = rate;
    e.latencyFrames = 0;
    e.writePos = e.readPos = e.dropTo = 0;
    e.volume = 1.0f;
    e.initialised = true;
    return true;
}

void renderOutput(std::int16_t* out, std::size_t frames) {
    Engine& e = theEngine();
    std::lock_guard<std::mutex> mix(e.mixMutex);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min(kBlockFrames, frames - done);
        mixBlock(out + done * 2, n);
        e.writePos += n;
        e.readPos = e.writePos.load();
        done += n;
    }
    applyVolume(out, frames * 2, e.volume.load());
}

int outputRate() { return theEngine().outRate; }

std::uint64_t outputUnderrunFrames() { return theEngine().underrunFrames.load(); }

}  // namespace engine
