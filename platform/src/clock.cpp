/*
 * Keeps a replaceable wall clock behind a mutex and derives local calendar time and monotonic
 * millisecond ticks from it. Now, NowLocal and ToLocal follow the test clock when one is set, else
 * the system clock. TickCount and TickCount64 always read the steady clock, so a test that moves
 * the wall clock never moves ticks.
 */
#include "platform/clock.h"

#include <mutex>

namespace kivo::platform {
namespace {

std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}

WallClock& ClockSlot() {
    static WallClock clock;
    return clock;
}

}  // namespace

std::chrono::system_clock::time_point Now() {
    std::lock_guard<std::mutex> lock(ClockMutex());
    const WallClock& clock = ClockSlot();
    // The lock stays held while the test clock runs, so that function must not call Now or
    // SetWallClockForTesting itself.
    return clock ? clock() : std::chrono::system_clock::now();
}

void SetWallClockForTesting(WallClock clock) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockSlot() = std::move(clock);
}

LocalTime ToLocal(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    LocalTime t;
    std::time_t secs = system_clock::to_time_t(when);
    localtime_r(&secs, &t.tm);
    auto sinceEpoch = when.time_since_epoch();
    auto ms = duration_cast<milliseconds>(sinceEpoch - duration_cast<seconds>(sinceEpoch));
    // Before the epoch the remainder is negative because duration_cast truncates toward zero:
    // -1250 ms leaves -250, and adding a second gives 750.
    if (ms.count() < 0) ms += std::chrono::seconds(1);
    t.year = t.tm.tm_year + 1900;
    t.month = t.tm.tm_mon + 1;
    t.day = t.tm.tm_mday;
    t.hour = t.tm.tm_hour;
    t.minute = t.tm.tm_min;
    t.second = t.tm.tm_sec;
    t.millisecond = static_cast<int>(ms.count());
    return t;
}

LocalTime NowLocal() { return ToLocal(Now()); }

uint64_t TickCount64() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so the value wraps to 0 after 4294967295 ms, about 49.7 days.
uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

}  // namespace kivo::platform
