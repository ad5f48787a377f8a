#pragma once
// A vector of shared records guarded by its own mutex: completions push, the UI thread
// drains.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

template <typename T>
class CLockedQueue {
public:
    using Items = std::vector<std::shared_ptr<T>>;

    std::mutex& Mutex() { return m_mutex; }

    // Take the queue's own lock.
    void Push(std::shared_ptr<T> item) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
    }
    Items TakeAll() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_items, {});
    }

    // For a caller that already holds Mutex() (see CQueueLocks).
    void PushLocked(std::shared_ptr<T> item) { m_items.push_back(std::move(item)); }
    Items TakeAllLocked() { return std::exchange(m_items, {}); }

private:
    std::mutex m_mutex;
    Items m_items;
};
