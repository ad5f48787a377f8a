#include "ZULCore/zul_core.h"

CZULCore::CZULCore() : imp_(std::make_shared<CAccountImp>()) {}

void CZULCore::Login(const wchar_t* user, const wchar_t* pwd, const char* clientId,
                     const char* clientSecret, ZULCompletion completion) {
    imp_->Login(user, pwd, clientId, clientSecret, std::move(completion));
}

unsigned long CZULCore::GetUsrInfo(const std::string& accessToken, ZULCompletion completion) {
    return imp_->GetUsrInfo(accessToken, std::move(completion));
}

unsigned long CZULCore::GetWorkSpaceInfo(const std::string& accessToken, ZULCompletion completion) {
    return imp_->GetWorkSpaceInfo(accessToken, std::move(completion));
}

unsigned long CZULCore::GetWorkSpaceQuota(const std::string& accessToken, std::string workspaceId,
                                          ZULCompletion completion) {
    return imp_->GetWorkSpaceQuota(accessToken, std::move(workspaceId), std::move(completion));
}

unsigned long CZULCore::GetFileList(const std::string& accessToken, const std::string& workspaceId,
                                    const std::string& folderId, std::wstring tag,
                                    ZULCompletion completion) {
    return imp_->GetFileList(accessToken, workspaceId, folderId, std::move(tag),
                             std::move(completion));
}

unsigned long CZULCore::GetFileMeta(const std::string& accessToken, std::string workspaceId,
                                    std::string fileId, ZULCompletion completion) {
    return imp_->GetFileMeta(accessToken, std::move(workspaceId), std::move(fileId),
                             std::move(completion));
}

unsigned long CZULCore::CreateFolder(const std::string& accessToken, const std::string& workspaceId,
                                     const std::string& parentId, const std::wstring& name,
                                     ZULCompletion completion) {
    return imp_->CreateFolder(accessToken, workspaceId, parentId, name, std::move(completion));
}

unsigned long CZULCore::DelFile(const std::string& accessToken, std::string workspaceId,
                                std::string fileId, ZULCompletion completion) {
    return imp_->DelFile(accessToken, std::move(workspaceId), std::move(fileId),
                         std::move(completion));
}

unsigned long CZULCore::Rename(const std::string& accessToken, std::string workspaceId,
                               std::string fileId, const std::wstring& newName,
                               ZULCompletion completion) {
    return imp_->Rename(accessToken, std::move(workspaceId), std::move(fileId), newName,
                        std::move(completion));
}

unsigned long CZULCore::GetViewCode(const std::string& accessToken, std::string workspaceId,
                                    std::string fileId, ZULCompletion completion) {
    return imp_->GetViewCode(accessToken, std::move(workspaceId), std::move(fileId),
                             std::move(completion));
}
