// Internal to the engine: what was learnt of a file by reading it whole (an exact length, a
// check passed), kept so that opening it again is cheap. Keyed by path, size and modification
// time, so a changed file is read again. Any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace engine {

struct FileKey {
    std::string path;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator<(const FileKey& o) const { return std::tie(path, size, mtimeNs) < std::tie(o.path, o.size, o.mtimeNs); }
};

inline bool fileKeyOf(const std::string& path, FileKey& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    key = FileKey{path, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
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
    void store(const FileKey& k, const Fact& fact) {
        std::lock_guard<std::mutex> g(mutex_);
        if (facts_.size() > 10000) facts_.clear();
        facts_[k] = fact;
    }

private:
    std::mutex mutex_;
    std::map<FileKey, Fact> facts_;  // guarded by mutex_
};

}  // namespace engine
