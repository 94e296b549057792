// How long the C++ tests' waits may take on a busy machine: one rule for every
// deadline, the same as the Python suites' (tests/support/load_rule.py).
//
// A deadline is given for a quiet machine. It stretches with the one-minute
// load average per core, at least 1 and at most kLoadScaleCap times, and then
// by the factor in TARNWICK_TEST_TIMEOUT_SCALE (or its older name
// TARNWICK_DESKTOP_TIMEOUT_SCALE) for a machine known to be slow. The load
// average lags behind a machine that has just become busy, so a deadline is
// measured again when it is reached and only ever moves later: a wait
// already allowed never shrinks.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace load_rule {

inline constexpr double kLoadScaleCap = 4.0;
inline constexpr const char* kTimeoutScale = "TARNWICK_TEST_TIMEOUT_SCALE";
inline constexpr const char* kDesktopTimeoutScale = "TARNWICK_DESKTOP_TIMEOUT_SCALE";

// The stretch for a one-minute load average `load` on `cores` cores and the
// factor's text (null, empty, not a number or not finite reads as 1; a
// factor below 1 never shortens a deadline).
inline double ScaleFor(double load, long cores, const char* factorText) {
    const double perCore = cores > 0 ? load / static_cast<double>(cores) : 1.0;
    double factor = 1.0;
    if (factorText != nullptr && *factorText != '\0') {
        char* end = nullptr;
        const double read = std::strtod(factorText, &end);
        if (end != factorText && *end == '\0' && std::isfinite(read)) factor = read;
    }
    return std::clamp(perCore, 1.0, kLoadScaleCap) * std::max(factor, 1.0);
}

// How many times longer than on a quiet machine a wait may take now.
inline double LoadScale() {
    double load[1] = {0.0};
    if (::getloadavg(load, 1) != 1) load[0] = 0.0;
    const char* factor = std::getenv(kTimeoutScale);
    if (factor == nullptr || *factor == '\0') factor = std::getenv(kDesktopTimeoutScale);
    return ScaleFor(load[0], ::sysconf(_SC_NPROCESSORS_ONLN), factor);
}

// The most a deadline may stretch on this machine: the load's cap times the
// factor for a slow machine. A fixed time limit around waits of the rule is
// their quiet-machine time times this (load_rule.py's largest_scale), so a
// wait that runs out reports itself before the limit ends the test.
inline double LargestScale() {
    const char* factor = std::getenv(kTimeoutScale);
    if (factor == nullptr || *factor == '\0') factor = std::getenv(kDesktopTimeoutScale);
    return ScaleFor(kLoadScaleCap, 1, factor);
}

// A deadline of `quiet` on a quiet machine, stretched by the load. The clock
// and the scale can be replaced (for testing the rule itself).
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;

    explicit Deadline(Seconds quiet, std::function<Clock::time_point()> clock = Clock::now,
                      std::function<double()> scale = LoadScale)
        : quiet_(quiet), clock_(std::move(clock)), scale_(std::move(scale)), started_(clock_()),
          until_(started_ + Stretched()) {}

    // True once the deadline has passed; when reached it is measured again
    // and moves later if the load rose meanwhile, never earlier.
    bool Passed() {
        const Clock::time_point now = clock_();
        if (now < until_) return false;
        until_ = std::max(until_, started_ + Stretched());
        return now >= until_;
    }
    Seconds Waited() const { return clock_() - started_; }

private:
    Clock::duration Stretched() const {
        return std::chrono::duration_cast<Clock::duration>(quiet_ * scale_());
    }

    Seconds quiet_;
    std::function<Clock::time_point()> clock_;
    std::function<double()> scale_;
    Clock::time_point started_;
    Clock::time_point until_;
};

}  // namespace load_rule
