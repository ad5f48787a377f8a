#pragma once
// Lets the owner of a request end it at once: a flag the transfer loop checks, and a wake-up
// of the libcurl multi handle the loop waits on.

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace kivo::restclient {

class RequestCanceller {
public:
    // From any thread: the request ends as soon as its loop wakes, without an answer.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // The transfer loop names the handle it waits on, and takes it back before freeing it.
    void Attach(CURLM* multi);
    void Detach();

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    CURLM* multi_ = nullptr;
};

}  // namespace kivo::restclient
