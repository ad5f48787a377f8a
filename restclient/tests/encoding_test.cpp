/*
 * Table-driven checks of the encoding helpers: name escaping, path-segment escaping, form values,
 * Base64 and JSON quoting. Each case compares the exact output string.
 */
#include "encoding.h"

#include <gtest/gtest.h>

namespace kivo::restclient {
namespace {

// Every byte other than a letter, a digit or '=' is percent-encoded in upper-case hex, taken from
// the UTF-8 bytes; for example '-' becomes %2D and 文 becomes three escapes.
TEST(EncodeName, KeepsLettersDigitsAndEqualsAndEncodesEveryOtherByte) {
    struct Case {
        std::wstring name;
        std::string encoded;
    };
    const Case cases[] = {
        {L"a b&c=d", "a%20b%26c=d"},         {L"Report2024", "Report2024"},
        {L"my-file.txt", "my%2Dfile%2Etxt"}, {L"a/b?c#d%e+f", "a%2Fb%3Fc%23d%25e%2Bf"},
        {L"文件", "%E6%96%87%E4%BB%B6"},     {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeName(c.name), c.encoded);
}

// Letters, digits and - _ . ~ are kept, but "." and ".." are escaped whole, so an id can never act
// as a dot-segment or a slash and leave its segment.
TEST(EncodePathSegment, PlainIdentifiersPassUnchangedOthersCannotLeaveTheSegment) {
    struct Case {
        std::string id;
        std::string encoded;
    };
    const Case cases[] = {
        {"5f3a9c0e-12ab-4cde-9f00-a1b2c3d4e5f6", "5f3a9c0e-12ab-4cde-9f00-a1b2c3d4e5f6"},
        {"abc_DEF.123~x", "abc_DEF.123~x"},
        {"../../account/userinfo", "..%2F..%2Faccount%2Fuserinfo"},
        {"id?purge=true#x", "id%3Fpurge%3Dtrue%23x"},
        {"a b%", "a%20b%25"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"\xE6\x96\x87", "%E6%96%87"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodePathSegment(c.id), c.encoded) << c.id;
}

TEST(EncodeFormValue, ReservedCharactersReachTheServiceIntact) {
    EXPECT_EQ(EncodeFormValue("alice"), "alice");
    EXPECT_EQ(EncodeFormValue("p&w=1+2 %"), "p%26w%3D1%2B2%20%25");
    EXPECT_EQ(EncodeFormValue("\xC3\xBC"), "%C3%BC");
}

// One input byte gives two characters plus "==", and two bytes give three characters plus "=".
TEST(Base64Encode, StandardAlphabetWithPadding) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE\xFD", "//79"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out);

    // A client credential: 32 + ":" + 32 characters.
    std::string credential = std::string(32, 'i') + ":" + std::string(32, 's');
    std::string encoded = Base64Encode(credential);
    EXPECT_EQ(encoded.size(), 88u);
    EXPECT_EQ(encoded.back(), '=');
    EXPECT_NE(encoded[86], '=');
}

TEST(JsonQuote, EscapesWhatWouldBreakTheDocument) {
    EXPECT_EQ(JsonQuote(L"abc"), L"\"abc\"");
    EXPECT_EQ(JsonQuote(L"a\"b\\c"), L"\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonQuote(L"x\ny\t\x01"), L"\"x\\ny\\t\\u0001\"");
    EXPECT_EQ(JsonQuote(L"云"), L"\"云\"");
}

}  // namespace
}  // namespace kivo::restclient
