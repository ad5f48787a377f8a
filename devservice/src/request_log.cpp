/*
 * Keeps the most recent requests in a bounded deque guarded by a mutex. Add drops the oldest entry
 * once kCapacity is reached, List returns a copy made under the lock, and Clear empties the log.
 */
#include "request_log.h"

namespace kivo::devservice {

void RequestLog::Add(LoggedRequest request) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back(std::move(request));
}

std::vector<LoggedRequest> RequestLog::List() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void RequestLog::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace kivo::devservice
