#include "ZULCore/http_client.h"

#include <mutex>

#include "curl_request.h"
#include "kernel_log.h"
#include "platform/text.h"

using namespace kivo;

CHttpClient::CHttpClient() = default;

CHttpClient::CHttpClient(const std::wstring& url, const std::list<std::string>& headers,
                         const std::string& body, const ZULCompletion& completion, int verb,
                         std::wstring tag)
    : completion_(completion),
      url_(url),
      headers_(headers),
      body_(body),
      verb_(verb),
      tag_(std::move(tag)) {}

CHttpClient::~CHttpClient() {
    Join();  // an object not owned by a shared pointer must not vanish under its thread
}

int CHttpClient::DoJob() {
    DoRequest(verb_);
    return 1;
}

unsigned long CHttpClient::DoRequest(int verb) {
    std::lock_guard<CCriticalSectionLock> lock(lock_);
    restclient::CurlOutcome outcome =
        restclient::PerformRequest(platform::WideToAnsi(url_), verb, headers_, body_);

    unsigned long result = kZulTransferFailed;
    std::wstring text;
    if (outcome.transferred) {
        result = outcome.status == 200 ? 0 : static_cast<unsigned long>(outcome.status);
        text = platform::Utf8ToWide(outcome.body);
    } else {
        restclient::LogError(platform::Utf8ToWide(outcome.error));
    }
    if (completion_) completion_(result, text, tag_);
    return result;
}
