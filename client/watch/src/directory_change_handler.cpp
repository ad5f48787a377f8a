/*
 * Keeps a handler's link to the watcher that serves it: a count of live watches, the last watched
 * folder and the watcher pointer, all guarded by linkLock_. The watcher calls AttachWatch when a
 * watch starts and ReleaseWatch when one stops. Destruction then asks that watcher to stop every
 * watch of this handler.
 */
#include "watch/directory_change_handler.h"

#include "watch/directory_change_watcher.h"

namespace kivo::watch {

CDirectoryChangeHandler::CDirectoryChangeHandler() = default;

CDirectoryChangeHandler::~CDirectoryChangeHandler() { DetachFromWatcher(); }

void CDirectoryChangeHandler::OnFileAdded(const std::wstring&) {}
void CDirectoryChangeHandler::OnFileRemoved(const std::wstring&) {}
void CDirectoryChangeHandler::OnFileRenamed(const std::wstring&, const std::wstring&) {}
void CDirectoryChangeHandler::OnFileModified(const std::wstring&) {}
void CDirectoryChangeHandler::OnWatchStarted(int, const std::wstring&) {}
void CDirectoryChangeHandler::OnReadChangesError(int, const std::wstring&) {}
void CDirectoryChangeHandler::OnWatchStopped(const std::wstring&) {}
bool CDirectoryChangeHandler::OnFilterNotification(int, const std::wstring&, const std::wstring&) {
    return true;
}

std::wstring CDirectoryChangeHandler::GetDirectoryName() const {
    std::lock_guard guard(linkLock_);
    return directory_;
}

int CDirectoryChangeHandler::GetWatchCount() const {
    std::lock_guard guard(linkLock_);
    return watchCount_;
}

// The pointer is copied under linkLock_ and the call is made after the lock is dropped, because
// stopping a watch calls back into ReleaseWatch, which takes the same non-recursive mutex.
void CDirectoryChangeHandler::DetachFromWatcher() {
    CDirectoryChangeWatcher* watcher = nullptr;
    {
        std::lock_guard guard(linkLock_);
        watcher = watcher_;
    }
    if (watcher) watcher->UnwatchDirectory(this);
}

void CDirectoryChangeHandler::AttachWatch(CDirectoryChangeWatcher* watcher,
                                          const std::wstring& directory) {
    std::lock_guard guard(linkLock_);
    watcher_ = watcher;
    directory_ = directory;
    ++watchCount_;
}

void CDirectoryChangeHandler::ReleaseWatch() {
    std::lock_guard guard(linkLock_);
    // The count never drops below zero, and only the last release clears the watcher; directory_
    // keeps the last folder.
    if (watchCount_ > 0 && --watchCount_ == 0) watcher_ = nullptr;
}

}  // namespace kivo::watch
