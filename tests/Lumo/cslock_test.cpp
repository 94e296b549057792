/*
 * Checks that CS_Lock can be taken again by the thread that holds it, that a second thread gets in
 * only after as many unlocks as locks, and that scoped holds keep two threads' increments from
 * being lost.
 */
#include "cslock/CS_Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(CS_Lock, RecursiveLockingReleasesOnlyAfterMatchingUnlocks) {
    CS_Lock lock;
    std::atomic<bool> other_entered{false};

    lock.Lock(__FILE__, __LINE__);
    lock.Lock(__FILE__, __LINE__);
    std::thread other([&] {
        lock.Lock(__FILE__, __LINE__);
        other_entered = true;
        lock.Unlock();
    });

    lock.Unlock();
    // A lock freed too early would let the other thread set the flag during this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_entered) << "one unlock of two must keep the lock held";

    lock.Unlock();
    other.join();
    EXPECT_TRUE(other_entered);
}

TEST(CS_Lock, ScopedLockSerialisesThreads) {
    CS_Lock lock;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            CS_LOCK_SCOPE(lock);
            CS_LOCK_SCOPE(lock);  // nested on one thread
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}
