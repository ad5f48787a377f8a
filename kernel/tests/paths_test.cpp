#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include <VQKernel/VQKernel.h>

namespace fs = std::filesystem;

TEST(Kernel, OneInstanceWithTheSameServices) {
    auto a = IVQKernel::GetInstance();
    auto b = IVQKernel::GetInstance();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->GetLogPtr(), b->GetLogPtr());
    EXPECT_EQ(a->GetWorkSpacePtr(), b->GetWorkSpacePtr());
    EXPECT_EQ(&a->GetModelLock(), &b->GetModelLock());
    EXPECT_NE(a->GetFilesPtr(), nullptr);
    EXPECT_EQ(a->GetUsrPtr()->GetUsrId(), -1);
}

TEST(AppPath, PathsFollowTheExecutableAndTheUserDataFolder) {
    auto paths = IVQKernel::GetInstance()->GetAppPathPtr();
    fs::path exe = fs::canonical("/proc/self/exe");
    std::wstring appDir = exe.parent_path().wstring();  // ASCII: the build folder
    std::wstring data = fs::path(getenv("XDG_DATA_HOME")).wstring() + L"/corvane/ZUL/DATA";

    struct Case {
        const wchar_t* value;
        std::wstring expected;
    } cases[] = {
        {paths->GetAppName(), L"kernel_tests"},
        {paths->GetAppDir(), appDir},
        {paths->GetLogPath(), appDir + L"/kernel_tests.log"},
        {paths->GetDebugPath(), appDir + L"/kernel_testsdump.log"},
        {paths->GetDataDir(), data},
        {paths->GetAppCfgDbPath(), data + L"/Kivocfg.dat"},
        {paths->GetSkinDir(), appDir + L"/KivoSkin"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.value), c.expected);
    EXPECT_TRUE(fs::is_directory(std::string(getenv("XDG_DATA_HOME")) + "/corvane/ZUL/DATA/Kivo云"));
    EXPECT_EQ(CAppPath::IsVistaOrLater(), 1);
}

TEST(AppPath, RootPathIsTakenAsGivenAndWorkspacePathsStayBelowIt) {
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    std::wstring saved = paths->GetDownloadPath();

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
