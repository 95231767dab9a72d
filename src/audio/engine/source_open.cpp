// Opening a file: read its head, tell the format, hand it to the right decoder.
#include "bass.h"
#include "decoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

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
