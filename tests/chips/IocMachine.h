// A machine for the chip tests: the real PhysicalBus and SystemClock on fake host time
// (a million cycles a tick), a processor double that records what reaches its
// interrupt inputs, and the chips a test adds. Time moves only when the test passes
// ticks; due events then run and posted messages are delivered, as a core does at its
// batch ends.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../framework/FakeHostTime.h"
#include "framework/PhysicalBus.h"
#include "framework/ProcessorRecord.h"
#include "framework/SystemClock.h"
#include "tools/support/TestMachine.h"

// The calls logged, joined by ", "; the log is emptied.
inline std::string TakeCalls(std::vector<std::string>& calls)
{
    std::string all;
    for (const std::string& c : calls)
        all += (all.empty() ? "" : ", ") + c;
    calls.clear();
    return all;
}

// "Processor" whose SetIrq and SetFiq calls are logged as "irq <level>" / "fiq <level>".
class IocProcessorDouble : public Component {
public:
    IocProcessorDouble()
    {
        record = {};
        record.head = {sizeof record, "Processor", this};
        record.SetIrq = [](ProcessorRecord* r, uint32_t level) { Self(r)->Log("irq", level); };
        record.SetFiq = [](ProcessorRecord* r, uint32_t level) { Self(r)->Log("fiq", level); };
        record.SetMessagePending = [](ProcessorRecord*, uint32_t) {};
        record.Run = [](ProcessorRecord*) {};
        record.RequestStop = [](ProcessorRecord*) {};
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    // The calls since the last Take, joined by ", ".
    std::string Take() { return TakeCalls(calls); }

    ProcessorRecord record;
    std::vector<std::string> calls;
    uint32_t irq = 0;
    uint32_t fiq = 0;

private:
    static IocProcessorDouble* Self(ProcessorRecord* r) { return static_cast<IocProcessorDouble*>(r->head.owner); }
    void Log(const char* line, uint32_t level)
    {
        (line[0] == 'i' ? irq : fiq) = level;
        calls.push_back(std::string(line) + " " + std::to_string(level));
    }
};

// Fake host time whose cycle counter can also move by itself: each read advances it
// by `cycles_step` (0: stands still), so that a processor running on the system clock
// sees time pass as it asks for its next budget.
class SteppingHostTime : public FakeHostTime {
public:
    uint64_t Cycles() override
    {
        const uint64_t now = cycles;
        cycles += cycles_step;
        ++reads;
        return now;
    }
    uint64_t cycles_step = 0;
    uint64_t reads = 0;
};

class IocMachine : public test_machine::TestMachine<> {
public:
    static constexpr uint64_t CYCLES_PER_TICK = 1000000;

    explicit IocMachine(bool with_processor = true) : TestMachine("Chip test")
    {
        settings.SetInt("PhysicalBus", "buswidth", 26, 0);
        settings.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        settings.SetInt("SystemClock", "ProcessorSpeed", static_cast<int32_t>(2 * CYCLES_PER_TICK), 0);
        bus = Add(new PhysicalBus);
        clock = Add(new SystemClock(&fake));
        if (with_processor)
            processor = Add(new IocProcessorDouble);
    }
    // The components go before the fake time the clock reads.
    ~IocMachine() { Down(); }

    // Initialise, Connect, Reset and Start, as the front end runs them; the processor's
    // log starts empty.
    void Start()
    {
        StartTo(test_machine::Step::Started);
        start_cycles = fake.cycles;
        if (processor != nullptr)
            processor->calls.clear();
    }

    // Lets the ticks pass, then runs what fell due and delivers the messages posted.
    // Outside a run the host stands on a whole tick; a run sees it a few cycles later
    // (more each run, far less than a tick), so that an event due at this very tick
    // runs, one re-armed by that run falls due a few cycles after a whole tick, and
    // remaining times read in whole ticks.
    void Pass(uint64_t ticks)
    {
        now += ticks;
        const uint64_t whole = start_cycles + now * CYCLES_PER_TICK;
        fake.cycles = whole + ++runs;
        clock->RunEvents(clock->Slice());
        fake.cycles = whole;
        clock->DispatchMessages();
    }

    // Passes one tick at a time until `done` holds; the ticks it took, or `limit` + 1.
    template <typename F>
    uint64_t TicksUntil(F done, uint64_t limit)
    {
        for (uint64_t t = 1; t <= limit; ++t) {
            Pass(1);
            if (done())
                return t;
        }
        return limit + 1;
    }

    SteppingHostTime fake;
    PhysicalBus* bus = nullptr;
    SystemClock* clock = nullptr;
    IocProcessorDouble* processor = nullptr;
    uint64_t now = 0;  // ticks passed since Start
    uint64_t start_cycles = 0;
    uint64_t runs = 0;
};
