#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo::devservice {

// The server's task queue: one thread per open connection, started on demand up to a cap.
// A fixed pool lets a few silent or slow connections take every thread, so that a normal
// request waits behind them; here it finds a thread of its own while the cap is not reached
// (connections past the cap wait for a free thread; deadlines keep the wait short).
class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(size_t max_threads) : max_threads_(max_threads) {}
    ~ConnectionPool() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void Work();

    const size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace kivo::devservice
