// The request engine against the loopback recording server: result codes, bodies, header
// lines, methods, transfer failures and their log entries, lifetime.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/signal_stack.h"
#include "platform/text.h"
#include "rest_fixture.h"
#include "testing_hooks.h"

namespace kivo::testing {
namespace {

using namespace std::chrono_literals;

// Tests of CHttpClient and CZULCore against the fixture's recording server. They use the fixture's
// settings, log error lines and certificate material.
class HttpClientTest : public RestFixture {
protected:
    // Runs one request synchronously on the calling thread's client and returns its call.
    CompletionProbe::Call Run(const std::wstring& path, int verb,
                              std::list<std::string> headers = {}, std::string body = {},
                              std::wstring tag = L"the tag") {
        // Starts the client's thread, waits for one completion and joins the thread. It then
        // counts completions again, so a second late completion would also be caught.
        CompletionProbe probe;
        ZULCompletion done = probe.Callback();
        auto client = std::make_shared<CHttpClient>(
            L"https://" + platform::Utf8ToWide(server_->Host()) + path, headers, body, done, verb,
            tag);
        EXPECT_TRUE(client->CreateThread());
        auto calls = probe.WaitFor(1);
        client->Join();
        EXPECT_EQ(probe.Calls().size(), 1u);
        return calls.empty() ? CompletionProbe::Call{} : calls[0];
    }

    // A loopback port that nothing listens on.
    static int ClosedPort() {
        // Binding port 0 makes the kernel hand out a free loopback port. Closing the socket right
        // after leaves nothing listening on that port, so a connect to it is refused.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        close(fd);
        return ntohs(addr.sin_port);
    }
};

TEST_F(HttpClientTest, StatusAndBodyReachTheCompletionWithTheTag) {
    struct Case {
        int status;
        std::string body;
        unsigned long result;
        std::wstring text;
    };
    // Only status 200 maps to result 0; every other status, 201 included, is passed through as the
    // result. The body always arrives as text, decoded from UTF-8.
    const Case cases[] = {
        {200, "", 0, L""},
        {200, "{\"name\":\"云空间 ü\"}", 0, L"{\"name\":\"云空间 ü\"}"},
        {200, std::string(1023, 'x'), 0, std::wstring(1023, L'x')},
        {201, "{}", 201, L"{}"},
        {404, "{\"error\":\"not_found\"}", 404, L"{\"error\":\"not_found\"}"},
        {401, "{\"error\":\"invalid_token\",\"error_description\":\"expired\"}", 401,
         L"{\"error\":\"invalid_token\",\"error_description\":\"expired\"}"},
        {500, "oops", 500, L"oops"},
    };
    for (const Case& c : cases) {
        // The handler captures c by reference, which holds because Run has finished before the
        // loop moves to the next case.
        server_->SetHandler([&](const RecordedRequest&) { return Reply{c.status, c.body}; });
        CompletionProbe::Call call = Run(L"/x", kVerbGet);
        EXPECT_EQ(call.result, c.result) << c.status;
        EXPECT_EQ(call.text, c.text) << c.status;
        EXPECT_EQ(call.tag, L"the tag");
    }
    EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(HttpClientTest, HeaderLinesGoOutAsSeparateHttpHeaderLinesInOrder) {
    // Each string is sent as its own header line, exactly as given, including
    // "Authorization:Bearer abc" with no space after the colon.
    Run(L"/h", kVerbGet, {"Authorization:Bearer abc", "X-First: 1", "X-Second:2"});
    auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& lines = requests[0].headerLines;
    auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    ASSERT_LT(at("Authorization:Bearer abc"), static_cast<long>(lines.size()));
    EXPECT_LT(at("Authorization:Bearer abc"), at("X-First: 1"));
    EXPECT_LT(at("X-First: 1"), at("X-Second:2"));
    // RawHeaderValue returns everything after the colon, so the leading space is part of the
    // expected value.
    EXPECT_EQ(requests[0].RawHeaderValue("User-Agent"), " WexClient");
    EXPECT_EQ(requests[0].requestLine, "GET /h HTTP/1.1");
}

TEST_F(HttpClientTest, MethodsAndBodies) {
    struct Case {
        int verb;
        std::string body;
        std::string method;
    };
    // A POST with an empty body must still go out as POST.
    const Case cases[] = {
        {kVerbPost, "a=1&b=2", "POST"}, {kVerbPost, "", "POST"},     {kVerbGet, "", "GET"},
        {kVerbPut, "", "PUT"},          {kVerbDelete, "", "DELETE"},
    };
    for (const Case& c : cases) {
        Run(L"/m", c.verb, {}, c.body);
        RecordedRequest req = server_->Requests().back();
        EXPECT_EQ(req.Method(), c.method);
        EXPECT_EQ(req.body, c.body);
        // Nothing describes a body the caller did not describe.
        EXPECT_FALSE(req.HasHeader("Content-Type")) << c.method;
        EXPECT_FALSE(req.HasHeader("Expect")) << c.method;
    }
}

// A refused connection gives result 4098 and empty text, keeps the tag, and logs exactly one error
// line that names the port.
TEST_F(HttpClientTest, ClosedPortGives4098EmptyTextAndOneErrorEntry) {
    int port = ClosedPort();
    CompletionProbe probe;
    ZULCompletion done = probe.Callback();
    auto client = std::make_shared<CHttpClient>(
        L"https://127.0.0.1:" + std::to_wstring(port) + L"/x", std::list<std::string>{},
        std::string(), done, kVerbGet, L"t");
    ASSERT_TRUE(client->CreateThread());
    auto calls = probe.WaitFor(1);
    client->Join();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, 4098u);
    EXPECT_EQ(calls[0].text, L"");
    EXPECT_EQ(calls[0].tag, L"t");
    auto errors = ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::to_string(port)), std::string::npos) << errors[0];
}

// Trusting a different authority makes the TLS handshake fail, so the server never records a
// request.
TEST_F(HttpClientTest, UntrustedCertificateIsATransferFailure) {
    std::string otherCa = dir_ + "/other.pem";
    std::ofstream(otherCa) << Pki().otherCaPem;
    SetSetting("KIVO_CA_BUNDLE", otherCa);
    CompletionProbe::Call call = Run(L"/x", kVerbGet);
    EXPECT_EQ(call.result, 4098u);
    EXPECT_EQ(ErrorLines().size(), 1u);
    EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(HttpClientTest, StalledServerIsATransferFailure) {
    // The stall setting is set far below the server's 30-second hold, so the client gives up first
    // and reports a transfer failure.
    SetSetting("KIVO_STALL_TIMEOUT", "1");
    server_->SetHandler([](const RecordedRequest&) { return Reply{200, "{}", 30s}; });
    CompletionProbe::Call call = Run(L"/slow", kVerbGet);
    EXPECT_EQ(call.result, 4098u);
    EXPECT_EQ(ErrorLines().size(), 1u);
}

// Closing the login dialog during a sign-in destroys its facade: the requests still running
// end at once (no waiting for the connect or stall time-outs) and call nothing.
TEST_F(HttpClientTest, DestroyingTheLastFacadeAbortsItsRunningRequestsAtOnce) {
    // The server would hold the answer far longer than the test waits.
    server_->SetHandler([](const RecordedRequest&) { return Reply{200, "late", 600s}; });
    // With the stall setting this high, only the abort can end the two requests quickly.
    SetSetting("KIVO_STALL_TIMEOUT", "600");
    CompletionProbe probe;
    std::mutex m;
    std::condition_variable cv;
    bool destroyed = false;
    auto core = std::make_unique<CZULCore>();
    // Both requests go through the copy. The original is reset first, and the copy is then moved
    // into a scope of its own, so destroying it destroys the last facade.
    CZULCore copy = *core;
    copy.GetWorkSpaceInfo("token", probe.Callback());
    copy.GetWorkSpaceInfo("token", probe.Callback());
    // Both requests have reached the server and wait for its answer.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls for up to 20 seconds until the server has recorded both requests.
    while (server_->Requests().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server_->Requests().size(), 2u);
    // The destruction runs on another thread so that the main thread can bound it with 60 seconds.
    // A destructor that waited out the 600-second hold would fail the wait below.
    std::thread closer([&] {
        core.reset();
        { CZULCore last = std::move(copy); }
        std::lock_guard<std::mutex> lock(m);
        destroyed = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return destroyed; }))
            << "destroying the facade waited for the server";
    }
    closer.join();  // the server's stall ends early when it shuts down (TearDown)
    // Aborted requests must call no completion and log nothing.
    EXPECT_TRUE(probe.Calls().empty());
    EXPECT_TRUE(ErrorLines().empty());  // an abort is not a transfer failure
}

TEST_F(HttpClientTest, AnAnswerLongerThanTheLimitIsATransferFailure) {
    // With a limit of 1000 bytes, an answer of exactly 1000 bytes succeeds, while 1001 bytes or
    // more fail with 4098 and empty text.
    ZULCoreSetAnswerLimitForTesting(1000);
    struct Case {
        size_t bytes;
        unsigned long result;
    };
    const Case cases[] = {{1000, 0}, {1001, 4098}, {200000, 4098}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        server_->SetHandler([&](const RecordedRequest&) {
            return Reply{200, std::string(c.bytes, 'x')};
        });
        CompletionProbe::Call call = Run(L"/big", kVerbGet);
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.text.size(), c.result == 0 ? c.bytes : 0u);
    }
    // The limit is reset before the assertions below, because an ASSERT could return early and
    // skip a later reset.
    ZULCoreSetAnswerLimitForTesting(0);
    std::vector<std::string> errors = ErrorLines();
    // One error line is logged per failing case, and the first one names the limit.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("longer than 1000 bytes"), std::string::npos) << errors[0];
}

// What a completion function throws is caught on the request's thread and logged: the
// process goes on and later requests work.
TEST_F(HttpClientTest, ACompletionThatThrowsIsLoggedAndEndsNothingElse) {
    server_->SetHandler([](const RecordedRequest&) { return Reply{200, "ok"}; });
    std::mutex m;
    std::condition_variable cv;
    bool thrown = false;
    // The completion sets the flag and notifies before it throws, so the wait below ends even
    // though the completion never returns normally.
    auto client = std::make_shared<CHttpClient>(
        L"https://" + platform::Utf8ToWide(server_->Host()) + L"/throws", std::list<std::string>{},
        std::string(),
        [&](unsigned long, std::wstring&, std::wstring) {
            {
                std::lock_guard<std::mutex> lock(m);
                thrown = true;
            }
            cv.notify_all();
            throw std::runtime_error("boom in the completion");
        },
        kVerbGet, L"");
    ASSERT_TRUE(client->CreateThread());
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return thrown; }));
    }
    client->Join();
    // The client counts as finished even though its completion threw, and the log line carries the
    // exception's message.
    EXPECT_TRUE(client->IsFinished());
    std::vector<std::string> errors = ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom in the completion"), std::string::npos) << errors[0];
    EXPECT_EQ(Run(L"/after", kVerbGet).result, 0u);
}

// A stack overflow on a request's thread still reaches the crash report: the thread runs
// with an alternate signal stack.
TEST_F(HttpClientTest, RequestThreadsHaveAnAlternateSignalStack) {
    server_->SetHandler([](const RecordedRequest&) { return Reply{200, "ok"}; });
    // The value -1 means the completion never ran, 0 means it ran without an alternate stack, and
    // 1 means it ran with one.
    std::atomic<int> withStack{-1};
    CompletionProbe probe;
    ZULCompletion record = probe.Callback();
    {
        CZULCore core;
        // The completion runs on the request's own thread, so the check inside it looks at that
        // thread.
        core.GetUsrInfo("token", [&](unsigned long r, std::wstring& text, std::wstring tag) {
            withStack = platform::ThreadSignalStack::ThreadHasOne() ? 1 : 0;
            record(r, text, std::move(tag));
        });
        // The wait comes before core goes out of scope, so the request is able to complete.
        probe.WaitFor(1);
    }
    EXPECT_EQ(withStack.load(), 1);
}

TEST_F(HttpClientTest, FiftyConcurrentRequestsCompleteExactlyOnceEach) {
    // The handler echoes the request target, so each answer shows which request it belongs to.
    server_->SetHandler([](const RecordedRequest& r) { return Reply{200, r.Target()}; });
    CompletionProbe probe;
    {
        CZULCore core;
        for (int i = 0; i < 50; ++i) {
            core.GetFileList("token", "ws", "f" + std::to_string(i), std::to_wstring(i),
                             probe.Callback());
        }
        // Fifty TLS handshakes at once take a while under the thread sanitizer on a busy
        // machine; the wait ends as soon as the fiftieth answer is in.
        probe.WaitFor(50, std::chrono::seconds(120));
    }
    auto calls = probe.Calls();
    ASSERT_EQ(calls.size(), 50u);
    std::set<std::wstring> tags;
    for (const auto& call : calls) {
        EXPECT_EQ(call.result, 0u);
        // The tag i must arrive with the text for its own path; for example tag 7 must come with
        // "/workspace/ws/file/id/f7?children".
        EXPECT_EQ(call.text, L"/workspace/ws/file/id/f" + call.tag + L"?children");
        tags.insert(call.tag);
    }
    // Fifty distinct tags among fifty calls mean that each request completed exactly once.
    EXPECT_EQ(tags.size(), 50u);
}

}  // namespace
}  // namespace kivo::testing
