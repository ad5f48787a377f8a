/*
 * Classifies each header line libcurl hands over and updates one ResponseHead. A status line
 * resets it, Content-Length and Content-Range are parsed strictly, the blank line ends the block
 * and every other line is passed over. The caller keeps the same ResponseHead across the lines of
 * one answer, because a second Content-Length is checked against the first. Header names match
 * without regard to case, and numbers are plain decimal digits only.
 */
#include "response_head.h"

#include <cstdint>

namespace zul_ud {
namespace {

// Only the text is folded to lowercase, so the prefix must be given in lowercase.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Digits only, between optional blanks; false when empty, not a number or too large.
bool ParseLength(std::string_view text, int64_t& value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    // A header with nothing but blanks after the colon is rejected.
    if (text.empty()) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        // Checked before multiplying: "9223372036854775807" is accepted, while
        // "9223372036854775808" fails here instead of wrapping around.
        if (v > (INT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

}  // namespace

HeadLine ReadHeadLine(std::string_view line, ResponseHead& head) {
    // An interim answer such as "HTTP/1.1 100 Continue" is followed by a new status line, which
    // clears what the interim headers said.
    if (line.size() >= 5 && line.compare(0, 5, "HTTP/") == 0) {
        head = ResponseHead{};
        return HeadLine::kStatus;
    }
    // Only a line holding nothing but its line end counts as the end.
    if (line == "\r\n" || line == "\n") return HeadLine::kEnd;
    constexpr std::string_view kName = "content-length:";
    if (StartsWithIgnoringCase(line, kName)) {
        int64_t value = 0;
        // A repeated Content-Length with the same value passes. Non-digits or a different value
        // set badLength, which stays set until the next status line.
        if (!ParseLength(line.substr(kName.size()), value) ||
            (head.contentLength >= 0 && head.contentLength != value)) {
            head.badLength = true;
            return HeadLine::kBadLength;
        }
        head.contentLength = value;
        return HeadLine::kContentLength;
    }
    constexpr std::string_view kRange = "content-range:";
    if (StartsWithIgnoringCase(line, kRange)) {
        // Cleared first, so an unreadable Content-Range reports -1 rather than a value left from
        // an earlier line.
        head.rangeFirst = -1;
        std::string_view rest = line.substr(kRange.size());
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        constexpr std::string_view kUnit = "bytes ";
        size_t dash = rest.find('-');
        size_t slash = rest.find('/');
        int64_t first = 0;
        int64_t last = 0;
        if (StartsWithIgnoringCase(rest, kUnit) && dash != std::string_view::npos &&
            slash != std::string_view::npos && dash < slash &&
            ParseLength(rest.substr(kUnit.size(), dash - kUnit.size()), first) &&
            ParseLength(rest.substr(dash + 1, slash - dash - 1), last) && first <= last) {
            head.rangeFirst = first;
        }
        return HeadLine::kContentRange;
    }
    return HeadLine::kOther;
}

}  // namespace zul_ud
