/*
 * Exercises a lock that its owner may take repeatedly and other threads only after a matching
 * number of Leave calls, which TryFromAnotherThread probes from a fresh thread because the owner's
 * own TryEnter would succeed.
 */
#include "framework/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
int TryFromAnotherThread(CriticalSection& lock)
{
    int taken = 0;
    std::thread other([&] {
        taken = lock.TryEnter();
        if (taken)
            lock.Leave();
    });
    other.join();
    return taken;
}
} // namespace

TEST(CriticalSection, OwnerMayEnterAgain)
{
    CriticalSection lock;
    lock.Enter();
    lock.Enter();
    EXPECT_NE(lock.TryEnter(), 0);
    EXPECT_EQ(TryFromAnotherThread(lock), 0);
    lock.Leave();
    lock.Leave();
    // Two Enter calls and one TryEnter took the lock three times; after two Leave calls one hold
    // remains, so another thread is still refused.
    EXPECT_EQ(TryFromAnotherThread(lock), 0);
    lock.Leave();
    EXPECT_NE(TryFromAnotherThread(lock), 0);
}

TEST(CriticalSection, EnterAtOnceHoldsItFromConstruction)
{
    CriticalSection held(1);
    EXPECT_EQ(TryFromAnotherThread(held), 0);
    held.Leave();
    EXPECT_NE(TryFromAnotherThread(held), 0);

    CriticalSection free_lock(0);
    EXPECT_NE(TryFromAnotherThread(free_lock), 0);
}

TEST(CriticalSection, GuardsACounterAcrossThreads)
{
    CriticalSection lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            lock.Enter();
            ++counter;
            lock.Leave();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}
