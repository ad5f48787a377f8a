#pragma once
// Watches folders for changes and hands each change to a handler. One thread of its own
// blocks on the watches' inotify descriptors and on a wake-up descriptor; it never polls.
// A watch covers the folder and every folder below it, including folders created or moved
// in later. Handlers are called on that thread, one at a time; a handler must not start or
// stop watches from inside a notification.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::watch {

class CDirectoryChangeHandler;

class CDirectoryChangeWatcher {
public:
    CDirectoryChangeWatcher();
    // Stops every watch and the thread.
    ~CDirectoryChangeWatcher();
    CDirectoryChangeWatcher(const CDirectoryChangeWatcher&) = delete;
    CDirectoryChangeWatcher& operator=(const CDirectoryChangeWatcher&) = delete;

    // Starts watching `directory` (and everything below it) for `handler`, which must
    // outlive the watch or detach itself. 0 when the watch runs, else an errno value
    // (ENOENT, ENOTDIR, EACCES, EMFILE, ENOSPC when the system's watch limit is reached...).
    int WatchDirectory(const std::wstring& directory, CDirectoryChangeHandler* handler);

    // Stops every watch and ends the thread. False when the thread never started.
    bool UnwatchAllDirectories();
    // Stops the watch of `directory`, compared without regard to case. False when no watch
    // has that folder (an empty path finds none).
    bool UnwatchDirectory(const std::wstring& directory);
    // Stops every watch that uses `handler`. False when none did.
    bool UnwatchDirectory(CDirectoryChangeHandler* handler);

    bool IsWatchingDirectory(const std::wstring& directory) const;
    int NumWatchedDirectories() const;

private:
    struct WatchRecord;

    void WorkerMain();
    void RunWorker();
    void Wake();
    // Asks the thread to stop `record` and waits until it has; the record stays in the list.
    // False when another caller is already stopping it.
    bool StopRecord(std::unique_lock<std::mutex>& lock, WatchRecord* record);
    void EraseRecord(WatchRecord* record);

    mutable std::mutex lock_;
    std::condition_variable stopped_;
    std::vector<std::unique_ptr<WatchRecord>> records_;
    std::thread worker_;
    int wakeFd_ = -1;
    bool quit_ = false;
    bool workerAlive_ = false;
};

}  // namespace kivo::watch
