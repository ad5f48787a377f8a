#pragma once
// The REST client's facade: every method starts one request and returns at once; the answer
// reaches the completion function on the request's own thread.

#include <memory>
#include <string>

#include "ZULCore/account_imp.h"
#include "ZULCore/completion.h"

class ZULCORE_API CZULCore {
public:
    // Copies share one CAccountImp; destroying the last copy aborts its running requests at
    // once (they call no completion function).
    CZULCore();

    void Login(const wchar_t* user, const wchar_t* pwd, const char* clientId,
               const char* clientSecret, ZULCompletion completion);
    void RefreshToken(const std::string& refreshToken, const char* clientId,
                      const char* clientSecret, ZULCompletion completion);
    unsigned long GetUsrInfo(const std::string& accessToken, ZULCompletion completion);
    unsigned long GetWorkSpaceInfo(const std::string& accessToken, ZULCompletion completion);
    unsigned long GetWorkSpaceQuota(const std::string& accessToken, std::string workspaceId,
                                    ZULCompletion completion);
    unsigned long GetFileList(const std::string& accessToken, const std::string& workspaceId,
                              const std::string& folderId, std::wstring tag,
                              ZULCompletion completion);
    unsigned long GetFileMeta(const std::string& accessToken, std::string workspaceId,
                              std::string fileId, ZULCompletion completion);
    unsigned long CreateFolder(const std::string& accessToken, const std::string& workspaceId,
                               const std::string& parentId, const std::wstring& name,
                               ZULCompletion completion);
    unsigned long DelFile(const std::string& accessToken, std::string workspaceId,
                          std::string fileId, ZULCompletion completion);
    unsigned long Rename(const std::string& accessToken, std::string workspaceId,
                         std::string fileId, const std::wstring& newName, ZULCompletion completion);
    unsigned long GetViewCode(const std::string& accessToken, std::string workspaceId,
                              std::string fileId, ZULCompletion completion);

private:
    std::shared_ptr<CAccountImp> imp_;
};
