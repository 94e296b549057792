// A time limit for each case of a test program that runs several cases in one
// process (CTest runs a suite's cases in one process, cmake/GTestGroups.cmake):
// with TARNWICK_CASE_TIMEOUT=SECONDS in the environment, a case still running
// after that long ends the program, naming the case, as CTest's own time-out
// ended a case that ran alone. Without the setting nothing is watched, so a
// program run by hand runs as it always did.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

class CaseTimeLimit final : public ::testing::EmptyTestEventListener {
public:
    explicit CaseTimeLimit(std::chrono::seconds limit) : limit_(limit) {}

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
                std::fprintf(stderr, "\n%s: still running after its time-out of %lld s; the program ends\n",
                             current_.c_str(), static_cast<long long>(limit_.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::chrono::seconds limit_;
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseTimeLimit(std::chrono::seconds(seconds)));
    return true;
}();

}  // namespace
