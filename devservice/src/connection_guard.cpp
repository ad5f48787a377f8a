/*
 * Gives each connection of one TLS server a deadline and runs a watcher thread that shuts down the
 * socket of any connection whose deadline has passed. OpenSSL ex_data slots link the context to
 * the guard and each session to the guard: OnInfo starts tracking a session at its first
 * handshake, and OnFree stops tracking it when the session is freed. HeadersRead, BodyRead and
 * ResponseSent move a connection's deadline as its request advances and wake the watcher through
 * cv_. All map access happens under mutex_.
 */
#include "connection_guard.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <mutex>

namespace kivo::devservice {

namespace {

// Slots for the guard in the TLS context and in each session.
struct ExIndexes {
    // These stay -1 when allocation fails; the constructor and Of check for that, which leaves the
    // guard inert.
    int ctx = -1;
    int session = -1;
};

ExIndexes& Indexes();

}  // namespace

// OpenSSL calls this when an SSL is freed, with `parent` as the SSL and `ptr` as the guard stored
// in its slot; a null `ptr` means the session was never tracked.
void ConnectionGuard::OnFree(void* parent, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    if (ptr) static_cast<ConnectionGuard*>(ptr)->Forget(static_cast<const SSL*>(parent));
}

namespace {

// call_once allocates both slots once per process, so every guard instance and thread uses the
// same indexes.
ExIndexes& Indexes() {
    static ExIndexes indexes;
    static std::once_flag once;
    std::call_once(once, [] {
        indexes.ctx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        indexes.session =
            SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &ConnectionGuard::OnFree);
    });
    return indexes;
}

}  // namespace

ConnectionGuard::ConnectionGuard(SSL_CTX* ctx, std::chrono::seconds header_deadline,
                                 std::chrono::seconds keep_alive)
    : header_deadline_(header_deadline), keep_alive_(keep_alive) {
    const ExIndexes& ix = Indexes();
    if (ctx && ix.ctx >= 0 && ix.session >= 0) {
        // OnInfo is static and finds the guard through this context slot.
        SSL_CTX_set_ex_data(ctx, ix.ctx, this);
        SSL_CTX_set_info_callback(ctx, &ConnectionGuard::OnInfo);
    }
    watcher_ = std::thread([this] { Watch(); });
}

// stopping_ is set under the lock, so the watcher cannot miss it between its check and its wait.
ConnectionGuard::~ConnectionGuard() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    watcher_.join();
}

ConnectionGuard* ConnectionGuard::Of(const httplib::Request& req) {
    if (!req.ssl || Indexes().session < 0) return nullptr;
    return static_cast<ConnectionGuard*>(SSL_get_ex_data(req.ssl, Indexes().session));
}

void ConnectionGuard::OnInfo(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    const ExIndexes& ix = Indexes();
    // Renegotiations start handshakes too: a connection is taken in once.
    if (SSL_get_ex_data(ssl, ix.session)) return;
    auto* guard = static_cast<ConnectionGuard*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ix.ctx));
    if (!guard) return;
    if (SSL_set_ex_data(const_cast<SSL*>(ssl), ix.session, guard) != 1) return;
    guard->Track(ssl);
}

void ConnectionGuard::Track(const SSL* ssl) {
    int fd = SSL_get_fd(ssl);
    if (fd < 0) return;
    // The first deadline counts from the start of the handshake, so a slow handshake uses up the
    // header time.
    Clock::time_point deadline = Clock::now() + header_deadline_;
    {
        std::lock_guard lock(mutex_);
        connections_[ssl] = Connection{fd, deadline, false};
    }
    cv_.notify_all();
}

void ConnectionGuard::Forget(const SSL* ssl) {
    std::lock_guard lock(mutex_);
    connections_.erase(ssl);
}

void ConnectionGuard::SetDeadline(const httplib::Request& req, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(req.ssl);
        if (it == connections_.end()) return;
        it->second.deadline = deadline;
    }
    cv_.notify_all();
}

void ConnectionGuard::HeadersRead(const httplib::Request& req, uint64_t body_bytes) {
    constexpr uint64_t kLongest = 30LL * 24 * 3600;  // keeps the time point in range
    // For example, a 1 MiB body at 64 KiB/s adds 16 s to the header deadline.
    auto body_time = std::chrono::seconds(std::min(body_bytes / kMinBodyRate, kLongest));
    SetDeadline(req, Clock::now() + header_deadline_ + body_time);
}

void ConnectionGuard::BodyRead(const httplib::Request& req) {
    // The maximum time point means no deadline; the watcher skips the connection.
    SetDeadline(req, Clock::time_point::max());
}

void ConnectionGuard::CloseAfterResponse(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(req.ssl);
    if (it != connections_.end()) it->second.close_after_response = true;
}

void ConnectionGuard::ResponseSent(const httplib::Request& req) {
    int close_fd = -1;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(req.ssl);
        if (it == connections_.end()) return;
        // With its deadline at the maximum, the watcher leaves the socket alone while
        // LingeringClose works on it.
        if (it->second.close_after_response) {
            close_fd = it->second.fd;
            it->second.deadline = Clock::time_point::max();
        } else {
            // For example, a 10 s keep-alive wait and a 30 s header deadline give 40 s until the
            // next headers must be read.
            it->second.deadline = Clock::now() + keep_alive_ + header_deadline_;
        }
    }
    if (close_fd >= 0) {
        // This runs outside the lock, on the calling thread, for up to two seconds.
        LingeringClose(close_fd);
    } else {
        cv_.notify_all();
    }
}

void ConnectionGuard::LingeringClose(int fd) {
    // The answer is in the socket: end it, then throw away what the peer still sends for
    // a moment, so that the close does not reset the connection before the peer has read
    // the answer. The thread serving the connection then sees its end and closes it.
    ::shutdown(fd, SHUT_WR);
    constexpr auto kLinger = std::chrono::seconds(2);
    Clock::time_point until = Clock::now() + kLinger;
    char sink[16 * 1024];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        // Zero means the linger time ran out and a negative result is an error; both stop the
        // drain.
        if (rc <= 0) break;
        ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A zero-byte read means the peer has closed its side.
        if (n <= 0) break;
    }
    ::shutdown(fd, SHUT_RD);
}

void ConnectionGuard::Watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto& [ssl, c] : connections_) {
            if (c.deadline <= now) {
                // The thread reading this connection sees the end of the stream and
                // closes it; the session (and with it this entry) goes away then.
                ::shutdown(c.fd, SHUT_RDWR);
                // The deadline is set to the maximum so that an expired connection is shut down
                // only once.
                c.deadline = Clock::time_point::max();
            } else {
                next = std::min(next, c.deadline);
            }
        }
        if (next == Clock::time_point::max()) {
            // With nothing pending, the watcher sleeps until Track, SetDeadline or the destructor
            // notifies it.
            cv_.wait(lock);
        } else {
            cv_.wait_until(lock, next);
        }
    }
}

}  // namespace kivo::devservice
