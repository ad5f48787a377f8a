// CZULCaller: the session's access token, refreshed when the service answers 401.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <parse/response_parsers.h>
#include <platform/deployment.h>
#include <platform/text.h>

#include <ostream>

#include "caller/window_messages.h"
#include "caller/zul_caller.h"

namespace {

CLog& Log() { return *IVQKernel::GetInstance()->GetLogPtr(); }

constexpr unsigned long kUnauthorized = 401;
constexpr int kServiceRefusal = 18001;  // the engine's code for an upload's unexpected answer

}  // namespace

int CZULCaller::RefreshCount() const {
    std::lock_guard lock(m_refreshLock);
    return m_refreshCount;
}

unsigned long CZULCaller::SendAuthorized(StartWithToken start, ZULCompletion done) {
    const std::string token = AccessToken();
    return start(token, [this, start, done, token](unsigned long result, std::wstring& text,
                                                   std::wstring tag) mutable {
        if (result != kUnauthorized) {
            done(result, text, std::move(tag));
            return;
        }
        RefreshAccessToken(
            token, [start, done, text, tag](bool refreshed, const std::string& fresh) mutable {
                if (!refreshed) {
                    done(kUnauthorized, text, std::move(tag));
                    return;
                }
                // Sent once more: a second 401 reaches the completion as it is.
                start(fresh, std::move(done));
            });
    });
}

void CZULCaller::RefreshAccessToken(const std::string& failedToken, RefreshDone next) {
    std::string current;
    std::string refreshToken;
    bool replaced = false;
    bool refused = false;
    {
        std::lock_guard lock(m_refreshLock);
        {
            auto kernel = IVQKernel::GetInstance();
            std::lock_guard model(kernel->GetModelLock());
            auto user = kernel->GetUsrPtr();
            auto token = user ? user->GetTokenInfo() : nullptr;
            if (token) {
                current = token->access_token;
                refreshToken = token->refresh_token;
            }
        }
        replaced = !m_refreshing && current != failedToken;
        // A token whose refresh was refused is not refreshed again: the user signs in anew.
        refused = !m_refreshing && !replaced && current == m_refusedToken;
        if (!replaced && !refused) {
            m_refreshWaiters.push_back(std::move(next));
            if (m_refreshing) return;  // the refresh on its way answers this one too
            m_refreshing = true;
            ++m_refreshCount;
        }
    }
    if (replaced || refused) {  // replaced after this request was sent: use the new one
        next(replaced && !current.empty(), current);
        return;
    }
    Log().Info() << L"刷新访问令牌" << std::endl;
    const auto& deployment = kivo::platform::Deployment();
    m_core.RefreshToken(refreshToken, deployment.clientId.c_str(), deployment.clientSecret.c_str(),
                        [this](unsigned long result, std::wstring& text, std::wstring) {
                            OnTokenRefreshed(result, text);
                        });
}

bool CZULCaller::EndedForRefusedToken(const stTransItemData& item) {
    if (item.state != CLOUD_DOC_UD::kTaskFailed) return false;
    // A download reports the answer's status; an upload reports every unexpected answer as
    // the service's refusal, with the answer, which names the refused token.
    if (item.taskType == CLOUD_DOC_UD::kTaskDownload)
        return item.errorCode == static_cast<int>(kUnauthorized);
    return item.taskType == CLOUD_DOC_UD::kTaskUpload && item.errorCode == kServiceRefusal &&
           IsTokenRefusal(item.responseText);
}

void CZULCaller::RestartAfterRefresh(const stTransItemData& item) {
    const int32_t taskId = item.taskId;
    {
        // Refused again without moving on since its last start: the new token does not help.
        std::lock_guard lock(m_refreshLock);
        auto [it, first] = m_restartedAt.try_emplace(taskId, item.doneSize);
        if (!first && item.doneSize <= it->second) return;
        it->second = item.doneSize;
    }
    Log().Info() << L"传输因令牌过期失败，刷新后重新开始：" << taskId << std::endl;
    RefreshAccessToken(AccessToken(), [this, taskId](bool refreshed, const std::string&) {
        if (refreshed) {
            CLOUD_DOC_UD::StartTask(taskId);  // a download continues where it stopped
            return;
        }
        // The session is over: the transfer waits for the user to sign in again.
        std::lock_guard lock(m_refreshLock);
        m_restartedAt.erase(taskId);
        m_heldTasks.push_back(taskId);
    });
}

void CZULCaller::DropHeldTransfers() {
    std::lock_guard lock(m_refreshLock);
    m_heldTasks.clear();
    m_restartedAt.clear();
}

size_t CZULCaller::ResumeAfterSignIn() {
    std::vector<int32_t> held;
    {
        std::lock_guard lock(m_refreshLock);
        held.swap(m_heldTasks);
    }
    size_t started = 0;
    // A transfer the user started, paused or removed meanwhile is not in the engine's ended
    // list any more: StartTask leaves it alone.
    for (int32_t taskId : held) started += CLOUD_DOC_UD::StartTask(taskId) == 1 ? 1 : 0;
    if (!held.empty())
        Log().Info() << L"重新登录后继续传输：" << started << L"/" << held.size() << std::endl;
    return started;
}

void CZULCaller::OnTokenRefreshed(unsigned long result, std::wstring& text) {
    auto fresh = std::make_shared<TokenInfo>();
    // The answer itself is never logged: it holds the tokens.
    const unsigned long code = ParseToken(result, fresh, text);
    std::vector<RefreshDone> waiters;
    {
        std::lock_guard lock(m_refreshLock);
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        auto user = kernel->GetUsrPtr();
        if (code == 0) {
            if (user) user->SetTokenInfo(fresh);
        } else if (auto old = user ? user->GetTokenInfo() : nullptr) {
            m_refusedToken = old->access_token;
        }
        waiters.swap(m_refreshWaiters);
        m_refreshing = false;
    }
    if (code == 0) {
        Log().Info() << L"访问令牌已刷新" << std::endl;
        // Transfers that start from now on use it; running ones keep their connection.
        CLOUD_DOC_UD::SetAccessToken(kivo::platform::AnsiToWide(fresh->access_token).c_str());
    } else {
        Log().Info() << L"刷新访问令牌失败> status:" << result << L" code:" << code << std::endl;
    }
    for (auto& waiter : waiters) waiter(code == 0, fresh->access_token);
    // After the waiters: the transfers to go on after the next sign-in are known by then.
    if (code != 0) Post(kivo::messages::WM_SESSION_EXPIRED, code);
}
