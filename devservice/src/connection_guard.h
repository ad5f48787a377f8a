#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kivo::devservice {

// Deadlines for the connections of one TLS server. The library only knows a time-out per
// read, so a peer that sends one byte now and then keeps a connection thread for ever; this
// guard gives every request a deadline as a whole and shuts the socket down when it passes.
//
//   handshake start .. headers read     the header deadline
//   headers read .. body read           the body deadline (the header one plus the time
//                                       the declared body needs at a minimal rate)
//   body read .. response sent          none (writes have their own time-out)
//   response sent .. next headers read  the keep-alive wait plus the header deadline
//
// Connections are found through the TLS session of the request; the guard learns of new
// ones from the TLS context's info callback and forgets them when their session is freed
// (before the socket is closed, so a socket number is never shut down after its reuse).
class ConnectionGuard {
public:
    using Clock = std::chrono::steady_clock;

    // Hooks into `ctx`; the guard must outlive every session made from it.
    ConnectionGuard(SSL_CTX* ctx, std::chrono::seconds header_deadline,
                    std::chrono::seconds keep_alive);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // The guard of the connection that carries `req` (nullptr when it has none).
    static ConnectionGuard* Of(const httplib::Request& req);

    // The headers are read; the body of `body_bytes` follows.
    void HeadersRead(const httplib::Request& req, uint64_t body_bytes);
    // The body is read; the answer is being made and written.
    void BodyRead(const httplib::Request& req);
    // The answer is written.
    void ResponseSent(const httplib::Request& req);
    // Closes the connection once the answer is written (an unread or unreadable body
    // must not be taken for the next request).
    void CloseAfterResponse(const httplib::Request& req);

    // Lowest rate a body may arrive at before the connection is closed.
    static constexpr uint64_t kMinBodyRate = 64 * 1024;  // bytes per second

    // Callbacks of the TLS library.
    static void OnInfo(const SSL* ssl, int where, int ret);
    static void OnFree(void* parent, void* ptr, CRYPTO_EX_DATA* ad, int idx, long argl, void* argp);

private:
    struct Connection {
        int fd = -1;
        Clock::time_point deadline = Clock::time_point::max();
        bool close_after_response = false;
    };

    void Track(const SSL* ssl);
    void Forget(const SSL* ssl);
    void SetDeadline(const httplib::Request& req, Clock::time_point deadline);
    static void LingeringClose(int fd);
    void Watch();

    const std::chrono::seconds header_deadline_;
    const std::chrono::seconds keep_alive_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<const SSL*, Connection> connections_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace kivo::devservice
