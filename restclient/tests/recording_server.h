#pragma once
// A loopback HTTPS server for tests that records every request byte for byte and answers
// with whatever the test's handler returns.

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::testing {

struct RecordedRequest {
    std::string requestLine;               // "GET /path?query HTTP/1.1"
    std::vector<std::string> headerLines;  // as received, without line ends, in order
    std::string rawHead;                   // everything up to and including the blank line
    std::string body;

    std::string Method() const;
    std::string Target() const;
    // Value of the first header of that name (case-insensitive), text after the colon as sent.
    std::string RawHeaderValue(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    // Wait this long before answering anything (a stalled server); ends early on shutdown.
    std::chrono::milliseconds stall{0};
};

class RecordingServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    RecordingServer(const std::string& certPem, const std::string& keyPem);
    ~RecordingServer();

    std::string Host() const;  // "127.0.0.1:PORT"
    void SetHandler(Handler handler);
    std::vector<RecordedRequest> Requests();

private:
    void AcceptLoop();
    void Serve(int fd);
    bool StallUntilStop(std::chrono::milliseconds stall);

    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::list<std::thread> connections_;
    std::vector<int> openFds_;
};

}  // namespace kivo::testing
