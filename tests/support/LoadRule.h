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
//
// The factor's text is read by load_rule.py alone: CTest hands its reading on
// in TARNWICK_LOAD_FACTOR, and a test program run without CTest asks that
// file (beside this one) for it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace load_rule {

inline constexpr double kLoadScaleCap = 4.0;
inline constexpr const char* kTimeoutScale = "TARNWICK_TEST_TIMEOUT_SCALE";
inline constexpr const char* kDesktopTimeoutScale = "TARNWICK_DESKTOP_TIMEOUT_SCALE";
inline constexpr const char* kReadFactor = "TARNWICK_LOAD_FACTOR";

// The stretch for a one-minute load average `load` on `cores` cores and a
// factor already read (a factor below 1 never shortens a deadline).
inline double ScaleFor(double load, long cores, double factor) {
    const double perCore = cores > 0 ? load / static_cast<double>(cores) : 1.0;
    return std::clamp(perCore, 1.0, kLoadScaleCap) * std::max(factor, 1.0);
}

// A reading as the reader writes it ("2.500": digits, a point, three digits),
// or 0 for any other text.
inline double HandedFactor(const char* text) {
    const std::string handed = text != nullptr ? text : "";
    const std::size_t point = handed.find('.');
    const auto digits = [&](std::size_t from, std::size_t to) {
        return from < to && std::all_of(handed.begin() + static_cast<long>(from), handed.begin() + static_cast<long>(to),
                                         [](char c) { return c >= '0' && c <= '9'; });
    };
    if (point == std::string::npos || !digits(0, point) || handed.size() - point != 4 ||
        !digits(point + 1, handed.size()))
        return 0.0;
    return std::strtod(handed.c_str(), nullptr);
}

// The factor the reader (load_rule.py) gives for this environment, or 1 when
// it cannot be asked.
inline double AskReader() {
#ifdef TARNWICK_LOAD_READER
    const std::string reader = TARNWICK_LOAD_READER;
#else
    const std::string reader = (std::filesystem::path(__FILE__).parent_path() / "load_rule.py").string();
#endif
    const std::string command = "python3 '" + reader + "' 2>/dev/null";
    FILE* answer = ::popen(command.c_str(), "r");
    if (answer == nullptr) return 1.0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, answer) != nullptr;
    ::pclose(answer);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const double factor = HandedFactor(text.c_str());
    return factor > 0.0 ? factor : 1.0;
}

// The reader's factor for the factor texts set now, asked once per pair of
// texts (a deadline measures itself again and again).
inline double AskedFactor(const std::string& general, const std::string& desktop) {
    static std::mutex mutex;
    static std::string askedFor;
    static double asked = 1.0;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string texts = general + '\n' + desktop;
    if (texts != askedFor) {
        asked = AskReader();
        askedFor = texts;
    }
    return asked;
}

// The factor of this run: the reading CTest handed on; without one, the
// reader's, asked only when a factor's text is set at all.
inline double Factor() {
    if (const double handed = HandedFactor(std::getenv(kReadFactor)); handed > 0.0) return handed;
    const char* general = std::getenv(kTimeoutScale);
    const char* desktop = std::getenv(kDesktopTimeoutScale);
    if ((general == nullptr || *general == '\0') && (desktop == nullptr || *desktop == '\0')) return 1.0;
    return AskedFactor(general != nullptr ? general : "", desktop != nullptr ? desktop : "");
}

// How many times longer than on a quiet machine a wait may take now.
inline double LoadScale() {
    double load[1] = {0.0};
    if (::getloadavg(load, 1) != 1) load[0] = 0.0;
    return ScaleFor(load[0], ::sysconf(_SC_NPROCESSORS_ONLN), Factor());
}

// The most a deadline may stretch on this machine: the load's cap times the
// factor for a slow machine. A fixed time limit around waits of the rule is
// their quiet-machine time times this (load_rule.py's largest_scale), so a
// wait that runs out reports itself before the limit ends the test.
inline double LargestScale() { return ScaleFor(kLoadScaleCap, 1, Factor()); }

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
