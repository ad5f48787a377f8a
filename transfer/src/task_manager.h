#pragma once
// The engine's single TaskManager: two waiting queues, five upload and five
// download workers, the dispatcher and notifier threads, the history store, the task-id
// counter and the process-wide settings.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "ZUL.UploadDownload/CloudDocTypes.h"
#include "ca_store.h"
#include "task_store.h"
#include "tasks.h"

namespace zul_ud {

class UploadClient;
class DownloadClient;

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
                      const std::wstring& fileId, int64_t size, int revision, int isFolder);
    int StopAll();
    // Stops the workers (state 3 for transfers in progress), drops the waiting tasks, delivers
    // the notes already made and joins every thread of the engine; no callback runs after it
    // returns. Initialize starts the engine again.
    int Uninitialize();
    int LoadHistory(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& out);

    // --- used by the workers -------------------------------------------------------------
    std::shared_ptr<const std::string> AccessToken() const { return token_.load(); }
    std::shared_ptr<const std::string> ApiHost() const { return host_.load(); }
    const NetSettings& Net() const { return net_; }
    // A snapshot of the task for the callback; the history row first when the state is 2.
    void Notify(const UploadTask& task);
    void Notify(const DownloadTask& task);
    // A worker has become idle: wake the dispatcher.
    void ClientIdle();

    // --- tests ---------------------------------------------------------------------------
    int32_t CurrentCounter() const { return counter_.load(); }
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
