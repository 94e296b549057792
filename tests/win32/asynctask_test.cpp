#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "plat/clock.h"
#include "support/LoadRule.h"

namespace {

using namespace std::chrono_literals;

// A task running a function; counts its runs and tells when it is deleted.
class FunctionTask : public AsyncTask {
public:
    explicit FunctionTask(std::function<bool(FunctionTask&)> body = {}, std::atomic<int>* deleted = nullptr)
        : body_(std::move(body)), deleted_(deleted) {}
    ~FunctionTask() override {
        if (deleted_ != nullptr) ++*deleted_;
    }
    bool Run() override {
        ++runs;
        return body_ ? body_(*this) : false;
    }
    std::atomic<int> runs{0};

private:
    std::function<bool(FunctionTask&)> body_;
    std::atomic<int>* deleted_;
};

template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 3000ms) {
    load_rule::Deadline deadline{limit};
    while (!condition()) {
        if (deadline.Passed()) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A gate that tasks wait on until the test opens it.
class Gate {
public:
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        opened_.wait(hold, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(RefHolder, TakesAndReleasesReferencesAndNeverRevivesADyingObject) {
    std::atomic<int> deleted{0};
    auto* task = new FunctionTask({}, &deleted);
    {
        RefHolder<FunctionTask> first(task);
        RefHolder<FunctionTask> second = first;
        EXPECT_EQ(task->RefCount(), 3);
        EXPECT_TRUE(first == second);
        second.Reset();
        EXPECT_EQ(task->RefCount(), 2);
    }
    EXPECT_EQ(task->RefCount(), 1);
    task->Release();
    EXPECT_EQ(deleted.load(), 1);

    // An object whose last reference is being released (count 0).
    struct Dying : RefCountable {
        Dying() { count = 0; }
    } dying;
    EXPECT_FALSE(dying.AddRef());
    RefHolder<Dying> none(&dying);
    EXPECT_FALSE(none);
    EXPECT_EQ(dying.RefCount(), 0);
}

TEST(AsyncTaskScheduler, StartsAtLeastOneWorkerAndOnlyOnce) {
    AsyncTaskScheduler pool;
    FunctionTask idle;
    EXPECT_FALSE(pool.Add(&idle));  // not started
    ASSERT_TRUE(pool.Start(0));
    EXPECT_TRUE(pool.Start(4));

    // With one worker two blocking tasks never run at the same time.
    std::atomic<int> running{0}, most{0};
    auto body = [&](FunctionTask&) {
        most = std::max(most.load(), ++running);
        std::this_thread::sleep_for(30ms);
        --running;
        return false;
    };
    FunctionTask a(body), b(body);
    ASSERT_TRUE(pool.Add(&a));
    ASSERT_TRUE(pool.Add(&b));
    ASSERT_TRUE(WaitFor([&] { return a.State() == TaskState::Done && b.State() == TaskState::Done; }));
    EXPECT_EQ(most.load(), 1);
    pool.Stop();
}

TEST(AsyncTaskScheduler, ASubMillisecondDelayIsDueAtOnceAndLongerOnesWait) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    FunctionTask now, later;
    now.delaySeconds = 0.0009f;
    later.delaySeconds = 0.2f;
    ASSERT_TRUE(pool.Add(&later));
    EXPECT_EQ(pool.DelayedCount(), 1u);
    ASSERT_TRUE(pool.Add(&now));
    EXPECT_EQ(pool.DelayedCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return now.runs == 1; }));
    EXPECT_EQ(later.runs.load(), 0);
    ASSERT_TRUE(WaitFor([&] { return later.runs == 1; }));
    pool.Stop();
}

TEST(AsyncTaskScheduler, EqualDelaysRunInArrivalOrder) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    std::mutex orderLock;
    std::vector<int> order;
    std::vector<std::unique_ptr<FunctionTask>> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(std::make_unique<FunctionTask>([&, i](FunctionTask&) {
            std::lock_guard<std::mutex> hold(orderLock);
            order.push_back(i);
            return false;
        }));
        tasks.back()->delaySeconds = 0.05f;
        ASSERT_TRUE(pool.Add(tasks.back().get()));
    }
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> hold(orderLock);
        return order.size() == 5;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    pool.Stop();
}

TEST(AsyncTaskScheduler, RepeatCountLimitsRunsAndZeroRunsUntilCancelled) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(2));
    FunctionTask thrice([](FunctionTask&) { return true; });
    thrice.repeatCount = 3;
    thrice.delaySeconds = 0.005f;
    // A task may cancel itself from its own run.
    FunctionTask endless([](FunctionTask& self) {
        if (self.runs == 6) self.Cancel();
        return true;
    });
    endless.repeatCount = 0;
    ASSERT_TRUE(pool.Add(&thrice));
    ASSERT_TRUE(pool.Add(&endless));
    // The last run still asked for more (Again); the count ended it.
    ASSERT_TRUE(WaitFor([&] { return thrice.runs == 3 && thrice.scheduler.load() == nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return endless.State() == TaskState::Done && endless.scheduler.load() == nullptr; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(thrice.runs.load(), 3);
    EXPECT_EQ(endless.runs.load(), 6);
    EXPECT_EQ(thrice.scheduler.load(), nullptr);
    // An ended task can be added again.
    thrice.repeatCount = 1;
    EXPECT_TRUE(thrice.Schedule(&pool));
    pool.Stop();
}

TEST(AsyncTaskScheduler, ARepeatingTaskCountsItsPeriodFromWhenItLastBecameReady) {
    plat::SetManualClock(100000);
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    // The first run takes `took` ms of the (manual) clock and asks for
    // another run 50 ms after it became ready.
    const auto repeating = [](std::uint32_t took) {
        return [took](FunctionTask& self) {
            if (self.runs == 1) {
                self.delaySeconds = 0.05f;
                plat::AdvanceManualClock(took);
            }
            return true;
        };
    };
    FunctionTask overran(repeating(80));
    overran.repeatCount = 2;
    ASSERT_TRUE(pool.Add(&overran));
    EXPECT_TRUE(WaitFor([&] { return overran.runs == 2; })) << "a run longer than the period repeats at once";

    FunctionTask onTime(repeating(20));
    onTime.repeatCount = 2;
    ASSERT_TRUE(pool.Add(&onTime));
    ASSERT_TRUE(WaitFor([&] { return onTime.runs == 1 && pool.DelayedCount() == 1u; }));
    EXPECT_EQ(onTime.remainingMs.load(), 30);
    pool.Stop();
    plat::UseRealClock();
    EXPECT_EQ(onTime.runs.load(), 1);
}

TEST(AsyncTaskScheduler, ATaskAddedAgainWaitsItsWholeDelayFromNow) {
    plat::SetManualClock(100000);
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    FunctionTask task;
    ASSERT_TRUE(pool.Add(&task));
    ASSERT_TRUE(WaitFor([&] { return task.runs == 1 && task.scheduler.load() == nullptr; }));
    // Ten idle seconds later the finished task is added with a 5 s delay.
    plat::AdvanceManualClock(10000);
    task.delaySeconds = 5.0f;
    ASSERT_TRUE(pool.Add(&task));
    EXPECT_EQ(task.remainingMs.load(), 5000);
    EXPECT_EQ(pool.DelayedCount(), 1u);
    pool.Cancel(&task);

    // Delays beyond the 32-bit count, negative or undefined ones never overflow it.
    struct Case {
        float seconds;
        std::int32_t remaining;
    };
    for (const Case c : {Case{1e10f, std::numeric_limits<std::int32_t>::max()}, Case{-3.0f, 0},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.seconds);
        FunctionTask other;
        other.delaySeconds = c.seconds;
        ASSERT_TRUE(pool.Add(&other));
        EXPECT_EQ(other.remainingMs.load(), c.remaining);
        if (c.remaining == 0) {
            EXPECT_TRUE(WaitFor([&] { return other.runs == 1 && other.scheduler.load() == nullptr; }));
        }
        pool.Cancel(&other);
    }
    pool.Stop();
    plat::UseRealClock();
}

// A task whose ordering in the delayed list can be held: while `hold` is set,
// the next comparison (made under the list's lock) says so in `holding` and
// waits at the gate, so the test keeps the list locked.
class HeldInSortTask : public FunctionTask {
public:
    HeldInSortTask(std::atomic<bool>& hold, std::atomic<bool>& holding, Gate& gate)
        : hold_(hold), holding_(holding), gate_(gate) {}
    bool IsEarlierThan(const AsyncTask& other) const override {
        if (hold_.exchange(false)) {
            holding_ = true;
            gate_.Wait();
        }
        return FunctionTask::IsEarlierThan(other);
    }

private:
    std::atomic<bool>& hold_;
    std::atomic<bool>& holding_;
    Gate& gate_;
};

// A task added while the timer's pass waits for the delayed list is charged
// only for time after it came: the pass reads the clock once it has the list.
// Here the pass is woken while an add holds the list, 30 s pass on the clock
// before the add lets go, and the task's 50 s delay runs from then on.
TEST(AsyncTaskScheduler, ATaskAddedWhileAPassWaitsForTheListIsNotChargedForEarlierTime) {
    plat::SetManualClock(100000);
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    std::atomic<bool> hold{false}, holding{false};
    Gate gate;
    HeldInSortTask anchor(hold, holding, gate), added(hold, holding, gate);
    anchor.delaySeconds = 1000.0f;  // keeps the list sorted on the next add
    ASSERT_TRUE(pool.Add(&anchor));
    ASSERT_TRUE(WaitFor([&] { return anchor.State() == TaskState::Waiting; }));

    added.delaySeconds = 50.0f;
    hold = true;
    std::thread adding([&] { EXPECT_TRUE(pool.Add(&added)); });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    pool.WakeThreads();
    // The woken pass goes as far as it can before the list is free (a clock
    // read outside the lock happens here); the pause only gives it time to.
    std::this_thread::sleep_for(100ms);
    plat::AdvanceManualClock(30000);
    gate.Open();
    adding.join();
    ASSERT_TRUE(WaitFor([&] { return added.State() == TaskState::Waiting; }));

    plat::AdvanceManualClock(40000);
    pool.WakeThreads();
    ASSERT_TRUE(WaitFor([&] { return added.remainingMs.load() != 50000 || added.runs > 0; }));
    EXPECT_EQ(added.runs.load(), 0) << "ran 40 s into its 50 s delay";
    EXPECT_EQ(added.remainingMs.load(), 10000);
    plat::AdvanceManualClock(10000);
    pool.WakeThreads();
    EXPECT_TRUE(WaitFor([&] { return added.runs == 1; }));
    pool.Cancel(&anchor);
    pool.Stop();
    plat::UseRealClock();
}

TEST(AsyncTaskScheduler, CancelledTasksAreDroppedOrSkippedAndTheirOwnedReferenceReleased) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    std::atomic<int> deleted{0};
    Gate gate;
    FunctionTask blocker([&](FunctionTask&) {
        gate.Wait();
        return false;
    });
    ASSERT_TRUE(pool.Add(&blocker));

    auto* delayed = new FunctionTask({}, &deleted);
    delayed->delaySeconds = 10.0f;
    delayed->releaseWhenDone = true;
    auto* ready = new FunctionTask({}, &deleted);
    ready->releaseWhenDone = true;
    ASSERT_TRUE(pool.Add(delayed));
    ASSERT_TRUE(pool.Add(ready));
    EXPECT_FALSE(pool.Add(ready));  // held already
    EXPECT_FALSE(ready->Schedule(&pool));

    RefHolder<FunctionTask> watchDelayed(delayed), watchReady(ready);
    delayed->Cancel();
    ready->Cancel();
    ASSERT_TRUE(WaitFor([&] { return pool.DelayedCount() == 0; }));
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return ready->scheduler.load() == nullptr; }));
    EXPECT_EQ(delayed->runs.load(), 0);
    EXPECT_EQ(ready->runs.load(), 0);
    EXPECT_EQ(ready->State(), TaskState::Cancelled);
    watchDelayed.Reset();
    watchReady.Reset();
    EXPECT_EQ(deleted.load(), 2);
    pool.Stop();
}

TEST(AsyncTaskScheduler, CancelTakesTheTaskOutOfItsList) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    FunctionTask queued, loose;
    queued.delaySeconds = 10.0f;
    ASSERT_TRUE(pool.Add(&queued));
    EXPECT_EQ(pool.Cancel(&queued), 1);
    EXPECT_EQ(pool.Cancel(&loose), 0);
    EXPECT_EQ(pool.DelayedCount(), 0u);
    EXPECT_EQ(queued.State(), TaskState::Cancelled);
    EXPECT_TRUE(pool.Add(&queued));  // no longer held
    pool.Stop();
    EXPECT_EQ(pool.Cancel(&queued), 0);  // stopped
}

TEST(AsyncTaskScheduler, StopWaitsForRunsAndCancelsWhatIsQueued) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    std::atomic<int> deleted{0};
    std::atomic<bool> finishedRun{false};
    FunctionTask slow([&](FunctionTask&) {
        std::this_thread::sleep_for(100ms);
        finishedRun = true;
        return false;
    });
    ASSERT_TRUE(pool.Add(&slow));
    ASSERT_TRUE(WaitFor([&] { return slow.runs == 1; }));
    auto* owned = new FunctionTask({}, &deleted);
    owned->releaseWhenDone = true;
    FunctionTask delayed;
    delayed.delaySeconds = 10.0f;
    ASSERT_TRUE(pool.Add(owned));
    ASSERT_TRUE(pool.Add(&delayed));
    pool.Stop();
    EXPECT_TRUE(finishedRun.load());
    EXPECT_EQ(deleted.load(), 1);  // the owned reference was the last
    EXPECT_EQ(delayed.State(), TaskState::Cancelled);
    EXPECT_EQ(delayed.scheduler.load(), nullptr);
    EXPECT_FALSE(pool.Add(&delayed));
    // It can start again.
    ASSERT_TRUE(pool.Start(1));
    EXPECT_TRUE(pool.Add(&delayed));
    pool.Stop();  // before the task on the stack goes
}

// Many threads adding, cancelling and running at once; every task ends
// exactly once. Meant for the ThreadSanitizer build as much as for itself.
TEST(AsyncTaskScheduler, ConcurrentAddsCancelsAndRunsEachEndOnce) {
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(3));
    constexpr int kThreads = 4, kTasksEach = 150;
    std::atomic<int> deleted{0}, runs{0};
    std::vector<std::unique_ptr<plat::Thread>> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.push_back(plat::StartThread([&, t] {
            for (int i = 0; i < kTasksEach; ++i) {
                auto* task = new FunctionTask(
                    [&](FunctionTask&) {
                        ++runs;
                        return false;
                    },
                    &deleted);
                task->releaseWhenDone = true;
                task->delaySeconds = (i % 3 == 0) ? 0.0f : 0.001f * static_cast<float>(i % 7 + 1);
                RefHolder<FunctionTask> keep(task);
                if (!pool.Add(task)) task->Release();
                if ((i + t) % 5 == 0) task->Cancel();
                if ((i + t) % 11 == 0) pool.Cancel(task);
            }
        }));
        ASSERT_TRUE(producers.back());
    }
    for (auto& producer : producers) producer->Join();
    ASSERT_TRUE(WaitFor([&] { return deleted == kThreads * kTasksEach; }, 10000ms))
        << deleted.load() << " of " << kThreads * kTasksEach;
    EXPECT_LE(runs.load(), kThreads * kTasksEach);
    EXPECT_GT(runs.load(), 0);
    pool.Stop();
}

}  // namespace
