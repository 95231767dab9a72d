// Music modules through libopenmpt, rendered at 44,100 Hz stereo. The length is fixed at open
// from the module's duration; rendering is cut or padded with silence to exactly that length,
// so that length, positions and the end agree. Seeks land on row starts in libopenmpt, so an
// exact frame is reached by seeking to the row before it and rendering up to the frame.
#include "audio_engine.h"
#include "decoders.h"

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <vector>

namespace engine {
namespace {

constexpr int kRate = 44100;

class ModuleDecoder final : public Decoder {
public:
    int rate() const override { return kRate; }
    int channels() const override { return 2; }
    std::int64_t lengthFrames() const override { return length_; }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t(frames), length_ - pos_));
        std::size_t done = 0;
        while (done < want && !rendererEnded_) {
            const std::size_t got = module_->read_interleaved_stereo(kRate, want - done, out + done * 2);
            if (got == 0) rendererEnded_ = true;
            done += got;
        }
        if (done < want) std::memset(out + done * 2, 0, (want - done) * 2 * sizeof(std::int16_t));
        pos_ += std::int64_t(want);
        return want;
    }

    bool seek(std::int64_t frame) override {
        if (frame < 0 || frame > length_) return false;
        double target = double(frame) / kRate;
        double landed = module_->set_position_seconds(target);
        for (int tries = 0; tries < 8 && std::llround(landed * kRate) > frame; ++tries) {
            target -= 0.25;
            landed = module_->set_position_seconds(std::max(0.0, target));
        }
        std::int64_t at = std::llround(landed * kRate);
        if (at > frame) at = frame;  // cannot land before: accept the row start
        rendererEnded_ = false;
        std::int16_t scratch[2048];
        while (at < frame) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(1024, frame - at));
            const std::size_t got = module_->read_interleaved_stereo(kRate, n, scratch);
            if (got == 0) {
                rendererEnded_ = true;
                break;
            }
            at += std::int64_t(got);
        }
        pos_ = frame;
        return true;
    }

    int open(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return engine::kErrorFileOpen;
        std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return engine::kErrorFileOpen;
        try {
            std::map<std::string, std::string> ctls{
                {"play.at_end", "stop"}, {"dither", "0"}, {"seek.sync_samples", "1"}};
            static std::ostream quiet(nullptr);  // the loader logs warnings we do not show
            module_ = std::make_unique<openmpt::module>(data, quiet, ctls);
        } catch (...) {
            return engine::kErrorFileFormat;
        }
        const double seconds = module_->get_duration_seconds();
        if (!(seconds > 0) || !std::isfinite(seconds)) return engine::kErrorFileFormat;
        length_ = std::llround(seconds * kRate);
        return engine::kOk;
    }

private:
    std::unique_ptr<openmpt::module> module_;
    std::int64_t length_ = 0;
    std::int64_t pos_ = 0;
    bool rendererEnded_ = false;
};

}  // namespace

OpenResult openModule(const std::string& path) {
    auto d = std::make_unique<ModuleDecoder>();
    OpenResult r;
    r.error = d->open(path);
    if (r.error == engine::kOk) r.decoder = std::move(d);
    return r;
}

}  // namespace engine
