// Format detection by content. Order matters: container signatures first, then modules
// (whose loaders are strict), and MPEG last, because an MPEG decoder will resynchronise into
// almost any data and so must be shown real frames before it is trusted.
#include "decoders.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

// Checks the length first, so a head shorter than `at` plus the signature gives false instead of
// reading past its end.
bool startsWith(const std::vector<std::uint8_t>& h, std::size_t at, const char* sig) {
    const std::size_t n = std::strlen(sig);
    return h.size() >= at + n && std::memcmp(h.data() + at, sig, n) == 0;
}

struct MpegHeader {
    int version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer;    // 1, 2, 3
    int rate;
    std::size_t frameBytes;
};

// Reads four bytes at `p`, which the caller must hold (looksLikeMpeg checks `at + 4` against the
// head size). It rejects a bad sync and the values the MPEG audio header reserves, or marks free
// or bad: version 1, layer bits 0, bitrate index 0 or 15, rate index 3.
bool parseMpegHeader(const std::uint8_t* p, MpegHeader& out) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    if ((p[3] & 3) == 2) return false;  // reserved emphasis
    const int layer = 4 - layerBits;
    static const int kbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    // Row 0 holds MPEG-1; MPEG-2 and MPEG-2.5 share row 1. Layers 1 to 3 index 0 to 2.
    const int bitrate = kbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    int rate = rates[rateIndex];
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    std::size_t bytes;
    // Integer arithmetic. For MPEG-1 layer 3 at 128 kbps and 44100 Hz without padding, 144 *
    // 128000 / 44100 gives 417 bytes. Layer 1 counts four-byte slots: 32 kbps gives 12 * 32000 /
    // 44100 = 8, times 4 = 32 bytes.
    if (layer == 1) bytes = static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
    else if (layer == 2 || mpeg1) bytes = static_cast<std::size_t>(144 * bitrate / rate + padding);
    else bytes = static_cast<std::size_t>(72 * bitrate / rate + padding);
    out = MpegHeader{version, layer, rate, bytes};
    // A frame of at least four bytes moves the scan past its own header.
    return bytes >= 4;
}

// Skips any ID3v2 tags at the start; returns the offset of the first byte after them.
std::size_t skipId3v2(const std::vector<std::uint8_t>& h, bool& hadTag) {
    std::size_t at = 0;
    hadTag = false;
    while (startsWith(h, at, "ID3") && h.size() >= at + 10) {
        const std::uint8_t* p = h.data() + at;
        // Size bytes carry seven bits each, so a set top bit ends the skip. For example, 00 00 02
        // 01 gives (2 << 7) | 1 = 257, and the next tag is looked for at 10 + 257 = 267.
        if ((p[6] | p[7] | p[8] | p[9]) & 0x80) break;
        const std::size_t size = (std::size_t(p[6]) << 21) | (std::size_t(p[7]) << 14) |
                                 (std::size_t(p[8]) << 7) | std::size_t(p[9]);
        const bool footer = (p[5] & 0x10) != 0;
        // The offset may pass the head's end when a tag is longer than the bytes read.
        at += 10 + size + (footer ? 10 : 0);
        hadTag = true;
    }
    return at;
}

// Three consecutive, consistent frame headers at the start of the audio (or a shorter chain
// that ends exactly at the end of the file).
bool looksLikeMpeg(const std::vector<std::uint8_t>& h, std::uint64_t fileSize) {
    bool hadTag = false;
    std::size_t at = skipId3v2(h, hadTag);
    // A leading ID3v2 tag alone decides, provided the file has bytes after it; no frame is checked
    // then.
    if (hadTag) return at < fileSize;
    MpegHeader first{};
    int chained = 0;
    while (chained < 3) {
        // A file ending exactly after one or two whole frames passes; with no frame seen, an empty
        // file fails.
        if (at == fileSize && chained > 0) return true;
        // A chain running past the bytes read fails, even if the file goes on.
        if (at + 4 > h.size()) return false;
        MpegHeader cur{};
        if (!parseMpegHeader(h.data() + at, cur)) return false;
        if (chained == 0) first = cur;
        else if (cur.version != first.version || cur.layer != first.layer || cur.rate != first.rate) return false;
        at += cur.frameBytes;
        ++chained;
    }
    return true;
}

}  // namespace

std::size_t sniffHeadSize() {
    // At least 64 KiB, so that tags and three frames fit even where libopenmpt recommends less.
    return std::max<std::size_t>(openmpt::probe_file_header_get_recommended_size(), 64 * 1024);
}

FileFormat sniffFormat(const std::vector<std::uint8_t>& h, std::uint64_t fileSize) {
    if (h.empty()) return FileFormat::Unknown;
    if (startsWith(h, 0, "RIFF") && startsWith(h, 8, "WAVE")) return FileFormat::Wave;
    if (startsWith(h, 0, "FORM") && (startsWith(h, 8, "AIFF") || startsWith(h, 8, "AIFC"))) return FileFormat::Aiff;
    if (startsWith(h, 0, "OggS")) return FileFormat::Ogg;
    // libopenmpt gets at most its recommended size of the head, but the whole file's size.
    const std::size_t probeSize = std::min<std::size_t>(h.size(), openmpt::probe_file_header_get_recommended_size());
    const int probe = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                                 reinterpret_cast<const std::byte*>(h.data()), probeSize, fileSize);
    if (probe == openmpt::probe_file_header_result_success) return FileFormat::Module;
    if (looksLikeMpeg(h, fileSize)) return FileFormat::Mpeg;
    return FileFormat::Unknown;
}

}  // namespace engine
