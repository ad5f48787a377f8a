/*
 * Provides two misbehaving clients for the tests. The first is a loopback TCP connection that can
 * send raw bytes before TLS or instead of it. The second is a libcurl POST whose body is made up
 * as libcurl asks for it. A ConnectionProbe connects in its constructor. After Handshake, its
 * sends and reads go through the SSL object over a non-blocking socket, and ClosedWithin gathers
 * whatever arrives into received_. StreamBody counts the supplied bytes in the reply, so the
 * caller learns how much body was handed over before the service answered or cut the transfer.
 */
#include "connection_probe.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kivo::devservice {

ConnectionProbe::ConnectionProbe(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed socket or connect leaves fd_ at -1, which Connected, SendRaw and Handshake test.
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ConnectionProbe::~ConnectionProbe() {
    // The SSL object is freed before its context, and both are freed before the socket they use is
    // closed.
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
}

bool ConnectionProbe::SendRaw(std::string_view bytes) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE. A partial send
    // counts as a failure.
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(bytes.size());
}

bool ConnectionProbe::Handshake(const std::string& ca_path) {
    if (fd_ < 0) return false;
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, ca_path.c_str(), nullptr) != 1) return false;
    // SSL_VERIFY_PEER together with SSL_set1_host makes SSL_connect fail unless the certificate
    // chains to ca_path and names 127.0.0.1.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || SSL_set1_host(ssl_, "127.0.0.1") != 1) return false;
    if (SSL_connect(ssl_) != 1) return false;
    // From here on reads never block: the service's session tickets must not look like
    // an answer, and a read with nothing to read must come back.
    return ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK) == 0;
}

bool ConnectionProbe::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t written = 0;
        if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) != 1) {
            // On the non-blocking socket a write may need to wait, so this polls for writability
            // for up to 10 seconds and then retries the same bytes.
            if (SSL_get_error(ssl_, 0) != SSL_ERROR_WANT_WRITE) return false;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            continue;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool ConnectionProbe::ClosedWithin(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // If nothing becomes readable within ms, the connection still counts as open.
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    for (;;) {
        size_t got = 0;
        if (ssl_) {
            if (SSL_read_ex(ssl_, buf, sizeof buf, &got) == 1) {
                received_.append(buf, got);
                continue;
            }
            int err = SSL_get_error(ssl_, 0);
            // Any SSL error other than a request for more I/O, including a clean shutdown, counts
            // as closed.
            return err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE;
        }
        ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buf, static_cast<size_t>(n));
            continue;
        }
        // Without TLS, recv returning 0 means an orderly close, and EAGAIN means the peer is still
        // open with nothing more to send.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

namespace {

struct StreamState {
    StreamedReply* reply;
    uint64_t total;
};

size_t Supply(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<StreamState*>(user);
    // Hands over at most what is left of total, so once supplied reaches total the 0 returned ends
    // the body. For example, with total 10000 and a 16384-byte buffer, the first call gives 10000
    // bytes and the next gives 0.
    size_t n = static_cast<size_t>(std::min<uint64_t>(size * count, s->total - s->reply->supplied));
    std::memset(buffer, 'z', n);
    s->reply->supplied += n;
    return n;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<StreamedReply*>(user)->body.append(data, size * count);
    return size * count;
}

}  // namespace

StreamedReply StreamBody(const std::string& base_url, const std::string& ca_path,
                         const std::string& path_and_query, uint64_t total, bool chunked,
                         const std::vector<std::string>& headers, long timeout_seconds) {
    StreamedReply reply;
    StreamState state{&reply, total};
    CURL* curl = curl_easy_init();
    // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting before
    // it sends the body.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    if (chunked) list = curl_slist_append(list, "Transfer-Encoding: chunked");
    std::string url = base_url + path_and_query;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_path.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     chunked ? static_cast<curl_off_t>(-1) : static_cast<curl_off_t>(total));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Supply);
    curl_easy_setopt(curl, CURLOPT_READDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    CURLcode rc = curl_easy_perform(curl);
    // An answer that came before the body was sent counts, whatever happened to the rest.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

}  // namespace kivo::devservice
