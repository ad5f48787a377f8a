// The request log keeps the newest entries once it is full, and records what tests of the
// client ask it about.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "devservice_test.h"
#include "request_log.h"

namespace kivo::devservice {
namespace {

TEST(RequestLogTest, KeepsTheNewestEntriesUpToItsCapacity) {
    RequestLog log;
    for (size_t i = 0; i < RequestLog::kCapacity + 5; ++i)
        log.Add({"GET", "/p" + std::to_string(i), "", ""});
    auto list = log.List();
    ASSERT_EQ(list.size(), RequestLog::kCapacity);
    EXPECT_EQ(list.front().path, "/p5");
    EXPECT_EQ(list.back().path, "/p" + std::to_string(RequestLog::kCapacity + 4));
    log.Clear();
    EXPECT_TRUE(log.List().empty());
}

using RequestLogServiceTest = kivo::testing::DevServiceTest;

TEST_F(RequestLogServiceTest, EntriesCarryTheRangeHeaderAsSent) {
    struct Case {
        const char* header;  // "" sends no Range header
        const char* logged;
    };
    const Case cases[] = {
        {"Range: bytes=10-19", "bytes=10-19"},
        {"Range:bytes=-5", "bytes=-5"},
        {"", ""},
        // Logged even when the service refuses it (it serves one range only).
        {"Range: bytes=0-1, 5-6", "bytes=0-1, 5-6"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> headers;
        if (*c.header) headers.push_back(c.header);
        Service().Request("GET", "/workspace/w/file/id/f?content&rev=1", "", headers);
    }
    auto list = Service().Requests();
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(cases[i].header);
        EXPECT_EQ(list[i].query, "content&rev=1");
        EXPECT_EQ(list[i].range, cases[i].logged);
    }
}

}  // namespace
}  // namespace kivo::devservice
