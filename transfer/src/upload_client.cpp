/*
 * Uploads one local file per task as a single POST whose body is streamed from disk. Start opens
 * and checks the file under lifeMutex_ and launches both threads. The disk thread fills pooled
 * blocks in segments, hashes every byte and queues the segments, while libcurl's read callback
 * OnRead takes them in order, paces them through the upload limiter and hands each block back to
 * the pool when its last segment has been sent. OnWrite keeps the start of the answer;
 * RunNetworkPart then judges it, checks the digest, and either hands the task to the manager for a
 * retry or reports its final state.
 */
#include "upload_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "common.h"
#include "errors.h"
#include "paths.h"
#include "task_manager.h"

namespace zul_ud {

UploadClient::~UploadClient() {
    // Threads are joined first, so current_ and segments_ are no longer touched; only a segment
    // marked last owns its block.
    Shutdown();
    if (current_.block && current_.last) Pool().Return(current_.block);
    current_ = Segment();
    ClearSegments();
    if (fd_ >= 0) ::close(fd_);
}

void UploadClient::ClearSegments() {
    std::deque<Segment> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(segments_);
    }
    for (const Segment& s : left)
        if (s.last) Pool().Return(s.block);  // earlier segments' blocks belong to their last
}

// A plain text scan, not a JSON parse: the first "digest" key, then spaces and colons are skipped
// and the text up to the next quote is returned, so "digest" : "ab12" gives ab12; a missing key or
// a value that is not a string gives an empty result.
std::string UploadClient::AnswerDigest(const std::string& body) {
    size_t at = body.find("\"digest\"");
    if (at == std::string::npos) return {};
    at += 8;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\n' || body[at] == '\r' ||
                                body[at] == '\t' || body[at] == ':'))
        ++at;
    if (at >= body.size() || body[at] != '"') return {};
    size_t end = body.find('"', at + 1);
    if (end == std::string::npos) return {};
    return body.substr(at + 1, end - at - 1);
}

bool UploadClient::IsExpectedAnswer(const std::string& body) {
    static const char kStart[] = "{\n\"meta\" :\n{\n";
    // Compares the first 13 bytes, lowercased, with kStart, so the answer must begin with that
    // exact layout of braces, newlines and space; only letter case may differ.
    if (body.size() < 13) return false;
    for (size_t i = 0; i < 13; ++i) {
        if (std::tolower(static_cast<unsigned char>(body[i])) != kStart[i]) return false;
    }
    return true;
}

UploadClient::StartResult UploadClient::Start(const UploadTask& task) {
    std::lock_guard<std::mutex> life(lifeMutex_);
    // After RequestStop no new task is taken.
    if (shut_) return StartResult::kRejected;
    task_ = task;
    std::string path = ToUtf8(task_.localPath);
    int code = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        int err = errno;
        bool parentMissing = false;
        // For a missing file, checks whether the parent folder exists; a file directly under the
        // root checks "/".
        if (err == ENOENT) {
            size_t slash = path.rfind('/');
            struct stat pst;
            parentMissing = slash != std::string::npos &&
                            ::stat(path.substr(0, slash ? slash : 1).c_str(), &pst) != 0;
        }
        code = MapErrno(err, parentMissing);
        // Even when opening fails, the size is taken if the file can be stat'ed, so the failure
        // report carries it.
        if (::stat(path.c_str(), &st) == 0) task_.fileSize = st.st_size;
    } else if (::fstat(fd, &st) != 0) {
        code = MapErrno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        // A directory opens read-only without error, so it is refused explicitly.
        code = kErrAccessDenied;
    } else {
        task_.fileSize = st.st_size;
    }
    if (code) {
        if (fd >= 0) ::close(fd);
        task_.state = CLOUD_DOC_UD::kTaskFailed;
        task_.errorCode = code;
        // A refused task is reported here and no thread is launched.
        manager_.Notify(task_);
        return StartResult::kFailed;
    }
    fd_ = fd;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    task_.state = CLOUD_DOC_UD::kTaskTransferring;
    task_.errorCode = 0;
    task_.doneSize = 0;
    task_.responseText.clear();
    // The hash is reset before the reader starts, so it covers this task's bytes only.
    sha_.Reset();
    manager_.Notify(task_);
    // Segments left by an earlier task are dropped before the threads start.
    ClearSegments();
    Launch(task_.id);
    return StartResult::kStarted;
}

void UploadClient::RunDiskPart() {
    int64_t readTotal = 0;
    DataBlock* block = nullptr;  // the block being filled
    // fileSize is the size measured in Start.
    while (readTotal < task_.fileSize) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] {
                // At most kUploadQueueSegments segments wait; the reader also stops once the
                // sender is done or a stop comes.
                return segments_.size() < kUploadQueueSegments || netDone_ || StopRequested();
            });
            if (netDone_ || StopRequested()) break;
        }
        if (!block) {
            block = Pool().Take();
            if (!block) {
                SetErrorIfNone(kErrNoMemory);
                break;
            }
        }
        // Never more than the declared length, even when the file has grown meanwhile.
        size_t want = static_cast<size_t>(
            std::min<int64_t>(std::min<uint32_t>(kUploadSegmentSize, kBlockSize - block->count),
                              task_.fileSize - readTotal));
        // want is the smallest of one segment, the room left in the block and the bytes still due:
        // with 10 bytes due and more room, it is 10.
        char* into = block->data + block->count;
        size_t got = 0;
        int err = 0;
        while (got < want) {
            ssize_t n = ::read(fd_, into + got, want - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            if (n == 0) break;  // end of file (the file shrank)
            got += static_cast<size_t>(n);
        }
        // Zero bytes without an error means the file ended early; no error is set here, and the
        // sender later finds the queue empty and sets readerShort_.
        if (err || got == 0) {
            if (err) SetErrorIfNone(MapErrno(err));
            break;
        }
        sha_.Update(into, got);
        // The offset is the block's fill before these bytes are added.
        Segment segment{block, block->count, static_cast<uint32_t>(got), false};
        block->count += static_cast<uint32_t>(got);
        readTotal += static_cast<int64_t>(got);
        bool shortRead = got < want;  // end of file before the declared size
        // A segment is last when it fills the block, completes the file or ends a short read; the
        // block's ownership passes with it.
        segment.last = block->count == kBlockSize || readTotal == task_.fileSize || shortRead;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            segments_.push_back(segment);
        }
        cv_.notify_all();
        if (segment.last) block = nullptr;
        if (shortRead) break;
    }
    if (block) {
        // A block taken but never filled goes straight back; a partly filled one still has queued
        // segments, so an empty last segment carries it back through the sender.
        if (block->count == 0) {
            Pool().Return(block);
        } else {
            // Segments of this block are out: an empty last one hands the block back.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                segments_.push_back(Segment{block, block->count, 0, true});
            }
            cv_.notify_all();
        }
    }
    ::close(fd_);
    // fd_ = -1 marks the file closed for PartFailed and the destructor.
    fd_ = -1;
}

void UploadClient::PartFailed(bool network) {
    // Only the file is closed; the sender finds the reader done with no segments and fails the
    // task itself.
    if (!network) {  // the sender sees the reader end early and fails the task
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // netDone_ releases a reader waiting for room in the queue.
        netDone_ = true;
    }
    cv_.notify_all();
    SetOutcome(task_, Result::kFailed, 0, kErrGeneral);
    manager_.Notify(task_);
}

void UploadClient::FinishSegment() {
    // doneSize counts bytes handed to libcurl, one segment at a time.
    task_.doneSize += current_.length;
    if (current_.last) {
        Pool().Return(current_.block);
        manager_.Notify(task_);  // one notification per block sent
    }
    current_ = Segment();
    sent_ = 0;
}

size_t UploadClient::OnRead(char* buffer, size_t size, size_t count, void* self) {
    auto* c = static_cast<UploadClient*>(self);
    size_t room = size * count;
    // Loops while the current segment is used up; empty last segments are finished at once and the
    // next one is fetched.
    while (c->sent_ == c->current_.length) {
        if (c->current_.block) c->FinishSegment();
        // Returning 0 ends the body once the declared size has been sent.
        if (c->task_.doneSize >= c->task_.fileSize) return 0;
        std::unique_lock<std::mutex> lock(c->mutex_);
        c->cv_.wait(lock,
                    [&] { return !c->segments_.empty() || c->diskDone_ || c->StopRequested(); });
        if (c->StopRequested()) return CURL_READFUNC_ABORT;
        // The reader is done and nothing is queued, so the body cannot be completed.
        if (c->segments_.empty()) {  // the reader ended before every byte was read
            c->readerShort_ = true;
            return CURL_READFUNC_ABORT;
        }
        c->current_ = c->segments_.front();
        c->segments_.pop_front();
        c->sent_ = 0;
        lock.unlock();
        c->cv_.notify_all();  // room for the reader
    }
    size_t n = std::min<size_t>(room, c->current_.length - c->sent_);
    RateLimiter& limiter = c->manager_.UploadLimiter();
    // The limiter may shorten the piece, and Pace then waits for its allowance unless a stop
    // comes.
    n = std::min(n, limiter.Piece(n));  // under a speed limit, small pieces keep pauses short
    c->Pace(limiter.Take(n));
    if (c->StopRequested()) return CURL_READFUNC_ABORT;
    std::memcpy(buffer, c->current_.block->data + c->current_.offset + c->sent_, n);
    c->sent_ += static_cast<uint32_t>(n);
    // A finished segment is closed at once, so its block goes back without waiting for the next
    // call.
    if (c->sent_ == c->current_.length) c->FinishSegment();
    return n;
}

size_t UploadClient::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<UploadClient*>(self);
    size_t n = size * count;
    // Keeps only the first kResponseTextLimit bytes of the answer.
    if (c->answer_.size() < kResponseTextLimit) {
        c->answer_.append(data, std::min(n, kResponseTextLimit - c->answer_.size()));
    }
    return n;  // the rest is read and dropped, so the connection stays usable
}

void UploadClient::RunNetworkPart() {
    current_ = Segment();
    sent_ = 0;
    answer_.clear();
    readerShort_ = false;

    std::string path = UploadObjectPath(task_.workspaceId, task_.cloudFolderPath, task_.fileSize,
                                        task_.relativeName);
    // An empty "Expect:" stops libcurl sending Expect: 100-continue; an empty "Content-Type:"
    // drops its default form content type.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    headers = curl_slist_append(headers, "Content-Type:");
    headers = CommonRequest(path, headers);
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    // With no fields given and a size set, libcurl reads the body through OnRead.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(task_.fileSize));
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &UploadClient::OnRead);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &UploadClient::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    bool stopped = false;
    CURLcode rc = Perform(&stopped);
    // The header option is cleared before the list is freed, so the handle keeps no pointer to
    // freed memory.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // A last segment still in hand after an aborted transfer returns its block; segments still
    // queued are dropped by ClearSegments.
    if (current_.block && current_.last) Pool().Return(current_.block);
    current_ = Segment();
    sent_ = 0;

    Result result = Result::kFailed;
    if (stopped || StopRequested()) {
        result = Result::kStopped;
    } else if (readerShort_) {
        SetErrorIfNone(kErrGeneral);
    } else if (!answer_.empty() || rc == CURLE_OK) {
        // The service answered: judge the answer (the status code is not judged).
        task_.responseText = FromUtf8(answer_);
        if (!IsExpectedAnswer(answer_)) {
            SetError(kErrCloudService);
        } else {
            // Every byte was read (and hashed) before it was sent: the digest is complete.
            std::string digest = AnswerDigest(answer_);
            // The digest is compared only when the service gave a well-formed one; otherwise the
            // upload counts as done.
            if (Sha256::IsDigest(digest) && digest != sha_.HexDigest())
                SetError(kErrUploadDigest);
            else
                result = Result::kDone;
        }
    } else {
        SetErrorIfNone(MapCurl(rc));
    }
    {
        // The reader stops feeding; it may wait for room in the queue.
        std::lock_guard<std::mutex> lock(mutex_);
        netDone_ = true;
    }
    cv_.notify_all();
    SetOutcome(task_, result, 0, kErrGeneral);
    long status = 0;
    // The HTTP status goes to IsPassingFault; 0 when it cannot be read.
    if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    // A passing fault sends the whole file again after a while.
    if (result == Result::kFailed && task_.errorCode != kErrUploadDigest &&
        IsPassingFault(task_.errorCode, status) && manager_.RetryLater(task_))
        return;
    manager_.Notify(task_);
}

}  // namespace zul_ud
