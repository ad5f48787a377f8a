/*
 * Helpers for client-given names and paths: a strict UTF-8 check, the rules behind CheckName, path
 * splitting, percent decoding and extension extraction. None of them keep state; CheckName reports
 * a bad name by throwing ServiceError 400 with code bad_name.
 */
#include "names.h"

#include <cctype>

#include "service_error.h"

namespace kivo::devservice {

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra continuation bytes after it; for a lone "\xC3" at the end,
        // i=0, extra=1 and 1 >= size 1, so the text is rejected.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimums reject overlong forms: "\xC0\x80" decodes to 0 with extra=1, which is below
        // 0x80. Surrogates and values above 0x10FFFF are refused as well.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

void CheckName(std::string_view name) {
    auto bad = [](const char* why) { throw ServiceError(400, "bad_name", why); };
    if (name.empty()) bad("the name is empty");
    if (name == "." || name == "..") bad("the name is reserved");
    if (name.size() > 255) bad("the name is too long");
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // The test is made byte by byte, so bytes at or above 0x80 pass here and are judged by the
        // UTF-8 check that follows.
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') bad("the name holds a bad character");
    }
    if (!IsValidUtf8(name)) bad("the name is not UTF-8");
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            // Empty pieces are dropped: "a//b/" gives {"a", "b"}, and an empty path gives an empty
            // vector.
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

std::string PercentDecode(std::string_view text, bool plus_is_space) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Decoding can produce any byte, including "/" from "%2F" or a NUL byte, because no name
        // check happens here. "%4" at the end of the text is kept as it is.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex(text[i + 1]);
            int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

std::string LowerExtension(std::string_view name) {
    size_t dot = name.rfind('.');
    // A leading dot is not an extension: ".bashrc" gives "", "a.TXT" gives "txt" and "a." gives
    // "".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace kivo::devservice
