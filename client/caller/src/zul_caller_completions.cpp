// CZULCaller: the completion functions. Each runs on its request's thread under the
// CZULCaller lock; the model is changed under the model lock, which is released before
// anything is posted or any further request or download is started.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <parse/response_parsers.h>
#include <platform/text.h>

#include <cctype>
#include <ostream>

#include "caller/local_name.h"
#include "caller/window_messages.h"
#include "caller/zul_caller.h"
#include "guarded.h"

using namespace kivo::messages;
using kivo::caller::RunGuarded;
using kivo::platform::Utf8ToWide;

namespace {

CLog& Log() { return *IVQKernel::GetInstance()->GetLogPtr(); }

std::recursive_mutex& ModelLock() { return IVQKernel::GetInstance()->GetModelLock(); }

std::shared_ptr<CZULWorkSpace> Workspaces() { return IVQKernel::GetInstance()->GetWorkSpacePtr(); }

// An absolute http or https address with a host, without spaces or control characters.
bool IsWebAddress(const std::string& url) {
    std::string lower;
    for (char c : url.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(c)));
    size_t start = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (start == 0 || url.size() == start || url[start] == '/') return false;
    // The whole address, scheme included, is scanned: a space, a control byte or DEL rejects it,
    // while bytes above 0x7F pass.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The local folder of a folder download without trailing separators.
std::wstring TrimSeparators(std::wstring dir) {
    while (!dir.empty() && (dir.back() == L'/' || dir.back() == L'\\')) dir.pop_back();
    // Only trailing separators are removed: "D:\dl\\" becomes "D:\dl", and a lone "/" becomes
    // empty.
    return dir;
}

}  // namespace

void CZULCaller::OnUserInfo(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnUserInfo", [&] {
        std::lock_guard lock(m_lock);
        auto profile = std::make_shared<BaseInfo>();
        unsigned long parsed = ParseUserInfo(result, profile, text);
        if (parsed == 0) {
            auto kernel = IVQKernel::GetInstance();
            // SetBaseInfo and OnLogin both run under the model lock, taken after the CZULCaller
            // lock as the lock order requires.
            std::lock_guard model(ModelLock());
            kernel->GetUsrPtr()->SetBaseInfo(profile);
            kernel->OnLogin();
        }
        // Posted on failure too, with the parse result as wParam; the model lock has already been
        // released.
        Post(WM_USERINFO_DONE, parsed);
    });
}

void CZULCaller::OnWorkSpaces(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnWorkSpaces", [&] {
        std::lock_guard lock(m_lock);
        WorkSpaceMap workspaces;
        unsigned long parsed = ParseWorkSpaceList(result, workspaces, text);
        if (parsed == 0) {
            std::lock_guard model(ModelLock());
            auto registry = Workspaces();
            // Every workspace is inserted in the map's key order, all within one hold of the model
            // lock.
            for (const auto& [id, element] : workspaces) registry->insertNode(*element);
        } else {
            Log().Info() << L"获取工作空间 返回失败：" << text << std::endl;
        }
        Post(WM_WORKSPACES_DONE, parsed);
    });
}

void CZULCaller::OnRootFolder(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnRootFolder", [&] {
        std::lock_guard lock(m_lock);
        // The added-nodes queue lock is taken before parsing, after the CZULCaller lock; an early
        // return releases it through the unique_lock.
        std::unique_lock added(m_addedNodes.Mutex());
        auto info = std::make_shared<ZULFileInfo>();
        unsigned long parsed = ParseFileMeta(result, info, text);
        Log().Info() << L"获取根节点：" << text << std::endl;
        // A failed parse queues and posts nothing, so the window gets no message for it; the
        // answer text is logged either way.
        if (parsed != 0) return;
        {
            std::lock_guard model(ModelLock());
            auto registry = Workspaces();
            registry->AddFileNode(info->workspaceId, info);
            registry->SetRootPathId(info->workspaceId, info->id);
        }
        // The record is pushed with the queue lock already held and after the model lock is
        // released, keeping the model lock innermost.
        m_addedNodes.PushLocked(std::make_shared<NodeRecord>(
            NodeRecord{info->workspaceId, info->id, info->parentId, 1}));
        // The queue lock is released before the post, while the CZULCaller lock stays held until
        // the lambda ends.
        added.unlock();
        Log().Info() << L"发送消息，添加根节点" << Utf8ToWide(info->workspaceId) << std::endl;
        Post(WM_NODES_ADDED);
    });
}

void CZULCaller::OnFileMeta(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnFileMeta", [&] {
        std::lock_guard lock(m_lock);
        // This follows OnRootFolder's locking, but the record carries root 0 and no root path id
        // is set.
        std::unique_lock added(m_addedNodes.Mutex());
        auto info = std::make_shared<ZULFileInfo>();
        if (ParseFileMeta(result, info, text) != 0) return;
        {
            std::lock_guard model(ModelLock());
            Workspaces()->AddFileNode(info->workspaceId, info);
        }
        m_addedNodes.PushLocked(std::make_shared<NodeRecord>(
            NodeRecord{info->workspaceId, info->id, info->parentId, 0}));
        added.unlock();
        Post(WM_NODES_ADDED);
    });
}

void CZULCaller::OnRequestedFileMeta(const std::string& workspaceId, const std::string& fileId,
                                     unsigned long result, std::wstring& text, std::wstring tag) {
    // OnFileMeta catches its own exceptions, so the erase below runs whether the request
    // succeeded, failed to parse or threw.
    OnFileMeta(result, text, std::move(tag));
    // Only now, with the node in the model (or the request failed), may it be asked again.
    RunGuarded(L"OnFileMeta", [&] {
        // The leaf lock is taken alone here, after OnFileMeta has released all of its locks.
        std::lock_guard lock(m_leafLock);
        m_metaInFlight.erase({workspaceId, fileId});
    });
}

void CZULCaller::MergeListedChildren(const std::vector<std::shared_ptr<ZULFileInfo>>& children) {
    // Called with the CZULCaller lock held (it guards the list of finished transfers).
    uint32_t now = Tick();
    if (now == 0) now = 1;  // 0 marks a folder that was never listed
    for (const auto& child : children) {
        std::wstring workspaceId = Utf8ToWide(child->workspaceId);
        std::wstring fileId = Utf8ToWide(child->id);
        std::wstring localPath;
        // m_finishedTransfers is newest first, so the first match is the newest transfer of the
        // file. If that transfer is an upload, the loop stops with an empty path and the child
        // counts as not downloaded, even when an older download exists.
        for (const auto& done : m_finishedTransfers) {
            if (done.workspaceId != workspaceId || done.cloudFileInfo != fileId) continue;
            if (done.taskType == CLOUD_DOC_UD::kTaskDownload) localPath = done.localFullPathName;
            break;
        }
        // The path is set on the parsed info before it is added, and again on the node below,
        // because re-adding keeps the old flag.
        child->localPathName = localPath;
        child->downFinished = !localPath.empty();

        // The model lock is taken and released once per child; the history scan above runs without
        // it.
        std::lock_guard model(ModelLock());
        auto registry = Workspaces();
        registry->AddFileNode(child->workspaceId, child);
        if (CZULFileNode* node = registry->GetFileNode(child->workspaceId, child->id)) {
            // Re-adding a node keeps the old node's download flag; the newest finished
            // transfer decides, so flag and path always agree.
            node->SetFinished(localPath);
            // Every child of one listing gets the same stamp.
            node->SetParentUpdateTime(now);
        }
    }
}

void CZULCaller::OnFileList(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnFileList", [&] {
        std::lock_guard lock(m_lock);
        std::vector<std::shared_ptr<ZULFileInfo>> children;
        unsigned long parsed = ParseFileList(result, children, text);
        // An empty listing is handled like a failure: nothing is merged, the answer is logged and
        // no listing time is stamped. WM_REFRESH_LIST is still posted.
        if (parsed == 0 && !children.empty()) {
            MergeListedChildren(children);
        } else {
            Log().Info() << L"获取子文件列表 返回：" << text << std::endl;
        }
        Post(WM_REFRESH_LIST);
    });
}

void CZULCaller::DownloadChildren(const std::vector<std::shared_ptr<ZULFileInfo>>& children,
                                  const std::wstring& localDir) {
    // For example, base "D:\dl\\" and a child named "a/b.txt" give "D:\dl/a_b.txt".
    std::wstring base = TrimSeparators(localDir);
    for (const auto& child : children) {
        // Each server name becomes exactly one component below the chosen folder.
        std::wstring path = base + L"/" + kivo::caller::MakeLocalNameComponent(child->fileName);
        Log().Info() << L"下载文件：" << path << std::endl;
        int64_t size = child->size;
        // A folder child is handed to DownloadFileById and then listed itself, with its own path
        // as the tag, so the tree is walked one level per completion.
        if (child->isFolder) {
            CLOUD_DOC_UD::DownloadFileById(path.c_str(), Utf8ToWide(child->workspaceId).c_str(),
                                           Utf8ToWide(child->id).c_str(), size,
                                           static_cast<int>(child->revisionNumber), 1);
            // This call only starts a request. Its completion takes the CZULCaller lock, so it
            // waits until this completion has finished.
            RequestFolderDownload(child->workspaceId, child->id, path);
        } else {
            // The engine checks the finished file against the service's digest.
            CLOUD_DOC_UD::DownloadFileByIdWithDigest(
                path.c_str(), Utf8ToWide(child->workspaceId).c_str(), Utf8ToWide(child->id).c_str(),
                size, static_cast<int>(child->revisionNumber), Utf8ToWide(child->digest).c_str());
        }
    }
}

void CZULCaller::OnFolderDownloadList(unsigned long result, std::wstring& text, std::wstring tag) {
    RunGuarded(L"OnFolderDownloadList", [&] {
        std::lock_guard lock(m_lock);
        std::vector<std::shared_ptr<ZULFileInfo>> children;
        unsigned long parsed = ParseFileList(result, children, text);
        // An empty local folder or an empty listing downloads nothing and only logs; unlike
        // OnFileList, nothing is posted.
        if (parsed == 0 && !children.empty() && !tag.empty()) {
            // The children are merged into the model before any download of them starts.
            MergeListedChildren(children);
            DownloadChildren(children, tag);
        } else {
            Log().Info() << L"下载文件夹 返回：" << text << std::endl;
        }
    });
}

void CZULCaller::OnRename(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnRename", [&] {
        std::lock_guard lock(m_lock);
        auto info = std::make_shared<ZULFileInfo>();
        // A failed parse leaves the model unchanged and posts nothing.
        if (ParseFileMeta(result, info, text) != 0) return;
        {
            std::lock_guard model(ModelLock());
            auto registry = Workspaces();
            registry->AddFileNode(info->workspaceId, info);
            if (CZULFileNode* node = registry->GetFileNode(info->workspaceId, info->id)) {
                // Re-adding a node keeps its old download flag, so the flag and path are cleared
                // here; a renamed node shows as not downloaded.
                node->SetFinished(std::wstring());
            }
        }
        Post(WM_REFRESH_LIST);
    });
}

void CZULCaller::OnDelete(unsigned long result, std::wstring&, std::wstring tag) {
    RunGuarded(L"OnDelete", [&] {
        std::lock_guard lock(m_lock);
        auto ids = std::make_shared<IDpair>();
        // The ids are parsed from the tag, the request's JSON, not from the answer text. The model
        // is not changed here; only the pair is queued.
        if (ParseDeleteResult(result, ids, tag) != 0) return;
        // Push takes the deleted-nodes queue lock itself and releases it before the post.
        m_deletedNodes.Push(ids);
        Post(WM_NODES_DELETED);
    });
}

void CZULCaller::OnViewCode(unsigned long result, std::wstring& text, std::wstring) {
    RunGuarded(L"OnViewCode", [&] {
        std::lock_guard lock(m_lock);
        auto code = std::make_shared<ZULFileViewCode>();
        // A failed parse posts nothing, so the window learns neither of a preview nor of its
        // absence.
        if (ParseViewCode(result, code, text) != 0) return;
        if (code->viewURL.empty()) {
            Log().Info() << L"服务端没有模型预览文件" << std::endl;
            Post(WM_NO_PREVIEW);
            return;
        }
        if (!IsWebAddress(code->viewURL)) {
            // Only web addresses are opened; the address itself stays out of the log.
            Log().Warn() << L"预览地址不是http/https地址，已忽略" << std::endl;
            return;
        }
        {
            std::lock_guard leaf(m_leafLock);
            // The address is queued under the leaf lock, taken alone, before the post, so the
            // window's TakePreviewUrls finds it when it handles WM_OPEN_PREVIEW.
            m_previewUrls.push_back(code->viewURL);
        }
        Post(WM_OPEN_PREVIEW);
    });
}

void CZULCaller::OnQuota(unsigned long result, std::wstring& text, std::wstring tag) {
    RunGuarded(L"OnQuota", [&] {
        std::lock_guard lock(m_lock);
        auto quota = std::make_shared<stQuota>();
        if (ParseQuota(result, quota, text) != 0) return;
        {
            std::lock_guard model(ModelLock());
            // The quota is filed under the tag, the workspace id converted with WideToAnsi, rather
            // than under an id from the answer.
            Workspaces()->SetQuota(kivo::platform::WideToAnsi(tag), *quota);
        }
        Post(WM_QUOTA_DONE);
    });
}
