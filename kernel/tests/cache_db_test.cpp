// The workspace cache lives in memory and reaches its file when the process ends cleanly.
// Each step runs in a fresh process (this test program started again), so that what reaches
// the files is seen by the next process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <VQKernel/VQKernel.h>

namespace fs = std::filesystem;

namespace {

int RunStep(const std::string& step) {
    std::string command = fs::canonical("/proc/self/exe").string() +
                          " --gtest_filter=CacheDbStep.Run >/dev/null 2>&1";
    setenv("KIVO_DB_STEP", step.c_str(), 1);
    int status = std::system(command.c_str());
    unsetenv("KIVO_DB_STEP");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SignIn(long long id) {
    auto profile = std::make_shared<BaseInfo>();
    profile->id = id;
    IVQKernel::GetInstance()->GetUsrPtr()->SetBaseInfo(profile);
    IVQKernel::GetInstance()->OnLogin();
}

void Insert(const std::string& id, const std::wstring& name) {
    WorkSpaceElement ws;
    ws.id = id;
    ws.name = name;
    IVQKernel::GetInstance()->GetWorkSpacePtr()->insertNode(ws);
}

std::wstring Find(const std::wstring& name) {
    const wchar_t* id = IVQKernel::GetInstance()->GetWorkSpacePtr()->GetIdByName(name.c_str());
    return id ? id : L"(none)";
}

fs::path DataDir() { return IVQKernel::GetInstance()->GetAppPathPtr()->GetDataDir(); }

}  // namespace

// Runs only as a child of the tests below.
TEST(CacheDbStep, Run) {
    const char* step = getenv("KIVO_DB_STEP");
    if (!step) GTEST_SKIP() << "started by CacheDb tests only";
    std::string s = step;
    if (s == "anonymous") {
        IVQKernel::GetInstance()->OnLogin();
        ASSERT_TRUE(fs::exists(DataDir() / "-1.db"));
    } else if (s == "write") {
        SignIn(42);
        Insert("w1", L"Team's space");
        Insert("w2", L"Second");
        Insert("w2", L"Second renamed");  // one row, the second call's values
        ASSERT_EQ(Find(L"Team's space"), L"w1");
    } else if (s == "check") {
        SignIn(42);
        ASSERT_EQ(Find(L"Team's space"), L"w1");
        ASSERT_EQ(Find(L"Second renamed"), L"w2");
        ASSERT_EQ(Find(L"Second"), L"(none)");
        ASSERT_EQ(Find(L"Lost"), L"(none)");
    } else if (s == "crash") {
        SignIn(42);
        Insert("w3", L"Lost");
        ASSERT_EQ(Find(L"Lost"), L"w3");
        _exit(0);  // ends without unloading: the memory copy is never written back
    } else if (s == "switch") {
        // Two users in one process: each reads and writes only their own file.
        SignIn(100);
        Insert("a1", L"Alpha");
        SignIn(200);
        ASSERT_EQ(Find(L"Alpha"), L"(none)");
        Insert("b1", L"Beta");
        ASSERT_EQ(Find(L"Beta"), L"b1");
    } else if (s == "check-switch") {
        SignIn(100);
        ASSERT_EQ(Find(L"Alpha"), L"a1");
        ASSERT_EQ(Find(L"Beta"), L"(none)");
        SignIn(200);
        ASSERT_EQ(Find(L"Beta"), L"b1");
        ASSERT_EQ(Find(L"Alpha"), L"(none)");
    } else {
        FAIL() << "unknown step " << s;
    }
}

TEST(CacheDb, FirstUseWithoutProfileUsesMinusOneFile) { EXPECT_EQ(RunStep("anonymous"), 0); }

TEST(CacheDb, RowsSurviveACleanExitButNotACrash) {
    ASSERT_EQ(RunStep("write"), 0);
    EXPECT_TRUE(fs::exists(DataDir() / "42.db"));
    ASSERT_EQ(RunStep("crash"), 0);
    EXPECT_EQ(RunStep("check"), 0);
}

TEST(CacheDb, FollowsTheSignedInUser) {
    ASSERT_EQ(RunStep("switch"), 0);
    EXPECT_TRUE(fs::exists(DataDir() / "100.db"));
    EXPECT_TRUE(fs::exists(DataDir() / "200.db"));
    EXPECT_EQ(RunStep("check-switch"), 0);
}
