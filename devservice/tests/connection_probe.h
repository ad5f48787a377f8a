#pragma once
// Clients that misbehave on purpose, for the service's connection limits.

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::devservice {

// One TCP connection to the service that may say nothing, start a TLS handshake and stop,
// or speak TLS one byte at a time.
class ConnectionProbe {
public:
    explicit ConnectionProbe(int port);
    ~ConnectionProbe();
    ConnectionProbe(const ConnectionProbe&) = delete;
    ConnectionProbe& operator=(const ConnectionProbe&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // Raw bytes, before any TLS.
    bool SendRaw(std::string_view bytes);
    // A full TLS handshake, verified against the service's CA.
    bool Handshake(const std::string& ca_path);
    bool Send(std::string_view bytes);
    // True when the service has closed the connection, waiting at most `ms` for it.
    // Answers that arrive meanwhile are kept in Received().
    bool ClosedWithin(int ms);
    const std::string& Received() const { return received_; }

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string received_;
};

// The outcome of a request whose body is made up as libcurl asks for it.
struct StreamedReply {
    long status = 0;        // 0 when the transfer failed
    uint64_t supplied = 0;  // body bytes handed to libcurl
    std::string body;
    std::string error;
};

// Sends `total` bytes of body (with a Content-Length, or chunked) to path_and_query.
StreamedReply StreamBody(const std::string& base_url, const std::string& ca_path,
                         const std::string& path_and_query, uint64_t total, bool chunked,
                         const std::vector<std::string>& headers, long timeout_seconds = 60);

}  // namespace kivo::devservice
