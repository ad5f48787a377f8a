/*
 * Builds the snapshots handed to notification listeners by copying an upload or download task's
 * fields at construction. Folder fields are filled only once a task has ended as done or failed.
 * The CloudDocDoneTaskInfo special members are defined out of line here.
 */
#include "tasks.h"

#include "paths.h"

namespace zul_ud {

namespace {
// Only done and failed count as ended; stopped and every other state do not.
bool Ended(int state) {
    return state == CLOUD_DOC_UD::kTaskDone || state == CLOUD_DOC_UD::kTaskFailed;
}
}  // namespace

CloudDocTaskNotifyImpl::CloudDocTaskNotifyImpl(const UploadTask& t)
    : id_(t.id), type_(CLOUD_DOC_UD::kTaskUpload), workspaceId_(t.workspaceId),
      localFileName_(LocalFileName(t.localPath)), responseText_(t.responseText),
      fileSize_(t.fileSize), doneSize_(t.doneSize), state_(t.state), errorCode_(t.errorCode) {
    // Running or stopped uploads report an empty cloud folder and local folder.
    if (Ended(t.state)) {
        cloudFolderPath_ = CloudFolderOfUpload(t.cloudFolderPath, t.relativeName);
        localFolder_ = LocalFolder(t.localPath);
    }
}

CloudDocTaskNotifyImpl::CloudDocTaskNotifyImpl(const DownloadTask& t)
    : id_(t.id), type_(CLOUD_DOC_UD::kTaskDownload), workspaceId_(t.workspaceId),
      cloudFileId_(t.cloudFileId), localFileName_(LocalFileName(t.localPath)),
      fileSize_(t.fileSize), doneSize_(t.doneSize), state_(t.state), errorCode_(t.errorCode) {
    // Downloads never set cloudFolderPath_ or responseText_, so those getters return empty
    // strings.
    if (Ended(t.state)) localFolder_ = LocalFolder(t.localPath);
}

}  // namespace zul_ud

namespace CLOUD_DOC_UD {

CloudDocTaskNotify::~CloudDocTaskNotify() = default;

// The numeric fields start at zero; the wide strings start empty.
CloudDocDoneTaskInfo::CloudDocDoneTaskInfo() : taskId(0), taskType(0), fileSize(0), revision(0) {}
CloudDocDoneTaskInfo::CloudDocDoneTaskInfo(const CloudDocDoneTaskInfo& other) = default;
CloudDocDoneTaskInfo& CloudDocDoneTaskInfo::operator=(const CloudDocDoneTaskInfo& other) = default;
CloudDocDoneTaskInfo::~CloudDocDoneTaskInfo() = default;

}  // namespace CLOUD_DOC_UD
