#include "platform/Thread.h"
#include "platform/Sync.h"
#include "platform/Time.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <ctime>

using namespace platform;

TEST(Thread, RunsItsBodyAndJoins)
{
    std::atomic<int> ran{0};
    {
        Thread thread([&] { ran = 1; });
        EXPECT_TRUE(thread.Running());
    }  // the destructor joins
    EXPECT_EQ(ran, 1);
}

TEST(Thread, HintsAreTakenOrRefusedWithoutHarm)
{
    Event go;
    Thread thread([&] { go.Wait(); });
    // The lowest priority is always allowed; raising it may be refused.
    EXPECT_TRUE(thread.SetPriority(ThreadPriority::Idle));
    (void)thread.SetPriority(ThreadPriority::TimeCritical);

    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (first < 64 && !CPU_ISSET(first, &allowed))
        ++first;
    ASSERT_LT(first, 64);
    EXPECT_TRUE(thread.SetAffinity(uint64_t{1} << first));
    EXPECT_FALSE(thread.SetAffinity(0));
    go.Set();
    thread.Join();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.SetPriority(ThreadPriority::Normal));  // no thread any more
}

TEST(Time, ClocksMoveForwardAndWaitLastsAtLeastItsTime)
{
    const uint64_t t0 = MonotonicNanoseconds();
    const uint64_t c0 = ReadTimeStampCounter();
    const uint32_t m0 = TickCountMilliseconds();
    WaitMilliseconds(20);
    const uint64_t t1 = MonotonicNanoseconds();
    EXPECT_GE(t1 - t0, 20u * 1000000u);
    EXPECT_GT(ReadTimeStampCounter(), c0);
    EXPECT_GE(TickCountMilliseconds() - m0, 19u);
    EXPECT_EQ(PERFORMANCE_FREQUENCY, 1000000000u);
    EXPECT_GE(PerformanceCounter(), t1);
}

TEST(Time, ShortWaitsLastTheirTimeAndEnd)
{
    // A zero wait must not sleep to a deadline that was computed wrongly; the upper
    // bound (a minute) only tells a wait that ran on from one that ended, however busy the
    // host.
    for (uint32_t ms : {0u, 1u, 3u}) {
        SCOPED_TRACE(ms);
        const uint64_t t0 = MonotonicNanoseconds();
        WaitMilliseconds(ms);
        const uint64_t elapsed = MonotonicNanoseconds() - t0;
        EXPECT_GE(elapsed, uint64_t{ms} * 1000000u);
        EXPECT_LT(elapsed, uint64_t{ms} * 1000000u + 60000000000u);
    }
}

TEST(Time, UtcCalendarAgreesWithTheSystemClock)
{
    const std::time_t before = std::time(nullptr);
    const platform::CalendarTime now = platform::UtcNow();
    const std::time_t after = std::time(nullptr);
    std::tm fields{};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    const std::time_t back = timegm(&fields);
    EXPECT_GE(back, before);
    EXPECT_LE(back, after);
    EXPECT_EQ(fields.tm_wday, now.weekday);  // timegm fills in the weekday
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
}
