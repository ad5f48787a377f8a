#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "platform/text.h"

using namespace kivo::platform;
namespace fs = std::filesystem;

TEST(Paths, XdgVariablesWinOverHome) {
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDataDir(), L"/home/someone/.local/share");
    EXPECT_EQ(UserConfigDir(), L"/home/someone/.config");
    setenv("XDG_DATA_HOME", "/xdg/data/", 1);
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // must be absolute to count
    EXPECT_EQ(UserDataDir(), L"/xdg/data");
    EXPECT_EQ(UserConfigDir(), L"/home/someone/.config");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(Paths, ExecutablePathNamesThisTest) {
    EXPECT_EQ(FileNamePart(ExecutablePath()), L"platform_tests");
    EXPECT_EQ(IsVistaOrLater(), 1);
}

TEST(Paths, MakeSureDirectoryPathExistsStopsAtLastSeparator) {
    fs::path root = fs::temp_directory_path() / ("kivo-paths-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::wstring base = Utf8ToWide(root.string());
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
    fs::create_directories(root / "sub.log");
    std::wstring base = Utf8ToWide(root.string());
    for (const char* name : {"b.log", "a.log", "c.txt", ".hidden.log"}) {
        FILE* f = fopen((root / name).c_str(), "w");
        fputs(name, f);
        fclose(f);
    }
    EXPECT_EQ(ListFiles(base, L"*.log"), (std::vector<std::wstring>{L"a.log", L"b.log"}));
    EXPECT_TRUE(MoveFileReplace(base + L"/a.log", base + L"/b.log"));
    EXPECT_FALSE(FileExists(base + L"/a.log"));
    EXPECT_FALSE(MoveFileReplace(base + L"/missing", base + L"/b.log"));
    EXPECT_TRUE(RemoveFile(base + L"/b.log"));
    EXPECT_FALSE(RemoveFile(base + L"/b.log"));
    fs::remove_all(root);
}

TEST(Files, PrivateFilesAreNarrowedToTheOwnerAndNeverOpenedThroughALink) {
    fs::path root = fs::temp_directory_path() / ("kivo-private-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::wstring base = Utf8ToWide(root.string());
    ASSERT_TRUE(MakePrivateDirectory(base));
    ASSERT_TRUE(MakePrivateDirectory(base));  // an existing folder is fine
    EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);

    const std::string made = (root / "new.db").string();
    const std::string old = (root / "old.db").string();
    FILE* f = fopen(old.c_str(), "w");
    fputs("kept", f);
    fclose(f);
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    for (const std::string& path : {made, old}) {
        ASSERT_TRUE(EnsurePrivateFile(Utf8ToWide(path))) << path;
        EXPECT_EQ(fs::status(path).permissions(), rw) << path;
    }
    EXPECT_EQ(fs::file_size(old), 4u);  // narrowed, not truncated

    fs::create_symlink(old, root / "link.db");
    errno = 0;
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
    setenv("XDG_STATE_HOME", "/xdg/state", 1);
    EXPECT_EQ(UserStateDir(), L"/xdg/state");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}
