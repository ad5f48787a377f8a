#pragma once
// What the upload and download workers have in common (HttpTransferClient):
// one libcurl easy handle and multi handle kept for the worker's life (connections and
// TLS sessions are reused), two threads, the block queue between them, the stop and quit
// signals. Threads block on a condition variable while idle.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "ZUL.UploadDownload/CloudDocTypes.h"
#include "block_pool.h"

namespace zul_ud {

class TaskManager;

class HttpTransferClient {
public:
    explicit HttpTransferClient(TaskManager& manager);
    virtual ~HttpTransferClient();
    HttpTransferClient(const HttpTransferClient&) = delete;
    HttpTransferClient& operator=(const HttpTransferClient&) = delete;

    // Creates the handles and starts both threads; false on failure.
    bool Open();
    // Stops the task in hand (it ends in state 3) and ends both threads. Idempotent.
    void RequestStop();
    void Join();
    void Shutdown() { RequestStop(); Join(); }

    bool IsIdle() const { return active_.load() <= 0; }

    // Stops the task `taskId` alone (it ends in state 3): the one in hand, or the one about to
    // be handed to this client (it then ends as soon as it starts). The client goes on.
    void StopTask(int32_t taskId);

protected:
    enum class Result { kDone, kFailed, kStopped };

    // Thread bodies for one task.
    virtual void RunNetworkPart() = 0;
    virtual void RunDiskPart() = 0;
    // A thread body threw: the side that makes the task's final notification makes it now
    // (state 4). The other side meets the usual end of its partner.
    virtual void PartFailed(bool network) = 0;
    static constexpr int kPartFailedCode = 31;  // a general failure

    // Called by a derived Start under lifeMutex_: hands the task to both threads.
    void Launch(int32_t taskId);
    // Waits `wait` (a speed limit's pause) unless a stop comes first.
    void Pace(std::chrono::nanoseconds wait);
    // Runs the configured easy handle to its end; stopped -> *stopped = true.
    CURLcode Perform(bool* stopped);
    // Per-request options common to both kinds (URL, auth header, time-outs).
    curl_slist* CommonRequest(const std::string& path, curl_slist* extraHeaders);
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    void ClearQueue();
    void SetError(int code) { error_.store(code); }
    // Sets the error only when none is set yet.
    void SetErrorIfNone(int code) {
        int expected = 0;
        error_.compare_exchange_strong(expected, code);
    }

    // Writes the final state of a task that ended with `result`. A failure carries `code`,
    // else the error recorded during the transfer, else `fallback`.
    template <typename Task>
    void SetOutcome(Task& task, Result result, int code, int fallback) {
        switch (result) {
            case Result::kDone:
                task.state = CLOUD_DOC_UD::kTaskDone;
                task.errorCode = 0;
                break;
            case Result::kStopped:
                task.state = CLOUD_DOC_UD::kTaskStopped;
                break;
            case Result::kFailed:
                task.state = CLOUD_DOC_UD::kTaskFailed;
                task.errorCode = code ? code : error_.load();
                if (!task.errorCode) task.errorCode = fallback;
                break;
        }
    }

    TaskManager& manager_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;

    std::mutex lifeMutex_;        // Start against Shutdown
    bool shut_ = false;

    std::mutex mutex_;            // block queue and the per-task flags below
    std::condition_variable cv_;
    std::deque<DataBlock*> queue_;
    bool netDone_ = true;         // the network thread has finished its part
    bool diskDone_ = true;        // the disk thread has finished its part
    std::atomic<int> error_{0};

private:
    void ThreadLoop(bool network);
    void RunPart(bool network);

    std::atomic<bool> stop_{false};
    std::atomic<int> active_{0};  // threads busy with the task in hand
    bool quit_ = false;
    uint64_t generation_ = 0;     // counts started tasks
    int32_t taskId_ = 0;          // the task in hand (mutex_)
    int32_t stopFor_ = 0;         // a task to stop as soon as it is handed over (mutex_)
    std::thread netThread_, diskThread_;
};

}  // namespace zul_ud
