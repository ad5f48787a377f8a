#pragma once
// The three queue locks of a CZULCaller, taken in the lock order (added nodes, deleted
// nodes, finished downloads) and released together. The main window holds them while it
// drains the queues and rebuilds its list; it takes the model lock only after them.

#include <mutex>
#include <vector>

#include "caller/zul_caller.h"

class CQueueLocks {
public:
    explicit CQueueLocks(CZULCaller& caller);
    CQueueLocks(const CQueueLocks&) = delete;
    CQueueLocks& operator=(const CQueueLocks&) = delete;

    // Empty one queue and return what it held, oldest first.
    CLockedQueue<NodeRecord>::Items TakeAddedNodes();
    CLockedQueue<IDpair>::Items TakeDeletedNodes();
    CLockedQueue<NodeRecord>::Items TakeFinishedDownloads();

private:
    CZULCaller& m_caller;
    std::unique_lock<std::mutex> m_added;
    std::unique_lock<std::mutex> m_deleted;
    std::unique_lock<std::mutex> m_finished;
};
