// The frame of the whole-machine disc tests: a model file written into a temporary
// folder is built by BuildMachine (armrun's classes, the disc classes from the plug-in
// that the real loader loads) and driven through the bus as a guest drives it. The
// system clock is a global component on a host whose time moves 100 ticks at every
// reading, so runs are exact. Copies of the shared images are checked unchanged at the
// end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../framework/FakeHostTime.h"
#include "DiscFiles.h"
#include "arm/ArmProcessor.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/ProcessorRecord.h"
#include "framework/SystemClock.h"
#include "framework/WinComponentManager.h"
#include "tools/support/TestMachine.h"

namespace disc_machine {

using namespace disc_files;

// Each reading of the cycle counter lets 100 ticks pass (250 cycles each), so that
// polling moves time as a running machine does; past the limit the processor is asked
// to stop.
class SteppingHost : public FakeHostTime {
public:
    uint64_t Cycles() override
    {
        cycles += 100 * 250;
        if (processor != nullptr && cycles > limit)
            processor->RequestStop(processor);
        return cycles;
    }
    ProcessorRecord* processor = nullptr;
    uint64_t limit = UINT64_MAX;
};

class DiscMachine : public testing::Test, public test_machine::TestMachine<WinComponentManager> {
protected:
    explicit DiscMachine(const char* machine_name) : TestMachine(machine_name, false), m_machine_name(machine_name) {}

    void SetUp() override
    {
        manager.SetAppSettings(&app);
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
        ASSERT_EQ(manager.LoadModule(PERIPLEX_PLUGIN), 1) << console.All();
        console.writes.clear();
    }
    void TearDown() override
    {
        Down();
        for (const auto& [path, hash] : originals) {
            SCOPED_TRACE(path);
            EXPECT_EQ(HashFile(path), hash);
        }
    }

    // A copy of a shared disc image in the temporary folder under the name; false (the
    // test skips) when the image is absent.
    bool Copy(const char* name, const std::string& as)
    {
        const std::string original = SharedDisc(name);
        if (!std::filesystem::exists(original))
            return false;
        originals.emplace_back(original, HashFile(original));
        const std::string copy = folder.File(as);
        std::filesystem::remove(copy);
        std::filesystem::copy_file(original, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0644));
        return true;
    }

    // Builds "model.cfg" of the folder, initialises, connects, resets and starts it;
    // false when something failed (the console says what).
    bool BuildWritten()
    {
        store = std::make_unique<ConfigFile>(folder.File("model.cfg").c_str());
        if (store->Load() == 0)
            return false;
        Adopt(BuildMachine(store.get(), m_machine_name));
        machine->SetModelFolder((folder.Path() + "/").c_str());
        AddGlobal(&clock);
        StartTo(test_machine::Step::Connected);
        const std::string log = console.All();
        if (log.find("not found") != std::string::npos || log.find("Failed\n") != std::string::npos ||
            log.find("Failed to map") != std::string::npos)
            return false;
        StartTo(test_machine::Step::Started);
        bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        return bus != nullptr;
    }

    void WriteAt(uint32_t address, uint8_t value) { bus->RawWriteByte(bus, address >> 12, address & 0xFFF, value); }
    uint8_t ReadAt(uint32_t address) { return bus->RawReadByte(bus, address >> 12, address & 0xFFF); }

    // Where an ARM program's SWI stopped it: whether it got there, r5 and r7.
    struct ProgramEnd {
        bool reached = false;
        uint32_t r5 = 0xDEAD, r7 = 0xDEAD;
    };
    // Loads the test program `file` at address 0 and runs the processor until its SWI,
    // or past `seconds` of disc time.
    void RunProgram(const char* file, uint64_t seconds, ProgramEnd& end)
    {
        const std::vector<uint8_t> program = ReadFile(std::string(CORVANE_TEST_BIN) + "/arm/" + file);
        ASSERT_FALSE(program.empty());
        for (size_t i = 0; i < program.size(); ++i)
            WriteAt(static_cast<uint32_t>(i), program[i]);
        auto* processor = RecordCast<ProcessorRecord>(machine->FindInterface("Processor", 0));
        auto* status = RecordCast<ArmStatusRecord>(machine->FindInterface("ArmStatus", 0));
        ASSERT_NE(processor, nullptr);
        ASSERT_NE(status, nullptr);
        struct Stop {
            ArmExceptionHook hook;
            ProcessorRecord* processor;
            ArmStatusRecord* status;
            ProgramEnd* end;
        } stop{{{sizeof(ArmExceptionHook), "Stop", nullptr}, nullptr, nullptr}, processor, status, &end};
        stop.hook.head.owner = &stop;
        stop.hook.Handler = [](ArmExceptionHook* hook) -> uint32_t {
            auto* s = static_cast<Stop*>(hook->head.owner);
            s->end->r5 = s->status->GetRegister(s->status, 5);
            s->end->r7 = s->status->GetRegister(s->status, 7);
            s->end->reached = true;
            s->processor->RequestStop(s->processor);
            return 1;
        };
        status->AddHook(status, ArmVector::SWI, &stop.hook);
        host.processor = processor;
        host.limit = host.cycles + seconds * 2000000 * 250;
        processor->Run(processor);
        host.processor = nullptr;
        status->RemoveHook(status, ArmVector::SWI, &stop.hook);
    }

    ConfigStore app;
    SteppingHost host;
    SystemClock clock{&host};
    TempFolder folder{"disc", TempFolder::Access::EVERYONE};
    std::unique_ptr<ConfigFile> store;
    PhysicalBusMasterRecord* bus = nullptr;
    std::vector<std::pair<std::string, uint64_t>> originals;

private:
    const char* m_machine_name;
};

}  // namespace disc_machine
