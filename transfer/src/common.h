#pragma once
// Internal constants and small helpers of the transfer engine.

#include <cstdint>
#include <string>
#include <string_view>

namespace zul_ud {

constexpr uint32_t kBlockSize = 1024 * 1024;   // bytes of file data in one DataBlock
constexpr int kBlockPoolSize = 32;              // preallocated blocks shared by all workers
constexpr int kUploadClients = 5;
constexpr int kDownloadClients = 5;
// Blocks a download keeps waiting for its disk thread. Small enough that five downloads
// stay inside the 32-block pool: heap blocks beyond it cost page faults on every use.
constexpr size_t kDownloadQueueLimit = 4;
// A download hands each block to its disk thread in pieces of this size as it fills.
constexpr uint32_t kSegmentSize = 256 * 1024;
constexpr size_t kDownloadQueueSegments = kDownloadQueueLimit * (kBlockSize / kSegmentSize);
// An upload's reader hands each block over in segments as it fills and stays at most two
// segments ahead of its sender, and libcurl's upload buffer is one segment: the data is
// still in the processor's cache when it is copied and encrypted, and five uploads stay
// inside the block pool. Ten whole blocks ahead (50 MiB for five uploads, more than the
// pool) made every copy a trip to memory and five uploads take heap blocks.
constexpr uint32_t kUploadSegmentSize = 128 * 1024;
constexpr size_t kUploadQueueSegments = 2;
constexpr size_t kDownloadBufferSize = 512 * 1024;  // libcurl's receive piece (unlimited)
constexpr size_t kWalkerBackPressure = 64;      // a folder walk waits while this many uploads wait
constexpr size_t kResponseTextLimit = 4096;     // bytes of an upload's answer kept
constexpr int64_t kMaxRetryDelayMs = 60000;     // the longest wait before a retry

// Error codes, numbered like the Windows system and WinInet errors so that every system
// shows the same code for the same failure.
enum ErrorCode : int {
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrAccessDenied = 5,
    kErrNoMemory = 8,
    kErrGeneral = 31,
    kErrSharingViolation = 32,
    kErrFileExists = 80,
    kErrInvalidParameter = 87,
    kErrDiskFull = 112,
    kErrNameTooLong = 206,
    kErrIoDevice = 1117,
    kErrTimeout = 12002,
    kErrInternet = 12004,
    kErrNameNotResolved = 12007,
    kErrCannotConnect = 12029,
    kErrConnectionAborted = 12030,
    kErrConnectionReset = 12031,
    kErrInvalidResponse = 12152,
    kErrSecureChannel = 12157,
    kErrSecureCertificate = 12175,
    kErrCloudClient = 18000,
    kErrCloudService = 18001,
    // Codes of this engine's own (message texts in its table).
    kErrDownloadDigest = 18002,  // the downloaded content does not match the service's digest
    kErrUploadDigest = 18003,    // the service's digest of an upload is not the file's
};

std::string ToUtf8(std::wstring_view wide);
std::wstring FromUtf8(std::string_view utf8);

}  // namespace zul_ud
