/*
 * A loopback HTTPS server for tests. The constructor loads a PEM certificate and key, listens on a
 * kernel-chosen port and starts an accept thread. Each connection gets its own thread, which reads
 * one request, records it, asks the current handler for a reply, can hold that reply, then writes
 * it and closes. The recorded requests, the handler, the open sockets, the connection threads and
 * the stopping_ flag are shared under mutex_. The destructor sets stopping_, shuts down the
 * sockets and wakes held replies, so every thread has ended before the TLS context is freed.
 */
#include "recording_server.h"

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kivo::testing {
namespace {

// Going through unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Any status not listed gets the reason phrase "Status"; clients read the numeric code.
const char* ReasonText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

// Returns the text before the first space, or the whole line if there is no space.
std::string RecordedRequest::Method() const { return requestLine.substr(0, requestLine.find(' ')); }

// For "GET /h HTTP/1.1" the target is the text between the first and last spaces, "/h". A line
// with a single space, or none, gives an empty target.
std::string RecordedRequest::Target() const {
    size_t a = requestLine.find(' ');
    size_t b = requestLine.rfind(' ');
    if (a == std::string::npos || b <= a) return {};
    return requestLine.substr(a + 1, b - a - 1);
}

// Matches "name:" case-insensitively at the start of a line, and the first matching line wins. It
// returns the rest of the line unchanged, so "User-Agent: WexClient" gives " WexClient"; a missing
// header gives an empty string.
std::string RecordedRequest::RawHeaderValue(const std::string& name) const {
    std::string want = Lower(name) + ":";
    for (const std::string& line : headerLines) {
        if (Lower(line.substr(0, want.size())) == want) return line.substr(want.size());
    }
    return {};
}

bool RecordedRequest::HasHeader(const std::string& name) const {
    std::string want = Lower(name) + ":";
    for (const std::string& line : headerLines) {
        if (Lower(line.substr(0, want.size())) == want) return true;
    }
    return false;
}

RecordingServer::RecordingServer(const std::string& certPem, const std::string& keyPem) {
    // A client that gives up mid-answer must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    BIO* certBio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (!cert || !key || SSL_CTX_use_certificate(ctx_, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, key) != 1) {
        throw std::runtime_error("recording server: bad certificate or key");
    }
    X509_free(cert);
    EVP_PKEY_free(key);

    // Port 0 on loopback lets the kernel choose the port, which getsockname reads back.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 128) != 0) {
        throw std::runtime_error("recording server: cannot listen");
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The accept thread starts only after port_ is set and the socket is listening.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RecordingServer::~RecordingServer() {
    {
        // Shutting the open sockets down under the lock makes connection threads blocked in
        // SSL_read return.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    // Wakes any reply being held in StallUntilStop, so that reply is dropped.
    stopCv_.notify_all();
    // Shutting down the listening socket makes accept4 fail, so AcceptLoop returns.
    shutdown(listenFd_, SHUT_RDWR);
    // The accept thread must be joined before connections_, because AcceptLoop appends to that
    // vector.
    acceptThread_.join();
    close(listenFd_);
    for (std::thread& t : connections_) t.join();
    SSL_CTX_free(ctx_);
}

std::string RecordingServer::Host() const { return "127.0.0.1:" + std::to_string(port_); }

void RecordingServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> RecordingServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void RecordingServer::AcceptLoop() {
    for (;;) {
        // The lock is taken after accept returns, so a connection accepted while stopping is
        // closed and not served. Holding it while adding the socket and thread lets the destructor
        // see every open socket.
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd < 0 || stopping_) {
            if (fd >= 0) close(fd);
            return;
        }
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Returns true if the whole hold passed, and false if the server began stopping during it; in that
// case no reply is written.
bool RecordingServer::StallUntilStop(std::chrono::milliseconds stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopCv_.wait_for(lock, stall, [this] { return stopping_; });
}

void RecordingServer::Serve(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string data;
        char buf[4096];
        size_t headEnd = std::string::npos;
        // Reads until the blank line that ends the head. If the peer closes or the read fails
        // first, nothing is recorded and no reply is sent.
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            data.append(buf, static_cast<size_t>(n));
        }
        if (headEnd != std::string::npos) {
            RecordedRequest req;
            req.rawHead = data.substr(0, headEnd + 4);
            size_t pos = 0;
            bool first = true;
            // Splits the head at CRLF; the first line is the request line and the rest are header
            // lines.
            while (pos < headEnd) {
                size_t eol = data.find("\r\n", pos);
                std::string line = data.substr(pos, eol - pos);
                if (first)
                    req.requestLine = line;
                else
                    req.headerLines.push_back(line);
                first = false;
                pos = eol + 2;
            }
            size_t length = 0;
            std::string cl = req.RawHeaderValue("Content-Length");
            // Bytes already read past the head count toward Content-Length, and reading goes on
            // until that length is reached or the read fails.
            if (!cl.empty()) length = std::stoul(cl);
            req.body = data.substr(headEnd + 4);
            while (req.body.size() < length) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                req.body.append(buf, static_cast<size_t>(n));
            }
            // The handler is copied under the lock but called without it, so a slow handler does
            // not block other connections, SetHandler or Requests.
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
                handler = handler_;
            }
            // With no handler set, a default Reply is sent.
            Reply reply = handler ? handler(req) : Reply{};
            if (reply.stall.count() == 0 || StallUntilStop(reply.stall)) {
                // Every reply is labelled as UTF-8 JSON with an exact Content-Length, and
                // Connection: close, because each connection serves one request.
                std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                                  ReasonText(reply.status) +
                                  "\r\nContent-Type: application/json; charset=utf-8"
                                  "\r\nContent-Length: " +
                                  std::to_string(reply.body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + reply.body;
                SSL_write(ssl, out.data(), static_cast<int>(out.size()));
                SSL_shutdown(ssl);
            }
        }
    }
    SSL_free(ssl);
    // The socket leaves openFds_ under the lock before it is closed, so the destructor never shuts
    // down a descriptor number that has already been reused.
    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    close(fd);
}

}  // namespace kivo::testing
