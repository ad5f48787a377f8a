#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>

namespace kivo::devservice {

// What a request may send, judged from its headers before any of its body is read. An
// upload may send the size it declares; every other route a small body (forms and JSON).
class RequestLimits {
public:
    static constexpr uint64_t kSmallBody = 64 * 1024;

    // Refuses a body that its route does not allow (413; a body of unknown length on a
    // route without an upload: 411) and closes the connection after the answer, so the
    // body is never read. Otherwise starts the connection's body deadline.
    static httplib::Server::HandlerResponse Screen(const httplib::Request& req,
                                                   httplib::Response& res);

    // True for POST .../file/path/...?file, the one route with a large body.
    static bool IsUpload(const httplib::Request& req);
    // The size an upload declares in its query; nullopt when it is missing or unreadable.
    static std::optional<int64_t> DeclaredSize(const httplib::Request& req);
    static bool IsChunked(const httplib::Request& req);
};

}  // namespace kivo::devservice
