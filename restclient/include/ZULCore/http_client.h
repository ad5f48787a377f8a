#pragma once
// One HTTPS request, carried out on a thread of its own.

#include <list>
#include <memory>
#include <string>

#include "ZULCore/completion.h"
#include "ZULCore/critical_section_lock.h"
#include "ZULCore/work_thread.h"

namespace kivo::restclient {
class RequestCanceller;
}

// Request methods, numbered as the callers know them.
enum ZULVerb : int {
    kVerbPost = 0,
    kVerbGet = 1,
    kVerbHead = 2,
    kVerbPut = 3,
    kVerbDelete = 5,
};

class ZULCORE_API CHttpClient : public CWorkThread {
public:
    CHttpClient();
    CHttpClient(const std::wstring& url, const std::list<std::string>& headers,
                const std::string& body, const ZULCompletion& completion, int verb,
                std::wstring tag);
    ~CHttpClient() override;

    // Runs DoRequest(verb) and returns 1.
    int DoJob() override;

    // Sends the request, reads the whole answer, calls the completion function once and
    // returns the result code it passed (0 for HTTP 200, the status otherwise, 4098 when the
    // transfer failed; a transfer failure also writes one error entry to the kernel log).
    // An aborted request ends at once and calls no completion function (its owner is going
    // away); it returns 4098.
    unsigned long DoRequest(int verb);

    // Ends the request at once, from any thread (also before it has started).
    void Abort();

private:
    ZULCompletion completion_;
    std::wstring url_;
    std::list<std::string> headers_;  // header lines without line ends, in sending order
    std::string body_;
    int verb_ = kVerbPost;
    std::wstring tag_;
    CCriticalSectionLock lock_;  // held for the whole of DoRequest
    std::unique_ptr<kivo::restclient::RequestCanceller> canceller_;
};
