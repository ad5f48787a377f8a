#pragma once
// The speed limit of one direction, shared by every transfer running in it: each transfer
// takes the bytes it moved and waits as long as the limit asks, so that together they stay at
// the limit. A virtual clock: every byte books 1/rate of a second after the bytes booked
// before it; a short burst is allowed so that a transfer that was idle is not made to wait.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zul_ud {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes per second; 0 or less: no limit. A change applies to the next bytes taken.
    void SetRate(int64_t bytesPerSecond);
    int64_t Rate() const;

    // Books `bytes` moved at `now`; returns how long the caller waits before it moves more.
    std::chrono::nanoseconds Take(size_t bytes, Clock::time_point now = Clock::now());

    // The piece of data a transfer should move at a time under the current limit: about a
    // tenth of a second's worth, so that waits stay short and smooth.
    size_t Piece(size_t unlimited) const;

private:
    static constexpr std::chrono::milliseconds kBurst{100};

    mutable std::mutex mutex_;
    int64_t rate_ = 0;
    Clock::time_point next_{};  // when the bytes booked so far may have been moved
};

}  // namespace zul_ud
