// The session's token: a request answered 401 refreshes it once for every request that meets
// the 401 meanwhile, and each is sent again; a refused refresh ends the requests and asks for
// a new sign-in, once.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <platform/text.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;

class SessionTest : public CallerTest {
protected:
    void TearDown() override {
        SetSessionToken(Token(), "");  // the fixture's token for whatever runs next
        CLOUD_DOC_UD::SetAccessToken(kivo::platform::Utf8ToWide(Token()).c_str());
        CallerTest::TearDown();
    }
    // Requests of the service since the last clear whose path holds `part`.
    size_t RequestsTo(const std::string& method, const std::string& part) {
        size_t n = 0;
        for (const auto& r : Service().Requests())
            n += (r.method == method && r.path.find(part) != std::string::npos) ? 1 : 0;
        return n;
    }
};

TEST_F(SessionTest, AnExpiredTokenIsRefreshedOnceForEveryRequestThatMeetsIt) {
    const std::string ws = NewLoadedWorkspace("session");
    const std::string file = PutFile(ws, "", "kept.txt", "k");
    const std::string root = RootId(ws);
    auto [expired, refresh] = Service().IssueTokenPair("caller", 0);
    SetSessionToken(expired, refresh);
    Service().ClearRequests();

    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) Caller().RequestFileList(1, ws, root);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, kRequests));

    EXPECT_EQ(RequestsTo("POST", "/oauth2/token"), 1u);
    EXPECT_EQ(Caller().RefreshCount(), 1);
    // Each listing was sent with the expired token, then once more with the new one.
    EXPECT_EQ(RequestsTo("GET", ws), 2u * kRequests);
    EXPECT_TRUE(Node(ws, file).exists);
    EXPECT_NE(SessionToken(), expired);
    EXPECT_EQ(Posts().Count(WM_SESSION_EXPIRED), 0u);

    // Requests made later carry the new token: no further refresh.
    Caller().RequestQuota(ws);
    ASSERT_TRUE(Posts().WaitForCount(WM_QUOTA_DONE, 1));
    EXPECT_EQ(RequestsTo("POST", "/oauth2/token"), 1u);
    // The refresh token is never written to the log.
    EXPECT_EQ(LogText().find(refresh), std::string::npos);
}

TEST_F(SessionTest, ARefusedRefreshEndsTheRequestsAndAsksForASignInOnce) {
    const std::string ws = NewLoadedWorkspace("refused");
    const std::string root = RootId(ws);
    SetSessionToken("not-a-token", "not-a-refresh-token");
    Service().ClearRequests();
    Caller().RequestFileList(1, ws, root);
    Caller().RequestQuota(ws);
    ASSERT_TRUE(Posts().WaitForCount(WM_SESSION_EXPIRED, 1));
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, 1));
    // The quota's 401 reaches its completion, which posts nothing for a failure; a later
    // request with the same token is refused without asking the service again.
    Caller().RequestFileList(1, ws, root);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, 2));
    EXPECT_EQ(RequestsTo("POST", "/oauth2/token"), 1u);
    EXPECT_EQ(Posts().Count(WM_SESSION_EXPIRED), 1u);
    EXPECT_EQ(Posts().Messages(WM_SESSION_EXPIRED)[0].wParam, 401u);
}

// A download the engine starts with an expired token fails with 401; the caller refreshes the
// token, hands it to the engine and starts the task again, which then completes.
TEST_F(SessionTest, ADownloadRefusedForAnExpiredTokenIsStartedAgainAfterTheRefresh) {
    const std::string ws = NewLoadedWorkspace("download-401");
    const std::string content(300000, 'd');
    const std::string file = PutFile(ws, "", "later.bin", content);
    auto [expired, refresh] = Service().IssueTokenPair("caller", 0);
    SetSessionToken(expired, refresh);
    CLOUD_DOC_UD::SetAccessToken(kivo::platform::Utf8ToWide(expired).c_str());
    Service().ClearRequests();

    const std::string target = NewLocalDir("after-refresh") + "/later.bin";
    const int64_t size = static_cast<int64_t>(content.size());
    ASSERT_EQ(CLOUD_DOC_UD::DownloadFileById(kivo::platform::Utf8ToWide(target).c_str(),
                                             kivo::platform::Utf8ToWide(ws).c_str(),
                                             kivo::platform::Utf8ToWide(file).c_str(), size, 1, 0),
              0);
    ASSERT_TRUE(Posts().WaitUntil([&] {
        for (const auto& item : Items())
            if (item.state == CLOUD_DOC_UD::kTaskDone) return true;
        return false;
    }));
    std::vector<int> states;
    for (const auto& item : Items()) states.push_back(item.state);
    EXPECT_NE(std::find(states.begin(), states.end(), CLOUD_DOC_UD::kTaskFailed), states.end());
    EXPECT_EQ(RequestsTo("POST", "/oauth2/token"), 1u);
    std::ifstream in(target, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == content);
}

// An upload the service refuses for its token is started again after the refresh. When the
// refresh is refused too, it waits for the next sign-in and then completes.
TEST_F(SessionTest, AnUploadRefusedForItsTokenGoesOnAfterARefreshOrTheNextSignIn) {
    const std::string ws = NewLoadedWorkspace("upload-401");
    const std::string dir = NewLocalDir("upload-401");
    struct Case {
        const char* name;
        bool refreshRefused;
    } cases[] = {{"refreshed.txt", false}, {"signed-in-again.txt", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [expired, refresh] = Service().IssueTokenPair("caller", 0);
        SetSessionToken(expired, c.refreshRefused ? "revoked" : refresh);
        CLOUD_DOC_UD::SetAccessToken(kivo::platform::Utf8ToWide(expired).c_str());
        const std::string local = dir + "/" + c.name;
        std::ofstream(local, std::ios::binary) << std::string(50000, 'u');
        const size_t expired_before = Posts().Count(WM_SESSION_EXPIRED);
        const size_t added = Posts().Count(WM_NODES_ADDED);
        ASSERT_EQ(CLOUD_DOC_UD::UploadFileByFolderPath(kivo::platform::Utf8ToWide(local).c_str(),
                                                       kivo::platform::Utf8ToWide(ws).c_str(), L""),
                  0);
        if (c.refreshRefused) {
            ASSERT_TRUE(Posts().WaitForCount(WM_SESSION_EXPIRED, expired_before + 1));
            // Held, not lost: nothing starts it until the user has signed in again.
            ASSERT_TRUE(Posts().WaitUntil([&] {
                for (const auto& item : Items())
                    if (item.localFileName == kivo::platform::Utf8ToWide(c.name) &&
                        item.state == CLOUD_DOC_UD::kTaskFailed)
                        return true;
                return false;
            }));
            EXPECT_EQ(Posts().Count(WM_NODES_ADDED), added);
            SetSessionToken(Service().IssueToken("caller", 3600), "");
            CLOUD_DOC_UD::SetAccessToken(kivo::platform::Utf8ToWide(SessionToken()).c_str());
            EXPECT_EQ(Caller().ResumeAfterSignIn(), 1u);
            EXPECT_EQ(Caller().ResumeAfterSignIn(), 0u);  // once
        }
        ASSERT_TRUE(Posts().WaitForCount(WM_NODES_ADDED, added + 1));
        EXPECT_EQ(MetaId(ws, c.name).empty(), false);
        EXPECT_EQ(Posts().Count(WM_SESSION_EXPIRED), expired_before + (c.refreshRefused ? 1 : 0));
    }
}

}  // namespace
}  // namespace kivo::caller::test
