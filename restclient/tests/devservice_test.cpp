// The facade against the project's local implementation of the service.

#include <nlohmann/json.hpp>

#include <filesystem>

#include "devservice/testing/devservice_process.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "rest_fixture.h"

namespace kivo::testing {
namespace {

using Json = nlohmann::json;

// Each test gets a fresh service seeded with the demo account. The client's account host, API host
// and CA bundle settings all point at that service, so every request the facade makes goes to it.
class DevServiceTest : public RestFixture {
protected:
    // The settings can only be written after the service has started, because its host and CA path
    // are known only at that point.
    void SetUp() override {
        RestFixture::SetUp();
        DevServiceOptions options;
        options.seed_demo = true;
        service_ = std::make_unique<DevServiceProcess>(options);
        SetSetting("KIVO_API_HOST", service_->Host());
        SetSetting("KIVO_ACCOUNT_HOST", service_->Host());
        SetSetting("KIVO_CA_BUNDLE", service_->CaPath());
    }
    // The service is stopped before the base fixture tears down.
    void TearDown() override {
        service_.reset();
        RestFixture::TearDown();
    }

    // Runs one request to its completion.
    template <typename Start>
    CompletionProbe::Call Call(Start start) {
        // Exactly one completion is expected. If none arrives, the call returned carries 4098 and
        // empty text, which is the client's transfer-failure result, so later expectations fail
        // instead of indexing an empty vector.
        CompletionProbe probe;
        start(core_, probe.Callback());
        auto calls = probe.WaitFor(1);
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? CompletionProbe::Call{4098, L"", L""} : calls[0];
    }

    static Json Body(const CompletionProbe::Call& call) {
        // Parsing with exceptions off turns empty or malformed text into a discarded value instead
        // of throwing.
        return Json::parse(platform::WideToUtf8(call.text), nullptr, false);
    }

    // Signs in with the demo account and the default deployment's client id and secret, and
    // returns the access token, or an empty string if the answer has none.
    std::string SignIn() {
        auto defaults = platform::DefaultDeploymentSettings();
        auto call = Call([&](CZULCore& c, ZULCompletion d) {
            c.Login(L"demo", L"kivo-demo", defaults.clientId.c_str(), defaults.clientSecret.c_str(),
                    d);
        });
        EXPECT_EQ(call.result, 0u) << platform::WideToUtf8(call.text);
        return Body(call).value("access_token", "");
    }

    std::unique_ptr<DevServiceProcess> service_;
    CZULCore core_;
};

TEST_F(DevServiceTest, SignInBrowseCreateRenameDelete) {
    const std::string token = SignIn();
    ASSERT_FALSE(token.empty());

    auto user = Call([&](CZULCore& c, ZULCompletion d) { c.GetUsrInfo(token, d); });
    EXPECT_EQ(user.result, 0u);
    EXPECT_EQ(Body(user).value("username", ""), "demo");

    auto spaces = Call([&](CZULCore& c, ZULCompletion d) { c.GetWorkSpaceInfo(token, d); });
    ASSERT_EQ(spaces.result, 0u);
    Json list = Body(spaces);
    ASSERT_TRUE(list.is_array() && !list.empty());
    // The first workspace listed is the one used for every later step.
    const std::string ws = list[0]["id"];

    auto quota = Call([&](CZULCore& c, ZULCompletion d) { c.GetWorkSpaceQuota(token, ws, d); });
    EXPECT_EQ(quota.result, 0u);
    EXPECT_EQ(quota.tag, platform::Utf8ToWide(ws));
    EXPECT_TRUE(Body(quota).contains("storageQuota"));

    // An empty file id addresses the workspace root.
    auto root = Call([&](CZULCore& c, ZULCompletion d) { c.GetFileMeta(token, ws, "", d); });
    ASSERT_EQ(root.result, 0u);
    const std::string rootId = Body(root)["meta"]["id"];

    auto rootList =
        Call([&](CZULCore& c, ZULCompletion d) { c.GetFileList(token, ws, "", L"r", d); });
    EXPECT_EQ(rootList.result, 0u);
    EXPECT_EQ(rootList.tag, L"r");
    auto byId =
        Call([&](CZULCore& c, ZULCompletion d) { c.GetFileList(token, ws, rootId, L"i", d); });
    EXPECT_EQ(byId.result, 0u);
    // Listing by the root's explicit id must give the same children as listing by the empty id.
    EXPECT_EQ(Body(byId)["children"], Body(rootList)["children"]);

    // A name full of reserved characters arrives as typed.
    const std::wstring name = L"a b&c=d 新建 #1?.x";
    auto made = Call([&](CZULCore& c, ZULCompletion d) { c.CreateFolder(token, ws, "", name, d); });
    ASSERT_EQ(made.result, 0u) << platform::WideToUtf8(made.text);
    EXPECT_EQ(Body(made)["meta"]["fileName"], platform::WideToUtf8(name));
    const std::string folder = Body(made)["meta"]["id"];

    auto inner =
        Call([&](CZULCore& c, ZULCompletion d) { c.CreateFolder(token, ws, folder, L"inner", d); });
    EXPECT_EQ(inner.result, 0u);
    EXPECT_EQ(Body(inner)["meta"]["parentId"], folder);

    auto renamed =
        Call([&](CZULCore& c, ZULCompletion d) { c.Rename(token, ws, folder, L"改名 & more", d); });
    EXPECT_EQ(renamed.result, 0u);
    EXPECT_EQ(Body(renamed)["meta"]["fileName"], "改名 & more");

    auto meta = Call([&](CZULCore& c, ZULCompletion d) { c.GetFileMeta(token, ws, folder, d); });
    EXPECT_EQ(Body(meta)["meta"]["fileName"], "改名 & more");

    auto view = Call([&](CZULCore& c, ZULCompletion d) { c.GetViewCode(token, ws, folder, d); });
    // Any answer from the service is accepted here; only a transfer failure (4098) fails the
    // check.
    EXPECT_NE(view.result, 4098u);

    auto gone = Call([&](CZULCore& c, ZULCompletion d) { c.DelFile(token, ws, folder, d); });
    EXPECT_EQ(gone.result, 0u);
    // DelFile's tag is a JSON object that names the workspace and the file it deleted.
    Json tag = Json::parse(platform::WideToUtf8(gone.tag));
    EXPECT_EQ(tag["workspaceId"], ws);
    EXPECT_EQ(tag["fileId"], folder);

    // A fully successful flow must leave no error lines in the log.
    EXPECT_TRUE(ErrorLines().empty());
}

// A refusal carries the HTTP status as its result and the service's own JSON body as its text.
TEST_F(DevServiceTest, RefusalsPassThroughWithTheServiceBody) {
    auto badPassword = Call([&](CZULCore& c, ZULCompletion d) {
        auto defaults = platform::DefaultDeploymentSettings();
        c.Login(L"demo", L"wrong", defaults.clientId.c_str(), defaults.clientSecret.c_str(), d);
    });
    EXPECT_NE(badPassword.result, 0u);
    // A result that is non-zero but not 4098 shows that the service answered and refused, rather
    // than the transfer failing.
    EXPECT_NE(badPassword.result, 4098u);
    EXPECT_TRUE(Body(badPassword).contains("error"));

    auto badToken =
        Call([&](CZULCore& c, ZULCompletion d) { c.GetWorkSpaceInfo("not-a-token", d); });
    EXPECT_EQ(badToken.result, 401u);
    EXPECT_TRUE(Body(badToken).contains("error_description"));

    const std::string token = SignIn();
    auto spaces = Call([&](CZULCore& c, ZULCompletion d) { c.GetWorkSpaceInfo(token, d); });
    const std::string ws = Body(spaces)[0]["id"];
    auto missing =
        Call([&](CZULCore& c, ZULCompletion d) { c.GetFileMeta(token, ws, "no-such-id", d); });
    EXPECT_EQ(missing.result, 404u);
    EXPECT_TRUE(Body(missing).contains("error"));
}

}  // namespace
}  // namespace kivo::testing
