// Token grant, bearer checks and the profile and workspace answers.
#include <set>

#include "seeded_fixture.h"

namespace kivo::devservice {
namespace {

using kivo::testing::DevServiceProcess;

// Builds a whole Basic authorization header line. The encoder takes three input bytes per step and
// writes four characters. For example, "a:b" (3 bytes) gives 4 characters with no padding, while
// "ab:c" (4 bytes) gives 8 characters ending in "==".
std::string Basic(const std::string& id, const std::string& secret) {
    // Standard Base64 of "id:secret" (test-local encoder).
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = id + ":" + secret, out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Bytes are widened through unsigned char, so values above 127, as in UTF-8 names, do not
        // sign-extend into the upper bits of n.
        uint32_t n = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        // In a short final group the missing sextets become '='. A group of one byte gives two
        // letters and then "==".
        out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
    }
    return "Authorization:Basic " + out;
}

class DevServiceTokenTest : public DevServiceSeededTest {
protected:
    kivo::testing::HttpReply Grant(const std::string& body,
                                   const std::string& secret = DevServiceProcess::kClientSecret) {
        // Every grant sends the client id with the given secret, so a wrong secret tests client
        // authentication apart from the user's password.
        return Service().Request("POST", "/oauth2/token?", body,
                                 {Basic(DevServiceProcess::kClientId, secret),
                                  "Content-Type: application/x-www-form-urlencoded"});
    }
};

TEST_F(DevServiceTokenTest, PasswordGrantAcceptsOnlyRightCredentials) {
    // The password holds '+', '&', '=' and '%', all of which a form body must treat with care, and
    // the cases below send it in two different encodings.
    Service().CreateUser("张三", "p+ss&word=x%", "Zhang San");
    struct Case {
        std::string body;
        std::string secret;
        long status;
    };
    // The third case expects 200 with a literal '+' and a bare trailing '%'. So the service must
    // keep '+' as itself and keep a '%' that has no two hex digits after it, instead of turning it
    // into a space or refusing the body.
    const Case cases[] = {
        {"grant_type=password&username=demo&password=kivo-demo", DevServiceProcess::kClientSecret,
         200},
        // The desktop client sends the user name raw (UTF-8, not percent-encoded).
        {"grant_type=password&username=张三&password=p%2Bss%26word%3Dx%25",
         DevServiceProcess::kClientSecret, 200},
        {"grant_type=password&username=%E5%BC%A0%E4%B8%89&password=p+ss%26word%3Dx%",
         DevServiceProcess::kClientSecret, 200},
        {"grant_type=password&username=demo&password=wrong", DevServiceProcess::kClientSecret, 401},
        {"grant_type=password&username=nobody&password=kivo-demo", DevServiceProcess::kClientSecret,
         401},
        {"grant_type=password&username=demo&password=kivo-demo", "not-the-secret", 401},
        {"grant_type=magic&username=demo&password=kivo-demo", DevServiceProcess::kClientSecret,
         400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + " / " + c.secret);
        auto reply = Grant(c.body, c.secret);
        // A wrong status ends the whole test, not just this case, because ASSERT returns from the
        // test body.
        ASSERT_EQ(reply.status, c.status) << reply.body;
        Json j = Json::parse(reply.body);
        if (c.status == 200) {
            for (const char* key : {"access_token", "refresh_token", "token_type"}) {
                EXPECT_TRUE(j[key].is_string() && !j[key].get<std::string>().empty()) << key;
            }
            EXPECT_TRUE(j["expires_in"].is_number_integer());
            // Using the new access token shows that it is accepted, not only that it is well
            // formed.
            EXPECT_EQ(Service().Get("/account/userinfo", j["access_token"]).status, 200);
        } else {
            EXPECT_TRUE(j["error"].is_string());
            EXPECT_TRUE(j["error_description"].is_string());
        }
    }
}

TEST_F(DevServiceTokenTest, RefreshGrantRotatesTheRefreshToken) {
    Json first = Json::parse(Grant("grant_type=password&username=demo&password=kivo-demo").body);
    std::string refresh = first["refresh_token"];
    auto renewed = Grant("grant_type=refresh_token&refresh_token=" + refresh);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    Json second = Json::parse(renewed.body);
    EXPECT_NE(second["access_token"], first["access_token"]);
    EXPECT_EQ(Service().Get("/workspace/", second["access_token"]).status, 200);
    // Sending the first refresh token again after the rotation must fail, so each refresh token
    // can be used once.
    EXPECT_EQ(Grant("grant_type=refresh_token&refresh_token=" + refresh).status, 401);
}

TEST_F(DevServiceSeededTest, BearerTokenIsCheckedOnEveryApiCall) {
    // Issued with 0 as its second argument, this token is the expired case in the loop below.
    std::string expired = Service().IssueToken("demo", 0);
    std::string ws = WorkspaceId("Engineering");
    for (const std::string& path :
         std::vector<std::string>{"/account/userinfo", "/workspace/", "/workspace/" + ws + "/quota",
                                  "/workspace/" + ws + "/file/path/?children"}) {
        // The header cases cover no header, a bearer with no token, an unknown token and an
        // expired token.
        for (const std::string& header :
             std::vector<std::string>{"", "Authorization:Bearer ", "Authorization:Bearer nonsense",
                                      "Authorization:Bearer " + expired}) {
            SCOPED_TRACE(path + " with '" + header + "'");
            auto reply = Service().Request("GET", path, "", {header});
            EXPECT_EQ(reply.status, 401);
            Json j = Json::parse(reply.body);
            EXPECT_TRUE(j.contains("error") && j.contains("error_description"));
        }
    }
}

// A second user with one workspace of their own checks the isolation in both directions.
TEST_F(DevServiceSeededTest, UsersSeeOnlyTheirOwnWorkspaces) {
    Service().CreateUser("alice", "secret");
    std::string own = Service().CreateWorkspace("alice", "Alice's");
    std::string alice = Service().IssueToken("alice");
    Json list = Json::parse(Service().Get("/workspace/", alice).body);
    // Alice's list holds only her workspace, and demo's workspace answers 403 to her rather than
    // 404.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], own);
    std::string demo_ws = WorkspaceId("Engineering");
    EXPECT_EQ(Service().Get("/workspace/" + demo_ws + "/quota", alice).status, 403);
    EXPECT_EQ(Service().Get("/workspace/" + demo_ws + "/file/path/?children", alice).status, 403);
    // The demo user still sees exactly its three workspaces, and Alice's workspace is not added to
    // them.
    EXPECT_EQ(GetJson("/workspace/").size(), 3u);
}

TEST_F(DevServiceSeededTest, ProfileWorkspaceAndQuotaAnswersHaveTheirMembersAndTypes) {
    Json me = GetJson("/account/userinfo");
    EXPECT_TRUE(me["id"].is_number_integer());
    for (const char* key :
         {"fullname", "username", "email", "mobile", "gender", "birthday", "globalId"}) {
        EXPECT_TRUE(me[key].is_string()) << key;
    }
    EXPECT_TRUE(me["verified"].is_boolean());
    EXPECT_TRUE(me["enterpriseUser"].is_boolean());
    // avatarPath must be an array, unlike the string members above.
    EXPECT_TRUE(me["avatarPath"].is_array());
    EXPECT_EQ(me["username"], "demo");

    Json list = GetJson("/workspace/");
    ASSERT_TRUE(list.is_array());
    std::set<std::string> names;
    for (const auto& ws : list) {
        for (const char* key : {"id", "name", "description", "logoUrl", "creator"}) {
            EXPECT_TRUE(ws[key].is_string()) << key;
        }
        for (const char* key : {"type", "status", "memberCount", "createTime"}) {
            EXPECT_TRUE(ws[key].is_number_integer()) << key;
        }
        names.insert(ws["name"]);
    }
    EXPECT_TRUE(names.contains("产品设计部"));
    EXPECT_TRUE(names.contains("Engineering"));

    Json quota = GetJson("/workspace/" + WorkspaceId("Engineering") + "/quota");
    for (const char* key : {"storageQuota", "storageUsed", "memberQuota", "currentMembers"}) {
        EXPECT_TRUE(quota[key].is_number_integer()) << key;
    }
    // The seeded Engineering workspace holds the 2560 KiB installer, so the storage used must be
    // more than 2560 * 1024 = 2,621,440 bytes.
    EXPECT_GT(quota["storageUsed"].get<int64_t>(), 2560 * 1024);
    EXPECT_EQ(quota["currentMembers"], 1);
}

TEST_F(DevServiceSeededTest, PasswordResetPageAndUnknownPaths) {
    auto page = Service().Request("GET", "/forgetInit");
    EXPECT_EQ(page.status, 200);
    // Reply headers are looked up by lower-case name.
    EXPECT_NE(page.headers["content-type"].find("text/html"), std::string::npos);
    auto missing = Call("GET", "/no/such/thing");
    EXPECT_EQ(missing.status, 404);
    // An unknown path answers with a JSON error member, not an empty or HTML body.
    EXPECT_TRUE(Json::parse(missing.body).contains("error"));
}

}  // namespace
}  // namespace kivo::devservice

namespace kivo::devservice {
namespace {

TEST_F(DevServiceSeededTest, RequestLogListsNonAdminRequestsUntilCleared) {
    // The log is cleared first so that earlier requests do not count.
    Service().ClearRequests();
    EXPECT_TRUE(Service().Requests().empty());
    Call("GET", "/workspace/");
    Call("GET", "/no/such/thing?children&x=%41");
    // The fault refuses the next quota request with 503, but that request must still appear in the
    // log.
    Service().AddFault("GET /workspace/*/quota status=503 times=1");
    Call("GET", "/workspace/w%20x/quota");
    Service().CreateUser("someone", "pw");  // admin calls are not listed

    auto list = Service().Requests();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].method, "GET");
    EXPECT_EQ(list[0].path, "/workspace/");
    EXPECT_EQ(list[0].query, "");
    EXPECT_EQ(list[1].path, "/no/such/thing");
    // The query is kept exactly as sent, so %41 stays encoded, while the path is decoded, so w%20x
    // below is listed as "w x".
    EXPECT_EQ(list[1].query, "children&x=%41");
    EXPECT_EQ(list[2].path, "/workspace/w x/quota") << "refused by a fault, still listed";

    Service().ClearRequests();
    EXPECT_TRUE(Service().Requests().empty());
    Call("DELETE", "/workspace/x/file/id/y?purge=false");
    list = Service().Requests();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].method, "DELETE");
    // The query is split off the path for DELETE as well as for GET.
    EXPECT_EQ(list[0].query, "purge=false");
}

}  // namespace
}  // namespace kivo::devservice
