// The program's millisecond clock: an unsigned 32-bit count of milliseconds
// (the timeGetTime contract), wrapping after about 49.7 days. Code that measures
// intervals subtracts two readings as uint32_t, so the wrap gives a correct
// small difference.
//
// Tests switch the clock to a manual one that only moves when told to.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds from CLOCK_MONOTONIC (or the manual clock), truncated to 32 bits.
std::uint32_t TimeGetTime();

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
