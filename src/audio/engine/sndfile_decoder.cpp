// WAV and AIFF through libsndfile: integer formats read as 16-bit by the library, float formats
// read as float and converted here (the library's float-to-short path returns silence for
// normal levels). Files with more than two channels play their first two.
#include "audio_engine.h"
#include "decoders.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace engine {
namespace {

class SndfileDecoder final : public Decoder {
public:
    ~SndfileDecoder() override {
        if (sf_) sf_close(sf_);
    }
    int rate() const override { return info_.samplerate; }
    int channels() const override { return outChannels_; }
    std::int64_t lengthFrames() const override { return info_.frames; }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const std::size_t inCh = std::size_t(info_.channels);
        // Only 16-bit integer data with no channels to drop is read straight into the caller's
        // buffer; anything else goes through a chunk buffer of kChunk frames.
        const bool direct = !isFloat_ && inCh == std::size_t(outChannels_);
        if (direct) return static_cast<std::size_t>(sf_readf_short(sf_, out, static_cast<sf_count_t>(frames)));
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t want = std::min<std::size_t>(frames - done, kChunk);
            sf_count_t got;
            if (isFloat_) got = sf_readf_float(sf_, floatBuf_.data(), static_cast<sf_count_t>(want));
            else got = sf_readf_short(sf_, shortBuf_.data(), static_cast<sf_count_t>(want));
            // A short or failed read ends the loop; the frames converted so far are returned, so
            // fewer than asked means end of data or error.
            if (got <= 0) break;
            for (sf_count_t i = 0; i < got; ++i)
                for (std::size_t c = 0; c < std::size_t(outChannels_); ++c) {
                    // Takes the first outChannels_ channels of each input frame: in a 6-channel
                    // file, frame 2 channel 1 is at src 2*6+1 = 13.
                    const std::size_t src = std::size_t(i) * inCh + c;
                    out[(done + std::size_t(i)) * std::size_t(outChannels_) + c] =
                        isFloat_ ? toS16(floatBuf_[src]) : shortBuf_[src];
                }
            done += std::size_t(got);
        }
        return done;
    }

    bool seek(std::int64_t frame) override {
        // A seek to exactly the end is allowed; sf_seek returns the new position, so any other
        // result counts as failure.
        if (frame < 0 || frame > info_.frames) return false;
        return sf_seek(sf_, frame, SEEK_SET) == frame;
    }

    int open(const std::string& path) {
        sf_ = sf_open(path.c_str(), SFM_READ, &info_);
        // SF_ERR_SYSTEM means the file itself could not be read, reported as an open error; any
        // other failure is a format error.
        if (!sf_) return sf_error(nullptr) == SF_ERR_SYSTEM ? engine::kErrorFileOpen : engine::kErrorFileFormat;
        const int major = info_.format & SF_FORMAT_TYPEMASK;
        if (major != SF_FORMAT_WAV && major != SF_FORMAT_AIFF && major != SF_FORMAT_WAVEX) return engine::kErrorFileFormat;
        if (info_.channels < 1 || info_.samplerate <= 0 || info_.frames <= 0) return engine::kErrorFileFormat;
        const int sub = info_.format & SF_FORMAT_SUBMASK;
        isFloat_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
        // Stereo or more gives two output channels, mono one; both buffers hold kChunk frames of
        // all input channels.
        outChannels_ = info_.channels >= 2 ? 2 : 1;
        floatBuf_.resize(kChunk * std::size_t(info_.channels));
        shortBuf_.resize(kChunk * std::size_t(info_.channels));
        return engine::kOk;
    }

private:
    static constexpr std::size_t kChunk = 4096;
    static std::int16_t toS16(float v) {
        if (!std::isfinite(v)) return 0;  // casting NaN to an integer is undefined
        // Scaled by 32768 and rounded: +1.0 gives 32768, clamped to 32767, and -1.0 gives -32768.
        const float s = std::nearbyint(v * 32768.0f);
        if (s >= 32767.0f) return 32767;
        if (s <= -32768.0f) return -32768;
        return static_cast<std::int16_t>(s);
    }
    SNDFILE* sf_ = nullptr;
    SF_INFO info_{};
    bool isFloat_ = false;
    int outChannels_ = 0;
    std::vector<float> floatBuf_;
    std::vector<short> shortBuf_;
};

}  // namespace

OpenResult openSndfile(const std::string& path) {
    auto d = std::make_unique<SndfileDecoder>();
    OpenResult r;
    r.error = d->open(path);
    // The decoder is handed out only on success; on failure it is destroyed here, closing any file
    // it opened.
    if (r.error == engine::kOk) r.decoder = std::move(d);
    return r;
}

}  // namespace engine
