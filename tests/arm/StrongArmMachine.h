// A machine for the StrongARM tests: the real PhysicalBus and 1 MB of Ram, the scripted
// system clock of the core tests, a test coprocessor 3 and the StrongArm component with
// its own Memc2, ArmCache, coprocessor 15 and cores. Programs are assembled at build
// time; `swi 0xDEAD` stops a run through an exception hook, right after the SWI.
#pragma once

#include <string>
#include <vector>

#include "CoreMachine.h"
#include "arm/Memc2.h"
#include "arm/StrongArm.h"
#include "arm/StrongArmCore26.h"
#include "arm/StrongArmCore32.h"
#include "framework/ArmCoproc.h"

// Coprocessor 3 as the tests script it: MRC answers `mrc_value`; LDC reads and STC
// writes `words` words through the bus, logging the transfer address; `accept` = 0
// refuses everything.
class TestCoprocessor : public ArmCoproc {
public:
    TestCoprocessor() : ArmCoproc(3) {}

    uint32_t Mrc(uint32_t, uint32_t* out) override
    {
        if (!accept)
            return 0;
        *out = mrc_value;
        return 1;
    }
    uint32_t Ldc(uint32_t) override
    {
        addresses.push_back(m_coproc.transfer_address);
        if (!accept)
            return 0;
        loaded.clear();
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t w = 0;
            if (m_bus->ReadNextWord(m_bus, &m_coproc, &w) == 0)
                return 0;
            loaded.push_back(w);
        }
        return 1;
    }
    uint32_t Stc(uint32_t) override
    {
        addresses.push_back(m_coproc.transfer_address);
        if (!accept)
            return 0;
        for (uint32_t i = 0; i < words; ++i) {
            if (m_bus->WriteNextWord(m_bus, &m_coproc, 0x5700 + i) == 0)
                return 0;
        }
        return 1;
    }

    bool accept = true;
    uint32_t mrc_value = 0;
    uint32_t words = 2;
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> loaded;
};

// The processor a StrongARM machine builds; the code cache's run of these suites
// (tests/translator) gives it a code cache.
inline StrongArm* (*g_make_test_strongarm)() = nullptr;

class StrongArmMachine {
public:
    static constexpr uint32_t RAM_SIZE = 1u << 20;
    static constexpr uint32_t TTB = 0x4000;
    // With the MMU on: the first megabyte is mapped flat for everyone, the third
    // megabyte shows the same memory to privileged modes only, the rest faults.
    static constexpr uint32_t PRIVILEGED_ALIAS = 0x200000;

    // `far_page`: the address of one more page of RAM, far above the first megabyte (0:
    // none).
    explicit StrongArmMachine(uint32_t far_page = 0) : memory(32)
    {
        ram = memory.Add(new Ram(0, RAM_SIZE));
        if (far_page != 0)
            far_ram = memory.Add(new Ram(far_page, 0x1000));
        clock = memory.Add(new ScriptedClock);
        coprocessor = memory.Add(new TestCoprocessor);
        cpu = memory.Add(g_make_test_strongarm != nullptr ? g_make_test_strongarm() : new StrongArm);
        clock->processor = cpu;
        memory.Start();

        stop_hook.head = {sizeof(ArmExceptionHook), "StopHook", this};
        stop_hook.next = nullptr;
        stop_hook.Handler = &StopHandler;
        ArmStatusRecord* status = cpu->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &stop_hook);
    }

    ArmState& S() { return *cpu->state; }

    void Load(const std::string& stem, uint32_t address = 0) { LoadArmProgram(stem, ram, RAM_SIZE, address); }

    uint32_t& Word(uint32_t address)
    {
        return *reinterpret_cast<uint32_t*>(ram->Memory() + (address & (RAM_SIZE - 4)));
    }

    // Section-mapped page tables at TTB (see PRIVILEGED_ALIAS), domain 0 as client.
    void EnableMmu()
    {
        for (uint32_t i = 0; i < 4096; ++i)
            Word(TTB + 4 * i) = 0;
        Word(TTB) = 0x00000C02;                                // AP 3, section
        Word(TTB + 4 * (PRIVILEGED_ALIAS >> 20)) = 0x00000402;  // AP 1: privileged only
        Memc2* mmu = cpu->Mmu();
        mmu->SetTTB(TTB);
        mmu->SetDomains(1);
        mmu->SetControl(1);
    }

    // Continue at pc with a refill, as a branch would.
    void Jump(uint32_t pc)
    {
        S().regs[15] = pc;
        S().signals[ArmSignal::PIPELINE] = 1;
    }

    // The address of case n of the table at 0x20.
    uint32_t Case(uint32_t n) { return Word(0x20 + 4 * n); }

    // Runs from pc in the given mode until the stop SWI (or the clock's watchdog).
    void RunAt(uint32_t pc, uint32_t mode)
    {
        S().mode = mode;
        if ((mode & 3) != 0)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
        Jump(pc);
        S().signals[ArmSignal::END_BATCH] = 0;
        BeforeTestRun();
        cpu->Run();
    }

    // The address of the instruction that stopped the run.
    uint32_t StoppedAt() { return S().regs[15] - 8; }

    static uint32_t StopHandler(ArmExceptionHook* hook)
    {
        auto* self = static_cast<StrongArmMachine*>(hook->head.owner);
        ArmState& s = self->S();
        const uint32_t instruction = self->Word(s.regs[15] - 8);
        if ((instruction & 0xFFFFFF) == STOP_SWI) {
            self->cpu->RequestStop();
            s.signals[ArmSignal::END_BATCH] = 1;  // stop right after the SWI
            ++self->stops;
            return 1;
        }
        return 0;
    }

    MemoryMachine memory;
    Ram* ram = nullptr;
    Ram* far_ram = nullptr;
    ScriptedClock* clock = nullptr;
    TestCoprocessor* coprocessor = nullptr;
    StrongArm* cpu = nullptr;
    ArmExceptionHook stop_hook;
    int stops = 0;
};
