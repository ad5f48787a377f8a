// Server names as local path components.
#include <gtest/gtest.h>
#include <platform/text.h>

#include "caller/local_name.h"

namespace kivo::caller {
namespace {

using kivo::platform::Utf8ToWide;
using kivo::platform::WideToUtf8;

TEST(LocalNameTest, EveryNameBecomesOneComponent) {
    struct Case {
        std::wstring name, expected;
    } cases[] = {
        {L"report.docx", L"report.docx"},
        {L"产品 设计 (2).pdf", L"产品 设计 (2).pdf"},
        {L"...hidden", L"...hidden"},
        {L"back\\slash", L"back\\slash"},  // an ordinary character on this system
        {L"", L"_"},
        {L".", L"_"},
        {L"..", L"__"},
        {L"../../x", L".._.._x"},
        {L"a/b", L"a_b"},
        {L"/", L"_"},
        {std::wstring(L"nul\0in", 6), L"nul_in"},
        {L"tab\there\nline\x7f\x85", L"tab_here_line__"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeLocalNameComponent(c.name), c.expected) << WideToUtf8(c.name);
    }
}

TEST(LocalNameTest, LongNamesAreCutAtACharacterKeepingTheExtension) {
    struct Case {
        std::wstring name;
        std::wstring expected;
    } cases[] = {
        {std::wstring(255, L'a'), std::wstring(255, L'a')},
        {std::wstring(256, L'a'), std::wstring(255, L'a')},
        {std::wstring(300, L'a') + L".txt", std::wstring(251, L'a') + L".txt"},
        // Three-byte characters: 84 of them (252 bytes) fit before ".pdf" would not.
        {std::wstring(100, L'文') + L".pdf", std::wstring(83, L'文') + L".pdf"},
        // An "extension" longer than 32 bytes is part of the name.
        {L"a." + std::wstring(300, L'b'), L"a." + std::wstring(253, L'b')},
        // A leading dot is no extension.
        {L"." + std::wstring(300, L'c'), L"." + std::wstring(254, L'c')},
        {std::wstring(300, L'/'), std::wstring(255, L'_')},
    };
    for (const auto& c : cases) {
        std::wstring local = MakeLocalNameComponent(c.name);
        EXPECT_EQ(local, c.expected) << WideToUtf8(c.name);
        EXPECT_LE(WideToUtf8(local).size(), kMaxLocalNameBytes);
    }
    // Four-byte characters are never split.
    std::wstring emoji = Utf8ToWide("\xF0\x9F\x98\x80");
    std::wstring local = MakeLocalNameComponent(std::wstring(70, emoji[0]));
    EXPECT_EQ(local, std::wstring(63, emoji[0]));
}

}  // namespace
}  // namespace kivo::caller
