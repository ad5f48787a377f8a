// The history store udrecords.dat.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_log.h"
#include "task_store.h"
#include "test_util.h"

using namespace zul_ud;
using namespace zul_test;

namespace {

// MakeUpload builds a finished upload in workspace ws1 with size 5. Its local path is "/home/u/"
// followed by the relative name.
UploadTask MakeUpload(int id, const std::wstring& folder, const std::wstring& rel) {
    UploadTask t;
    t.id = id;
    t.workspaceId = L"ws1";
    t.cloudFolderPath = folder;
    t.relativeName = rel;
    t.localPath = L"/home/u/" + rel;
    t.fileSize = 5;
    t.state = CLOUD_DOC_UD::kTaskDone;
    return t;
}

}  // namespace

// Open takes the folder with a trailing slash and creates udrecords.dat inside it. The test then
// opens the file with plain SQLite to check the schema: three tables, an F_TIME column defaulting
// to local time, UTF-16le encoding, and no rows.
TEST(TransferStore, FreshFileHasThreeEmptyTablesUtf16AndCounterOne) {
    TempDir dir;
    TaskStore store;
    auto counter = store.Open(dir.wpath() + L"/");
    ASSERT_TRUE(counter.has_value());
    EXPECT_EQ(*counter, 1);  // the first task then gets id 2
    store.Close();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "udrecords.dat").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name;",
                                 -1, &st, nullptr), SQLITE_OK);
    std::vector<std::string> names;
    std::string doneSql;
    while (sqlite3_step(st) == SQLITE_ROW) {
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (names.back() == "T_DONE_TASKS") doneSql = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    EXPECT_EQ(names, (std::vector<std::string>{"T_DONE_TASKS", "T_DOWNLOADING_TASKS", "T_UPLOADING_TASKS"}));
    EXPECT_NE(doneSql.find("F_TIME NOT NULL DEFAULT (datetime('now','localtime'))"), std::string::npos);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA encoding;", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "UTF-16le");
    sqlite3_finalize(st);
    for (const char* table : {"T_UPLOADING_TASKS", "T_DOWNLOADING_TASKS", "T_DONE_TASKS"}) {
        std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 0) << table;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

TEST(TransferStore, CounterContinuesFromHistory) {
    TempDir dir;
    {
        TaskStore store;
        ASSERT_TRUE(store.Open(dir.wpath() + L"/"));
        for (int id = 1; id <= 40; ++id) ASSERT_TRUE(store.InsertDone(MakeUpload(id, L"/Docs", L"a.txt")));
    }
    TaskStore store;
    auto counter = store.Open(dir.wpath() + L"/");
    ASSERT_TRUE(counter.has_value());
    EXPECT_EQ(*counter, 41);  // the first new task takes 42
}

// The apostrophes in a file name and in a workspace would break SQL built by pasting strings, so
// they check that values are bound. A size of 1 << 33 checks that sizes are stored in 64 bits, and
// the non-ASCII path checks that it round-trips unchanged.
TEST(TransferStore, RowsAreWrittenAsGivenWithBoundParameters) {
    TempDir dir;
    TaskStore store;
    ASSERT_TRUE(store.Open(dir.wpath() + L"/"));
    ASSERT_TRUE(store.InsertDone(MakeUpload(2, L"/Docs", L"it's a.txt")));
    ASSERT_TRUE(store.InsertDone(MakeUpload(3, L"/Docs/", L"Work/Sub/b.txt")));
    DownloadTask d;
    d.id = 4;
    d.workspaceId = L"ws'2";
    d.cloudFileId = L"f00d";
    d.revision = 3;
    d.localPath = L"/home/u/文件 x.bin";
    d.fileSize = 1LL << 33;
    ASSERT_TRUE(store.InsertDone(d));
    ASSERT_FALSE(store.InsertDone(d));  // the same id twice: no row changed

    std::vector<Row> rows = ReadDoneRows(dir / "udrecords.dat");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, 0);
    // For an upload, cloudInfo is the folder, a slash, and the relative name.
    EXPECT_EQ(rows[0].cloudInfo, "/Docs/it's a.txt");
    EXPECT_EQ(rows[0].localPath, "/home/u/it's a.txt");
    // A finished upload is stored with revision 1, while a download keeps its own revision.
    EXPECT_EQ(rows[0].revision, 1);
    // The folder and the name are joined with a slash even when the folder already ends in one. So
    // "/Docs/" plus "Work/Sub/b.txt" gives a double slash.
    EXPECT_EQ(rows[1].cloudInfo, "/Docs//Work/Sub/b.txt");
    EXPECT_EQ(rows[2].type, 1);
    EXPECT_EQ(rows[2].workspace, "ws'2");
    EXPECT_EQ(rows[2].cloudInfo, "f00d");
    EXPECT_EQ(rows[2].revision, 3);
    EXPECT_EQ(rows[2].size, 1LL << 33);
    EXPECT_EQ(rows[2].localPath, "/home/u/文件 x.bin");
    ASSERT_EQ(rows[2].time.size(), 19u);  // YYYY-MM-DD hh:mm:ss
    EXPECT_EQ(rows[2].time[4], '-');
    EXPECT_EQ(rows[2].time[10], ' ');
}

// Load orders rows by time, newest first, and appends them to the list without clearing it.
// Calling it twice therefore gives 8, 7, 8, 7.
TEST(TransferStore, LoadAppendsNewestFirstWithoutClearing) {
    TempDir dir;
    TaskStore store;
    ASSERT_TRUE(store.Open(dir.wpath() + L"/"));
    ASSERT_TRUE(store.InsertDone(MakeUpload(7, L"/Docs", L"old.txt")));
    ASSERT_TRUE(store.InsertDone(MakeUpload(8, L"/Docs", L"new.txt")));
    // Make row 7 older than row 8.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "udrecords.dat").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE T_DONE_TASKS SET F_TIME='2001-01-01 00:00:00' WHERE F_ID=7;", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> list;
    store.Load(list);
    store.Load(list);
    ASSERT_EQ(list.size(), 4u);
    auto it = list.begin();
    EXPECT_EQ(it->taskId, 8);
    EXPECT_EQ(it->cloudFileInfo, L"/Docs/new.txt");
    EXPECT_EQ(it->workspaceId, L"ws1");
    EXPECT_EQ(it->localFullPathName, L"/home/u/new.txt");
    EXPECT_EQ(it->fileSize, 5);
    EXPECT_EQ(it->revision, 1);
    ++it;
    EXPECT_EQ(it->taskId, 7);
    EXPECT_EQ(it->doneTime, L"2001-01-01 00:00:00");
    ++it;
    EXPECT_EQ(it->taskId, 8);
}

// On a store that was never opened, Load leaves the list untouched and InsertDone returns false.
// Open on a folder that does not exist returns no counter.
TEST(TransferStore, NotOpenYieldsNothingAndUnopenableFails) {
    TaskStore store;
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> list;
    store.Load(list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(store.InsertDone(UploadTask{}));
    EXPECT_FALSE(store.Open(L"/nonexistent-folder-kivo/sub/").has_value());
}

// Inserting the same task id twice fails, and the failure is logged exactly once, naming the task.
// The database file and any WAL or SHM files that exist must be read-write for the owner only.
TEST(TransferStore, AFailedHistoryInsertIsLoggedAndTheFileIsPrivate) {
    TempDir dir;
    std::vector<std::string> lines;
    SetEngineLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    {
        TaskStore store;
        ASSERT_TRUE(store.Open(dir.wpath() + L"/"));
        UploadTask t = MakeUpload(7, L"/Docs", L"a.txt");
        EXPECT_TRUE(store.InsertDone(t));
        EXPECT_FALSE(store.InsertDone(t));  // the same id again: the row cannot be written
    }
    SetEngineLogSinkForTesting(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("history row of task 7 was not written"), std::string::npos)
        << lines[0];
    for (const char* name : {"udrecords.dat", "udrecords.dat-wal", "udrecords.dat-shm"}) {
        if (!std::filesystem::exists(dir / name)) continue;  // the journal files come and go
        EXPECT_EQ(std::filesystem::status(dir / name).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    }
}

namespace {

// Descriptors of this process open on `path`.
int OpenDescriptorsOn(const std::string& path) {
    // The count comes from the /proc/self/fd links, so it is Linux-only. A link that cannot be
    // read yields an empty path and is not counted.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string() == path) ++count;
    }
    return count;
}

}  // namespace

// A close that SQLite refuses (a statement still open) never leaves the old connection
// behind when the store is opened again.
TEST(TransferStore, ReopeningNeverLeaksTheConnection) {
    TempDir dir;
    TaskStore store;
    ASSERT_TRUE(store.Open(dir.wpath() + L"/"));
    // A statement left prepared on the store's own connection makes a plain close of that
    // connection fail.
    sqlite3_stmt* pending = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(store.HandleForTesting(), "SELECT * FROM T_DONE_TASKS;", -1,
                                 &pending, nullptr),
              SQLITE_OK);
    std::vector<std::string> lines;
    SetEngineLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    // Opening again must get rid of the old connection despite the open statement, and it logs
    // exactly one line while doing so.
    ASSERT_TRUE(store.Open(dir.wpath() + L"/"));  // finalizes `pending` with the old connection
    SetEngineLogSinkForTesting(nullptr);
    // After the reopen, exactly one descriptor points at the database file. The WAL and SHM files
    // have their own paths and are not counted.
    EXPECT_EQ(OpenDescriptorsOn(dir / "udrecords.dat"), 1);
    EXPECT_EQ(lines.size(), 1u);
    store.Close();
    // Close releases the last descriptor on the file.
    EXPECT_EQ(OpenDescriptorsOn(dir / "udrecords.dat"), 0);
}
