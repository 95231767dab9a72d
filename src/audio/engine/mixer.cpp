// The mix and the output device. The mixer thread keeps the output ring about aheadFrames
// ahead of the device and sleeps while nothing plays; the device side only copies from the
// ring, scales by the volume and pads with silence, so it never decodes, allocates or waits on
// a lock. Output goes to a PulseAudio server through libpulse when one answers, else to SDL.
#include "engine_state.h"
#include "engine_offline.h"
#include "pulse_output.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace engine {

bool produceChannel(Channel& c, std::int16_t* out, std::size_t frames, std::uint64_t outBase, std::int64_t seekTo);

namespace {

constexpr std::size_t kBlockFrames = 256;
constexpr std::uint64_t kMarkKeepSeconds = 10;  // marks older than any server's latency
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
    for (int spins = 0; e.waitForMixer && e.playingCount.load() > 0 && w - std::min(w, r) < want && spins < 2000; ++spins) {
        e.mixerWake.notify_one();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        w = e.writePos.load(std::memory_order_acquire);
    }
    const std::size_t n = std::size_t(std::min<std::uint64_t>(w > r ? w - r : 0, want));
    copyFromRing(r, n, out, e.volume.load(std::memory_order_relaxed));
    std::memset(out + n * 2, 0, (want - n) * 4);
    if (n < want && e.playingCount.load() > 0) e.underrunFrames.fetch_add(want - n, std::memory_order_relaxed);
    e.readPos.store(r + n, std::memory_order_release);
    // No lock here: a wake-up lost to a race comes again with the next period.
    if (e.playingCount.load() > 0) e.mixerWake.notify_one();
}

bool ringHasRoom(const Engine& e) {
    const std::uint64_t w = e.writePos.load();
    const std::uint64_t r = std::max(e.readPos.load(std::memory_order_acquire), e.dropTo.load());
    return w - std::min(w, r) + kBlockFrames <= e.aheadFrames;
}

void mixerLoop() {
    Engine& e = theEngine();
    std::vector<std::int16_t> block(kBlockFrames * 2);
    while (e.mixerRun.load()) {
        {
            // Sleeps while nothing plays: no periodic wake-ups then.
            std::unique_lock<std::mutex> idle(e.wakeMutex);
            e.mixerWake.wait(idle, [&] { return !e.mixerRun.load() || (e.playingCount.load() > 0 && ringHasRoom(e)); });
        }
        if (!e.mixerRun.load()) break;
        {
            std::lock_guard<std::mutex> mix(e.mixMutex);
            mixAndCommit(block.data(), kBlockFrames);
        }
        if (e.pulse) {
            e.pulse->lock();
            e.pulse->feed();
            e.pulse->unlock();
        }
    }
}

// Index of the mark in force at output frame `out` (the first, if `out` comes before them all).
std::size_t markAt(const Channel& c, std::uint64_t out) {
    const auto it = std::upper_bound(c.marks.begin(), c.marks.end(), out,
                                     [](std::uint64_t o, const PosMark& m) { return o < m.outFrame; });
    return it == c.marks.begin() ? 0 : std::size_t(it - c.marks.begin()) - 1;
}

}  // namespace

Engine& theEngine() {
    static Engine* e = new Engine();  // never destroyed: threads may outlive static destruction
    return *e;
}

void setError(int code) { tlsError = code; }
int lastError() { return tlsError; }

std::shared_ptr<Channel> findChannel(std::uint32_t handle) {
    Engine& e = theEngine();
    std::lock_guard<std::mutex> g(e.tableMutex);
    auto it = e.channels.find(handle);
    if (it == e.channels.end()) return nullptr;
    return it->second;
}

void mixAndCommit(std::int16_t* out, std::size_t frames) {
    Engine& e = theEngine();
    static thread_local std::vector<std::int32_t> acc;
    static thread_local std::vector<std::int16_t> one;
    static thread_local std::vector<std::shared_ptr<Channel>> list;
    static thread_local std::vector<std::int64_t> seeks;
    static thread_local std::vector<char> keep;
    // The list must not outlive the block: a channel freed meanwhile would keep its decoder, and
    // with it its file, open while the mixer sleeps.
    struct ClearList {
        ~ClearList() { list.clear(); }
    } clearList;
    std::uint64_t gen = 0, base = 0;
    {
        std::lock_guard<std::mutex> g(e.stateMutex);
        list = e.playing;
        seeks.clear();
        for (auto& c : list) {
            seeks.push_back(c->seekTo);
            c->seekTo = -1;
        }
        gen = e.flushGen;
        base = e.writePos.load();
    }
    acc.assign(frames * 2, 0);
    one.resize(frames * 2);
    keep.assign(list.size(), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        Channel& c = *list[i];
        std::lock_guard<std::recursive_mutex> g(c.lock);
        c.newMarks.clear();
        if (c.state != ChannelState::Playing) continue;
        keep[i] = produceChannel(c, one.data(), frames, base, seeks[i]);
        for (std::size_t k = 0; k < frames * 2; ++k) acc[k] += one[k];
    }
    for (std::size_t k = 0; k < frames * 2; ++k)
        out[k] = static_cast<std::int16_t>(std::clamp<std::int32_t>(acc[k], -32768, 32767));

    std::lock_guard<std::mutex> g(e.stateMutex);
    // A flush came while mixing: the GUI has set every channel where to go on from.
    if (gen != e.flushGen) return;
    const std::size_t mask = e.ringFrames - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = std::size_t((base + i) & mask) * 2;
        e.ring[at] = out[2 * i];
        e.ring[at + 1] = out[2 * i + 1];
    }
    e.writePos.store(base + frames, std::memory_order_release);
    const std::uint64_t read = e.readPos.load(), keepSpan = kMarkKeepSeconds * std::uint64_t(e.outRate);
    const std::uint64_t keepFrom = read > keepSpan ? read - keepSpan : 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Channel& c = *list[i];
        for (const PosMark& m : c.newMarks) {
            if (!c.marks.empty() && c.marks.back().outFrame >= m.outFrame) c.marks.back() = m;
            else c.marks.push_back(m);
        }
        c.newMarks.clear();
        while (c.marks.size() > 1 && c.marks[1].outFrame < keepFrom) c.marks.pop_front();
        c.shownPos = c.pos;  // the mixer only writes pos while it mixes
        // Ended (a sync callback that stopped or paused it has set its state already).
        if (!keep[i] && !c.freed && c.state == ChannelState::Playing) c.state = ChannelState::Stopped;
    }
    // Leaving the list: ended, stopped, paused or freed.
    e.playing.erase(std::remove_if(e.playing.begin(), e.playing.end(),
                                   [](const auto& c) { return c->freed || c->state != ChannelState::Playing; }),
                    e.playing.end());
    e.playingCount = e.playing.size();
}

namespace {

// SDL's output: what the device took, less what it still holds before the speaker.
std::uint64_t sdlHeardOutFrame(const Engine& e) {
    const std::uint64_t consumed = std::max(e.readPos.load(std::memory_order_acquire), e.dropTo.load());
    return consumed > e.latencyFrames ? consumed - e.latencyFrames : 0;
}

}  // namespace

std::uint64_t heardOutFrame() {
    Engine& e = theEngine();
    if (e.pulse) {
        e.pulse->lock();
        const std::uint64_t heard = e.pulse->heardOutFrame();
        e.pulse->unlock();
        return heard;
    }
    return sdlHeardOutFrame(e);
}

std::int64_t heardFrame(const Channel& c, std::uint64_t heardOut) {
    Engine& e = theEngine();
    if (c.state != ChannelState::Playing || c.marks.empty()) return c.shownPos;
    const std::size_t at = markAt(c, heardOut);
    const PosMark& m = c.marks[at];
    std::int64_t frame = m.srcFrame;
    if (heardOut > m.outFrame) frame += std::int64_t(double(heardOut - m.outFrame) * c.rate / e.outRate);
    // Not past what the stretch holds: the next mark, or what is decoded.
    std::int64_t last = c.shownPos;
    if (at + 1 < c.marks.size())
        last = m.srcFrame + std::int64_t(double(c.marks[at + 1].outFrame - m.outFrame) * c.rate / e.outRate);
    return std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(last, 0));
}

Transport::Transport(bool settle) {
    Engine& e = theEngine();
    if (e.pulse) {
        e.pulse->lock();
        // Before stateMutex: the wait lets the mainloop lock go and takes it again.
        if (settle && !onMixerThread()) settled_ = e.pulse->settle();
        heardOut_ = e.pulse->heardOutFrame();
    }
    state_ = std::unique_lock<std::mutex>(e.stateMutex);
    if (!e.pulse) heardOut_ = sdlHeardOutFrame(e);
}

Transport::~Transport() {
    Engine& e = theEngine();
    const bool anyPlaying = !e.playing.empty();
    e.playingCount = e.playing.size();
    state_.unlock();
    if (e.pulse) {
        if (flushed_) e.pulse->flush(!anyPlaying);
        else if (settled_) e.pulse->resume();  // stopped for a change that did not come
        e.pulse->unlock();
    }
    if (anyPlaying) wakeMixer();
}

void Transport::flush() {
    Engine& e = theEngine();
    ++e.flushGen;
    e.dropTo.store(e.writePos.load(), std::memory_order_release);
    for (auto& cp : e.playing) {
        Channel& c = *cp;
        if (c.state == ChannelState::Playing) restartAt(c, heardFrame(c, heardOut_));
    }
    flushed_ = true;
}

void Transport::restartAt(Channel& c, std::int64_t frame) {
    c.seekTo = frame;
    c.shownPos = frame;
    c.marks.clear();
    c.marks.push_back(PosMark{theEngine().writePos.load(), frame});
}

void copyFromRing(std::uint64_t from, std::size_t frames, std::int16_t* out, float volume) {
    const Engine& e = theEngine();
    const std::size_t mask = e.ringFrames - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = std::size_t((from + i) & mask) * 2;
        out[2 * i] = scaleSample(e.ring[at], volume);
        out[2 * i + 1] = scaleSample(e.ring[at + 1], volume);
    }
}

void wakeMixer() {
    Engine& e = theEngine();
    { std::lock_guard<std::mutex> g(e.wakeMutex); }
    e.mixerWake.notify_one();
}

namespace {

// Opens SDL's device with the driver SDL chooses, or, with `driver`, that one alone.
int openSdlWith(int rate, const char* driver) {
    Engine& e = theEngine();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // keep SIGINT/SIGTERM working in a Qt program
    if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);  // SDL_AUDIODRIVER, when set, still wins
    const int initialised = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (driver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (initialised != 0) return engine::kErrorDriver;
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
        return engine::kErrorDevice;
    }
    e.outRate = have.freq;
    e.latencyFrames = have.samples;  // frames between the callback and the speaker
    const std::string current = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    e.waitForMixer = current == "disk";
    return engine::kOk;
}

// Whether ALSA's default device is PulseAudio's plugin (Debian's pulseaudio package makes it
// so): opening it waits on the PulseAudio server, for 30 s when the server does not answer.
bool alsaDefaultIsPulse() {
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || !top) return false;
    bool pulse = false;
    snd_config_t* pcm = nullptr;
    if (snd_config_search_definition(top, "pcm", "default", &pcm) >= 0) {
        snd_config_t* type = nullptr;
        const char* name = nullptr;
        pulse = snd_config_search(pcm, "type", &type) >= 0 && snd_config_get_string(type, &name) >= 0 && name &&
                std::string(name) == "pulse";
        snd_config_delete(pcm);
    }
    snd_config_unref(top);
    return pulse;
}

// After libpulse found no server that answers, SDL's drivers each tried once, but those that
// would wait on the same server again (SDL's PulseAudio driver, ALSA through PulseAudio's
// plugin) and the demand-only ones, which make no sound.
int openSdlAfterPulse(int rate) {
    int code = engine::kErrorDriver;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string name = SDL_GetAudioDriver(i);
        if (name == "pulseaudio" || name == "dummy" || name == "disk") continue;
        if (name == "alsa" && alsaDefaultIsPulse()) continue;
        code = openSdlWith(rate, name.c_str());
        if (code == engine::kOk) break;
    }
    return code == engine::kErrorDriver ? engine::kErrorDevice : code;
}

// libpulse, unless SDL_AUDIODRIVER names another driver. (SDL's own PulseAudio driver can
// neither cork nor flush, and drops audio with a small server buffer.)
bool wantPulse() {
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    return !chosen || !*chosen || std::string(chosen) == "pulseaudio" || std::string(chosen) == "pulse";
}

}  // namespace

int openOutput(int rate) {
    Engine& e = theEngine();
    e.writePos = e.readPos = e.dropTo = 0;
    e.flushGen = 0;
    e.playingCount = 0;
    e.underrunFrames = 0;
    e.offline = false;
    e.waitForMixer = false;
    e.latencyFrames = 0;
    const bool pulseWanted = wantPulse();
    if (pulseWanted) e.pulse = PulseOutput::open(rate);
    if (e.pulse) {
        e.outRate = rate;
    } else {
        // SDL_AUDIODRIVER naming PulseAudio asks for the server that just did not answer.
        const bool driverChosen = std::getenv("SDL_AUDIODRIVER") && *std::getenv("SDL_AUDIODRIVER");
        const int code = !pulseWanted ? openSdlWith(rate, nullptr) : driverChosen ? engine::kErrorDevice : openSdlAfterPulse(rate);
        if (code != engine::kOk) return code;
    }
    e.mixerRun = true;
    e.mixer = std::thread(mixerLoop);
    if (e.device) SDL_PauseAudioDevice(e.device, 0);
    return engine::kOk;
}

namespace {

bool outputLost() {
    Engine& e = theEngine();
    if (e.offline) return false;
    if (e.pulse) {
        e.pulse->lock();
        const bool usable = e.pulse->usable();
        e.pulse->unlock();
        return !usable;
    }
    return !e.device || SDL_GetAudioDeviceStatus(e.device) == SDL_AUDIO_STOPPED;
}

}  // namespace

bool reopenLostOutput() {
    Engine& e = theEngine();
    if (!outputLost()) return true;
    // Taken before stateMutex, as a Transport takes it: the output's last word on what it played.
    const std::uint64_t heardOut = heardOutFrame();
    {
        // Nothing consumes their sound any more: they wait, paused at the frame last heard
        // (what was decoded beyond it was never heard), and a block being mixed is dropped.
        std::lock_guard<std::mutex> g(e.stateMutex);
        ++e.flushGen;
        for (auto& c : e.playing) {
            if (c->state != ChannelState::Playing) continue;
            c->shownPos = heardFrame(*c, heardOut);
            c->state = ChannelState::Paused;
        }
        e.playing.clear();
        e.playingCount = 0;
    }
    const int rate = e.outRate ? e.outRate : 44100;
    closeOutput();
    return openOutput(rate) == engine::kOk;
}

void closeOutput() {
    Engine& e = theEngine();
    if (e.mixerRun.exchange(false)) {
        wakeMixer();
        if (e.mixer.joinable()) e.mixer.join();
    }
    e.pulse.reset();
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
    e.flushGen = 0;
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
        mixAndCommit(out + done * 2, n);
        e.readPos = e.writePos.load();
        done += n;
    }
    applyVolume(out, frames * 2, e.volume.load());
}

int outputRate() { return theEngine().outRate; }

std::uint64_t outputUnderrunFrames() { return theEngine().underrunFrames.load(); }

}  // namespace engine
