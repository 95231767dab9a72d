// Internal to the engine: what was learnt of a file by reading it whole (an exact length, a
// check passed), kept so that opening it again is cheap. Keyed by what stat says of the open
// file: device, inode, size, modification and change time. A file replaced by another (a
// rename over it, or a rewrite that puts the old modification time back) has a new inode or a
// new change time. A fact is kept only when the file did not change while it was read and its
// change time lies far enough in the past that a later write cannot carry the same time stamp.
// Any thread.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>

namespace engine {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    auto tied() const { return std::tie(device, inode, size, mtimeNs, ctimeNs); }
    bool operator<(const FileKey& o) const { return tied() < o.tied(); }
    bool operator==(const FileKey& o) const { return tied() == o.tied(); }
};

inline bool fileKeyOf(int fd, FileKey& key) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    key = FileKey{st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return true;
}

// How long ago a file must have last changed for facts about it to be kept. File systems stamp
// times from a coarse clock (a few ms here, seconds on some), so a file changed twice within
// one tick keeps its change time. Settable for tests.
inline std::atomic<std::int64_t>& fileFactsSettleNs() {
    static std::atomic<std::int64_t> ns{2'000'000'000};
    return ns;
}

template <typename Fact>
class FileFacts {
public:
    bool find(const FileKey& k, Fact& fact) {
        std::lock_guard<std::mutex> g(mutex_);
        const auto it = facts_.find(k);
        if (it == facts_.end()) return false;
        fact = it->second;
        return true;
    }
    // Keeps `fact`, learnt from the file open as `fd` that had key `k` before it was read,
    // when the file is still as it was and settled.
    void storeIfUnchanged(const FileKey& k, int fd, const Fact& fact) {
        FileKey now;
        if (!fileKeyOf(fd, now) || !(now == k)) return;
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        if (std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec - k.ctimeNs < fileFactsSettleNs().load()) return;
        std::lock_guard<std::mutex> g(mutex_);
        if (facts_.size() > 10000) facts_.clear();
        facts_[k] = fact;
    }

private:
    std::mutex mutex_;
    std::map<FileKey, Fact> facts_;  // guarded by mutex_
};

}  // namespace engine
