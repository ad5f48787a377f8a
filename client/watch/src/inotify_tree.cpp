/*
 * Keeps one inotify descriptor with a watch on a folder and on every folder below it, mapping each
 * watch descriptor to its folder's path. Drain reads all queued events and turns them into
 * TreeChange entries. It pairs the two halves of a move by cookie into a rename, and reports a
 * move out of the tree as a removal. A new or moved-in folder gets watches on its whole subtree,
 * and each entry below it is reported as added. Errors met along the way collect in error_, and
 * Drain returns them.
 */
#include "inotify_tree.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "watch/directory_change_handler.h"

namespace kivo::watch {
namespace {

// IN_ONLYDIR refuses non-folders, IN_DONT_FOLLOW does not follow a symlink, and IN_EXCL_UNLINK
// drops events from children that are already unlinked.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// The prefix must end at a path separator: "/w/a/x" is below "/w/a", but "/w/ab" is not.
bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

CInotifyTree::~CInotifyTree() { Close(); }

int CInotifyTree::Open(const std::string& root) {
    Close();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        fd_ = -1;
        return error;
    }
    // Only a failure to watch the root fails Open. Failures on subfolders are kept in error_ and
    // returned by the next Drain.
    const int error = AddWatch(root);
    if (error != 0) {
        Close();
        return error;
    }
    // A null list means the walk only adds watches and reports nothing, so the folder's existing
    // contents are not reported.
    AddTree(root, nullptr);
    return 0;
}

void CInotifyTree::Close() {
    if (fd_ >= 0) ::close(fd_);  // a failed close still releases the descriptor
    fd_ = -1;
    folders_.clear();
}

int CInotifyTree::AddWatch(const std::string& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (wd < 0) return errno;
    folders_[wd] = folder;
    return 0;
}

// With a list, the new folder itself is watched, and each entry found below it is reported as
// added. This covers files created before its watch existed. Symlinked folders are not watched,
// and an iterator error ends the walk quietly.
void CInotifyTree::AddTree(const std::string& folder, std::vector<TreeChange>* added) {
    namespace fs = std::filesystem;
    if (added) {
        const int error = AddWatch(folder);
        // A folder that is already gone again has nothing to watch.
        if (error != 0 && error != ENOENT && error != ENOTDIR) error_ = error;
    }
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        const std::string path = it->path().string();
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
        if (added) added->push_back({CDirectoryChangeHandler::kActionAdded, path, {}});
        if (isFolder) {
            const int error = AddWatch(path);
            if (error != 0 && error != ENOENT && error != ENOTDIR) error_ = error;
        }
        it.increment(ec);
    }
}

// Drops the map entries for the folder and every folder below it, so a later event cannot resolve
// to a stale path.
void CInotifyTree::ForgetSubtree(const std::string& folder) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (IsAtOrBelow(it->second, folder)) {
            // EINVAL: the kernel already dropped the watch (the folder is gone).
            ::inotify_rm_watch(fd_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

// The watches follow the moved folders, so only the stored paths change: moving "/w/a" to "/w/b"
// turns "/w/a/x" into "/w/b/x".
void CInotifyTree::MoveSubtree(const std::string& from, const std::string& to) {
    for (auto& [wd, folder] : folders_) {
        if (IsAtOrBelow(folder, from)) folder = to + folder.substr(from.size());
    }
}

// A move-from that no move-to followed means the entry left the watched tree.
void CInotifyTree::FlushMove(PendingMove& move, std::vector<TreeChange>& changes) {
    if (!move.set) return;
    // Moved out of the watched tree: for the tree it is gone.
    changes.push_back({CDirectoryChangeHandler::kActionRemoved, move.path, {}});
    if (move.isDirectory) ForgetSubtree(move.path);
    move = PendingMove{};
}

// Reads until the non-blocking descriptor reports EAGAIN. It returns the last error recorded since
// the previous Drain, then clears it.
int CInotifyTree::Drain(std::vector<TreeChange>& changes) {
    if (fd_ < 0) return EBADF;
    alignas(inotify_event) char buffer[64 * 1024];
    PendingMove move;
    while (true) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) error_ = errno;
            break;
        }
        if (n == 0) break;
        // Both halves of a move are queued together, so a rename split between two reads
        // is completed by the next read of this loop.
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is the fixed header plus len bytes of name, so the next event starts
            // that far on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                error_ = EOVERFLOW;
                continue;
            }
            // The kernel removed this watch, for example because the folder was deleted, so its
            // descriptor is forgotten.
            if (event->mask & IN_IGNORED) {
                folders_.erase(event->wd);
                continue;
            }
            const auto folder = folders_.find(event->wd);
            // Events for an unknown descriptor, and events with no name (about the watched folder
            // itself), are skipped.
            if (folder == folders_.end() || event->len == 0) continue;
            const std::string path =
                folder->second + "/" + std::string(event->name, ::strnlen(event->name, event->len));
            const bool isFolder = (event->mask & IN_ISDIR) != 0;
            // A move-from is held until the next event, which may be its matching move-to. Any
            // earlier unmatched move-from is reported as removed first.
            if (event->mask & IN_MOVED_FROM) {
                FlushMove(move, changes);
                move = PendingMove{true, isFolder, event->cookie, path};
                continue;
            }
            if (event->mask & IN_MOVED_TO) {
                if (move.set && move.cookie == event->cookie) {
                    changes.push_back({CDirectoryChangeHandler::kActionRenamed, move.path, path});
                    if (isFolder) MoveSubtree(move.path, path);
                    move = PendingMove{};
                } else {
                    FlushMove(move, changes);
                    changes.push_back({CDirectoryChangeHandler::kActionAdded, path, {}});
                    if (isFolder) AddTree(path, &changes);
                }
                continue;
            }
            // Any other event ends a pending move-from, which is then reported as a removal.
            FlushMove(move, changes);
            if (event->mask & IN_CREATE) {
                changes.push_back({CDirectoryChangeHandler::kActionAdded, path, {}});
                if (isFolder) AddTree(path, &changes);
            } else if (event->mask & IN_DELETE) {
                changes.push_back({CDirectoryChangeHandler::kActionRemoved, path, {}});
            } else if (event->mask & (IN_MODIFY | IN_ATTRIB)) {
                // An IN_ATTRIB change also counts as modified.
                changes.push_back({CDirectoryChangeHandler::kActionModified, path, {}});
            }
        }
    }
    // A move-from left at the end of the queue is reported as removed.
    FlushMove(move, changes);
    const int error = error_;
    error_ = 0;
    return error;
}

}  // namespace kivo::watch
