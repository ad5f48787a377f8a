/*
 * Wraps mutex_ as a lock object: Lock blocks and Unlock releases, both always reporting true,
 * while TryLock returns try_lock's result without waiting.
 */
#include "ZULCore/critical_section_lock.h"

CCriticalSectionLock::CCriticalSectionLock() = default;
CCriticalSectionLock::~CCriticalSectionLock() = default;

bool CCriticalSectionLock::Lock() {
    mutex_.lock();
    return true;
}

bool CCriticalSectionLock::TryLock() { return mutex_.try_lock(); }

bool CCriticalSectionLock::Unlock() {
    mutex_.unlock();
    return true;
}
