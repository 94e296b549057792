// Latency from handing a task to the pool to its run, against a plain
// mutex + condition-variable queue with the same number of workers. One task
// at a time; the caller waits for the run the same way on both sides.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"

namespace {

constexpr int kWorkers = 3;

void WaitUntil(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_acquire)) std::this_thread::yield();
}

class SignalTask : public AsyncTask {
public:
    explicit SignalTask(std::atomic<bool>& ran) : ran_(ran) { releaseWhenDone = true; }
    bool Run() override {
        ran_.store(true, std::memory_order_release);
        return false;
    }

private:
    std::atomic<bool>& ran_;
};

void BM_PoolLatency_Ours(benchmark::State& state) {
    AsyncTaskScheduler pool;
    pool.Start(kWorkers);
    std::atomic<bool> ran{false};
    for (auto _ : state) {
        ran.store(false, std::memory_order_relaxed);
        pool.Add(new SignalTask(ran));
        WaitUntil(ran);
    }
    pool.Stop();
}

// The peer: workers wait on one condition variable for a deque of functions.
class CondVarQueue {
public:
    explicit CondVarQueue(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~CondVarQueue() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    void Push(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                ready_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
                if (stop_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

void BM_PoolLatency_CondVarQueue(benchmark::State& state) {
    CondVarQueue queue(kWorkers);
    std::atomic<bool> ran{false};
    for (auto _ : state) {
        ran.store(false, std::memory_order_relaxed);
        queue.Push([&ran] { ran.store(true, std::memory_order_release); });
        WaitUntil(ran);
    }
}

}  // namespace

BENCHMARK(BM_PoolLatency_Ours)->Name("BM_PoolLatency/Ours")->UseRealTime();
BENCHMARK(BM_PoolLatency_CondVarQueue)->Name("BM_PoolLatency/CondVarQueue")->UseRealTime();
