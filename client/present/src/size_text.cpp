/*
 * Turns byte counts and epoch seconds into the short texts the window shows, formatting into a
 * narrow buffer and widening it, since the formats used produce only ASCII.
 */
#include "present/size_text.h"

#include <cstdio>
#include <ctime>

namespace kivo::present {

std::wstring FormatSizeText(int64_t bytes) {
    char text[64];
    const float count = static_cast<float>(bytes);
    if (bytes < 1024) {
        // Negative counts print as the unsigned 32-bit value, as "%u" always did.
        std::snprintf(text, sizeof text, "%uB", static_cast<unsigned>(bytes));
    } else if (bytes < 1048576) {
        // 1536 bytes gives 1536 × (1/1024) = 1.5, printed as "1.50K"; each band uses the unit
        // whose next threshold the count stays below.
        std::snprintf(text, sizeof text, "%.*fK", 2, static_cast<double>(count * (1.0f / 1024)));
    } else if (bytes < 1073741824) {
        std::snprintf(text, sizeof text, "%.2fM", static_cast<double>(count * (1.0f / 1048576)));
    } else {
        std::snprintf(text, sizeof text, "%.2fG", static_cast<double>(count * (1.0f / 1073741824)));
    }
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring FormatTimeText(int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    char text[128];
    // strftime returns 0 when the text does not fit, so that case also yields an empty string.
    const size_t n = std::strftime(text, sizeof text, "%y-%m-%d %H:%M", &local);
    if (n == 0) return {};
    return std::wstring(text, text + n);
}

}  // namespace kivo::present
