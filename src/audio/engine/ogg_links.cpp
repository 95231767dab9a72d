// libvorbisfile trusts that an Ogg file is links one after another, each a group of streams
// that its first pages begin: a page of a stream that has ended, or that never began, sends its
// seek code through freed decoder state and into a negative-length copy. Such a file is
// damaged; it is refused before the library sees it.
//
// It also finds links only where the serial number changes. Two recordings joined with cat
// often share one (an encoder that seeds its numbers with the clock, run twice in a second):
// the library then takes the second for more of the first, measures the file as the first
// alone and decodes the second's packets with the first's set-up, as loud noise when their
// layouts differ. Such a link is given a number of its own in what the library reads.
#include "decoders.h"
#include "file_facts.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace engine {

namespace {

struct Walk {
    bool inOrder = true;
    bool reused = false;           // a link begins a stream with an earlier link's number
    long links = 0;
    std::set<std::uint32_t> serials;  // every number in the file
};

// Reads every page of `file` in order; `onPage(page, offset, link, reused)` sees each, with its
// link's index and whether it is the first page of a stream that reuses an earlier link's
// number. Stops early once the file is out of order.
template <typename OnPage>
Walk walkLinks(std::FILE* file, OnPage onPage) {
    Walk w;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::vector<std::uint32_t> current;  // the numbers of the streams of the link being read
    std::set<std::uint32_t> earlier;     // of the links before it
    bool lastWasBos = false;
    int link = -1;
    std::int64_t offset = 0;  // of the next byte ogg_sync_pageseek looks at
    const auto has = [&](std::uint32_t s) { return std::find(current.begin(), current.end(), s) != current.end(); };
    std::rewind(file);
    while (w.inOrder) {
        ogg_page page;
        const long got = ogg_sync_pageseek(&sync, &page);
        if (got == 0) {
            char* buffer = ogg_sync_buffer(&sync, 1 << 16);
            const std::size_t n = buffer ? std::fread(buffer, 1, 1 << 16, file) : 0;
            if (n == 0) break;
            ogg_sync_wrote(&sync, long(n));
            continue;
        }
        if (got < 0) {  // bytes between pages, skipped as the library skips them
            offset -= got;
            continue;
        }
        const auto serial = std::uint32_t(ogg_page_serialno(&page));
        bool bosReused = false;
        if (ogg_page_bos(&page)) {
            // First pages after other pages begin a new link.
            if (!lastWasBos) {
                earlier.insert(current.begin(), current.end());
                current.clear();
                ++link;
            }
            if (has(serial)) w.inOrder = false;
            bosReused = earlier.count(serial) != 0;
            w.reused = w.reused || bosReused;
            current.push_back(serial);
            lastWasBos = true;
        } else {
            // Every page belongs to a stream of the link being read, begun by its first page.
            if (!has(serial)) w.inOrder = false;
            lastWasBos = false;
        }
        w.serials.insert(serial);
        if (w.inOrder) onPage(page, offset, link, bosReused);
        offset += got;
    }
    ogg_sync_clear(&sync);
    std::rewind(file);
    w.links = link + 1;
    return w;
}

OggLinks examine(std::FILE* file) {
    OggLinks result;
    const Walk first = walkLinks(file, [](const ogg_page&, std::int64_t, int, bool) {});
    result.inOrder = first.inOrder;
    result.count = first.links;
    if (!first.inOrder || !first.reused) return result;
    // Again, numbering each link's reused streams afresh with numbers the file does not hold.
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> fresh;  // (link, number) -> new number
    std::set<std::uint32_t> taken = first.serials;
    std::uint32_t next = 0x564E0001u;
    auto patches = std::make_shared<std::vector<OggPagePatch>>();
    std::vector<unsigned char> copy;
    walkLinks(file, [&](const ogg_page& page, std::int64_t offset, int link, bool reused) {
        const auto serial = std::uint32_t(ogg_page_serialno(&page));
        if (reused) {
            while (taken.count(next)) ++next;
            taken.insert(next);
            fresh[{link, serial}] = next;
        }
        const auto f = fresh.find({link, serial});
        if (f == fresh.end()) return;
        // The page as the library will read it: the new number, and its checksum over that.
        copy.assign(page.header, page.header + page.header_len);
        copy.insert(copy.end(), page.body, page.body + page.body_len);
        ogg_page renumbered{copy.data(), page.header_len, copy.data() + page.header_len, page.body_len};
        for (int i = 0; i < 4; ++i) copy[std::size_t(14 + i)] = static_cast<unsigned char>(f->second >> (8 * i));
        ogg_page_checksum_set(&renumbered);
        OggPagePatch p;
        p.offset = offset;
        std::memcpy(p.serial, copy.data() + 14, 4);
        std::memcpy(p.crc, copy.data() + 22, 4);
        patches->push_back(p);
    });
    result.patches = std::move(patches);
    return result;
}

}  // namespace

OggLinks examineOggLinks(std::FILE* file) {
    // Once per file: the play, scan and helper channels of one load each open it.
    // Keyed by the file open here, not by the path, which may name another file by now.
    FileKey key;
    const bool keyed = fileKeyOf(fileno(file), key);
    static FileFacts<OggLinks> examined;
    OggLinks links;
    if (keyed && examined.find(key, links)) return links;
    links = examine(file);
    if (keyed && links.inOrder) examined.storeIfUnchanged(key, fileno(file), links);
    return links;
}

void applyOggPatches(const std::vector<OggPagePatch>& patches, std::int64_t at, unsigned char* data, std::size_t n) {
    // The patched bytes lie 14 to 25 bytes into their page.
    auto it = std::lower_bound(patches.begin(), patches.end(), at - 26,
                               [](const OggPagePatch& p, std::int64_t v) { return p.offset < v; });
    const std::int64_t end = at + std::int64_t(n);
    for (; it != patches.end() && it->offset + 14 < end; ++it) {
        for (int i = 0; i < 4; ++i) {
            const std::int64_t s = it->offset + 14 + i, c = it->offset + 22 + i;
            if (s >= at && s < end) data[s - at] = it->serial[i];
            if (c >= at && c < end) data[c - at] = it->crc[i];
        }
    }
}

}  // namespace engine
