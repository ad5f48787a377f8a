// CZULCaller: the transfer engine's callback. It runs on the engine's notifier thread, one
// notification at a time, under its own global lock.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <parse/response_parsers.h>
#include <platform/text.h>

#include "caller/window_messages.h"
#include "caller/zul_caller.h"
#include "guarded.h"

using namespace kivo::messages;
using kivo::caller::RunGuarded;
using kivo::platform::WideToAnsi;

namespace {

// The callback's global lock and the caller it reports to. Both outlive every caller (the
// mutex is trivially destructible), so a notification that arrives while the process ends
// finds no caller rather than a destroyed one.
std::mutex g_callbackLock;
CZULCaller* g_callbackTarget = nullptr;

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

stTransItemData Snapshot(const CLOUD_DOC_UD::CloudDocTaskNotify& notify) {
    stTransItemData item;
    item.taskId = notify.GetTaskId();
    item.workspaceId = Text(notify.GetWorkspaceId());
    item.cloudFileId = Text(notify.GetCloudFileId());
    item.localFileName = Text(notify.GetLocalFileName());
    item.localFolder = Text(notify.GetLocalFolder());
    item.cloudFolderPath = Text(notify.GetCloudFolderPath());
    item.fileSize = notify.GetFileSize();
    item.doneSize = notify.GetDoneSize();
    item.taskType = notify.GetTaskType();
    item.state = notify.GetState();
    item.errorCode = notify.GetErrorCode();
    item.responseText = Text(notify.GetResponseText());
    return item;
}

}  // namespace

void CZULCaller::SetCallbackTarget(CZULCaller* target, CZULCaller* expected) {
    std::lock_guard lock(g_callbackLock);
    if (g_callbackTarget == expected) g_callbackTarget = target;
}

void CZULCaller::TransferCallBack(const CLOUD_DOC_UD::CloudDocTaskNotify* notify) {
    RunGuarded(L"TransferCallBack", [&] {
        GetInstance();  // the process-wide caller exists from the first notification on
        std::lock_guard lock(g_callbackLock);
        if (g_callbackTarget) g_callbackTarget->OnTransferNotify(notify);
    });
}

void CZULCaller::OnTransferNotify(const CLOUD_DOC_UD::CloudDocTaskNotify* notify) {
    RunGuarded(L"OnTransferNotify", [&] {
        if (!notify) return;
        stTransItemData item = Snapshot(*notify);
        if (item.state == CLOUD_DOC_UD::kTaskDone) {
            if (item.taskType == CLOUD_DOC_UD::kTaskUpload) OnUploadDone(item);
            if (item.taskType == CLOUD_DOC_UD::kTaskDownload) OnDownloadDone(item);
        }
        TransferItemSink sink;
        {
            std::lock_guard leaf(m_leafLock);
            sink = m_transferSink;
        }
        if (sink) sink(item);
        Post(WM_TRANSFER_STATE);
        if (EndedForRefusedToken(item)) RestartAfterRefresh(item);
    });
}

void CZULCaller::OnUploadDone(const stTransItemData& item) {
    auto info = std::make_shared<ZULFileInfo>();
    if (ParseFileMeta(0, info, item.responseText) != 0) return;
    bool parentMissing = false;
    {
        std::lock_guard added(m_addedNodes.Mutex());
        {
            auto kernel = IVQKernel::GetInstance();
            std::lock_guard model(kernel->GetModelLock());
            auto registry = kernel->GetWorkSpacePtr();
            registry->AddFileNode(info->workspaceId, info);
            // The newest transfer of this file is now an upload: it counts as not downloaded.
            if (CZULFileNode* node = registry->GetFileNode(info->workspaceId, info->id)) {
                node->SetFinished(std::wstring());
            }
            parentMissing = !info->parentId.empty() && registry->GetWorkSpace(info->workspaceId) &&
                            !registry->GetFileNode(info->workspaceId, info->parentId);
        }
        m_addedNodes.PushLocked(std::make_shared<NodeRecord>(
            NodeRecord{info->workspaceId, info->id, info->parentId, 0}));
    }
    RememberFinished(CLOUD_DOC_UD::kTaskUpload, kivo::platform::Utf8ToWide(info->workspaceId),
                     kivo::platform::Utf8ToWide(info->id), std::wstring());
    // A folder the model does not know yet comes first, one level at a time; its record
    // brings this one's turn (the window asks for the next missing level).
    if (parentMissing) {
        RequestFileMeta(info->workspaceId, info->parentId);
    } else {
        Post(WM_NODES_ADDED);
    }
}

void CZULCaller::OnDownloadDone(const stTransItemData& item) {
    std::wstring path = item.localFolder;
    if (!path.empty() && path.back() != L'/') path += L'/';
    path += item.localFileName;
    std::string workspaceId = WideToAnsi(item.workspaceId);
    std::string fileId = WideToAnsi(item.cloudFileId);
    {
        std::lock_guard finished(m_finishedDownloads.Mutex());
        std::string parentId;
        {
            auto kernel = IVQKernel::GetInstance();
            std::lock_guard model(kernel->GetModelLock());
            if (CZULFileNode* node = kernel->GetWorkSpacePtr()->GetFileNode(workspaceId, fileId)) {
                node->SetFinished(path);
                parentId = node->GetParentID();
            }
        }
        m_finishedDownloads.PushLocked(
            std::make_shared<NodeRecord>(NodeRecord{workspaceId, fileId, parentId, 0}));
    }
    RememberFinished(CLOUD_DOC_UD::kTaskDownload, item.workspaceId, item.cloudFileId, path);
    Post(WM_DOWNLOADS_DONE);
}

void CZULCaller::RememberFinished(int taskType, const std::wstring& workspaceId,
                                  const std::wstring& cloudFileId, const std::wstring& localPath) {
    // The history was read at start-up; transfers that finish later are put in front, so a
    // later listing sees the newest finished transfer of each file.
    CLOUD_DOC_UD::CloudDocDoneTaskInfo done;
    done.taskType = taskType;
    done.workspaceId = workspaceId;
    done.cloudFileInfo = cloudFileId;
    done.localFullPathName = localPath;
    std::lock_guard lock(m_lock);
    m_finishedTransfers.push_front(std::move(done));
}
