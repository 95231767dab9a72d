// Opening a file: read its head, tell the format, hand it to the right decoder.
#include "audio_engine.h"
#include "decoders.h"

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

void raisePeaks(const std::int16_t* s, std::size_t frames, int channels, int& left, int& right) {
    int l = left, r = right;
    if (channels == 2) {
        for (std::size_t i = 0; i < frames; ++i) {
            l = std::max(l, std::abs(int(s[2 * i])));
            r = std::max(r, std::abs(int(s[2 * i + 1])));
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i) l = std::max(l, std::abs(int(s[i])));
        r = std::max(r, l);
        l = r;
    }
    left = l;
    right = r;
}

std::size_t Decoder::readPeaks(std::size_t frames, std::int16_t* scratch, std::size_t scratchFrames, int& left,
                               int& right) {
    std::size_t total = 0;
    while (total < frames) {
        const std::size_t want = std::min(frames - total, scratchFrames);
        const std::size_t got = read(scratch, want);
        raisePeaks(scratch, got, channels(), left, right);
        total += got;
        if (got < want) break;
    }
    return total;
}

namespace {

// Sample rates that audio files really use; a header claiming more (or less) is damaged.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
// No stream format packs more frames into a byte (Vorbis: at most 4096 frames per packet of
// at least two bytes with its lacing): a longer claimed length is a lie.
constexpr std::uint64_t kMaxFramesPerByte = 2048;

// Refuses what a decoder opened but what its header cannot truthfully claim.
OpenResult checkClaims(OpenResult r, std::uint64_t fileSize, bool lengthBoundedByFile) {
    if (!r.decoder) return r;
    const int rate = r.decoder->rate();
    const int chans = r.decoder->channels();
    const std::int64_t length = r.decoder->lengthFrames();
    int error = engine::kOk;
    if (rate < kMinRate || rate > kMaxRate || (chans != 1 && chans != 2)) error = engine::kErrorFormat;
    else if (length <= 0 || (lengthBoundedByFile && std::uint64_t(length) / kMaxFramesPerByte > fileSize))
        error = engine::kErrorFileFormat;
    if (error != engine::kOk) {
        r.decoder.reset();
        r.error = error;
    }
    return r;
}

}  // namespace

OpenResult openSource(const std::string& path, SourceKind kind) {
    OpenResult fail;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail.error = engine::kErrorFileOpen;
        return fail;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail.error = engine::kErrorFileOpen;
        return fail;
    }
    std::vector<std::uint8_t> head(sniffHeadSize());
    std::size_t have = 0;
    while (have < head.size()) {
        const ssize_t n = ::read(fd, head.data() + have, head.size() - have);
        if (n < 0) {
            ::close(fd);
            fail.error = engine::kErrorFileOpen;
            return fail;
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    ::close(fd);
    head.resize(have);

    const std::uint64_t size = std::uint64_t(st.st_size);
    const FileFormat format = sniffFormat(head, size);
    if (kind == SourceKind::Music) {
        if (format != FileFormat::Module) {
            fail.error = engine::kErrorFileFormat;
            return fail;
        }
        // A module's length is what it renders to, not a claim: a few bytes may loop for long.
        return checkClaims(openModule(path), size, false);
    }
    switch (format) {
    case FileFormat::Wave:
    case FileFormat::Aiff: return checkClaims(openSndfile(path), size, true);
    case FileFormat::Ogg: return checkClaims(openVorbis(path), size, true);
    case FileFormat::Mpeg: return checkClaims(openMpeg(path), size, true);
    case FileFormat::Module:
    case FileFormat::Unknown: break;
    }
    fail.error = engine::kErrorFileFormat;
    return fail;
}

}  // namespace engine
