#pragma once
// Records that cross the boundary of the transfer engine.

#include <cstdint>
#include <string>

#include "ZUL.UploadDownload/Export.h"

namespace CLOUD_DOC_UD {

// Task type: the same values as F_TYPE of the history.
enum TaskType : int { kTaskUpload = 0, kTaskDownload = 1 };

// Task state.
enum TaskState : int {
    kTaskWaiting = 0,
    kTaskTransferring = 1,
    kTaskDone = 2,
    kTaskStopped = 3,
    kTaskFailed = 4,
};

// A snapshot of one task, lent to the callback for the duration of one call.
// The strings are owned by the record and stay valid as long as the record.
class ZUL_UD_API CloudDocTaskNotify {
public:
    virtual ~CloudDocTaskNotify();
    virtual int GetTaskId() const = 0;
    virtual int GetTaskType() const = 0;
    virtual const wchar_t* GetWorkspaceId() const = 0;
    // Download: the cloud file id; upload: empty.
    virtual const wchar_t* GetCloudFileId() const = 0;
    // Upload in state 2 or 4: the cloud folder that holds the file ("/Docs/Work/Sub"); else empty.
    virtual const wchar_t* GetCloudFolderPath() const = 0;
    // Last component of the local full path.
    virtual const wchar_t* GetLocalFileName() const = 0;
    // State 2 or 4: the local folder of the full path, ending with "/"; else empty.
    virtual const wchar_t* GetLocalFolder() const = 0;
    virtual int64_t GetFileSize() const = 0;
    virtual int64_t GetDoneSize() const = 0;
    virtual int GetState() const = 0;
    virtual int GetErrorCode() const = 0;
    // Upload: the server's answer (once answered); download: empty.
    virtual const wchar_t* GetResponseText() const = 0;
};

// One row of the history of finished transfers (T_DONE_TASKS).
class ZUL_UD_API CloudDocDoneTaskInfo {
public:
    CloudDocDoneTaskInfo();
    CloudDocDoneTaskInfo(const CloudDocDoneTaskInfo& other);
    CloudDocDoneTaskInfo& operator=(const CloudDocDoneTaskInfo& other);
    ~CloudDocDoneTaskInfo();

    int32_t taskId;
    int32_t taskType;
    std::wstring doneTime;           // "YYYY-MM-DD hh:mm:ss", local time
    std::wstring workspaceId;
    std::wstring cloudFileInfo;      // upload: cloud folder + "/" + relative name; download: file id
    std::wstring localFullPathName;
    int64_t fileSize;
    int32_t revision;                // upload: 1; download: the revision downloaded
};

// The transfer callback: runs on the engine's notifier thread, one record at a time.
typedef void (*CloudDocTaskCallBack)(const CloudDocTaskNotify* notify);

}  // namespace CLOUD_DOC_UD
