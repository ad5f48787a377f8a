/*
 * Unit tests for the text conversion helpers. Wide strings must survive round trips through UTF-8
 * and UTF-16, and malformed input in either direction must become replacement characters.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace kivo::platform;

TEST(Text, RoundTripsThroughEveryEncoding) {
    const std::wstring samples[] = {L"", L"plain", L"Kivo云空间", L"emoji \U0001F600 mix", L"a\0b"};
    // Each sample goes out and back through both encodings, including an empty string and a code
    // point that needs a UTF-16 surrogate pair.
    for (const std::wstring& s : samples) {
        EXPECT_EQ(Utf8ToWide(WideToUtf8(s)), s);
        EXPECT_EQ(Utf16ToWide(WideToUtf16(s)), s);
    }
    EXPECT_EQ(WideToUtf8(L"云"), "\xE4\xBA\x91");
    EXPECT_EQ(WideToUtf16(L"\U0001F600"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Text, InvalidInputBecomesReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"\xFF", L"\uFFFD"},                // never valid
        {"a\xE4\xBA", L"a\uFFFD"},          // truncated sequence
        {"\xC0\xAF", L"\uFFFD\uFFFD"},      // overlong "/" must not become a separator
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const Case& c : cases) {
        std::wstring out = Utf8ToWide(c.utf8);
        // This runs for every case, so no malformed input may decode to a slash. The next check
        // asks only for at least one replacement character.
        EXPECT_EQ(out.find(L'/'), std::wstring::npos);
        EXPECT_NE(out.find(L'\uFFFD'), std::wstring::npos) << c.utf8;
    }
    EXPECT_EQ(Utf16ToWide(std::u16string{u'x', 0xD800}), L"x\uFFFD");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xEF\xBF\xBD");
}
