// A Risc PC built from a model file, as the front end builds one: the plain ROM image is
// turned into a container by the project's converter in a temporary model folder, the
// model file lists the StrongARM (the interpreting one, or another class derived from
// StrongArm that the caller has registered, such as JITStrongArm), the ROM, DRAM, the
// IOMD (with VRAM, its PS/2 keyboard and DMA channels), VIDC20, the I2C bus with the CMOS
// RAM and clock chip, the ID chip, the silent sound renderer and the FrameRecorder
// renderer, and the machine runs for a bounded number of instructions.
//
// Time is the instruction count: the system clock runs on a host clock whose cycle
// counter is the number of instructions executed, so a run is the same on every host.
// Shared by the tests and the benchmark; one machine at a time. It is the shared machine
// harness (tools/support/TestMachine.h) around the machine the model file builds: the
// harness binds this module to a manager of its own (no plug-ins by default) and a
// console that keeps every line, takes the machine up and down step by step, and gives
// the module's binding back when it goes. Tests that need another model on instruction
// time, or the plug-in loader as the manager, build it on InstructionTimeMachine.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "arm/ArmProcessor.h"
#include "arm/StrongArm.h"
#include "chips/ChipClasses.h"
#include "chips/Iomd.h"
#include "chips/Vidc20.h"
#include "framework/ConfigStore.h"
#include "framework/HostTime.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Rom.h"
#include "framework/SystemClock.h"
#include "tools/riscpc/FrameRecorder.h"
#include "tools/support/TempFolder.h"
#include "tools/support/TestMachine.h"

// Host time as instructions: one cycle per instruction, one microsecond per 100.
class InstructionTime : public HostTime {
public:
    uint64_t Cycles() override { return BASE + executed; }
    uint64_t Counter() override { return (BASE + executed) / 100; }
    uint64_t CounterFrequency() override { return 1000000; }
    bool TimerRange(int32_t*, int32_t*) override { return false; }
    bool TimerWait(uint32_t) override { return false; }
    void Sleep(uint32_t) override {}

    static constexpr uint64_t BASE = 1000000000000ull;
    uint64_t executed = 0;
};

// Runs a processor for a number of instructions counted in an InstructionTime: the clock
// record's RunEvents is wrapped while it runs, adding each batch's budget and stopping the
// processor once the count is reached.
class InstructionLimit {
public:
    explicit InstructionLimit(InstructionTime& time) : m_time(time) {}

    // Runs at least `instructions` more (the last batch may run a few past); answers the
    // instructions run in all.
    uint64_t Run(ProcessorRecord* processor, SystemClockRecord* clock, const ArmState& state, uint64_t instructions)
    {
        s_current = this;
        m_processor = processor;
        m_limit = m_time.executed + instructions;
        m_limit_hit = false;
        m_budget = state.cycle_budget;
        m_run_events = clock->RunEvents;
        clock->RunEvents = &CountingRunEvents;
        while (!m_limit_hit)
            processor->Run(processor);
        clock->RunEvents = m_run_events;
        // The budget of the batch that ended the run, as far as it went.
        m_time.executed += static_cast<uint64_t>(m_budget - state.cycle_budget);
        s_current = nullptr;
        return m_time.executed;
    }

private:
    static int32_t CountingRunEvents(SystemClockRecord* record, int32_t left)
    {
        InstructionLimit& m = *s_current;
        // The budget runs below 0 by up to a batch; the next budget does not carry that.
        m.m_time.executed += static_cast<uint64_t>(m.m_budget - left);
        int32_t next = m.m_run_events(record, left);
        if (m.m_time.executed >= m.m_limit) {
            m.m_limit_hit = true;
            m.m_processor->RequestStop(m.m_processor);
        } else if (m.m_limit - m.m_time.executed < static_cast<uint64_t>(next)) {
            next = static_cast<int32_t>(m.m_limit - m.m_time.executed);
        }
        m.m_budget = next;
        return next;
    }

    static inline InstructionLimit* s_current = nullptr;
    InstructionTime& m_time;
    ProcessorRecord* m_processor = nullptr;
    int32_t (*m_run_events)(SystemClockRecord*, int32_t) = nullptr;
    uint64_t m_limit = 0;
    int64_t m_budget = 0;
    bool m_limit_hit = false;
};

// A machine built from a model file, as the front end builds one, on the shared machine
// harness (its module guard, manager, console and lifecycle steps), with the harness's
// own system clock on instruction time in place of the one the model file lists, and Run
// to run its processor for a number of instructions. The Risc PC below is one; tests
// that need another model, or the plug-in loader for a manager, build theirs on it.
template <typename Manager = TestManager>
class InstructionTimeMachine : public test_machine::TestMachine<Manager> {
public:
    InstructionTimeMachine() : test_machine::TestMachine<Manager>("Risc PC", false) {}
    // Down first: the machine's clock runs on `time` and its components read `store`.
    ~InstructionTimeMachine() { this->Down(); }

    // Converts `image` into the model folder `folder` (a path ending in "/") as `rom`,
    // writes `model` there as model.cfg, builds it as the "Risc PC" and takes it up to
    // Connect; "" when that worked (what the console shows is the caller's to judge),
    // else what went wrong.
    std::string BuildModel(const std::string& folder, const std::string& image, const std::string& romconv,
                           const std::string& rom, const std::string& model)
    {
        const std::string command = romconv + " '" + image + "' '" + folder + rom + "' > /dev/null";
        if (std::system(command.c_str()) != 0)
            return "romconv failed on " + image;
        {
            std::ofstream cfg(folder + "model.cfg");
            cfg << model;
        }
        store = std::make_unique<ConfigFile>((folder + "model.cfg").c_str());
        if (store->Load() == 0)
            return "the model file does not load";
        this->Adopt(BuildMachine(store.get(), "Risc PC"));
        this->machine->SetModelFolder(folder.c_str());
        clock = new SystemClock(&time);
        clock->Record()->component_class = clock->GetClass();
        this->machine->AddComponent(clock->Record(), 0, store.get());
        this->StartTo(test_machine::Step::Connected);
        return "";
    }

    // "" when the console shows no component that failed or was not found while the
    // model was built, else "the model does not build:" and the console. The system
    // clock's section only carries its settings: the clock is the harness's own.
    std::string BuildFailures() const
    {
        std::string built = this->console.All();
        const std::string clock_line = "creating component SystemClock: not found\n";
        if (const size_t at = built.find(clock_line); at != std::string::npos)
            built.erase(at, clock_line.size());
        if (built.find("Failed\n") != std::string::npos || built.find("not found") != std::string::npos)
            return "the model does not build:\n" + this->console.All();
        return "";
    }

    // Finds the "Processor" and "SystemClock" records and the processor component of
    // `processor_class`; each is left null when absent.
    void FindRunParts(const char* processor_class)
    {
        processor = RecordCast<ProcessorRecord>(this->machine->FindInterface("Processor", 0));
        clock_record = RecordCast<SystemClockRecord>(this->machine->FindInterface("SystemClock", 0));
        arm = FindPart<StrongArm>(processor_class);
    }

    // Runs at least `instructions` more (the last batch may run a few past); answers the
    // instructions run in all.
    uint64_t Run(uint64_t instructions)
    {
        return counter.Run(processor, clock_record, *arm->state, instructions);
    }

    // The machine's first component of that class (Find looks up records).
    template <typename T>
    T* FindPart(const char* class_name)
    {
        ComponentRecord* record = this->machine->FindComponent(class_name, 0);
        return record != nullptr ? dynamic_cast<T*>(static_cast<Component*>(record->head.owner)) : nullptr;
    }

    InstructionTime time;
    std::unique_ptr<ConfigFile> store;
    SystemClock* clock = nullptr;
    ProcessorRecord* processor = nullptr;
    SystemClockRecord* clock_record = nullptr;
    StrongArm* arm = nullptr;

private:
    InstructionLimit counter{time};
};

// The Risc PC: the model above with the FrameRecorder renderer, in a temporary model
// folder of its own.
class RiscPcMachine : public InstructionTimeMachine<> {
public:
    // Host "MHz" of the clock: 100 instructions per 2 MHz tick.
    static constexpr uint32_t SPEED_MHZ = 200;

    static void MakeClasses()
    {
        MakeClassRecords({&PhysicalBus::Class, &Ram::Class, &Rom::Class, &StrongArm::Class, &FrameRecorder::Class});
        MakeChipClasses();
    }

    // Down before the model folder goes: components write their files there as they
    // finalise.
    ~RiscPcMachine() { Down(); }

    // Converts the image and builds, initialises, connects and resets the model with
    // `processor_class` as its processor; "" when that worked, else what went wrong.
    std::string Build(const std::string& image, const std::string& romconv,
                      const std::string& processor_class = "StrongArm")
    {
        if (folder.Path().empty())
            return "no temporary folder";
        if (std::string failed = BuildModel(folder.Prefix(), image, romconv, "riscos.rom", ModelText(processor_class));
            !failed.empty())
            return failed;
        if (std::string failed = BuildFailures(); !failed.empty())
            return failed;
        FindRunParts(processor_class.c_str());
        renderer = FindPart<FrameRecorder>("FrameRecorder");
        iomd = FindPart<Iomd>("Iomd");
        vidc = FindPart<Vidc20>("Vidc20");
        if (processor == nullptr || clock_record == nullptr || renderer == nullptr || iomd == nullptr ||
            vidc == nullptr || arm == nullptr)
            return "the model lacks a part";
        StartTo(test_machine::Step::Started);
        return "";
    }

    // The model file, with `processor_class` as the processor.
    static std::string ModelText(const std::string& processor_class = "StrongArm")
    {
        return "[PhysicalBus]\nwidth = 32\n\n"
               "[SystemClock]\nAutoDetectProcSpeed = 0\nProcessorSpeed = " +
               std::to_string(SPEED_MHZ) +
               "\n\n"
               "[" + processor_class + "]\n\n"
               "[Rom]\nfilename = \"riscos.rom\"\nbase = 0\n\n"
               "[Ram]\nbase = 0x10000000\nsize = 0x1000000\n\n"
               "[FrameRecorder]\n\n"
               "[Iomd]\nvram = 0x100000\nKeyboardTrace = 1\n\n"
               "[Vidc20]\n\n"
               "[IocI2CBus]\n\n"
               "[CmosRam]\nsize = 256\n\n"
               "[ClockChip]\n\n"
               "[IDChip]\n\n"
               "[SoundRenderer]\n";
    }

    TempFolder folder{"corvane-riscpc"};
    FrameRecorder* renderer = nullptr;
    Iomd* iomd = nullptr;
    Vidc20* vidc = nullptr;
};
