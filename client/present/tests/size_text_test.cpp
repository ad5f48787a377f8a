/*
 * Pins the size text at each unit boundary and the time text's two-digit fields.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "present/size_text.h"

using kivo::present::FormatSizeText;
using kivo::present::FormatTimeText;

// Below 1024 the count is a plain integer with "B". 1048575 is still in K and rounds to
// "1024.00K". 5 × 2^30 + 2^29 is 5.5 G.
TEST(SizeText, EachRangeWithItsUnitAndTwoDecimals) {
    const struct {
        int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0B"},
        {1023, L"1023B"},
        {1024, L"1.00K"},
        {1536, L"1.50K"},
        {1048575, L"1024.00K"},
        {1048576, L"1.00M"},
        {1073741823, L"1024.00M"},
        {1073741824, L"1.00G"},
        {5LL * 1073741824 + 536870912, L"5.50G"},
        // A negative count prints through "%u", as the unsigned 32-bit value.
        {-1, L"4294967295B"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, TimeTextIsLocalTimeInTwoDigitFields) {
    // Setting TZ to UTC and calling tzset makes the local-time fields the same on any machine. The
    // year has two digits, so 1970 prints as "70".
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTimeText(1402012800), L"14-06-06 00:00");
    EXPECT_EQ(FormatTimeText(0), L"70-01-01 00:00");
}
