/*
 * Tests CLog against a settable clock: the shape of the header and entries, the daily roll-over
 * into a "logs" folder beside the file, deletion of week-old backups, and whole-entry writing
 * under many threads, throwing operands and outside locks. Each test gets its own folder under the
 * working directory and first removes any "logs" folder there, so it can check that none is
 * created.
 */
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <VQKernel/VQKernel.h>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// tm_isdst of -1 lets mktime decide daylight saving, so the given wall-clock time is kept in any
// time zone.
Clock::time_point LocalTimePoint(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm));
}

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps the bytes exactly as the log wrote them in UTF-8.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            fs::current_path() /
            ("log-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::remove_all("logs");
        path_ = (dir_ / "Kivo.log").wstring();
        logs_ = dir_ / "logs";
    }
    // The clock hook is static on CLog, so it is cleared after each test to keep later tests on
    // the real clock.
    void TearDown() override { CLog::SetClockForTesting(nullptr); }
    void SetNow(Clock::time_point t) {
        now_ = t;
        // The lambda reads now_ at each call, so the fixture must outlive any use of the clock;
        // TearDown removes it first.
        CLog::SetClockForTesting([this] { return now_; });
    }

    fs::path dir_;
    std::wstring path_;
    fs::path logs_;  // backups: the "logs" folder beside the log
    Clock::time_point now_;
};

}  // namespace

TEST_F(LogTest, HeaderAndEntriesHaveTheirFixedShape) {
    // 7 ms past 09:05:03 prints as ":007"; the date header pads the month but not the day, giving
    // "2014-06-5".
    SetNow(LocalTimePoint(2014, 6, 5, 9, 5, 3) + std::chrono::milliseconds(7));
    {
        CLog log;
        log.Open(path_.c_str());
        log.Info() << L"登录成功" << std::endl;
        log.Warn() << 42 << std::endl;
        log.Err() << L"x" << std::endl;
        log << CLog::IH << L"manipulator" << std::endl;
    }
    // The start header is three newlines, the date line, then two more newlines.
    EXPECT_EQ(ReadFile(path_),
              "\n\n\n【2014-06-5】\n\n"
              "09:05:03:007<i> 登录成功\n"
              "09:05:03:007<!> 42\n"
              "09:05:03:007<x> x\n"
              "09:05:03:007<i> manipulator\n");
}

TEST_F(LogTest, FirstEntryOfANewDaySetsTheFileAsideAndStartsAnew) {
    SetNow(LocalTimePoint(2014, 6, 5, 23, 59, 59));
    CLog log;
    log.Open(path_.c_str());
    log.Info() << L"late" << std::endl;
    // Two seconds later the date changes, so the next entry is the first of a new day.
    SetNow(LocalTimePoint(2014, 6, 6, 0, 0, 1));
    log.Info() << L"early" << std::endl;

    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(logs_)) {
        backups.push_back(entry.path().filename().string());
    }
    // Open at start-up sets the (missing) previous file aside too; only one file existed.
    ASSERT_EQ(backups.size(), 1u);
    // The backup name is the log's name, the roll-over time as yyyyMMddHHmmss, then ".log".
    EXPECT_EQ(backups[0], "Kivo.log.20140606000001.log");
    EXPECT_NE(ReadFile(logs_ / backups[0]).find("late"), std::string::npos);
    // Backups live beside the log, never in the working folder.
    EXPECT_FALSE(fs::exists("logs"));
    std::string current = ReadFile(path_);
    EXPECT_EQ(current.find("late"), std::string::npos);
    EXPECT_NE(current.find("【2014-06-6】"), std::string::npos);
    EXPECT_NE(current.find("00:00:01:000<i> early\n"), std::string::npos);
    // GetBackupDate reads the yyyyMMdd part back out of such a name.
    EXPECT_EQ(CLog::GetBackupDate(L"Kivo.log.20140606000001.log"), 20140606);
}

TEST_F(LogTest, BackupDateAndWeekOldDeletion) {
    struct Case {
        const wchar_t* name;
        int date;
    } cases[] = {
        {L"Kivo.log.20140605093000.log", 20140605},
        {L"a.20140605093000.log", 20140605},  // 20 characters
        {L"20140605093000.log", INT_MAX},     // 18 characters
        {L"short.log", INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(CLog::GetBackupDate(c.name), c.date) << c.name;

    // A week before 2014-06-05 12:00 is 2014-05-29: that day goes, the next stays. Only this
    // log's own backups are candidates: other files of its folder and of the working folder
    // are never touched.
    SetNow(LocalTimePoint(2014, 6, 5, 12, 0, 0));
    CLog log;
    log.Open(path_.c_str());
    // The same files go both into the log's own backup folder and into a "logs" folder in the
    // working directory, which must stay untouched.
    fs::create_directories("logs");
    for (const fs::path& folder : {logs_, fs::path("logs")}) {
        for (const char* name :
             {"Kivo.log.20140529235959.log", "Kivo.log.20140530000000.log", "short.log",
              "x.20140101000000.txt", "Other.log.20140101000000.log", "Kivo.log.2014010100000x.log",
              "notes.20140101000000.log"}) {
            std::ofstream(folder / name) << "x";
        }
    }
    // In the log's folder only Kivo.log.20140529235959.log matches the log's name, parses as a
    // date and is a week old, so it alone is removed.
    CLog::DelExpiredLogFiles();
    EXPECT_FALSE(fs::exists(logs_ / "Kivo.log.20140529235959.log"));
    for (const char* kept : {"Kivo.log.20140530000000.log", "short.log", "x.20140101000000.txt",
                             "Other.log.20140101000000.log", "Kivo.log.2014010100000x.log",
                             "notes.20140101000000.log"}) {
        EXPECT_TRUE(fs::exists(logs_ / kept)) << kept;
    }
    // All seven files in the working folder survive.
    EXPECT_EQ(std::distance(fs::directory_iterator("logs"), fs::directory_iterator()), 7);
    fs::remove_all("logs");
}

TEST_F(LogTest, EntriesOfManyThreadsNeverInterleave) {
    CLog log;
    log.Open(path_.c_str());
    // 8 threads of 400 entries give 3200 lines, each ending in its own thread's letter ('a' + t)
    // 40 times, so any interleaving shows up as a wrong letter or a broken prefix.
    constexpr int kThreads = 8;
    constexpr int kEntries = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kEntries; ++i) {
                log.Info() << L"thread " << t << L" entry " << i << L" "
                           << std::wstring(40, L'a' + t) << std::endl;
            }
        });
    }
    for (auto& th : threads) th.join();

    std::istringstream lines(ReadFile(path_));
    std::string line;
    int matched = 0;
    while (std::getline(lines, line)) {
        // Blank lines and the date header written by Open are skipped.
        if (line.empty() || line.find("【") != std::string::npos) continue;
        int h, m, s, ms, thread, index, consumed = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%2d:%2d:%2d:%3d<i> thread %d entry %d %n", &h, &m, &s,
                              &ms, &thread, &index, &consumed),
                  6)
            << line;
        // The rest of the line is this thread's own letter, 40 times, and nothing else.
        ASSERT_EQ(line.substr(static_cast<size_t>(consumed)), std::string(40, 'a' + thread))
            << line;
        ++matched;
    }
    // The count shows that no entry was lost.
    EXPECT_EQ(matched, kThreads * kEntries);
}

TEST_F(LogTest, EntriesBeforeOpenAreLostWithoutBlockingOtherThreads) {
    CLog log;
    // The log is not open yet, so this entry is dropped.
    log.Info() << L"lost" << std::endl;
    std::thread other([&log] { log.Warn() << L"also lost" << std::endl; });
    other.join();                      // would hang if the first entry kept its lock
    EXPECT_FALSE(fs::exists("logs"));  // nothing to set aside, no folder in the working folder
    log.Open(path_.c_str());
    log.Info() << L"kept" << std::endl;
    std::string text = ReadFile(path_);
    // Neither early entry reached the file opened later.
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("<i> kept"), std::string::npos);
}

namespace {

struct Interrupted {};

// It returns const wchar_t* only so that it can sit in a << chain.
const wchar_t* Throws() { throw Interrupted(); }

// Waits for `done` with a generous deadline; false when it never came (a deadlock).
bool WaitDone(std::mutex& m, std::condition_variable& cv, const bool& done) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
}

}  // namespace

TEST_F(LogTest, AnOperandThatThrowsLeavesNoHalfEntryAndBlocksNobody) {
    CLog log;
    log.Open(path_.c_str());
    try {
        // Throws runs after "begun " is streamed, so std::endl never ends this entry.
        log.Info() << L"begun " << Throws() << std::endl;
    } catch (const Interrupted&) {
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread other([&] {
        log.Warn() << L"other thread" << std::endl;
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    // Another thread must still be able to write a whole entry.
    EXPECT_TRUE(WaitDone(m, cv, done)) << "the thrown entry kept the log locked";
    // The same thread must be able to log again, and the text checks below show the broken entry
    // was dropped rather than put in front of this one.
    log.Info() << L"same thread again" << std::endl;
    other.join();
    std::string text = ReadFile(path_);
    EXPECT_NE(text.find("<!> other thread\n"), std::string::npos);
    EXPECT_EQ(text.find("begun"), std::string::npos);  // the broken entry is dropped
    EXPECT_NE(text.find("<i> same thread again\n"), std::string::npos);
}

// An operand may take a lock that another thread holds while that thread logs: each entry
// is built apart, so neither waits for the other's entry.
TEST_F(LogTest, AnOperandThatTakesAnotherLockCannotDeadlockTheLog) {
    CLog log;
    log.Open(path_.c_str());
    std::mutex held;
    std::mutex m;
    std::condition_variable cv;
    bool inEntry = false;
    bool firstDone = false;
    bool secondDone = false;
    auto set = [&](bool& flag) {
        std::lock_guard<std::mutex> lock(m);
        flag = true;
        cv.notify_all();
    };
    auto takeHeld = [&]() -> const wchar_t* {
        set(inEntry);
        std::lock_guard<std::mutex> lock(held);
        return L"operand";
    };

    // The main thread holds `held` before the second thread starts, so takeHeld blocks in the
    // middle of that entry.
    std::unique_lock<std::mutex> holding(held);
    std::thread second([&] {
        log.Info() << L"second " << takeHeld() << std::endl;
        set(secondDone);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits until the second thread has reached its operand.
        cv.wait(lock, [&] { return inEntry; });
    }
    // The second thread is inside its entry, waiting for `held`, which we hold.
    std::thread first([&] {
        log.Warn() << L"first while holding" << std::endl;
        set(firstDone);
    });
    // The first thread must finish its whole entry while the second is still stuck inside its own.
    EXPECT_TRUE(WaitDone(m, cv, firstDone)) << "logging while holding a lock deadlocked";
    holding.unlock();  // ends the wait either way
    first.join();
    second.join();
    std::string text = ReadFile(path_);
    // The first entry comes before the second in the file, because the second finishes only after
    // `held` is released.
    EXPECT_LT(text.find("<!> first while holding"), text.find("<i> second operand"));
}
