/*
 * Runs queued tasks on a private thread. Posting puts a task into ready_ or, with a due time, into
 * delayed_, and signals wake_; Run moves due tasks to the back of ready_, takes the front one and
 * calls it with the mutex released. WaitIdle sleeps on idle_, which Run signals when it finds
 * ready_ empty. Stop sets stopping_ under the same mutex, empties both queues and wakes both kinds
 * of waiter.
 */
#include "EventThread.h"

#include <utility>

namespace brisko {

// thread_ is the last member declared, so the mutex, queues and flags exist before Run can touch
// them.
EventThread::EventThread() : thread_([this] { Run(); }) {}

EventThread::~EventThread() {
    Stop();
    if (thread_.joinable()) thread_.detach();  // only when destroyed from its own task
}

void EventThread::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ready_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void EventThread::PostAfter(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        delayed_.emplace(Clock::now() + delay, std::move(task));
    }
    wake_.notify_one();
}

bool EventThread::WaitIdle(std::chrono::milliseconds timeout) {
    if (OnThisThread()) return false;
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return stopping_ || Idle(Clock::now()); });
}

bool EventThread::OnThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

bool EventThread::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void EventThread::Stop() {
    // These outlive the lock below, so whatever the dropped tasks captured is destroyed with the
    // mutex free.
    std::deque<Task> dropped_ready;
    std::multimap<Clock::time_point, Task> dropped_delayed;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped_ready.swap(ready_);
        dropped_delayed.swap(delayed_);
    }
    wake_.notify_all();
    idle_.notify_all();
    if (thread_.joinable() && !OnThisThread()) thread_.join();
}

void EventThread::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        MoveDueTasks(Clock::now());
        if (ready_.empty()) {
            idle_.notify_all();
            if (delayed_.empty()) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, delayed_.begin()->first);
            }
            continue;
        }
        Task task = std::move(ready_.front());
        ready_.pop_front();
        running_task_ = true;
        lock.unlock();
        task();
        task = nullptr;  // what the task captured goes before the lock is taken again
        lock.lock();
        running_task_ = false;
    }
    idle_.notify_all();
}

void EventThread::MoveDueTasks(Clock::time_point now) {
    // With tasks due at 10 ms and 20 ms and now at 15 ms, the first moves and the second stays.
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        ready_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
    }
}

bool EventThread::Idle(Clock::time_point now) const {
    return ready_.empty() && !running_task_ && (delayed_.empty() || delayed_.begin()->first > now);
}

}  // namespace brisko
