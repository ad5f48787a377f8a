// The service stays usable for others while some clients misbehave: silent or slow
// connections, bodies larger than their route allows, sizes that would overflow a sum.
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "connection_probe.h"
#include "seeded_fixture.h"

namespace kivo::devservice {
namespace {

using kivo::testing::DevServiceOptions;

constexpr uint64_t kMiB = 1024 * 1024;

class DevServiceLimitsTest : public DevServiceSeededTest {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // the service closes connections we still write to
        DevServiceSeededTest::SetUp();
    }
    StreamedReply Stream(const std::string& path, uint64_t total, bool chunked,
                         std::vector<std::string> headers = {}) {
        headers.push_back("Content-Type: application/octet-stream");
        return StreamBody(Service().BaseUrl(), Service().CaPath(), path, total, chunked, headers);
    }
    std::string UploadPath(const std::string& ws, const std::string& size,
                           const std::string& name = "b.bin") {
        return "/workspace/" + ws + "/file/path/big?file&size=" + size + "&name=" + name;
    }
};

TEST_F(DevServiceLimitsTest, SilentConnectionsDoNotKeepANormalRequestWaiting) {
    // More silent connections than a fixed pool of threads would have: half of them say
    // nothing at all, half start a TLS record and stop.
    std::vector<std::unique_ptr<ConnectionProbe>> silent;
    for (int i = 0; i < 48; ++i) {
        silent.push_back(std::make_unique<ConnectionProbe>(Service().Port()));
        ASSERT_TRUE(silent.back()->Connected());
        if (i % 2) {
            ASSERT_TRUE(silent.back()->SendRaw(std::string("\x16\x03\x01\x02\x00", 5)));
        }
    }
    // The answer comes at once; 30 s is only the point where waiting becomes a failure.
    StreamedReply reply =
        StreamBody(Service().BaseUrl(), Service().CaPath(), "/oauth2/token?", 0, false, {}, 30);
    EXPECT_EQ(reply.status, 401) << reply.error;
}

class DevServiceDeadlineTest : public DevServiceLimitsTest {
protected:
    DevServiceOptions ServiceOptions() const override {
        DevServiceOptions options = DevServiceLimitsTest::ServiceOptions();
        options.extra_args = {"--request-timeout", "2"};
        return options;
    }
};

TEST_F(DevServiceDeadlineTest, ATrickleIsCutOffAtTheRequestDeadline) {
    // Each byte comes well within the time-out of a single read; the request as a whole
    // never ends. The service must close the connection at its deadline (2 s here), long
    // before the trickle is over.
    const std::string headers(200, 'a');
    struct Case {
        const char* name;
        std::string complete_first;  // a whole request before the trickle
        std::string prefix;          // sent at once
        std::string trickle;         // one byte at a time
    };
    const std::string full_request =
        "GET /forgetInit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    const Case cases[] = {
        {"headers", "", "GET /forgetInit HTTP/1.1\r\n", "X-Slow: " + headers},
        {"body", "",
         "POST /oauth2/token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200\r\n\r\n", headers},
        // After an answer the next request has the keep-alive wait and then its deadline.
        {"headers after a keep-alive answer", full_request, "GET /forgetInit HTTP/1.1\r\n",
         "X-Slow: " + std::string(400, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionProbe probe(Service().Port());
        ASSERT_TRUE(probe.Handshake(Service().CaPath()));
        if (!c.complete_first.empty()) {
            ASSERT_TRUE(probe.Send(c.complete_first));
            // Waits for the whole answer (the page ends the body).
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            bool closed = false;
            while (!closed && probe.Received().find("</html>") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                closed = probe.ClosedWithin(250);
            }
            ASSERT_FALSE(closed);
            ASSERT_EQ(probe.Received().rfind("HTTP/1.1 200", 0), 0u) << probe.Received();
        }
        ASSERT_TRUE(probe.Send(c.prefix));
        size_t sent = 0;
        bool closed = false;
        while (!closed && sent < c.trickle.size()) {
            closed = !probe.Send(c.trickle.substr(sent++, 1)) || probe.ClosedWithin(250);
        }
        EXPECT_TRUE(closed);
        EXPECT_LT(sent, c.trickle.size());
    }
}

TEST_F(DevServiceLimitsTest, BodiesBeyondWhatTheRouteAllowsAreNotRead) {
    std::string ws = WorkspaceId("Engineering");
    const uint64_t total = 64 * kMiB;
    const std::string bearer = "Authorization: Bearer " + token_;
    struct Case {
        const char* name;
        std::string path;
        bool chunked;
        std::vector<std::string> headers;
        long status;
    };
    const Case cases[] = {
        // Before any authentication: the account route takes a form, not 64 MiB.
        {"token route", "/oauth2/token?", false, {}, 413},
        {"token route, chunked", "/oauth2/token?", true, {}, 411},
        {"admin route", "/admin/users", false, {}, 413},
        {"unknown route", "/no/such/route", true, {}, 411},
        // An upload may send what it declares and not a byte more.
        {"upload, longer than declared", UploadPath(ws, "1000"), false, {bearer}, 400},
        {"upload, chunked, longer than declared", UploadPath(ws, "1000"), true, {bearer}, 400},
        {"upload without a token", UploadPath(ws, std::to_string(total)), false, {}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamedReply reply = Stream(c.path, total, c.chunked, c.headers);
        // The refusal may reach the client, or the client may see the connection end
        // first; either way the service stopped reading long before the end.
        if (reply.status != 0) {
            EXPECT_EQ(reply.status, c.status) << reply.body;
        }
        EXPECT_LT(reply.supplied, total) << reply.error;
    }
    // A normal upload still goes through on a fresh connection.
    auto ok = Call("POST", UploadPath(ws, "5"), "hello");
    EXPECT_EQ(ok.status, 200) << ok.body;
}

TEST_F(DevServiceLimitsTest, ADeclaredSizeNearTheLargestIntegerIsRefusedByTheQuota) {
    std::string ws = Service().CreateWorkspace("demo", "Small", 1024 * kMiB);
    ASSERT_EQ(Call("POST", UploadPath(ws, "5"), "first").status, 200);  // some space is used
    // used + size would wrap round to a negative number and pass the quota check.
    StreamedReply reply = Stream(UploadPath(ws, "9223372036854775807"), kMiB, true,
                                 {"Authorization: Bearer " + token_});
    EXPECT_EQ(reply.status, 507) << reply.body << reply.error;
    EXPECT_EQ(GetJson("/workspace/" + ws + "/quota")["storageUsed"], 5);
    // Within the quota, a chunked upload of the declared size is stored.
    StreamedReply fits = Stream(UploadPath(ws, std::to_string(kMiB), "c.bin"), kMiB, true,
                                {"Authorization: Bearer " + token_});
    EXPECT_EQ(fits.status, 200) << fits.body << fits.error;
    EXPECT_EQ(GetJson("/workspace/" + ws + "/quota")["storageUsed"], 5 + kMiB);
}

}  // namespace
}  // namespace kivo::devservice
