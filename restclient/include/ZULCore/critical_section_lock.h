#pragma once
// A mutual-exclusion lock that the owning thread may take again (a critical section).

#include <mutex>

#include "ZULCore/sync_object.h"

class ZULCORE_API CCriticalSectionLock : public CSyncObject {
public:
    CCriticalSectionLock();
    ~CCriticalSectionLock() override;

    bool Lock() override;
    bool TryLock() override;
    bool Unlock() override;

    // Standard Lockable names, so std::lock_guard / std::unique_lock work with it.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
};
