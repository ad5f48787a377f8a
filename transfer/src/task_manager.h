#pragma once
// The engine's single TaskManager: two waiting queues, five upload and five
// download workers, the dispatcher and notifier threads, the history store, the task-id
// counter and the process-wide settings.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <random>
#include <thread>
#include <variant>
#include <vector>

#include <curl/curl.h>

#include "ZUL.UploadDownload/CloudDocTypes.h"
#include "ca_store.h"
#include "rate_limiter.h"
#include "task_store.h"
#include "tasks.h"

namespace zul_ud {

class UploadClient;
class DownloadClient;
class HttpTransferClient;

// Connection settings every worker reads when it opens a handle or starts a request.
struct NetSettings {
    std::string caBlob;            // system bundle + configured bundle (empty: libcurl default)
    std::shared_ptr<CaStore> caStore;  // the same, parsed once (nullptr: libcurl parses the blob)
    long connectTimeout = 300;     // seconds
    long stallTimeout = 300;       // seconds without a byte before a transfer fails
    CURLSH* share = nullptr;
};

class TaskManager {
public:
    TaskManager();
    ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    static TaskManager& Instance();

    // --- exports -------------------------------------------------------------------------
    int Initialize(const std::wstring& dataDir, const std::wstring& apiHost);
    void SetAccessToken(const std::wstring& token);
    void SetCallback(CLOUD_DOC_UD::CloudDocTaskCallBack callback);
    int QueueUpload(const std::wstring& localPath, const std::wstring& workspaceId,
                    const std::wstring& cloudFolder);
    int QueueDownload(const std::wstring& localPath, const std::wstring& workspaceId,
                      const std::wstring& fileId, int64_t size, int revision, int isFolder,
                      const std::string& digest = {});
    int StopAll();
    // Per-task control (see the public header); 1 when the task was acted on, else 0.
    int StopTask(int32_t id);
    int StartTask(int32_t id);
    int DeleteTask(int32_t id);
    void SetSpeedLimits(int64_t uploadBytesPerSecond, int64_t downloadBytesPerSecond);
    // Stops the workers (state 3 for transfers in progress), drops the waiting tasks, delivers
    // the notes already made and joins every thread of the engine; no callback runs after it
    // returns. Initialize starts the engine again.
    int Uninitialize();
    int LoadHistory(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& out);

    // --- used by the workers -------------------------------------------------------------
    std::shared_ptr<const std::string> AccessToken() const { return token_.load(); }
    std::shared_ptr<const std::string> ApiHost() const { return host_.load(); }
    const NetSettings& Net() const { return net_; }
    RateLimiter& UploadLimiter() { return uploadLimit_; }
    RateLimiter& DownloadLimiter() { return downloadLimit_; }
    // The task was deleted while it ran: what it received is not kept.
    bool IsDeleted(int32_t id);
    // A snapshot of the task for the callback; the history row first when the state is 2.
    void Notify(const UploadTask& task);
    void Notify(const DownloadTask& task);
    // A worker has become idle: wake the dispatcher.
    void ClientIdle();
    // A task failed on a passing fault: true when it will be started again after a delay
    // (no notification is made now; it stays in state 1), false when its retries are spent or
    // the engine stops (the caller notifies the failure).
    bool RetryLater(const UploadTask& task);
    bool RetryLater(const DownloadTask& task);
    // The delay before retry number `attempt` (1, 2, ...): base * 2^(attempt-1), at most
    // kMaxRetryDelay, of which a random half is taken away so that many clients that failed
    // together do not come back together.
    static std::chrono::milliseconds RetryDelay(int attempt, std::chrono::milliseconds base,
                                                std::mt19937& random);

    // --- tests ---------------------------------------------------------------------------
    int32_t CurrentCounter() const { return counter_.load(); }
    // Waits until `count` tasks wait for a retry.
    void WaitForRetries(size_t count) {
        std::unique_lock<std::mutex> lock(queueMutex_);
        dispatchCv_.wait(lock, [&] { return retries_.size() == count; });
    }
    // Waits until every folder walk has ended.
    void WaitForWalkers() {
        std::unique_lock<std::mutex> lock(walkerMutex_);
        walkersDoneCv_.wait(lock, [&] { return activeWalkers_ == 0; });
    }

private:
    int32_t NewTaskId() { return ++counter_; }
    void Enqueue(std::unique_ptr<CloudDocTaskNotifyImpl> note);
    void QueueUploadTask(UploadTask task);
    void DispatcherLoop();
    void NotifierLoop();
    void Deliver(const CloudDocTaskNotifyImpl& note);
    static void RunGuarded(const char* what, const std::function<void()>& loop);
    static void JoinOrDetach(std::thread& thread);
    // Makes the local folder of a folder download; 0 or the code the task fails with.
    static int MakeFolder(const std::wstring& path);
    void StartWalker(const std::wstring& workspaceId, const std::wstring& cloudFolder,
                     const std::wstring& baseDir, const std::wstring& prefix);
    void Walk(const std::wstring& workspaceId, const std::wstring& cloudFolder,
              const std::wstring& baseDir, const std::wstring& prefix,
              std::vector<std::pair<dev_t, ino_t>>& ancestors);
    bool BuildNetSettings();
    template <typename Task>
    bool ScheduleRetry(Task task);
    // Moves the retries that are due into the waiting queues (queueMutex_ held).
    void ReleaseDueRetries(std::chrono::steady_clock::time_point now);
    // Ends every task that waits for a retry in state 3 (queueMutex_ held).
    void StopRetries();
    static int32_t TaskId(const std::variant<UploadTask, DownloadTask>& task);
    // Sets the task's state to 3 and queues its note.
    void EndStopped(std::variant<UploadTask, DownloadTask>& task);
    // Takes a waiting task (queued or waiting for a retry) out of the queues (queueMutex_ held).
    std::optional<std::variant<UploadTask, DownloadTask>> TakeWaiting(int32_t id);
    // Follows a task's notes: which tasks run where, which ended and can be started again.
    void Track(const std::variant<UploadTask, DownloadTask>& task, int32_t state);
    // Removes what a download that does not run received so far.
    static void DiscardPart(const DownloadTask& task);

    // Settings.
    std::mutex settingsMutex_;
    std::wstring dataDir_ = L"./";
    std::atomic<std::shared_ptr<const std::string>> host_;
    std::atomic<std::shared_ptr<const std::string>> token_;
    std::atomic<CLOUD_DOC_UD::CloudDocTaskCallBack> callback_{nullptr};
    std::atomic<int32_t> counter_{1};
    NetSettings net_;
    bool netReady_ = false;

    // Queues and workers (queueMutex_).
    std::mutex queueMutex_;
    std::condition_variable dispatchCv_;
    std::condition_variable walkerCv_;
    std::map<int32_t, UploadTask> uploads_;
    std::map<int32_t, DownloadTask> downloads_;
    std::vector<std::shared_ptr<UploadClient>> uploadClients_;
    std::vector<std::shared_ptr<DownloadClient>> downloadClients_;
    // Tasks waiting to be tried again, by the time they are due.
    std::multimap<std::chrono::steady_clock::time_point, std::variant<UploadTask, DownloadTask>>
        retries_;
    int retryLimit_ = 0;                     // from the deployment settings at Initialize
    std::chrono::milliseconds retryBase_{0};
    std::mt19937 random_{std::random_device{}()};
    // Tasks handed to a worker, until their final note (queueMutex_). Not owning: a worker's
    // own thread drops the entry, and must never end up destroying (joining) its worker.
    std::map<int32_t, std::weak_ptr<HttpTransferClient>> running_;
    // Tasks that ended in state 3 or 4 and can be started again (queueMutex_).
    std::map<int32_t, std::variant<UploadTask, DownloadTask>> ended_;
    std::set<int32_t> deleted_;  // deleted while running, until their final note (queueMutex_)
    RateLimiter uploadLimit_;
    RateLimiter downloadLimit_;
    bool stopped_ = false;       // StopTask(-1) was called
    bool quit_ = false;          // library unloads
    std::thread dispatcher_;

    // Notify queue.
    std::mutex notifyMutex_;
    std::condition_variable notifyCv_;
    std::deque<std::unique_ptr<CloudDocTaskNotifyImpl>> notes_;
    bool notifyQuit_ = false;   // unloading: end without delivering
    bool notifyDrain_ = false;  // Uninitialize: deliver what is queued, then end
    std::thread notifier_;

    // Folder walkers (detached threads, counted so that unloading waits for them).
    std::mutex walkerMutex_;
    std::condition_variable walkersDoneCv_;
    int activeWalkers_ = 0;

    TaskStore store_;
};

}  // namespace zul_ud
