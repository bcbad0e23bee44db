// Parts for the DMA, sound and VIDC tests: a machine with the real PhysicalBus and Ram,
// and small stand-ins for the peers these chips call (interrupt controller, IOC control
// register, scheduler, renderer) that record what reaches them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chips/InterruptLine.h"
#include "chips/IocRecords.h"
#include "chips/RendererRecord.h"
#include "chips/SoundRenderer.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Scheduler.h"
#include "tools/support/TestMachine.h"

// "IRQInterrupt": a status word, claims and every assert and deassert by line.
class TestInterrupts : public Component {
public:
    TestInterrupts()
    {
        record = {};
        record.head = {sizeof record, "IRQInterrupt", this};
        record.Claim = [](InterruptRecord* r, InterruptLine* line, uint32_t n) -> uint32_t {
            line->line_number = n;
            line->mask = LineMask(n);
            line->source_bit = 1;
            Self(r)->claims.push_back(n);
            return 1;
        };
        record.Release = [](InterruptRecord* r, InterruptLine* line) -> uint32_t {
            Self(r)->releases.push_back(line->line_number);
            line->mask = line->source_bit = 0;
            return 1;
        };
        record.Assert = [](InterruptRecord* r, InterruptLine* line) {
            Self(r)->status |= line->mask;
            ++Self(r)->asserts[line->line_number & 31];
        };
        record.Deassert = [](InterruptRecord* r, InterruptLine* line) { Self(r)->status &= ~line->mask; };
        record.AssertShared = record.Assert;
        record.DeassertShared = record.Deassert;
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    bool Raised(uint32_t line) const { return (status & LineMask(line)) != 0; }

    InterruptRecord record;
    uint32_t status = 0;
    uint32_t asserts[32] = {};
    std::vector<uint32_t> claims;
    std::vector<uint32_t> releases;

private:
    static TestInterrupts* Self(InterruptRecord* r) { return static_cast<TestInterrupts*>(r->head.owner); }
};

// "IocControl": the control register and every SetBits call.
class TestIocControl : public Component {
public:
    struct Call {
        uint32_t mask, value, line;
    };
    TestIocControl()
    {
        record = {};
        record.head = {sizeof record, "IocControl", this};
        record.AddClient = [](IocControlRecord*, IocControlClientRecord*) {};
        record.RemoveClient = [](IocControlRecord*, IocControlClientRecord*) -> uint32_t { return 0; };
        record.SetBits = [](IocControlRecord* r, uint32_t mask, uint32_t value) {
            auto* self = static_cast<TestIocControl*>(r->head.owner);
            self->control = static_cast<uint8_t>((self->control & ~mask) | (value & mask));
            self->calls.push_back({mask, value, self->line_of_call ? self->line_of_call() : 0});
        };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }

    IocControlRecord record;
    uint8_t control = 0xFF;
    std::vector<Call> calls;
    std::function<uint32_t()> line_of_call;  // noted with each call (the raster line)
};

// "Scheduler": records AddEvent and CancelEvent and answers a settable idle figure; time
// moves only when a test calls the event itself.
class TestScheduler : public Component {
public:
    TestScheduler()
    {
        record = {};
        record.head = {sizeof record, "Scheduler", this};
        record.AddEvent = [](SchedulerRecord* r, EventRecord* event, uint32_t delay) -> uint32_t {
            auto* self = Self(r);
            if (self->pool_full)
                return 0;
            self->event = event;
            self->added.push_back(delay);
            event->slot = 1;
            return 1;
        };
        record.CancelEvent = [](SchedulerRecord* r, EventRecord* event) -> uint32_t {
            auto* self = Self(r);
            ++self->cancels;
            if (self->event != event)
                return 0;
            self->event = nullptr;
            event->slot = 0;
            return 1;
        };
        record.GetIdleTicks = [](SchedulerRecord* r) -> uint32_t { return Self(r)->idle; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    // Runs the queued event as the scheduler would, `lateness` ticks late.
    uint32_t Fire(uint32_t lateness = 0) { return event->callback(event, lateness); }

    SchedulerRecord record;
    EventRecord* event = nullptr;
    std::vector<uint32_t> added;
    int cancels = 0;
    uint32_t idle = 200;
    bool pool_full = false;

private:
    static TestScheduler* Self(SchedulerRecord* r) { return static_cast<TestScheduler*>(r->head.owner); }
};

// "Renderer": logs the frame calls. A line logs its number; the frame wrap logs
// END, APPLY and BEGIN.
class TestRenderer : public Component {
public:
    static constexpr int32_t END = -1;
    static constexpr int32_t APPLY = -2;
    static constexpr int32_t BEGIN = -3;

    TestRenderer()
    {
        record = {};
        record.head = {sizeof record, "Renderer", this};
        record.EndFrame = [](RendererRecord* r) { Self(r)->log.push_back(END); };
        record.ApplyVidcChanges = [](RendererRecord* r) -> uint32_t {
            Self(r)->log.push_back(APPLY);
            return 1;
        };
        record.BeginFrame = [](RendererRecord* r) { Self(r)->log.push_back(BEGIN); };
        record.RenderLine = [](RendererRecord* r, uint32_t line) {
            Self(r)->log.push_back(static_cast<int32_t>(line));
        };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    int Lines() const
    {
        int n = 0;
        for (int32_t e : log)
            n += e >= 0 ? 1 : 0;
        return n;
    }

    RendererRecord record;
    std::vector<int32_t> log;

private:
    static TestRenderer* Self(RendererRecord* r) { return static_cast<TestRenderer*>(r->head.owner); }
};

// A sound renderer that logs the settings the VIDC sends it.
class LoggingSoundRenderer : public SoundRenderer {
public:
    void SetSampleRate(uint32_t interval, uint32_t bytes) override
    {
        log.push_back("rate " + std::to_string(interval) + " " + std::to_string(bytes));
    }
    void SetStereoPosition(uint32_t channel, uint32_t position) override
    {
        log.push_back("stereo " + std::to_string(channel) + " " + std::to_string(position));
    }
    void SetSampleFormat(uint32_t flag) override { log.push_back("format " + std::to_string(flag)); }

    std::vector<std::string> log;
};

// A machine of listed components sharing one settings store, driven as the front end
// drives a model: Initialise, Connect, Reset.
class ChipMachine : public test_machine::TestMachine<> {
public:
    static constexpr uint32_t RAM_BASE = 0x2000000;
    static constexpr uint32_t RAM_SIZE = 1u << 20;

    ChipMachine() : TestMachine("Chip test")
    {
        settings.SetInt("PhysicalBus", "buswidth", 32, 0);
        bus = Add(new PhysicalBus);
        ram = Add(new Ram(RAM_BASE, RAM_SIZE));
    }

    void Start() { StartTo(test_machine::Step::Reset); }

    PhysicalBusMasterRecord* Master() { return Find<PhysicalBusMasterRecord>("PhysicalBusMaster"); }
    // A guest word write at a physical address.
    void Write(uint32_t address, uint32_t value)
    {
        PhysicalBusMasterRecord* m = Master();
        m->WriteWord(m, address >> 12, address & 0xFFF, value);
    }
    uint8_t* Host(uint32_t address) { return ram->Memory() + ((address - RAM_BASE) & (RAM_SIZE - 1)); }

    PhysicalBus* bus = nullptr;
    Ram* ram = nullptr;
};
