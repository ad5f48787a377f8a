// GetErrorMsg in both languages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ZUL.UploadDownload/ZUL.UploadDownload.h"
#include "messages.h"

using namespace zul_ud;

namespace {

// LocaleEnv clears LC_ALL, LC_MESSAGES and LANG and then sets only LANG, so each test starts from
// one known locale. The destructor puts back the values it saved, so a test's locale does not
// carry over into later tests.
class LocaleEnv {
public:
    explicit LocaleEnv(const char* lang) {
        for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(n);
            // An unset variable is stored as nullopt rather than as an empty string, so the
            // destructor unsets it again instead of leaving it set to empty.
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n);
        }
        ::setenv("LANG", lang, 1);
    }
    ~LocaleEnv() {
        for (auto& [n, v] : saved_) {
            if (v) ::setenv(n.c_str(), v->c_str(), 1);
            else ::unsetenv(n.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::wstring Msg(int code) {
    wchar_t buf[512];
    if (CLOUD_DOC_UD::GetErrorMsg(code, buf, 512) != 1) return L"<none>";
    return buf;
}

}  // namespace

TEST(TransferMessages, ChineseLocaleGivesTheTableTexts) {
    LocaleEnv env("zh_CN.UTF-8");
    EXPECT_EQ(Msg(32), L"本地文件被占用，请关闭后再试。\r\n");
    EXPECT_EQ(Msg(401), L"未授权。\r\n");
    EXPECT_EQ(Msg(12002), L"请求超时，请检查网络连接。\r\n");
    EXPECT_EQ(Msg(12031), L"与服务器的连接已被重置。\r\n");
    EXPECT_EQ(Msg(18000), L"云客户端未知错误。\r\n");
    EXPECT_EQ(Msg(18001), L"云服务端未知错误。\r\n");
}

TEST(TransferMessages, EnglishLocaleGivesTheTableTexts) {
    LocaleEnv env("en_US.UTF-8");
    EXPECT_EQ(Msg(32), L"The process cannot access the file because it is being used by another process.\r\n");
    EXPECT_EQ(Msg(401), L"Unauthorized.\r\n");
    EXPECT_EQ(Msg(12002), L"The request has timed out.\r\n");
    EXPECT_EQ(Msg(12031), L"The connection with the server has been reset.\r\n");
    EXPECT_EQ(Msg(18000), L"The cloud client error.\r\n");
    EXPECT_EQ(Msg(18001), L"The cloud service error.\r\n");
}

// LC_MESSAGES set to Chinese overrides the English LANG. LC_ALL set to "C" then overrides both,
// and the English text comes back.
TEST(TransferMessages, LcMessagesAndLcAllOutrankLang) {
    LocaleEnv env("en_US.UTF-8");
    ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    EXPECT_EQ(Msg(401), L"未授权。\r\n");
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(Msg(401), L"Unauthorized.\r\n");
}

// This test calls TableMessage directly, so the environment plays no part. Each listed code must
// have both texts, the two texts must differ, and the English one must end in CRLF.
TEST(TransferMessages, EveryCodeTheEngineProducesHasBothTexts) {
    const int codes[] = {2,     3,     5,     8,     31,    32,    80,    87,    112,   206,
                         1117,  12002, 12004, 12007, 12029, 12030, 12031, 12152, 12157, 12175,
                         18000, 18001, 400,   401,   403,   404,   500,   503,   418};
    for (int code : codes) {
        std::wstring en, zh;
        EXPECT_TRUE(TableMessage(code, Language::kEnglish, en)) << code;
        EXPECT_TRUE(TableMessage(code, Language::kChinese, zh)) << code;
        EXPECT_NE(en, zh) << code;
        // substr(size - 2) only works on a text of at least two characters, which holds once
        // TableMessage has returned true.
        EXPECT_EQ(en.substr(en.size() - 2), L"\r\n");
    }
    std::wstring text;
    // Code 418 must have a text that contains the number itself, so its text names the code it
    // came from.
    ASSERT_TRUE(TableMessage(418, Language::kEnglish, text));
    EXPECT_NE(text.find(L"418"), std::wstring::npos);
}

// A code missing from the table falls back to the system's text for that code, with CRLF appended.
// For example, 22 gives "Invalid argument\r\n". A code unknown to both the table and the system
// makes GetErrorMsg return something other than 1.
TEST(TransferMessages, OtherCodesFallBackToTheSystemText) {
    LocaleEnv env("en_US.UTF-8");
    EXPECT_EQ(Msg(22), L"Invalid argument\r\n");  // EINVAL, not in the table
    EXPECT_EQ(Msg(987654), L"<none>");            // neither table knows it
}

// The size covers the terminator. "Unauthorized.\r\n" has 15 characters plus a NUL, so it needs
// 16. A size of 8 or 0 gives 0, and exactly 16 gives 1 with the full text.
TEST(TransferMessages, TooSmallBufferGivesZero) {
    LocaleEnv env("en_US.UTF-8");
    wchar_t buf[8] = L"keep";
    EXPECT_EQ(CLOUD_DOC_UD::GetErrorMsg(401, buf, 8), 0);  // "Unauthorized.\r\n" needs 16
    EXPECT_EQ(CLOUD_DOC_UD::GetErrorMsg(401, buf, 0), 0);
    wchar_t exact[16];
    EXPECT_EQ(CLOUD_DOC_UD::GetErrorMsg(401, exact, 16), 1);
    EXPECT_EQ(std::wstring(exact), L"Unauthorized.\r\n");
}
