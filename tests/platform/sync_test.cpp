/*
 * Checks the event and the thread wrapper of plat with real threads and real time; the threads
 * report back through atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "plat/sync.h"
#include "support/LoadRule.h"

namespace {

TEST(AutoResetEvent, KeepsASetWithNobodyWaitingForTheNextWaitOnly) {
    plat::AutoResetEvent event;
    event.Set();
    event.Set();  // still one signal
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));
}

TEST(AutoResetEvent, OneSetReleasesOneOfTwoWaiters) {
    plat::AutoResetEvent event;
    std::atomic<int> released{0};
    auto waiter = [&] {
        // A wait that timed out is not counted, so the count holds true releases only.
        if (event.Wait(2000)) ++released;
    };
    auto first = plat::StartThread(waiter);
    auto second = plat::StartThread(waiter);
    ASSERT_TRUE(first && second);
    event.Set();
    load_rule::Deadline deadline{std::chrono::seconds(1)};
    while (released == 0 && !deadline.Passed()) std::this_thread::yield();
    // A wrongly released second waiter gets 50 ms to show itself; without the pause the count of 1
    // might be read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(released.load(), 1);
    event.Set();
    first->Join();
    second->Join();
    EXPECT_EQ(released.load(), 2);
}

TEST(AutoResetEvent, WaitTimesOutWhenNeverSet) {
    plat::AutoResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Thread, RunsTheBodyAndJoins) {
    std::atomic<std::uint32_t> seenId{0};
    auto thread = plat::StartThread([&] { seenId = plat::CurrentThreadId(); });
    ASSERT_TRUE(thread);
    thread->Join();
    EXPECT_NE(seenId.load(), 0u);
    // A body run on the calling thread would report the caller's own id.
    EXPECT_NE(seenId.load(), plat::CurrentThreadId());
}

}  // namespace
