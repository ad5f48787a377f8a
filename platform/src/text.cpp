/*
 * Converts between UTF-8, UTF-16 and wide strings by passing through UTF-32, turning anything that
 * is not a Unicode scalar value into U+FFFD along the way. UTF-8 decoding relies on the utf8-cpp
 * library, while surrogate pairing is coded by hand. The mixed conversions chain two public ones,
 * so each output is valid in its own encoding.
 */
#include "platform/text.h"

#include <utf8.h>

#include <iterator>

namespace kivo::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A negative wchar_t cast to char32_t lands above 0x10FFFF and is rejected as well.
bool IsScalar(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

std::u32string Utf8ToUtf32(std::string_view utf8) {
    std::string clean;
    clean.reserve(utf8.size());
    // replace_invalid leaves valid UTF-8, which is what allows the unchecked decoder below.
    utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(clean), kReplacement);
    std::u32string out;
    out.reserve(clean.size());
    utf8::unchecked::utf8to32(clean.begin(), clean.end(), std::back_inserter(out));
    return out;
}

std::u32string Utf16ToUtf32(std::u16string_view utf16) {
    std::u32string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone low surrogate, or a high one not followed by a low one, becomes one U+FFFD,
            // and the next unit is read on its own.
            out.push_back(kReplacement);  // unpaired surrogate
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
    std::u32string u32 = Utf8ToUtf32(utf8);
    return std::wstring(u32.begin(), u32.end());
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        char32_t cp = static_cast<char32_t>(wc);
        utf8::unchecked::append(IsScalar(cp) ? cp : kReplacement, std::back_inserter(out));
    }
    return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        char32_t cp = static_cast<char32_t>(wc);
        if (!IsScalar(cp)) cp = kReplacement;
        // This is the reverse of the pairing above: 0x1F600 - 0x10000 = 0xF600 gives D800 + 0x3D =
        // D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
    std::u32string u32 = Utf16ToUtf32(utf16);
    return std::wstring(u32.begin(), u32.end());
}

std::u16string Utf8ToUtf16(std::string_view utf8) { return WideToUtf16(Utf8ToWide(utf8)); }

std::string Utf16ToUtf8(std::u16string_view utf16) { return WideToUtf8(Utf16ToWide(utf16)); }

}  // namespace kivo::platform
