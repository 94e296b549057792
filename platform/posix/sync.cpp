/*
 * Supplies an event that lets one waiter through per signal, a thread that is joined on
 * destruction, and a start function that reports failure as null.
 */
#include "plat/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

namespace plat {

void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        set_ = true;
    }
    changed_.notify_one();
}

bool AutoResetEvent::Wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (timeoutMs == kInfinite) {
        changed_.wait(hold, [this] { return set_; });
    } else if (!changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
        return false;
    }
    // Cleared under the same lock that saw it set, so one Set releases one waiter; several Sets
    // before a Wait count as one.
    set_ = false;
    return true;
}

Thread::~Thread() { Join(); }

void Thread::Join() {
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<Thread> StartThread(std::function<void()> body) {
    try {
        return std::make_unique<Thread>(std::thread(std::move(body)));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace plat
