/*
 * Owns the log's file descriptor, and the shown callers hold the sink's mutex around each Locked
 * method. Opening closes the old descriptor and moves the old file into the "logs" folder under a
 * time-stamped name. It then truncates a fresh private file, records its path for backup expiry
 * and writes a dated header.
 */
#include "log_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// The most recently opened log, for the static expiry of its backups.
std::mutex g_lastMutex;
std::wstring g_lastPath;

std::wstring FormatTime(const kivo::platform::LocalTime& t, const wchar_t* format) {
    wchar_t buffer[64];
    size_t n = std::wcsftime(buffer, 64, format, &t.tm);
    return std::wstring(buffer, n);
}

void WriteAll(int fd, std::string_view bytes) {
    // write may take only part of the text, so the loop continues from where it stopped and
    // retries calls interrupted by a signal.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk loses the rest of the entry, nothing more
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::wstring LastOpenedLogPath() {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    return g_lastPath;
}

CLogSink::~CLogSink() { CloseLocked(); }

std::wstring CLogSink::BackupFolder(const std::wstring& logPath) {
    size_t slash = logPath.rfind(L'/');
    // For example, "/var/a.log" gives "/var/logs", "a.log" gives "./logs" and "/a.log" gives
    // "//logs".
    std::wstring folder = slash == std::wstring::npos ? std::wstring(L".")
                          : slash == 0                ? std::wstring(L"/")
                                                      : logPath.substr(0, slash);
    return folder + L"/logs";
}

void CLogSink::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void CLogSink::BackupLocked() {
    if (path_.empty()) return;  // nothing to set aside
    kivo::platform::LocalTime now = kivo::platform::NowLocal();
    std::wstring folder = BackupFolder(path_);
    std::wstring backup =
        folder + L"/" + kivo::platform::FileNamePart(path_) + FormatTime(now, L".%Y%m%d%H%M%S.log");
    kivo::platform::MakePrivateDirectory(folder);
    kivo::platform::MoveFileReplace(path_, backup);  // no file yet is fine
}

void CLogSink::OpenLocked(const std::wstring& path) {
    CloseLocked();
    path_ = path;
    // The old file is moved aside before the open, whose O_TRUNC would otherwise erase it.
    BackupLocked();
    if (!path_.empty()) {
        fd_ = kivo::platform::OpenPrivateFile(kivo::platform::WideToUtf8(path_),
                                              O_WRONLY | O_TRUNC | O_APPEND);
        std::lock_guard<std::mutex> lock(g_lastMutex);
        g_lastPath = path_;
    }
    kivo::platform::LocalTime now = kivo::platform::NowLocal();
    wchar_t header[64];
    // Unlike the year and the month, the day is not zero-padded. With no file, WriteLocked skips
    // the header.
    std::swprintf(header, 64, L"\n\n\n【%04d-%02d-%d】\n\n", now.year, now.month, now.day);
    WriteLocked(kivo::platform::WideToUtf8(header));
    // TimeStamp compares this day with the current one to decide when to reopen.
    day_ = static_cast<unsigned short>(now.day);
}

void CLogSink::WriteLocked(std::string_view utf8) {
    if (fd_ >= 0) WriteAll(fd_, utf8);
}
