#include "download_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "engine_log.h"
#include "errors.h"
#include "part_files.h"
#include "paths.h"
#include "response_head.h"
#include "task_manager.h"

namespace zul_ud {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives the file its final size before any data arrives and refuses a download that cannot
// fit. The file is sparse: fallocate(2) would reserve the blocks, but writing into the
// reserved (unwritten) extents costs several times the CPU of plain writes on ext4.
int Preallocate(int fd, int64_t size) {
    if (size <= 0) return 0;
    struct statvfs vfs;
    if (::fstatvfs(fd, &vfs) == 0 && vfs.f_frsize > 0 &&
        static_cast<unsigned long long>(size) / vfs.f_frsize > vfs.f_bavail) {
        return ENOSPC;
    }
    return ::ftruncate(fd, size) == 0 ? 0 : errno;
}

}  // namespace

DownloadClient::~DownloadClient() {
    Shutdown();
    ClearSegments();
    Pool().Return(current_);
    current_ = nullptr;
}

void DownloadClient::ClearSegments() {
    std::deque<Segment> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(segments_);
    }
    for (const Segment& s : left)
        if (s.last) Pool().Return(s.block);  // earlier segments' blocks belong to their last
}

void DownloadClient::FailAtStart(int code) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    task_.state = CLOUD_DOC_UD::kTaskFailed;
    task_.errorCode = code;
    manager_.Notify(task_);
}

DownloadClient::StartResult DownloadClient::Start(const DownloadTask& task) {
    std::lock_guard<std::mutex> life(lifeMutex_);
    if (shut_) return StartResult::kRejected;
    task_ = task;
    tempPath_.clear();
    targetPath_ = ToUtf8(task_.localPath);

    if (task_.refuseCode) {
        FailAtStart(task_.refuseCode);
        return StartResult::kFailed;
    }
    if (task_.isFolder) {  // the folder was created when the task was queued
        task_.state = CLOUD_DOC_UD::kTaskDone;
        task_.errorCode = 0;
        manager_.Notify(task_);
        return StartResult::kFinished;
    }

    struct stat st;
    if (::stat(targetPath_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        FailAtStart(kErrAccessDenied);
        return StartResult::kFailed;
    }
    // The part file lives in the target's folder, so the final rename stays on one file
    // system, and an existing file of the target's name is untouched until then.
    int fd = CreatePartFile(targetPath_, tempPath_);
    if (fd < 0) {
        FailAtStart(MapErrno(errno, /*missingIsFolder=*/true));
        return StartResult::kFailed;
    }
    fd_ = fd;

    if (int err = Preallocate(fd_, task_.fileSize)) {
        FailAtStart(MapErrno(err));
        return StartResult::kFailed;
    }
    if (task_.fileSize == 0) {  // the empty file is the whole download: no request
        task_.errorCode = 0;
        Finish(Result::kDone);
        return StartResult::kFinished;
    }
    task_.state = CLOUD_DOC_UD::kTaskTransferring;
    task_.errorCode = 0;
    task_.doneSize = 0;
    manager_.Notify(task_);
    ClearSegments();
    Launch();
    return StartResult::kStarted;
}

bool DownloadClient::PushSegment(bool last, bool wait) {
    DataBlock* block = current_;
    Segment segment{block, handed_, block->count - handed_, last};
    if (segment.length == 0 && !last) return true;
    handed_ = block->count;
    if (last) {
        current_ = nullptr;
        handed_ = 0;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
        cv_.wait(lock, [&] {
            return segments_.size() < kDownloadQueueSegments || diskDone_ || StopRequested();
        });
    }
    if (diskDone_ || StopRequested()) {
        lock.unlock();
        if (last) Pool().Return(block);
        return false;
    }
    segments_.push_back(segment);
    lock.unlock();
    cv_.notify_all();
    return true;
}

size_t DownloadClient::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<DownloadClient*>(self);
    size_t n = size * count;
    switch (ReadHeadLine(std::string_view(data, n), c->head_)) {
        case HeadLine::kStatus:  // a new answer
            c->headersSeen_ = false;
            return n;
        case HeadLine::kEnd: {
            long code = 0;
            curl_easy_getinfo(c->easy_, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 100 && code < 200) return n;  // interim answer
            c->status_ = code;
            c->headersSeen_ = true;
            if (code != 200 && code != 206) return 0;  // judged: the body is not read
            if (c->head_.badLength || c->head_.contentLength < 0) {
                c->localError_ = kErrInvalidResponse;  // no usable Content-Length
                return 0;
            }
            return n;
        }
        default:
            return n;
    }
}

size_t DownloadClient::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<DownloadClient*>(self);
    size_t n = size * count;
    if (!c->headersSeen_) return 0;
    int64_t remaining = c->task_.fileSize - c->received_;
    size_t take = remaining <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(n)));
    size_t offset = 0;
    while (offset < take) {
        if (!c->current_) {
            c->current_ = Pool().Take();
            if (!c->current_) {
                c->localError_ = kErrNoMemory;
                return 0;
            }
        }
        DataBlock* b = c->current_;
        size_t room = kBlockSize - b->count;
        size_t part = std::min(room, take - offset);
        std::memcpy(b->data + b->count, data + offset, part);
        b->count += static_cast<uint32_t>(part);
        offset += part;
        if (b->count == kBlockSize) {
            if (!c->PushSegment(true, true)) return 0;
        } else if (b->count - c->handed_ >= kSegmentSize && !c->PushSegment(false, true)) {
            return 0;
        }
    }
    c->received_ += static_cast<int64_t>(take);
    if (c->received_ >= c->task_.fileSize) {
        c->reachedSize_ = true;
        if (c->current_ && !c->PushSegment(true, false)) return 0;
        if (take < n) return 0;  // bytes beyond the file size are not written: stop reading
    }
    return n;
}

void DownloadClient::RunNetworkPart() {
    current_ = nullptr;
    handed_ = 0;
    received_ = 0;
    status_ = 0;
    head_ = ResponseHead{};
    headersSeen_ = false;
    reachedSize_ = false;
    localError_ = 0;

    std::string path = DownloadObjectPath(task_.workspaceId, task_.cloudFileId, task_.revision);
    std::string range =
        "Range:bytes=" + std::to_string(task_.doneSize) + "-" + std::to_string(task_.fileSize);
    curl_slist* headers = curl_slist_append(nullptr, range.c_str());
    headers = CommonRequest(path, headers);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &DownloadClient::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &DownloadClient::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    bool stopped = false;
    CURLcode rc = Perform(&stopped);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (current_) PushSegment(true, false);  // the last, partly filled block
    if (stopped || StopRequested() || reachedSize_) return;
    if (localError_) SetErrorIfNone(localError_);
    else if (headersSeen_ && status_ != 200 && status_ != 206) SetErrorIfNone(static_cast<int>(status_));
    else if (rc != CURLE_OK) SetErrorIfNone(MapCurl(rc));
    else SetErrorIfNone(kErrConnectionAborted);  // a complete answer shorter than the file
}

void DownloadClient::RunDiskPart() {
    Result result = Result::kFailed;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !segments_.empty() || netDone_ || StopRequested(); });
        if (StopRequested()) {
            result = Result::kStopped;
            break;
        }
        if (segments_.empty()) {  // the network side ended before every byte arrived
            result = Result::kFailed;
            break;
        }
        Segment segment = segments_.front();
        segments_.pop_front();
        lock.unlock();
        cv_.notify_all();  // room in the queue
        bool ok = WriteAll(fd_, segment.block->data + segment.offset, segment.length);
        int err = errno;
        if (segment.last) Pool().Return(segment.block);
        if (!ok) {
            SetError(MapErrno(err));
            result = Result::kFailed;
            break;
        }
        task_.doneSize += segment.length;
        if (segment.last) {  // one notification per block written
            manager_.Notify(task_);
            if (task_.doneSize >= task_.fileSize) {
                result = Result::kDone;
                break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        diskDone_ = true;  // the network side stops feeding at once
    }
    cv_.notify_all();
    if (result == Result::kDone) curl_multi_wakeup(multi_);
    Finish(result);
}

void DownloadClient::PartFailed(bool network) {
    if (network) return;  // the disk side sees the network side end early and fails the task
    {
        std::lock_guard<std::mutex> lock(mutex_);
        diskDone_ = true;
    }
    cv_.notify_all();
    curl_multi_wakeup(multi_);
    Finish(Result::kFailed);
}

void DownloadClient::Finish(Result result) {
    int code = 0;
    if (result == Result::kDone) {
        // On disk before it takes the target's name: a power loss never leaves a full-length
        // file of zeros there.
        int err = CommitPartFile(fd_, tempPath_, targetPath_);
        fd_ = -1;
        if (err) {
            code = MapErrno(err, true);
            result = Result::kFailed;
        } else {
            tempPath_.clear();
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    SetOutcome(task_, result, code, kErrConnectionAborted);
    manager_.Notify(task_);
}

}  // namespace zul_ud
