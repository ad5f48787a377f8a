#pragma once
// FileUploadClient: a reader thread fills 1 MiB blocks from the local file, a sender
// thread streams them as the raw body of one POST and judges the service's answer.
// A block is handed over in segments as it fills and the reader stays only a little ahead,
// so the sender copies data that is still in the processor's cache, and five uploads stay
// inside the shared block pool.

#include <deque>
#include <string>

#include "sha256.h"
#include "tasks.h"
#include "transfer_client.h"

namespace zul_ud {

class UploadClient final : public HttpTransferClient {
public:
    explicit UploadClient(TaskManager& manager) : HttpTransferClient(manager) {}
    ~UploadClient() override;

    enum class StartResult { kStarted, kFailed, kRejected };
    StartResult Start(const UploadTask& task);

    // The 13 bytes an accepted upload's answer starts with (compared ignoring case).
    static bool IsExpectedAnswer(const std::string& body);
    // The "digest" value of the service's answer ("" when it has none).
    static std::string AnswerDigest(const std::string& body);

private:
    void RunNetworkPart() override;  // sender
    void RunDiskPart() override;     // reader
    void PartFailed(bool network) override;

    static size_t OnRead(char* buffer, size_t size, size_t count, void* self);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    void ClearSegments();
    void FinishSegment();  // the segment in hand is sent (sender only)

    // A piece of a block; the block goes back to the pool after its last segment.
    struct Segment {
        DataBlock* block = nullptr;
        uint32_t offset = 0;
        uint32_t length = 0;
        bool last = false;
    };

    UploadTask task_;
    int fd_ = -1;
    std::deque<Segment> segments_;  // under mutex_

    // Sender state for the request in hand.
    Segment current_;    // the segment being sent (block nullptr: none)
    uint32_t sent_ = 0;  // bytes of current_ sent
    std::string answer_;
    bool readerShort_ = false;  // the reader ended before every byte was read

    // Reader: the SHA-256 of the bytes read, compared with the digest the service answers.
    Sha256 sha_;
};

}  // namespace zul_ud
