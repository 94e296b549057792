// The program's millisecond clock: an unsigned 32-bit count of milliseconds
// (the timeGetTime contract), wrapping after about 49.7 days. Code that measures
// intervals subtracts two readings as uint32_t, so the wrap gives a correct
// small difference.
//
// Tests switch the clock to a manual one that only moves when told to.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

namespace clock_detail {
// The manual clock's switch and reading (defined beside the real clock).
extern std::atomic<bool> manual_clock;
extern std::atomic<std::uint32_t> manual_ms;
// The real clock: milliseconds from CLOCK_MONOTONIC, truncated to 32 bits.
std::uint32_t MonotonicMs();
}  // namespace clock_detail

// Milliseconds from CLOCK_MONOTONIC (or the manual clock), truncated to 32 bits.
// Inline: every animated control reads the clock at each draw, and the switch
// test is two loads where a call would cost more than the manual reading.
inline std::uint32_t TimeGetTime() {
    if (clock_detail::manual_clock.load(std::memory_order_acquire)) [[unlikely]] {
        return clock_detail::manual_ms.load(std::memory_order_acquire);
    }
    return clock_detail::MonotonicMs();
}

// Manual clock for tests: from now on TimeGetTime answers `ms` until it is set
// or advanced again. Process-wide; UseRealClock switches back.
void SetManualClock(std::uint32_t ms);
void AdvanceManualClock(std::uint32_t ms);
void UseRealClock();

// Seconds since the epoch (the wall clock behind the local date and time),
// or the manual wall clock while one is set.
std::int64_t WallClockSeconds();
// Manual wall clock for tests; UseRealWallClock switches back.
void SetManualWallClock(std::int64_t seconds);
void UseRealWallClock();

// Puts the calling thread to sleep for `ms` milliseconds of real time.
void SleepMs(std::uint32_t ms);

}  // namespace plat
