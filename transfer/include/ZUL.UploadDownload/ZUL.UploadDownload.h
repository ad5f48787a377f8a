#pragma once
// ZUL.UploadDownload: the transfer engine of Kivo.
//
// All functions take NUL-terminated wide strings and copy them before they return; none
// lets an exception out. Progress, results and failures of each task arrive through the
// callback, on the engine's notifier thread; error codes turn into text with GetErrorMsg.

#include <cstdint>
#include <list>

#include "ZUL.UploadDownload/CloudDocTypes.h"
#include "ZUL.UploadDownload/Export.h"

namespace CLOUD_DOC_UD {

// Starts the engine: opens the history store "<dataDir>/udrecords.dat" and starts the
// workers. apiHost is "host" or "host:port" (HTTPS). Result 1 when the engine runs, else 0.
ZUL_UD_API int Initialize(const wchar_t* dataDir, const wchar_t* apiHost);
// Stops the engine: transfers in progress end in state 3, waiting tasks are dropped, the
// notifications already made are delivered and every thread of the engine is joined; no
// callback runs after it returns. Initialize starts the engine again. Result 1.
ZUL_UD_API int Uninitialize();
// Every request that starts later sends "Authorization:Bearer <token>".
ZUL_UD_API void SetAccessToken(const wchar_t* token);
// A null pointer keeps the current callback.
ZUL_UD_API void SetCloudDocTaskCallBack(CloudDocTaskCallBack callback);

// Queues one upload per file: a file, or a folder with everything below it.
// Result 0 when the request is taken, -1 when it is rejected (missing path or workspace).
ZUL_UD_API int UploadFileByFolderPath(const wchar_t* localPath, const wchar_t* workspaceId,
                                      const wchar_t* cloudFolderPath);
// Queues one download. With isFolder nonzero the local folder is created at once and the
// task only records it (state 4 with the error code when it cannot be made, or when a file
// or link of that name is in the way). A local path with a ".." component ends in state 4
// with code 87 without touching the disk. Result 0 when the request is taken, -1 when it is
// rejected.
ZUL_UD_API int DownloadFileById(const wchar_t* localPath, const wchar_t* workspaceId,
                                const wchar_t* cloudFileId, const int64_t& fileSize,
                                int revision, int isFolder);
// Queues the download of one file whose content has the SHA-256 `digest` (64 lowercase hex
// digits, as the service's file record gives it): the finished file takes its name only when
// it matches, else the task ends in state 4 with code 18002. Any other digest text (or null)
// means no check. Otherwise as DownloadFileById with isFolder 0.
ZUL_UD_API int DownloadFileByIdWithDigest(const wchar_t* localPath, const wchar_t* workspaceId,
                                          const wchar_t* cloudFileId, const int64_t& fileSize,
                                          int revision, const wchar_t* digest);
// Not offered: result -1.
ZUL_UD_API int DownloadFolderById(const wchar_t* localPath, const wchar_t* workspaceId,
                                  const wchar_t* cloudFolderId);

// Per-task control; result 1 when the task was acted on, else 0. Notes arrive as usual.
// StopTask(id) pauses a waiting or running task, or one waiting for a retry: it ends in state 3
// (a download keeps what it received). StartTask(id) queues a task that ended in state 3 or 4
// again under the same id (a state-0 note, then the usual notes; a download continues from
// what it received). DeleteTask(id) stops the task if needed (a state-3 note), removes what a
// download received so far, and forgets the task (StartTask no longer knows it).
// StopTask(-1) stops every transfer (state 3) and shuts the workers down; result 1.
ZUL_UD_API int StartTask(int taskId);
ZUL_UD_API int StopTask(int taskId);
ZUL_UD_API int DeleteTask(int taskId);

// Limits the engine's total speed in each direction, in bytes per second (0: no limit), shared
// by the transfers running in that direction; running transfers follow a change within about
// a second. Both are off until set.
ZUL_UD_API void SetSpeedLimits(int64_t uploadBytesPerSecond, int64_t downloadBytesPerSecond);

// Message text for an error code, in English or Chinese by the user's locale
// (LC_ALL / LC_MESSAGES / LANG starting with "zh"), the system's text otherwise.
// Result 1 when a text (with its NUL) fitted into the buffer, else 0.
ZUL_UD_API int GetErrorMsg(int errorCode, wchar_t* buffer, uint32_t bufferSize);

// Appends the history, newest first. Result 1.
ZUL_UD_API int LoadHistoryDoneTasks(std::list<CloudDocDoneTaskInfo>& tasks);

}  // namespace CLOUD_DOC_UD
