/*
 * Percent-encodes one identifier byte by byte, so a multi-byte UTF-8 character gives one "%XX" per
 * byte: "é" becomes "%C3%A9". An empty id gives an empty segment.
 */
#include "platform/url_encoding.h"

namespace kivo::platform {
namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string EncodePathSegment(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Only an id that is exactly "." or ".." has every byte encoded, as "%2E%2E". A dot inside a
    // longer id stays as it is.
    const bool dotsOnly = id == "." || id == "..";
    std::string out;
    out.reserve(id.size() * 3);
    for (unsigned char c : id) {
        if (!dotsOnly && IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace kivo::platform
