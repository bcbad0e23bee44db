// A machine for the transfer tests: the core test machine's processor and clock over a
// memory controller that refuses chosen pages (all accesses, writes only, or user-mode
// accesses only), and a test coprocessor. Snippets of programs/transfers.s run one at a
// time; a run ends at the snippet's own stop or at the handler of the exception taken.
#pragma once

#include <set>

#include "CoreMachine.h"
#include "MemoryMachine.h"
#include "framework/ArmCoproc.h"

// Coprocessor 5: LDC reads two words into `loaded`, STC writes `stored`; both refuse
// when CRd is 15 or a word transfer fails.
class TestCoproc : public ArmCoproc {
public:
    TestCoproc() : ArmCoproc(5) {}

    uint32_t Ldc(uint32_t instruction) override
    {
        calls.push_back(m_coproc.transfer_address);
        if (((instruction >> 12) & 15) == 15)
            return 0;
        for (uint32_t& word : loaded) {
            if (m_bus->ReadNextWord(m_bus, &m_coproc, &word) == 0)
                return 0;
        }
        return 1;
    }
    uint32_t Stc(uint32_t instruction) override
    {
        calls.push_back(m_coproc.transfer_address);
        if (((instruction >> 12) & 15) == 15)
            return 0;
        for (uint32_t word : stored) {
            if (m_bus->WriteNextWord(m_bus, &m_coproc, word) == 0)
                return 0;
        }
        return 1;
    }

    std::vector<uint32_t> calls;  // the transfer address of every LDC and STC
    uint32_t loaded[2] = {0, 0};
    uint32_t stored[2] = {0xC0C00001, 0xC0C00002};
};

class TransferMachine {
public:
    static constexpr uint32_t RAM_SIZE = 1u << 20;
    // Refused and pattern-filled data.
    static constexpr uint32_t DATA = 0x20000;
    static constexpr uint32_t REFUSED_PAGE = 0x21;

    explicit TransferMachine(TestCpu cpu) : memory(cpu == TestCpu::Arm7 ? 32 : 26)
    {
        ram = memory.Add(new Ram(0, RAM_SIZE));
        memc = memory.Add(new PagingMemc);
        clock = memory.Add(new ScriptedClock);
        processor = memory.Add(new TestProcessor(cpu));
        coproc = memory.Add(new TestCoproc);
        clock->processor = processor;
        clock->watchdog = 1000;
        memory.Start();

        stop_hook.head = {sizeof(ArmExceptionHook), "StopHook", this};
        stop_hook.next = nullptr;
        stop_hook.Handler = &StopHandler;
        ArmStatusRecord* status = processor->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &stop_hook);

        Load();
        for (uint32_t a = DATA; a < DATA + 0x3000; a += 4)
            Word(a) = 0xD0000000 | a;
    }

    ArmState& S() { return *processor->state; }
    uint32_t& Word(uint32_t address) { return *reinterpret_cast<uint32_t*>(ram->Memory() + (address & (RAM_SIZE - 4))); }

    // Snippet k of transfers.s, and the stop right after an instruction count.
    static uint32_t Snippet(uint32_t k) { return 0x1000 + 0x20 * k; }
    // Where a run stops when exception `vector` was taken.
    static uint32_t Handler(uint32_t vector) { return 0x40 + 8 * vector; }

    // Runs from `pc` in the current mode and returns the address of the stopping SWI.
    uint32_t RunAt(uint32_t pc)
    {
        S().regs[15] = pc;
        S().signals[ArmSignal::PIPELINE] = 1;
        stops = 0;
        processor->Run();
        EXPECT_EQ(stops, 1) << "the run did not reach a stop";
        return S().regs[15] - 8;
    }

    // Enters a mode as the state routines would, with the matching tables.
    void EnterMode(uint32_t mode)
    {
        S().mode = mode;
        if ((mode & 3) != 0)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
    }

    MemoryMachine memory;
    Ram* ram = nullptr;
    PagingMemc* memc = nullptr;
    ScriptedClock* clock = nullptr;
    TestProcessor* processor = nullptr;
    TestCoproc* coproc = nullptr;
    ArmExceptionHook stop_hook;
    int stops = 0;

private:
    void Load() { LoadArmProgram("transfers", ram, RAM_SIZE); }

    static uint32_t StopHandler(ArmExceptionHook* hook)
    {
        auto* self = static_cast<TransferMachine*>(hook->head.owner);
        if ((self->Word(self->S().regs[15] - 8) & 0xFFFFFF) != STOP_SWI)
            return 0;
        self->processor->RequestStop();
        ++self->stops;
        return 1;
    }
};
