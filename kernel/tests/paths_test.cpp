/*
 * Checks the process-wide kernel and the paths it derives, relying on the private home and data
 * folder that the test environment sets up before any test runs. The fresh-start test runs this
 * same binary again as a child, in a new root passed through KIVO_TEST_ROOT, lets it open the log
 * twice and sign in, then checks the modes of the folders and files it left and that nothing
 * landed in the working folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <VQKernel/VQKernel.h>

namespace fs = std::filesystem;

TEST(Kernel, OneInstanceWithTheSameServices) {
    auto a = IVQKernel::GetInstance();
    auto b = IVQKernel::GetInstance();
    // GetInstance hands back one shared object, so every service pointer and the model lock match
    // too.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->GetLogPtr(), b->GetLogPtr());
    EXPECT_EQ(a->GetWorkSpacePtr(), b->GetWorkSpacePtr());
    EXPECT_EQ(&a->GetModelLock(), &b->GetModelLock());
    EXPECT_NE(a->GetFilesPtr(), nullptr);
    // No one is signed in yet, so the user id is -1.
    EXPECT_EQ(a->GetUsrPtr()->GetUsrId(), -1);
}

TEST(AppPath, PathsFollowTheExecutableAndTheUserDataFolder) {
    auto paths = IVQKernel::GetInstance()->GetAppPathPtr();
    fs::path exe = fs::canonical("/proc/self/exe");
    std::wstring appDir = exe.parent_path().wstring();  // ASCII: the build folder
    // XDG_DATA_HOME is set by the test environment; the data folder is a fixed subfolder below it.
    std::wstring data = fs::path(getenv("XDG_DATA_HOME")).wstring() + L"/corvane/ZUL/DATA";
    // No XDG_STATE_HOME here: the state folder below the home.
    std::wstring state = fs::path(getenv("HOME")).wstring() + L"/.local/state/Kivo";

    struct Case {
        const wchar_t* value;
        std::wstring expected;
    } cases[] = {
        {paths->GetAppName(), L"kernel_tests"},
        {paths->GetAppDir(), appDir},
        {paths->GetLogPath(), state + L"/kernel_tests.log"},
        {paths->GetDebugPath(), state + L"/kernel_testsdump.log"},
        {paths->GetDataDir(), data},
        {paths->GetAppCfgDbPath(), data + L"/Kivocfg.dat"},
        {paths->GetSkinDir(), appDir + L"/KivoSkin"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.value), c.expected);
    EXPECT_TRUE(
        fs::is_directory(std::string(getenv("XDG_DATA_HOME")) + "/corvane/ZUL/DATA/Kivo云"));
    EXPECT_EQ(CAppPath::IsVistaOrLater(), 1);
}

TEST(AppPath, RootPathIsTakenAsGivenAndWorkspacePathsStayBelowIt) {
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    // The kernel is shared by the whole process, so the download path is restored at the end for
    // later tests.
    std::wstring saved = paths->GetDownloadPath();

    // The root path is kept as given.
    paths->SetRootPath(L"/data/dl");
    EXPECT_EQ(std::wstring(paths->GetDownloadPath()), L"/data/dl");

    struct Case {
        std::string id;
        std::wstring name;
        std::wstring path;
    } cases[] = {
        {"p1", L"Team", L"/data/dl/Team/"},
        {"p2", L"..", L"/data/dl/__/"},
        {"p3", L"a/../../etc", L"/data/dl/a_.._.._etc/"},
        {"p4", L"tab\tnew\nline", L"/data/dl/tab_new_line/"},
        {"unknown", L"", L"/data/dl//"},
    };
    for (const Case& c : cases) {
        // The unknown case is never inserted, so it tests a lookup miss.
        if (!c.name.empty()) {
            WorkSpaceElement ws;
            ws.id = c.id;
            ws.name = c.name;
            kernel->GetWorkSpacePtr()->insertNode(ws);
        }
        EXPECT_EQ(std::wstring(paths->GetWorkSpacePath(c.id)), c.path) << c.id;
    }
    paths->SetRootPath(saved);
}

namespace {

// lstat reports a link's own mode, not its target's; only the permission bits are kept, and a
// missing path gives 0 so the mode checks fail.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace

// Runs only as a child of the test below, in a home of its own.
TEST(FreshStartStep, Run) {
    // Set only in the command built by FreshStart; in a normal run this test skips.
    if (!getenv("KIVO_FRESH_START")) GTEST_SKIP() << "started by FreshStart only";
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    kernel->GetLogPtr()->Open(paths->GetLogPath());
    kernel->GetLogPtr()->Info() << L"first" << std::endl;
    // Opening the same log path again sets the first file aside, so FreshStart expects exactly one
    // file in logs/.
    kernel->GetLogPtr()->Open(paths->GetLogPath());  // sets the first file aside into logs/
    kernel->GetLogPtr()->Info() << L"second" << std::endl;
    auto profile = std::make_shared<BaseInfo>();
    profile->id = 7;
    kernel->GetUsrPtr()->SetBaseInfo(profile);
    // Signing in as user 7 is what creates 7.db in the data folder.
    kernel->OnLogin();
}

// What a first start creates: its folders private to the user (0700), its files too (0600),
// the log in the state folder, nothing in the working folder.
TEST(FreshStart, FoldersAndFilesArePrivateAndTheLogLivesInTheStateFolder) {
    // The pid in the name keeps parallel runs apart; any folder left by an earlier run is removed
    // first.
    fs::path root = fs::temp_directory_path() / ("kivo-fresh-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    fs::create_directories(root / "work");
    // With KIVO_TEST_ROOT set, the child's test environment reuses this root, making root/home its
    // home and root its working folder; XDG_STATE_HOME is emptied so the state folder falls under
    // the home.
    std::string command = "env KIVO_TEST_ROOT=" + root.string() +
                          " KIVO_FRESH_START=1 XDG_DATA_HOME= XDG_STATE_HOME= " +
                          fs::canonical("/proc/self/exe").string() +
                          " --gtest_filter=FreshStartStep.Run >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // A non-zero exit also means the child's own test failed.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    fs::path home = root / "home";
    fs::path data = home / ".local/share/corvane/ZUL/DATA";
    fs::path state = home / ".local/state/Kivo";
    // Every folder level the first start creates is checked, not just the innermost ones.
    for (const fs::path& folder : {home / ".local/share/corvane", home / ".local/share/corvane/ZUL",
                                   data, data / "Kivo云", state, state / "logs"}) {
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
    ASSERT_TRUE(fs::exists(state / "kernel_tests.log"));
    for (const fs::path& file : {state / "kernel_tests.log", data / "7.db"}) {
        EXPECT_EQ(ModeOf(file), 0600u) << file;
    }
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(state / "logs")) {
        EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
        ++backups;
    }
    EXPECT_EQ(backups, 1);
    // Nothing in the working folder (the test root): no log, no "logs" folder.
    std::vector<std::string> names;
    // The child's working folder was the root, so anything it wrote there would show up next to
    // home and work.
    for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"home", "work"}));
    fs::remove_all(root);
}
