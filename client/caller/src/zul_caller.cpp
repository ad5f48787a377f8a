// CZULCaller: the process-wide object, its seams and the helpers its requests share.
#include "caller/zul_caller.h"

#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <platform/clock.h>
#include <platform/text.h>

#include <ostream>

#include "caller/window_messages.h"

CZULCaller& CZULCaller::GetInstance() {
    static CZULCaller instance;
    // The comma expression gives this static a value, so the registration runs exactly once, on
    // the first call. It points the transfer callback at this instance only when the callback
    // points at nothing yet.
    static const bool registered = (SetCallbackTarget(&instance, nullptr), true);
    (void)registered;
    return instance;
}

CZULCaller::CZULCaller() = default;

CZULCaller::~CZULCaller() {
    // No notification reaches this caller from now on; the requests still running finish
    // while the members below are alive (m_core, the last member, is destroyed first).
    SetCallbackTarget(nullptr, this);
}

void CZULCaller::SetNotifyWindow(uint64_t window) { m_notifyWindow = window; }

uint64_t CZULCaller::GetNotifyWindow() const { return m_notifyWindow; }

void CZULCaller::SetPostFunction(PostFunction post) {
    // Each seam is replaced under the leaf lock. Post, RecordListingActivity and Tick copy it
    // under that lock and call the copy only after releasing it, so no seam runs with a lock held.
    std::lock_guard lock(m_leafLock);
    m_post = std::move(post);
}

void CZULCaller::SetActivityFunction(ActivityFunction record) {
    std::lock_guard lock(m_leafLock);
    m_recordActivity = std::move(record);
}

void CZULCaller::SetTransferItemSink(TransferItemSink sink) {
    std::lock_guard lock(m_leafLock);
    m_transferSink = std::move(sink);
}

void CZULCaller::SetTickFunction(TickFunction tick) {
    std::lock_guard lock(m_leafLock);
    m_tick = std::move(tick);
}

void CZULCaller::LoadHistoryDoneTasks() {
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> history;
    // The engine's history is read before the CZULCaller lock is taken, so completions are not
    // kept waiting on it; the whole list is then replaced at once.
    CLOUD_DOC_UD::LoadHistoryDoneTasks(history);
    std::lock_guard lock(m_lock);
    m_finishedTransfers = std::move(history);
}

void CZULCaller::SetFinishedTransfers(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> transfers) {
    std::lock_guard lock(m_lock);
    m_finishedTransfers = std::move(transfers);
}

std::vector<std::string> CZULCaller::TakePreviewUrls() {
    std::lock_guard lock(m_leafLock);
    return std::exchange(m_previewUrls, {});
}

std::string CZULCaller::AccessToken() const {
    auto kernel = IVQKernel::GetInstance();
    // The model lock is held only while the token is read, and the string is copied out. Without a
    // user or without token information the result is empty.
    std::lock_guard model(kernel->GetModelLock());
    auto user = kernel->GetUsrPtr();
    auto token = user ? user->GetTokenInfo() : nullptr;
    return token ? token->access_token : std::string();
}

void CZULCaller::Post(unsigned message, uintptr_t wParam, intptr_t lParam) {
    PostFunction post;
    {
        std::lock_guard lock(m_leafLock);
        post = m_post;
    }
    // The notify window is read at the moment of posting, so the message goes to whichever window
    // is set then.
    if (post) post(m_notifyWindow, message, wParam, lParam);
}

void CZULCaller::RecordListingActivity() {
    ActivityFunction record;
    {
        std::lock_guard lock(m_leafLock);
        record = m_recordActivity;
    }
    if (!record) return;
    long long userId = 0;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        // The user id is read under the model lock, which is released before the recorder runs.
        userId = kernel->GetUsrPtr()->GetUsrId();
    }
    record(L"GetFileMeta", L"usrID:" + std::to_wstring(userId));
}

uint32_t CZULCaller::Tick() const {
    TickFunction tick;
    {
        std::lock_guard lock(m_leafLock);
        tick = m_tick;
    }
    return tick ? tick() : kivo::platform::TickCount();
}

ZULCompletion CZULCaller::Bind(void (CZULCaller::*completion)(unsigned long, std::wstring&,
                                                              std::wstring)) {
    // The lambda captures this as a raw pointer; it stays valid because m_core, destroyed first,
    // waits for every running completion. The tag is moved on to the completion.
    return [this, completion](unsigned long result, std::wstring& text, std::wstring tag) {
        (this->*completion)(result, text, std::move(tag));
    };
}
