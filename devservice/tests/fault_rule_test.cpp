#include "fault_rule.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fault_table.h"

namespace kivo::devservice {
namespace {

TEST(DevServiceFaultRuleTest, ParsesEachActionWithItsOptions) {
    struct Case {
        const char* text;
        FaultAction action;
        int64_t amount;
        int64_t remaining;
        int64_t idle_ms;
        const char* body;
    };
    const Case cases[] = {
        {"GET /workspace/* status=503", FaultAction::kStatus, 503, -1, 30000, ""},
        {"* /x status=404 times=2 body={\"a\": 1} tail", FaultAction::kStatus, 404, 2, 30000,
         "{\"a\": 1} tail"},
        {"GET /f close-after=100 times=1", FaultAction::kCloseAfter, 100, 1, 30000, ""},
        {"GET /f hang-after=0 idle=1.5", FaultAction::kHangAfter, 0, -1, 1500, ""},
        {"POST /u stall=0.25", FaultAction::kStall, 250, -1, 30000, ""},
        {"GET /f overrun=7", FaultAction::kOverrun, 7, -1, 30000, ""},
        {"GET *?content* corrupt=5 times=1", FaultAction::kCorrupt, 5, 1, 30000, ""},
        {"GET /f corrupt=0", FaultAction::kCorrupt, 0, -1, 30000, ""},
        {"POST /u bad-upload-answer times=3", FaultAction::kBadUploadAnswer, 0, 3, 30000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FaultRule r = FaultRule::Parse(c.text);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.amount, c.amount);
        EXPECT_EQ(r.remaining, c.remaining);
        EXPECT_EQ(r.idle_ms, c.idle_ms);
        EXPECT_EQ(r.body, c.body);
        // The printed form reads back as the same rule.
        FaultRule again = FaultRule::Parse(r.ToString());
        EXPECT_EQ(again.action, r.action);
        EXPECT_EQ(again.amount, r.amount);
        EXPECT_EQ(again.remaining, r.remaining);
        EXPECT_EQ(again.body, r.body);
    }
}

TEST(DevServiceFaultRuleTest, RejectsMalformedRules) {
    for (const char* text : {"", "GET", "GET /x", "GET /x explode=1", "GET /x status=99",
                             "GET /x status=abc", "GET /x close-after=-1", "GET /x stall=soon",
                             "GET /x status=500 times=0", "GET /x status=500 colour=red",
                             "GET /x corrupt", "GET /x corrupt=-1", "GET /x corrupt=5x"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(FaultRule::Parse(text), std::invalid_argument);
    }
}

TEST(DevServiceFaultRuleTest, MatchesMethodPathAndQuery) {
    FaultRule any_file = FaultRule::Parse("GET /workspace/*/file/id/* status=500");
    EXPECT_TRUE(any_file.Matches("GET", "/workspace/w1/file/id/f1", "content&rev=1"));
    EXPECT_TRUE(any_file.Matches("GET", "/workspace/w1/file/id/a/b", ""));
    EXPECT_FALSE(any_file.Matches("POST", "/workspace/w1/file/id/f1", ""));
    EXPECT_FALSE(any_file.Matches("GET", "/workspace/w1/quota", ""));

    FaultRule content_only = FaultRule::Parse("* /workspace/*?content* status=500");
    EXPECT_TRUE(content_only.Matches("GET", "/workspace/w/file/id/f", "content&rev=2"));
    EXPECT_FALSE(content_only.Matches("GET", "/workspace/w/file/id/f", "meta"));
}

TEST(DevServiceFaultTableTest, FirstMatchWinsAndCountedRulesRunOut) {
    FaultTable table;
    table.Add(FaultRule::Parse("GET /a status=501 times=2"));
    table.Add(FaultRule::Parse("GET /* status=502"));
    EXPECT_EQ(table.Take("GET", "/a", "")->amount, 501);
    EXPECT_EQ(table.Take("GET", "/a", "")->amount, 501);
    EXPECT_EQ(table.Take("GET", "/a", "")->amount, 502);  // the counted rule is used up
    EXPECT_EQ(table.List().size(), 1u);
    EXPECT_FALSE(table.Take("PUT", "/a", ""));
    table.Clear();
    EXPECT_FALSE(table.Take("GET", "/a", ""));
}

}  // namespace
}  // namespace kivo::devservice
