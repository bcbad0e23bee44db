// The system clock's hot paths: RunEvents is called about 20000 times a second by the
// cores, almost always with nothing due; posted messages cross threads through the lock.
#include <benchmark/benchmark.h>

#include "framework/SystemClock.h"

namespace {

// Host time that moves on by `step` cycles each time the clock reads it.
class SteppingHost : public HostTime {
public:
    explicit SteppingHost(uint64_t step) : m_step(step) {}
    uint64_t Cycles() override { return m_cycles += m_step; }
    uint64_t Counter() override { return m_cycles / 500; }
    uint64_t CounterFrequency() override { return 1000000; }
    bool TimerRange(int32_t*, int32_t*) override { return false; }
    bool TimerWait(uint32_t) override { return false; }
    void Sleep(uint32_t) override {}

private:
    uint64_t m_cycles = 1000000000000ull;
    uint64_t m_step;
};

struct Periodic {
    EventRecord record{{sizeof(EventRecord), "periodic", this}, 0, &Run};
    uint32_t period = 100;
    static uint32_t Run(EventRecord* r, uint32_t lateness)
    {
        const uint32_t period = static_cast<Periodic*>(r->head.owner)->period;
        return lateness < period ? period - lateness : 1;
    }
};

class Target : public Component {
public:
    void Message(uint32_t a, uint32_t) override { sum += a; }
    uint64_t sum = 0;
};

// The common case on the real host: one counter read and one comparison.
void RunEventsNothingDue(benchmark::State& state)
{
    SystemClock clock;
    clock.Start();
    Periodic far;
    clock.AddEvent(&far.record, 0xFFFFFFFFu);
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.RunEvents(-3));
}
BENCHMARK(RunEventsNothingDue);

// Busy queue: 32 periodic events of 50 to 1600 ticks while each call sees 100 ticks pass.
void RunEventsBusyQueue(benchmark::State& state)
{
    SteppingHost host(100 * 250);
    SystemClock clock(&host);
    clock.Start();
    Periodic events[32];
    for (uint32_t i = 0; i < 32; ++i) {
        events[i].period = 50 * (i + 1);
        clock.AddEvent(&events[i].record, events[i].period);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.RunEvents(0));
}
BENCHMARK(RunEventsBusyQueue);

// One message posted and delivered on the same thread (lock, recycle, deliver).
void PostAndDispatch(benchmark::State& state)
{
    SystemClock clock;
    Target target;
    for (auto _ : state) {
        clock.PostMessage(target.Record(), 1, 0);
        clock.DispatchMessages();
    }
    benchmark::DoNotOptimize(target.sum);
}
BENCHMARK(PostAndDispatch);

} // namespace
