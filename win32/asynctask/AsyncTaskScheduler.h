// The program's thread pool: one timer thread counts the tasks' delays down,
// N workers run the tasks that are due.
//
// Lock order: a task's own lock, then the delayed-list lock, then the
// ready-list lock. A task runs while its own lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "asynctask/AsyncTask.h"
#include "asynctask/RefCountable.h"
#include "cslock/CS_Lock.h"
#include "plat/sync.h"

class AsyncTaskScheduler {
public:
    AsyncTaskScheduler() = default;
    ~AsyncTaskScheduler();
    AsyncTaskScheduler(const AsyncTaskScheduler&) = delete;
    AsyncTaskScheduler& operator=(const AsyncTaskScheduler&) = delete;

    // Starts `workers` worker threads (at least 1) and the timer thread. True
    // when already started.
    bool Start(int workers);
    // Queues a task; false when the pool is not started or the task is held
    // by a scheduler already (the caller keeps its references then).
    bool Add(AsyncTask* task);
    // Takes every entry of the task out of both lists and marks it cancelled;
    // the number of entries removed. A run in progress ends first.
    int Cancel(AsyncTask* task);
    // Ends every pool thread (waiting for runs in progress); tasks still
    // queued end cancelled.
    void Stop();

    bool IsStarted() const { return started_.load(std::memory_order_acquire); }
    // True from the moment Stop begins: long runs should end early.
    bool IsStopping() const { return stopping_.load(std::memory_order_acquire); }
    // Wakes the timer thread and one worker.
    void WakeThreads();

    // Entries in the lists now (for tests and diagnostics).
    std::size_t DelayedCount();
    std::size_t ReadyCount();

private:
    using TaskList = std::list<RefHolder<AsyncTask>>;

    void TimerThread();
    void WorkerThread();
    // One pass over the delayed list; the time to wait until the next pass.
    std::uint32_t TimerPass();
    // Counts one delayed entry down; moves it to the ready list when due, or
    // to `dropped` when cancelled.
    void CountDown(TaskList::iterator entry, std::int32_t elapsed, TaskList& dropped);
    bool TakeReadyTask(RefHolder<AsyncTask>& task);
    void RunTask(AsyncTask* task);
    // Appends under the list's lock, unless the pool stopped meanwhile.
    // Add's work; `repeating`: a run asked for another, whose delay counts
    // from when the task last became ready rather than from now.
    bool Queue(AsyncTask* task, bool repeating);
    bool AppendReady(AsyncTask* task);
    bool AppendDelayed(AsyncTask* task);
    void StopThreads();

    TaskList delayedList_;
    TaskList readyList_;
    CS_Lock delayedLock_;
    CS_Lock readyLock_;
    plat::AutoResetEvent timerEvent_;
    plat::AutoResetEvent workerEvent_;
    std::unique_ptr<plat::Thread> timerThread_;
    std::vector<std::unique_ptr<plat::Thread>> workers_;
    std::uint32_t lastTick_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
};

// The program's one pool; set by the main window while it lives.
extern AsyncTaskScheduler* GlobalScheduler;
