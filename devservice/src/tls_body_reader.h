#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>

namespace kivo::devservice {

// Reads a request body of known length straight from the connection's TLS session, in
// pieces of 64 KiB handed on while they are still in the cache. The library's own reader
// takes 4 KiB at a time with a readiness check before each read, which costs the upload
// route a third of its speed; here the socket is read ahead and only waited for when it
// has nothing. Used by the upload route only, for bodies with a Content-Length.
class TlsBodyReader {
public:
    static constexpr size_t kPiece = 64 * 1024;

    enum class Result { kDone, kConnectionLost, kRefused };

    // Reads exactly `length` bytes and hands them to `sink` in order; a sink that returns
    // false stops the reading (kRefused). Waits at most `idle_ms` for each piece of data.
    // After anything but kDone the connection must be closed.
    static Result Read(const httplib::Request& req, uint64_t length, int idle_ms,
                       const std::function<bool(const char*, size_t)>& sink);
};

}  // namespace kivo::devservice
