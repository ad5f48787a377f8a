/*
 * Runs one worker thread that polls an eventfd and one inotify tree per watched folder, and hands
 * the drained changes to each folder's handler. Callers add records under lock_ and start the
 * thread on the first successful watch. To stop a record, a caller marks it stopping, wakes the
 * thread and waits on stopped_. The thread closes the tree, calls OnWatchStopped, sets stopped and
 * notifies. Only then does the caller erase the record. Every handler call happens with lock_
 * held, so a handler that calls back into the watcher would deadlock.
 */
#include "watch/directory_change_watcher.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <system_error>

#include "inotify_tree.h"
#include "platform/text.h"
#include "watch/directory_change_handler.h"

namespace kivo::watch {
namespace {

// A record is delivered to only while kRunning; kStopping means one caller has claimed its stop,
// and others skip it.
constexpr int kRunning = 1;
constexpr int kStopping = 2;

// Compares character by character after towlower, once the lengths match, so "/Data/x" and
// "/data/X" count as one folder.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

// Keeps a lone "/" as it is; "/data//" becomes "/data".
std::wstring WithoutTrailingSlashes(std::wstring path) {
    while (path.size() > 1 && path.back() == L'/') path.pop_back();
    return path;
}

}  // namespace

// Owned by records_ and erased only after stopped is true, so the worker's raw pointers to it stay
// valid for a whole pass.
struct CDirectoryChangeWatcher::WatchRecord {
    std::wstring folder;
    CDirectoryChangeHandler* handler = nullptr;
    CInotifyTree tree;
    int state = kRunning;
    bool stopped = false;  // the thread has closed the tree and calls the handler no more
};

CDirectoryChangeWatcher::CDirectoryChangeWatcher() = default;

CDirectoryChangeWatcher::~CDirectoryChangeWatcher() { UnwatchAllDirectories(); }

int CDirectoryChangeWatcher::WatchDirectory(const std::wstring& directory,
                                            CDirectoryChangeHandler* handler) {
    // The folder is checked with stat and its tree is opened before lock_ is taken. A failure
    // there still reaches the handler through OnWatchStarted.
    if (!handler) return EINVAL;
    const std::wstring folder = WithoutTrailingSlashes(directory);
    if (folder.empty()) return EINVAL;
    const std::string root = platform::WideToUtf8(folder);
    struct stat info {};
    int error = 0;
    if (::stat(root.c_str(), &info) != 0) {
        error = errno;
    } else if (!S_ISDIR(info.st_mode)) {
        error = ENOTDIR;
    }
    auto record = std::make_unique<WatchRecord>();
    record->folder = folder;
    record->handler = handler;
    if (error == 0) error = record->tree.Open(root);
    std::lock_guard guard(lock_);
    // The thread and its eventfd are created only for the first successful watch, or after
    // UnwatchAllDirectories has joined the previous thread.
    if (error == 0 && !worker_.joinable()) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) {
            error = errno;
            wakeFd_ = -1;
        } else {
            quit_ = false;
            workerAlive_ = true;
            try {
                worker_ = std::thread(&CDirectoryChangeWatcher::WorkerMain, this);
            } catch (const std::system_error& e) {
                workerAlive_ = false;
                ::close(wakeFd_);
                wakeFd_ = -1;
                // A system_error with code 0 is reported as EAGAIN, so a failed start never looks
                // like success.
                error = e.code().value() != 0 ? e.code().value() : EAGAIN;
            }
        }
    }
    // Called under lock_ with the final error. On failure the record and its open tree are
    // destroyed when the function returns, and the handler is never attached.
    handler->OnWatchStarted(error, folder);
    if (error != 0) return error;
    handler->AttachWatch(this, folder);
    records_.push_back(std::move(record));
    // Makes the thread rebuild its poll set, which then includes the new record's inotify
    // descriptor.
    Wake();
    return 0;
}

// Adds 1 to the eventfd counter; any non-zero counter makes poll report the descriptor readable.
void CDirectoryChangeWatcher::Wake() {
    const uint64_t one = 1;
    // EAGAIN means the counter is already far above zero: the thread wakes anyway.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The wait releases lock_ while the thread closes the tree. If the thread has already ended
// (workerAlive_ false), the caller closes the tree and calls OnWatchStopped itself. Either way the
// handler's count is released exactly once, by the caller that claimed the stop.
bool CDirectoryChangeWatcher::StopRecord(std::unique_lock<std::mutex>& lock, WatchRecord* record) {
    if (record->state == kStopping) return false;
    record->state = kStopping;
    Wake();
    stopped_.wait(lock, [&] { return record->stopped || !workerAlive_; });
    if (!record->stopped) {  // the thread has ended: nothing reads the tree any more
        record->tree.Close();
        record->handler->OnWatchStopped(record->folder);
        record->stopped = true;
    }
    record->handler->ReleaseWatch();
    return true;
}

// Waking the waiters lets UnwatchAllDirectories re-scan once another caller has removed a record
// it was waiting on.
void CDirectoryChangeWatcher::EraseRecord(WatchRecord* record) {
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->get() == record) {
            records_.erase(it);
            stopped_.notify_all();
            return;
        }
    }
}

// Stops records one at a time and re-scans after each stop, since lock_ is released during every
// wait. Only then does it set quit_ and join the thread with lock_ released, because the thread
// takes lock_ before it can see quit_ and end.
bool CDirectoryChangeWatcher::UnwatchAllDirectories() {
    std::unique_lock lock(lock_);
    // A thread that ended after a poll error is still joinable, so it is joined here too.
    if (!worker_.joinable()) return false;
    while (!records_.empty()) {
        WatchRecord* running = nullptr;
        for (auto& record : records_) {
            if (record->state == kRunning) {
                running = record.get();
                break;
            }
        }
        if (!running) {  // the rest are being stopped by other callers
            stopped_.wait(lock);
            continue;
        }
        StopRecord(lock, running);
        EraseRecord(running);
    }
    quit_ = true;
    Wake();
    std::thread worker = std::move(worker_);
    lock.unlock();
    worker.join();
    lock.lock();
    ::close(wakeFd_);
    wakeFd_ = -1;
    quit_ = false;
    return true;
}

bool CDirectoryChangeWatcher::UnwatchDirectory(const std::wstring& directory) {
    const std::wstring folder = WithoutTrailingSlashes(directory);
    if (folder.empty()) return false;
    std::unique_lock lock(lock_);
    for (auto& record : records_) {
        if (record->state == kRunning && SameFolder(record->folder, folder)) {
            WatchRecord* found = record.get();
            // False when another caller is already stopping this record; that caller erases it.
            if (!StopRecord(lock, found)) return false;
            EraseRecord(found);
            return true;
        }
    }
    return false;
}

bool CDirectoryChangeWatcher::UnwatchDirectory(CDirectoryChangeHandler* handler) {
    if (!handler) return false;
    std::unique_lock lock(lock_);
    bool any = false;
    // Scans again from the start after each stop, because records_ may have changed while lock_
    // was released. Records that other callers are stopping are skipped.
    while (true) {
        WatchRecord* found = nullptr;
        for (auto& record : records_) {
            if (record->handler == handler && record->state == kRunning) {
                found = record.get();
                break;
            }
        }
        if (!found) return any;
        if (StopRecord(lock, found)) {
            EraseRecord(found);
            any = true;
        }
    }
}

bool CDirectoryChangeWatcher::IsWatchingDirectory(const std::wstring& directory) const {
    const std::wstring folder = WithoutTrailingSlashes(directory);
    std::lock_guard guard(lock_);
    for (const auto& record : records_) {
        if (record->state == kRunning && SameFolder(record->folder, folder)) return true;
    }
    return false;
}

int CDirectoryChangeWatcher::NumWatchedDirectories() const {
    std::lock_guard guard(lock_);
    int count = 0;
    for (const auto& record : records_) count += record->state == kRunning ? 1 : 0;
    return count;
}

// Catching every exception guarantees that workerAlive_ is cleared and waiters are woken;
// StopRecord's wait depends on that to return.
void CDirectoryChangeWatcher::WorkerMain() {
    try {
        RunWorker();
    } catch (...) {
    }
    std::lock_guard guard(lock_);
    workerAlive_ = false;
    stopped_.notify_all();
}

// Each pass first finishes the requested stops and checks quit_ under lock_. It then builds the
// poll set: slot 0 is the eventfd, and each later slot is a running record's tree. owners holds
// the record for the same slot. poll blocks with no timeout and without lock_.
void CDirectoryChangeWatcher::RunWorker() {
    std::vector<pollfd> fds;
    std::vector<WatchRecord*> owners;
    std::vector<TreeChange> changes;
    while (true) {
        {
            std::lock_guard guard(lock_);
            bool finished = false;
            for (auto& record : records_) {
                if (record->state == kStopping && !record->stopped) {
                    record->tree.Close();
                    record->handler->OnWatchStopped(record->folder);
                    record->stopped = true;
                    finished = true;
                }
            }
            if (finished) stopped_.notify_all();
            if (quit_) return;
            fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
            owners.assign(1, nullptr);
            for (auto& record : records_) {
                if (record->state != kRunning) continue;
                fds.push_back(pollfd{record->tree.Fd(), POLLIN, 0});
                owners.push_back(record.get());
            }
        }
        // Any poll error except EINTR is reported to every record's handler and ends the thread.
        // Later stops then close the trees themselves.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            std::lock_guard guard(lock_);
            for (auto& record : records_)
                record->handler->OnReadChangesError(error, record->folder);
            return;
        }
        // Reading resets the eventfd counter to zero, so the next poll blocks again instead of
        // returning at once.
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // EAGAIN: another reader cannot exist; the counter was simply already read.
            while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            // Only this thread touches a running record's tree; a stop waits for this thread
            // to close it, so the record outlives this pass.
            WatchRecord* record = owners[i];
            changes.clear();
            // Draining happens without lock_. If a stop was requested in the meantime, the state
            // check below drops that batch undelivered.
            const int error = record->tree.Drain(changes);
            std::lock_guard guard(lock_);
            if (record->state != kRunning) continue;
            CDirectoryChangeHandler* handler = record->handler;
            for (const TreeChange& change : changes) {
                const std::wstring path = platform::Utf8ToWide(change.path);
                const std::wstring newPath = platform::Utf8ToWide(change.newPath);
                // Each change goes through the filter first. Unknown actions pass the filter but
                // reach no handler method.
                if (!handler->OnFilterNotification(change.action, path, newPath)) continue;
                switch (change.action) {
                    case CDirectoryChangeHandler::kActionAdded:
                        handler->OnFileAdded(path);
                        break;
                    case CDirectoryChangeHandler::kActionRemoved:
                        handler->OnFileRemoved(path);
                        break;
                    case CDirectoryChangeHandler::kActionModified:
                        handler->OnFileModified(path);
                        break;
                    case CDirectoryChangeHandler::kActionRenamed:
                        handler->OnFileRenamed(path, newPath);
                        break;
                    default:
                        break;
                }
            }
            // A read error or queue overflow is reported after the batch that was drained before
            // it.
            if (error != 0) handler->OnReadChangesError(error, record->folder);
        }
    }
}

}  // namespace kivo::watch
