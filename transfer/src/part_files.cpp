#include "part_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>

#include "common.h"
#include "engine_log.h"

namespace zul_ud {
namespace {

constexpr std::string_view kMarker = ".kivo-part-";
constexpr size_t kUniqueLength = 6;  // the XXXXXX of mkostemp
constexpr size_t kKeyLength = 16;    // hex digits of a content key
constexpr size_t kNameLimit = 200;   // room for the marker and key within NAME_MAX
// A keyed part file not written for this long belongs to a download nobody takes up again.
constexpr time_t kKeepUnwrittenSeconds = 7 * 24 * 3600;

enum class PartKind { kNone, kUnique, kKeyed };

bool AllOf(std::string_view text, bool (*accept)(char)) {
    for (char c : text)
        if (!accept(c)) return false;
    return true;
}
bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// ".<anything>.kivo-part-XXXXXX" (unique) or ".<anything>.kivo-part-<16 hex>" (keyed).
PartKind KindOf(std::string_view name, std::string_view* prefix = nullptr) {
    if (name.empty() || name.front() != '.') return PartKind::kNone;
    for (size_t length : {kKeyLength, kUniqueLength}) {
        if (name.size() < 2 + kMarker.size() + length) continue;
        std::string_view head = name.substr(0, name.size() - length);
        std::string_view tail = name.substr(name.size() - length);
        if (head.compare(head.size() - kMarker.size(), kMarker.size(), kMarker) != 0) continue;
        if (length == kKeyLength && AllOf(tail, IsLowerHex)) {
            if (prefix) *prefix = head;
            return PartKind::kKeyed;
        }
        if (length == kUniqueLength && AllOf(tail, IsAlnum)) {
            if (prefix) *prefix = head;
            return PartKind::kUnique;
        }
    }
    return PartKind::kNone;
}

// The umask, read without changing it (umask(2) would race with other threads).
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        mode_t m = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    m = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

void SplitTarget(const std::string& target, std::string& folder, std::string& name) {
    size_t slash = target.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    name = slash == std::string::npos ? target : target.substr(slash + 1);
}

// Folders already cleaned in this run: a part file left there later belongs to a download
// of this run, which removes its own or keeps it to be continued. Also serialises the making
// of part files against the removal of stale ones.
std::mutex g_cleanedMutex;
std::set<std::string> g_cleaned;

// Removes the part files of `folder` that `stale` selects and no running download holds.
template <typename Pred>
int RemovePartFiles(const std::string& folder, Pred stale) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view prefix;
        PartKind kind = KindOf(entry->d_name, &prefix);
        if (kind == PartKind::kNone) continue;
        int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        // A running download holds its part file's lock; a free lock means nobody writes it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            stale(std::string_view(entry->d_name), kind, prefix, now - st.st_mtime) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

std::string PartFileKey(const std::wstring& fileId, int32_t revision, int64_t size) {
    // FNV-1a over the id, the revision and the size: a name, not a protection.
    std::string text = ToUtf8(fileId) + '\n' + std::to_string(revision) + '\n' + std::to_string(size);
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[kKeyLength + 1];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

int RemoveStalePartFiles(const std::string& folder) {
    return RemovePartFiles(folder, [](std::string_view, PartKind kind, std::string_view,
                                      time_t age) {
        return kind == PartKind::kUnique || age > kKeepUnwrittenSeconds;
    });
}

bool RemovePartFileOf(const std::string& targetPath, const std::string& key) {
    std::string folder;
    std::string name;
    SplitTarget(targetPath, folder, name);
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    const std::string keyedName = "." + name + std::string(kMarker) + key;
    std::lock_guard<std::mutex> lock(g_cleanedMutex);
    return RemovePartFiles(folder, [&](std::string_view entry, PartKind, std::string_view, time_t) {
               return entry == keyedName;
           }) > 0;
}

int OpenPartFile(const std::string& targetPath, const std::string& key, int64_t fileSize,
                 std::string& partPath, int64_t* existing) {
    *existing = 0;
    std::string folder;
    std::string name;
    SplitTarget(targetPath, folder, name);
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    const std::string prefix = "." + name + std::string(kMarker);
    const std::string keyedName = prefix + key;

    // Under the lock: a part file that another download creates meanwhile is not seen
    // between its creation and its lock.
    std::lock_guard<std::mutex> lock(g_cleanedMutex);
    if (g_cleaned.insert(folder).second) RemoveStalePartFiles(folder);
    // Earlier content of this target (another revision or size) is not continued.
    RemovePartFiles(folder, [&](std::string_view entry, PartKind kind, std::string_view head,
                                time_t) {
        return kind == PartKind::kKeyed && head == prefix && entry != keyedName;
    });

    const std::string keyed = folder + keyedName;
    int fd = ::open(keyed.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != ELOOP) return -1;  // the folder is missing or not ours to write
    if (fd >= 0) {
        struct stat st;
        // Only a plain file of ours that no one else links to is continued; one that another
        // download holds (the same content into the same target twice) is left to it.
        bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                      st.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (usable) {
            int64_t size = st.st_size;
            if (size > fileSize) {
                if (::ftruncate(fd, 0) != 0) {
                    int err = errno;
                    ::close(fd);
                    errno = err;
                    return -1;
                }
                size = 0;
            }
            partPath = keyed;
            *existing = size;
            return fd;
        }
        ::close(fd);
    }

    std::string buf = folder + prefix + "XXXXXX";
    fd = ::mkostemp(buf.data(), O_CLOEXEC);  // a new file, never an existing name
    if (fd < 0) return -1;
    // Held until the descriptor is closed: the file is not stale while we write it.
    ::flock(fd, LOCK_EX | LOCK_NB);
    ::fchmod(fd, 0666 & ~ProcessUmask());  // mkostemp creates 0600; a download is a user file
    partPath = buf;
    return fd;
}

int CommitPartFile(int fd, const std::string& partPath, const std::string& targetPath) {
    int err = 0;
    if (::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) return err;
    if (::rename(partPath.c_str(), targetPath.c_str()) != 0) return errno;
    // The rename itself reaches the disk with the folder.
    std::string folder;
    std::string name;
    SplitTarget(targetPath, folder, name);
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) {
        LogEngineError("the folder of " + targetPath + " could not be flushed: errno " +
                       std::to_string(errno));
    }
    if (dirFd >= 0) ::close(dirFd);
    return 0;
}

}  // namespace zul_ud
