// The task manager without a service: ids, queue order, folder and zero-byte downloads,
// start failures, the folder walk, StopTask(-1). The API host is a closed port, so every
// request fails at once with 12029.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ZUL.UploadDownload/ZUL.UploadDownload.h"
#include "task_manager.h"
#include "task_store.h"
#include "test_util.h"

using namespace zul_ud;
using namespace zul_test;

namespace {

class TransferManager : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Get().Clear(); }
    void Start(TaskManager& m) {
        ASSERT_EQ(m.Initialize(dir_.wpath(), L"127.0.0.1:1"), 1);
        m.SetAccessToken(L"t");
        m.SetCallback(&Recorder::Callback);
    }
    std::string Db() { return dir_ / "udrecords.dat"; }
    TempDir dir_;
    TempDir files_;
};

void OtherCallback(const CLOUD_DOC_UD::CloudDocTaskNotify*) {}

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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Recorder::Get().Notes().empty());
    EXPECT_EQ(m.CurrentCounter(), 1);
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
    ASSERT_EQ(m.QueueUpload(W(work + "/"), L"ws", L"/Docs"), 0);  // trailing "/" dropped
    ASSERT_EQ(Recorder::Get().WaitFinal(2), 4);
    ASSERT_EQ(Recorder::Get().WaitFinal(3), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::map<std::wstring, std::wstring> folders;  // local name -> cloud folder
    for (const Note& n : Recorder::Get().Notes())
        if (n.state == 4) folders[n.name] = n.cloudFolder;
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[L"a.txt"], L"/Docs/Work");
    EXPECT_EQ(folders[L"b.txt"], L"/Docs/Work/Sub");
    EXPECT_EQ(m.CurrentCounter(), 3);  // no more tasks than files
}

TEST_F(TransferManager, AfterStopAllRequestsAreQueuedButNeverStart) {
    TaskManager m;
    Start(m);
    EXPECT_EQ(m.StopAll(), 1);
    WriteFile(files_ / "a.txt", "a");
    ASSERT_EQ(m.QueueUpload(W(files_ / "a.txt"), L"ws", L"/Docs"), 0);
    ASSERT_EQ(m.QueueDownload(W(files_ / "d"), L"ws", L"f", 10, 1, 0), 0);
    ASSERT_TRUE(Recorder::Get().WaitFor([](const std::vector<Note>& n) { return n.size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Recorder::Get().For(3).empty());
}

TEST_F(TransferManager, RequestsBeforeInitializeWaitForIt) {
    TaskManager m;
    m.SetCallback(&Recorder::Callback);
    ASSERT_EQ(m.QueueDownload(W(files_ / "early"), L"ws", L"", 0, 1, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Recorder::Get().Notes().empty());  // no notifier yet
    ASSERT_EQ(m.Initialize(dir_.wpath(), L"127.0.0.1:1"), 1);
    // The counter was reseeded by Initialize; the early task kept its id 2.
    EXPECT_EQ(Recorder::Get().WaitFinal(2), 2);
}

TEST(TransferExports, PerTaskCallsActOnNothingAndHistoryBeforeInitializeIsEmpty) {
    // The process-wide engine of this test program is never initialized.
    EXPECT_EQ(CLOUD_DOC_UD::StartTask(5), 1);
    EXPECT_EQ(CLOUD_DOC_UD::StopTask(5), 1);
    EXPECT_EQ(CLOUD_DOC_UD::DeleteTask(5), 1);
    EXPECT_EQ(CLOUD_DOC_UD::DownloadFolderById(L"/tmp/x", L"ws", L"folder"), -1);
    EXPECT_EQ(CLOUD_DOC_UD::Uninitialize(), 1);
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> history(1);
    EXPECT_EQ(CLOUD_DOC_UD::LoadHistoryDoneTasks(history), 1);
    EXPECT_EQ(history.size(), 1u);  // appended to, never cleared
    CLOUD_DOC_UD::CloudDocDoneTaskInfo copy = history.front();
    EXPECT_EQ(copy.taskId, 0);
    EXPECT_TRUE(copy.doneTime.empty());
}
