/*
 * Forks and runs the crash child program, whose path comes from `KIVO_CRASH_CHILD`, with a report
 * path and a fault kind. It then waits for the child and reads back the report file. The tests
 * check several things: the child still dies from the original signal, and the report starts with
 * its banner and names the signal. It must hold the faulting frame, `main` and the end marker, and
 * every frame line must follow one fixed shape. A new crash must replace the old report, and an
 * overflow on another thread must still be reported. Finally, the file must be owner-only, must
 * not be written through a link, and must not be needed for the process to die.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// `signal` stays 0 when the child exited instead of being killed. `report` is empty when no file
// could be read.
struct CrashRun {
    int signal = 0;
    std::string report;
};

CrashRun RunChild(const fs::path& report, const std::string& how) {
    // Only the forked child takes the `pid == 0` branch. It sets the sanitizer options and then
    // replaces itself with the crash child program.
    pid_t pid = ::fork();
    if (pid == 0) {
        // In sanitizer builds the runtime would take the fatal signals for itself; the child
        // must meet them with its own handler, as a release build does.
        const char* mine =
            "handle_segv=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:"
            "handle_sigbus=0:handle_sigtrap=0:allow_user_segv_handler=1";
        ::setenv("ASAN_OPTIONS", mine, 1);
        ::setenv("TSAN_OPTIONS", mine, 1);
        ::setenv("UBSAN_OPTIONS", mine, 1);
        ::execl(KIVO_CRASH_CHILD, KIVO_CRASH_CHILD, report.c_str(), how.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CrashRun run;
    // A normal exit, such as 127 after a failed `execl` or 2 for missing arguments, maps to 0 and
    // so fails every signal check.
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The report is read through its path, following a link if one is there, which the link test
    // relies on.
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
    // `heading` is matched anywhere in the report, so "at 0x0" checks the reported fault address
    // of the null write.
    const char* heading;
    const char* faultingSymbol;  // the function whose frame must appear in the report
};

TEST_F(CrashHandlerTest, ReportHoldsTheFaultingThreadsStackAndTheProcessStillDies) {
    // The abort frame is matched as "!abort()+0x" with any module in front, since `abort` lives in
    // the C library and not in the child.
    const CrashCase cases[] = {
        {"segv", SIGSEGV, "signal 11 (SIGSEGV) at 0x0",
         "kivo_crash_child!KivoCrashChildWriteNull()+0x"},
        {"abort", SIGABRT, "signal 6 (SIGABRT)", "!abort()+0x"},
        {"ill", SIGILL, "(SIGILL)", "kivo_crash_child!KivoCrashChildIllegal()+0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Every case reuses one path, and each run writes it anew.
        fs::path report = dir_ / "Kivodump.log";
        CrashRun run = RunChild(report, c.how);
        EXPECT_EQ(run.signal, c.signal);
        // The banner must sit at offset 0, with nothing before it.
        ASSERT_EQ(run.report.rfind("=========call stack=========\n", 0), 0u) << run.report;
        EXPECT_NE(run.report.find(c.heading), std::string::npos) << run.report;
        EXPECT_NE(run.report.find(c.faultingSymbol), std::string::npos) << run.report;
        // main is below the faulting function, on the same thread's stack.
        EXPECT_NE(run.report.find("kivo_crash_child!main()+0x"), std::string::npos) << run.report;
        EXPECT_NE(run.report.find("end of stack\n"), std::string::npos);
    }
}

// Hexadecimal numbers are lower-case and carry no leading zeros.
bool IsHex(const std::string& text) {
    // Examples: "1a" and "0" pass, while "01a" (leading zero), "1A" (upper case) and "" are
    // rejected.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "0x<pc> <module>!<symbol>()+0x<disp>" or "0x<pc> <module>!+0x<offset>".
bool IsFrameLine(const std::string& line) {
    size_t space = line.find(' ');
    size_t bang = line.find('!');
    // `bang <= space + 1` rejects an empty module name and a `!` placed before the space.
    if (line.rfind("0x", 0) != 0 || space == std::string::npos || bang == std::string::npos ||
        bang <= space + 1 || !IsHex(line.substr(2, space - 2))) {
        return false;
    }
    std::string module = line.substr(space + 1, bang - space - 1);
    std::string rest = line.substr(bang + 1);
    // For "0x55d2 kivo_crash_child!main()+0x1f", the pc is "55d2", the module is
    // "kivo_crash_child", `rest` is "main()+0x1f" and the displacement is "1f".
    size_t plus = rest.rfind("+0x");
    if (module.find(' ') != std::string::npos || plus == std::string::npos ||
        !IsHex(rest.substr(plus + 3))) {
        return false;
    }
    std::string symbol = rest.substr(0, plus);
    // An empty symbol is the "module!+0x<offset>" form. Otherwise the symbol must end in "()",
    // have no spaces and be longer than "()" alone.
    return symbol.empty() || (symbol.size() > 2 && symbol.find(' ') == std::string::npos &&
                              symbol.compare(symbol.size() - 2, 2, "()") == 0);
}

TEST_F(CrashHandlerTest, EveryFrameLineHasAddressModuleAndSymbolOrOffset) {
    CrashRun run = RunChild(dir_ / "Kivodump.log", "segv");
    std::istringstream lines(run.report);
    std::string line;
    int frames = 0;
    while (std::getline(lines, line)) {
        // The banner, the signal heading and "end of stack" do not start with "0x" and are
        // skipped.
        if (line.rfind("0x", 0) != 0) continue;
        ++frames;
        EXPECT_TRUE(IsFrameLine(line)) << line;
    }
    // At least the faulting function and `main` must appear.
    EXPECT_GE(frames, 2);
}

TEST_F(CrashHandlerTest, ANewCrashReplacesTheOldReport) {
    fs::path report = dir_ / "Kivodump.log";
    RunChild(report, "abort");
    CrashRun second = RunChild(report, "segv");
    EXPECT_EQ(second.report.find("SIGABRT"), std::string::npos) << second.report;
    // One banner only, since first and last match agree, and no SIGABRT: the file was replaced,
    // not appended to.
    EXPECT_EQ(second.report.find("=========call stack========="),
              second.report.rfind("=========call stack========="));
    EXPECT_NE(second.report.find("SIGSEGV"), std::string::npos);
}

// A thread that runs out of stack cannot run the handler on its own stack: the alternate
// stack every thread of the program installs carries it.
TEST_F(CrashHandlerTest, AStackOverflowOnAnotherThreadStillWritesTheReport) {
    CrashRun run = RunChild(dir_ / "Kivodump.log", "thread-overflow");
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_EQ(run.report.rfind("=========call stack=========\n", 0), 0u) << run.report;
    EXPECT_NE(run.report.find("(SIGSEGV)"), std::string::npos);
    // The recursing frame is matched without a module prefix.
    EXPECT_NE(run.report.find("KivoCrashChildRecurse()+0x"), std::string::npos);
}

// The report is the user's alone and is never written through a link planted at its path.
TEST_F(CrashHandlerTest, TheReportIsPrivateAndNeverWrittenThroughALink) {
    fs::path report = dir_ / "Kivodump.log";
    RunChild(report, "segv");
    // Exactly owner read and write, with no group or other bits.
    EXPECT_EQ(fs::status(report).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::path victim = dir_ / "victim.txt";
    std::ofstream(victim) << "untouched";
    fs::remove(report);
    // The link now stands at the report path and points at `victim`.
    fs::create_symlink(victim, report);
    CrashRun run = RunChild(report, "segv");
    EXPECT_EQ(run.signal, SIGSEGV);
    // The child still died, and reading through the link shows the victim's content unchanged.
    EXPECT_EQ(run.report, "untouched");  // read through the link: the target is unchanged
}

TEST_F(CrashHandlerTest, AnUnwritableReportPathStillLetsTheProcessDie) {
    // The folder does not exist, so no report can be opened, yet the signal must still end the
    // child.
    CrashRun run = RunChild(dir_ / "missing-folder" / "Kivodump.log", "segv");
    EXPECT_EQ(run.signal, SIGSEGV);
    EXPECT_TRUE(run.report.empty());
}

}  // namespace
