#pragma once
// The function every request of the REST client ends with.

#include <functional>
#include <string>

// Called exactly once per started request, on the request's own thread, with
//   result: 0 for HTTP 200, the HTTP status for any other answer, 4098 when the transfer failed;
//   text:   the whole answer body converted from UTF-8 (empty after a transfer failure);
//   tag:    the caller's tag, unchanged.
using ZULCompletion =
    std::function<void(unsigned long result, std::wstring& text, std::wstring tag)>;

// Result of a request that failed before an HTTP status could be read.
inline constexpr unsigned long kZulTransferFailed = 4098;
// Return value of a call that was refused (a required identifier is empty).
inline constexpr unsigned long kZulRefused = 4;
