#include "part_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

#include "engine_log.h"

namespace zul_ud {
namespace {

constexpr std::string_view kMarker = ".kivo-part-";
constexpr size_t kSuffixLength = 6;  // the XXXXXX of mkostemp
constexpr size_t kNameLimit = 200;   // room for the marker within NAME_MAX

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

// ".<anything>.kivo-part-XXXXXX"
bool IsPartFileName(std::string_view name) {
    if (name.size() < 1 + kMarker.size() + kSuffixLength || name.front() != '.') return false;
    std::string_view head = name.substr(0, name.size() - kSuffixLength);
    return head.size() > kMarker.size() + 1 &&
           head.compare(head.size() - kMarker.size(), kMarker.size(), kMarker) == 0;
}

void SplitTarget(const std::string& target, std::string& folder, std::string& name) {
    size_t slash = target.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    name = slash == std::string::npos ? target : target.substr(slash + 1);
}

// Folders already cleaned in this run: a part file left there later belongs to a download
// of this run, which always removes its own.
std::mutex g_cleanedMutex;
std::set<std::string> g_cleaned;

}  // namespace

int RemoveStalePartFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    const int dirFd = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir)) {
        if (!IsPartFileName(entry->d_name)) continue;
        int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        // A running download holds its part file's lock; a free lock means nobody writes it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

int CreatePartFile(const std::string& targetPath, std::string& partPath) {
    std::string folder;
    std::string name;
    SplitTarget(targetPath, folder, name);
    {
        // Under the lock: a part file that another download creates meanwhile is not seen
        // between its creation and its lock.
        std::lock_guard<std::mutex> lock(g_cleanedMutex);
        if (g_cleaned.insert(folder).second) RemoveStalePartFiles(folder);
    }

    if (name.size() > kNameLimit) name.resize(kNameLimit);
    std::string buf = folder + "." + name + std::string(kMarker) + "XXXXXX";
    std::lock_guard<std::mutex> lock(g_cleanedMutex);
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // a new file, never an existing name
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
