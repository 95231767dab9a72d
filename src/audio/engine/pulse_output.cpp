// The libpulse back-end. The server's stream is fed from the mixer's ring on the server's
// requests (the write callback) and by the mixer as soon as it has mixed; a transport change
// flushes what the server holds, and the stream is corked while nothing plays, so that
// nothing wakes then.
#include "pulse_output.h"

#include "engine_state.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <chrono>

namespace engine {
namespace {

constexpr pa_usec_t kBufferUsec = 100 * 1000;  // the server's buffer: rides out a late mixer
// How long a call waits for the server. A server that accepts and never answers, or one that
// stops mid-session, must not hold the program: opening gives up and another output is used;
// a transport change goes on with the position estimated.
constexpr pa_usec_t kOpenWaitUsec = 2000 * 1000;
constexpr pa_usec_t kSettleWaitUsec = 200 * 1000;

}  // namespace

struct PulseOutput::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    int rate = 44100;
    bool corked = true;
    bool uncorkWhenFed = false;     // a flush corked the stream until new audio is in place
    bool draining = false;          // nothing plays: corked once the server has played it all
    std::uint64_t flushedAt = 0;    // ring frame at the last flush
    std::uint64_t lastLatency = 0;  // frames the server held at its last answer
    // Timing requests sent and answered. The answers come in order; those to requests sent
    // before the last flush describe audio that is gone.
    std::uint64_t timingAsked = 0, timingAnswered = 0, firstTimingAfterFlush = 0;
    std::uint64_t lastHeard = 0;  // the last heard frame given: it only moves on until a flush
    std::chrono::steady_clock::time_point lastTimingRequest;

    ~Impl() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (ctx) {
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void feed() {
        Engine& e = theEngine();
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) return;
        const std::size_t writable = pa_stream_writable_size(stream);
        if (writable == std::size_t(-1)) return;
        std::uint64_t r = std::max(e.readPos.load(std::memory_order_relaxed), e.dropTo.load(std::memory_order_acquire));
        const std::uint64_t w = e.writePos.load(std::memory_order_acquire);
        std::size_t n = std::size_t(std::min<std::uint64_t>(w > r ? w - r : 0, writable / 4));
        const float volume = e.volume.load(std::memory_order_relaxed);
        while (n > 0) {
            void* data = nullptr;
            std::size_t bytes = n * 4;
            if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data || bytes < 4) break;
            const std::size_t m = std::min(n, bytes / 4);
            auto* out = static_cast<std::int16_t*>(data);
            copyFromRing(r, m, out, volume);
            if (pa_stream_write(stream, data, m * 4, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
            r += m;
            n -= m;
        }
        e.readPos.store(r, std::memory_order_release);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTimingRequest > std::chrono::milliseconds(50)) {
            askTiming(false);
            lastTimingRequest = now;
        }
        if (uncorkWhenFed) {
            // Once the server holds what it waits for before it plays (or all there is).
            const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
            const std::uint64_t need = attr ? attr->prebuf / 4 : 0;
            if (r - flushedAt >= need || (e.playingCount.load() == 0 && r == w)) {
                send(pa_stream_cork(stream, 0, nullptr, nullptr));
                corked = false;
                uncorkWhenFed = false;
                askTiming(false);  // positions move at once
            }
        }
        if (e.playingCount.load() > 0) {
            wakeMixer();
        } else if (!corked && !uncorkWhenFed && !draining && r == w) {
            // The last channel ended: once its tail is played, cork, so that nothing wakes.
            draining = true;
            send(pa_stream_drain(stream, [](pa_stream*, int, void* self) { static_cast<Impl*>(self)->drained(); }, this));
        }
    }

    void drained() {
        Engine& e = theEngine();
        if (!draining) return;  // a flush came meanwhile
        draining = false;
        if (!corked && e.playingCount.load() == 0 && e.readPos.load() == e.writePos.load()) {
            send(pa_stream_cork(stream, 1, nullptr, nullptr));
            corked = true;
        }
    }

    // Asks the server for its timing; with `wait`, returns the operation to wait on.
    pa_operation* askTiming(bool wait) {
        ++timingAsked;
        pa_operation* o = pa_stream_update_timing_info(
            stream,
            [](pa_stream*, int, void* self) {
                auto* p = static_cast<Impl*>(self);
                ++p->timingAnswered;
                signalLoop(p->loop);
            },
            this);
        if (!o) {
            --timingAsked;
            return nullptr;
        }
        if (wait) return o;
        send(o);
        return nullptr;
    }

    static void send(pa_operation* o) {
        if (o) pa_operation_unref(o);
    }

    // Waits until `done()` or `deadline` (pa_rtclock_now's clock) with the mainloop lock let go
    // meanwhile; false at the deadline. A timer wakes the wait at the deadline.
    template <typename Done>
    bool waitUntil(pa_usec_t deadline, Done done) {
        pa_time_event* wake = pa_context_rttime_new(
            ctx, deadline, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* l) { signalLoop(l); }, loop);
        bool ok = true;
        while (!done()) {
            if (pa_rtclock_now() >= deadline) {
                ok = false;
                break;
            }
            pa_threaded_mainloop_wait(loop);
        }
        if (wake) pa_threaded_mainloop_get_api(loop)->time_free(wake);
        return ok;
    }

    // Waits for the server's answer, or until `deadline`; false when it did not come.
    bool await(pa_operation* o, pa_usec_t deadline) {
        if (!o) return false;
        const bool answered = waitUntil(deadline, [o] { return pa_operation_get_state(o) != PA_OPERATION_RUNNING; });
        if (!answered) pa_operation_cancel(o);
        pa_operation_unref(o);
        return answered;
    }

    static void signalLoop(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
};

PulseOutput::PulseOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseOutput::~PulseOutput() = default;

std::unique_ptr<PulseOutput> PulseOutput::open(int rate) {
    auto p = std::make_unique<Impl>();
    p->rate = rate;
    p->loop = pa_threaded_mainloop_new();
    if (!p->loop) return nullptr;
    p->ctx = pa_context_new(pa_threaded_mainloop_get_api(p->loop), "Velarnote");
    if (!p->ctx) return nullptr;
    pa_context_set_state_callback(p->ctx, [](pa_context*, void* loop) { Impl::signalLoop(loop); }, p->loop);
    if (pa_threaded_mainloop_start(p->loop) < 0) return nullptr;
    pa_threaded_mainloop_lock(p->loop);
    struct Unlock {
        pa_threaded_mainloop* loop;
        ~Unlock() { pa_threaded_mainloop_unlock(loop); }
    } unlock{p->loop};
    // Never start a server of our own: without one, SDL's drivers are used.
    const pa_usec_t deadline = pa_rtclock_now() + kOpenWaitUsec;
    if (pa_context_connect(p->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    p->waitUntil(deadline, [&] {
        const pa_context_state_t st = pa_context_get_state(p->ctx);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    });
    if (pa_context_get_state(p->ctx) != PA_CONTEXT_READY) return nullptr;
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, std::uint32_t(rate), 2};
    p->stream = pa_stream_new(p->ctx, "Playback", &sampleFormat, nullptr);
    if (!p->stream) return nullptr;
    pa_stream_set_state_callback(p->stream, [](pa_stream*, void* loop) { Impl::signalLoop(loop); }, p->loop);
    pa_stream_set_write_callback(p->stream, [](pa_stream*, std::size_t, void* self) { static_cast<Impl*>(self)->feed(); },
                                 p.get());
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(kBufferUsec, &sampleFormat));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    // Timing updates are asked for while feeding only, so that nothing wakes while corked.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(p->stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return nullptr;
    p->waitUntil(deadline, [&] {
        const pa_stream_state_t st = pa_stream_get_state(p->stream);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (pa_stream_get_state(p->stream) != PA_STREAM_READY) return nullptr;
    return std::unique_ptr<PulseOutput>(new PulseOutput(std::move(p)));
}

void PulseOutput::lock() { pa_threaded_mainloop_lock(impl_->loop); }

void PulseOutput::unlock() { pa_threaded_mainloop_unlock(impl_->loop); }

std::uint64_t PulseOutput::heardOutFrame() {
    Engine& e = theEngine();
    Impl& p = *impl_;
    const std::uint64_t handed = std::max(e.readPos.load(std::memory_order_acquire), p.flushedAt);
    // Until the server answers a request sent after the last flush, its timing describes what
    // was dropped: the frame where the flush left off is the one heard.
    const bool fresh = p.timingAnswered >= p.firstTimingAfterFlush;
    const pa_timing_info* ti = fresh ? pa_stream_get_timing_info(p.stream) : nullptr;
    if (!fresh) return p.lastHeard = std::max(p.lastHeard, p.flushedAt);
    if (ti && !ti->write_index_corrupt && !ti->read_index_corrupt) {
        // What the server holds of ours, less what it has taken since it said so. While it
        // plays, the sink's own latency too: what it has mixed is heard that much later.
        // Corked (after settle()), a sink that can takes back what it had not played yet, so
        // its read index is then the frame heard last.
        std::int64_t held = (ti->write_index - ti->read_index) / 4;
        if (ti->playing && !p.corked) {
            const auto frames = [&](pa_usec_t usec) { return std::int64_t(usec * std::uint64_t(p.rate) / 1000000); };
            held += frames(ti->sink_usec) - frames(pa_timeval_age(&ti->timestamp));
        }
        p.lastLatency = std::uint64_t(std::max<std::int64_t>(held, 0));
    }
    // Nothing from before the last flush is heard any more; and what was heard stays heard
    // (the server's estimates of its own latency waver).
    p.lastHeard = std::max(p.lastHeard, handed - std::min(p.lastLatency, handed - p.flushedAt));
    return p.lastHeard;
}

bool PulseOutput::settle() {
    Impl& p = *impl_;
    if (p.corked) return false;
    const auto done = [](pa_stream*, int, void* loop) { Impl::signalLoop(loop); };
    // A server that does not answer in time leaves the last timing it gave: the position
    // is estimated from that.
    const pa_usec_t deadline = pa_rtclock_now() + kSettleWaitUsec;
    if (p.await(pa_stream_cork(p.stream, 1, done, p.loop), deadline)) p.await(p.askTiming(true), deadline);
    p.corked = true;
    return true;
}

void PulseOutput::resume() {
    Impl& p = *impl_;
    if (!p.corked) return;
    Impl::send(pa_stream_cork(p.stream, 0, nullptr, nullptr));
    p.corked = false;
}

void PulseOutput::flush(bool cork) {
    // Corked until the new audio is in place, so that the server starts it whole.
    Impl& p = *impl_;
    p.flushedAt = theEngine().dropTo.load();
    if (!p.corked) Impl::send(pa_stream_cork(p.stream, 1, nullptr, nullptr));
    p.corked = true;
    p.draining = false;
    Impl::send(pa_stream_flush(p.stream, nullptr, nullptr));
    p.lastLatency = 0;
    p.lastTimingRequest = {};
    p.firstTimingAfterFlush = p.timingAsked + 1;
    p.lastHeard = p.flushedAt;
    p.uncorkWhenFed = !cork;
}

void PulseOutput::feed() { impl_->feed(); }

bool PulseOutput::usable() {
    return pa_context_get_state(impl_->ctx) == PA_CONTEXT_READY && impl_->stream &&
           pa_stream_get_state(impl_->stream) == PA_STREAM_READY;
}

}  // namespace engine
