// libvorbisfile trusts that a chained Ogg file is links one after another: a stream whose pages
// come back after a later link has begun sends its seek code through freed decoder state and
// into a negative-length copy. Such a file is damaged; it is refused before the library sees it.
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
    std::vector<int> current, ended;  // the serial numbers of the link being read; of earlier links
    bool lastWasBos = false, ok = true;
    const auto has = [](const std::vector<int>& v, int s) { return std::find(v.begin(), v.end(), s) != v.end(); };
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
            if (!lastWasBos) {  // the first page of a new link
                ended.insert(ended.end(), current.begin(), current.end());
                current.clear();
            }
            if (has(current, serial)) ok = false;
            // A link may reuse an earlier link's number (a file joined to itself): from here
            // on that number's pages are the new link's.
            ended.erase(std::remove(ended.begin(), ended.end(), serial), ended.end());
            current.push_back(serial);
            lastWasBos = true;
        } else {
            if (has(ended, serial)) ok = false;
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
