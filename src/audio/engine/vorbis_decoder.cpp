// Ogg Vorbis through libvorbisfile, whose sample seeks are exact. The first link fixes the
// channel's rate and layout: the links of a chained file that differ are mapped onto them
// (front left and right of more than two channels, with the centre mixed in) and resampled
// with libsoxr, each link to exactly its length at the channel's rate.
#include "audio_engine.h"
#include "decoders.h"

#include <soxr.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace engine {
namespace {

// How one link's channels make the output's: each output channel is a weighted sum of up to
// three input channels (Vorbis order: 3 L C R; 5 to 8 FL C FR ...; 4 FL FR RL RR).
struct ChannelMap {
    int count[2] = {0, 0};
    int src[2][3] = {};
    float weight[2][3] = {};

    void add(int out, int in, float w) {
        src[out][count[out]] = in;
        weight[out][count[out]++] = w;
    }
    static ChannelMap make(int inChannels, int outChannels) {
        ChannelMap m;
        int left = 0, right = inChannels >= 2 ? 1 : 0, centre = -1;
        if (inChannels == 3 || (inChannels >= 5 && inChannels <= 8)) {
            right = 2;
            centre = 1;
        }
        // A centre (speech, often) at -3 dB, scaled so that the sum cannot clip.
        const float k = 0.70710678f, g = centre >= 0 ? 1.0f / (1.0f + k) : 1.0f;
        if (outChannels == 2) {
            for (int out = 0; out < 2; ++out) {
                m.add(out, out == 0 ? left : right, g);
                if (centre >= 0) m.add(out, centre, g * k);
            }
        } else if (left == right) {
            m.add(0, left, 1.0f);
        } else {
            m.add(0, left, g / 2);
            m.add(0, right, g / 2);
            if (centre >= 0) m.add(0, centre, g * k);
        }
        return m;
    }
    float sample(float** pcm, int out, long i) const {
        float v = 0;
        for (int j = 0; j < count[out]; ++j) v += pcm[src[out][j]][i] * weight[out][j];
        return v;
    }
};

struct Link {
    int rate = 0;
    int channels = 0;
    std::int64_t srcStart = 0, srcLen = 0;  // in the link's own frames, as ov_pcm_seek counts
    std::int64_t outStart = 0, outLen = 0;  // in the channel's frames
    ChannelMap map;
};

class VorbisDecoder final : public Decoder {
public:
    ~VorbisDecoder() override {
        for (const Resampler& r : resamplers_) soxr_delete(r.soxr);
        if (opened_) ov_clear(&vf_);  // also closes the FILE
        else if (source_.file) std::fclose(source_.file);
    }
    int rate() const override { return rate_; }
    int channels() const override { return outChannels_; }
    std::int64_t lengthFrames() const override { return length_; }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        if (uniform_) return readDirect(out, frames);
        return readMapped(out, frames);
    }

    // Peaks straight from the decoder's float output: no conversion of every sample.
    std::size_t readPeaks(std::size_t frames, std::int16_t* scratch, std::size_t scratchFrames, int& left,
                          int& right) override {
        if (!uniform_) return Decoder::readPeaks(frames, scratch, scratchFrames, left, right);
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
        if (uniform_) return ov_pcm_seek(&vf_, frame) == 0;
        std::size_t k = 0;
        while (k + 1 < links_.size() && frame >= links_[k].outStart + links_[k].outLen) ++k;
        const Link& l = links_[k];
        const std::int64_t into = std::min(frame - l.outStart, l.outLen);
        // A resampled link is entered at the source frame before; the resampler starts afresh.
        // Link lengths and rates are bounded at open: the product cannot overflow.
        const std::int64_t src = l.rate == rate_ ? into : std::min<std::int64_t>(l.srcLen, into * l.rate / rate_);
        if (ov_pcm_seek(&vf_, l.srcStart + src) != 0) return false;
        enterLink(k, into, src);
        return true;
    }

    int open(const std::string& path) {
        source_.file = std::fopen(path.c_str(), "rb");
        if (!source_.file) return engine::kErrorFileOpen;
        const OggLinks links = examineOggLinks(source_.file);
        if (!links.inOrder) return engine::kErrorFileFormat;
        // libvorbisfile keeps every link's set-up in memory, 100 KB and more each.
        if (links.count > kMaxLinks) return engine::kErrorFileFormat;
        source_.patches = links.patches;
        resamplers_.reserve(kMaxResamplers);
        if (ov_open_callbacks(&source_, &vf_, nullptr, 0, Source::callbacks()) != 0) return engine::kErrorFileFormat;
        opened_ = true;
        const vorbis_info* first = ov_info(&vf_, 0);
        if (!first || first->channels < 1 || first->rate <= 0) return engine::kErrorFileFormat;
        if (first->rate < kMinRate || first->rate > kMaxRate) return engine::kErrorFormat;
        rate_ = static_cast<int>(first->rate);
        outChannels_ = first->channels >= 2 ? 2 : 1;
        const long count = ov_streams(&vf_);
        if (count > kMaxLinks) return engine::kErrorFileFormat;
        uniform_ = first->channels <= 2;
        std::int64_t src = 0, out = 0;
        for (long i = 0; i < std::max(1L, count); ++i) {
            const vorbis_info* info = ov_info(&vf_, int(i));
            const ogg_int64_t frames = ov_pcm_total(&vf_, int(i));
            if (!info || info->channels < 1 || info->rate <= 0 || frames < 0) return engine::kErrorFileFormat;
            if (info->rate < kMinRate || info->rate > kMaxRate) return engine::kErrorFormat;
            // Far beyond any recording, and short of overflowing the sums and seeks below.
            if (frames > kMaxFrames - src) return engine::kErrorFileFormat;
            Link l;
            l.rate = int(info->rate);
            l.channels = info->channels;
            l.srcStart = src;
            l.srcLen = frames;
            l.outStart = out;
            l.outLen = l.rate == rate_ ? frames : std::int64_t(std::llround(double(frames) * rate_ / l.rate));
            l.map = ChannelMap::make(l.channels, outChannels_);
            if (l.rate != rate_ || l.channels != first->channels) uniform_ = false;
            // The first few rates' resamplers are made here, so that a usual file makes none
            // while it plays; more are made as their links come.
            if (l.rate != rate_ && resamplers_.size() < kMaxResamplers && !resamplerFor(l.rate))
                return engine::kErrorFormat;
            src += l.srcLen;
            out += l.outLen;
            links_.push_back(l);
        }
        length_ = uniform_ ? std::int64_t(ov_pcm_total(&vf_, -1)) : out;
        if (length_ <= 0) return engine::kErrorFileFormat;
        if (!uniform_) {
            // Sized here: reading, on the mixer thread too, does not allocate.
            stage_.resize(kChunk * std::size_t(outChannels_));
            made_.resize(kChunk * std::size_t(outChannels_));
            enterLink(0, 0, 0);
        }
        return engine::kOk;
    }

private:
    static constexpr std::size_t kChunk = 1024;
    static constexpr long kMinRate = 1000, kMaxRate = 384000;
    // 2^40 frames: 33 days at the highest rate; times any rate, still far below 2^63.
    static constexpr std::int64_t kMaxFrames = std::int64_t(1) << 40;
    static constexpr long kMaxLinks = 512;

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

    // Starts reading link `k`, `outDone` of its output frames and `srcDone` of its own in.
    void enterLink(std::size_t k, std::int64_t outDone, std::int64_t srcDone) {
        link_ = k;
        linkOut_ = outDone;
        linkSrc_ = srcDone;
        srcEnded_ = false;
        stageOff_ = stageLen_ = 0;
        soxr_ = nullptr;
        if (k < links_.size() && links_[k].rate != rate_) {
            soxr_ = resamplerFor(links_[k].rate);
            if (!soxr_) link_ = links_.size();  // no memory for it: the data end here
        }
        if (soxr_) soxr_clear(soxr_);
    }

    // The resampler from `rate` to the channel's, made if need be in place of the one used
    // longest ago; null when it cannot be made.
    soxr_t resamplerFor(int rate) {
        ++uses_;
        for (Resampler& r : resamplers_) {
            if (r.rate == rate) {
                r.lastUse = uses_;
                return r.soxr;
            }
        }
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t err = nullptr;
        soxr_t made = soxr_create(rate, rate_, unsigned(outChannels_), &err, &io, &q, nullptr);
        if (err || !made) {
            if (made) soxr_delete(made);
            return nullptr;
        }
        if (resamplers_.size() < kMaxResamplers) {
            resamplers_.push_back({rate, made, uses_});
        } else {
            auto oldest = std::min_element(resamplers_.begin(), resamplers_.end(),
                                           [](const Resampler& a, const Resampler& b) { return a.lastUse < b.lastUse; });
            soxr_delete(oldest->soxr);
            *oldest = {rate, made, uses_};
        }
        return made;
    }

    // Up to `frames` frames of the current link, mapped onto the output's channels, as
    // interleaved floats. 0 when the link's data are over.
    std::size_t pullLink(float* dst, std::size_t frames) {
        const Link& l = links_[link_];
        std::size_t done = 0;
        while (done < frames && linkSrc_ < l.srcLen) {
            const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(frames - done), l.srcLen - linkSrc_));
            float** pcm = nullptr;
            int section = 0;
            const long got = ov_read_float(&vf_, &pcm, int(std::min<std::size_t>(want, 4096)), &section);
            if (got == OV_HOLE) continue;
            if (got <= 0 || section != int(link_)) {  // data shorter than the link claims
                linkSrc_ = l.srcLen;
                needSeek_ = true;  // the next link is entered by a seek
                break;
            }
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < outChannels_; ++c)
                    dst[(done + std::size_t(i)) * std::size_t(outChannels_) + std::size_t(c)] = l.map.sample(pcm, c, i);
            done += std::size_t(got);
            linkSrc_ += got;
        }
        return done;
    }

    // Any link at the channel's rate and layout: each link gives exactly its length.
    std::size_t readMapped(std::int16_t* out, std::size_t frames) {
        const std::size_t ch = std::size_t(outChannels_);
        std::size_t done = 0;
        std::vector<float>& made = made_;
        while (done < frames && link_ < links_.size()) {
            const Link& l = links_[link_];
            if (linkOut_ >= l.outLen) {
                const std::size_t next = link_ + 1;
                if (next < links_.size() && (needSeek_ || linkSrc_ != l.srcLen)) {
                    if (ov_pcm_seek(&vf_, links_[next].srcStart) != 0) break;
                }
                needSeek_ = false;
                enterLink(next, 0, 0);
                continue;
            }
            const std::size_t want = std::size_t(std::min<std::int64_t>({std::int64_t(frames - done), l.outLen - linkOut_, std::int64_t(kChunk)}));
            std::size_t got = 0;
            if (!soxr_) {
                got = pullLink(made.data(), want);
            } else {
                got = resampleLink(made.data(), want);
            }
            if (got == 0) {  // the link's data ended short of its length: silence
                got = want;
                std::fill(made.begin(), made.begin() + long(got * ch), 0.0f);
            }
            for (std::size_t i = 0; i < got * ch; ++i) out[done * ch + i] = toS16(made[i]);
            done += got;
            linkOut_ += std::int64_t(got);
        }
        return done;
    }

    // Up to `frames` output frames of the current link through the resampler; 0 once it is
    // drained.
    std::size_t resampleLink(float* dst, std::size_t frames) {
        const std::size_t ch = std::size_t(outChannels_);
        std::size_t total = 0;
        while (total < frames) {
            if (stageOff_ == stageLen_ && !srcEnded_) {
                stageLen_ = pullLink(stage_.data(), kChunk);
                stageOff_ = 0;
                if (stageLen_ == 0) srcEnded_ = true;
            }
            std::size_t used = 0, made = 0;
            if (srcEnded_) {
                soxr_process(soxr_, nullptr, 0, nullptr, dst + total * ch, frames - total, &made);
            } else {
                soxr_process(soxr_, stage_.data() + stageOff_ * ch, stageLen_ - stageOff_, &used, dst + total * ch,
                             frames - total, &made);
                stageOff_ += used;
            }
            total += made;
            if (made == 0 && srcEnded_) break;
        }
        return total;
    }

    static std::int16_t toS16(float v) {
        if (!std::isfinite(v)) return 0;
        const float s = v * 32768.0f;
        if (s >= 32767.0f) return 32767;
        if (s <= -32768.0f) return -32768;
        return static_cast<std::int16_t>(s < 0 ? s - 0.5f : s + 0.5f);
    }
    // The file as libvorbisfile reads it: links that reuse a serial number renumbered.
    struct Source {
        std::FILE* file = nullptr;
        std::shared_ptr<const std::vector<OggPagePatch>> patches;
        std::int64_t pos = 0;  // kept here: the patches need it on every read

        static std::size_t read(void* ptr, std::size_t size, std::size_t count, void* self) {
            auto& s = *static_cast<Source*>(self);
            const std::size_t n = std::fread(ptr, size, count, s.file);
            if (s.patches) applyOggPatches(*s.patches, s.pos, static_cast<unsigned char*>(ptr), n * size);
            s.pos += std::int64_t(n * size);
            return n;
        }
        static int seek(void* self, ogg_int64_t offset, int whence) {
            auto& s = *static_cast<Source*>(self);
            const int r = fseeko(s.file, off_t(offset), whence);
            s.pos = std::int64_t(ftello(s.file));
            return r;
        }
        static int close(void* self) { return std::fclose(static_cast<Source*>(self)->file); }
        // libvorbisfile's tell returns long: files past 2 GiB need it 64 bits wide.
        static_assert(sizeof(long) >= sizeof(std::int64_t), "the Ogg reader needs a 64-bit long");
        static long tell(void* self) { return long(static_cast<Source*>(self)->pos); }
        static ov_callbacks callbacks() { return ov_callbacks{read, seek, close, tell}; }
    };
    Source source_;
    OggVorbis_File vf_{};
    bool opened_ = false;
    int rate_ = 0;
    int outChannels_ = 0;
    std::int64_t length_ = 0;
    bool uniform_ = true;  // every link at the first one's rate and layout, at most stereo

    // Reading link by link (not uniform).
    std::vector<Link> links_;
    std::size_t link_ = 0;
    std::int64_t linkOut_ = 0;  // output frames given of the current link
    std::int64_t linkSrc_ = 0;  // the link's own frames decoded
    bool needSeek_ = false;
    struct Resampler {
        int rate = 0;
        soxr_t soxr = nullptr;
        std::uint64_t lastUse = 0;
    };
    // A few of the rates of links not at rate_, a few hundred KB each: a file of many short
    // links at many rates keeps no more.
    static constexpr std::size_t kMaxResamplers = 4;
    std::vector<Resampler> resamplers_;
    std::uint64_t uses_ = 0;
    soxr_t soxr_ = nullptr;                           // the current link's, or null
    bool srcEnded_ = false;
    std::vector<float> stage_, made_;  // decoded and mapped frames; frames ready to convert
    std::size_t stageOff_ = 0, stageLen_ = 0;
};

}  // namespace

OpenResult openVorbis(const std::string& path) {
    auto d = std::make_unique<VorbisDecoder>();
    OpenResult r;
    r.error = d->open(path);
    if (r.error == engine::kOk) r.decoder = std::move(d);
    return r;
}

}  // namespace engine
