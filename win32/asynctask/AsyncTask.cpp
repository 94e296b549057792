/*
 * Ties a task to the scheduler holding it: Schedule refuses a task that waits or runs, and Cancel
 * marks the task and leaves its removal to the scheduler's threads.
 */
#include "asynctask/AsyncTask.h"

#include "asynctask/AsyncTaskScheduler.h"

AsyncTask::AsyncTask(const AsyncTask& other)
    : RefCountable(),
      repeatCount(other.repeatCount),
      delaySeconds(other.delaySeconds),
      releaseWhenDone(other.releaseWhenDone) {}

// The qualified name states that no derived override runs here, since the derived part is already
// destroyed.
AsyncTask::~AsyncTask() { AsyncTask::Cancel(); }

bool AsyncTask::IsEarlierThan(const AsyncTask& other) const {
    return remainingMs.load(std::memory_order_relaxed) < other.remainingMs.load(std::memory_order_relaxed);
}

bool AsyncTask::Schedule(AsyncTaskScheduler* target) {
    CS_LOCK_SCOPE(lock);
    const TaskState now = State();
    if (now == TaskState::Waiting || now == TaskState::Running) return false;
    return target != nullptr && target->Add(this);
}

void AsyncTask::Cancel() {
    AsyncTaskScheduler* holder = nullptr;
    {
        CS_LOCK_SCOPE(lock);
        holder = scheduler.load(std::memory_order_acquire);
        if (holder != nullptr) state.store(TaskState::Cancelled, std::memory_order_release);
    }
    // Woken after the lock is released, because a worker needs that lock to handle the task.
    if (holder != nullptr) holder->WakeThreads();
}
