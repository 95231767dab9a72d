// libvorbisfile trusts that an Ogg file is links one after another, each a group of streams
// that its first pages begin: a page of a stream that has ended, or that never began, sends its
// seek code through freed decoder state and into a negative-length copy. Such a file is
// damaged; it is refused before the library sees it.
#include "decoders.h"
#include "file_facts.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <vector>

namespace engine {

namespace {

bool linksInOrder(std::FILE* file) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::vector<int> current;  // the serial numbers of the streams of the link being read
    bool lastWasBos = false, ok = true;
    const auto has = [&](int s) { return std::find(current.begin(), current.end(), s) != current.end(); };
    std::rewind(file);
    while (ok) {
        ogg_page page;
        const int got = ogg_sync_pageout(&sync, &page);
        if (got == 0) {
            char* buffer = ogg_sync_buffer(&sync, 1 << 16);
            const std::size_t n = buffer ? std::fread(buffer, 1, 1 << 16, file) : 0;
            if (n == 0) break;
            ogg_sync_wrote(&sync, long(n));
            continue;
        }
        if (got < 0) continue;  // bytes between pages, skipped as the library skips them
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page)) {
            // First pages after other pages begin a new link. It may reuse an earlier link's
            // number (a file joined to itself): from here on that number's pages are its own.
            if (!lastWasBos) current.clear();
            if (has(serial)) ok = false;
            current.push_back(serial);
            lastWasBos = true;
        } else {
            // Every page belongs to a stream of the link being read, begun by its first page.
            if (!has(serial)) ok = false;
            lastWasBos = false;
        }
    }
    ogg_sync_clear(&sync);
    std::rewind(file);
    return ok;
}

}  // namespace

bool oggLinksInOrder(const std::string& path, std::FILE* file) {
    // Once per file: the play, scan and helper channels of one load each open it.
    FileKey key;
    const bool keyed = fileKeyOf(path, key);
    static FileFacts<bool> checked;
    bool ok = false;
    if (keyed && checked.find(key, ok)) return ok;
    ok = linksInOrder(file);
    if (keyed && ok) checked.store(key, ok);
    return ok;
}

}  // namespace engine
