// Each fault action as a client sees it on the wire.
#include <chrono>
#include <vector>

#include "seeded_fixture.h"

namespace kivo::devservice {
namespace {

class DevServiceFaultTest : public DevServiceSeededTest {
protected:
    void SetUp() override {
        DevServiceSeededTest::SetUp();
        ws_ = WorkspaceId("Engineering");
        // Five thousand repeating digits make offsets visible in the downloaded bytes.
        for (int i = 0; i < 5000; ++i) content_ += static_cast<char>('0' + i % 10);
        id_ = Service().PutFile(token_, ws_, "f", "data.bin", content_);
        url_ = "/workspace/" + ws_ + "/file/id/" + id_ + "?content&rev=1";
    }
    // The default range ends one past the last byte, which the service clamps, so a normal answer
    // is 206 with the whole file.
    kivo::testing::HttpReply Download(const std::string& range = "Range:bytes=0-5000") {
        return Service().Request("GET", url_, "", {"Authorization:Bearer " + token_, range});
    }
    std::string ws_, id_, url_, content_;
};

TEST_F(DevServiceFaultTest, StatusRuleAnswersItsStatusForItsCountThenStops) {
    // With times=2 the rule applies to two matching answers only, so the third download gets its
    // normal 206.
    Service().AddFault("GET /workspace/*/file/id/* status=503 times=2 body={\"error\":\"busy\"}");
    for (int i = 0; i < 2; ++i) {
        auto reply = Download();
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.body, "{\"error\":\"busy\"}");
    }
    EXPECT_EQ(Download().status, 206);
    // Other methods and paths are untouched by a rule for GET on file ids.
    Service().AddFault("GET /workspace/*/file/id/* status=500");
    // The quota GET does not match the rule's pattern, while the download below does.
    EXPECT_EQ(Call("GET", "/workspace/" + ws_ + "/quota").status, 200);
    EXPECT_EQ(Download().status, 500);
    // A rule without times keeps applying until ClearFaults removes it.
    Service().ClearFaults();
    EXPECT_EQ(Download().status, 206);
}

TEST_F(DevServiceFaultTest, CloseAfterCutsTheBodyAndTheConnection) {
    Service().AddFault("GET * close-after=1000 times=1");
    auto reply = Download();
    // The headers promised 5000 bytes but only 1000 arrived, so the transfer fails with status 0.
    // The headers and the partial body are still kept.
    EXPECT_EQ(reply.status, 0) << "the transfer must fail";
    EXPECT_EQ(reply.headers["content-length"], "5000");
    EXPECT_EQ(reply.body, content_.substr(0, 1000));
    // Also on answers that are not streamed from disk.
    Service().AddFault("GET /workspace/ close-after=5 times=1");
    auto list = Call("GET", "/workspace/");
    EXPECT_EQ(list.status, 0);
    // close-after counts body bytes, so exactly five arrive.
    EXPECT_EQ(list.body.size(), 5u);
}

TEST_F(DevServiceFaultTest, HangAfterDeclaresTheFullLengthAndGoesQuiet) {
    // hang-after=100 sends 100 body bytes, and idle=0.3 then keeps the connection silent for about
    // 0.3 seconds.
    Service().AddFault("GET * hang-after=100 idle=0.3 times=1");
    auto start = std::chrono::steady_clock::now();
    auto reply = Download();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.headers["content-length"], "5000");
    EXPECT_EQ(reply.body, content_.substr(0, 100));
    EXPECT_GE(waited, std::chrono::milliseconds(250));  // the idle happened before the close
}

TEST_F(DevServiceFaultTest, StallDelaysAnOtherwiseNormalAnswer) {
    Service().AddFault("GET /workspace/*/file/id/* stall=0.3 times=1");
    auto start = std::chrono::steady_clock::now();
    auto reply = Download("Range:bytes=10-19");
    // The lower bound of 250 ms against a 0.3 s stall leaves slack for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, content_.substr(10, 10));
}

TEST_F(DevServiceFaultTest, OverrunSendsBytesBeyondTheRange) {
    Service().AddFault("GET * overrun=7 times=1");
    auto reply = Download("Range:bytes=4990-5000");
    EXPECT_EQ(reply.status, 206);
    // The ten-byte range 4990-4999 plus 7 overrun bytes gives a declared and received length of
    // 17.
    EXPECT_EQ(reply.headers["content-length"], "17");
    ASSERT_EQ(reply.body.size(), 17u);
    // Only the first ten bytes are compared, and the seven extra bytes are not checked against
    // anything.
    EXPECT_EQ(reply.body.substr(0, 10), content_.substr(4990));
}

TEST_F(DevServiceFaultTest, CorruptInvertsOneByteOfAnOtherwiseNormalAnswer) {
    std::string big(400000, '\0');
    // Neighbouring bytes always differ by 7 mod 251, so the wrong byte is easy to tell apart from
    // its neighbours.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    std::string big_url = "/workspace/" + ws_ + "/file/id/" +
                          Service().PutFile(token_, ws_, "f", "big.bin", big) + "?content&rev=1";
    struct Case {
        const char* rule;
        std::string path;
        std::string range;
        std::vector<size_t> flipped;  // offsets in the answer's body
    };
    // The range 4990-5000 gives a ten-byte answer. So offset 9 is its last byte, and offset 10
    // lies past the end and flips nothing.
    const Case cases[] = {
        {"GET *?content* corrupt=5 times=1", url_, "", {5}},
        // Counted from the first byte of the range, not of the file.
        {"GET *?content* corrupt=5 times=1", url_, "Range:bytes=100-199", {5}},
        {"GET *?content* corrupt=9 times=1", url_, "Range:bytes=4990-5000", {9}},
        {"GET *?content* corrupt=10 times=1", url_, "Range:bytes=4990-5000", {}},
        // Past the first piece that the content handler reads from disk.
        {"GET *?content* corrupt=300000 times=1", big_url, "", {300000}},
        // An answer that is not streamed from disk.
        {"GET /workspace/ corrupt=0 times=1", "/workspace/", "", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.path + " " + c.range);
        std::vector<std::string> headers{"Authorization:Bearer " + token_};
        if (!c.range.empty()) headers.push_back(c.range);
        auto get = [&] { return Service().Request("GET", c.path, "", headers); };
        // A clean answer is fetched first, and the faulted answer is then compared with it byte by
        // byte.
        auto intact = get();
        ASSERT_TRUE(intact.status == 200 || intact.status == 206) << intact.body;
        Service().AddFault(c.rule);
        auto faulty = get();
        EXPECT_EQ(faulty.status, intact.status);
        EXPECT_EQ(faulty.headers["content-length"], intact.headers["content-length"]);
        EXPECT_EQ(faulty.headers["content-range"], intact.headers["content-range"]);
        ASSERT_EQ(faulty.body.size(), intact.body.size());
        std::vector<size_t> differ;
        for (size_t i = 0; i < intact.body.size(); ++i) {
            if (faulty.body[i] == intact.body[i]) continue;
            differ.push_back(i);
            // Each differing byte must equal the clean byte XOR 0xff, which means all of its bits
            // are inverted.
            EXPECT_EQ(static_cast<unsigned char>(faulty.body[i] ^ intact.body[i]), 0xff) << i;
        }
        EXPECT_EQ(differ, c.flipped);
        EXPECT_EQ(get().body, intact.body) << "the rule was for one answer only";
    }
    // After all the cases the plain download is intact, so none of the rules lasted past its one
    // answer.
    EXPECT_EQ(Call("GET", url_).body, content_);
}

TEST_F(DevServiceFaultTest, BadUploadAnswerLacksTheExpectedStartAndStoresNothing) {
    Service().AddFault("POST /workspace/*/file/path/* bad-upload-answer times=1");
    std::string path = "/workspace/" + ws_ + "/file/path/up?file&size=3&name=x.txt";
    auto reply = Call("POST", path, "abc");
    // The fault still answers 200, so only the start of the body tells a client that the upload
    // failed.
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.substr(0, 13), "{\n\"meta\" :\n{\n");
    Json j = Json::parse(reply.body);
    EXPECT_TRUE(j["message"].is_string());
    EXPECT_TRUE(j["result"].is_string());
    // The file must not exist afterwards.
    GetJson("/workspace/" + ws_ + "/file/path/up/x.txt?meta", 404);
    // The connection stayed usable and the next upload goes through.
    EXPECT_EQ(Call("POST", path, "abc").body.substr(0, 13), "{\n\"meta\" :\n{\n");
}

TEST_F(DevServiceFaultTest, AdminRejectsBadRulesAndListsActiveOnes) {
    auto bad = Service().Request("POST", "/admin/faults", "GET /x explode=1");
    EXPECT_EQ(bad.status, 400);
    // The refusal names the unknown action in error_description.
    EXPECT_NE(Json::parse(bad.body)["error_description"].get<std::string>().find("explode"),
              std::string::npos);
    int64_t id = Service().AddFault("PUT /a status=500");
    Json list = Json::parse(Service().Request("GET", "/admin/faults").body);
    ASSERT_EQ(list.size(), 1u);
    // AddFault returns the same id the listing reports, and DELETE takes that id.
    EXPECT_EQ(list[0]["id"], id);
    EXPECT_EQ(list[0]["rule"], "PUT /a status=500");
    EXPECT_EQ(Service().Request("DELETE", "/admin/faults/" + std::to_string(id)).status, 200);
    EXPECT_TRUE(Json::parse(Service().Request("GET", "/admin/faults").body).empty());
}

class DevServiceStartupFaultTest : public kivo::testing::DevServiceTest {
protected:
    // The rule is given in the startup options rather than through the admin call, and times=1
    // still applies to it.
    kivo::testing::DevServiceOptions ServiceOptions() const override {
        kivo::testing::DevServiceOptions options;
        options.faults = {"GET /account/userinfo status=502 times=1"};
        return options;
    }
};

TEST_F(DevServiceStartupFaultTest, RulesFromTheCommandLineApply) {
    Service().CreateUser("u", "p");
    std::string token = Service().IssueToken("u");
    EXPECT_EQ(Service().Get("/account/userinfo", token).status, 502);
    // The second request succeeds because the startup rule was used up by the first.
    EXPECT_EQ(Service().Get("/account/userinfo", token).status, 200);
}

}  // namespace
}  // namespace kivo::devservice
