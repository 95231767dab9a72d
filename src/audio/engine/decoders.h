// Internal to the engine: the decoder behind each supported format, and the content sniffer
// that chooses one. Any thread; a decoder is used by one thread at a time.
#pragma once

#include "decoder.h"

#include <cstdint>
#include <cstdio>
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

// Whether the links of the chained Ogg file `path`, open as `file`, follow one another, no
// stream coming back after a later link began. Reads the whole file the first time; leaves it
// at its start.
bool oggLinksInOrder(const std::string& path, std::FILE* file);

}  // namespace engine
