#pragma once
// The file behind a CLog: where it is, the day it was opened, and the descriptor that whole
// entries are written to. Every member is used under `mutex`, held only for the day check,
// the reopening and the write of one finished entry.

#include <mutex>
#include <string>
#include <string_view>

class CLogSink {
public:
    CLogSink() = default;
    ~CLogSink();
    CLogSink(const CLogSink&) = delete;
    CLogSink& operator=(const CLogSink&) = delete;

    std::mutex mutex;

    // The steps of CLog::Open: close, store the path, set the old file aside, open (0600,
    // never through a link), write the start header, remember the day. The file stays closed
    // when it cannot be opened.
    void OpenLocked(const std::wstring& path);
    // Moves the file at the stored path into "logs" beside it, under a name carrying the time.
    void BackupLocked();
    void CloseLocked();
    // Writes one finished entry (UTF-8); lost when no file is open.
    void WriteLocked(std::string_view utf8);

    bool IsOpenLocked() const { return fd_ >= 0; }
    unsigned short DayLocked() const { return day_; }
    const std::wstring& PathLocked() const { return path_; }

    // The "logs" folder beside a log file.
    static std::wstring BackupFolder(const std::wstring& logPath);

private:
    int fd_ = -1;
    unsigned short day_ = 0xFFFF;
    std::wstring path_;
};

// The path of the log file opened last in this process (empty when none was).
std::wstring LastOpenedLogPath();
