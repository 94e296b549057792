// A time limit for each case of a test program that runs several cases in one
// process (CTest runs a suite's cases in one process, cmake/GTestGroups.cmake):
// with TARNWICK_CASE_TIMEOUT=SECONDS in the environment (a case's time on a
// quiet machine), a case still running after that long, stretched as far as
// the load rule may stretch the waits inside it (load_rule::LargestScale, the
// cap times TARNWICK_TEST_TIMEOUT_SCALE), ends the program, naming the case, as
// CTest's own time-out ended a case that ran alone. A wait of the rule that
// runs out thus fails its case by its own message first. Without the setting
// nothing is watched, so a program run by hand runs as it always did.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/LoadRule.h"

namespace {

class CaseTimeLimit final : public ::testing::EmptyTestEventListener {
public:
    CaseTimeLimit(std::chrono::seconds quiet, double scale)
        : quiet_(quiet), limit_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quiet) * scale)) {}

    void OnTestStart(const ::testing::TestInfo& test) override {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = std::string(test.test_suite_name()) + "." + test.name();
        deadline_ = Clock::now() + limit_;
        // Started with the first case, not at load: no thread runs while the program starts.
        if (!watcher_.joinable()) watcher_ = std::thread([this] { Watch(); });
        changed_.notify_one();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_.reset();
        changed_.notify_one();
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            changed_.notify_one();
        }
        if (watcher_.joinable()) watcher_.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (!deadline_) {
                changed_.wait(lock);
            } else if (Clock::now() < *deadline_) {
                changed_.wait_until(lock, *deadline_);
            } else {
                std::fprintf(stderr,
                             "\n%s: still running after its time-out of %.0f s (%lld s on a quiet machine, stretched "
                             "by the load rule); the program ends\n",
                             current_.c_str(), std::chrono::duration<double>(limit_).count(),
                             static_cast<long long>(quiet_.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::chrono::seconds quiet_;
    const Clock::duration limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> deadline_;
    std::string current_;
    bool stopping_ = false;
    std::thread watcher_;
};

// GoogleTest owns the listener once appended.
[[maybe_unused]] const bool kWatched = [] {
    const char* setting = std::getenv("TARNWICK_CASE_TIMEOUT");
    const long seconds = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    if (seconds <= 0) return false;
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new CaseTimeLimit(std::chrono::seconds(seconds), load_rule::LargestScale()));
    return true;
}();

}  // namespace
