#pragma once
// The request and completion layer of the main window.
//
// Every server request of the main window goes through the process-wide CZULCaller. A
// request function reads the access token from the kernel, starts one CZULCore request and
// returns at once. Its completion function runs on the request's own thread: it parses the
// answer, updates the kernel's model, leaves what the window must show in one of the three
// locked queues (or in the preview queue) and posts a message to the notify window, whose
// handler drains the queue on the UI thread. The transfer engine's callback is part of this
// layer and follows the same pattern. Nothing here touches a widget.
//
// LOCKS. Wherever more than one is held they are taken in this order:
//   1. the transfer callback's global lock      (the transfer callback only)
//   2. the CZULCaller lock                      (every completion, whole run)
//   3. AddedNodeQueue's lock
//   4. DeletedNodeQueue's lock
//   5. FinishedDownloadQueue's lock
//   6. the kernel's model lock, IVQKernel::GetInstance()->GetModelLock() (recursive)
// The model lock is innermost: no queue lock is ever taken while it is held. Every function
// here that reads or changes the model holds it while it does, and releases it before any
// network request is started, before any call into the transfer engine and before any
// post; no pointer into the model is kept after it is released. The UI thread follows the
// same order: CQueueLocks (3, 4, 5) first, then the model lock for the list rebuild.
// Two leaf locks (the preview queue's and the set of file-information requests in flight)
// are taken alone and never held while another lock is taken.
//
// No completion and no callback lets an exception out: each is caught at the boundary and
// logged.

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/CloudDocTypes.h>
#include <ZULCore/zul_core.h>
#include <parse/parse_records.h>
#include <present/trans_item_data.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "caller/locked_queue.h"
#include "caller/node_record.h"

class CZULCaller {
public:
    // Posts a message to a window without waiting; false when it was not queued.
    // The UI installs kivo::ui::CMessageRouter::PostMessage.
    using PostFunction =
        std::function<bool(uint64_t window, unsigned message, uintptr_t wParam, intptr_t lParam)>;
    // Records a usage activity (name, detail). The UI installs kivo::app::RecordActivity.
    using ActivityFunction = std::function<void(const std::wstring&, const std::wstring&)>;
    // Receives the snapshot of every transfer notification, on the engine's notifier thread
    // (the transfer list's ApplyTaskNotify).
    using TransferItemSink = std::function<void(const stTransItemData&)>;
    // Milliseconds of a monotonic clock, as a wrapping 32-bit count (tests move it).
    using TickFunction = std::function<uint32_t()>;

    // A folder listing younger than this is answered from the model.
    static constexpr uint32_t kListingFreshMs = 600000;

    // The process-wide caller; the transfer callback reports to it.
    static CZULCaller& GetInstance();

    // Tests may build callers of their own; the program uses GetInstance().
    CZULCaller();
    ~CZULCaller();
    CZULCaller(const CZULCaller&) = delete;
    CZULCaller& operator=(const CZULCaller&) = delete;

    // ---- Start-up (UI thread) -------------------------------------------------------------
    void SetNotifyWindow(uint64_t window);
    uint64_t GetNotifyWindow() const;
    void SetPostFunction(PostFunction post);
    void SetActivityFunction(ActivityFunction record);
    void SetTransferItemSink(TransferItemSink sink);
    void SetTickFunction(TickFunction tick);  // empty: the platform's tick count
    // Fills the list of finished transfers from the engine's history (newest first). The
    // transfer callback puts every transfer that finishes later in front of it, so listings
    // always see the newest finished transfer of a file.
    void LoadHistoryDoneTasks();
    // Replaces that list (tests, or a caller that read the history itself).
    void SetFinishedTransfers(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> transfers);

    // ---- Request functions ----------------------------------------------------------------
    // Each returns at once; the answer reaches the completion named beside it.
    unsigned long RequestUserInfo();                           // OnUserInfo
    unsigned long RequestWorkSpaces();                         // OnWorkSpaces
    unsigned long RequestRootFolder(std::string workspaceId);  // OnRootFolder
    // Information about a folder the model lacks (a missing parent of a new node): OnFileMeta.
    // Returns 1 and sends nothing when the model already has the node or a request for it
    // is still in flight, else 0. Any thread.
    unsigned long RequestFileMeta(std::string workspaceId, std::string fileId);
    // Returns 1 when the folder was answered from the model (force 0, the folder has children
    // in the model and was listed less than ten minutes ago): the caller rebuilds its list
    // itself. Returns 0 when a request was sent (OnFileList posts WM_REFRESH_LIST). An empty
    // folder id is the workspace's root.
    int RequestFileList(int force, std::string workspaceId, std::string folderId);
    // Lists the folder and queues a download of every child below localDir, level by level
    // (OnFolderDownloadList). Returns 4 and sends nothing when localDir is empty. Any thread.
    unsigned long RequestFolderDownload(std::string workspaceId, std::string folderId,
                                        std::wstring localDir);
    unsigned long RequestCreateFolder(std::string workspaceId, std::string parentId,
                                      std::wstring name);                      // OnFileMeta
    unsigned long RequestDelete(std::string workspaceId, std::string fileId);  // OnDelete
    unsigned long RequestRename(std::string workspaceId, std::string fileId,
                                std::wstring newName);                           // OnRename
    unsigned long RequestViewCode(std::string workspaceId, std::string fileId);  // OnViewCode
    unsigned long RequestQuota(std::string workspaceId);                         // OnQuota

    // ---- Completion functions (request threads; public for tests) -----------------------
    // WM_USERINFO_DONE (wParam: result). On 0 the profile is the kernel user's, OnLogin runs.
    void OnUserInfo(unsigned long result, std::wstring& text, std::wstring tag);
    // WM_WORKSPACES_DONE (wParam: result). On 0 every workspace is inserted, in id order.
    void OnWorkSpaces(unsigned long result, std::wstring& text, std::wstring tag);
    // On 0: root node added, root path id set, a root NodeRecord queued, WM_NODES_ADDED.
    void OnRootFolder(unsigned long result, std::wstring& text, std::wstring tag);
    // On 0: node added, a NodeRecord queued, WM_NODES_ADDED.
    void OnFileMeta(unsigned long result, std::wstring& text, std::wstring tag);
    // Children merged into the model; each is marked downloaded exactly when the newest
    // finished transfer of it is a download (with that download's path). The folder's
    // listing time is stamped. WM_REFRESH_LIST always.
    void OnFileList(unsigned long result, std::wstring& text, std::wstring tag);
    // tag: the local folder. Children merged; one download per child (names made safe by
    // MakeLocalNameComponent); one more OnFolderDownloadList per child folder.
    void OnFolderDownloadList(unsigned long result, std::wstring& text, std::wstring tag);
    // On 0: node replaced, its download state cleared, WM_REFRESH_LIST.
    void OnRename(unsigned long result, std::wstring& text, std::wstring tag);
    // tag: the JSON naming workspace and file. On 0: an IDpair queued, WM_NODES_DELETED.
    void OnDelete(unsigned long result, std::wstring& text, std::wstring tag);
    // On 0: an empty address posts WM_NO_PREVIEW; an absolute http/https address is queued
    // for TakePreviewUrls() and WM_OPEN_PREVIEW posted; any other address is logged, dropped.
    void OnViewCode(unsigned long result, std::wstring& text, std::wstring tag);
    // tag: the workspace id. On 0: the quota stored, WM_QUOTA_DONE.
    void OnQuota(unsigned long result, std::wstring& text, std::wstring tag);

    // ---- Transfer callback ----------------------------------------------------------------
    // For SetCloudDocTaskCallBack: forwards to GetInstance().OnTransferNotify under the
    // callback's global lock.
    static void TransferCallBack(const CLOUD_DOC_UD::CloudDocTaskNotify* notify);
    // One notification. A finished upload: its node added (not downloaded), a NodeRecord
    // queued, then RequestFileMeta for its parent when the model lacks that folder, else
    // WM_NODES_ADDED. A finished download: its node marked downloaded (local folder + name),
    // a NodeRecord in FinishedDownloadQueue, WM_DOWNLOADS_DONE. Always: the snapshot handed
    // to the transfer item sink, then WM_TRANSFER_STATE.
    void OnTransferNotify(const CLOUD_DOC_UD::CloudDocTaskNotify* notify);

    // ---- Queues, drained by the main window -----------------------------------------------
    CLockedQueue<NodeRecord>& AddedNodeQueue() { return m_addedNodes; }
    CLockedQueue<IDpair>& DeletedNodeQueue() { return m_deletedNodes; }
    CLockedQueue<NodeRecord>& FinishedDownloadQueue() { return m_finishedDownloads; }
    // The preview addresses queued by OnViewCode (WM_OPEN_PREVIEW), oldest first.
    std::vector<std::string> TakePreviewUrls();

    // ---- Session ---------------------------------------------------------------------------
    // Every request is sent with the current access token. One answered 401 asks the account
    // service for a new token with the refresh token (one refresh for all the requests that
    // meet a 401 meanwhile); each is then sent once more with the new token, which the kernel
    // user and the transfer engine receive. When the refresh is refused, the requests end
    // with their 401 and WM_SESSION_EXPIRED is posted.
    // A transfer the engine ends for a refused token (a download's 401, an upload's
    // "invalid_token" answer) is started again (StartTask) after the refresh; a download
    // continues from what it received. A long transfer may outlive several tokens: it is
    // started again as long as it moved on since its last start; one refused again without
    // moving stays failed. When the refresh is refused too, the transfer waits for the next
    // sign-in.
    // How many refreshes this caller asked for (tests).
    int RefreshCount() const;
    // After the user signed in again: the transfers that waited for a valid session start
    // again. Returns how many.
    size_t ResumeAfterSignIn();
    // Another account signed in: the transfers held for the previous one are forgotten.
    void DropHeldTransfers();

private:
    using StartWithToken =
        std::function<unsigned long(const std::string& token, ZULCompletion done)>;
    using RefreshDone = std::function<void(bool refreshed, const std::string& accessToken)>;
    unsigned long SendAuthorized(StartWithToken start, ZULCompletion done);
    // `failedToken`: the token a 401 answered. `next` runs once: at once when that token was
    // replaced already, else when the refresh ends (on its request thread).
    void RefreshAccessToken(const std::string& failedToken, RefreshDone next);
    void OnTokenRefreshed(unsigned long result, std::wstring& text);
    // A transfer the engine ended for a refused token: the token is refreshed and the task
    // started again, or held until the next sign-in.
    void RestartAfterRefresh(const stTransItemData& item);
    static bool EndedForRefusedToken(const stTransItemData& item);

    // Points the transfer callback at `target` when it points at `expected` now.
    static void SetCallbackTarget(CZULCaller* target, CZULCaller* expected);
    std::string AccessToken() const;
    void Post(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    void RecordListingActivity();
    uint32_t Tick() const;
    ZULCompletion Bind(void (CZULCaller::*completion)(unsigned long, std::wstring&, std::wstring));
    void OnRequestedFileMeta(const std::string& workspaceId, const std::string& fileId,
                             unsigned long result, std::wstring& text, std::wstring tag);
    void MergeListedChildren(const std::vector<std::shared_ptr<ZULFileInfo>>& children);
    void DownloadChildren(const std::vector<std::shared_ptr<ZULFileInfo>>& children,
                          const std::wstring& localDir);
    void OnUploadDone(const stTransItemData& item);
    void OnDownloadDone(const stTransItemData& item);
    void RememberFinished(int taskType, const std::wstring& workspaceId,
                          const std::wstring& cloudFileId, const std::wstring& localPath);

    std::atomic<uint64_t> m_notifyWindow{0};
    mutable std::mutex m_lock;  // the CZULCaller lock: one completion at a time
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> m_finishedTransfers;  // newest first

    CLockedQueue<NodeRecord> m_addedNodes;
    CLockedQueue<IDpair> m_deletedNodes;
    CLockedQueue<NodeRecord> m_finishedDownloads;

    mutable std::mutex m_leafLock;  // seams, the preview queue, metadata requests in flight
    PostFunction m_post;
    ActivityFunction m_recordActivity;
    TransferItemSink m_transferSink;
    TickFunction m_tick;
    std::vector<std::string> m_previewUrls;
    std::set<std::pair<std::string, std::string>> m_metaInFlight;

    // Token refresh. Taken before the model lock when both are held; never held while a
    // completion or a request runs.
    mutable std::mutex m_refreshLock;
    bool m_refreshing = false;
    std::vector<RefreshDone> m_refreshWaiters;
    std::string m_refusedToken;                // the access token whose refresh the service refused
    std::map<int32_t, int64_t> m_restartedAt;  // started again after a refresh: bytes then
    std::vector<int32_t> m_heldTasks;          // transfers waiting for the next sign-in
    int m_refreshCount = 0;

    // Last member: destroyed first, it waits for the requests still running, whose
    // completions use everything above.
    CZULCore m_core;
};
