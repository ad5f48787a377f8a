#pragma once
// Wall clock with milliseconds (replaceable by tests) and a monotonic tick.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace kivo::platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    std::tm tm{};  // the same moment for strftime
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Current local time, read from the wall clock.
LocalTime NowLocal();
LocalTime ToLocal(std::chrono::system_clock::time_point when);
std::chrono::system_clock::time_point Now();

// Replaces the wall clock (tests); an empty function restores the system clock.
void SetWallClockForTesting(WallClock clock);

// Milliseconds since an unspecified start, never going back; wraps like a 32-bit counter.
uint32_t TickCount();
uint64_t TickCount64();

}  // namespace kivo::platform
