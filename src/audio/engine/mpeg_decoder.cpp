// MPEG audio (layers I, II, III) through libmpg123, as signed 16-bit at the file's own rate.
#include "bass.h"
#include "decoders.h"

#include <mpg123.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <sys/stat.h>

namespace engine {
namespace {

// Exact lengths of files that had to be scanned, so that measuring a list again is cheap.
// Keyed by path, size and modification time; any thread.
struct LengthKey {
    std::string path;
    off_t size;
    std::int64_t mtimeNs;
    bool operator<(const LengthKey& o) const { return std::tie(path, size, mtimeNs) < std::tie(o.path, o.size, o.mtimeNs); }
};

class ScannedLengths {
public:
    bool find(const LengthKey& k, std::int64_t& length) {
        std::lock_guard<std::mutex> g(mutex_);
        const auto it = lengths_.find(k);
        if (it == lengths_.end()) return false;
        length = it->second;
        return true;
    }
    void store(const LengthKey& k, std::int64_t length) {
        std::lock_guard<std::mutex> g(mutex_);
        if (lengths_.size() > 10000) lengths_.clear();
        lengths_[k] = length;
    }

private:
    std::mutex mutex_;
    std::map<LengthKey, std::int64_t> lengths_;  // guarded by mutex_
};

ScannedLengths& scannedLengths() {
    static ScannedLengths cache;
    return cache;
}

bool lengthKeyOf(const std::string& path, LengthKey& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    key = LengthKey{path, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

struct Mpg123Handle {
    mpg123_handle* h = nullptr;
    Mpg123Handle() { h = mpg123_new(nullptr, nullptr); }
    ~Mpg123Handle() {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
    Mpg123Handle(const Mpg123Handle&) = delete;
    Mpg123Handle& operator=(const Mpg123Handle&) = delete;
};

class MpegDecoder final : public Decoder {
public:
    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::int64_t lengthFrames() const override { return length_; }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const std::size_t frameBytes = std::size_t(channels_) * 2;
        std::size_t doneBytes = 0;
        unsigned char* dst = reinterpret_cast<unsigned char*>(out);
        while (doneBytes < frames * frameBytes) {
            std::size_t got = 0;
            const int rc = mpg123_read(mh_.h, dst + doneBytes, frames * frameBytes - doneBytes, &got);
            doneBytes += got;
            if (rc == MPG123_NEW_FORMAT) continue;  // same format forced; keep reading
            if (rc != MPG123_OK || got == 0) break;
        }
        return doneBytes / frameBytes;
    }

    bool seek(std::int64_t frame) override {
        if (frame < 0 || frame > length_) return false;
        return mpg123_seek(mh_.h, static_cast<off_t>(frame), SEEK_SET) >= 0;
    }

    void prepareForSeeking() override {
        if (!scanned_) {
            const off_t here = mpg123_tell(mh_.h);
            mpg123_scan(mh_.h);
            mpg123_seek(mh_.h, here, SEEK_SET);
            scanned_ = true;
        }
    }

    int open(const std::string& path) {
        initLibraryOnce();
        if (!mh_.h) return BASS_ERROR_MEM;
        // Setting the flags replaces them: keep the defaults (gapless among them) and add quiet.
        long flags = 0;
        double unused = 0;
        mpg123_getparam(mh_.h, MPG123_FLAGS, &flags, &unused);
        mpg123_param(mh_.h, MPG123_FLAGS, flags | MPG123_GAPLESS | MPG123_QUIET, 0);
        mpg123_format_none(mh_.h);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(mh_.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(mh_.h, path.c_str()) != MPG123_OK) return BASS_ERROR_FILEOPEN;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(mh_.h, &rate, &channels, &encoding) != MPG123_OK) return BASS_ERROR_FILEFORM;
        if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate <= 0) return BASS_ERROR_FORMAT;
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        long encoderDelay = -1;
        double unusedF = 0;
        // Only a LAME tag gives the exact, gapless length; otherwise the length is an estimate
        // (even for CBR, and whatever MPG123_ACCURATE says) until the file is scanned.
        const bool tagged = mpg123_getstate(mh_.h, MPG123_ENC_DELAY, &encoderDelay, &unusedF) == MPG123_OK && encoderDelay >= 0;
        LengthKey key;
        const bool keyed = !tagged && lengthKeyOf(path, key);
        if (!keyed || !scannedLengths().find(key, length_)) {
            if (!tagged) {
                mpg123_scan(mh_.h);
                scanned_ = true;
            }
            length_ = mpg123_length(mh_.h);
            if (length_ <= 0) return BASS_ERROR_FILEFORM;
            if (keyed) scannedLengths().store(key, length_);
        }
        if (mpg123_seek(mh_.h, 0, SEEK_SET) < 0) return BASS_ERROR_FILEFORM;
        return BASS_OK;
    }

private:
    Mpg123Handle mh_;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    bool scanned_ = false;
};

}  // namespace

OpenResult openMpeg(const std::string& path) {
    auto d = std::make_unique<MpegDecoder>();
    OpenResult r;
    r.error = d->open(path);
    if (r.error == BASS_OK) r.decoder = std::move(d);
    return r;
}

}  // namespace engine
