// Integer and boolean values must convert exactly as the property tree's own translator
// converts them, because results (0 or 3) and stored values depend on it.

// The property tree's own translator is the reference here; GCC's sanitizer builds see a
// false "may be used uninitialized" inside its boost::optional.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include "json_document.h"

namespace kivo::parse {
namespace {

TEST(ValueConversion, MatchesThePropertyTreeTranslator) {
    const char* texts[] = {
        "12",
        "-5",
        "+5",
        " 12",
        "12 ",
        "\t7\n",
        "12a",
        "1.5",
        "1e3",
        "0x10",
        "",
        "-",
        "+",
        "+-1",
        "- 1",
        "99999999999999999999",
        "-9223372036854775808",
        "9223372036854775807",
        "9223372036854775808",
        "0",
        "1",
        "00",
        "-0",
        "01",
        "2",
        "true",
        "false",
        " true ",
        "TRUE",
        "tru",
        "truex",
        "true false",
        "1true",
        "+true",
        "-false",
        "2true",
        "+ true",
        "5 false",
        "99999999999999999999true",
    };
    for (const char* text : texts) {
        Tree node;
        node.put_value(std::string(text));
        auto expectedInteger = node.get_value_optional<long long>();
        long long integer = 0;
        ASSERT_EQ(ToInteger(text, integer), bool(expectedInteger)) << "[" << text << "]";
        if (expectedInteger) {
            EXPECT_EQ(integer, *expectedInteger) << "[" << text << "]";
        }

        auto expectedBool = node.get_value_optional<bool>();
        bool boolean = false;
        ASSERT_EQ(ToBoolean(text, boolean), bool(expectedBool)) << "[" << text << "]";
        if (expectedBool) {
            EXPECT_EQ(boolean, *expectedBool) << "[" << text << "]";
        }
    }
    // A value embedded with a NUL character never converts.
    long long integer = 0;
    EXPECT_FALSE(ToInteger(std::string("1\0", 2), integer));
}

}  // namespace
}  // namespace kivo::parse
