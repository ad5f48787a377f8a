#pragma once
// Conversions between UTF-8, UTF-16 and std::wstring (UTF-32 on Linux).
// Invalid input never throws: broken sequences become U+FFFD.

#include <string>
#include <string_view>

namespace kivo::platform {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The "system code page" of a POSIX desktop is UTF-8.
inline std::wstring AnsiToWide(std::string_view text) { return Utf8ToWide(text); }
inline std::string WideToAnsi(std::wstring_view text) { return WideToUtf8(text); }

}  // namespace kivo::platform
