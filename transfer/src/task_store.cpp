/*
 * Keeps the transfer history in the SQLite file udrecords.dat behind one connection guarded by
 * mutex_. Open closes any earlier connection, creates the three tables when absent and returns the
 * next free task id from T_DONE_TASKS. The two InsertDone overloads feed Insert, which writes one
 * finished-transfer row with bound parameters, and Load reads every row back newest first. Public
 * methods take mutex_, while CloseLocked and Exec expect it to be held already. Text crosses
 * SQLite as UTF-16 in both directions and is converted to and from std::wstring.
 */
#include "task_store.h"

#include <sqlite3.h>

#include "common.h"
#include "engine_log.h"
#include "paths.h"
#include "platform/files.h"
#include "platform/sqlite_close.h"
#include "platform/text.h"

namespace zul_ud {

using kivo::platform::Utf16ToWide;
using kivo::platform::WideToUtf16;

const char* const TaskStore::kCreateUploading =
    "CREATE TABLE if not exists T_UPLOADING_TASKS(F_ID INT PRIMARY KEY NOT NULL, "
    "F_WORKSPACE_ID CHAR(32) NOT NULL, F_CLOUD_PATH_NAME BLOB NOT NULL, "
    "F_LOCAL_FULL_PATH_NAME BLOB NOT NULL, F_STATE TINYINT NOT NULL, "
    "F_FILE_SIZE BIGINT NOT NULL, F_DONE_SIZE BIGINT NOT NULL, F_ERROR_CODE INT NOT NULL);";
const char* const TaskStore::kCreateDownloading =
    "CREATE TABLE if not exists T_DOWNLOADING_TASKS(F_ID INT PRIMARY KEY NOT NULL, "
    "F_WORKSPACE_ID CHAR(32) NOT NULL, F_CLOUD_FILE_ID CHAR(32) NOT NULL, F_REVISION INT NOT NULL, "
    "F_LOCAL_FULL_PATH_NAME BLOB NOT NULL, F_STATE TINYINT NOT NULL, F_FILE_SIZE BIGINT NOT NULL, "
    "F_DONE_SIZE BIGINT NOT NULL, F_ERROR_CODE INT NOT NULL);";
// Insert binds by position and Load reads by column index 0 to 7, both in this column order;
// F_TIME is filled by Insert with local time text, which Load sorts on.
const char* const TaskStore::kCreateDone =
    "CREATE TABLE if not exists T_DONE_TASKS(F_ID INT PRIMARY KEY NOT NULL, "
    "F_TYPE TINYINT NOT NULL, F_WORKSPACE_ID CHAR(32) NOT NULL, F_CLOUD_FILE_INFO BLOB NOT NULL, "
    "F_LOCAL_FULL_PATH_NAME BLOB NOT NULL, F_FILE_SIZE BIGINT NOT NULL, F_REVISION INT NOT NULL, "
    "F_TIME NOT NULL DEFAULT (datetime('now','localtime')));";

namespace {

// A NULL column yields an empty string; the byte count is read after the UTF-16 text so it matches
// that conversion.
std::wstring ColumnText(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_text16(st, col);
    if (!p) return {};
    int bytes = sqlite3_column_bytes16(st, col);
    // The length is in bytes, so it is halved for char16_t units: 10 bytes give 5 units.
    return Utf16ToWide(std::u16string_view(static_cast<const char16_t*>(p), bytes / 2));
}

void BindText(sqlite3_stmt* st, int index, const std::wstring& text) {
    std::u16string u16 = WideToUtf16(text);
    // SQLITE_TRANSIENT makes SQLite keep its own copy, which is needed because u16 is destroyed
    // when BindText returns; the length is given in bytes, hence size times 2.
    sqlite3_bind_text16(st, index, u16.data(), static_cast<int>(u16.size() * 2), SQLITE_TRANSIENT);
}

}  // namespace

TaskStore::~TaskStore() { Close(); }

bool TaskStore::IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ != nullptr;
}

void TaskStore::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
}

// Caller holds mutex_; a nonzero close result is only logged, never retried.
void TaskStore::CloseLocked() {
    // The connection is never kept alive behind a failed close (nor replaced and leaked).
    if (int rc = kivo::platform::CloseSqlite(db_)) {
        LogEngineError("udrecords.dat was busy when closed (" + std::to_string(rc) + ")");
    }
}

int TaskStore::Exec(const char* sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // Finalizing a null statement after a failed prepare does nothing, so this runs on every path.
    sqlite3_finalize(st);
    return rc;
}

std::optional<int32_t> TaskStore::Open(const std::wstring& dataDir) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Open first drops the current connection, so no handle is kept from an earlier call.
    CloseLocked();
    // Private to the user before SQLite creates it (its journal files take the same mode).
    kivo::platform::EnsurePrivateFile(dataDir + L"udrecords.dat");
    // dataDir must end with a separator, or the name is glued onto the last folder name.
    std::u16string path = WideToUtf16(dataDir + L"udrecords.dat");
    sqlite3* db = nullptr;
    // sqlite3_open16 can hand back a handle even on failure; it is closed here, and db stays null
    // only when no memory could be had.
    if (sqlite3_open16(path.c_str(), &db) != SQLITE_OK) {
        LogEngineError(std::string("udrecords.dat cannot be opened: ") +
                       (db ? sqlite3_errmsg(db) : "no memory"));
        kivo::platform::CloseSqlite(db);
        return std::nullopt;
    }
    db_ = db;
    // Waits up to 60000 ms, that is 60 s, on a locked database before a statement reports busy.
    sqlite3_busy_timeout(db_, 60000);
    // One row per finished transfer: a write-ahead log with normal synchronisation commits
    // without waiting for the disk each time (a crash may lose the last rows, never the file).
    Exec("PRAGMA journal_mode=WAL;");
    Exec("PRAGMA synchronous=NORMAL;");
    Exec(kCreateUploading);  // a failing CREATE is ignored
    Exec(kCreateDownloading);
    Exec(kCreateDone);
    // With no rows MAX(F_ID) is NULL, which sqlite3_column_int reads as 0, so the counter is 0 + 1
    // = 1; with ids up to 7 it is 8; a failed prepare also leaves 1.
    int32_t counter = 1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT MAX(F_ID) FROM T_DONE_TASKS;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        counter = sqlite3_column_int(st, 0) + 1;
    }
    sqlite3_finalize(st);
    return counter;
}

bool TaskStore::Insert(int32_t id, int type, const std::wstring& workspaceId,
                       const std::wstring& cloudInfo, const std::wstring& localPath, int64_t size,
                       int32_t revision) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A closed store logs and reports failure without calling into SQLite.
    if (!db_) {
        LogEngineError("the history row of task " + std::to_string(id) +
                       " was not written: the store is closed");
        return false;
    }
    sqlite3_stmt* st = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db_,
                           "INSERT INTO T_DONE_TASKS VALUES(?,?,?,?,?,?,?,datetime('now','localtime'));",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, id);
        sqlite3_bind_int(st, 2, type);
        BindText(st, 3, workspaceId);
        BindText(st, 4, cloudInfo);
        BindText(st, 5, localPath);
        sqlite3_bind_int64(st, 6, size);
        sqlite3_bind_int(st, 7, revision);
        // Success needs both a finished step and exactly one changed row; a duplicate F_ID breaks
        // the primary key and the step fails.
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db_) == 1;
    }
    if (!ok) {
        // The transfer still ends as done; only its history row is missing.
        LogEngineError("the history row of task " + std::to_string(id) +
                       " was not written: " + sqlite3_errmsg(db_));
    }
    sqlite3_finalize(st);
    return ok;
}

bool TaskStore::InsertDone(const UploadTask& t) {
    // Uploads always store revision 1 and a cloud description built from folder and relative name;
    // downloads store the cloud file id and the task's revision.
    return Insert(t.id, CLOUD_DOC_UD::kTaskUpload, t.workspaceId,
                  HistoryCloudInfo(t.cloudFolderPath, t.relativeName), t.localPath, t.fileSize, 1);
}

bool TaskStore::InsertDone(const DownloadTask& t) {
    return Insert(t.id, CLOUD_DOC_UD::kTaskDownload, t.workspaceId, t.cloudFileId, t.localPath,
                  t.fileSize, t.revision);
}

// Appends without clearing out; a closed store leaves it unchanged.
void TaskStore::Load(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return;
    sqlite3_stmt* st = nullptr;
    // datetime text sorts like the time itself, so a text sort gives newest first; rows with the
    // same second come in no fixed order.
    if (sqlite3_prepare_v2(db_, "SELECT * FROM T_DONE_TASKS ORDER BY F_TIME DESC;", -1, &st,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            CLOUD_DOC_UD::CloudDocDoneTaskInfo info;
            info.taskId = sqlite3_column_int(st, 0);
            info.taskType = sqlite3_column_int(st, 1);
            info.workspaceId = ColumnText(st, 2);
            info.cloudFileInfo = ColumnText(st, 3);
            info.localFullPathName = ColumnText(st, 4);
            info.fileSize = sqlite3_column_int64(st, 5);
            info.revision = sqlite3_column_int(st, 6);
            info.doneTime = ColumnText(st, 7);
            out.push_back(info);
        }
    }
    sqlite3_finalize(st);
}

}  // namespace zul_ud
