#pragma once
// Records the response parsers fill besides the kernel's own.

#include <string>
#include <utility>

// Names the file a delete answer is about.
struct IDpair {
    std::string workspaceId;
    std::string fileId;
};

// Text of a failed upload's answer: message first, result second.
using TransferMessage = std::pair<std::wstring, std::wstring>;
