// A session whose access tokens live two seconds (the service runs with a token lifetime of
// 2 s, refreshed tokens included): listings, operations and a long download that outlive each
// token go on through refreshes without the user, and the 401s met together ask for one
// refresh.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <platform/text.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;

class TokenLifetimeTest : public CallerTest {
protected:
    void SetUp() override {
        CallerTest::SetUp();
        // Signed in as the service signs a user in: a short-lived token and its refresh token.
        const auto [access, refresh] = Service().IssueTokenPair("caller", 2);
        SetSession(access, refresh);
    }
    void TearDown() override {
        SetSession(Token(), "");
        CallerTest::TearDown();
    }
    // The session of the requests and of the engine.
    static void SetSession(const std::string& access, const std::string& refresh) {
        SetSessionToken(access, refresh);
        CLOUD_DOC_UD::SetAccessToken(Utf8ToWide(access).c_str());
    }

    // Waits until the service refuses the session's current token: it has run out.
    void WaitForExpiry(const std::string& ws) {
        const std::string token = SessionToken();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Service().Get("/workspace/" + ws + "/file/path/?meta", token).status == 401) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the session's token never expired";
    }

    size_t TokenRequests() const {
        size_t n = 0;
        for (const auto& r : Service().Requests()) n += r.path == "/oauth2/token" ? 1 : 0;
        return n;
    }
};

TEST_F(TokenLifetimeTest, ListingsAndOperationsOutliveTheirTokens) {
    const std::string ws = NewLoadedWorkspace("lifetime");
    const std::string root = RootId(ws);
    PutFile(ws, "", "kept.txt", "k");
    Service().ClearRequests();

    // Three generations of tokens, each used after it ran out.
    for (int round = 0; round < 3; ++round) {
        WaitForExpiry(ws);
        const std::string name = "folder-" + std::to_string(round);
        ListFolder(ws, root);
        const size_t added = Posts().Count(WM_NODES_ADDED);
        ASSERT_EQ(Caller().RequestCreateFolder(ws, root, Utf8ToWide(name)), 0u);
        ASSERT_TRUE(Posts().WaitForCount(WM_NODES_ADDED, added + 1)) << name;
        const std::string folder = MetaId(ws, name);

        WaitForExpiry(ws);
        const size_t lists = Posts().Count(WM_REFRESH_LIST);
        Caller().RequestRename(ws, folder, Utf8ToWide(name + "-renamed"));
        ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, lists + 1));
        EXPECT_EQ(Node(ws, folder).name, Utf8ToWide(name + "-renamed"));
        const size_t quotas = Posts().Count(WM_QUOTA_DONE);
        Caller().RequestQuota(ws);
        ASSERT_TRUE(Posts().WaitForCount(WM_QUOTA_DONE, quotas + 1));
        const size_t deleted = Posts().Count(WM_NODES_DELETED);
        Caller().RequestDelete(ws, folder);
        ASSERT_TRUE(Posts().WaitForCount(WM_NODES_DELETED, deleted + 1));
    }
    EXPECT_EQ(Posts().Count(WM_SESSION_EXPIRED), 0u);
    EXPECT_GE(Caller().RefreshCount(), 3);
    EXPECT_EQ(TokenRequests(), static_cast<size_t>(Caller().RefreshCount()));

    // Twenty listings that meet the expired token together: one refresh for all of them.
    WaitForExpiry(ws);
    const size_t before = TokenRequests();
    const size_t lists = Posts().Count(WM_REFRESH_LIST);
    for (int i = 0; i < 20; ++i) Caller().RequestFileList(1, ws, root);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, lists + 20));
    EXPECT_EQ(TokenRequests(), before + 1);
    EXPECT_TRUE(Node(ws, MetaId(ws, "kept.txt")).exists);
}

// 200 MiB held to 40 MiB/s (about five seconds, past its token) and cut at 60 %: the engine's
// retry asks for the rest with a token that ran out meanwhile, the caller refreshes it and
// starts the download again, which continues from its bytes and ends byte-identical.
TEST_F(TokenLifetimeTest, ALongDownloadOutlivesItsToken) {
    const std::string ws = NewLoadedWorkspace("lifetime-download");
    constexpr int64_t kSize = 200LL << 20;
    std::string content(static_cast<size_t>(kSize), '\0');
    for (size_t i = 0; i < content.size(); i += 4096) content[i] = static_cast<char>(i >> 12);
    const std::string file = PutFile(ws, "", "long.bin", content);
    const auto meta = nlohmann::json::parse(
        Service().Get("/workspace/" + ws + "/file/id/" + file + "?meta", Token()).body);
    const std::string digest = meta.at("meta").at("digest").get<std::string>();
    const int64_t cut = kSize * 6 / 10;
    Service().AddFault("GET /workspace/" + ws + "/file/id/" + file +
                       "?content* close-after=" + std::to_string(cut) + " times=1");
    Service().ClearRequests();
    CLOUD_DOC_UD::SetSpeedLimits(0, 40LL << 20);

    // A token fresh at the start, so the first request is served and the cut comes after it
    // ran out.
    const auto [access, refresh] = Service().IssueTokenPair("caller", 2);
    SetSession(access, refresh);
    const std::string target = NewLocalDir("lifetime") + "/long.bin";
    ASSERT_EQ(CLOUD_DOC_UD::DownloadFileByIdWithDigest(
                  Utf8ToWide(target).c_str(), Utf8ToWide(ws).c_str(), Utf8ToWide(file).c_str(),
                  kSize, 1, Utf8ToWide(digest).c_str()),
              0);
    const bool ended = Posts().WaitUntil([&] {
        for (const auto& item : Items())
            if (item.state == CLOUD_DOC_UD::kTaskDone) return true;
        return false;
    });
    CLOUD_DOC_UD::SetSpeedLimits(0, 0);
    Service().ClearFaults();
    ASSERT_TRUE(ended) << "the download never finished";

    std::vector<std::string> ranges;
    for (const auto& r : Service().Requests())
        if (r.path.find(file) != std::string::npos && r.method == "GET") ranges.push_back(r.range);
    ASSERT_GE(ranges.size(), 2u) << ::testing::PrintToString(ranges);
    EXPECT_TRUE(ranges.front().empty() || ranges.front().rfind("bytes=0-", 0) == 0)
        << ranges.front();
    // The last request continued past the cut, with the refreshed token.
    EXPECT_EQ(ranges.back().rfind("bytes=" + std::to_string(cut), 0), 0u)
        << ::testing::PrintToString(ranges);
    EXPECT_GE(TokenRequests(), 1u);
    EXPECT_EQ(Posts().Count(WM_SESSION_EXPIRED), 0u);
    std::ifstream in(target, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == content) << "the downloaded file differs (" << got.size() << " bytes)";
}

}  // namespace
}  // namespace kivo::caller::test
