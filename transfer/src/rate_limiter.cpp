#include "rate_limiter.h"

#include <algorithm>

namespace zul_ud {

void RateLimiter::SetRate(int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = std::max<int64_t>(bytesPerSecond, 0);
    next_ = Clock::time_point{};  // what was booked under the old rate is forgotten
}

int64_t RateLimiter::Rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

std::chrono::nanoseconds RateLimiter::Take(size_t bytes, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rate_ <= 0) return std::chrono::nanoseconds(0);
    // Time not used while nobody moved data is not saved up beyond the burst.
    next_ = std::max(next_, now - kBurst);
    // bytes * 1e9 / rate without overflow for any piece a transfer moves (at most a few MiB).
    auto cost = std::chrono::nanoseconds(static_cast<int64_t>(
        static_cast<long double>(bytes) * 1e9L / static_cast<long double>(rate_)));
    next_ += cost;
    return next_ > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(next_ - now)
                       : std::chrono::nanoseconds(0);
}

size_t RateLimiter::Piece(size_t unlimited) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rate_ <= 0) return unlimited;
    return std::clamp<size_t>(static_cast<size_t>(rate_ / 10), 16 * 1024, unlimited);
}

}  // namespace zul_ud
