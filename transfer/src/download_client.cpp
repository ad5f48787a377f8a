#include "download_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"
#include "engine_log.h"
#include "errors.h"
#include "part_files.h"
#include "paths.h"
#include "response_head.h"
#include "task_manager.h"

namespace zul_ud {

namespace {

bool WriteAllAt(int fd, const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Refuses a download whose missing bytes cannot fit, before any data arrives. The part file
// is not sized in advance: it grows as bytes arrive, so its length always tells how much of
// the content it holds and an interrupted download can be continued from there.
int CheckRoom(int fd, int64_t missing) {
    if (missing <= 0) return 0;
    struct statvfs vfs;
    if (::fstatvfs(fd, &vfs) == 0 && vfs.f_frsize > 0 &&
        static_cast<unsigned long long>(missing) / vfs.f_frsize > vfs.f_bavail) {
        return ENOSPC;
    }
    return 0;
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
    // system, and an existing file of the target's name is untouched until then. The bytes
    // an earlier download of the same content left in it are kept.
    int64_t existing = 0;
    int fd =
        OpenPartFile(targetPath_, PartFileKey(task_.cloudFileId, task_.revision, task_.fileSize),
                     task_.fileSize, tempPath_, &existing);
    if (fd < 0) {
        FailAtStart(MapErrno(errno, /*missingIsFolder=*/true));
        return StartResult::kFailed;
    }
    fd_ = fd;
    if (existing > 0 && existing >= task_.fileSize) {
        // Whole but never confirmed (the program ended between the last byte and the rename):
        // fetched again rather than trusted.
        if (::ftruncate(fd_, 0) != 0) {
            FailAtStart(MapErrno(errno));
            return StartResult::kFailed;
        }
        existing = 0;
    }
    startOffset_ = existing;
    hashed_ = 0;
    sha_.Reset();

    if (int err = CheckRoom(fd_, task_.fileSize - existing)) {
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
    task_.doneSize = existing;
    manager_.Notify(task_);
    ClearSegments();
    Launch(task_.id);
    return StartResult::kStarted;
}

bool DownloadClient::PushSegment(bool last, bool wait) {
    DataBlock* block = current_;
    Segment segment{block, handed_, block->count - handed_, last, nextOffset_};
    if (segment.length == 0 && !last) return true;
    handed_ = block->count;
    nextOffset_ += segment.length;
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
            // A 200 answer holds the whole content, whatever was asked; a range answer must
            // start where the part file ends.
            int64_t start = c->startOffset_;
            if (code == 200) {
                start = 0;
            } else if (c->head_.rangeFirst >= 0 && c->head_.rangeFirst != start) {
                c->localError_ = kErrInvalidResponse;
                return 0;
            }
            c->nextOffset_ = start;
            c->received_ = start;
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
    size_t take = remaining <= 0
                      ? 0
                      : static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(n)));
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
    c->received_ += static_cast<int64_t>(take);  // counted from the file's first byte
    if (c->received_ >= c->task_.fileSize) {
        c->reachedSize_ = true;
        if (c->current_ && !c->PushSegment(true, false)) return 0;
        if (take < n) return 0;  // bytes beyond the file size are not written: stop reading
        return n;
    }
    c->Pace(c->manager_.DownloadLimiter().Take(n));
    return n;
}

void DownloadClient::RunNetworkPart() {
    current_ = nullptr;
    handed_ = 0;
    received_ = startOffset_;
    nextOffset_ = startOffset_;
    status_ = 0;
    head_ = ResponseHead{};
    headersSeen_ = false;
    reachedSize_ = false;
    localError_ = 0;

    std::string path = DownloadObjectPath(task_.workspaceId, task_.cloudFileId, task_.revision);
    std::string range =
        "Range:bytes=" + std::to_string(startOffset_) + "-" + std::to_string(task_.fileSize);
    curl_slist* headers = curl_slist_append(nullptr, range.c_str());
    headers = CommonRequest(path, headers);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &DownloadClient::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &DownloadClient::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Under a speed limit, smaller pieces keep each pause short.
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE,
                     static_cast<long>(manager_.DownloadLimiter().Piece(kDownloadBufferSize)));

    bool stopped = false;
    CURLcode rc = Perform(&stopped);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (current_) PushSegment(true, false);  // the last, partly filled block
    if (stopped || StopRequested() || reachedSize_) return;
    if (localError_)
        SetErrorIfNone(localError_);
    else if (headersSeen_ && status_ != 200 && status_ != 206)
        SetErrorIfNone(static_cast<int>(status_.load()));
    else if (rc != CURLE_OK)
        SetErrorIfNone(MapCurl(rc));
    else
        SetErrorIfNone(kErrConnectionAborted);  // a complete answer shorter than the file
}

bool DownloadClient::HashFileRange(int64_t from, int64_t to) {
    std::string buffer(kBlockSize, '\0');
    while (from < to) {
        size_t want = static_cast<size_t>(std::min<int64_t>(to - from, kBlockSize));
        ssize_t n = ::pread(fd_, buffer.data(), want, from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sha_.Update(buffer.data(), static_cast<size_t>(n));
        from += n;
    }
    return true;
}

void DownloadClient::StartWriteBack(int64_t writtenEnd) {
    // Every 16 MiB: a long download's bytes go to the disk while it runs instead of all at
    // the end, when the finished file is flushed before it takes its name.
    constexpr int64_t kWriteBackStep = 16 << 20;
    if (writeBackFrom_ < 0 || writtenEnd - writeBackFrom_ < kWriteBackStep) return;
    if (::sync_file_range(fd_, writeBackFrom_, writtenEnd - writeBackFrom_,
                          SYNC_FILE_RANGE_WRITE) != 0) {
        writeBackFrom_ = -1;  // only a hint: the flush at the end still makes the file durable
        return;
    }
    writeBackFrom_ = writtenEnd;
}

void DownloadClient::RunDiskPart() {
    Result result = Result::kFailed;
    writeBackFrom_ = startOffset_;
    // The bytes kept from an earlier download go into the digest before the new ones.
    if (Sha256::IsDigest(task_.digest) && startOffset_ > 0)
        hashed_ = HashFileRange(0, startOffset_) ? startOffset_ : -1;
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
        const char* bytes = segment.block->data + segment.offset;
        bool ok = WriteAllAt(fd_, bytes, segment.length, segment.fileOffset);
        int err = errno;
        if (ok && segment.fileOffset == 0 && hashed_ != 0) {  // the content starts over
            sha_.Reset();
            hashed_ = 0;
        }
        if (ok && hashed_ == segment.fileOffset) {
            sha_.Update(bytes, segment.length);
            hashed_ += segment.length;
        } else if (ok) {
            hashed_ = -1;
        }
        if (segment.last) Pool().Return(segment.block);
        if (!ok) {
            SetError(MapErrno(err));
            result = Result::kFailed;
            break;
        }
        task_.doneSize = segment.fileOffset + segment.length;
        StartWriteBack(task_.doneSize);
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

int DownloadClient::CheckDigest() {
    if (!Sha256::IsDigest(task_.digest)) return 0;
    if (hashed_ != task_.fileSize) {  // bytes out of order, or kept ones unread: read it all
        sha_.Reset();
        if (!HashFileRange(0, task_.fileSize)) return MapErrno(errno ? errno : EIO);
    }
    hashed_ = 0;
    return sha_.HexDigest() == task_.digest ? 0 : kErrDownloadDigest;
}

void DownloadClient::Finish(Result result) {
    int code = 0;
    bool keep = false;  // the part file stays, to be continued
    if (result == Result::kDone) {
        code = CheckDigest();
        if (code) {
            result = Result::kFailed;  // wrong bytes are never continued: the file goes
        } else {
            // On disk before it takes the target's name: a power loss never leaves a
            // full-length file of zeros there.
            int err = CommitPartFile(fd_, tempPath_, targetPath_);
            fd_ = -1;
            if (err) {
                code = MapErrno(err, true);
                result = Result::kFailed;
            } else {
                tempPath_.clear();
            }
        }
    } else if (result == Result::kStopped) {
        keep = true;
    }
    SetOutcome(task_, result, code, kErrConnectionAborted);
    const bool deleted = manager_.IsDeleted(task_.id);
    const bool passing = result == Result::kFailed && !code &&
                         IsPassingFault(task_.errorCode, status_.load()) && !deleted;
    // A refused token (it ran out during a long download) says nothing about the bytes: they
    // stay for the start with a new token, which the caller makes after its refresh.
    const bool tokenRefused = result == Result::kFailed && !code && status_.load() == 401;
    if (passing || tokenRefused) keep = true;
    if (task_.doneSize <= 0 || deleted) keep = false;  // nothing to keep
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        if (!keep) ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (passing && manager_.RetryLater(task_)) return;
    manager_.Notify(task_);
}

}  // namespace zul_ud
