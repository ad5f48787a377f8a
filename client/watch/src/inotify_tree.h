#pragma once
// One inotify instance watching a folder tree: a watch per folder, added for folders that
// are created or moved in and dropped for folders that leave. Reading turns the kernel's
// events into changes with full paths; a move inside the tree becomes one rename.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo::watch {

struct TreeChange {
    int action = 0;  // CDirectoryChangeHandler::ChangeAction
    std::string path;
    std::string newPath;  // renames only
};

class CInotifyTree {
public:
    CInotifyTree() = default;
    ~CInotifyTree();
    CInotifyTree(const CInotifyTree&) = delete;
    CInotifyTree& operator=(const CInotifyTree&) = delete;

    // Opens the instance (non-blocking) and watches `root` and every folder below it.
    // 0, or the errno value of the instance or of the root's watch.
    int Open(const std::string& root);
    void Close();
    int Fd() const { return fd_; }

    // Reads every queued event and appends its changes. 0, or an errno value when changes
    // were lost (EOVERFLOW) or a folder below could not be watched (ENOSPC at the system's
    // limit); the changes that were read are appended in every case.
    int Drain(std::vector<TreeChange>& changes);

private:
    struct PendingMove {
        bool set = false;
        bool isDirectory = false;
        uint32_t cookie = 0;
        std::string path;
    };

    // Watches `folder` and every folder below it; with `added`, what is already inside a
    // new folder is reported as added (it may have appeared before the watch did).
    void AddTree(const std::string& folder, std::vector<TreeChange>* added);
    int AddWatch(const std::string& folder);
    void ForgetSubtree(const std::string& folder);
    void MoveSubtree(const std::string& from, const std::string& to);
    void FlushMove(PendingMove& move, std::vector<TreeChange>& changes);

    int fd_ = -1;
    std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder
    int error_ = 0;
};

}  // namespace kivo::watch
