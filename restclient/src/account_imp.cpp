/*
 * Builds the REST client's requests. Each public method assembles a URL from the deployment's API
 * or account host and adds an Authorization header: Basic client credentials for token requests, a
 * Bearer access token for the rest. It then hands a new CHttpClient to Start, which files the
 * client in one of four category lists under mutex_, prunes finished clients and launches the
 * thread; the answer reaches the completion on that thread. The destructor drains the lists,
 * aborting and joining clients, and closing_ makes any request started meanwhile abort at once.
 */
#include "ZULCore/account_imp.h"

#include "encoding.h"
#include "kernel_log.h"
#include "platform/deployment.h"
#include "platform/text.h"

using namespace kivo;
using restclient::EncodeName;
using restclient::EncodePathSegment;

namespace {

std::wstring Widen(const std::string& text) { return platform::AnsiToWide(text); }

// "https://" + API host + "/workspace/"
std::wstring WorkspaceBase() {
    return L"https://" + Widen(platform::Deployment().apiHost) + L"/workspace/";
}

// Base URL followed by the workspace id as a path segment.
std::wstring WorkspaceUrl(const std::string& workspaceId) {
    // The id goes through EncodePathSegment before it is appended, with no trailing slash, so for
    // id "w1" the result ends in the encoded "w1". That is why callers append "/quota" or a
    // FileLocation that starts with "/".
    return WorkspaceBase() + Widen(EncodePathSegment(workspaceId));
}

// "/file/path/" for an empty id (the workspace's root), else "/file/id/" and the id.
std::wstring FileLocation(const std::string& fileId) {
    // An empty id selects the path form, which callers use for the workspace's root; any other id
    // is encoded like a workspace id.
    if (fileId.empty()) return L"/file/path/";
    return L"/file/id/" + Widen(EncodePathSegment(fileId));
}

}  // namespace

CAccountImp::CAccountImp() = default;

CAccountImp::~CAccountImp() {
    // The owner is going away: every request still running is aborted at once (it calls no
    // completion function) and its thread waited for. Completion functions already running may
    // start further requests, so take the lists out and repeat until none is left.
    for (;;) {
        ClientList running;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock on every pass, so a completion that calls Start after the lists
            // were emptied sees it and aborts its new client, which the next pass then collects.
            closing_ = true;
            for (ClientList* list : {&signIn_, &user_, &workspace_, &file_}) {
                running.insert(running.end(), list->begin(), list->end());
                list->clear();
            }
        }
        if (running.empty()) break;
        // All are aborted before any is joined, so one join does not wait out a request that has
        // not been aborted yet.
        for (auto& client : running) client->Abort();
        for (auto& client : running) client->Join();
    }
}

void CAccountImp::Start(ClientList& category, std::shared_ptr<CHttpClient> client) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ClientList* list : {&signIn_, &user_, &workspace_, &file_}) {
        // Finished clients are joined before they leave the list. IsFinished turns true once the
        // job returns, so the thread is at most exiting and the join is short. This pruning runs
        // on every start, across all four lists.
        std::erase_if(*list, [](const std::shared_ptr<CHttpClient>& c) {
            if (!c->IsFinished()) return false;
            c->Join();
            return true;
        });
    }
    if (closing_) client->Abort();  // started by a completion while the owner goes away
    // Pushed while the lock is still held, so the destructor either takes this client in its
    // snapshot or has already set closing_, which was seen above.
    category.push_back(client);
    // When no thread starts, the client is dropped again; its job, and so its completion function,
    // never runs, and only the log entry records it.
    if (!client->CreateThread()) {
        category.pop_back();
        restclient::LogError(L"a request thread could not be started");
    }
}

void CAccountImp::Login(const wchar_t* user, const wchar_t* pwd, const char* clientId,
                        const char* clientSecret, ZULCompletion completion) {
    // Form values are percent-encoded so that "&", "=", "+", "%" or spaces in a user name or
    // password reach the service as typed.
    std::string body =
        "grant_type=password&username=" +
        restclient::EncodeFormValue(platform::WideToUtf8(user ? user : L"")) +
        "&password=" + restclient::EncodeFormValue(platform::WideToUtf8(pwd ? pwd : L""));
    StartTokenRequest(body, clientId, clientSecret, std::move(completion));
}

void CAccountImp::RefreshToken(const std::string& refreshToken, const char* clientId,
                               const char* clientSecret, ZULCompletion completion) {
    std::string body =
        "grant_type=refresh_token&refresh_token=" + restclient::EncodeFormValue(refreshToken);
    StartTokenRequest(body, clientId, clientSecret, std::move(completion));
}

void CAccountImp::StartTokenRequest(const std::string& body, const char* clientId,
                                    const char* clientSecret, ZULCompletion&& completion) {
    // Missing ids become empty strings; for client id "app" and secret "s" the credential is
    // "app:s" before Base64 encoding.
    std::string credential =
        std::string(clientId ? clientId : "") + ":" + std::string(clientSecret ? clientSecret : "");
    std::list<std::string> headers = {
        "Authorization:Basic " + restclient::Base64Encode(credential),
        "Content-Type: application/x-www-form-urlencoded",
    };
    std::wstring url = L"https://" + Widen(platform::Deployment().accountHost) + L"/oauth2/token?";
    Start(signIn_,
          std::make_shared<CHttpClient>(url, headers, body, completion, kVerbPost, std::wstring()));
}

unsigned long CAccountImp::GetUsrInfo(const std::string& accessToken, ZULCompletion completion) {
    std::wstring url = L"https://" + Widen(platform::Deployment().apiHost) + L"/account/userinfo";
    std::list<std::string> headers = {"Authorization:Bearer " + accessToken};
    Start(user_, std::make_shared<CHttpClient>(url, headers, std::string(), completion, kVerbGet,
                                               std::wstring()));
    return 0;
}

unsigned long CAccountImp::StartApi(ClientList& category, const std::wstring& url,
                                    const std::string& accessToken, int verb, std::wstring tag,
                                    ZULCompletion&& completion) {
    std::list<std::string> headers = {"Authorization:Bearer " + accessToken};
    Start(category, std::make_shared<CHttpClient>(url, headers, std::string(), completion, verb,
                                                  std::move(tag)));
    return 0;
}

unsigned long CAccountImp::GetWorkSpaceInfo(const std::string& accessToken,
                                            ZULCompletion completion) {
    return StartApi(workspace_, WorkspaceBase(), accessToken, kVerbGet, std::wstring(),
                    std::move(completion));
}

unsigned long CAccountImp::GetWorkSpaceQuota(const std::string& accessToken,
                                             std::string workspaceId, ZULCompletion completion) {
    return StartApi(workspace_, WorkspaceUrl(workspaceId) + L"/quota", accessToken, kVerbGet,
                    Widen(workspaceId), std::move(completion));
}

unsigned long CAccountImp::GetFileList(const std::string& accessToken,
                                       const std::string& workspaceId, const std::string& folderId,
                                       std::wstring tag, ZULCompletion completion) {
    // With folder id "" this asks for the workspace URL followed by "/file/path/?children", the
    // root's children; the caller's tag passes through unchanged.
    return StartApi(file_, WorkspaceUrl(workspaceId) + FileLocation(folderId) + L"?children",
                    accessToken, kVerbGet, std::move(tag), std::move(completion));
}

unsigned long CAccountImp::GetFileMeta(const std::string& accessToken, std::string workspaceId,
                                       std::string fileId, ZULCompletion completion) {
    return StartApi(file_, WorkspaceUrl(workspaceId) + FileLocation(fileId) + L"?meta", accessToken,
                    kVerbGet, std::wstring(), std::move(completion));
}

unsigned long CAccountImp::CreateFolder(const std::string& accessToken,
                                        const std::string& workspaceId, const std::string& parentId,
                                        const std::wstring& name, ZULCompletion completion) {
    // The new name is passed through EncodeName and joined as the value of the name query
    // parameter.
    std::wstring url = WorkspaceUrl(workspaceId) + FileLocation(parentId) + L"?folder&name=" +
                       Widen(EncodeName(name));
    return StartApi(file_, url, accessToken, kVerbPost, std::wstring(), std::move(completion));
}

unsigned long CAccountImp::DelFile(const std::string& accessToken, std::string workspaceId,
                                   std::string fileId, ZULCompletion completion) {
    // The refusal happens before any URL or tag is built, so no client is created and no
    // completion is called.
    if (fileId.empty()) return kZulRefused;
    // Handed back with the answer so the receiver knows which file it is about; quoted as
    // JSON strings so any identifier reads back intact.
    std::wstring tag = restclient::DeleteTag(workspaceId, fileId);
    return StartApi(file_, WorkspaceUrl(workspaceId) + FileLocation(fileId) + L"?purge=false",
                    accessToken, kVerbDelete, std::move(tag), std::move(completion));
}

unsigned long CAccountImp::Rename(const std::string& accessToken, std::string workspaceId,
                                  std::string fileId, const std::wstring& newName,
                                  ZULCompletion completion) {
    if (fileId.empty()) return kZulRefused;
    // Rename sends PUT with the new name only in the query; the body is empty, as for every
    // StartApi request.
    std::wstring url = WorkspaceUrl(workspaceId) + FileLocation(fileId) + L"?rename&name=" +
                       Widen(EncodeName(newName));
    return StartApi(file_, url, accessToken, kVerbPut, std::wstring(), std::move(completion));
}

unsigned long CAccountImp::GetViewCode(const std::string& accessToken, std::string workspaceId,
                                       std::string fileId, ZULCompletion completion) {
    if (fileId.empty()) return kZulRefused;
    return StartApi(file_, WorkspaceUrl(workspaceId) + FileLocation(fileId) + L"?viewcode",
                    accessToken, kVerbGet, std::wstring(), std::move(completion));
}
