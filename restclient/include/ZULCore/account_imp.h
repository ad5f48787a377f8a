#pragma once
// The requests of the REST client, each started on a CHttpClient of its own.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZULCore/completion.h"
#include "ZULCore/http_client.h"

class ZULCORE_API CAccountImp {
public:
    CAccountImp();
    CAccountImp(const CAccountImp&) = delete;
    CAccountImp& operator=(const CAccountImp&) = delete;
    // Aborts the requests still running (they call no completion function) and waits for
    // their threads, which end at once.
    ~CAccountImp();

    // Token request (OAuth2 password grant) to the account host.
    void Login(const wchar_t* user, const wchar_t* pwd, const char* clientId,
               const char* clientSecret, ZULCompletion completion);
    // Token request (OAuth2 refresh grant) to the account host: a new access token (and
    // refresh token) for the one the service issued with the last one.
    void RefreshToken(const std::string& refreshToken, const char* clientId,
                      const char* clientSecret, ZULCompletion completion);
    // Profile of the token's user. Returns 0.
    unsigned long GetUsrInfo(const std::string& accessToken, ZULCompletion completion);

    // The account's workspaces. Returns 0.
    unsigned long GetWorkSpaceInfo(const std::string& accessToken, ZULCompletion completion);
    // A workspace's quota; the tag is the workspace id. Returns 0.
    unsigned long GetWorkSpaceQuota(const std::string& accessToken, std::string workspaceId,
                                    ZULCompletion completion);
    // Children of a folder (an empty folder id means the workspace's root). Returns 0.
    unsigned long GetFileList(const std::string& accessToken, const std::string& workspaceId,
                              const std::string& folderId, std::wstring tag,
                              ZULCompletion completion);
    // Metadata of a file (an empty file id means the workspace's root folder). Returns 0.
    unsigned long GetFileMeta(const std::string& accessToken, std::string workspaceId,
                              std::string fileId, ZULCompletion completion);
    // Creates a folder below the parent (an empty parent id means the root). Returns 0.
    unsigned long CreateFolder(const std::string& accessToken, const std::string& workspaceId,
                               const std::string& parentId, const std::wstring& name,
                               ZULCompletion completion);
    // Deletes a file; the tag names the workspace and the file as a JSON object.
    // Returns 4 without a request when the file id is empty, else 0.
    unsigned long DelFile(const std::string& accessToken, std::string workspaceId,
                          std::string fileId, ZULCompletion completion);
    // Renames a file. Returns 4 without a request when the file id is empty, else 0.
    unsigned long Rename(const std::string& accessToken, std::string workspaceId,
                         std::string fileId, const std::wstring& newName, ZULCompletion completion);
    // Preview code of a file. Returns 4 without a request when the file id is empty, else 0.
    unsigned long GetViewCode(const std::string& accessToken, std::string workspaceId,
                              std::string fileId, ZULCompletion completion);

private:
    using ClientList = std::vector<std::shared_ptr<CHttpClient>>;

    // Keeps the client in its category and starts its thread. Clients whose request has
    // ended are released first, so a long session does not accumulate finished threads.
    void Start(ClientList& category, std::shared_ptr<CHttpClient> client);
    void StartTokenRequest(const std::string& body, const char* clientId,
                           const char* clientSecret, ZULCompletion&& completion);
    unsigned long StartApi(ClientList& category, const std::wstring& url,
                           const std::string& accessToken, int verb, std::wstring tag,
                           ZULCompletion&& completion);

    std::mutex mutex_;  // guards the four categories and closing_
    bool closing_ = false;
    ClientList signIn_;
    ClientList user_;
    ClientList workspace_;
    ClientList file_;
};
