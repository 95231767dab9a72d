// Internal to the engine: one decoded audio source, read as interleaved 16-bit frames.
// A Decoder is used by one thread at a time (its channel's lock guards it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int rate() const = 0;       // frames per second
    virtual int channels() const = 0;   // 1 or 2
    virtual std::int64_t lengthFrames() const = 0;  // exact length
    // Reads up to `frames` interleaved frames; returns how many were read (0 at the end).
    virtual std::size_t read(std::int16_t* out, std::size_t frames) = 0;
    // Moves to an exact frame, 0..length. False when the decoder cannot get there.
    virtual bool seek(std::int64_t frame) = 0;
    // Work that makes later seeks cheap; run off the mixer thread before playing.
    virtual void prepareForSeeking() {}
    // Consumes up to `frames` frames and raises `left` and `right` to their peaks (0..32768,
    // as of the 16-bit samples; mono gives both the same). Returns the frames consumed.
    // `scratch` holds `scratchFrames` frames for decoders that need it.
    virtual std::size_t readPeaks(std::size_t frames, std::int16_t* scratch, std::size_t scratchFrames, int& left,
                                  int& right);
};

// Peaks of interleaved 16-bit frames, raised into `left` and `right`.
void raisePeaks(const std::int16_t* s, std::size_t frames, int channels, int& left, int& right);

enum class SourceKind { Stream, Music };

struct OpenResult {
    std::unique_ptr<Decoder> decoder;
    int error = 0;  // a BASS_ERROR_* code when decoder is null
};

// Opens `path` as a stream (MPEG, Ogg Vorbis, WAV, AIFF) or as a music module, telling the
// format by content. Opening a module as a stream or a stream as music fails.
OpenResult openSource(const std::string& path, SourceKind kind);

}  // namespace engine
