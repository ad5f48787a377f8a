/*
 * Cancel sets the flag first, then wakes whichever multi handle is attached; the mutex keeps that
 * wakeup from reaching a handle that Detach has already released.
 */
#include "request_canceller.h"

#include <curl/curl.h>

namespace kivo::restclient {

void RequestCanceller::Cancel() {
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
}

void RequestCanceller::Attach(CURLM* multi) {
    std::lock_guard<std::mutex> lock(mutex_);
    multi_ = multi;
}

void RequestCanceller::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    multi_ = nullptr;
}

}  // namespace kivo::restclient
