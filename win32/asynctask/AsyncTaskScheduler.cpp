#include "asynctask/AsyncTaskScheduler.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "plat/clock.h"

AsyncTaskScheduler* GlobalScheduler = nullptr;

namespace {

// A ready time of 0 means "never ready", so a clock reading of 0 counts as 1.
std::uint32_t ReadyStamp() {
    const std::uint32_t now = plat::TimeGetTime();
    return now == 0 ? 1 : now;
}

void SeedRandom() { std::srand(plat::CurrentThreadId() + plat::TimeGetTime()); }

// Marks the tasks cancelled and drops the lists' references, and the
// scheduler's own one where it holds it, outside every lock.
void DropTasks(std::list<RefHolder<AsyncTask>>& removed) {
    for (RefHolder<AsyncTask>& task : removed) {
        task->state.store(TaskState::Cancelled, std::memory_order_release);
        task->scheduler.store(nullptr, std::memory_order_release);
        if (task->releaseWhenDone) task->Release();
    }
    removed.clear();
}

}  // namespace

AsyncTaskScheduler::~AsyncTaskScheduler() { Stop(); }

bool AsyncTaskScheduler::Start(int workers) {
    if (IsStarted()) return true;
    stopping_.store(false, std::memory_order_release);
    const int count = workers < 1 ? 1 : workers;
    for (int i = 0; i < count; ++i) {
        if (auto worker = plat::StartThread([this] { WorkerThread(); })) workers_.push_back(std::move(worker));
    }
    lastTick_ = plat::TimeGetTime();
    if (!workers_.empty()) timerThread_ = plat::StartThread([this] { TimerThread(); });
    if (!timerThread_) {
        StopThreads();
        stopping_.store(false, std::memory_order_release);
        return false;
    }
    started_.store(true, std::memory_order_release);
    return true;
}

bool AsyncTaskScheduler::Add(AsyncTask* task) { return Queue(task, false); }

namespace {

// The delay in milliseconds, within 0 and the largest 32-bit count (a
// negative, huge or undefined delay never overflows the countdown).
std::int64_t DelayMs(float seconds) {
    constexpr double kLongest = std::numeric_limits<std::int32_t>::max();
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms > 0.0)) return 0;
    return ms >= kLongest ? static_cast<std::int64_t>(kLongest) : static_cast<std::int64_t>(ms);
}

}  // namespace

bool AsyncTaskScheduler::Queue(AsyncTask* task, bool repeating) {
    CS_LOCK_SCOPE(task->lock);
    if (!IsStarted() || task->scheduler.load(std::memory_order_acquire) != nullptr) return false;
    task->scheduler.store(this, std::memory_order_release);
    std::int64_t remaining = DelayMs(task->delaySeconds);
    const std::uint32_t lastReady = task->readyTime.load(std::memory_order_relaxed);
    // A repeating task keeps its period from the moment it last became ready
    // (its run took the time since); a task added anew waits its whole delay.
    if (repeating && lastReady != 0) remaining -= static_cast<std::uint32_t>(plat::TimeGetTime() - lastReady);
    task->remainingMs.store(static_cast<std::int32_t>(std::max<std::int64_t>(remaining, 0)), std::memory_order_relaxed);

    bool queued;
    if (remaining <= 0) {
        task->state.store(TaskState::Waiting, std::memory_order_release);
        task->readyTime.store(ReadyStamp(), std::memory_order_relaxed);
        queued = AppendReady(task);
        if (queued) workerEvent_.Set();
    } else {
        task->state.store(TaskState::New, std::memory_order_release);
        queued = AppendDelayed(task);
        if (queued) timerEvent_.Set();
    }
    if (!queued) task->scheduler.store(nullptr, std::memory_order_release);
    return queued;
}

bool AsyncTaskScheduler::AppendReady(AsyncTask* task) {
    CS_LOCK_SCOPE(readyLock_);
    if (!IsStarted()) return false;
    readyList_.emplace_back(task);
    return true;
}

bool AsyncTaskScheduler::AppendDelayed(AsyncTask* task) {
    CS_LOCK_SCOPE(delayedLock_);
    if (!IsStarted()) return false;
    delayedList_.emplace_back(task);
    // std::list::sort is a stable merge sort: equal delays keep arrival order.
    delayedList_.sort([](const RefHolder<AsyncTask>& a, const RefHolder<AsyncTask>& b) { return a->IsEarlierThan(*b); });
    return true;
}

int AsyncTaskScheduler::Cancel(AsyncTask* task) {
    TaskList removed;
    bool releaseOwned = false;
    {
        CS_LOCK_SCOPE(task->lock);
        if (!IsStarted()) return 0;
        auto takeFrom = [&](TaskList& list) {
            for (auto entry = list.begin(); entry != list.end();) {
                auto next = std::next(entry);
                if (entry->Get() == task) removed.splice(removed.end(), list, entry);
                entry = next;
            }
        };
        {
            CS_LOCK_SCOPE(delayedLock_);
            takeFrom(delayedList_);
            if (!removed.empty()) timerEvent_.Set();
            CS_LOCK_SCOPE(readyLock_);
            takeFrom(readyList_);
        }
        task->state.store(TaskState::Cancelled, std::memory_order_release);
        task->scheduler.store(nullptr, std::memory_order_release);
        // The scheduler held the creator's reference only while the task was
        // in one of its lists.
        releaseOwned = !removed.empty() && task->releaseWhenDone;
    }
    const int count = static_cast<int>(removed.size());
    removed.clear();
    if (releaseOwned) task->Release();
    return count;
}

void AsyncTaskScheduler::Stop() {
    if (!IsStarted()) return;
    started_.store(false, std::memory_order_release);
    StopThreads();
    TaskList removed;
    {
        CS_LOCK_SCOPE(delayedLock_);
        CS_LOCK_SCOPE(readyLock_);
        removed.splice(removed.end(), delayedList_);
        removed.splice(removed.end(), readyList_);
    }
    DropTasks(removed);
}

void AsyncTaskScheduler::StopThreads() {
    stopping_.store(true, std::memory_order_release);
    WakeThreads();
    if (timerThread_) timerThread_->Join();
    for (auto& worker : workers_) worker->Join();
    timerThread_.reset();
    workers_.clear();
}

void AsyncTaskScheduler::WakeThreads() {
    timerEvent_.Set();
    workerEvent_.Set();
}

std::size_t AsyncTaskScheduler::DelayedCount() {
    CS_LOCK_SCOPE(delayedLock_);
    return delayedList_.size();
}

std::size_t AsyncTaskScheduler::ReadyCount() {
    CS_LOCK_SCOPE(readyLock_);
    return readyList_.size();
}

void AsyncTaskScheduler::TimerThread() {
    SeedRandom();
    while (!IsStopping()) timerEvent_.Wait(TimerPass());
}

std::uint32_t AsyncTaskScheduler::TimerPass() {
    TaskList dropped;
    std::uint32_t wait = plat::kInfinite;
    {
        CS_LOCK_SCOPE(delayedLock_);
        // The clock is read under the lock: a task added while this pass
        // waited for it must not be charged for time from before it came.
        const std::uint32_t now = plat::TimeGetTime();
        const auto elapsed = static_cast<std::int32_t>(now - lastTick_);
        lastTick_ = now;
        for (auto entry = delayedList_.begin(); entry != delayedList_.end();) {
            auto next = std::next(entry);
            CountDown(entry, elapsed, dropped);
            entry = next;
        }
        if (!delayedList_.empty()) {
            wait = static_cast<std::uint32_t>(std::max<std::int32_t>(0, delayedList_.front()->remainingMs.load()));
        }
    }
    // Dropping a task's last reference may run its destructor: not under the lock.
    for (RefHolder<AsyncTask>& task : dropped) {
        task->scheduler.store(nullptr, std::memory_order_release);
        if (task->releaseWhenDone) task->Release();
    }
    return wait;
}

void AsyncTaskScheduler::CountDown(TaskList::iterator entry, std::int32_t elapsed, TaskList& dropped) {
    AsyncTask& task = **entry;
    TaskState fresh = TaskState::New;
    if (task.State() == TaskState::Cancelled) {
        dropped.splice(dropped.end(), delayedList_, entry);
        return;
    }
    // A fresh task waits its whole delay from this pass on; the others are
    // counted down.
    if (!task.state.compare_exchange_strong(fresh, TaskState::Waiting, std::memory_order_acq_rel)) {
        task.remainingMs.fetch_sub(elapsed, std::memory_order_relaxed);
    }
    if (task.State() == TaskState::Cancelled || task.remainingMs.load(std::memory_order_relaxed) > 0) return;
    task.readyTime.store(ReadyStamp(), std::memory_order_relaxed);
    {
        CS_LOCK_SCOPE(readyLock_);
        readyList_.splice(readyList_.end(), delayedList_, entry);
    }
    workerEvent_.Set();
}

void AsyncTaskScheduler::WorkerThread() {
    SeedRandom();
    while (!IsStopping()) {
        RefHolder<AsyncTask> task;
        if (!TakeReadyTask(task)) {
            workerEvent_.Wait();
            continue;
        }
        RunTask(task.Get());
    }
    // Passes the wake-up on, so the next waiting worker sees the stop too.
    workerEvent_.Set();
}

bool AsyncTaskScheduler::TakeReadyTask(RefHolder<AsyncTask>& task) {
    CS_LOCK_SCOPE(readyLock_);
    if (readyList_.empty()) return false;
    task = std::move(readyList_.front());
    readyList_.pop_front();
    // More work waiting: wake another worker rather than leave it to this one.
    if (!readyList_.empty()) workerEvent_.Set();
    return true;
}

void AsyncTaskScheduler::RunTask(AsyncTask* task) {
    task->lock.Lock(__FILE__, __LINE__);
    if (task->State() != TaskState::Cancelled) {
        task->state.store(TaskState::Running, std::memory_order_release);
        const bool again = task->Run();
        // Run may have cancelled its own task.
        const bool cancelled = task->State() == TaskState::Cancelled;
        task->state.store(again && !cancelled ? TaskState::Again : TaskState::Done, std::memory_order_release);
    }
    --task->repeatCount;
    if (task->State() == TaskState::Again && task->repeatCount != 0) {
        task->scheduler.store(nullptr, std::memory_order_release);
        const bool requeued = Queue(task, true);
        if (task->repeatCount < 0) ++task->repeatCount;
        if (requeued) {
            task->lock.Unlock();
            return;
        }
        task->state.store(TaskState::Done, std::memory_order_release);
    }
    task->scheduler.store(nullptr, std::memory_order_release);
    task->lock.Unlock();
    if (task->releaseWhenDone) task->Release();
}
