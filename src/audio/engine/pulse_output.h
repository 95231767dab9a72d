// Internal to the engine: the output through a PulseAudio server (or PipeWire's), with
// libpulse's asynchronous API. Its stream is corked while nothing plays and flushed on every
// transport change, so that play, pause and seeks are heard at once.
#pragma once

#include <cstdint>
#include <memory>

namespace engine {

class PulseOutput {
public:
    // Null when no server answers within 2 s (nothing is started then).
    static std::unique_ptr<PulseOutput> open(int rate);
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // The mainloop lock: every call below needs it. Never take it with stateMutex held.
    void lock();
    void unlock();
    // The ring frame being heard: what was handed to the server minus its latency.
    std::uint64_t heardOutFrame();
    // Stops the stream where it is and learns from the server exactly what it played, so that
    // heardOutFrame() is exact for a flush that follows. Waits for the server (about 1 ms; at
    // most 200 ms, after which the position is estimated).
    // Returns whether it stopped the stream.
    bool settle();
    // Plays on after a settle() that no flush followed.
    void resume();
    // Drops what the server holds; with `cork`, the stream then stays silent, else it plays
    // again once new audio is in place.
    void flush(bool cork);
    // Hands the server what the ring holds, as much as it asks for.
    void feed();
    // False once the server connection or the stream has failed (the server went away).
    bool usable();

    struct Impl;

private:
    explicit PulseOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
