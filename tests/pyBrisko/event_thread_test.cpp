/*
 * Posts lambdas to an event thread and checks what they leave behind. The caller posts, blocks in
 * WaitIdle, and then reads results that the tasks wrote on the other thread, so those reads depend
 * on the wait having succeeded. The cases cover order, delay, calls from inside a task, and
 * stopping with work queued.
 */
#include "EventThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using brisko::EventThread;
using namespace std::chrono_literals;

TEST(EventThread, RunsTasksInPostOrderOnItsOwnThread) {
    EventThread events;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> foreign{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i) {
        events.Post([&, i] {
            // The flag starts true and can only be cleared, so a single task on the caller's
            // thread fails the check.
            if (std::this_thread::get_id() == caller) foreign = false;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    ASSERT_TRUE(events.WaitIdle(5s));
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(foreign);
}

TEST(EventThread, DelayedTaskRunsAfterItsDelayAndLaterPostsMayOvertakeIt) {
    EventThread events;
    std::mutex mutex;
    std::vector<int> order;
    const auto start = EventThread::Clock::now();
    EventThread::Clock::time_point delayed_ran;
    events.PostAfter(50ms, [&] {
        delayed_ran = EventThread::Clock::now();
        std::lock_guard lock(mutex);
        order.push_back(2);
    });
    events.Post([&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    // Not due yet: WaitIdle reports quiet while the delayed task waits.
    ASSERT_TRUE(events.WaitIdle(5s));
    // Sleeps past the 50 ms delay so the task is due before the second wait; otherwise order could
    // still be {1}.
    std::this_thread::sleep_for(120ms);
    ASSERT_TRUE(events.WaitIdle(5s));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_GE(delayed_ran - start, 50ms);
}

TEST(EventThread, TaskMayPostToItsOwnThreadButNotWaitForIt) {
    EventThread events;
    std::atomic<int> ran{0};
    std::atomic<bool> wait_refused{false};
    events.Post([&] {
        wait_refused = !events.WaitIdle(1s);
        // Posted by a running task, so the outer WaitIdle must cover it as well for ran to reach
        // 2.
        events.Post([&] { ++ran; });
        ++ran;
    });
    ASSERT_TRUE(events.WaitIdle(5s));
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(wait_refused);
}

TEST(EventThread, StopDropsPendingTasksAndIgnoresLaterPosts) {
    std::atomic<int> ran{0};
    {
        EventThread events;
        std::atomic<bool> all_posted{false};
        // The first task stops the thread once the others are surely queued.
        events.Post([&] {
            while (!all_posted) std::this_thread::sleep_for(1ms);
            events.Stop();
        });
        for (int i = 0; i < 10; ++i) events.Post([&] { ++ran; });
        events.PostAfter(1ms, [&] { ++ran; });
        all_posted = true;
        ASSERT_TRUE(events.WaitIdle(5s));
        events.Post([&] { ++ran; });
    }
    // The ten queued tasks, the delayed one and the late post would each have added one.
    EXPECT_EQ(ran, 0);
}
