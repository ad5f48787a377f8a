/*
 * Finds the per-user folders from the XDG variables or HOME, the running executable from
 * /proc/self/exe, and the program's run-time data folder, and it creates chains of directories.
 * XdgDir serves all four user folders. MakeChain serves both chain-creating functions, which
 * differ only in the mode they pass.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text.h"

namespace kivo::platform {
namespace {

// Trailing slashes are trimmed from the result, so "/xdg/data/" becomes "/xdg/data", while a lone
// "/" is kept.
std::wstring XdgDir(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    std::string dir;
    // A relative value is ignored. With HOME unset only the suffix remains, such as "/.config".
    if (value && value[0] == '/') {
        dir = value;
    } else {
        const char* home = std::getenv("HOME");
        dir = std::string(home ? home : "") + fallbackBelowHome;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return Utf8ToWide(dir);
}

}  // namespace

std::wstring ExecutablePath() {
    char buffer[PATH_MAX];
    // One byte is held back. readlink adds no terminator, so n is used as the length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    // A program replaced on disk while it runs (a package upgrade) reads as
    // "/usr/bin/Kivo (deleted)"; the path that starts it again is the one without the mark.
    constexpr std::string_view kDeleted = " (deleted)";
    struct stat st;
    // The mark is stripped only when no file with the marked name exists, so a real file whose
    // name ends in " (deleted)" keeps its name.
    if (path.ends_with(kDeleted) && ::lstat(path.c_str(), &st) != 0) {
        path.resize(path.size() - kDeleted.size());
    }
    return Utf8ToWide(path);
}

std::wstring UserDataDir() { return XdgDir("XDG_DATA_HOME", "/.local/share"); }
std::wstring UserConfigDir() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }
std::wstring UserCacheDir() { return XdgDir("XDG_CACHE_HOME", "/.cache"); }
std::wstring UserStateDir() { return XdgDir("XDG_STATE_HOME", "/.local/state"); }

namespace {

void MakeChain(const std::wstring& path, mode_t mode) {
    std::string narrow = WideToUtf8(path);
    size_t last = narrow.rfind('/');
    if (last == std::string::npos) return;
    // Starting at 1 skips the root slash, and stopping at `last` creates the final component only
    // when a "/" follows it: "/r/a/c/file.txt" creates /r, /r/a and /r/a/c.
    for (size_t pos = narrow.find('/', 1); pos != std::string::npos && pos <= last;
         pos = narrow.find('/', pos + 1)) {
        std::string prefix = narrow.substr(0, pos);
        // mkdir is subject to the umask and never changes the mode of an existing directory.
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            // Ignored, as the callers expect: a later open reports the real problem.
        }
    }
}

}  // namespace

void MakeSureDirectoryPathExists(const std::wstring& path) { MakeChain(path, 0755); }

void MakeSurePrivateDirectoryPathExists(const std::wstring& path) { MakeChain(path, 0700); }

int IsVistaOrLater() { return 1; }

std::wstring ResourceDir(const std::wstring& appDir, const std::wstring& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Lexically, so that the result reads "<prefix>/share/kivo/..." without "..".
    const fs::path installed =
        (fs::path(WideToUtf8(appDir)) / KIVO_DATADIR_FROM_BINDIR / WideToUtf8(name))
            .lexically_normal();
    // Only a directory counts; a regular file at this path falls through.
    if (fs::is_directory(installed, ec)) return Utf8ToWide(installed.string());
    // The folder beside the program is returned whether or not it exists.
    return appDir + L"/" + name;
}

}  // namespace kivo::platform
