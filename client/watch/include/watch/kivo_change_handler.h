#pragma once
// The auto-backup handler: merges the watcher's changes per path into a table of pending
// changes and lets each entry settle. The settling pass (the main window's one-minute
// timer) takes every entry that has not changed for a minute out of the table and writes
// what it stands for to the log: "create dir:<path>", "upload file:<path>" or
// "<new> to <old>" for a rename. Nothing else is done with the changes.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "watch/directory_change_handler.h"

namespace kivo::watch {

struct PendingEntry {
    std::wstring path;      // the path the first notification named
    int flags = 0;          // CKivoChangeHandler::PendingFlag bits
    std::wstring newPath;   // the new name of a rename, else empty
    uint32_t lastTick = 0;  // creation or last modification
};

class CKivoChangeHandler : public CDirectoryChangeHandler {
public:
    enum PendingFlag : int {
        kPendingAdded = 1,
        kPendingRemoved = 2,
        kPendingModified = 4,
        kPendingRenamed = 8,
    };

    // Milliseconds an entry must stay unchanged before it settles, and the interval of the
    // main window's settling timer.
    static constexpr uint32_t kSettleMs = 60000;
    static constexpr int kSettleTimerMs = 60000;

    using TickSource = std::function<uint32_t()>;
    using LogSink = std::function<void(const std::wstring&)>;

    // Empty functions mean the system's millisecond tick and the kernel's log.
    explicit CKivoChangeHandler(TickSource tick = {}, LogSink log = {});
    ~CKivoChangeHandler() override;

    void OnFileAdded(const std::wstring& path) override;
    void OnFileRemoved(const std::wstring& path) override;
    void OnFileRenamed(const std::wstring& oldPath, const std::wstring& newPath) override;
    void OnFileModified(const std::wstring& path) override;

    // The settling pass: logs and removes every entry at least kSettleMs old.
    void SettlePendingChanges();

    // A copy of the table, keyed by path.
    std::map<std::wstring, PendingEntry> GetPendingChanges() const;

private:
    void Record(int flag, const std::wstring& path);
    void Log(const std::wstring& line) const;

    TickSource tick_;
    LogSink log_;
    mutable std::mutex tableLock_;
    std::map<std::wstring, PendingEntry> pending_;
};

}  // namespace kivo::watch
