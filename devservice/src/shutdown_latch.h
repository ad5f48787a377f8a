#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kivo::devservice {

// Lets request threads that wait on purpose (stalls, idle connections) end promptly when
// the service stops.
class ShutdownLatch {
public:
    // Waits up to `ms`; false when the service is stopping.
    bool SleepFor(int64_t ms) {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }
    void Trigger() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
};

}  // namespace kivo::devservice
