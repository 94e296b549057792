// EventThread: one thread that runs posted tasks one after another, in the
// order they were posted; delayed tasks join the queue when they fall due.
// Tasks run with no lock held, so a task may call back into whoever posted it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace brisko {

class EventThread {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    EventThread();
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    void Post(Task task);
    void PostAfter(std::chrono::milliseconds delay, Task task);

    // True once no task is queued, running or due; false on time-out, and at
    // once when asked from the thread itself (it would wait for itself).
    bool WaitIdle(std::chrono::milliseconds timeout);
    bool OnThisThread() const;
    // True once Stop was called: a task that delivers many events ends early.
    bool Stopping() const;

    // Drops the pending tasks and joins the thread; later posts are ignored.
    // From the thread itself it only asks the thread to end after its task.
    void Stop();

private:
    void Run();
    void MoveDueTasks(Clock::time_point now);
    bool Idle(Clock::time_point now) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> ready_;
    std::multimap<Clock::time_point, Task> delayed_;
    bool running_task_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brisko
