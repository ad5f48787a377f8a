#pragma once
// Receiver of a directory watcher's notifications. Every notification does nothing in this
// base; a handler overrides the ones it wants. Notifications arrive on the watcher's own
// thread, one at a time.
//
// A handler may serve several watches. It knows the watcher that holds it and detaches
// itself when it is destroyed, so the watcher never calls a handler that is gone.

#include <mutex>
#include <string>

namespace kivo::watch {

class CDirectoryChangeWatcher;

class CDirectoryChangeHandler {
public:
    // The actions that OnFilterNotification names.
    enum ChangeAction : int {
        kActionAdded = 1,
        kActionRemoved = 2,
        kActionModified = 3,
        kActionRenamed = 4,
    };

    CDirectoryChangeHandler();
    virtual ~CDirectoryChangeHandler();
    CDirectoryChangeHandler(const CDirectoryChangeHandler&) = delete;
    CDirectoryChangeHandler& operator=(const CDirectoryChangeHandler&) = delete;

    // Full paths below the watched folder, "/"-separated.
    virtual void OnFileAdded(const std::wstring& path);
    virtual void OnFileRemoved(const std::wstring& path);
    virtual void OnFileRenamed(const std::wstring& oldPath, const std::wstring& newPath);
    virtual void OnFileModified(const std::wstring& path);
    // The watch of `directory` started (error 0) or could not be started (an errno value).
    virtual void OnWatchStarted(int error, const std::wstring& directory);
    // Changes of `directory` were lost or part of it cannot be watched (an errno value).
    virtual void OnReadChangesError(int error, const std::wstring& directory);
    // The watch of `directory` ended; no notification of it follows.
    virtual void OnWatchStopped(const std::wstring& directory);
    // Asked before each change is delivered; false drops it. `newPath` is empty except for
    // renames. Every change is accepted here.
    virtual bool OnFilterNotification(int action, const std::wstring& path,
                                      const std::wstring& newPath);

    // The folder of the handler's most recent watch ("" before the first).
    std::wstring GetDirectoryName() const;
    // How many watches use this handler now.
    int GetWatchCount() const;

protected:
    // Stops every watch that uses this handler. The most derived handler calls it first in
    // its destructor, so no notification reaches a handler whose members are being torn
    // down; the base destructor calls it again (then without effect).
    void DetachFromWatcher();

private:
    friend class CDirectoryChangeWatcher;

    // The watcher took a watch for this handler, or gave one back; at zero the link to the
    // watcher is cleared.
    void AttachWatch(CDirectoryChangeWatcher* watcher, const std::wstring& directory);
    void ReleaseWatch();

    mutable std::mutex linkLock_;
    CDirectoryChangeWatcher* watcher_ = nullptr;
    int watchCount_ = 0;
    std::wstring directory_;
};

}  // namespace kivo::watch
