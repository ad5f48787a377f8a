// The task manager without a service: ids, queue order, folder and zero-byte downloads,
// start failures, the folder walk, StopTask(-1), containment, durability, Uninitialize. The API
// host is a closed port, so every request fails at once with 12029.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <stdexcept>

#include "ZUL.UploadDownload/ZUL.UploadDownload.h"
#include "engine_log.h"
#include "part_files.h"
#include "platform/deployment.h"
#include "platform/signal_stack.h"
#include "task_manager.h"
#include "task_store.h"
#include "test_util.h"

using namespace zul_ud;
using namespace zul_test;

namespace {

class TransferManager : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::Get().Clear();
        Retries("0", "0");  // the closed port fails every request at once; no retries
    }
    void TearDown() override { Retries(nullptr, nullptr); }
    // Retry settings read by the next Initialize (nullptr: the defaults).
    static void Retries(const char* count, const char* delayMs) {
        if (count)
            ::setenv("KIVO_TRANSFER_RETRIES", count, 1);
        else
            ::unsetenv("KIVO_TRANSFER_RETRIES");
        if (delayMs)
            ::setenv("KIVO_RETRY_DELAY_MS", delayMs, 1);
        else
            ::unsetenv("KIVO_RETRY_DELAY_MS");
        kivo::platform::ReloadDeploymentForTesting();
    }
    void Start(TaskManager& m) {
        ASSERT_EQ(m.Initialize(dir_.wpath(), L"127.0.0.1:1"), 1);
        m.SetAccessToken(L"t");
        m.SetCallback(&Recorder::Callback);
    }
    std::string Db() { return dir_ / "udrecords.dat"; }
    TempDir dir_;
    TempDir files_;
};

// A second callback that counts the final notes it receives.
std::mutex g_otherMutex;
std::condition_variable g_otherCv;
int g_otherFinals = 0;

void OtherCallback(const CLOUD_DOC_UD::CloudDocTaskNotify* n) {
    if (n->GetState() < 2) return;
    std::lock_guard<std::mutex> lock(g_otherMutex);
    ++g_otherFinals;
    g_otherCv.notify_all();
}

}  // namespace

TEST_F(TransferManager, FirstTaskOfAnEmptyHistoryGetsIdTwo) {
    TaskManager m;
    Start(m);
    ASSERT_EQ(m.QueueDownload(W(files_ / "f"), L"ws", L"", 0, 1, 1), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 2);
}

TEST_F(TransferManager, TaskIdsContinueFromTheHistory) {
    {
        TaskStore store;
        ASSERT_TRUE(store.Open(dir_.wpath() + L"/"));
        DownloadTask t;
        t.workspaceId = L"ws";
        for (int id = 1; id <= 40; ++id) {
            t.id = id;
            ASSERT_TRUE(store.InsertDone(t));
        }
    }
    TaskManager m;
    Start(m);
    ASSERT_EQ(m.QueueDownload(W(files_ / "a"), L"ws", L"", 0, 1, 1), 0);
    ASSERT_EQ(m.QueueDownload(W(files_ / "b"), L"ws", L"", 0, 1, 1), 0);
    EXPECT_EQ(Recorder::Get().WaitFinal(42), 2);
    EXPECT_EQ(Recorder::Get().WaitFinal(43), 2);
}

TEST_F(TransferManager, FolderDownloadCreatesTheFolderAtOnceAndGoesStraightToDone) {
    TaskManager m;
    Start(m);
    std::string folder = files_ / "Sub";
    ASSERT_EQ(m.QueueDownload(W(folder), L"ws", L"fid", 0, 1, 1), 0);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);  // right after the call
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 2);
    std::vector<Note> notes = Recorder::Get().For(2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].state, 0);
    EXPECT_EQ(notes[1].state, 2);
    EXPECT_EQ(notes[1].type, 1);
    EXPECT_EQ(notes[1].name, L"Sub");
    EXPECT_EQ(notes[1].folder, W(files_.path() + "/"));
    std::vector<Row> rows = ReadDoneRows(Db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, 1);
    EXPECT_EQ(rows[0].cloudInfo, "fid");
}

TEST_F(TransferManager, ZeroByteDownloadMakesAnEmptyFileWithoutARequest) {
    TaskManager m;
    Start(m);
    std::string target = files_ / "empty.txt";
    WriteFile(target, "old content");
    ASSERT_EQ(m.QueueDownload(W(target), L"ws", L"f0", 0, 3, 0), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 2);  // the host is closed: no request was made
    std::vector<Note> notes = Recorder::Get().For(2);
    ASSERT_EQ(notes.size(), 2u);  // 0, then 2: no state 1
    EXPECT_EQ(notes[0].state, 0);
    EXPECT_EQ(notes[1].state, 2);
    EXPECT_EQ(ReadWhole(target), "");
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"empty.txt"});
    std::vector<Row> rows = ReadDoneRows(Db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].revision, 3);
    EXPECT_EQ(rows[0].localPath, target);
}

TEST_F(TransferManager, DownloadIntoAMissingFolderFailsWithPathNotFound) {
    TaskManager m;
    Start(m);
    ASSERT_EQ(m.QueueDownload(W(files_ / "no/such/x.bin"), L"ws", L"f", 10, 1, 0), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 4);
    std::vector<Note> notes = Recorder::Get().For(2);
    ASSERT_EQ(notes.size(), 2u);  // 0 -> 4 without state 1
    EXPECT_EQ(notes[1].error, 3);
    EXPECT_TRUE(ReadDoneRows(Db()).empty());
}

TEST_F(TransferManager, FailedDownloadLeavesAnExistingFileUntouchedAndNoPartialFile) {
    TaskManager m;
    Start(m);
    std::string target = files_ / "keep.txt";
    WriteFile(target, "precious");
    ASSERT_EQ(m.QueueDownload(W(target), L"ws", L"f", 5 << 20, 1, 0), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 4);
    std::vector<Note> notes = Recorder::Get().For(2);
    ASSERT_EQ(notes.size(), 3u);  // 0, 1, 4
    EXPECT_EQ(notes[1].state, 1);
    EXPECT_EQ(notes[2].error, 12029);
    EXPECT_EQ(notes[2].folder, W(files_.path() + "/"));
    EXPECT_EQ(ReadWhole(target), "precious");
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"keep.txt"});
}

TEST_F(TransferManager, RejectedRequestsQueueNothing) {
    TaskManager m;
    Start(m);
    EXPECT_EQ(m.QueueUpload(W(files_ / "missing.txt"), L"ws", L"/Docs"), -1);
    EXPECT_EQ(m.QueueUpload(L"", L"ws", L"/Docs"), -1);
    WriteFile(files_ / "a.txt", "a");
    EXPECT_EQ(m.QueueUpload(W(files_ / "a.txt"), L"", L"/Docs"), -1);
    EXPECT_EQ(m.QueueDownload(L"", L"ws", L"f", 1, 1, 0), -1);
    EXPECT_EQ(m.QueueDownload(W(files_ / "x"), L"", L"f", 1, 1, 0), -1);
    // A request taken after them: had they queued anything, its notes would come first.
    ASSERT_EQ(m.QueueDownload(W(files_ / "sentinel"), L"ws", L"", 0, 1, 1), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 2);
    for (const Note& n : Recorder::Get().Notes()) EXPECT_EQ(n.id, 2);
    EXPECT_EQ(m.CurrentCounter(), 2);
}

TEST_F(TransferManager, UploadsStartInIdOrder) {
    TaskManager m;
    Start(m);
    for (int i = 0; i < 6; ++i) {
        std::string f = files_ / ("f" + std::to_string(i));
        WriteFile(f, "data");
        ASSERT_EQ(m.QueueUpload(W(f), L"ws", L"/Docs"), 0);
    }
    for (int id = 2; id <= 7; ++id) ASSERT_EQ(Recorder::Get().WaitFinal(id), 4) << id;
    std::vector<int> started;
    for (const Note& n : Recorder::Get().Notes()) {
        if (n.state == 1) started.push_back(n.id);
        if (n.state == 4) {
            EXPECT_EQ(n.error, 12029);
            EXPECT_EQ(n.cloudFolder, L"/Docs");
            EXPECT_EQ(n.response, L"");
        }
    }
    EXPECT_EQ(started, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    for (int id = 2; id <= 7; ++id) {
        std::vector<Note> notes = Recorder::Get().For(id);
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].state, 0);
        EXPECT_EQ(notes[1].state, 1);
        EXPECT_EQ(notes[0].size, 4);
    }
}

TEST_F(TransferManager, FolderWalkGivesSlashRelativeNamesAndSurvivesLinkCycles) {
    TaskManager m;
    Start(m);
    std::string work = files_ / "Work";
    std::filesystem::create_directories(work + "/Sub/Empty");
    WriteFile(work + "/a.txt", "a");
    WriteFile(work + "/Sub/b.txt", "bb");
    std::filesystem::create_directory_symlink(work, work + "/Sub/loop");  // a cycle
    ASSERT_EQ(m.QueueUpload(W(work + "/"), L"ws", L"/Docs"), 0);          // trailing "/" dropped
    m.WaitForWalkers();
    EXPECT_EQ(m.CurrentCounter(), 3);  // no more tasks than files
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 4);
    ASSERT_EQ(Recorder::Get().WaitFinal(3), 4);
    std::map<std::wstring, std::wstring> folders;  // local name -> cloud folder
    for (const Note& n : Recorder::Get().Notes())
        if (n.state == 4) folders[n.name] = n.cloudFolder;
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[L"a.txt"], L"/Docs/Work");
    EXPECT_EQ(folders[L"b.txt"], L"/Docs/Work/Sub");
}

TEST_F(TransferManager, AfterStopAllRequestsAreQueuedButNeverStart) {
    TaskManager m;
    Start(m);
    EXPECT_EQ(m.StopAll(), 1);
    WriteFile(files_ / "a.txt", "a");
    ASSERT_EQ(m.QueueUpload(W(files_ / "a.txt"), L"ws", L"/Docs"), 0);
    ASSERT_EQ(m.QueueDownload(W(files_ / "d"), L"ws", L"f", 10, 1, 0), 0);
    ASSERT_TRUE(Recorder::Get().WaitFor([](const std::vector<Note>& n) { return n.size() == 2; }));
    // Uninitialize delivers every note made before it returns: a start would have shown.
    EXPECT_EQ(m.Uninitialize(), 1);
    std::vector<Note> notes = Recorder::Get().Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].state, 0);
    EXPECT_EQ(notes[1].state, 0);
}

TEST_F(TransferManager, NullCallbackKeepsTheCurrentOne) {
    TaskManager m;
    Start(m);
    m.SetCallback(nullptr);
    ASSERT_EQ(m.QueueDownload(W(files_ / "x"), L"ws", L"", 0, 1, 1), 0);
    EXPECT_EQ(Recorder::Get().WaitFinal(2), 2);
    m.SetCallback(&OtherCallback);
    ASSERT_EQ(m.QueueDownload(W(files_ / "y"), L"ws", L"", 0, 1, 1), 0);
    {
        std::unique_lock<std::mutex> lock(g_otherMutex);
        ASSERT_TRUE(
            g_otherCv.wait_for(lock, std::chrono::seconds(30), [] { return g_otherFinals == 1; }));
    }
    EXPECT_TRUE(Recorder::Get().For(3).empty());
}

TEST_F(TransferManager, RequestsBeforeInitializeWaitForIt) {
    TaskManager m;
    m.SetCallback(&Recorder::Callback);
    ASSERT_EQ(m.QueueDownload(W(files_ / "early"), L"ws", L"", 0, 1, 1), 0);
    EXPECT_TRUE(Recorder::Get().Notes().empty());  // no notifier yet
    ASSERT_EQ(m.Initialize(dir_.wpath(), L"127.0.0.1:1"), 1);
    // The counter was reseeded by Initialize; the early task kept its id 2.
    EXPECT_EQ(Recorder::Get().WaitFinal(2), 2);
}

TEST(TransferExports, PerTaskCallsOnUnknownIdsAndHistoryBeforeInitializeIsEmpty) {
    // The process-wide engine of this test program is never initialized.
    EXPECT_EQ(CLOUD_DOC_UD::StartTask(5), 0);
    EXPECT_EQ(CLOUD_DOC_UD::StopTask(5), 0);
    EXPECT_EQ(CLOUD_DOC_UD::DeleteTask(5), 0);
    EXPECT_EQ(CLOUD_DOC_UD::DownloadFolderById(L"/tmp/x", L"ws", L"folder"), -1);
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> history(1);
    EXPECT_EQ(CLOUD_DOC_UD::LoadHistoryDoneTasks(history), 1);
    EXPECT_EQ(history.size(), 1u);  // appended to, never cleared
    CLOUD_DOC_UD::CloudDocDoneTaskInfo copy = history.front();
    EXPECT_EQ(copy.taskId, 0);
    EXPECT_TRUE(copy.doneTime.empty());
}

// ---- containment -------------------------------------------------------------------------

TEST_F(TransferManager, TargetsThatLeaveTheirFolderFailWithoutTouchingTheDisk) {
    TaskManager m;
    Start(m);
    std::string inner = files_ / "Kivo";
    std::filesystem::create_directories(inner);
    ASSERT_EQ(m.QueueDownload(W(inner + "/../escaped.bin"), L"ws", L"f", 0, 1, 0), 0);
    ASSERT_EQ(m.QueueDownload(W(inner + "/../escaped-folder"), L"ws", L"d", 0, 1, 1), 0);
    for (int id : {2, 3}) {
        ASSERT_EQ(Recorder::Get().WaitFinal(id), 4) << id;
        std::vector<Note> notes = Recorder::Get().For(id);
        ASSERT_EQ(notes.size(), 2u);  // 0 -> 4, never transferring
        EXPECT_EQ(notes[1].error, 87);
    }
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"Kivo"});
    EXPECT_TRUE(Listing(inner).empty());
    EXPECT_TRUE(ReadDoneRows(Db()).empty());
}

TEST_F(TransferManager, AFolderThatCannotBeMadeFailsWithItsCode) {
    TaskManager m;
    Start(m);
    WriteFile(files_ / "file", "x");
    std::filesystem::create_directories(files_ / "elsewhere");
    std::filesystem::create_directory_symlink(files_ / "elsewhere", files_ / "link");
    std::filesystem::create_directories(files_ / "existing");
    struct Case {
        const char* name;
        int state;
        int error;
    };
    const Case cases[] = {
        {"missing/parent/folder", 4, 3},  // a folder of the path is missing
        {"file", 4, 80},                  // a file is in the way
        {"link", 4, 80},                  // a link is not a folder we made: not written through
        {"existing", 2, 0},               // an existing folder is used as it is
        {"new", 2, 0},
    };
    int id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m.QueueDownload(W(files_ / c.name), L"ws", L"d", 0, 1, 1), 0);
        EXPECT_EQ(Recorder::Get().WaitFinal(id), c.state);
        EXPECT_EQ(Recorder::Get().For(id).back().error, c.error);
        ++id;
    }
    EXPECT_TRUE(std::filesystem::is_directory(files_ / "new"));
    EXPECT_EQ(ReadDoneRows(Db()).size(), 2u);  // only the folders that exist now
}

// ---- durability --------------------------------------------------------------------------

namespace {

// Every fsync of this process, by the path of the descriptor, with whether the target named
// in `g_watchTarget` existed at that moment.
std::mutex g_syncMutex;
std::string g_watchTarget;
std::vector<std::pair<std::string, bool>> g_syncs;

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        if (n > 0 && !g_watchTarget.empty()) {
            g_syncs.emplace_back(std::string(target, static_cast<size_t>(n)),
                                 ::access(g_watchTarget.c_str(), F_OK) == 0);
        }
    }
    return real(fd);
}

// The file's data reaches the disk before it takes the target's name, and the folder after
// the rename: a power loss never leaves a full-length file of zeros under the final name.
TEST_F(TransferManager, AFinishedDownloadReachesTheDiskBeforeAndAfterItsRename) {
    TaskManager m;
    Start(m);
    std::string target = files_ / "flushed.bin";
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        g_watchTarget = target;
        g_syncs.clear();
    }
    ASSERT_EQ(m.QueueDownload(W(target), L"ws", L"f", 0, 1, 0), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 2);
    std::vector<std::pair<std::string, bool>> syncs;
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        syncs.swap(g_syncs);
        g_watchTarget.clear();
    }
    std::vector<std::pair<std::string, bool>> ours;
    for (const auto& s : syncs)
        if (s.first.rfind(files_.path(), 0) == 0) ours.push_back(s);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_NE(ours[0].first.find("/.flushed.bin.kivo-part-"), std::string::npos) << ours[0].first;
    EXPECT_FALSE(ours[0].second);  // before the rename
    EXPECT_EQ(ours[1].first, files_.path());
    EXPECT_TRUE(ours[1].second);  // after it
}

// Part files left by a download that never ended are removed at the next download into their
// folder; a part file that a running download holds stays, and so does everything else.
TEST_F(TransferManager, StalePartFilesAreRemovedAndLiveOnesStay) {
    TaskManager m;
    Start(m);
    for (const char* name : {".x.bin.kivo-part-AbC123", ".other.txt.kivo-part-zz99ZZ",
                             ".x.bin.kivo-partial", "x.bin.kivo-part-AbC123", "notes.txt"}) {
        WriteFile(files_ / name, "left");
    }
    std::string live = files_ / ".y.bin.kivo-part-LIVE00";
    int liveFd = ::open(live.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    ASSERT_EQ(m.QueueDownload(W(files_ / "x.bin"), L"ws", L"f", 0, 1, 0), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 2);
    ::close(liveFd);
    EXPECT_EQ(Listing(files_.path()),
              (std::vector<std::string>{".x.bin.kivo-partial", ".y.bin.kivo-part-LIVE00",
                                        "notes.txt", "x.bin", "x.bin.kivo-part-AbC123"}));
}

// A keyed part file is continued when it is a plain file of ours with one link; otherwise a
// fresh unique part file is used and the keyed name is left alone.
TEST_F(TransferManager, KeyedPartFilesAreContinuedOnlyWhenTheyAreOurs) {
    const std::string target = files_ / "k.bin";
    const std::string key = PartFileKey(L"file-id", 3, 10);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_NE(key, PartFileKey(L"file-id", 4, 10));
    EXPECT_NE(key, PartFileKey(L"file-id", 3, 11));
    const std::string keyed = files_ / (".k.bin.kivo-part-" + key);

    struct Case {
        const char* what;
        std::function<void()> prepare;
        int64_t existing;  // bytes continued
        bool keyedUsed;    // the keyed name was opened
    };
    const Case cases[] = {
        {"new", [] {}, 0, true},
        {"kept bytes", [&] { WriteFile(keyed, "abcd"); }, 4, true},
        {"longer than the file", [&] { WriteFile(keyed, "abcdefghijklmnop"); }, 0, true},
        {"a link",
         [&] {
             WriteFile(files_ / "elsewhere", "abcd");
             ASSERT_EQ(::symlink((files_ / "elsewhere").c_str(), keyed.c_str()), 0);
         },
         0, false},
        {"a second link",
         [&] {
             WriteFile(files_ / "elsewhere", "abcd");
             ASSERT_EQ(::link((files_ / "elsewhere").c_str(), keyed.c_str()), 0);
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        std::string part;
        int64_t existing = -1;
        int fd = OpenPartFile(target, key, 10, part, &existing);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(existing, c.existing);
        EXPECT_EQ(part == keyed, c.keyedUsed) << part;
        if (!c.keyedUsed) {
            EXPECT_EQ(ReadWhole(files_ / "elsewhere"), "abcd");  // untouched
        }
        // While held, the same content into the same target gets a unique part file.
        std::string second;
        int64_t secondExisting = -1;
        int fd2 = OpenPartFile(target, key, 10, second, &secondExisting);
        ASSERT_GE(fd2, 0);
        EXPECT_NE(second, part);
        EXPECT_EQ(secondExisting, 0);
        ::close(fd2);
        ::unlink(second.c_str());
        ::close(fd);
        ::unlink(part.c_str());
        ::unlink(keyed.c_str());
        ::unlink((files_ / "elsewhere").c_str());
    }
}

// Keyed part files of other content of the same target go at once; those of other targets
// stay until they have not been written for a week.
TEST_F(TransferManager, KeyedPartFilesOfOtherContentOrAWeekOldAreRemoved) {
    const std::string other = files_ / (".k.bin.kivo-part-" + PartFileKey(L"f", 1, 10));
    const std::string fresh = files_ / (".n.bin.kivo-part-" + PartFileKey(L"g", 1, 10));
    const std::string old = files_ / (".o.bin.kivo-part-" + PartFileKey(L"h", 1, 10));
    for (const std::string& p : {other, fresh, old}) WriteFile(p, "x");
    struct timespec times[2] = {{::time(nullptr) - 8 * 24 * 3600, 0},
                                {::time(nullptr) - 8 * 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    std::string part;
    int64_t existing = -1;
    int fd = OpenPartFile(files_ / "k.bin", PartFileKey(L"f", 2, 10), 10, part, &existing);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::vector<std::string> left = Listing(files_.path());
    EXPECT_EQ(std::count(left.begin(), left.end(), other.substr(other.rfind('/') + 1)), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), old.substr(old.rfind('/') + 1)), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), fresh.substr(fresh.rfind('/') + 1)), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), part.substr(part.rfind('/') + 1)), 1);
}

// ---- retries -----------------------------------------------------------------------------

TEST(TransferRetry, DelaysDoubleUpToTheLimitAndLoseARandomHalf) {
    struct Case {
        int attempt;
        int64_t base;
        int64_t low, high;
    };
    const Case cases[] = {
        {1, 1000, 500, 1000},     {2, 1000, 1000, 2000},    {3, 1000, 2000, 4000},
        {10, 1000, 30000, 60000}, {40, 2000, 30000, 60000}, {1, 0, 0, 0},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (int i = 0; i < 50; ++i) {
            auto d = TaskManager::RetryDelay(c.attempt, std::chrono::milliseconds(c.base), random);
            EXPECT_GE(d.count(), c.low) << c.attempt;
            EXPECT_LE(d.count(), c.high) << c.attempt;
        }
    }
}

// A refused connection is a passing fault: the task starts again (a new state 1) until its
// retries are spent, then fails with the last error.
TEST_F(TransferManager, APassingFaultIsRetriedUntilTheRetriesAreSpent) {
    Retries("2", "10");
    TaskManager m;
    Start(m);
    ASSERT_EQ(m.QueueDownload(W(files_ / "r.bin"), L"ws", L"f", 5, 1, 0), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 4);
    std::vector<int> states;
    for (const Note& n : Recorder::Get().For(2)) states.push_back(n.state);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 1, 1, 4}));
    EXPECT_EQ(Recorder::Get().For(2).back().error, 12029);
    EXPECT_TRUE(Listing(files_.path()).empty());  // nothing received, nothing kept
}

// A task that waits for its retry ends in state 3 when everything stops.
TEST_F(TransferManager, StopAllEndsATaskThatWaitsForItsRetry) {
    Retries("3", "600000");
    TaskManager m;
    Start(m);
    ASSERT_EQ(m.QueueDownload(W(files_ / "w.bin"), L"ws", L"f", 5, 1, 0), 0);
    m.WaitForRetries(1);  // its first try has failed
    EXPECT_EQ(m.StopAll(), 1);
    EXPECT_EQ(Recorder::Get().WaitFinal(2), 3);
}

// ---- per-task control ---------------------------------------------------------------------

// A task waiting for its retry is paused (state 3), started again (state 0 under the same id,
// then it runs), and deleted (state 3, then forgotten). Ids the engine does not know are not
// acted on.
TEST_F(TransferManager, WaitingTasksArePausedStartedAndDeletedById) {
    Retries("3", "600000");
    TaskManager m;
    Start(m);
    ASSERT_EQ(m.QueueDownload(W(files_ / "p.bin"), L"ws", L"f", 5, 1, 0), 0);
    // Predicates get the notes under the recorder's lock: they must not ask it again.
    auto starts = [](const std::vector<Note>& notes) {
        int n = 0;
        for (const Note& x : notes) n += (x.id == 2 && x.state == 1) ? 1 : 0;
        return n;
    };
    auto states = [](const std::vector<Note>& notes) {
        std::vector<int> out;
        for (const Note& x : notes)
            if (x.id == 2) out.push_back(x.state);
        return out;
    };
    m.WaitForRetries(1);
    EXPECT_EQ(m.StopTask(2), 1);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 3);
    EXPECT_EQ(m.StopTask(2), 0);  // already paused

    EXPECT_EQ(m.StartTask(2), 1);
    ASSERT_TRUE(
        Recorder::Get().WaitFor([&](const std::vector<Note>& n) { return starts(n) == 2; }));
    m.WaitForRetries(1);
    EXPECT_EQ(m.DeleteTask(2), 1);
    const std::vector<int> expected{0, 1, 3, 0, 1, 3};
    ASSERT_TRUE(Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
        return states(n) == expected;
    })) << ::testing::PrintToString(states(Recorder::Get().Notes()));
    EXPECT_EQ(m.StartTask(2), 0);  // forgotten
    EXPECT_EQ(m.DeleteTask(2), 0);
    EXPECT_EQ(m.StopTask(77), 0);
    EXPECT_EQ(m.StartTask(77), 0);
}

// ---- lifetimes ---------------------------------------------------------------------------

namespace {

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

}  // namespace

// Uninitialize joins every thread of the engine; nothing is delivered afterwards, and the
// engine starts again with Initialize.
TEST_F(TransferManager, UninitializeJoinsEveryThreadAndTheEngineStartsAgain) {
    // A first thread, joined at once: a sanitizer starts its own helper thread with the
    // process's first thread, which must not count as one of the engine's.
    std::thread([] {}).join();
    TaskManager m;
    const int before = ThreadCount();
    Start(m);
    std::filesystem::create_directories(files_ / "Walk/Sub");
    WriteFile(files_ / "Walk/Sub/a.txt", "a");
    ASSERT_EQ(m.QueueUpload(W(files_ / "Walk"), L"ws", L"/Docs"), 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 4);
    EXPECT_GT(ThreadCount(), before);
    EXPECT_EQ(m.Uninitialize(), 1);
    EXPECT_EQ(ThreadCount(), before);

    // Taken, but with no engine running nothing is delivered.
    ASSERT_EQ(m.QueueDownload(W(files_ / "later"), L"ws", L"", 0, 1, 1), 0);
    EXPECT_TRUE(Recorder::Get().For(3).empty());
    Start(m);
    EXPECT_EQ(Recorder::Get().WaitFinal(3), 2);
    ASSERT_EQ(m.QueueDownload(W(files_ / "again"), L"ws", L"", 0, 1, 1), 0);
    EXPECT_EQ(Recorder::Get().WaitFinal(4), 2);
    EXPECT_EQ(m.Uninitialize(), 1);
    EXPECT_EQ(ThreadCount(), before);
}

namespace {

std::atomic<bool> g_threw{false};
std::atomic<int> g_withSignalStack{-1};

// Throws at the first note it sees, records the others.
void ThrowingCallback(const CLOUD_DOC_UD::CloudDocTaskNotify* n) {
    g_withSignalStack = kivo::platform::ThreadSignalStack::ThreadHasOne() ? 1 : 0;
    if (!g_threw.exchange(true)) throw std::runtime_error("boom in the callback");
    Recorder::Callback(n);
}

}  // namespace

// What the callback throws is caught on the notifier and logged; later notes still arrive.
// The notifier, like every thread of the engine, has an alternate signal stack.
TEST_F(TransferManager, ACallbackThatThrowsIsLoggedAndLaterNotesStillArrive) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    SetEngineLogSinkForTesting([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    TaskManager m;
    ASSERT_EQ(m.Initialize(dir_.wpath(), L"127.0.0.1:1"), 1);
    m.SetCallback(&ThrowingCallback);
    ASSERT_EQ(m.QueueDownload(W(files_ / "a"), L"ws", L"", 0, 1, 1), 0);
    EXPECT_EQ(Recorder::Get().WaitFinal(2), 2);  // its state-0 note was the one that threw
    EXPECT_EQ(m.Uninitialize(), 1);
    SetEngineLogSinkForTesting(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("boom in the callback"), std::string::npos) << lines[0];
    EXPECT_EQ(g_withSignalStack.load(), 1);
}
