#include "connection_pool.h"

#include <cstdio>

namespace kivo::devservice {

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        // Each waiting job needs an idle thread; start one when there are too few.
        if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error& e) {
                // The job waits for a thread that becomes free.
                std::fprintf(stderr, "devservice: cannot start a connection thread: %s\n",
                             e.what());
            }
        }
    }
    cv_.notify_one();
}

void ConnectionPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) t.join();
}

void ConnectionPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // Jobs handed over before the stop still run: each one closes its connection.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "devservice: connection ended by an error: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "devservice: connection ended by an unknown error\n");
        }
        lock.lock();
    }
}

}  // namespace kivo::devservice
