/*
 * Locks the three queue mutexes of one caller in member order (added, deleted, finished) and holds
 * them for the object's lifetime. The Take functions therefore use the Locked variants without
 * locking again.
 */
#include "caller/queue_locks.h"

CQueueLocks::CQueueLocks(CZULCaller& caller)
    : m_caller(caller),
      m_added(caller.AddedNodeQueue().Mutex()),
      m_deleted(caller.DeletedNodeQueue().Mutex()),
      m_finished(caller.FinishedDownloadQueue().Mutex()) {}

CLockedQueue<NodeRecord>::Items CQueueLocks::TakeAddedNodes() {
    return m_caller.AddedNodeQueue().TakeAllLocked();
}

CLockedQueue<IDpair>::Items CQueueLocks::TakeDeletedNodes() {
    return m_caller.DeletedNodeQueue().TakeAllLocked();
}

CLockedQueue<NodeRecord>::Items CQueueLocks::TakeFinishedDownloads() {
    return m_caller.FinishedDownloadQueue().TakeAllLocked();
}
