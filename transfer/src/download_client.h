#pragma once
// FileDownloadClient: a network thread reads the file's content in 1 MiB blocks,
// a disk thread writes them to a temporary file in the target's folder, which replaces the
// target only when every byte has arrived.

#include <deque>
#include <string>

#include "response_head.h"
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
    void RunDiskPart() override;
    void PartFailed(bool network) override;
    void Finish(Result result);
    void FailAtStart(int code);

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
    };
    std::deque<Segment> segments_;  // under mutex_

    DownloadTask task_;
    int fd_ = -1;
    std::string tempPath_;     // UTF-8
    std::string targetPath_;   // UTF-8

    // Network thread state for the request in hand.
    DataBlock* current_ = nullptr;
    uint32_t handed_ = 0;      // bytes of current_ already handed to the disk thread
    int64_t received_ = 0;
    long status_ = 0;
    ResponseHead head_;
    bool headersSeen_ = false;
    bool reachedSize_ = false;
    int localError_ = 0;
};

}  // namespace zul_ud
