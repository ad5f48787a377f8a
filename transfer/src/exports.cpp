// The exported functions of ZUL.UploadDownload.

#include "ZUL.UploadDownload/ZUL.UploadDownload.h"

#include <exception>
#include <string>

#include "engine_log.h"
#include "messages.h"
#include "common.h"
#include "task_manager.h"

namespace {

// A null pointer from the caller becomes an empty string, so the task manager never receives null
// text.
std::wstring Text(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

// Nothing thrown leaves the library: a call that fails this way is logged and answers with
// its failure value.
template <typename Result, typename Call>
Result Guarded(const char* name, Result failure, Call&& call) {
    // The call's return is converted to Result, and the same type is returned after a caught
    // exception, so the lambda and the failure value must agree in type.
    try {
        return call();
    } catch (const std::exception& e) {
        zul_ud::LogEngineError(std::string(name) + " failed: " + e.what());
    } catch (...) {
        zul_ud::LogEngineError(std::string(name) + " failed");
    }
    return failure;
}

// The task manager (and with it the block pool) is built when the library is loaded.
[[maybe_unused]] const bool g_loaded = (zul_ud::TaskManager::Instance(), true);

}  // namespace

namespace CLOUD_DOC_UD {

int Initialize(const wchar_t* dataDir, const wchar_t* apiHost) {
    // Each entry picks its own failure value: 0 here, 1 for Uninitialize and LoadHistoryDoneTasks,
    // and -1 for the queueing calls. It is what the caller receives after an exception.
    return Guarded("Initialize", 0, [&] {
        return zul_ud::TaskManager::Instance().Initialize(Text(dataDir), Text(apiHost));
    });
}

int Uninitialize() {
    return Guarded("Uninitialize", 1,
                   [] { return zul_ud::TaskManager::Instance().Uninitialize(); });
}

void SetAccessToken(const wchar_t* token) {
    // The lambda returns a dummy 0 only so Guarded can deduce a result type; the exported function
    // discards it.
    Guarded("SetAccessToken", 0, [&] {
        zul_ud::TaskManager::Instance().SetAccessToken(Text(token));
        return 0;
    });
}

void SetCloudDocTaskCallBack(CloudDocTaskCallBack callback) {
    zul_ud::TaskManager::Instance().SetCallback(callback);
}

int UploadFileByFolderPath(const wchar_t* localPath, const wchar_t* workspaceId,
                           const wchar_t* cloudFolderPath) {
    return Guarded("UploadFileByFolderPath", -1, [&] {
        return zul_ud::TaskManager::Instance().QueueUpload(Text(localPath), Text(workspaceId),
                                                           Text(cloudFolderPath));
    });
}

int DownloadFileById(const wchar_t* localPath, const wchar_t* workspaceId,
                     const wchar_t* cloudFileId, const int64_t& fileSize, int revision,
                     int isFolder) {
    // Whatever QueueDownload returns is passed on unchanged; the result is -1 only when it throws.
    return Guarded("DownloadFileById", -1, [&] {
        return zul_ud::TaskManager::Instance().QueueDownload(
            Text(localPath), Text(workspaceId), Text(cloudFileId), fileSize, revision, isFolder);
    });
}

int DownloadFileByIdWithDigest(const wchar_t* localPath, const wchar_t* workspaceId,
                               const wchar_t* cloudFileId, const int64_t& fileSize, int revision,
                               const wchar_t* digest) {
    return Guarded("DownloadFileByIdWithDigest", -1, [&] {
        // isFolder is fixed at 0, and the wide digest is converted to UTF-8 before queueing; a
        // null digest becomes an empty string.
        return zul_ud::TaskManager::Instance().QueueDownload(
            Text(localPath), Text(workspaceId), Text(cloudFileId), fileSize, revision, 0,
            zul_ud::ToUtf8(Text(digest)));
    });
}

int DownloadFolderById(const wchar_t*, const wchar_t*, const wchar_t*) { return -1; }

int StartTask(int taskId) {
    return Guarded("StartTask", 0,
                   [&] { return zul_ud::TaskManager::Instance().StartTask(taskId); });
}

int StopTask(int taskId) {
    // Task id -1 stops every task, and any other id stops just that task; the two paths report an
    // exception as 1 and 0 respectively.
    if (taskId == -1)
        return Guarded("StopTask", 1, [] { return zul_ud::TaskManager::Instance().StopAll(); });
    return Guarded("StopTask", 0, [&] { return zul_ud::TaskManager::Instance().StopTask(taskId); });
}

int DeleteTask(int taskId) {
    return Guarded("DeleteTask", 0,
                   [&] { return zul_ud::TaskManager::Instance().DeleteTask(taskId); });
}

void SetSpeedLimits(int64_t uploadBytesPerSecond, int64_t downloadBytesPerSecond) {
    Guarded("SetSpeedLimits", 0, [&] {
        zul_ud::TaskManager::Instance().SetSpeedLimits(uploadBytesPerSecond,
                                                       downloadBytesPerSecond);
        return 0;
    });
}

int GetErrorMsg(int errorCode, wchar_t* buffer, uint32_t bufferSize) {
    // The language is read from the environment at each call, so a change to LANG is seen at the
    // next call; the result is 0 when no text is found or the buffer is too small.
    return Guarded("GetErrorMsg", 0, [&] {
        return zul_ud::ErrorMessage(errorCode, zul_ud::UserLanguage(), buffer, bufferSize);
    });
}

int LoadHistoryDoneTasks(std::list<CloudDocDoneTaskInfo>& tasks) {
    // Fills the caller's list in place; an exception yields 1.
    return Guarded("LoadHistoryDoneTasks", 1,
                   [&] { return zul_ud::TaskManager::Instance().LoadHistory(tasks); });
}

}  // namespace CLOUD_DOC_UD
