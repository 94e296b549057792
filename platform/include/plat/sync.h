// Waiting and threads for the program's thread pool. The recursive lock is
// the toolkit's CS_Lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

// Wait without a time limit.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// An event that stays set until one waiting thread is released by it, then
// clears itself: one Set wakes at most one waiter, and a Set with nobody
// waiting is kept for the next Wait. Created not set.
class AutoResetEvent {
public:
    void Set();
    // True when the event was set (and has been cleared by this wait); false
    // when `timeoutMs` passed first. kInfinite waits without limit.
    bool Wait(std::uint32_t timeoutMs = kInfinite);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// A started thread. Join before destroying; the destructor joins a thread
// that is still joinable rather than ending the process.
class Thread {
public:
    explicit Thread(std::thread thread) : thread_(std::move(thread)) {}
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Join();

private:
    std::thread thread_;
};

// Starts `body` on a new thread at once; null when the system refuses a
// thread.
std::unique_ptr<Thread> StartThread(std::function<void()> body);

// A number that identifies the calling thread while it runs.
std::uint32_t CurrentThreadId();

}  // namespace plat
