// Opening a file: read its head, tell the format, hand it to the right decoder.
#include "bass.h"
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

OpenResult openSource(const std::string& path, SourceKind kind) {
    OpenResult fail;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail.error = BASS_ERROR_FILEOPEN;
        return fail;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail.error = BASS_ERROR_FILEOPEN;
        return fail;
    }
    std::vector<std::uint8_t> head(sniffHeadSize());
    std::size_t have = 0;
    while (have < head.size()) {
        const ssize_t n = ::read(fd, head.data() + have, head.size() - have);
        if (n < 0) {
            ::close(fd);
            fail.error = BASS_ERROR_FILEOPEN;
            return fail;
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    ::close(fd);
    head.resize(have);

    const FileFormat format = sniffFormat(head, std::uint64_t(st.st_size));
    if (kind == SourceKind::Music) {
        if (format != FileFormat::Module) {
            fail.error = BASS_ERROR_FILEFORM;
            return fail;
        }
        return openModule(path);
    }
    switch (format) {
    case FileFormat::Wave:
    case FileFormat::Aiff: return openSndfile(path);
    case FileFormat::Ogg: return openVorbis(path);
    case FileFormat::Mpeg: return openMpeg(path);
    case FileFormat::Module:
    case FileFormat::Unknown: break;
    }
    fail.error = BASS_ERROR_FILEFORM;
    return fail;
}

}  // namespace engine
