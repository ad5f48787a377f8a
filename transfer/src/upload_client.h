#pragma once
// FileUploadClient: a reader thread fills 1 MiB blocks from the local file
// (at most 10 waiting), a sender thread streams them as the raw body of one POST and
// judges the service's answer.

#include <string>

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

private:
    void RunNetworkPart() override;  // sender
    void RunDiskPart() override;     // reader
    void PartFailed(bool network) override;

    static size_t OnRead(char* buffer, size_t size, size_t count, void* self);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);

    UploadTask task_;
    int fd_ = -1;

    // Sender state for the request in hand.
    DataBlock* current_ = nullptr;
    uint32_t offset_ = 0;
    std::string answer_;
    bool readerShort_ = false;  // the reader ended before every byte was read
};

}  // namespace zul_ud
