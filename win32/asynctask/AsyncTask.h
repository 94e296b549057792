// A unit of work for the thread pool: run once or repeatedly, each run after
// a delay in seconds. Derived classes implement Run.
#pragma once

#include <atomic>
#include <cstdint>

#include "asynctask/RefCountable.h"
#include "cslock/CS_Lock.h"

class AsyncTaskScheduler;

enum class TaskState : std::int32_t { New = 0, Waiting = 1, Running = 2, Done = 3, Cancelled = 4, Again = 5 };

class AsyncTask : public RefCountable {
public:
    AsyncTask() = default;
    // A fresh task with the other task's repeat count, delay and
    // release-when-done setting.
    AsyncTask(const AsyncTask& other);
    ~AsyncTask() override;

    // This task is due before `other` (smaller remaining time).
    virtual bool IsEarlierThan(const AsyncTask& other) const;
    // The work. True asks for another run (while repeatCount allows).
    virtual bool Run() = 0;
    // Hands the task to `scheduler`; false while it waits or runs, or when
    // the scheduler refuses it.
    virtual bool Schedule(AsyncTaskScheduler* scheduler);
    // Marks a task held by a scheduler as cancelled: it is dropped by the
    // timer thread, or taken by a worker and not run. Waits for a run in
    // progress to end.
    virtual void Cancel();

    TaskState State() const { return state.load(std::memory_order_acquire); }

    // Runs still allowed; 0 or below: without limit.
    std::int32_t repeatCount = 1;
    float delaySeconds = 0.0f;
    // The scheduler owns the creator's reference and drops it when the task
    // ends or is dropped.
    bool releaseWhenDone = false;

    // Written by the thread that adds, the timer thread, the workers and
    // cancelling threads, so each is atomic.
    std::atomic<TaskState> state{TaskState::New};
    std::atomic<std::int32_t> remainingMs{0};
    // Clock value when the task last became ready; 0 = never.
    std::atomic<std::uint32_t> readyTime{0};
    CS_Lock lock;
    // The scheduler whose lists hold the task, or null.
    std::atomic<AsyncTaskScheduler*> scheduler{nullptr};
};
