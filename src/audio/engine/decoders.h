// Internal to the engine: the decoder behind each supported format, and the content sniffer
// that chooses one. Any thread; a decoder is used by one thread at a time.
#pragma once

#include "decoder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class FileFormat { Unknown, Wave, Aiff, Ogg, Mpeg, Module };

// Tells the format from the first bytes of a file (`head`) and the file's size.
FileFormat sniffFormat(const std::vector<std::uint8_t>& head, std::uint64_t fileSize);
// Bytes sniffFormat wants to see from the start of a file.
std::size_t sniffHeadSize();

OpenResult openMpeg(const std::string& path);
OpenResult openVorbis(const std::string& path);
OpenResult openSndfile(const std::string& path);
OpenResult openModule(const std::string& path);

// A page whose serial number libvorbisfile must read as another: the bytes that change.
struct OggPagePatch {
    std::int64_t offset = 0;  // of the page in the file
    unsigned char serial[4] = {};
    unsigned char crc[4] = {};
};

struct OggLinks {
    // The links follow one another, no stream coming back after a later link began.
    bool inOrder = false;
    long count = 0;  // links in the file
    // Pages of links that reuse an earlier link's serial number, renumbered; by offset. Null
    // when no link does.
    std::shared_ptr<const std::vector<OggPagePatch>> patches;
};

// Examines the chained Ogg file open as `file`. Reads the whole file the first time; leaves it
// at its start.
OggLinks examineOggLinks(std::FILE* file);
// Applies the patches that fall in `n` bytes read at file offset `at` to those bytes.
void applyOggPatches(const std::vector<OggPagePatch>& patches, std::int64_t at, unsigned char* data, std::size_t n);

}  // namespace engine
