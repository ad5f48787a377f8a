#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::devservice {

enum class FaultAction {
    kStatus,           // status=N: answer status N with the rule's body, skip the handler
    kCloseAfter,       // close-after=N: real headers, N body bytes, then close the connection
    kHangAfter,        // hang-after=N: real headers (full Content-Length), N bytes, then idle
    kStall,            // stall=SECONDS: wait, then answer normally
    kOverrun,          // overrun=N: N bytes more than the answer should hold (counted in length)
    kCorrupt,          // corrupt=N: a normal answer whose body byte at offset N is inverted
    kBadUploadAnswer,  // bad-upload-answer: take the body, store nothing, answer a refusal
};

// One fault rule, written as
//   METHOD PATTERN ACTION [times=N] [idle=SECONDS] [body=TEXT...]
// METHOD is GET, POST, PUT, DELETE or "*". PATTERN is a glob ("*" matches any run of
// characters, "/" included) on the decoded path; when it contains "?" it is matched against
// the path, "?" and the raw query. times=N limits the rule to N matches (default: no limit).
// idle is the idle time of hang-after (default 30 s). body= takes the rest of the line.
struct FaultRule {
    int64_t id = 0;
    std::string method = "*";
    std::string pattern;
    FaultAction action = FaultAction::kStatus;
    int64_t amount = 0;  // status code, byte count, or milliseconds for stall
    int64_t idle_ms = 30000;
    int64_t remaining = -1;  // -1: unlimited
    std::string body;

    // Throws std::invalid_argument with a readable reason.
    static FaultRule Parse(std::string_view text);
    bool Matches(std::string_view method, std::string_view path, std::string_view query) const;
    std::string ToString() const;
};

bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace kivo::devservice
