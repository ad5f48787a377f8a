#pragma once
// One HTTPS exchange over a libcurl easy handle.

#include <list>
#include <string>

namespace kivo::restclient {

struct CurlOutcome {
    bool transferred = false;  // false: the exchange failed before a complete answer
    long status = 0;           // HTTP status when transferred
    std::string body;          // answer bytes when transferred
    std::string error;         // libcurl's message when not transferred
};

// Sends one request with the given method number (0 POST, 1 GET, 2 HEAD, 3 PUT, 5 DELETE),
// header lines (sent as they are, in order) and body, and reads the whole answer.
// TLS is verified; time-outs come from the deployment settings.
CurlOutcome PerformRequest(const std::string& url, int verb, const std::list<std::string>& headers,
                           const std::string& body);

}  // namespace kivo::restclient
