#pragma once
// The history store udrecords.dat: three tables, the task-id counter's seed,
// finished transfers written with bound parameters.

#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "ZUL.UploadDownload/CloudDocTypes.h"
#include "tasks.h"

struct sqlite3;

namespace zul_ud {

class TaskStore {
public:
    TaskStore() = default;
    ~TaskStore();
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;

    // Opens <dataDir>udrecords.dat (dataDir ends with "/"), creates the tables and returns
    // MAX(F_ID)+1 (1 for an empty history); nothing when the file cannot be opened.
    std::optional<int32_t> Open(const std::wstring& dataDir);
    void Close();
    bool IsOpen();

    // One T_DONE_TASKS row; true when exactly one row changed.
    bool InsertDone(const UploadTask& task);
    bool InsertDone(const DownloadTask& task);

    // Appends every row, newest first.
    void Load(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& out);

    static const char* const kCreateUploading;
    static const char* const kCreateDownloading;
    static const char* const kCreateDone;

private:
    bool Insert(int32_t id, int type, const std::wstring& workspaceId, const std::wstring& cloudInfo,
                const std::wstring& localPath, int64_t size, int32_t revision);
    int Exec(const char* sql);
    void CloseLocked();

public:
    // The connection (tests that make it fail).
    sqlite3* HandleForTesting() { return db_; }

private:
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace zul_ud
