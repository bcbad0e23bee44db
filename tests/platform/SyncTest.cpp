/*
 * Checks the event's two reset kinds, its wake-up across threads, and the lock's ownership count.
 * Waits with a timeout of zero only poll the state, so most checks finish without blocking.
 */
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::Event;
using platform::RecursiveLock;

TEST(Event, AutoResetLetsOneWaitThrough)
{
    Event event(Event::Kind::AutoReset);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(10));  // consumed by the first wait
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    Event event(Event::Kind::ManualReset);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, InitiallySignalled)
{
    Event event(Event::Kind::AutoReset, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    Event event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event.Wait();
        woke = true;
    });
    // Set may run before the waiter reaches Wait; the signal is held until then, so the join ends
    // in either order.
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(RecursiveLock, OwnerReentersOthersWait)
{
    RecursiveLock lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());  // the owner may enter again
    auto try_elsewhere = [&] {
        bool taken = false;
        // A fresh thread is needed because the owner's own TryLock would succeed; it also unlocks
        // what it took, since ownership belongs to the thread.
        std::thread other([&] {
            taken = lock.TryLock();
            if (taken)
                lock.Unlock();
        });
        other.join();
        return taken;
    };
    EXPECT_FALSE(try_elsewhere());
    lock.Unlock();
    EXPECT_FALSE(try_elsewhere());  // still held once
    lock.Unlock();
    EXPECT_TRUE(try_elsewhere());
}
