// The request log keeps the newest entries once it is full.
#include <gtest/gtest.h>

#include "request_log.h"

namespace kivo::devservice {
namespace {

TEST(RequestLogTest, KeepsTheNewestEntriesUpToItsCapacity) {
    RequestLog log;
    for (size_t i = 0; i < RequestLog::kCapacity + 5; ++i)
        log.Add({"GET", "/p" + std::to_string(i), ""});
    auto list = log.List();
    ASSERT_EQ(list.size(), RequestLog::kCapacity);
    EXPECT_EQ(list.front().path, "/p5");
    EXPECT_EQ(list.back().path, "/p" + std::to_string(RequestLog::kCapacity + 4));
    log.Clear();
    EXPECT_TRUE(log.List().empty());
}

}  // namespace
}  // namespace kivo::devservice
