/*
 * Reads an answer's wide text as UTF-8 JSON into a property tree and takes values out of it by
 * single key. Every failure is thrown as a property-tree error. ReadJson first runs
 * RequireSaneNesting over the UTF-8 bytes, so the recursive reader never sees more than
 * kMaxNesting levels. Child, Text and Wide look a key up directly below a node. Integer and
 * Boolean look the child up, then convert its data with ToInteger or ToBoolean; text that does not
 * convert is thrown as ptree_bad_data through ThrowBadData, and a missing key raises the tree's
 * own path error.
 */
#include "json_document.h"

#include <boost/property_tree/json_parser.hpp>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/text.h"

namespace kivo::parse {
namespace {

// The separator '\0' makes a key containing dots, such as "a.b", one name rather than a path of
// two.
Tree::path_type Key(const std::string& key) { return Tree::path_type(key, '\0'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space as the C locale's stream extraction skips it.
const char* SkipSpace(const char* p, const char* end) {
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    return p;
}

// Throws ptree_bad_data, which the parsers' Guarded catches as a ptree_error like a missing key.
[[noreturn]] void ThrowBadData(const std::string& data, const char* type) {
    throw boost::property_tree::ptree_bad_data(
        std::string("conversion of data to type \"") + type + "\" failed", data);
}

}  // namespace

// Counts only brackets outside strings. Inside a string a backslash makes the next character be
// skipped, so \" does not end the string. For example, 64 '[' in a row pass and the 65th throws
// before the reader runs.
void RequireSaneNesting(std::string_view json) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                throw boost::property_tree::ptree_error("JSON nested deeper than " +
                                                        std::to_string(kMaxNesting) + " levels");
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

Tree ReadJson(const std::wstring& text) {
    std::string utf8 = platform::WideToUtf8(text);
    // The reader recurses once per level: a deeply nested text would exhaust the stack.
    RequireSaneNesting(utf8);
    // The UTF-8 text is moved into the stream rather than copied.
    std::istringstream stream(std::move(utf8));
    Tree tree;
    boost::property_tree::read_json(stream, tree);
    return tree;
}

const Tree& Child(const Tree& node, const std::string& key) { return node.get_child(Key(key)); }

std::string Text(const Tree& node, const std::string& key) {
    return node.get<std::string>(Key(key));
}

std::wstring Wide(const Tree& node, const std::string& key) {
    return platform::Utf8ToWide(Text(node, key));
}

long long Integer(const Tree& node, const std::string& key) {
    // A missing key throws from get_child; only present but unconvertible data reaches
    // ThrowBadData.
    const Tree& child = node.get_child(Key(key));
    long long value = 0;
    if (!ToInteger(child.data(), value)) ThrowBadData(child.data(), "long long");
    return value;
}

bool Boolean(const Tree& node, const std::string& key) {
    const Tree& child = node.get_child(Key(key));
    bool value = false;
    if (!ToBoolean(child.data(), value)) ThrowBadData(child.data(), "bool");
    return value;
}

bool ToInteger(const std::string& text, long long& value) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    p = SkipSpace(p, end);
    // The string is NUL-terminated, so *p at the end reads '\0' and fails the digit check. A digit
    // must follow the sign at once, so "", "+" and "- 1" are refused.
    const char* digits = *p == '+' || *p == '-' ? p + 1 : p;
    if (digits == end || !IsDigit(*digits)) return false;
    errno = 0;
    char* stop = nullptr;
    long long v = std::strtoll(p, &stop, 10);
    // Out-of-range values are refused rather than clamped to LLONG_MIN or LLONG_MAX.
    if (errno == ERANGE) return false;
    // Only white space may follow the number. " -12 " gives -12, while "12a" and "1.5" give false.
    if (SkipSpace(stop, end) != end) return false;
    value = v;
    return true;
}

bool ToBoolean(const std::string& text, bool& value) {
    const char* end = text.c_str() + text.size();
    const char* p = SkipSpace(text.c_str(), end);
    const char* digits = p != end && (*p == '+' || *p == '-') ? p + 1 : p;
    const char* rest = digits;
    // A number is read whole: "0" and "1" convert. "5" falls through to the word check, which
    // starts after the 5, finds nothing and fails. "-0" reads as 0 and gives false.
    if (digits != end && IsDigit(*digits)) {
        // Numeric form first: the whole number is read, then it must be 0 or 1.
        errno = 0;
        char* stop = nullptr;
        long long v = std::strtoll(p, &stop, 10);
        if (errno != ERANGE && (v == 0 || v == 1)) {
            if (SkipSpace(stop, end) != end) return false;
            value = v == 1;
            return true;
        }
        rest = stop;
    }
    // Word form, read from where the numeric attempt stopped.
    rest = SkipSpace(rest, end);
    for (const auto& [word, meaning] : {std::pair<std::string_view, bool>{"true", true},
                                        std::pair<std::string_view, bool>{"false", false}}) {
        // The remaining text must hold at least the whole word before it is compared, so "tru"
        // matches neither word.
        if (static_cast<size_t>(end - rest) >= word.size() &&
            std::string_view(rest, word.size()) == word) {
            if (SkipSpace(rest + word.size(), end) != end) return false;
            value = meaning;
            return true;
        }
    }
    return false;
}

}  // namespace kivo::parse
