// The exported functions of ZUL.UploadDownload.

#include "ZUL.UploadDownload/ZUL.UploadDownload.h"

#include "messages.h"
#include "task_manager.h"

namespace {

std::wstring Text(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

// The task manager (and with it the block pool) is built when the library is loaded.
[[maybe_unused]] const bool g_loaded = (zul_ud::TaskManager::Instance(), true);

}  // namespace

namespace CLOUD_DOC_UD {

int Initialize(const wchar_t* dataDir, const wchar_t* apiHost) {
    return zul_ud::TaskManager::Instance().Initialize(Text(dataDir), Text(apiHost));
}

int Uninitialize() { return 1; }

void SetAccessToken(const wchar_t* token) {
    zul_ud::TaskManager::Instance().SetAccessToken(Text(token));
}

void SetCloudDocTaskCallBack(CloudDocTaskCallBack callback) {
    zul_ud::TaskManager::Instance().SetCallback(callback);
}

int UploadFileByFolderPath(const wchar_t* localPath, const wchar_t* workspaceId,
                           const wchar_t* cloudFolderPath) {
    return zul_ud::TaskManager::Instance().QueueUpload(Text(localPath), Text(workspaceId),
                                                       Text(cloudFolderPath));
}

int DownloadFileById(const wchar_t* localPath, const wchar_t* workspaceId,
                     const wchar_t* cloudFileId, const int64_t& fileSize, int revision,
                     int isFolder) {
    return zul_ud::TaskManager::Instance().QueueDownload(Text(localPath), Text(workspaceId),
                                                         Text(cloudFileId), fileSize, revision,
                                                         isFolder);
}

int DownloadFolderById(const wchar_t*, const wchar_t*, const wchar_t*) { return -1; }

int StartTask(int) { return 1; }

int StopTask(int taskId) {
    if (taskId == -1) return zul_ud::TaskManager::Instance().StopAll();
    return 1;
}

int DeleteTask(int) { return 1; }

int GetErrorMsg(int errorCode, wchar_t* buffer, uint32_t bufferSize) {
    return zul_ud::ErrorMessage(errorCode, zul_ud::UserLanguage(), buffer, bufferSize);
}

int LoadHistoryDoneTasks(std::list<CloudDocDoneTaskInfo>& tasks) {
    return zul_ud::TaskManager::Instance().LoadHistory(tasks);
}

}  // namespace CLOUD_DOC_UD
