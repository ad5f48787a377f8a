#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CrashRun {
    int signal = 0;
    std::string report;
};

CrashRun RunChild(const fs::path& report, const std::string& how) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KIVO_CRASH_CHILD, KIVO_CRASH_CHILD, report.c_str(), how.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CrashRun run;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    run.report = text.str();
    return run;
}

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kivo-crash-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

struct CrashCase {
    const char* how;
    int signal;
    const char* heading;
    const char* faultingSymbol;  // the function whose frame must appear in the report
};

TEST_F(CrashHandlerTest, ReportHoldsTheFaultingThreadsStackAndTheProcessStillDies) {
    const CrashCase cases[] = {
        {"segv", SIGSEGV, "signal 11 (SIGSEGV) at 0x0",
         "kivo_crash_child!KivoCrashChildWriteNull()+0x"},
        {"abort", SIGABRT, "signal 6 (SIGABRT)", "!abort()+0x"},
        {"ill", SIGILL, "(SIGILL)", "kivo_crash_child!KivoCrashChildIllegal()+0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::path report = dir_ / "Kivodump.log";
        CrashRun run = RunChild(report, c.how);
        EXPECT_EQ(run.signal, c.signal);
        ASSERT_EQ(run.report.rfind("=========call stack=========\n", 0), 0u) << run.report;
        EXPECT_NE(run.report.find(c.heading), std::string::npos) << run.report;
        EXPECT_NE(run.report.find(c.faultingSymbol), std::string::npos) << run.report;
        // main is below the faulting function, on the same thread's stack.
        EXPECT_NE(run.report.find("kivo_crash_child!main()+0x"), std::string::npos) << run.report;
        EXPECT_NE(run.report.find("end of stack\n"), std::string::npos);
    }
}

TEST_F(CrashHandlerTest, EveryFrameLineHasAddressModuleAndSymbolOrOffset) {
    CrashRun run = RunChild(dir_ / "Kivodump.log", "segv");
    // Hexadecimal numbers are lower-case and carry no leading zeros.
    const std::string hex = "(0|[1-9a-f][0-9a-f]*)";
    std::regex frame("^0x" + hex + " [^ !]+!(([^ ]+\\(\\)\\+0x" + hex + ")|(\\+0x" + hex + "))$");
    std::istringstream lines(run.report);
    std::string line;
    int frames = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("0x", 0) != 0) continue;
        ++frames;
        EXPECT_TRUE(std::regex_match(line, frame)) << line;
    }
    EXPECT_GE(frames, 2);
}

TEST_F(CrashHandlerTest, ANewCrashReplacesTheOldReport) {
    fs::path report = dir_ / "Kivodump.log";
    RunChild(report, "abort");
    CrashRun second = RunChild(report, "segv");
    EXPECT_EQ(second.report.find("SIGABRT"), std::string::npos) << second.report;
    EXPECT_EQ(second.report.find("=========call stack========="),
              second.report.rfind("=========call stack========="));
    EXPECT_NE(second.report.find("SIGSEGV"), std::string::npos);
}

TEST_F(CrashHandlerTest, AnUnwritableReportPathStillLetsTheProcessDie) {
    CrashRun run = RunChild(dir_ / "missing-folder" / "Kivodump.log", "segv");
    EXPECT_EQ(run.signal, SIGSEGV);
    EXPECT_TRUE(run.report.empty());
}

}  // namespace
