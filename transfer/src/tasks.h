#pragma once
// Tasks held by the task manager and the notification snapshot.

#include <cstdint>
#include <string>

#include "ZUL.UploadDownload/CloudDocTypes.h"

namespace zul_ud {

struct UploadTask {
    int32_t id = 0;
    std::wstring workspaceId;
    std::wstring localPath;         // absolute local path of the file
    int64_t fileSize = 0;
    int64_t doneSize = 0;
    int32_t state = CLOUD_DOC_UD::kTaskWaiting;
    int32_t errorCode = 0;
    std::wstring cloudFolderPath;   // target folder in the workspace
    std::wstring relativeName;      // file name, or path below the uploaded folder ("Work/Sub/b.txt")
    std::wstring responseText;      // first part of the server's answer
    int32_t attempt = 0;            // retries after passing faults so far
};

struct DownloadTask {
    int32_t id = 0;
    std::wstring workspaceId;
    std::wstring localPath;         // absolute local target path
    int64_t fileSize = 0;
    int64_t doneSize = 0;
    int32_t state = CLOUD_DOC_UD::kTaskWaiting;
    int32_t errorCode = 0;
    std::wstring cloudFileId;
    int32_t revision = 0;
    int32_t isFolder = 0;
    // Set when the request was taken but cannot be carried out (a target that leaves its
    // folder, a folder that could not be made): the task fails with this code at its start,
    // without touching the disk.
    int32_t refuseCode = 0;
    // The SHA-256 of the content as the service's file record gives it (64 lowercase hex
    // digits), checked before the file takes the target's name; anything else: no check.
    std::string digest;
    int32_t attempt = 0;            // retries after passing faults so far
};

class CloudDocTaskNotifyImpl final : public CLOUD_DOC_UD::CloudDocTaskNotify {
public:
    explicit CloudDocTaskNotifyImpl(const UploadTask& task);
    explicit CloudDocTaskNotifyImpl(const DownloadTask& task);

    int GetTaskId() const override { return id_; }
    int GetTaskType() const override { return type_; }
    const wchar_t* GetWorkspaceId() const override { return workspaceId_.c_str(); }
    const wchar_t* GetCloudFileId() const override { return cloudFileId_.c_str(); }
    const wchar_t* GetCloudFolderPath() const override { return cloudFolderPath_.c_str(); }
    const wchar_t* GetLocalFileName() const override { return localFileName_.c_str(); }
    const wchar_t* GetLocalFolder() const override { return localFolder_.c_str(); }
    int64_t GetFileSize() const override { return fileSize_; }
    int64_t GetDoneSize() const override { return doneSize_; }
    int GetState() const override { return state_; }
    int GetErrorCode() const override { return errorCode_; }
    const wchar_t* GetResponseText() const override { return responseText_.c_str(); }

private:
    int id_ = 0;
    int type_ = 0;
    std::wstring workspaceId_, cloudFileId_, cloudFolderPath_, localFileName_, localFolder_,
        responseText_;
    int64_t fileSize_ = 0, doneSize_ = 0;
    int state_ = 0, errorCode_ = 0;
};

}  // namespace zul_ud
