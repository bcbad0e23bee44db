// A machine taken down to before Initialise and started again is a fresh one, on every
// processor class: a machine built from a model file (a bus, RAM, the system clock, the
// processor and, for the 26-bit ones, FlatMemc) runs restart.s to its SWI 0x11, is
// stopped, disconnected and finalised, then initialised, connected and reset again and
// runs the program once more. Both runs must end with the registers, flags and memory
// the program computes, and a translating processor must have run most of the program
// in translated code both times: the restart gives it a new code cache and translator,
// whose count starts from nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "arm/ArmProcessor.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "tools/armrun/ArmRunClasses.h"
#include "tools/support/HangGuard.h"
#include "tools/support/TempFolder.h"
#include "tools/support/TestMachine.h"
#include "translator/ArmCompiler.h"
#include "translator/JitProcessors.h"

namespace {

using test_machine::Step;

const bool s_classes_made = (MakeArmRunClasses(), true);

constexpr uint32_t BUFFER = 0x10000;
constexpr uint32_t BUFFER_BYTES = 256;
constexpr uint32_t SWI_ADDRESS = 0x64;
constexpr uint32_t PROGRAM_INSTRUCTIONS = 1000;  // at least: 3 x 100 + 4 x 256 and a few

std::vector<uint8_t> ReadProgram()
{
    std::ifstream in(std::string(CORVANE_TEST_BIN) + "/arm/restart.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one run leaves.
struct Outcome {
    bool reached = false;          // the SWI 0x11
    uint32_t regs[16] = {};        // at the SWI; r15 its address
    uint32_t psr = 0;
    std::vector<uint8_t> buffer;   // BUFFER_BYTES from BUFFER
    uint64_t translated = 0;       // guest instructions run in translated code
    uint64_t compiled_pages = 0;
};

// Ends the run at the SWI, with the registers as the SWI finds them.
struct StopAtSwi {
    ArmExceptionHook hook{{sizeof(ArmExceptionHook), "restart", nullptr}, nullptr, &Stop};
    ArmProcessor* processor = nullptr;
    Outcome* outcome = nullptr;

    static uint32_t Stop(ArmExceptionHook* hook)
    {
        auto* self = static_cast<StopAtSwi*>(hook->head.owner);
        ArmProcessor& p = *self->processor;
        for (uint8_t i = 0; i < 15; ++i)
            self->outcome->regs[i] = p.GetRegister(ArmProcessor::CURRENT_MODE, i);
        self->outcome->regs[15] = p.GetRegister(ArmProcessor::CURRENT_MODE, 15) - 8;
        self->outcome->psr = p.GetPsr();
        self->outcome->reached = true;
        p.RequestStop();
        p.state->SetSignal(ArmSignal::END_BATCH, 1);
        return 1;
    }
};

// Initialise, Connect and Reset, the program loaded, Start, run to the SWI, Stop,
// Disconnect and Finalise.
Outcome RunOnce(test_machine::TestMachine<>& m, const std::vector<uint8_t>& program, const std::string& cpu)
{
    Outcome outcome;
    m.console.writes.clear();
    m.StartTo(Step::Reset);
    EXPECT_TRUE(m.machine->Refused().empty()) << m.console.All();
    EXPECT_EQ(m.console.All().find("Failed\n"), std::string::npos) << m.console.All();
    EXPECT_EQ(m.console.All().find("cannot connect"), std::string::npos) << m.console.All();
    auto* bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    auto* processor_record = m.Find<ProcessorRecord>("Processor");
    if (bus == nullptr || processor_record == nullptr) {
        ADD_FAILURE() << "no bus or processor";
        m.StopTo(Step::Built);
        return outcome;
    }
    auto* processor = static_cast<ArmProcessor*>(processor_record->head.owner);
    for (uint32_t a = 0; a < program.size(); ++a)
        bus->RawWriteByte(bus, a >> 12, a & 0xFFF, program[a]);

    StopAtSwi stop;
    stop.hook.head.owner = &stop;
    stop.processor = processor;
    stop.outcome = &outcome;
    processor->StatusInterface()->AddHook(processor->StatusInterface(), ArmVector::SWI, &stop.hook);
    m.StartTo(Step::Started);
    {
        HangGuard guard(120, cpu + ": the program did not reach its SWI");
        while (!outcome.reached)
            processor->Run();
    }
    processor->StatusInterface()->RemoveHook(processor->StatusInterface(), ArmVector::SWI, &stop.hook);

    for (uint32_t a = BUFFER; a < BUFFER + BUFFER_BYTES; ++a)
        outcome.buffer.push_back(bus->RawReadByte(bus, a >> 12, a & 0xFFF));
    if (auto* jit = dynamic_cast<JitParts*>(processor); jit != nullptr && jit->compiler != nullptr) {
        outcome.translated = jit->compiler->Work().instructions;
        outcome.compiled_pages = jit->compiler->CompiledPages();
    }
    m.StopTo(Step::Built);
    return outcome;
}

} // namespace

TEST(RestartTest, ARestartedMachineRunsAsAFreshOneOnEveryProcessorClass)
{
    ASSERT_TRUE(s_classes_made);
    const std::vector<uint8_t> program = ReadProgram();
    ASSERT_FALSE(program.empty()) << "restart.bin is missing";

    struct Row {
        const char* cpu;
        bool wide;          // a 32-bit bus; else 26-bit with FlatMemc
        bool translating;
        uint32_t mode;      // the mode it resets into and runs the program in
    } rows[] = {
        {"Arm2", false, false, 3},         {"Arm3", false, false, 3},
        {"Arm7", true, false, 3},          {"StrongArm", true, false, 0x13},
        {"JITArm2", false, true, 3},       {"JITArm3", false, true, 3},
        {"JITArm7", true, true, 3},        {"JITStrongArm", true, true, 0x13},
    };
    // What the program computes: r0 = 100 + 99 + ... + 1, r2 the buffer after the
    // write-back of two words, r4-r7 the buffer's first 16 bytes before it; the buffer
    // holds bytes 0 to 255 under r0 and r1 (stored over its first 8).
    const uint32_t regs[8] = {5050, 0, BUFFER + 8, 256, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    std::vector<uint8_t> buffer;
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i)
        buffer.push_back(static_cast<uint8_t>(i));
    const uint8_t head[8] = {0xBA, 0x13, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), buffer.begin());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.cpu);
        TempFolder folder("restart");
        ASSERT_FALSE(folder.Path().empty());
        const std::string model = folder.Prefix() + "model.cfg";
        {
            std::ofstream out(model);
            out << "[PhysicalBus]\nbuswidth = " << (row.wide ? 32 : 26) << "\n\n"
                << "[Ram]\nbase = 0\nsize = 0x100000\n\n"
                << "[SystemClock]\nAutoDetectProcSpeed = 0\n\n"
                << "[" << row.cpu << "]\n\n" << (row.wide ? "" : "[FlatMemc]\n");
        }
        ConfigFile store(model.c_str());
        ASSERT_EQ(store.Load(), 1);
        test_machine::TestMachine<> m("Restart", false);
        m.Adopt(BuildMachine(&store, row.cpu));
        m.machine->SetModelFolder(folder.Prefix().c_str());

        const Outcome first = RunOnce(m, program, row.cpu);
        const Outcome second = RunOnce(m, program, row.cpu);
        for (const Outcome* run : {&first, &second}) {
            SCOPED_TRACE(run == &first ? "first run" : "after the restart");
            ASSERT_TRUE(run->reached);
            for (uint32_t r = 0; r < 8; ++r)
                EXPECT_EQ(run->regs[r], regs[r]) << "r" << r;
            EXPECT_EQ(run->regs[15], SWI_ADDRESS);
            EXPECT_EQ(run->psr >> 28, 0x6u) << "Z and C from the last compare";
            EXPECT_EQ(run->psr & 0x1F, row.mode);
            EXPECT_EQ(run->buffer, buffer);
            if (row.translating) {
                EXPECT_GE(run->translated, PROGRAM_INSTRUCTIONS / 2) << "too little ran translated";
                EXPECT_GT(run->compiled_pages, 0u);
            } else {
                EXPECT_EQ(run->translated, 0u);
            }
        }
        // The registers the program does not write (r8-r14) are kept across a reset, and
        // come out of both runs alike too.
        for (uint32_t r = 0; r < 16; ++r)
            EXPECT_EQ(second.regs[r], first.regs[r]) << "r" << r;
        EXPECT_EQ(second.psr, first.psr);
    }
}
