/*
 * CZULCore forwards each public call to one shared CAccountImp, wrapped in Guarded. Guarded turns
 * an exception thrown while starting a request into an error log entry and the value kZulRefused,
 * so no exception leaves the library. Calls that return a value pass on whatever the CAccountImp
 * method returns. Login and RefreshToken return nothing, so a refusal there shows up only in the
 * log. Arguments taken by value are moved on to the CAccountImp method.
 */
#include "ZULCore/zul_core.h"

#include <exception>

#include "kernel_log.h"
#include "platform/text.h"

namespace {

// Nothing leaves the library as an exception: a call that fails to start its request (no
// memory, no thread) is logged and answered as refused.
template <typename Call>
unsigned long Guarded(const char* name, Call&& call) {
    // The lambdas capture by reference, which holds because call() runs to its end inside this
    // function.
    try {
        return call();
    } catch (const std::exception& e) {
        // The entry names the call, for example "GetUsrInfo failed: " followed by the exception's
        // text.
        kivo::restclient::LogError(
            kivo::platform::Utf8ToWide(std::string(name) + " failed: " + e.what()));
    } catch (...) {
        kivo::restclient::LogError(kivo::platform::Utf8ToWide(std::string(name) + " failed"));
    }
    // This is reached only after a catch; a normal return leaves from inside the try.
    return kZulRefused;
}

}  // namespace

// Each CZULCore creates one CAccountImp with itself, and every call on this object goes to that
// same instance.
CZULCore::CZULCore() : imp_(std::make_shared<CAccountImp>()) {}

void CZULCore::Login(const wchar_t* user, const wchar_t* pwd, const char* clientId,
                     const char* clientSecret, ZULCompletion completion) {
    Guarded("Login", [&] {
        // std::move takes the completion out of the caller's parameter itself, since the lambda
        // captured it by reference.
        imp_->Login(user, pwd, clientId, clientSecret, std::move(completion));
        // Gives the lambda the unsigned long return type that Guarded returns; the void caller
        // drops the value.
        return 0ul;
    });
}

void CZULCore::RefreshToken(const std::string& refreshToken, const char* clientId,
                            const char* clientSecret, ZULCompletion completion) {
    Guarded("RefreshToken", [&] {
        imp_->RefreshToken(refreshToken, clientId, clientSecret, std::move(completion));
        return 0ul;
    });
}

unsigned long CZULCore::GetUsrInfo(const std::string& accessToken, ZULCompletion completion) {
    return Guarded("GetUsrInfo",
                   [&] { return imp_->GetUsrInfo(accessToken, std::move(completion)); });
}

unsigned long CZULCore::GetWorkSpaceInfo(const std::string& accessToken, ZULCompletion completion) {
    return Guarded("GetWorkSpaceInfo",
                   [&] { return imp_->GetWorkSpaceInfo(accessToken, std::move(completion)); });
}

unsigned long CZULCore::GetWorkSpaceQuota(const std::string& accessToken, std::string workspaceId,
                                          ZULCompletion completion) {
    return Guarded("GetWorkSpaceQuota", [&] {
        return imp_->GetWorkSpaceQuota(accessToken, std::move(workspaceId), std::move(completion));
    });
}

unsigned long CZULCore::GetFileList(const std::string& accessToken, const std::string& workspaceId,
                                    const std::string& folderId, std::wstring tag,
                                    ZULCompletion completion) {
    return Guarded("GetFileList", [&] {
        return imp_->GetFileList(accessToken, workspaceId, folderId, std::move(tag),
                                 std::move(completion));
    });
}

unsigned long CZULCore::GetFileMeta(const std::string& accessToken, std::string workspaceId,
                                    std::string fileId, ZULCompletion completion) {
    return Guarded("GetFileMeta", [&] {
        return imp_->GetFileMeta(accessToken, std::move(workspaceId), std::move(fileId),
                                 std::move(completion));
    });
}

unsigned long CZULCore::CreateFolder(const std::string& accessToken, const std::string& workspaceId,
                                     const std::string& parentId, const std::wstring& name,
                                     ZULCompletion completion) {
    return Guarded("CreateFolder", [&] {
        return imp_->CreateFolder(accessToken, workspaceId, parentId, name, std::move(completion));
    });
}

unsigned long CZULCore::DelFile(const std::string& accessToken, std::string workspaceId,
                                std::string fileId, ZULCompletion completion) {
    return Guarded("DelFile", [&] {
        return imp_->DelFile(accessToken, std::move(workspaceId), std::move(fileId),
                             std::move(completion));
    });
}

unsigned long CZULCore::Rename(const std::string& accessToken, std::string workspaceId,
                               std::string fileId, const std::wstring& newName,
                               ZULCompletion completion) {
    return Guarded("Rename", [&] {
        return imp_->Rename(accessToken, std::move(workspaceId), std::move(fileId), newName,
                            std::move(completion));
    });
}

unsigned long CZULCore::GetViewCode(const std::string& accessToken, std::string workspaceId,
                                    std::string fileId, ZULCompletion completion) {
    return Guarded("GetViewCode", [&] {
        return imp_->GetViewCode(accessToken, std::move(workspaceId), std::move(fileId),
                                 std::move(completion));
    });
}
