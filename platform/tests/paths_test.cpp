/*
 * Tests the path and file helpers against real folders under the temporary directory. Each folder
 * is named with the process id and removed at the end. Tests that change HOME or the XDG variables
 * restore them before returning. One test starts a copy of this very program with a gtest filter
 * and a variable, so that the copy can delete itself and report what ExecutablePath sees
 * afterwards.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/text.h"

using namespace kivo::platform;
namespace fs = std::filesystem;

TEST(Paths, XdgVariablesWinOverHome) {
    // An unset HOME comes back as an empty value rather than unset.
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDataDir(), L"/home/someone/.local/share");
    EXPECT_EQ(UserConfigDir(), L"/home/someone/.config");
    setenv("XDG_DATA_HOME", "/xdg/data/", 1);
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // must be absolute to count
    // The trailing "/" of the variable is trimmed.
    EXPECT_EQ(UserDataDir(), L"/xdg/data");
    EXPECT_EQ(UserConfigDir(), L"/home/someone/.config");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(Paths, ExecutablePathNamesThisTest) {
    // The test binary is expected to be named platform_tests.
    EXPECT_EQ(FileNamePart(ExecutablePath()), L"platform_tests");
    EXPECT_EQ(IsVistaOrLater(), 1);
}

// Run by the test below in a copy of this program that deletes itself first, the way a
// package upgrade replaces a running program.
TEST(Paths, ReportExecutablePathOfADeletedProgram) {
    const char* report = getenv("KIVO_TEST_EXECUTABLE_REPORT");
    // Without the variable this is an ordinary run, where the binary must not delete itself, so
    // the test skips.
    if (!report) GTEST_SKIP() << "run by ExecutablePathOfAReplacedProgramIsItsInstalledPath";
    const std::string self = WideToUtf8(ExecutablePath());
    // Once unlinked, /proc/self/exe reads with the " (deleted)" mark, which ExecutablePath has to
    // drop.
    ASSERT_EQ(::unlink(self.c_str()), 0);
    std::ofstream(report) << WideToUtf8(ExecutablePath());
}

TEST(Paths, ExecutablePathOfAReplacedProgramIsItsInstalledPath) {
    const fs::path root = fs::temp_directory_path() / ("kivo-exe-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    const fs::path copy = root / "bin" / "platform_tests";
    // Copies the running test binary itself, keeping its name under a bin folder.
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    const fs::path report = root / "report.txt";

    // Single quotes keep each path as one word for the shell. Output is discarded, and only the
    // exit status and the report file are read.
    const std::string command = "KIVO_TEST_EXECUTABLE_REPORT='" + report.string() + "' '" +
                                copy.string() +
                                "' --gtest_filter=Paths.ReportExecutablePathOfADeletedProgram"
                                " >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    // system returns a wait status: the child must have exited normally with 0, meaning its
    // filtered test passed.
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    // Shows that the child really deleted itself before reporting.
    EXPECT_FALSE(fs::exists(copy));
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    // The path that starts the program again once its new version is in place.
    EXPECT_EQ(text.str(), copy.string());
    fs::remove_all(root);
}

TEST(Paths, ResourceDirInTheInstalledDataFolderElseBesideTheProgram) {
    const fs::path root = fs::temp_directory_path() / ("kivo-res-" + std::to_string(getpid()));
    const fs::path bin = root / "bin";
    const fs::path beside = bin / "KivoSkin";
    // Read without "..": "<prefix>/share/kivo/KivoSkin".
    const fs::path installed = (bin / KIVO_DATADIR_FROM_BINDIR / "KivoSkin").lexically_normal();
    // Each layout is built from scratch in an emptied root, so no case sees folders left over from
    // another.
    enum Layout { kNone, kBeside, kInstalled, kBoth, kInstalledIsAFile };
    struct Case {
        Layout layout;
        fs::path expected;
    } cases[] = {
        {kNone, beside},              // nothing there: the folder beside the program
        {kBeside, beside},            // the build tree
        {kInstalled, installed},      // an installed tree
        {kBoth, installed},           // a skin left in bin/ by an older install
        {kInstalledIsAFile, beside},  // only a folder counts
    };
    for (const Case& c : cases) {
        fs::remove_all(root);
        fs::create_directories(bin);
        if (c.layout == kBeside || c.layout == kBoth) fs::create_directories(beside);
        if (c.layout == kInstalled || c.layout == kBoth) fs::create_directories(installed);
        // A regular file at the installed path must not be taken for the folder.
        if (c.layout == kInstalledIsAFile) {
            fs::create_directories(installed.parent_path());
            std::ofstream(installed) << "not a folder";
        }
        EXPECT_EQ(ResourceDir(Utf8ToWide(bin.string()), L"KivoSkin"),
                  Utf8ToWide(c.expected.string()))
            << "layout " << c.layout;
    }
    fs::remove_all(root);
}

TEST(Paths, MakeSureDirectoryPathExistsStopsAtLastSeparator) {
    fs::path root = fs::temp_directory_path() / ("kivo-paths-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::wstring base = Utf8ToWide(root.string());
    // The non-ASCII component checks that the path passes through UTF-8 intact. file.txt, after
    // the last "/", is not created.
    MakeSureDirectoryPathExists(base + L"/a/云/c/file.txt");
    EXPECT_TRUE(fs::is_directory(root / "a" / "云" / "c"));
    EXPECT_FALSE(fs::exists(root / "a" / "云" / "c" / "file.txt"));
    MakeSureDirectoryPathExists(base + L"/a/云/c/d/");  // trailing "/" creates the last one
    EXPECT_TRUE(fs::is_directory(root / "a" / "云" / "c" / "d"));
    fs::remove_all(root);
}

TEST(Files, ListByPatternAndMoveReplace) {
    fs::path root = fs::temp_directory_path() / ("kivo-files-" + std::to_string(getpid()));
    fs::remove_all(root);
    // A directory whose name matches the pattern shows that ListFiles keeps regular files only.
    fs::create_directories(root / "sub.log");
    std::wstring base = Utf8ToWide(root.string());
    for (const char* name : {"b.log", "a.log", "c.txt", ".hidden.log"}) {
        FILE* f = fopen((root / name).c_str(), "w");
        fputs(name, f);
        fclose(f);
    }
    // c.txt does not match, ".hidden.log" is excluded by FNM_PERIOD and "sub.log" is a directory.
    // The two remaining names come back sorted although b.log was created first.
    EXPECT_EQ(ListFiles(base, L"*.log"), (std::vector<std::wstring>{L"a.log", L"b.log"}));
    // b.log already exists, so this checks that the target is replaced.
    EXPECT_TRUE(MoveFileReplace(base + L"/a.log", base + L"/b.log"));
    EXPECT_FALSE(FileExists(base + L"/a.log"));
    // A missing source fails at once, because the error is not cross-device.
    EXPECT_FALSE(MoveFileReplace(base + L"/missing", base + L"/b.log"));
    EXPECT_TRUE(RemoveFile(base + L"/b.log"));
    // fs::remove returns false when there is nothing left to remove.
    EXPECT_FALSE(RemoveFile(base + L"/b.log"));
    fs::remove_all(root);
}

TEST(Files, PrivateFilesAreNarrowedToTheOwnerAndNeverOpenedThroughALink) {
    fs::path root = fs::temp_directory_path() / ("kivo-private-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::wstring base = Utf8ToWide(root.string());
    ASSERT_TRUE(MakePrivateDirectory(base));
    ASSERT_TRUE(MakePrivateDirectory(base));  // an existing folder is fine
    // The new folder ends up at exactly 0700.
    EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);

    const std::string made = (root / "new.db").string();
    const std::string old = (root / "old.db").string();
    FILE* f = fopen(old.c_str(), "w");
    fputs("kept", f);
    fclose(f);
    // Set to 0644 so that EnsurePrivateFile has group and other bits to take away.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    for (const std::string& path : {made, old}) {
        // `made` is created and `old` is narrowed; both must end at 0600.
        ASSERT_TRUE(EnsurePrivateFile(Utf8ToWide(path))) << path;
        EXPECT_EQ(fs::status(path).permissions(), rw) << path;
    }
    EXPECT_EQ(fs::file_size(old), 4u);  // narrowed, not truncated

    fs::create_symlink(old, root / "link.db");
    errno = 0;
    // O_NOFOLLOW refuses the link before O_TRUNC can reach its target, as the unchanged size below
    // shows.
    EXPECT_EQ(OpenPrivateFile((root / "link.db").string(), O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(fs::file_size(old), 4u);
    fs::remove_all(root);
}

TEST(Paths, StateFolderFollowsXdgStateHome) {
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(UserStateDir(), L"/home/someone/.local/state");
    // An absolute XDG_STATE_HOME replaces the fallback under HOME.
    setenv("XDG_STATE_HOME", "/xdg/state", 1);
    EXPECT_EQ(UserStateDir(), L"/xdg/state");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}
