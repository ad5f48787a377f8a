// Usage records and the string table.

#include <VQKernel/VQKernel.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/kivo_app.h"
#include "app/usage_recorder.h"
#include "app/usage_reporting.h"
#include "platform/text.h"
#include "strings/string_table.h"
#include "test_environment.h"

namespace {

namespace fs = std::filesystem;
using kivo::app::CUsageRecorder;
using kivo::app::UsageRecord;

TEST(UsageRecorder, OneEscapedJsonObjectPerLine) {
    struct Case {
        UsageRecord record;
        const char* line;
    };
    const Case cases[] = {
        {{L"ZULDocClient", L"1.4.0.2", L"", L""},
         "{\"time\":\"T\",\"product\":\"ZULDocClient\",\"version\":\"1.4.0.2\"}\n"},
        {{L"ZULDocClient", L"1.4.0.2", L"GetFileMeta", L"usrID:42"},
         "{\"time\":\"T\",\"product\":\"ZULDocClient\",\"version\":\"1.4.0.2\",\"activity\":"
         "\"GetFileMeta\","
         "\"detail\":\"usrID:42\"}\n"},
        {{L"p", L"v", L"引号\"与\\反斜杠", L"line\nbreak\ttab\x01"},
         "{\"time\":\"T\",\"product\":\"p\",\"version\":\"v\",\"activity\":"
         "\"引号\\\"与\\\\反斜杠\","
         "\"detail\":\"line\\nbreak\\ttab\\u0001\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUsageRecorder::ToJsonLine(c.record, "T"), c.line);
    }
}

// Reads the whole file as one string; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UsageReporting, StartRecordsThenActivitiesAreAppendedAndLogged) {
    const std::wstring logPath = kivo::test::OpenPrivateLog();
    const fs::path dir = fs::path(kivo::test::TestHome()) / "usage";
    fs::create_directories(dir);

    // Stops any reporting left on by earlier tests, so the -1 below proves RecordActivity refuses
    // while reporting is off.
    kivo::app::StopUsageReporting();
    EXPECT_EQ(kivo::app::RecordActivity(L"GetFileMeta", L"usrID:1"), -1);  // not started

    // A data folder that cannot hold the file: reporting stays off.
    EXPECT_EQ(
        kivo::app::StartUsageReporting(L"ZULDocClient", L"1.4.0.2", (dir / "missing").wstring()),
        -1);
    EXPECT_EQ(kivo::app::RecordActivity(L"GetFileMeta", L"usrID:1"), -1);

    // A successful start writes the start record (product and version only) as the file's first
    // line, before any activity.
    ASSERT_EQ(kivo::app::StartUsageReporting(L"ZULDocClient", L"1.4.0.2", dir.wstring()), 0);
    EXPECT_EQ(kivo::app::RecordActivity(L"GetFileMeta", L"usrID:42"), 0);
    kivo::app::StopUsageReporting();
    // After the stop, the same call is refused again, so the file holds only the one activity
    // line.
    EXPECT_EQ(kivo::app::RecordActivity(L"GetFileMeta", L"usrID:42"), -1);

    const std::string text = ReadFile(dir / "usage.jsonl");
    const size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    // The first line ends right after the version, which shows the start record carries no
    // activity or detail keys.
    EXPECT_NE(text.substr(0, first).find("\"product\":\"ZULDocClient\",\"version\":\"1.4.0.2\"}"),
              std::string::npos);
    EXPECT_NE(text.find("\"activity\":\"GetFileMeta\",\"detail\":\"usrID:42\"}\n", first),
              std::string::npos);
    // usrID:1 was offered only while reporting was off or had failed to start, so it must not
    // appear anywhere in the file.
    EXPECT_EQ(text.find("usrID:1\""), std::string::npos);

    // The private log opened above must hold both the activity's log line and this other expected
    // line.
    const std::string log = ReadFile(kivo::platform::WideToUtf8(logPath));
    EXPECT_NE(log.find("记录活跃度--用户使用：GetFileMeta"), std::string::npos);
    EXPECT_NE(log.find("TRVClient对象创建失败"), std::string::npos);
}

// The usage records are the user's alone: a new file is made 0600, one left readable by an
// older version is narrowed, and a link in the file's place is never written through.
TEST(UsageRecorder, TheRecordsFileIsPrivateAndNeverWrittenThroughALink) {
    const fs::path dir = fs::path(kivo::test::TestHome()) / "usage-modes";
    fs::create_directories(dir);
    const auto privateMode = fs::perms::owner_read | fs::perms::owner_write;
    {
        CUsageRecorder recorder;
        ASSERT_TRUE(recorder.Open((dir / "new.jsonl").wstring()));
        ASSERT_TRUE(recorder.Submit(UsageRecord{L"p", L"v", L"", L""}));
        EXPECT_EQ(fs::status(dir / "new.jsonl").permissions(), privateMode);
    }
    {
        // Stands for a file left behind with group and others read bits; Open must narrow it back
        // to owner read and write.
        std::ofstream(dir / "old.jsonl") << "{}\n";
        fs::permissions(dir / "old.jsonl",
                        privateMode | fs::perms::group_read | fs::perms::others_read);
        CUsageRecorder recorder;
        ASSERT_TRUE(recorder.Open((dir / "old.jsonl").wstring()));
        EXPECT_EQ(fs::status(dir / "old.jsonl").permissions(), privateMode);
    }
    {
        std::ofstream(dir / "victim") << "untouched";
        // The records path is a symbolic link to another file: Open fails, a later Submit fails
        // too, and the target keeps its text.
        fs::create_symlink(dir / "victim", dir / "link.jsonl");
        CUsageRecorder recorder;
        EXPECT_FALSE(recorder.Open((dir / "link.jsonl").wstring()));
        EXPECT_FALSE(recorder.Submit(UsageRecord{L"p", L"v", L"", L""}));
        EXPECT_EQ(ReadFile(dir / "victim"), "untouched");
    }
}

TEST(Version, ComesFromTheBuild) {
    std::wstring file, product;
    // ReadVersionInfo fills both versions, and each must match the build's version string.
    EXPECT_TRUE(kivo::app::CKivoApp::ReadVersionInfo(file, product));
    EXPECT_EQ(product, L"1.4.0.2");
    EXPECT_EQ(file, L"1.4.0.2");
}

TEST(StringTable, NumberedTextsOfTheProgram) {
    struct Case {
        int id;
        const wchar_t* text;
    };
    // An id with no text, such as 114 or 0, gives an empty string rather than failing.
    const Case cases[] = {
        {101, L"关于 Kivo云空间(&A)..."},
        {104, L"您好！ "},
        {105, L"登陆失败"},
        {106, L"用户名或密码错误"},
        {108, L"文件已经存在，确定要覆盖该文件吗？\n%1"},
        {113, L"请检查网络或与管理员联系"},
        {3001, L"无法访问Kivo云，请检查网络设置。"},
        {114, L""},
        {0, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(kivo::LoadString(c.id), c.text) << c.id;
    // Every id from 101 to 113 must have text, so a gap in that range fails here.
    for (int id = 101; id <= 113; ++id) EXPECT_FALSE(kivo::LoadString(id).empty()) << id;
    EXPECT_EQ(kivo::FormatString(109, L"/tmp/a b.txt"), L"不能打开文件:\n/tmp/a b.txt");
    // The argument "%1" is put in once and not expanded again, so the result ends in a literal %1.
    EXPECT_EQ(kivo::FormatString(107, L"%1"), L"传输失败:%1");  // the value is not formatted again
}

}  // namespace
