// What each request of the facade puts on the wire: method, target, header lines, body,
// and the tag it hands back.

#include <functional>

#include "platform/text.h"
#include "rest_fixture.h"

namespace kivo::testing {
namespace {

class RequestsTest : public RestFixture {};

const std::string kToken = "tok-123.abc";

TEST_F(RequestsTest, ApiRequestLinesVerbsAndTags) {
    struct Case {
        const char* what;
        std::function<unsigned long(CZULCore&, ZULCompletion)> call;
        std::string requestLine;
        std::wstring tag;
    };
    const Case cases[] = {
        {"user info", [](CZULCore& c, ZULCompletion d) { return c.GetUsrInfo(kToken, d); },
         "GET /account/userinfo HTTP/1.1", L""},
        {"workspaces", [](CZULCore& c, ZULCompletion d) { return c.GetWorkSpaceInfo(kToken, d); },
         "GET /workspace/ HTTP/1.1", L""},
        {"quota",
         [](CZULCore& c, ZULCompletion d) { return c.GetWorkSpaceQuota(kToken, "ws1", d); },
         "GET /workspace/ws1/quota HTTP/1.1", L"ws1"},
        {"root listing",
         [](CZULCore& c, ZULCompletion d) { return c.GetFileList(kToken, "ws1", "", L"T", d); },
         "GET /workspace/ws1/file/path/?children HTTP/1.1", L"T"},
        {"folder listing",
         [](CZULCore& c, ZULCompletion d) {
             return c.GetFileList(kToken, "ws1", "fold-9", L"/home/u/下载", d);
         },
         "GET /workspace/ws1/file/id/fold-9?children HTTP/1.1", L"/home/u/下载"},
        {"root meta",
         [](CZULCore& c, ZULCompletion d) { return c.GetFileMeta(kToken, "ws1", "", d); },
         "GET /workspace/ws1/file/path/?meta HTTP/1.1", L""},
        {"file meta",
         [](CZULCore& c, ZULCompletion d) { return c.GetFileMeta(kToken, "ws1", "f1", d); },
         "GET /workspace/ws1/file/id/f1?meta HTTP/1.1", L""},
        {"create in root",
         [](CZULCore& c, ZULCompletion d) {
             return c.CreateFolder(kToken, "ws1", "", L"a b&c=d", d);
         },
         "POST /workspace/ws1/file/path/?folder&name=a%20b%26c=d HTTP/1.1", L""},
        {"create in folder",
         [](CZULCore& c, ZULCompletion d) {
             return c.CreateFolder(kToken, "ws1", "p7", L"新建", d);
         },
         "POST /workspace/ws1/file/id/p7?folder&name=%E6%96%B0%E5%BB%BA HTTP/1.1", L""},
        {"delete", [](CZULCore& c, ZULCompletion d) { return c.DelFile(kToken, "ws1", "f1", d); },
         "DELETE /workspace/ws1/file/id/f1?purge=false HTTP/1.1",
         L"{\"workspaceId\":\"ws1\",\n\"fileId\":\"f1\"}"},
        {"rename",
         [](CZULCore& c, ZULCompletion d) {
             return c.Rename(kToken, "ws1", "f1", L"new name.txt", d);
         },
         "PUT /workspace/ws1/file/id/f1?rename&name=new%20name%2Etxt HTTP/1.1", L""},
        {"view code",
         [](CZULCore& c, ZULCompletion d) { return c.GetViewCode(kToken, "ws1", "f1", d); },
         "GET /workspace/ws1/file/id/f1?viewcode HTTP/1.1", L""},
        // Identifiers cannot change the path or the query they are put into.
        {"hostile id",
         [](CZULCore& c, ZULCompletion d) {
             return c.GetFileMeta(kToken, "ws1", "../../account/userinfo?x", d);
         },
         "GET /workspace/ws1/file/id/..%2F..%2Faccount%2Fuserinfo%3Fx?meta HTTP/1.1", L""},
        {"hostile delete",
         [](CZULCore& c, ZULCompletion d) { return c.DelFile(kToken, "w\"s", "a\\b\"}", d); },
         "DELETE /workspace/w%22s/file/id/a%5Cb%22%7D?purge=false HTTP/1.1",
         L"{\"workspaceId\":\"w\\\"s\",\n\"fileId\":\"a\\\\b\\\"}\"}"},
    };
    for (const Case& c : cases) {
        server_->SetHandler([](const RecordedRequest&) { return Reply{200, "{}"}; });
        CompletionProbe probe;
        size_t before = server_->Requests().size();
        {
            CZULCore core;
            EXPECT_EQ(c.call(core, probe.Callback()), 0u) << c.what;
            probe.WaitFor(1);  // destroying the facade would abort the request
        }
        auto calls = probe.Calls();
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].result, 0u) << c.what;
        EXPECT_EQ(calls[0].tag, c.tag) << c.what;
        auto requests = server_->Requests();
        ASSERT_EQ(requests.size(), before + 1) << c.what;
        const RecordedRequest& req = requests.back();
        EXPECT_EQ(req.requestLine, c.requestLine) << c.what;
        EXPECT_EQ(req.RawHeaderValue("Authorization"), "Bearer " + kToken) << c.what;
        EXPECT_EQ(req.RawHeaderValue("Host"), " " + server_->Host()) << c.what;
        EXPECT_EQ(req.body, "") << c.what;
    }
}

TEST_F(RequestsTest, TokenRequestFormBodyAndCredentialHeaders) {
    struct Case {
        std::wstring user;
        std::wstring password;
        std::string body;
    };
    const Case cases[] = {
        {L"alice", L"secret1", "grant_type=password&username=alice&password=secret1"},
        {L"a&b=c", L"p+q %r", "grant_type=password&username=a%26b%3Dc&password=p%2Bq%20%25r"},
        {L"王小明", L"pässwörd",
         "grant_type=password&username=%E7%8E%8B%E5%B0%8F%E6%98%8E&password=p%C3%A4ssw%C3%B6rd"},
    };
    const std::string id(32, 'I');
    const std::string secret(32, 'S');
    for (const Case& c : cases) {
        CompletionProbe probe;
        {
            CZULCore core;
            core.Login(c.user.c_str(), c.password.c_str(), id.c_str(), secret.c_str(),
                       probe.Callback());
            probe.WaitFor(1);
        }
        ASSERT_EQ(probe.Calls().size(), 1u);
        EXPECT_EQ(probe.Calls()[0].tag, L"");
        RecordedRequest req = server_->Requests().back();
        EXPECT_EQ(req.requestLine, "POST /oauth2/token? HTTP/1.1");
        EXPECT_EQ(req.body, c.body);
        const auto& lines = req.headerLines;
        auto auth = std::find(lines.begin(), lines.end(),
                              "Authorization:Basic SUlJSUlJSUlJSUlJSUlJSUlJSUlJSUlJSUlJSUlJSUk6"
                              "U1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1M=");
        auto type = std::find(lines.begin(), lines.end(),
                              "Content-Type: application/x-www-form-urlencoded");
        ASSERT_NE(auth, lines.end());
        ASSERT_NE(type, lines.end());
        EXPECT_LT(auth - lines.begin(), type - lines.begin());
        EXPECT_EQ(req.RawHeaderValue("Content-Length"), " " + std::to_string(c.body.size()));
    }
}

TEST_F(RequestsTest, ErrorAnswersPassThroughWithTheirBodies) {
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {404, "{\"error\":\"not_found\",\"error_description\":\"no such file\"}"},
        {401, "{\"error\":\"invalid_token\",\"error_description\":\"expired\"}"},
    };
    for (const Case& c : cases) {
        server_->SetHandler([&](const RecordedRequest&) { return Reply{c.status, c.body}; });
        CompletionProbe probe;
        {
            CZULCore core;
            core.GetFileMeta(kToken, "ws1", "missing", probe.Callback());
            probe.WaitFor(1);
        }
        ASSERT_EQ(probe.Calls().size(), 1u);
        EXPECT_EQ(probe.Calls()[0].result, static_cast<unsigned long>(c.status));
        EXPECT_EQ(probe.Calls()[0].text, platform::Utf8ToWide(c.body));
    }
}

TEST_F(RequestsTest, EmptyFileIdIsRefusedWithoutARequestOrCompletion) {
    CompletionProbe probe;
    {
        CZULCore core;
        EXPECT_EQ(core.DelFile(kToken, "ws1", "", probe.Callback()), 4u);
        EXPECT_EQ(core.Rename(kToken, "ws1", "", L"x", probe.Callback()), 4u);
        EXPECT_EQ(core.GetViewCode(kToken, "ws1", "", probe.Callback()), 4u);
    }
    EXPECT_TRUE(probe.Calls().empty());
    EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(RequestsTest, SecretsNeverReachTheLog) {
    // Every request fails in transfer, which is when the engine writes to the log.
    SetSetting("KIVO_API_HOST", "127.0.0.1:1");
    SetSetting("KIVO_ACCOUNT_HOST", "127.0.0.1:1");
    const std::string token = "SECRET-ACCESS-TOKEN";
    CompletionProbe probe;
    {
        CZULCore core;
        core.Login(L"bob", L"SECRET-PASSWORD", "id", "SECRET-CLIENT", probe.Callback());
        core.GetUsrInfo(token, probe.Callback());
        core.GetWorkSpaceInfo(token, probe.Callback());
        core.GetFileList(token, "ws", "f", L"", probe.Callback());
        probe.WaitFor(4);
    }
    ASSERT_EQ(probe.Calls().size(), 4u);
    for (const auto& call : probe.Calls()) EXPECT_EQ(call.result, 4098u);
    std::string log = LogText();
    EXPECT_EQ(ErrorLines().size(), 4u);
    for (const char* secret :
         {"SECRET-ACCESS-TOKEN", "SECRET-PASSWORD", "SECRET-CLIENT", "Bearer", "Basic"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace kivo::testing
