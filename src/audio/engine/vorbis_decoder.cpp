// Ogg Vorbis through libvorbisfile, whose sample seeks are exact. Files with more than two
// channels play their first two.
#include "bass.h"
#include "decoders.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace engine {
namespace {

class VorbisDecoder final : public Decoder {
public:
    ~VorbisDecoder() override {
        if (opened_) ov_clear(&vf_);  // also closes the FILE
        else if (file_) std::fclose(file_);
    }
    int rate() const override { return rate_; }
    int channels() const override { return outChannels_; }
    std::int64_t lengthFrames() const override { return length_; }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        if (inChannels_ == outChannels_) return readDirect(out, frames);
        // More than two channels: keep the first two.
        return readFloat(frames, [&](float** pcm, long got, std::size_t done) {
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < outChannels_; ++c)
                    out[(done + std::size_t(i)) * std::size_t(outChannels_) + std::size_t(c)] = toS16(pcm[c][i]);
        });
    }

    // Peaks straight from the decoder's float output: no conversion of every sample.
    std::size_t readPeaks(std::size_t frames, std::int16_t*, std::size_t, int& left, int& right) override {
        float hi[2] = {0, 0}, lo[2] = {0, 0};
        const std::size_t done = readFloat(frames, [&](float** pcm, long got, std::size_t) {
            for (int c = 0; c < outChannels_; ++c) {
                float h = hi[c], l = lo[c];
                const float* x = pcm[c];
                for (long i = 0; i < got; ++i) {
                    h = std::max(h, x[i]);
                    l = std::min(l, x[i]);
                }
                hi[c] = h;
                lo[c] = l;
            }
        });
        // The same values the 16-bit samples would have.
        for (int c = 0; c < outChannels_; ++c) {
            const int peak = std::max(std::abs(int(toS16(hi[c]))), std::abs(int(toS16(lo[c]))));
            (c == 0 ? left : right) = std::max(c == 0 ? left : right, peak);
        }
        if (outChannels_ == 1) right = left = std::max(left, right);
        return done;
    }

    bool seek(std::int64_t frame) override {
        if (frame < 0 || frame > length_) return false;
        return ov_pcm_seek(&vf_, frame) == 0;
    }

    // Decodes up to `frames` frames as floats, handing each piece to `use(pcm, count, doneBefore)`.
    template <typename Use>
    std::size_t readFloat(std::size_t frames, Use use) {
        std::size_t done = 0;
        while (done < frames) {
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(&vf_, &pcm, static_cast<int>(std::min<std::size_t>(frames - done, 4096)), &section);
            if (got <= 0) {
                if (got == OV_HOLE) continue;
                break;
            }
            use(pcm, got, done);
            done += std::size_t(got);
        }
        return done;
    }

    // libvorbisfile's own conversion to 16-bit, straight into the caller's buffer.
    std::size_t readDirect(std::int16_t* out, std::size_t frames) {
        const std::size_t frameBytes = std::size_t(outChannels_) * 2;
        char* dst = reinterpret_cast<char*>(out);
        std::size_t doneBytes = 0;
        while (doneBytes < frames * frameBytes) {
            int section = 0;
            const long got = ov_read(&vf_, dst + doneBytes, int(std::min<std::size_t>(frames * frameBytes - doneBytes, 1 << 20)),
                                     0, 2, 1, &section);
            if (got <= 0) {
                if (got == OV_HOLE) continue;
                break;
            }
            doneBytes += std::size_t(got);
        }
        return doneBytes / frameBytes;
    }

    int open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) return BASS_ERROR_FILEOPEN;
        if (ov_open_callbacks(file_, &vf_, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) return BASS_ERROR_FILEFORM;
        opened_ = true;
        const vorbis_info* info = ov_info(&vf_, -1);
        if (!info || info->channels < 1 || info->rate <= 0) return BASS_ERROR_FILEFORM;
        rate_ = static_cast<int>(info->rate);
        inChannels_ = info->channels;
        outChannels_ = info->channels >= 2 ? 2 : 1;
        const ogg_int64_t total = ov_pcm_total(&vf_, -1);
        if (total <= 0) return BASS_ERROR_FILEFORM;
        length_ = total;
        return BASS_OK;
    }

private:
    static std::int16_t toS16(float v) {
        const float s = v * 32768.0f;
        if (s >= 32767.0f) return 32767;
        if (s <= -32768.0f) return -32768;
        return static_cast<std::int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
    }
    std::FILE* file_ = nullptr;
    OggVorbis_File vf_{};
    bool opened_ = false;
    int rate_ = 0;
    int inChannels_ = 0;
    int outChannels_ = 0;
    std::int64_t length_ = 0;
};

}  // namespace

OpenResult openVorbis(const std::string& path) {
    auto d = std::make_unique<VorbisDecoder>();
    OpenResult r;
    r.error = d->open(path);
    if (r.error == BASS_OK) r.decoder = std::move(d);
    return r;
}

}  // namespace engine
