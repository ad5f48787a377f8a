#include "tls_body_reader.h"

#include <openssl/ssl.h>
#include <poll.h>

#include <cerrno>
#include <memory>

#include "connection_guard.h"

namespace kivo::devservice {

namespace {

// Waits until the socket has data; false on time-out or error.
bool WaitReadable(int fd, int idle_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, idle_ms);
        if (rc > 0) return true;
        if (rc < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

TlsBodyReader::Result TlsBodyReader::Read(const httplib::Request& req, uint64_t length, int idle_ms,
                                          const std::function<bool(const char*, size_t)>& sink) {
    SSL* ssl = const_cast<SSL*>(req.ssl);
    int fd = ssl ? SSL_get_fd(ssl) : -1;
    if (fd < 0) return Result::kConnectionLost;
    auto buffer = std::make_unique<char[]>(kPiece);
    // Read ahead: one socket read fetches whole records instead of a header and then a body.
    SSL_set_read_ahead(ssl, 1);
    Result result = Result::kDone;
    uint64_t left = length;
    size_t filled = 0;
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece - filled, left));
        size_t got = 0;
        if (SSL_read_ex(ssl, buffer.get() + filled, want, &got) == 1) {
            filled += got;
            left -= got;
            if (filled == kPiece || left == 0) {
                if (!sink(buffer.get(), filled)) {
                    result = Result::kRefused;
                    break;
                }
                filled = 0;
            }
            continue;
        }
        int err = SSL_get_error(ssl, 0);
        if (err == SSL_ERROR_WANT_READ && WaitReadable(fd, idle_ms)) continue;
        result = Result::kConnectionLost;
        break;
    }
    SSL_set_read_ahead(ssl, 0);
    // Bytes read ahead beyond the body would be invisible to the library's next read,
    // which then waits on an empty socket: such a connection is closed after the answer.
    if (result != Result::kDone || SSL_has_pending(ssl)) {
        if (ConnectionGuard* guard = ConnectionGuard::Of(req)) guard->CloseAfterResponse(req);
    }
    return result;
}

}  // namespace kivo::devservice
