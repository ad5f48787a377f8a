/*
 * Runs the engine's transfer queue as one process-wide object. Requests put upload and download
 * tasks into id-ordered maps under queueMutex_, and a dispatcher thread hands the smallest waiting
 * id to an idle worker client; failed attempts can return through a retry map ordered by due time.
 * Notify is called with a task's state; states from done on end it, and stopped or failed ones are
 * kept in ended_ for StartTask. A notifier thread delivers the queued notes to the caller's
 * callback in order, outside every lock. Folder uploads are walked on detached threads that
 * Uninitialize and the destructor count down through activeWalkers_.
 */
#include "task_manager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <sstream>

#include "block_pool.h"
#include "common.h"
#include "download_client.h"
#include "engine_log.h"
#include "errors.h"
#include "part_files.h"
#include "paths.h"
#include "platform/deployment.h"
#include "platform/signal_stack.h"
#include "platform/text.h"
#include "upload_client.h"

namespace zul_ud {

std::string ToUtf8(std::wstring_view wide) { return kivo::platform::WideToUtf8(wide); }
std::wstring FromUtf8(std::string_view utf8) { return kivo::platform::Utf8ToWide(utf8); }

namespace {

// Locks of the libcurl share (DNS cache, TLS sessions, connections).
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];

// One mutex per kind of shared data; the access argument is ignored, so shared and exclusive
// access both take the same exclusive lock.
void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void*) {
    g_shareLocks[data].lock();
}
void ShareUnlock(CURL*, curl_lock_data data, void*) { g_shareLocks[data].unlock(); }

// An unopenable file and an empty one both give "", which callers treat as no file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TaskManager::TaskManager() {
    Pool();  // the pool outlives the manager (constructed first, destroyed last)
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The deployment settings are read at Initialize, not at load, so a program may set
    // KIVO_* variables before it starts the engine.
    host_.store(std::make_shared<const std::string>());
    // Both hold a pointer to an empty string from the start, so no reader ever finds them null
    // before Initialize or SetAccessToken.
    token_.store(std::make_shared<const std::string>());
    // A failed share init leaves it null; options are set and cleanup runs only when it exists.
    net_.share = curl_share_init();
    if (net_.share) {
        curl_share_setopt(net_.share, CURLSHOPT_LOCKFUNC, &ShareLock);
        curl_share_setopt(net_.share, CURLSHOPT_UNLOCKFUNC, &ShareUnlock);
        // Only the DNS cache is shared. TLS sessions stay with each worker's own handle, which
        // keeps its connection open between tasks anyway: sessions shared across threads put
        // OpenSSL's session objects in several threads' hands at once, and the thread
        // sanitizer reports a free racing with a copy of one of them.
        curl_share_setopt(net_.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

TaskManager::~TaskManager() {
    // Workers first: a transfer in progress ends as stopped.
    std::vector<std::shared_ptr<UploadClient>> ups;
    std::vector<std::shared_ptr<DownloadClient>> downs;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // quit_ set under the queue lock ends the dispatcher and the walkers' waits; taking the
        // clients out means nothing more is dispatched to them.
        quit_ = true;
        ups.swap(uploadClients_);
        downs.swap(downloadClients_);
    }
    dispatchCv_.notify_all();
    walkerCv_.notify_all();
    for (auto& c : ups) c->RequestStop();
    for (auto& c : downs) c->RequestStop();
    ups.clear();
    downs.clear();
    {
        std::unique_lock<std::mutex> lock(walkerMutex_);
        // Walkers are detached threads that use this object, so it waits until none is left.
        walkersDoneCv_.wait(lock, [&] { return activeWalkers_ == 0; });
    }
    JoinOrDetach(dispatcher_);
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        // notifyQuit_ rather than notifyDrain_: notes still queued are dropped, not delivered.
        notifyQuit_ = true;
    }
    notifyCv_.notify_all();
    JoinOrDetach(notifier_);
    store_.Close();
    if (net_.share) curl_share_cleanup(net_.share);
}

// Built on first use (initialisation is thread-safe in C++11) and destroyed at program exit.
TaskManager& TaskManager::Instance() {
    static TaskManager manager;
    return manager;
}

bool TaskManager::BuildNetSettings() {
    const kivo::platform::DeploymentSettings& d = kivo::platform::Deployment();
    // Zero or negative settings fall back to 300 seconds.
    net_.connectTimeout = d.connectTimeoutSeconds > 0 ? d.connectTimeoutSeconds : 300;
    net_.stallTimeout = d.stallTimeoutSeconds > 0 ? d.stallTimeoutSeconds : 300;
    net_.caBlob.clear();
    if (!d.caBundle.empty()) {
        // CURLOPT_CAINFO would replace the system store; a blob of both keeps trusting it.
        std::string extra = ReadFile(d.caBundle);
        // caBlob was cleared above, so an unreadable extra bundle leaves only the system store.
        if (extra.empty()) return true;  // unreadable bundle: the system store alone
        std::string system;
        // A throwaway handle asks libcurl for the CA file it uses by default.
        if (CURL* probe = curl_easy_init()) {
            char* defaultCa = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &defaultCa) == CURLE_OK && defaultCa)
                system = ReadFile(defaultCa);
            curl_easy_cleanup(probe);
        }
        // Fallback when libcurl names no CA file or it cannot be read.
        if (system.empty()) system = ReadFile("/etc/ssl/certs/ca-certificates.crt");
        // The newlines keep the last certificate of one file from running into the first of the
        // next.
        net_.caBlob = system + "\n" + extra + "\n";
        net_.caStore = CaStore::FromPem(net_.caBlob);
    }
    return true;
}

int TaskManager::Initialize(const std::wstring& dataDir, const std::wstring& apiHost) {
    std::lock_guard<std::mutex> init(settingsMutex_);
    // An empty folder becomes "./", and every folder ends in "/", e.g. "/var/data" becomes
    // "/var/data/".
    std::wstring dir = dataDir.empty() ? std::wstring(L"./") : dataDir;
    if (dir.back() != L'/') dir += L'/';
    dataDir_ = dir;
    host_.store(std::make_shared<const std::string>(
        apiHost.empty() ? kivo::platform::Deployment().apiHost : ToUtf8(apiHost)));

    std::optional<int32_t> counter = store_.Open(dataDir_);
    // When the store cannot open, no clients or threads are started.
    if (!counter) return 0;
    // Never below ids already handed out (requests may come before Initialize).
    int32_t current = counter_.load();
    // Raises counter_ to at least the stored value: compare_exchange_weak reloads current on
    // failure, including spurious ones, so the loop ends once current is already at or above it.
    // Example: counter_ 5, stored 3 stays 5; stored 12 becomes 12.
    while (current < *counter && !counter_.compare_exchange_weak(current, *counter)) {
    }

    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        const kivo::platform::DeploymentSettings& d = kivo::platform::Deployment();
        retryLimit_ = static_cast<int>(d.transferRetries);
        retryBase_ = std::chrono::milliseconds(d.retryDelayMs);
        // StopAll and Uninitialize take the clients out, so a call after either makes new ones,
        // while a repeated Initialize during a run keeps the current ones.
        bool haveClients = !uploadClients_.empty() || !downloadClients_.empty();
        if (!haveClients) {
            // netReady_ stays true once set, so the network settings are built only once per
            // process.
            if (!netReady_) netReady_ = BuildNetSettings();
            stopped_ = false;
            // One loop up to the larger count, making each kind only while i is below its own
            // count.
            for (int i = 0; i < std::max(kUploadClients, kDownloadClients); ++i) {
                if (i < kUploadClients) {
                    auto up = std::make_shared<UploadClient>(*this);
                    if (!up->Open()) return 0;
                    uploadClients_.push_back(up);
                }
                if (i < kDownloadClients) {
                    auto down = std::make_shared<DownloadClient>(*this);
                    if (!down->Open()) return 0;
                    downloadClients_.push_back(down);
                }
            }
        }
    }
    try {
        // Joined or detached threads are no longer joinable, so a restart after Uninitialize
        // starts fresh ones while a running pair is kept.
        if (!dispatcher_.joinable()) {
            dispatcher_ = std::thread([this] {
                kivo::platform::ThreadSignalStack signalStack;
                RunGuarded("the dispatcher", [this] { DispatcherLoop(); });
            });
        }
        if (!notifier_.joinable()) {
            notifier_ = std::thread([this] {
                kivo::platform::ThreadSignalStack signalStack;
                RunGuarded("the notifier", [this] { NotifierLoop(); });
            });
        }
    } catch (...) {
        // std::thread throws std::system_error when no thread can be made.
        return 0;
    }
    // Wakes loops that already exist, so tasks queued before this call are dispatched.
    dispatchCv_.notify_all();
    notifyCv_.notify_all();
    return 1;
}

void TaskManager::SetAccessToken(const std::wstring& token) {
    // Replaced as a whole new string, so a concurrent reader sees either the old token or the new
    // one, never a mix.
    token_.store(std::make_shared<const std::string>(ToUtf8(token)));
}

void TaskManager::SetCallback(CLOUD_DOC_UD::CloudDocTaskCallBack callback) {
    // A null callback is ignored, so this call cannot clear one once set.
    if (callback) callback_.store(callback);
}

// ---- queueing --------------------------------------------------------------------------

int TaskManager::QueueDownload(const std::wstring& localPath, const std::wstring& workspaceId,
                               const std::wstring& fileId, int64_t size, int revision, int isFolder,
                               const std::string& digest) {
    if (localPath.empty() || workspaceId.empty()) return -1;
    DownloadTask task;
    task.localPath = FullLocalPath(localPath);
    // The caller's text is checked, not the normalised path, because normalisation has already
    // resolved ".." away.
    if (LeavesItsFolder(localPath)) {
        // A name such as ".." would put the file outside the folder the caller meant.
        task.refuseCode = kErrInvalidParameter;
    } else if (isFolder) {
        // The folder is made at queue time; its error code, or 0, is kept in refuseCode.
        task.refuseCode = MakeFolder(task.localPath);
    }
    task.id = NewTaskId();
    task.workspaceId = workspaceId;
    task.cloudFileId = fileId;
    task.fileSize = size;
    task.revision = revision;
    task.isFolder = isFolder;
    task.digest = digest;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The waiting note is queued before the task enters downloads_, both under the queue lock,
        // so the dispatcher cannot start the task before that note is queued.
        Enqueue(std::make_unique<CloudDocTaskNotifyImpl>(task));
        downloads_.emplace(task.id, std::move(task));
    }
    dispatchCv_.notify_all();
    return 0;
}

int TaskManager::MakeFolder(const std::wstring& path) {
    std::string folder = ToUtf8(path);
    // Only one level: a missing parent makes this fail.
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;  // one level; the umask applies
    int err = errno;
    if (err == EEXIST) {
        // An existing folder is used as it is; a file or a link of that name is not ours to
        // write through.
        struct stat st;
        // lstat, not stat, so a link to a folder is not accepted as the folder.
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
        return kErrFileExists;
    }
    return MapErrno(err, /*missingIsFolder=*/true);
}

void TaskManager::QueueUploadTask(UploadTask task) {
    // Every upload, from QueueUpload or from a folder walk, gets its id here.
    task.id = NewTaskId();
    {
        // The state-0 notification is queued under the queue lock, so it always comes
        // before the task's state-1 notification.
        std::lock_guard<std::mutex> lock(queueMutex_);
        Enqueue(std::make_unique<CloudDocTaskNotifyImpl>(task));
        uploads_.emplace(task.id, std::move(task));
    }
    dispatchCv_.notify_all();
}

int TaskManager::QueueUpload(const std::wstring& localPath, const std::wstring& workspaceId,
                             const std::wstring& cloudFolder) {
    if (localPath.empty() || workspaceId.empty()) return -1;
    std::wstring path = localPath;
    if (path.size() > 1 && path.back() == L'/') path.pop_back();  // one trailing "/"
    path = FullLocalPath(path);
    // The normalised folder is used only for a folder walk.
    std::wstring normalized = NormalizeCloudFolder(cloudFolder);

    struct stat st;
    // stat follows links, so a link to a folder is walked and one to a file is sent as that file.
    if (::stat(ToUtf8(path).c_str(), &st) != 0) return -1;  // not found: dropped
    if (S_ISDIR(st.st_mode)) {
        if (path == L"/") {
            StartWalker(workspaceId, normalized, L"", L"");
        } else {
            // Example: "/home/u/pics" walks with base "/home/u" and prefix "pics/", so each
            // relative name starts with "pics/".
            size_t slash = path.rfind(L'/');
            std::wstring base = path.substr(0, slash);  // "" for a folder below the root
            StartWalker(workspaceId, normalized, base, path.substr(slash + 1) + L"/");
        }
        return 0;
    }
    UploadTask task;
    task.workspaceId = workspaceId;
    task.localPath = path;
    task.cloudFolderPath = cloudFolder;  // a single file keeps the caller's text
    task.relativeName = LocalFileName(path);
    task.fileSize = st.st_size;
    QueueUploadTask(std::move(task));
    return 0;
}

void TaskManager::StartWalker(const std::wstring& workspaceId, const std::wstring& cloudFolder,
                              const std::wstring& baseDir, const std::wstring& prefix) {
    {
        std::lock_guard<std::mutex> lock(walkerMutex_);
        // Counted before the thread exists, so a concurrent Uninitialize or destructor already
        // waits for it.
        ++activeWalkers_;
    }
    try {
        std::thread([this, workspaceId, cloudFolder, baseDir, prefix] {
            kivo::platform::ThreadSignalStack signalStack;
            try {
                std::vector<std::pair<dev_t, ino_t>> ancestors;
                struct stat st;
                // The start folder goes in first, so a link back to it is skipped.
                if (::stat(ToUtf8(baseDir + L"/" + prefix).c_str(), &st) == 0)
                    ancestors.emplace_back(st.st_dev, st.st_ino);
                Walk(workspaceId, cloudFolder, baseDir, prefix, ancestors);
            } catch (const std::exception& e) {
                LogEngineError(std::string("a folder walk failed: ") + e.what());
            } catch (...) {
                LogEngineError("a folder walk failed");
            }
            // Counted down under walkerMutex_ and announced, which is what the waits in
            // Uninitialize and the destructor watch.
            std::lock_guard<std::mutex> lock(walkerMutex_);
            --activeWalkers_;
            walkersDoneCv_.notify_all();
        }).detach();
    } catch (...) {
        // No thread could be made: the count is undone and nothing is walked.
        std::lock_guard<std::mutex> lock(walkerMutex_);
        --activeWalkers_;
        walkersDoneCv_.notify_all();
    }
}

void TaskManager::Walk(const std::wstring& workspaceId, const std::wstring& cloudFolder,
                       const std::wstring& baseDir, const std::wstring& prefix,
                       std::vector<std::pair<dev_t, ino_t>>& ancestors) {
    // Depth first, one recursion per subfolder; ancestors holds the device and inode of each
    // folder on the current chain.
    std::string dirPath = ToUtf8(baseDir + L"/" + prefix);
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            // Checked for each entry, so a walk ends soon after Uninitialize or destruction sets
            // quit_.
            if (quit_) break;
        }
        struct stat st;
        if (::stat((dirPath + name).c_str(), &st) != 0) continue;  // a dangling link
        std::wstring wname = FromUtf8(name);
        if (S_ISDIR(st.st_mode)) {
            // Links are followed like folders, but never into a folder of the current path.
            auto id = std::make_pair(st.st_dev, st.st_ino);
            // Only a loop back into the current chain is cut; a folder reached again along another
            // branch is walked again.
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) continue;
            ancestors.push_back(id);
            Walk(workspaceId, cloudFolder, baseDir, prefix + wname + L"/", ancestors);
            // Popped after the recursion so sibling folders are not taken for ancestors.
            ancestors.pop_back();
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;  // sockets, pipes, devices are not files to send
        {
            // Back-pressure instead of a fixed pause: wait while many uploads wait.
            std::unique_lock<std::mutex> lock(queueMutex_);
            walkerCv_.wait(lock, [&] {
                // The wait also ends when stopped_ is set or no upload client exists, since
                // uploads_ would then never shrink; the walk then goes on queueing.
                return uploads_.size() < kWalkerBackPressure || stopped_ || quit_ ||
                       uploadClients_.empty();
            });
            if (quit_) break;
        }
        UploadTask task;
        task.workspaceId = workspaceId;
        // Example: base "/home/u", prefix "pics/", name "a.jpg" give "/home/u/pics/a.jpg" and
        // relative name "pics/a.jpg".
        task.localPath = baseDir + L"/" + prefix + wname;
        task.cloudFolderPath = cloudFolder;
        task.relativeName = prefix + wname;
        task.fileSize = st.st_size;
        QueueUploadTask(std::move(task));
    }
    ::closedir(dir);
}

// ---- dispatching -----------------------------------------------------------------------

void TaskManager::DispatcherLoop() {
    // Holds queueMutex_ throughout, except while a client starts a task.
    std::unique_lock<std::mutex> lock(queueMutex_);
    auto idleUpload = [&]() -> std::shared_ptr<UploadClient> {
        for (auto& c : uploadClients_)
            if (c->IsIdle()) return c;
        return nullptr;
    };
    auto idleDownload = [&]() -> std::shared_ptr<DownloadClient> {
        for (auto& c : downloadClients_)
            if (c->IsIdle()) return c;
        return nullptr;
    };
    // True when quitting, or when one kind has both a waiting task and an idle client.
    auto ready = [&] {
        return quit_ || (!uploads_.empty() && idleUpload()) || (!downloads_.empty() && idleDownload());
    };
    for (;;) {
        if (retries_.empty()) {
            dispatchCv_.wait(lock, [&] { return ready() || !retries_.empty(); });
        } else {
            // Also wakes when a retry due earlier is added.
            auto due = retries_.begin()->first;
            // Sleeps until the earliest retry is due; the predicate also ends the wait when that
            // earliest due time changes.
            dispatchCv_.wait_until(lock, due, [&] {
                return ready() || retries_.empty() || retries_.begin()->first != due;
            });
        }
        if (quit_) return;
        ReleaseDueRetries(std::chrono::steady_clock::now());
        // Uploads first, then downloads; always the smallest id.
        while (!uploads_.empty()) {
            std::shared_ptr<UploadClient> client = idleUpload();
            if (!client) break;
            auto first = uploads_.begin();
            UploadTask task = std::move(first->second);
            uploads_.erase(first);
            // Recorded in running_ before the start, so StopTask and DeleteTask can find the task
            // while it starts.
            running_[task.id] = client;
            // A place in uploads_ was freed, so a walker held back may continue.
            walkerCv_.notify_all();
            // Released while the client starts, so requests and the workers' own calls into the
            // manager are not held up.
            lock.unlock();
            UploadClient::StartResult r = client->Start(task);
            lock.lock();
            // The task goes back under its own id and this round ends for uploads, since the same
            // idle client would be picked again at once.
            if (r == UploadClient::StartResult::kRejected) {
                running_.erase(task.id);
                uploads_.emplace(task.id, std::move(task));  // stopped: it waits for ever
                break;
            }
        }
        while (!downloads_.empty()) {
            std::shared_ptr<DownloadClient> client = idleDownload();
            if (!client) break;
            auto first = downloads_.begin();
            DownloadTask task = std::move(first->second);
            downloads_.erase(first);
            running_[task.id] = client;
            lock.unlock();
            DownloadClient::StartResult r = client->Start(task);
            lock.lock();
            if (r == DownloadClient::StartResult::kRejected) {
                running_.erase(task.id);
                downloads_.emplace(task.id, std::move(task));
                break;
            }
        }
    }
}

std::chrono::milliseconds TaskManager::RetryDelay(int attempt, std::chrono::milliseconds base,
                                                  std::mt19937& random) {
    // A negative base counts as 0, so every delay is then 0.
    int64_t full = std::max<int64_t>(base.count(), 0);
    // Doubles once per attempt after the first, stopping as soon as the cap is reached, which
    // keeps the value from overflowing.
    for (int i = 1; i < attempt && full < kMaxRetryDelayMs; ++i) full *= 2;
    full = std::min<int64_t>(full, kMaxRetryDelayMs);
    std::uniform_int_distribution<int64_t> half(0, full / 2);
    // Up to half is taken off at random: base 1000 ms and attempt 3 give 4000, so the delay falls
    // between 2000 and 4000 ms.
    return std::chrono::milliseconds(full - half(random));
}

template <typename Task>
bool TaskManager::ScheduleRetry(Task task) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // False when the attempts reached retryLimit_, when stopping or quitting, or when the task was
    // deleted; the task is then left to the caller.
    if (task.attempt >= retryLimit_ || stopped_ || quit_ || deleted_.count(task.id)) return false;
    // Out of running_, so StopTask and DeleteTask now find the task among the retries through
    // TakeWaiting.
    running_.erase(task.id);
    ++task.attempt;
    task.state = CLOUD_DOC_UD::kTaskTransferring;
    task.errorCode = 0;
    // attempt is raised first, so the first retry waits between half the base and the full base.
    auto due = std::chrono::steady_clock::now() + RetryDelay(task.attempt, retryBase_, random_);
    retries_.emplace(due, std::move(task));
    // Wakes the dispatcher so it re-arms its timer when this retry is now the earliest.
    dispatchCv_.notify_all();
    return true;
}

bool TaskManager::RetryLater(const UploadTask& task) { return ScheduleRetry(task); }
bool TaskManager::RetryLater(const DownloadTask& task) { return ScheduleRetry(task); }

// Caller holds queueMutex_; every retry due by now goes back to its queue.
void TaskManager::ReleaseDueRetries(std::chrono::steady_clock::time_point now) {
    while (!retries_.empty() && retries_.begin()->first <= now) {
        auto entry = retries_.begin();
        // The task keeps its id, so it goes before tasks queued after it.
        if (auto* up = std::get_if<UploadTask>(&entry->second))
            uploads_.emplace(up->id, std::move(*up));
        else if (auto* down = std::get_if<DownloadTask>(&entry->second))
            downloads_.emplace(down->id, std::move(*down));
        retries_.erase(entry);
    }
}

// Caller holds queueMutex_. Each delayed task ends as stopped with a note and stays in ended_, so
// StartTask can start it again.
void TaskManager::StopRetries() {
    for (auto& entry : retries_) {
        EndStopped(entry.second);
        ended_.emplace(TaskId(entry.second), std::move(entry.second));
    }
    retries_.clear();
}

int32_t TaskManager::TaskId(const std::variant<UploadTask, DownloadTask>& task) {
    return std::visit([](const auto& t) { return t.id; }, task);
}

// Called with queueMutex_ held, so queueMutex_ is taken before notifyMutex_ here.
void TaskManager::EndStopped(std::variant<UploadTask, DownloadTask>& task) {
    std::visit(
        [&](auto& t) {
            t.state = CLOUD_DOC_UD::kTaskStopped;
            Enqueue(std::make_unique<CloudDocTaskNotifyImpl>(t));
        },
        task);
}

// Caller holds queueMutex_. Waiting uploads, then waiting downloads, then the retries, which are
// keyed by due time and so are searched one by one.
std::optional<std::variant<UploadTask, DownloadTask>> TaskManager::TakeWaiting(int32_t id) {
    if (auto up = uploads_.find(id); up != uploads_.end()) {
        std::variant<UploadTask, DownloadTask> task = std::move(up->second);
        uploads_.erase(up);
        // A freed upload place lets a held-back walker continue.
        walkerCv_.notify_all();
        return task;
    }
    if (auto down = downloads_.find(id); down != downloads_.end()) {
        std::variant<UploadTask, DownloadTask> task = std::move(down->second);
        downloads_.erase(down);
        return task;
    }
    for (auto it = retries_.begin(); it != retries_.end(); ++it) {
        if (TaskId(it->second) != id) continue;
        std::variant<UploadTask, DownloadTask> task = std::move(it->second);
        retries_.erase(it);
        return task;
    }
    return std::nullopt;
}

void TaskManager::Track(const std::variant<UploadTask, DownloadTask>& task, int32_t state) {
    int32_t id = TaskId(task);
    std::lock_guard<std::mutex> lock(queueMutex_);
    running_.erase(id);
    // A deleted task's mark is used up here and the task is forgotten; only stopped or failed
    // tasks that were not deleted go to ended_, replacing any earlier entry with the same id.
    bool deleted = deleted_.erase(id) > 0;
    if (!deleted && (state == CLOUD_DOC_UD::kTaskStopped || state == CLOUD_DOC_UD::kTaskFailed))
        ended_.insert_or_assign(id, task);
}

void TaskManager::DiscardPart(const DownloadTask& task) {
    if (task.isFolder) return;
    // The key is built from the same id, revision and size that name the content, so only that
    // content's part file is removed, and not while a running download holds its lock.
    RemovePartFileOf(ToUtf8(task.localPath),
                     PartFileKey(task.cloudFileId, task.revision, task.fileSize));
}

bool TaskManager::IsDeleted(int32_t id) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return deleted_.count(id) > 0;
}

int TaskManager::StopTask(int32_t id) {
    std::shared_ptr<HttpTransferClient> client;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A waiting or retrying task stops here at once, with its note, and is kept for StartTask.
        if (auto waiting = TakeWaiting(id)) {
            EndStopped(*waiting);
            ended_.insert_or_assign(id, std::move(*waiting));
            return 1;
        }
        auto it = running_.find(id);
        if (it == running_.end()) return 0;
        // running_ holds weak pointers; when the client was already released the call reports 0.
        client = it->second.lock();
        if (!client) return 0;
    }
    client->StopTask(id);  // its state-3 note comes from the worker
    return 1;
}

int TaskManager::StartTask(int32_t id) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        auto it = ended_.find(id);
        // Only stopped or failed tasks can start again.
        if (it == ended_.end()) return 0;
        std::variant<UploadTask, DownloadTask> task = std::move(it->second);
        ended_.erase(it);
        std::visit(
            [&](auto& t) {
                t.state = CLOUD_DOC_UD::kTaskWaiting;
                t.errorCode = 0;
                t.attempt = 0;
                Enqueue(std::make_unique<CloudDocTaskNotifyImpl>(t));
            },
            task);
        // Only an upload's doneSize goes back to 0; a download keeps its fields.
        if (auto* up = std::get_if<UploadTask>(&task)) {
            up->doneSize = 0;
            uploads_.emplace(id, std::move(*up));
        } else if (auto* down = std::get_if<DownloadTask>(&task)) {
            downloads_.emplace(id, std::move(*down));
        }
    }
    dispatchCv_.notify_all();
    return 1;
}

int TaskManager::DeleteTask(int32_t id) {
    std::shared_ptr<HttpTransferClient> client;
    std::optional<DownloadTask> discard;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A waiting task gets a stopped note and is dropped; an ended one is only dropped; in both
        // cases a download's part file is removed once the lock is released.
        if (auto waiting = TakeWaiting(id)) {
            EndStopped(*waiting);
            if (auto* down = std::get_if<DownloadTask>(&*waiting)) discard = std::move(*down);
        } else if (auto it = ended_.find(id); it != ended_.end()) {
            if (auto* down = std::get_if<DownloadTask>(&it->second)) discard = std::move(*down);
            ended_.erase(it);
        } else if (auto run = running_.find(id); run != running_.end()) {
            deleted_.insert(id);  // the worker drops what it received when it stops
            client = run->second.lock();
        } else {
            return 0;
        }
    }
    // Both run outside the queue lock: stopping a worker and removing a file need not hold up
    // other requests.
    if (client) client->StopTask(id);
    if (discard) DiscardPart(*discard);
    return 1;
}

void TaskManager::SetSpeedLimits(int64_t uploadBytesPerSecond, int64_t downloadBytesPerSecond) {
    // Each limiter treats a negative or zero rate as no limit and forgets what it booked under the
    // old rate.
    uploadLimit_.SetRate(uploadBytesPerSecond);
    downloadLimit_.SetRate(downloadBytesPerSecond);
}

void TaskManager::ClientIdle() {
    { std::lock_guard<std::mutex> lock(queueMutex_); }
    dispatchCv_.notify_all();
}

int TaskManager::StopAll() {
    std::vector<std::shared_ptr<UploadClient>> ups;
    std::vector<std::shared_ptr<DownloadClient>> downs;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The dispatcher keeps running but has no clients; waiting tasks stay queued, retries end
        // as stopped, and stopped_ stays set until Initialize makes new clients.
        stopped_ = true;
        ups.swap(uploadClients_);
        downs.swap(downloadClients_);
        StopRetries();
    }
    walkerCv_.notify_all();
    for (auto& c : ups) c->RequestStop();   // all stop at once ...
    for (auto& c : downs) c->RequestStop();
    for (auto& c : ups) c->Join();          // ... then each is waited for
    for (auto& c : downs) c->Join();
    return 1;
}

int TaskManager::Uninitialize() {
    // Stop every worker (a transfer in progress ends in state 3) and drop the waiting tasks.
    std::vector<std::shared_ptr<UploadClient>> ups;
    std::vector<std::shared_ptr<DownloadClient>> downs;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        quit_ = true;
        stopped_ = true;
        ups.swap(uploadClients_);
        downs.swap(downloadClients_);
        // Waiting tasks are dropped without a note; only the retries get stopped notes from
        // StopRetries.
        uploads_.clear();
        downloads_.clear();
        StopRetries();
    }
    dispatchCv_.notify_all();
    walkerCv_.notify_all();
    for (auto& c : ups) c->RequestStop();
    for (auto& c : downs) c->RequestStop();
    ups.clear();  // each client joins its threads as it goes
    downs.clear();
    {
        std::unique_lock<std::mutex> lock(walkerMutex_);
        walkersDoneCv_.wait(lock, [&] { return activeWalkers_ == 0; });
    }
    // The dispatcher sees quit_ and returns.
    JoinOrDetach(dispatcher_);
    // The notifier hands over what is queued (the state-3 notes among it), then ends: no
    // callback runs once this returns.
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        notifyDrain_ = true;
    }
    notifyCv_.notify_all();
    JoinOrDetach(notifier_);
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        notifyDrain_ = false;
        notes_.clear();  // notes of requests made while stopping: their tasks were dropped
    }
    store_.Close();
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // stopped_ stays set until Initialize clears it as it makes new clients.
        quit_ = false;  // Initialize may start the engine again
    }
    return 1;
}

void TaskManager::JoinOrDetach(std::thread& thread) {
    if (!thread.joinable()) return;
    // From the engine's own thread (a callback that uninitializes) the thread cannot wait for
    // itself; it ends on its own right after.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

// ---- notifications ---------------------------------------------------------------------

void TaskManager::Enqueue(std::unique_ptr<CloudDocTaskNotifyImpl> note) {
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        notes_.push_back(std::move(note));
    }
    // notify_one is enough: the notifier is the only thread that waits on notifyCv_.
    notifyCv_.notify_one();
}

void TaskManager::Notify(const UploadTask& task) {
    // A finished task is written to the store before its note is queued, so the history already
    // holds it when the callback runs.
    if (task.state == CLOUD_DOC_UD::kTaskDone) store_.InsertDone(task);
    // States from done on end a task, which Track takes out of running_.
    if (task.state >= CLOUD_DOC_UD::kTaskDone) Track(task, task.state);
    Enqueue(std::make_unique<CloudDocTaskNotifyImpl>(task));
}

void TaskManager::Notify(const DownloadTask& task) {
    if (task.state == CLOUD_DOC_UD::kTaskDone) store_.InsertDone(task);
    if (task.state >= CLOUD_DOC_UD::kTaskDone) Track(task, task.state);
    Enqueue(std::make_unique<CloudDocTaskNotifyImpl>(task));
}

void TaskManager::NotifierLoop() {
    std::unique_lock<std::mutex> lock(notifyMutex_);
    for (;;) {
        notifyCv_.wait(lock, [&] { return notifyQuit_ || notifyDrain_ || !notes_.empty(); });
        if (notifyQuit_) return;  // unloading: the callback's code may be gone already
        // One note at a time, with the lock released during delivery, so workers can queue more
        // and the callback can call into the engine.
        while (!notes_.empty() && !notifyQuit_) {
            std::unique_ptr<CloudDocTaskNotifyImpl> note = std::move(notes_.front());
            notes_.pop_front();
            lock.unlock();
            Deliver(*note);
            // Destroyed before the lock is taken again.
            note.reset();
            lock.lock();
        }
        if (notifyDrain_ && notes_.empty()) return;  // Uninitialize: every note delivered
    }
}

void TaskManager::Deliver(const CloudDocTaskNotifyImpl& note) {
    // Loaded for each note, so a new callback takes effect from the next note.
    CLOUD_DOC_UD::CloudDocTaskCallBack cb = callback_.load();
    if (!cb) return;
    // The caller's function must not end the notifier: what it throws stops here.
    try {
        cb(&note);
    } catch (const std::exception& e) {
        LogEngineError(std::string("the task callback failed: ") + e.what());
    } catch (...) {
        LogEngineError("the task callback failed");
    }
}

void TaskManager::RunGuarded(const char* what, const std::function<void()>& loop) {
    // A loop that throws is logged and entered again; it returns only when told to end.
    for (;;) {
        try {
            loop();
            return;
        } catch (const std::exception& e) {
            LogEngineError(std::string(what) + " failed: " + e.what());
        } catch (...) {
            LogEngineError(std::string(what) + " failed");
        }
    }
}

int TaskManager::LoadHistory(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& out) {
    // Returns 1 whatever the store found.
    store_.Load(out);
    return 1;
}

}  // namespace zul_ud
