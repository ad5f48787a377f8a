/*
 * Turns one line of rule text into a FaultRule, matches a rule against a request's method, path
 * and query with a glob, and formats a rule back as text. Parse reads three space-separated words
 * and splits the action word at "=". It converts the value according to the action, then reads
 * options until a body= option takes the rest of the line. ToString writes the fields in the order
 * Parse reads them, but it prints times only for limited rules and idle only for hang-after.
 */
#include "fault_rule.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kivo::devservice {

namespace {

int64_t ParseCount(std::string_view v, const char* what) {
    int64_t n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole text must be digits: "", "12x" and "-3" are rejected, and so is a value too large
    // for int64_t.
    if (ec != std::errc() || p != v.data() + v.size() || n < 0) {
        throw std::invalid_argument(std::string("bad number for ") + what + ": " + std::string(v));
    }
    return n;
}

int64_t ParseSecondsAsMillis(std::string_view v, const char* what) {
    try {
        size_t used = 0;
        double s = std::stod(std::string(v), &used);
        if (used != v.size() || s < 0 || !std::isfinite(s)) throw std::invalid_argument("");
        // The value is rounded to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.
        // NaN and infinity are rejected by the isfinite check.
        return static_cast<int64_t>(std::llround(s * 1000));
    } catch (const std::exception&) {
        throw std::invalid_argument(std::string("bad seconds for ") + what + ": " + std::string(v));
    }
}

struct ActionName {
    const char* name;
    FaultAction action;
};
constexpr ActionName kActions[] = {
    {"status", FaultAction::kStatus},        {"close-after", FaultAction::kCloseAfter},
    {"hang-after", FaultAction::kHangAfter}, {"stall", FaultAction::kStall},
    {"overrun", FaultAction::kOverrun},      {"bad-upload-answer", FaultAction::kBadUploadAnswer},
    {"corrupt", FaultAction::kCorrupt},
};

// Skips leading spaces and returns the word up to the next space. rest is left starting at that
// space, and becomes empty when only spaces remained.
std::string_view NextWord(std::string_view& rest) {
    size_t b = rest.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(b);
    size_t e = rest.find(' ');
    std::string_view word = rest.substr(0, e);
    rest.remove_prefix(e == std::string_view::npos ? rest.size() : e);
    return word;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
    // star holds the position of the last '*' seen, and mark holds the text position that star is
    // currently assumed to absorb up to.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // After a mismatch that follows a star, the star swallows one more character and
            // matching retries: "a*c" against "abbc" fails on 'b' twice, then matches 'c'.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

FaultRule FaultRule::Parse(std::string_view text) {
    FaultRule rule;
    std::string_view rest = text;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    rule.method = std::string(NextWord(rest));
    rule.pattern = std::string(NextWord(rest));
    std::string_view action = NextWord(rest);
    if (rule.method.empty() || rule.pattern.empty() || action.empty()) {
        throw std::invalid_argument("expected: METHOD PATTERN ACTION [options]");
    }
    // "close-after=100" gives key "close-after" and value "100"; "bad-upload-answer" has an empty
    // value.
    std::string_view key = action.substr(0, action.find('='));
    std::string_view value =
        action.find('=') == std::string_view::npos ? "" : action.substr(action.find('=') + 1);
    bool known = false;
    for (const auto& a : kActions) {
        if (key == a.name) {
            rule.action = a.action;
            known = true;
        }
    }
    if (!known) throw std::invalid_argument("unknown action: " + std::string(key));
    // stall takes seconds and bad-upload-answer ignores any value. Every other action needs a
    // non-negative integer, so a bare "status" with no "=N" fails in ParseCount.
    if (rule.action == FaultAction::kStall) {
        rule.amount = ParseSecondsAsMillis(value, "stall");
    } else if (rule.action != FaultAction::kBadUploadAnswer) {
        rule.amount = ParseCount(value, key.data());
    }
    if (rule.action == FaultAction::kStatus && (rule.amount < 100 || rule.amount > 599)) {
        throw std::invalid_argument("status must be 100..599");
    }
    while (!rest.empty()) {
        size_t b = rest.find_first_not_of(' ');
        if (b == std::string_view::npos) break;
        rest.remove_prefix(b);
        // body= is checked before the text is split into words, so the body keeps its inner spaces
        // and ends the option list.
        if (rest.substr(0, 5) == "body=") {
            rule.body = std::string(rest.substr(5));
            break;
        }
        std::string_view opt = NextWord(rest);
        if (opt.substr(0, 6) == "times=") {
            rule.remaining = ParseCount(opt.substr(6), "times");
            if (rule.remaining == 0) throw std::invalid_argument("times must be at least 1");
        } else if (opt.substr(0, 5) == "idle=") {
            rule.idle_ms = ParseSecondsAsMillis(opt.substr(5), "idle");
        } else {
            throw std::invalid_argument("unknown option: " + std::string(opt));
        }
    }
    return rule;
}

bool FaultRule::Matches(std::string_view m, std::string_view path, std::string_view query) const {
    if (method != "*" && method != m) return false;
    if (pattern.find('?') == std::string::npos) return GlobMatch(pattern, path);
    std::string full(path);
    full += '?';
    full += query;
    return GlobMatch(pattern, full);
}

std::string FaultRule::ToString() const {
    std::ostringstream out;
    out << method << ' ' << pattern << ' ';
    for (const auto& a : kActions) {
        if (a.action == action) out << a.name;
    }
    if (action == FaultAction::kStall) {
        // The stall amount is printed in seconds, so 1500 becomes 1.5 and the output parses back
        // to the same value.
        out << '=' << static_cast<double>(amount) / 1000.0;
    } else if (action != FaultAction::kBadUploadAnswer) {
        out << '=' << amount;
    }
    if (remaining >= 0) out << " times=" << remaining;
    if (action == FaultAction::kHangAfter) out << " idle=" << static_cast<double>(idle_ms) / 1000.0;
    if (!body.empty()) out << " body=" << body;
    return out.str();
}

}  // namespace kivo::devservice
