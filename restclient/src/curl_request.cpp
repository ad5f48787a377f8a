/*
 * Performs one HTTPS request with libcurl and gathers the whole answer in memory. PerformRequest
 * sets up an easy handle with the URL, time-outs, trust, method, header lines and a size-capped
 * body sink, then Run drives it on a private multi handle that a RequestCanceller can wake. The
 * outcome holds either the status and body or an error text. The answer limit is a process-wide
 * atomic that each request reads once, so a change affects only requests started afterwards.
 */
#include "curl_request.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include "ca_trust.h"
#include "kernel_log.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "request_canceller.h"

namespace kivo::restclient {
namespace {

std::atomic<size_t> g_answerLimit{kDefaultAnswerLimit};

struct BodySink {
    std::string* body;
    size_t limit;
    bool tooLong = false;
};

void GlobalInit() {
    // curl_global_init is not thread-safe, so call_once makes the first request on any thread run
    // it exactly once, before any handle exists.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    size_t n = size * count;
    // Comparing against the space left, rather than adding to the body's size, avoids overflow.
    // The body never exceeds limit, so the subtraction stays non-negative. With limit 10, 8 bytes
    // held and n = 3, 3 > 2 refuses the chunk.
    if (n > sink->limit - sink->body->size()) {
        sink->tooLong = true;
        return 0;  // ends the exchange: the answer is not held whole
    }
    sink->body->append(data, n);
    return n;
}

bool HasHeader(const std::list<std::string>& headers, std::string_view name) {
    for (const std::string& line : headers) {
        // A line matches only when the name is followed directly by a colon, so "Content-Type-X:
        // ..." or "Content-Type : ..." do not count. The name itself is compared without regard to
        // case.
        if (line.size() < name.size() + 1 || line[name.size()] != ':') continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(line[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        }
        if (same) return true;
    }
    return false;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the easy handle on a multi handle of its own, so that the canceller can wake the wait
// and end the exchange at once.
CURLcode Run(CURL* easy, RequestCanceller* canceller, bool& cancelled) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    if (canceller) canceller->Attach(multi.get());
    CURLcode result = CURLE_OK;
    for (;;) {
        // The flag is checked before each perform, so a cancel that arrives while polling ends the
        // loop on the next turn.
        if (canceller && canceller->Cancelled()) {
            cancelled = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
            }
            break;
        }
        // Waits up to one second for socket activity; the wakeup from Cancel ends the wait early.
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Detach runs before the multi handle is freed at return, so Cancel never wakes a released
    // handle.
    if (canceller) canceller->Detach();
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

// Chooses the method. POST and PUT always carry their body (an empty one as
// "Content-Length: 0"); DELETE carries one only when given.
bool SetMethod(CURL* curl, int verb, const std::string& body) {
    // CURLOPT_POSTFIELDS does not copy the data, so `body` must stay alive until Run returns,
    // which it does as PerformRequest's argument.
    auto sendBody = [&] {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    };
    switch (verb) {
        case 0:
            sendBody();
            return true;
        case 1:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            return true;
        case 2:
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            return true;
        case 3:
            sendBody();
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
            return true;
        case 5:
            if (!body.empty()) sendBody();
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
            return true;
        // Any other number, such as 4, is refused before a request is made.
        default:
            return false;
    }
}

}  // namespace

size_t AnswerLimit() { return g_answerLimit.load(); }
void SetAnswerLimit(size_t bytes) { g_answerLimit.store(bytes); }

CurlOutcome PerformRequest(const std::string& url, int verb, const std::list<std::string>& headers,
                           const std::string& body, RequestCanceller* canceller) {
    GlobalInit();
    CurlOutcome outcome;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        outcome.error = "libcurl could not create a handle";
        return outcome;
    }
    CURL* h = curl.get();
    const platform::DeploymentSettings settings = platform::Deployment();

    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Stops libcurl from using signals for its time-outs, which is required when requests run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "WexClient");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    // Stall guard: less than one byte a second for the whole period ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.stallTimeoutSeconds);
    BodySink sink{&outcome.body, AnswerLimit()};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // An unreadable extra bundle only logs a warning; the request still goes out and trusts the
    // system store.
    std::string trustError = CaTrust::Apply(h, settings.caBundle);
    if (!trustError.empty()) LogWarning(platform::Utf8ToWide(trustError));

    if (!SetMethod(h, verb, body)) {
        outcome.error = "unsupported request method " + std::to_string(verb);
        return outcome;
    }

    curl_slist* raw = nullptr;
    for (const std::string& line : headers) raw = curl_slist_append(raw, line.c_str());
    // Only the caller's header lines describe the body; libcurl adds none of its own.
    if ((verb == 0 || verb == 3) && !HasHeader(headers, "Content-Type")) {
        // A header name with nothing after the colon removes the header libcurl would add for a
        // POST body.
        raw = curl_slist_append(raw, "Content-Type:");
    }
    // Suppresses libcurl's "Expect: 100-continue", so a body is sent without waiting for the
    // server's go-ahead.
    raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headerList(raw);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

    CURLcode code = Run(h, canceller, outcome.cancelled);
    // Any partial body is dropped, so callers see either a whole answer or none.
    if (outcome.cancelled) {
        outcome.body.clear();
        outcome.error = "the request was cancelled";
        return outcome;
    }
    if (code != CURLE_OK) {
        outcome.body.clear();
        // A refused chunk reaches here as a libcurl write error, so the size text is checked
        // first. With the default limit it reads "the answer is longer than 67108864 bytes".
        outcome.error = sink.tooLong
                            ? "the answer is longer than " + std::to_string(sink.limit) + " bytes"
                        : errorBuffer[0] ? errorBuffer
                                         : curl_easy_strerror(code);
        return outcome;
    }
    // Any HTTP status counts as transferred, 404 or 500 included; interpreting it is left to the
    // caller.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    outcome.transferred = true;
    return outcome;
}

}  // namespace kivo::restclient
