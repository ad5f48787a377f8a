/*
 * Turns names, identifiers, form values, credentials and tag text into the byte forms the REST
 * requests need. Percent does the shared work: it walks the bytes once and keeps a byte only when
 * the given predicate accepts it. Every other byte is written as "%" followed by two upper-case
 * hex digits.
 */
#include "encoding.h"

#include "platform/text.h"
#include "platform/url_encoding.h"

namespace kivo::restclient {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsUnreserved(unsigned char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void AppendPercent(std::string& out, unsigned char c) {
    out += '%';
    // The high nibble comes first: "&" (0x26) becomes "%26" and a space (0x20) becomes "%20".
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

template <typename Keep>
std::string Percent(std::string_view bytes, Keep keep) {
    std::string out;
    // Three output bytes per input byte is the worst case, reached when no byte is kept.
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            AppendPercent(out, c);
        }
    }
    return out;
}

}  // namespace

std::string EncodeName(std::wstring_view name) {
    return Percent(platform::WideToUtf8(name),
                   [](unsigned char c) { return IsAsciiAlnum(c) || c == '='; });
}

std::string EncodePathSegment(std::string_view id) { return platform::EncodePathSegment(id); }

std::string EncodeFormValue(std::string_view utf8) { return Percent(utf8, IsUnreserved); }

std::string Base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes gives four characters, so 4 input bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One or two trailing bytes are padded out to four characters: "M" becomes "TQ==" and "Ma"
    // becomes "TWE=", while "Man" has already come out of the loop as "TWFu".
    if (rest > 0) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::wstring JsonQuote(std::wstring_view text) {
    static constexpr wchar_t kWideHex[] = L"0123456789abcdef";
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
            case L'"':
                out += L"\\\"";
                break;
            case L'\\':
                out += L"\\\\";
                break;
            case L'\b':
                out += L"\\b";
                break;
            case L'\f':
                out += L"\\f";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\t':
                out += L"\\t";
                break;
            default:
                if (static_cast<uint32_t>(c) < 0x20) {
                    out += L"\\u00";
                    out += kWideHex[(c >> 4) & 0xF];
                    out += kWideHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += L'"';
    return out;
}

std::wstring DeleteTag(std::string_view workspaceId, std::string_view fileId) {
    // Both identifiers pass through JsonQuote, so a quote or backslash inside one cannot break the
    // object.
    return L"{\"workspaceId\":" + JsonQuote(platform::AnsiToWide(workspaceId)) + L",\n\"fileId\":" +
           JsonQuote(platform::AnsiToWide(fileId)) + L"}";
}

}  // namespace kivo::restclient
