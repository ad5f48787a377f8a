#pragma once
// The header lines of a download's answer, as libcurl hands them over one by one. Pure text
// handling (no handles), so that it can be tested and fuzzed on its own.

#include <cstdint>
#include <string_view>

namespace zul_ud {

enum class HeadLine {
    kStatus,         // "HTTP/..." starts a new answer (after an interim one, say)
    kContentLength,  // a valid Content-Length
    kBadLength,      // a Content-Length that is not a plain decimal number, or a second one
                     // that disagrees with the first
    kContentRange,   // a Content-Range ("bytes FIRST-LAST/SIZE"), readable or not
    kEnd,            // the blank line that ends the headers
    kOther,
};

// What one answer's headers said so far.
struct ResponseHead {
    int64_t contentLength = -1;  // -1: none yet
    bool badLength = false;
    int64_t rangeFirst = -1;  // first byte of a Content-Range answer; -1: none or unreadable
};

// Reads one header line (with its line end) into `head`: a status line starts a new answer;
// Content-Length accepts only digits (surrounding blanks allowed) that fit in 63 bits;
// Content-Range gives its first byte when it reads "bytes FIRST-LAST/SIZE" (SIZE may be "*").
HeadLine ReadHeadLine(std::string_view line, ResponseHead& head);

}  // namespace zul_ud
