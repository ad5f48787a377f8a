/*
 * Wraps std::filesystem and POSIX calls for moving, listing and checking files and for owner-only
 * files and folders, converting each wide path to UTF-8 first. The std::filesystem calls take an
 * error_code, so failures come back as false or an empty list instead of exceptions.
 * EnsurePrivateFile is OpenPrivateFile followed by an immediate close.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/text.h"

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {
fs::path ToPath(const std::wstring& p) { return fs::path(WideToUtf8(p)); }
}  // namespace

bool MoveFileReplace(const std::wstring& from, const std::wstring& to) {
    std::error_code ec;
    fs::rename(ToPath(from), ToPath(to), ec);
    if (!ec) return true;
    // On one file system rename replaces `to` in a single step. Only a cross-device error falls
    // back to copying; any other error fails at once.
    if (ec != std::errc::cross_device_link) return false;
    fs::copy_file(ToPath(from), ToPath(to), fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // The result rests on the copy; a failure to remove the source afterwards is not reported.
    fs::remove(ToPath(from), ec);
    return true;
}

bool RemoveFile(const std::wstring& path) {
    std::error_code ec;
    return fs::remove(ToPath(path), ec);
}

bool FileExists(const std::wstring& path) {
    std::error_code ec;
    return fs::exists(ToPath(path), ec);
}

bool MakeDirectory(const std::wstring& path) {
    std::error_code ec;
    fs::create_directory(ToPath(path), ec);
    return !ec;
}

std::vector<std::wstring> ListFiles(const std::wstring& dir, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    std::error_code ec;
    fs::directory_iterator it(ToPath(dir), ec);
    if (ec) return names;
    std::string narrowPattern = WideToUtf8(pattern);
    for (const auto& entry : it) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        std::string name = entry.path().filename().string();
        // FNM_PERIOD keeps a wildcard from matching a leading dot, so "*.log" skips ".hidden.log".
        // Directories such as "sub.log" were already skipped above.
        if (::fnmatch(narrowPattern.c_str(), name.c_str(), FNM_PERIOD) == 0) {
            names.push_back(Utf8ToWide(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring FileNamePart(const std::wstring& path) {
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool MakePrivateDirectory(const std::wstring& path) {
    if (::mkdir(WideToUtf8(path).c_str(), 0700) == 0) return true;
    // Any EEXIST counts as success, and the mode of whatever already exists is left as it is.
    return errno == EEXIST;
}

int OpenPrivateFile(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    // fchmod runs only when group or other bits are set, and it keeps the owner bits, so 0644
    // becomes 0600. If fstat fails, the descriptor is returned unchanged.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
        ::fchmod(fd, st.st_mode & 0700) != 0) {
        // errno is saved around close so that the caller sees the error from fchmod.
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool EnsurePrivateFile(const std::wstring& path) {
    // O_RDWR without O_TRUNC leaves the content of an existing file intact.
    int fd = OpenPrivateFile(WideToUtf8(path), O_RDWR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace kivo::platform
