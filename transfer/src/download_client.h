#pragma once
// FileDownloadClient: a network thread reads the file's content in 1 MiB blocks,
// a disk thread writes them to a part file in the target's folder, which replaces the
// target only when every byte has arrived (and matches the content's digest, when the service
// gave one). A download that stops or meets a passing fault keeps its part file, and the next
// download of the same content into the same target asks only for the bytes it lacks.

#include <deque>
#include <string>

#include "response_head.h"
#include "sha256.h"
#include "tasks.h"
#include "transfer_client.h"

namespace zul_ud {

class DownloadClient final : public HttpTransferClient {
public:
    explicit DownloadClient(TaskManager& manager) : HttpTransferClient(manager) {}
    ~DownloadClient() override;

    // On the dispatcher thread. kRejected: the client is shutting down (task not taken).
    enum class StartResult { kStarted, kFinished, kFailed, kRejected };
    StartResult Start(const DownloadTask& task);

private:
    void RunNetworkPart() override;
    // Disk thread: asks the kernel to start writing back what arrived since the last call.
    void StartWriteBack(int64_t writtenEnd);
    void RunDiskPart() override;
    void PartFailed(bool network) override;
    void Finish(Result result);
    void FailAtStart(int code);
    // The digest check of a complete part file: 0, or the code the download fails with.
    int CheckDigest();
    // Feeds the bytes [from, to) of the part file to the digest.
    bool HashFileRange(int64_t from, int64_t to);

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    // Hands the filled, not yet handed part of the block in hand to the disk thread; `last`
    // gives the block away. Waits while the queue is full. False when the disk side has
    // ended or a stop came.
    bool PushSegment(bool last, bool wait);
    void ClearSegments();

    // A block is handed over in segments as it fills, so the disk thread writes data that is
    // still in the processor's cache; the block goes back to the pool after its last segment.
    struct Segment {
        DataBlock* block;
        uint32_t offset;
        uint32_t length;
        bool last;
        int64_t fileOffset;  // where the segment's bytes go in the part file
    };
    std::deque<Segment> segments_;  // under mutex_

    DownloadTask task_;
    int fd_ = -1;
    std::string tempPath_;     // UTF-8
    std::string targetPath_;   // UTF-8
    int64_t startOffset_ = 0;  // bytes already in the part file when the task started

    // Disk thread: the SHA-256 of the part file's bytes [0, hashed_) in order; -1 when the
    // bytes did not arrive in order (the file is read again at the end).
    Sha256 sha_;
    int64_t hashed_ = 0;
    // Disk thread: the bytes before this offset have been handed to the kernel's write-back,
    // so the flush before the rename has little left to wait for. -1: the file system
    // refused the hint; the flush does it all.
    int64_t writeBackFrom_ = 0;

    // Network thread state for the request in hand.
    DataBlock* current_ = nullptr;
    uint32_t handed_ = 0;          // bytes of current_ already handed to the disk thread
    int64_t received_ = 0;         // body bytes of this answer taken
    int64_t nextOffset_ = 0;       // part file offset of the next byte handed to the disk thread
    std::atomic<long> status_{0};  // read by the disk thread when the task ends
    ResponseHead head_;
    bool headersSeen_ = false;
    bool reachedSize_ = false;
    int localError_ = 0;
};

}  // namespace zul_ud
