#pragma once
// Size and time texts shown by the main window, the quota strip and the transfer list.

#include <cstdint>
#include <string>

namespace kivo::present {

// "1023B", "1.50K", "2.00M", "1.00G": the count divided in single precision.
std::wstring FormatSizeText(int64_t bytes);

// Local time of a count of seconds since 1970 as "%y-%m-%d %H:%M"; empty when it cannot be
// formatted.
std::wstring FormatTimeText(int64_t secondsSince1970);

}  // namespace kivo::present
