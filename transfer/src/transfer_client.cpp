/*
 * Runs one transfer task at a time on two threads, a network thread and a disk thread, which share
 * one libcurl easy and multi handle. Launch bumps generation_ under mutex_ and wakes both threads;
 * each runs its part, marks itself done, and the thread that brings active_ down to zero tells the
 * manager the client is idle. A stop reaches running code through the atomic stop_ that
 * StopRequested reads, while quit_ ends the loops; StopTask and RequestStop also wake
 * curl_multi_poll. The destructor stops and joins the threads before it frees the handles they
 * use.
 */
#include "transfer_client.h"

#include <exception>
#include <string>

#include "common.h"
#include "engine_log.h"
#include "platform/signal_stack.h"
#include "task_manager.h"

namespace zul_ud {

HttpTransferClient::HttpTransferClient(TaskManager& manager) : manager_(manager) {}

HttpTransferClient::~HttpTransferClient() {
    Shutdown();
    // Returns to the pool any blocks still queued after both threads have ended.
    ClearQueue();
    if (multi_) curl_multi_cleanup(multi_);
    if (easy_) curl_easy_cleanup(easy_);
}

bool HttpTransferClient::Open() {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    // A handle made before the failure is kept and freed by the destructor.
    if (!easy_ || !multi_) return false;
    const NetSettings& net = manager_.Net();
    // NOSIGNAL keeps libcurl from using signals for time-outs, which matters with several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "WexClient");
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (net.caStore) {
        net.caStore->Attach(easy_);
    } else if (!net.caBlob.empty()) {
        // CURL_BLOB_COPY makes libcurl take its own copy of the certificate data.
        curl_blob blob{const_cast<char*>(net.caBlob.data()), net.caBlob.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, net.connectTimeout);
    // Together with the next line: a transfer slower than 1 byte per second for stallTimeout
    // seconds is aborted.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, net.stallTimeout);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXCONNECTS, 32L);
    // Larger pieces per callback than libcurl's 16 KiB download default; an upload's
    // buffer is one segment of its reader (common.h).
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadBufferSize));
    curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadSegmentSize));
    if (net.share) curl_easy_setopt(easy_, CURLOPT_SHARE, net.share);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
    try {
        netThread_ = std::thread([this] {
            kivo::platform::ThreadSignalStack signalStack;
            ThreadLoop(true);
        });
        diskThread_ = std::thread([this] {
            kivo::platform::ThreadSignalStack signalStack;
            ThreadLoop(false);
        });
    } catch (...) {
        RequestStop();
        Join();
        return false;
    }
    return true;
}

void HttpTransferClient::ThreadLoop(bool network) {
    // seen and generation_ both start at 0, so the thread sleeps until the first Launch.
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return generation_ != seen || quit_; });
            // A task handed over just before quitting still runs (and ends as stopped).
            if (generation_ == seen) return;
            seen = generation_;
        }
        // The part runs outside mutex_ so the other thread and StopTask can take the lock
        // meanwhile.
        RunPart(network);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            (network ? netDone_ : diskDone_) = true;
        }
        cv_.notify_all();
        // Launch sets active_ to 2; the second thread to finish sees the old value 1, so
        // ClientIdle is called once per task.
        if (active_.fetch_sub(1) == 1) manager_.ClientIdle();
    }
}

void HttpTransferClient::RunPart(bool network) {
    // Nothing thrown leaves the thread: the task ends as failed and the thread goes on.
    try {
        if (network)
            RunNetworkPart();
        else
            RunDiskPart();
        return;
    } catch (const std::exception& e) {
        LogEngineError(std::string("a transfer thread failed: ") + e.what());
    } catch (...) {
        LogEngineError("a transfer thread failed");
    }
    // Code 31 is recorded only when the part had not already recorded an error.
    SetErrorIfNone(kPartFailedCode);
    try {
        PartFailed(network);
    } catch (...) {
        LogEngineError("a failed transfer could not be ended");
    }
}

void HttpTransferClient::Launch(int32_t taskId) {
    // Resets the per-task state without waiting, so it belongs between tasks, while both threads
    // wait in ThreadLoop.
    error_.store(0);
    ClearQueue();
    active_.store(2);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A stop for this task that came while it was being handed over takes effect at once.
        stop_.store(stopFor_ == taskId || quit_);
        stopFor_ = 0;
        taskId_ = taskId;
        netDone_ = false;
        diskDone_ = false;
        // A new generation is what lets both waiting threads pass their wait.
        ++generation_;
    }
    cv_.notify_all();
}

void HttpTransferClient::StopTask(int32_t taskId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only one pending id is remembered; a later StopTask for another id replaces it.
        if (taskId_ != taskId || (netDone_ && diskDone_)) {
            stopFor_ = taskId;  // not handed over yet
            return;
        }
        stop_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
    // Breaks curl_multi_poll so Perform sees the stop at once rather than after its 1000 ms wait.
    if (multi_) curl_multi_wakeup(multi_);
}

void HttpTransferClient::Pace(std::chrono::nanoseconds wait) {
    if (wait.count() <= 0) return;
    auto until = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(mutex_);
    // Any notify_all wakes the wait; the predicate makes it sleep again unless a stop was
    // requested.
    cv_.wait_until(lock, until, [&] { return StopRequested(); });
}

void HttpTransferClient::RequestStop() {
    {
        std::lock_guard<std::mutex> life(lifeMutex_);
        // shut_ is set under lifeMutex_, so a Start that takes that lock afterwards is rejected;
        // repeating the call sets the same flags again.
        shut_ = true;
    }
    stop_.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    if (multi_) curl_multi_wakeup(multi_);
}

void HttpTransferClient::Join() {
    if (netThread_.joinable()) netThread_.join();
    if (diskThread_.joinable()) diskThread_.join();
}

void HttpTransferClient::ClearQueue() {
    std::deque<DataBlock*> blocks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is swapped out under the lock and the blocks go back to the pool outside it.
        blocks.swap(queue_);
    }
    for (DataBlock* b : blocks) Pool().Return(b);
}

curl_slist* HttpTransferClient::CommonRequest(const std::string& path, curl_slist* headers) {
    std::shared_ptr<const std::string> host = manager_.ApiHost();
    std::shared_ptr<const std::string> token = manager_.AccessToken();
    // A missing host or token becomes an empty string, so the request still goes out.
    std::string url = "https://" + (host ? *host : std::string()) + path;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    std::string auth = "Authorization:Bearer " + (token ? *token : std::string());
    headers = curl_slist_append(headers, auth.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
    // Returns the new list head; the caller frees it after the transfer and clears
    // CURLOPT_HTTPHEADER first.
    return headers;
}

CURLcode HttpTransferClient::Perform(bool* stopped) {
    *stopped = false;
    CURLcode result = CURLE_OK;
    // The easy handle is added for each request and removed at the end, so it can be reused for
    // the next one.
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return CURLE_FAILED_INIT;
    int running = 1;
    for (;;) {
        // The stop is checked before each round; a stopped transfer is abandoned by removing the
        // handle.
        if (StopRequested()) {
            *stopped = true;
            break;
        }
        CURLMcode mc = curl_multi_perform(multi_, &running);
        if (mc != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running) break;
        // Sleeps up to 1000 ms for socket activity or a curl_multi_wakeup.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    if (!*stopped) {
        int left = 0;
        // The result comes only from this handle's done message; without one it stays CURLE_OK.
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) result = msg->data.result;
        }
    }
    curl_multi_remove_handle(multi_, easy_);
    return result;
}

}  // namespace zul_ud
