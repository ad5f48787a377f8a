// CZULCaller: the request functions. None holds a lock while it starts a request; each
// goes through SendAuthorized, which refreshes the session's token on a 401 answer.
#include <ZULCore/completion.h>
#include <platform/text.h>

#include <ostream>

#include "caller/zul_caller.h"

namespace {

CLog& Log() { return *IVQKernel::GetInstance()->GetLogPtr(); }

// True when the folder has a live child in the model and was listed less than `freshMs`
// before `now`. A folder never listed (mark 0) is never fresh.
bool IsFreshListing(const std::string& workspaceId, const std::string& folderId, uint32_t now,
                    uint32_t freshMs) {
    // The model lock is held for the whole check, so the folder pointer and its child list are
    // read together and the pointer is never used after the lock is released.
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    auto workspaces = kernel->GetWorkSpacePtr();
    CZULFileNode* folder = workspaces->GetFileNode(workspaceId, folderId);
    if (!folder) return false;
    bool hasChild = false;
    // If every child has expired, the folder counts as not listed, so the next call reloads it
    // even when its mark is recent.
    for (const auto& child : workspaces->GetChildFiles(workspaceId, folderId)) {
        if (!child.expired()) {
            hasChild = true;
            break;
        }
    }
    // The unsigned subtraction survives a tick that wrapped around: with listed 0xFFFFFF00 and now
    // 100, the elapsed time is 356. With listed 1000, now 4000 and freshMs 5000, the elapsed 3000
    // is under the limit, so the listing is fresh.
    uint32_t listed = static_cast<uint32_t>(folder->GetLastUpdateTime());
    return hasChild && listed != 0 && static_cast<uint32_t>(now - listed) < freshMs;
}

}  // namespace

unsigned long CZULCaller::RequestUserInfo() {
    // The answer reaches OnUserInfo. The return value of SendAuthorized is ignored here, so the
    // caller always gets 0.
    SendAuthorized([this](const std::string& token,
                          ZULCompletion done) { return m_core.GetUsrInfo(token, std::move(done)); },
                   Bind(&CZULCaller::OnUserInfo));
    return 0;
}

unsigned long CZULCaller::RequestWorkSpaces() {
    Log().Info() << L"获取工作空间" << std::endl;
    SendAuthorized(
        [this](const std::string& token, ZULCompletion done) {
            return m_core.GetWorkSpaceInfo(token, std::move(done));
        },
        Bind(&CZULCaller::OnWorkSpaces));
    return 0;
}

unsigned long CZULCaller::RequestRootFolder(std::string workspaceId) {
    // The root is requested with an empty file id, and the answer goes to OnRootFolder rather than
    // OnFileMeta.
    SendAuthorized(
        [this, workspaceId](const std::string& token, ZULCompletion done) {
            return m_core.GetFileMeta(token, workspaceId, std::string(), std::move(done));
        },
        Bind(&CZULCaller::OnRootFolder));
    return 0;
}

// Returns 1 without sending in two cases: the node is already in the model (an empty fileId never
// matches), or the same workspace and file pair is already in flight.
unsigned long CZULCaller::RequestFileMeta(std::string workspaceId, std::string fileId) {
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        if (!fileId.empty() && kernel->GetWorkSpacePtr()->GetFileNode(workspaceId, fileId)) {
            return 1;
        }
    }
    auto key = std::make_pair(workspaceId, fileId);
    {
        std::lock_guard lock(m_leafLock);
        // The in-flight set removes duplicates, so a second call for the same pair returns 1 while
        // the first is still pending. This function erases the key only when the start fails.
        if (!m_metaInFlight.insert(key).second) return 1;
    }
    // The key is captured by value, so the completion still has both ids after this call's
    // arguments are gone.
    ZULCompletion done = [this, key](unsigned long result, std::wstring& text, std::wstring tag) {
        OnRequestedFileMeta(key.first, key.second, result, text, std::move(tag));
    };
    // SendAuthorized returns the start lambda's result, so a nonzero value means no request went
    // out. The mark is then dropped so that a later call can try again.
    if (SendAuthorized(
            [this, workspaceId, fileId](const std::string& token, ZULCompletion next) {
                return m_core.GetFileMeta(token, workspaceId, fileId, std::move(next));
            },
            std::move(done)) != 0) {
        std::lock_guard lock(m_leafLock);
        m_metaInFlight.erase(key);
    }
    return 0;
}

int CZULCaller::RequestFileList(int force, std::string workspaceId, std::string folderId) {
    // A nonzero force always sends. With force 0, a folder that is fresh under the caller's tick
    // returns 1 and sends nothing.
    if (force == 0 && IsFreshListing(workspaceId, folderId, Tick(), kListingFreshMs)) return 1;
    Log().Info() << L"获取子文件列表" << std::endl;
    SendAuthorized(
        [this, workspaceId, folderId](const std::string& token, ZULCompletion done) {
            // An empty local folder makes this a plain listing answered through OnFileList,
            // whereas RequestFolderDownload passes its folder to the same call.
            return m_core.GetFileList(token, workspaceId, folderId, std::wstring(),
                                      std::move(done));
        },
        Bind(&CZULCaller::OnFileList));
    // Recorded after SendAuthorized returns, whether or not the request started.
    RecordListingActivity();
    return 0;
}

unsigned long CZULCaller::RequestFolderDownload(std::string workspaceId, std::string folderId,
                                                std::wstring localDir) {
    // Without a local folder the children would be written below "/".
    if (localDir.empty()) return kZulRefused;
    // The local folder travels with the listing request, and OnFolderDownloadList handles the
    // answer.
    SendAuthorized(
        [this, workspaceId, folderId, localDir](const std::string& token, ZULCompletion done) {
            return m_core.GetFileList(token, workspaceId, folderId, localDir, std::move(done));
        },
        Bind(&CZULCaller::OnFolderDownloadList));
    RecordListingActivity();
    return 0;
}

unsigned long CZULCaller::RequestCreateFolder(std::string workspaceId, std::string parentId,
                                              std::wstring name) {
    SendAuthorized(
        [this, workspaceId, parentId, name](const std::string& token, ZULCompletion done) {
            return m_core.CreateFolder(token, workspaceId, parentId, name, std::move(done));
        },
        Bind(&CZULCaller::OnFileMeta));
    return 0;
}

unsigned long CZULCaller::RequestDelete(std::string workspaceId, std::string fileId) {
    SendAuthorized(
        [this, workspaceId, fileId](const std::string& token, ZULCompletion done) {
            return m_core.DelFile(token, workspaceId, fileId, std::move(done));
        },
        Bind(&CZULCaller::OnDelete));
    return 0;
}

unsigned long CZULCaller::RequestRename(std::string workspaceId, std::string fileId,
                                        std::wstring newName) {
    SendAuthorized(
        [this, workspaceId, fileId, newName](const std::string& token, ZULCompletion done) {
            return m_core.Rename(token, workspaceId, fileId, newName, std::move(done));
        },
        Bind(&CZULCaller::OnRename));
    return 0;
}

unsigned long CZULCaller::RequestViewCode(std::string workspaceId, std::string fileId) {
    SendAuthorized(
        [this, workspaceId, fileId](const std::string& token, ZULCompletion done) {
            return m_core.GetViewCode(token, workspaceId, fileId, std::move(done));
        },
        Bind(&CZULCaller::OnViewCode));
    return 0;
}

unsigned long CZULCaller::RequestQuota(std::string workspaceId) {
    SendAuthorized(
        [this, workspaceId](const std::string& token, ZULCompletion done) {
            return m_core.GetWorkSpaceQuota(token, workspaceId, std::move(done));
        },
        Bind(&CZULCaller::OnQuota));
    return 0;
}
