#pragma once
// One HTTPS exchange over a libcurl easy handle.

#include <cstddef>
#include <list>
#include <string>

namespace kivo::restclient {

class RequestCanceller;

// The most bytes of an answer that are held in memory: the service's answers are small JSON
// documents; a longer one ends the exchange as a transfer failure.
inline constexpr size_t kDefaultAnswerLimit = 64u << 20;
size_t AnswerLimit();
void SetAnswerLimit(size_t bytes);

struct CurlOutcome {
    bool transferred = false;  // false: the exchange failed before a complete answer
    bool cancelled = false;    // ended by its canceller, not by the network
    long status = 0;           // HTTP status when transferred
    std::string body;          // answer bytes when transferred
    std::string error;         // libcurl's message when not transferred
};

// Sends one request with the given method number (0 POST, 1 GET, 2 HEAD, 3 PUT, 5 DELETE),
// header lines (sent as they are, in order) and body, and reads the whole answer.
// TLS is verified; time-outs come from the deployment settings. `canceller` (may be null)
// ends the exchange at once from another thread.
CurlOutcome PerformRequest(const std::string& url, int verb, const std::list<std::string>& headers,
                           const std::string& body, RequestCanceller* canceller = nullptr);

}  // namespace kivo::restclient
