/*
 * CHttpClient holds one request's URL, header lines, body, method number and tag, runs the request
 * through PerformRequest when DoJob is called, and reports the result to its completion function.
 * Abort reaches the running request through the canceller the object owns.
 */
#include "ZULCore/http_client.h"

#include <exception>
#include <mutex>

#include "curl_request.h"
#include "kernel_log.h"
#include "platform/text.h"
#include "request_canceller.h"

using namespace kivo;

CHttpClient::CHttpClient() : canceller_(std::make_unique<restclient::RequestCanceller>()) {}

CHttpClient::CHttpClient(const std::wstring& url, const std::list<std::string>& headers,
                         const std::string& body, const ZULCompletion& completion, int verb,
                         std::wstring tag)
    : completion_(completion),
      url_(url),
      headers_(headers),
      body_(body),
      verb_(verb),
      tag_(std::move(tag)),
      canceller_(std::make_unique<restclient::RequestCanceller>()) {}

CHttpClient::~CHttpClient() {
    Join();  // an object not owned by a shared pointer must not vanish under its thread
}

int CHttpClient::DoJob() {
    DoRequest(verb_);
    return 1;
}

void CHttpClient::Abort() { canceller_->Cancel(); }

unsigned long CHttpClient::DoRequest(int verb) {
    // Requests on the same object run one at a time, so two DoRequest calls never attach the
    // shared canceller at once.
    std::lock_guard<CCriticalSectionLock> lock(lock_);
    restclient::CurlOutcome outcome = restclient::PerformRequest(platform::WideToAnsi(url_), verb,
                                                                 headers_, body_, canceller_.get());
    // A cancelled request returns without calling the completion at all.
    if (outcome.cancelled) return kZulTransferFailed;

    unsigned long result = kZulTransferFailed;
    std::wstring text;
    if (outcome.transferred) {
        // Only 200 maps to 0; any other status passes through as its number, so 201 gives 201 and
        // 404 gives 404.
        result = outcome.status == 200 ? 0 : static_cast<unsigned long>(outcome.status);
        text = platform::Utf8ToWide(outcome.body);
    } else {
        restclient::LogError(platform::Utf8ToWide(outcome.error));
    }
    // The caller's function must not end the request's thread: what it throws stops here.
    try {
        if (completion_) completion_(result, text, tag_);
    } catch (const std::exception& e) {
        restclient::LogError(L"a completion function failed: " + platform::Utf8ToWide(e.what()));
    } catch (...) {
        restclient::LogError(L"a completion function failed");
    }
    return result;
}
