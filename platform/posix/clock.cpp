/*
 * Reads monotonic milliseconds and wall-clock seconds, sleeps, and holds manual values that can
 * stand in for either clock. Each manual clock is an atomic flag beside an atomic value,
 * independent of the other, and SleepMs waits real time whatever they hold.
 */
#include "plat/clock.h"

#include <atomic>
#include <ctime>

namespace plat {
namespace clock_detail {

std::atomic<bool> manual_clock{false};
std::atomic<std::uint32_t> manual_ms{0};

std::uint32_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

}  // namespace clock_detail

using clock_detail::manual_clock;
using clock_detail::manual_ms;

void SetManualClock(std::uint32_t ms) {
    manual_ms.store(ms, std::memory_order_release);
    // Stored after the value, so a reader that acquires true also sees this ms.
    manual_clock.store(true, std::memory_order_release);
}

void AdvanceManualClock(std::uint32_t ms) {
    // Unsigned addition: advancing past 0xFFFFFFFF wraps like the real clock.
    manual_ms.fetch_add(ms, std::memory_order_acq_rel);
}

void UseRealClock() { manual_clock.store(false, std::memory_order_release); }

namespace {
std::atomic<bool> manual_wall{false};
std::atomic<std::int64_t> manual_wall_seconds{0};
}  // namespace

std::int64_t WallClockSeconds() {
    if (manual_wall.load(std::memory_order_acquire)) return manual_wall_seconds.load(std::memory_order_acquire);
    return static_cast<std::int64_t>(std::time(nullptr));
}

void SetManualWallClock(std::int64_t seconds) {
    manual_wall_seconds.store(seconds, std::memory_order_release);
    manual_wall.store(true, std::memory_order_release);
}

void UseRealWallClock() { manual_wall.store(false, std::memory_order_release); }

void SleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts it, nanosleep writes the time left into ts, so the loop sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace plat
