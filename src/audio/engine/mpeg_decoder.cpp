// MPEG audio (layers I, II, III) through libmpg123, as signed 16-bit at the file's own rate.
#include "audio_engine.h"
#include "decoders.h"
#include "engine_offline.h"
#include "file_facts.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace engine {
namespace {

// Exact lengths of files that had to be scanned, so that measuring a list again is cheap.
FileFacts<std::int64_t>& scannedLengths() {
    static FileFacts<std::int64_t> cache;
    return cache;
}
std::atomic<std::uint64_t> lengthScans{0};  // counted for tests

// The stream size that a Xing/Info tag at the start claims, in bytes, counted from the file's
// start (ID3v2 tags ahead of it included); -1 without one. Two tagged files joined with cat
// carry the first one's tag, which then covers only its part.
std::int64_t taggedStreamBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    // ID3v2 tags may be megabytes of cover art: step from header to header, reading none of it
    // (a few tags at most, so that a file of nothing but tag headers is not walked whole).
    std::int64_t audioStart = 0;
    unsigned char id3[10];
    for (int tags = 0; tags < 16 && fseeko(f, off_t(audioStart), SEEK_SET) == 0 && std::fread(id3, 1, 10, f) == 10 &&
                       id3[0] == 'I' && id3[1] == 'D' && id3[2] == '3' && !((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80);
         ++tags) {
        const bool footer = (id3[5] & 0x10) != 0;
        audioStart += 10 + (footer ? 10 : 0) +
                      ((std::int64_t(id3[6]) << 21) | (std::int64_t(id3[7]) << 14) | (std::int64_t(id3[8]) << 7) |
                       std::int64_t(id3[9]));
    }
    std::vector<unsigned char> h(4096);
    h.resize(fseeko(f, off_t(audioStart), SEEK_SET) == 0 ? std::fread(h.data(), 1, h.size(), f) : 0);
    std::fclose(f);
    if (h.size() < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return -1;
    const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
    const bool mono = (h[3] >> 6) == 3;
    const std::size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (tag + 16 > h.size()) return -1;
    const auto be32 = [&](std::size_t i) {
        return (std::uint32_t(h[i]) << 24) | (std::uint32_t(h[i + 1]) << 16) | (std::uint32_t(h[i + 2]) << 8) | h[i + 3];
    };
    const bool xing = std::equal(h.begin() + long(tag), h.begin() + long(tag) + 4, "Xing") ||
                      std::equal(h.begin() + long(tag), h.begin() + long(tag) + 4, "Info");
    if (!xing) return -1;
    const std::uint32_t flags = be32(tag + 4);
    if (!(flags & 2)) return -1;
    return std::int64_t(be32(tag + 8 + ((flags & 1) ? 4 : 0))) + audioStart;
}

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// The file, read through stdio's buffer: libmpg123's own reader makes two read() calls per
// MPEG frame, which were most of the time of a scan (some 276,000 calls for an hour).
struct BufferedFile {
    std::FILE* f = nullptr;
    std::vector<char> buffer = std::vector<char>(256 * 1024);  // glibc ignores a size without a buffer
    ~BufferedFile() {
        if (f) std::fclose(f);
    }
    static mpg123_ssize_t read(void* h, void* buf, std::size_t n) {
        auto* f = static_cast<std::FILE*>(h);
        const std::size_t got = std::fread(buf, 1, n, f);
        return got == 0 && std::ferror(f) ? -1 : mpg123_ssize_t(got);
    }
    static off_t seek(void* h, off_t offset, int whence) {
        auto* f = static_cast<std::FILE*>(h);
        return fseeko(f, offset, whence) == 0 ? ftello(f) : off_t(-1);
    }
};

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
        // Joined parts may decode past the length: what plays is what the length says.
        frames = std::size_t(std::min<std::int64_t>(std::int64_t(frames), std::max<std::int64_t>(0, length_ - pos_)));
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
        pos_ += std::int64_t(doneBytes / frameBytes);
        return doneBytes / frameBytes;
    }

    bool seek(std::int64_t frame) override {
        if (frame < 0 || frame > length_) return false;
        if (mpg123_seek(mh_.h, static_cast<off_t>(frame), SEEK_SET) < 0) return false;
        pos_ = frame;
        return true;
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
        if (!mh_.h) return engine::kErrorMemory;
        // Setting the flags replaces them: keep the defaults (gapless among them) and add quiet.
        // ID3v2 tags are skipped by a seek: cover art need not be read to reach the sound.
        long flags = 0;
        double unused = 0;
        mpg123_getparam(mh_.h, MPG123_FLAGS, &flags, &unused);
        mpg123_param(mh_.h, MPG123_FLAGS, flags | MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
        mpg123_format_none(mh_.h);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(mh_.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        file_.f = std::fopen(path.c_str(), "rb");
        if (!file_.f) return engine::kErrorFileOpen;
        std::setvbuf(file_.f, file_.buffer.data(), _IOFBF, file_.buffer.size());
        if (mpg123_replace_reader_handle(mh_.h, &BufferedFile::read, &BufferedFile::seek, nullptr) != MPG123_OK ||
            mpg123_open_handle(mh_.h, file_.f) != MPG123_OK)
            return engine::kErrorFileOpen;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(mh_.h, &rate, &channels, &encoding) != MPG123_OK) return engine::kErrorFileFormat;
        if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate <= 0) return engine::kErrorFormat;
        rate_ = static_cast<int>(rate);
        channels_ = channels;
        // Parts joined with cat may change layout or rate: keep the format of the start, and
        // let libmpg123 convert what follows.
        mpg123_format_none(mh_.h);
        if (mpg123_format(mh_.h, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return engine::kErrorFormat;
        long encoderDelay = -1;
        double unusedF = 0;
        // Only a LAME tag gives the exact, gapless length; otherwise the length is an estimate
        // (even for CBR, and whatever MPG123_ACCURATE says) until the file is scanned.
        bool tagged = mpg123_getstate(mh_.h, MPG123_ENC_DELAY, &encoderDelay, &unusedF) == MPG123_OK && encoderDelay >= 0;
        if (tagged) {
            // Trust the tag only when its stream size accounts for the file (an ID3v1 or a
            // small APE tag may follow), and the file holds all it claims (a copy cut short
            // does not); otherwise scan, as for an untagged file.
            struct stat st {};
            const std::int64_t claimed = taggedStreamBytes(path);
            if (claimed >= 0 && ::fstat(fileno(file_.f), &st) == 0 &&
                (std::int64_t(st.st_size) > claimed + 4096 || std::int64_t(st.st_size) < claimed))
                tagged = false;
        }
        FileKey key;
        const bool keyed = !tagged && fileKeyOf(fileno(file_.f), key);
        if (!keyed || !scannedLengths().find(key, length_)) {
            if (!tagged) {
                mpg123_scan(mh_.h);
                scanned_ = true;
                ++lengthScans;
            }
            length_ = mpg123_length(mh_.h);
            // libmpg123 counts a part at another rate as if at the first: decode to count.
            if (!tagged && rateChangesAlong(path)) length_ = decodedFrames();
            if (length_ <= 0) return engine::kErrorFileFormat;
            if (keyed) scannedLengths().storeIfUnchanged(key, fileno(file_.f), length_);
        }
        if (mpg123_seek(mh_.h, 0, SEEK_SET) < 0) return engine::kErrorFileFormat;
        return engine::kOk;
    }

private:
    // Whether the frames that the scan indexed change sample rate along the file.
    bool rateChangesAlong(const std::string& path) {
        off_t* offsets = nullptr;
        off_t step = 0;
        std::size_t fill = 0;
        if (mpg123_index(mh_.h, &offsets, &step, &fill) != MPG123_OK || fill < 2) return false;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        int first = -1;
        bool changes = false;
        for (std::size_t i = 0; i < fill && !changes; ++i) {
            unsigned char h[4];
            if (fseeko(f, offsets[i], SEEK_SET) != 0 || std::fread(h, 1, 4, f) != 4) break;
            if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) continue;
            const int rate = ((h[1] >> 3) & 3) << 2 | ((h[2] >> 2) & 3);  // version and rate index
            if (first < 0) first = rate;
            changes = rate != first;
        }
        std::fclose(f);
        return changes;
    }

    // The frames a decode from the start gives, in the output format; -1 on failure.
    std::int64_t decodedFrames() {
        if (mpg123_seek(mh_.h, 0, SEEK_SET) < 0) return -1;
        std::vector<unsigned char> buf(1 << 16);
        std::int64_t bytes = 0;
        for (;;) {
            std::size_t got = 0;
            const int rc = mpg123_read(mh_.h, buf.data(), buf.size(), &got);
            bytes += std::int64_t(got);
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK || got == 0) break;
        }
        return bytes / (channels_ * 2);
    }

    BufferedFile file_;  // outlives mh_, which reads it until closed
    Mpg123Handle mh_;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t length_ = 0;
    std::int64_t pos_ = 0;
    bool scanned_ = false;
};

}  // namespace

OpenResult openMpeg(const std::string& path) {
    auto d = std::make_unique<MpegDecoder>();
    OpenResult r;
    r.error = d->open(path);
    if (r.error == engine::kOk) r.decoder = std::move(d);
    return r;
}

std::uint64_t mpegLengthScans() { return lengthScans.load(); }

}  // namespace engine
