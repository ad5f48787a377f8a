#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::devservice {

struct LoggedRequest {
    std::string method;
    std::string path;   // decoded path, as routed
    std::string query;  // raw query text after "?", empty when there is none
    std::string range;  // the Range header's value as sent, empty when there is none
};

// The requests the service has received (admin calls excluded), oldest first, so tests can
// tell which requests a client sent. Bounded: only the newest kCapacity entries are kept.
class RequestLog {
public:
    static constexpr size_t kCapacity = 10000;

    void Add(LoggedRequest request);
    std::vector<LoggedRequest> List() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<LoggedRequest> entries_;
};

}  // namespace kivo::devservice
