/*
 * Checks that AutostartEntry writes a desktop entry named `Kivo.desktop` into a given folder,
 * creating the folder on demand. It also checks that Query reports 0 or 1 and that Disable removes
 * the file. The Exec and TryExec values must be escaped correctly, and the written file must pass
 * the desktop's own validator when it is installed. Entries are refused for an unwritable folder
 * or a program path containing a line break. Each test works in a fresh folder under the system
 * temp directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/autostart_entry.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using kivo::desktop::AutostartEntry;
using kivo::platform::Utf8ToWide;

class AutostartEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test binaries running at the same time apart.
        dir_ = fs::temp_directory_path() / ("kivo-autostart-" + std::to_string(::getpid()));
        // Clears whatever an earlier run with the same process id left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Restores the owner's full rights on the folder so `remove_all` can delete what is inside
        // it.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // Returns the whole file as one string, or an empty string when it cannot be opened.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(AutostartEntryTest, EnableCreatesTheEntryAndDisableRemovesIt) {
    // The folder does not exist yet: it is made on demand.
    AutostartEntry entry(Utf8ToWide((dir_ / "config" / "autostart").string()));
    EXPECT_EQ(entry.Query(), 0);

    ASSERT_TRUE(entry.Enable(L"/opt/Kivo/Kivo"));
    fs::path file = dir_ / "config" / "autostart" / "Kivo.desktop";
    ASSERT_TRUE(fs::is_regular_file(file));
    std::string text = Read(file);
    // `rfind` with position 0 only matches at the start, so the text must begin with the group
    // header.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // Exec carries the path in quotes, while TryExec below carries it bare.
    EXPECT_NE(text.find("\nExec=\"/opt/Kivo/Kivo\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTryExec=/opt/Kivo/Kivo\n"), std::string::npos) << text;
    EXPECT_EQ(entry.Query(), 1);

    // Disable reports success and the file is gone.
    EXPECT_TRUE(entry.Disable());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(entry.Query(), 0);
    // Switching off twice is harmless.
    EXPECT_TRUE(entry.Disable());
}

TEST_F(AutostartEntryTest, ExecQuotesAndEscapesReservedCharacters) {
    struct Case {
        const wchar_t* program;
        const char* exec;
    };
    // Exec is escaped twice under the desktop entry rules. A quote, dollar sign, backtick or
    // backslash first gets a backslash, then every backslash is doubled, and `%` becomes `%%`. For
    // example, `/a"b` becomes `/a\"b` and then `/a\\"b` in the file, which the C++ literal spells
    // `\\\\\"`.
    const Case cases[] = {
        {L"/home/李雷/Kivo 云/Kivo", "Exec=\"/home/李雷/Kivo 云/Kivo\""},
        {L"/a\"b/Kivo", "Exec=\"/a\\\\\"b/Kivo\""},
        {L"/a$HOME/`x`/Kivo", "Exec=\"/a\\\\$HOME/\\\\`x\\\\`/Kivo\""},
        {L"/a\\b/Kivo", "Exec=\"/a\\\\\\\\b/Kivo\""},
        {L"/100%/Kivo", "Exec=\"/100%%/Kivo\""},
        // TryExec is a plain string: only the backslash is escaped.
        {L"/a\\b/100%/Kivo", "TryExec=/a\\\\b/100%/Kivo"},
        {L"/home/李雷/Kivo 云/Kivo", "TryExec=/home/李雷/Kivo 云/Kivo"},
    };
    for (const auto& c : cases) {
        std::string text = AutostartEntry::EntryText(c.program);
        // The expected line must sit between newlines, so a mere prefix or suffix of a longer line
        // does not count.
        EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << text;
    }
}

// The written entry is a valid desktop entry for awkward paths too, as the desktop's own
// validator reads it.
TEST_F(AutostartEntryTest, TheEntryValidates) {
    // `system` returns nonzero when the shell cannot find the tool, so the test is skipped rather
    // than failed.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/bootstrap)";
    }
    for (const wchar_t* program :
         {L"/usr/bin/Kivo", L"/home/李雷/Kivo 云/bin/Kivo", L"/a\"b/$x`y`\\z/100%/Kivo"}) {
        AutostartEntry entry(Utf8ToWide(dir_.string()));
        ASSERT_TRUE(entry.Enable(program));
        const std::string command =
            "desktop-file-validate '" + (dir_ / "Kivo.desktop").string() + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        // `2>&1` folds the validator's messages into `output`. Both a zero exit status and no
        // output at all are required, so warnings fail the test too.
        const int rc = ::pclose(pipe);
        EXPECT_EQ(rc, 0) << kivo::platform::WideToUtf8(program) << "\n" << output;
        EXPECT_EQ(output, "") << kivo::platform::WideToUtf8(program);
    }
}

TEST_F(AutostartEntryTest, AFolderThatCannotBeWrittenRefusesTheEntry) {
    // Permission bits do not stop root, so under root a regular file standing where the folder
    // should be is what blocks the write.
    if (::geteuid() == 0) {
        // root writes anywhere; a regular file where the folder should be blocks it too.
        std::ofstream(dir_ / "autostart") << "not a folder";
        AutostartEntry blocked(Utf8ToWide((dir_ / "autostart").string()));
        EXPECT_FALSE(blocked.Enable(L"/opt/Kivo/Kivo"));
        EXPECT_EQ(blocked.Query(), 1);  // cannot be reached: reported as on
        return;
    }
    fs::create_directories(dir_ / "ro");
    // Owner read and execute only: the folder can be listed and entered, but no file can be
    // created in it.
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    AutostartEntry entry(Utf8ToWide((dir_ / "ro").string()));
    EXPECT_FALSE(entry.Enable(L"/opt/Kivo/Kivo"));
    EXPECT_FALSE(fs::exists(dir_ / "ro" / "Kivo.desktop"));
}

TEST_F(AutostartEntryTest, APathWithALineBreakIsRefused) {
    AutostartEntry entry(Utf8ToWide(dir_.string()));
    // A line break would end the Exec line and start another key, so Enable refuses and writes
    // nothing, and Query stays 0.
    EXPECT_FALSE(entry.Enable(L"/opt/Kivo\nExec=/bin/evil"));
    EXPECT_EQ(entry.Query(), 0);
}

}  // namespace
