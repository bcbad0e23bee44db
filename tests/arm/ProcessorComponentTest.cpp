// The processor components: what they build, their state after a machine reset, Run
// and the stop request, the ARM7's control register and its hand-over between the
// 26-bit and the 32-bit core.
#include <gtest/gtest.h>

#include "DeleteLedger.h"
#include "ProcessorMachine.h"
#include "StrongArmMachine.h"
#include "arm/Arm3Coprocessor.h"
#include "arm/Arm7Coprocessor.h"
#include "arm/Memc2.h"

DELETE_LEDGER_OPERATORS

namespace {

const TestCpu CPUS[] = {TestCpu::Arm2, TestCpu::Arm3, TestCpu::Arm7};

TEST(ProcessorComponentTest, ResetState)
{
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        ProcessorMachine m(cpu);
        const ArmState& s = m.S();
        EXPECT_EQ(CurrentArmState, &s);
        EXPECT_EQ(s.mode, ArmMode::SVC26);
        EXPECT_EQ(s.I_flag, 1);
        EXPECT_EQ(s.F_flag, 1);
        EXPECT_EQ(s.NZCV, 0u);
        EXPECT_EQ(s.address_mask, 0xFC000000u);
        EXPECT_EQ(s.late_abort, 0u);
        EXPECT_EQ(s.PROG32, 0u);
        EXPECT_EQ(s.regs[15], 0u);
        EXPECT_EQ(s.signals[ArmSignal::PIPELINE], 1);
        EXPECT_EQ(g_memory_path->PrivilegedTables, 1u);
        EXPECT_NE(m.processor->transfer_cache, nullptr);
        // The first fetch is from address 0, whose branch leads to the stop at 0x40.
        EXPECT_EQ(m.Run(), 0x40u);
        EXPECT_EQ(m.processor->GetControl(), 0u);
    }
}

TEST(ProcessorComponentTest, MsrMasksAfterReset)
{
    struct Row {
        uint32_t field_mask;
        uint32_t arm7;
    } rows[] = {{15, 0xF00000DF}, {8, 0xF0000000}, {1, 0x000000DF}, {9, 0xF00000DF}, {6, 0}};
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        ProcessorMachine m(cpu);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.field_mask);
            uint32_t whole = 0;
            for (uint32_t bit = 0; bit < 4; ++bit)
                whole |= (r.field_mask >> bit & 1) != 0 ? 0xFFu << (8 * bit) : 0;
            EXPECT_EQ(m.S().msr_masks[r.field_mask], cpu == TestCpu::Arm7 ? r.arm7 : whole);
        }
    }
}

TEST(ProcessorComponentTest, Arm7SetControl)
{
    struct Row {
        uint32_t value;
        uint32_t address_mask, prog32, late_abort;
    } rows[] = {
        {0x70, 0, 1, 1},
        {0x10, 0xFC000000, 1, 0},
        {0x20, 0, 0, 0},
        {0x40, 0xFC000000, 0, 1},
        {0x00, 0xFC000000, 0, 0},
    };
    ProcessorMachine m(TestCpu::Arm7);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        m.processor->SetControl(r.value);
        EXPECT_EQ(m.S().address_mask, r.address_mask);
        EXPECT_EQ(m.S().PROG32, r.prog32);
        EXPECT_EQ(m.S().late_abort, r.late_abort);
        EXPECT_EQ(m.processor->GetControl(), r.value);
    }
    // A machine reset returns to the 26-bit configuration.
    m.processor->SetControl(0x70);
    m.memory.machine->Reset();
    EXPECT_EQ(m.processor->GetControl(), 0u);
    EXPECT_EQ(m.S().address_mask, 0xFC000000u);
    EXPECT_EQ(m.S().PROG32, 0u);
    EXPECT_EQ(m.S().late_abort, 0u);
}

TEST(ProcessorComponentTest, RunWithAStopAlreadyRequested)
{
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        ProcessorMachine m(cpu);
        m.S().regs[0] = 0x55;
        m.S().regs[15] = 0x2000;  // MOV R0, #0, then one ADD R0, R0, #1 after another
        m.processor->RequestStop();
        m.processor->Run();
        if (cpu == TestCpu::Arm7) {
            EXPECT_EQ(m.S().regs[0], 0x55u);  // nothing executed
            EXPECT_EQ(m.S().regs[15], 0x2000u);
        } else {
            EXPECT_EQ(m.S().regs[0], 19u);  // one batch of 20 instructions
        }
        EXPECT_EQ(m.S().Signal(ArmSignal::STOP_REQUEST), 0);
        // The next Run goes on to the program's own stop.
        EXPECT_EQ(m.Run(), 0x2000u + 4 * 101);
        EXPECT_EQ(m.S().regs[0], 100u);
    }
}

TEST(ProcessorComponentTest, Arm7MovesBetweenItsCores)
{
    ProcessorMachine m(TestCpu::Arm7);
    EXPECT_EQ(m.RunAt(0x3000), 0x3030u);
    const ArmState& s = m.S();
    EXPECT_EQ(s.regs[0], 3u);
    EXPECT_EQ(s.regs[2], 0xC0u | ArmMode::SVC32);  // status read in SVC32
    EXPECT_EQ(s.regs[4], 0x3014u + 8);              // R15 alone: the 32-bit core ran it
    EXPECT_EQ(s.regs[3], 0xC0u | ArmMode::SVC26);
    EXPECT_EQ(s.regs[5], (0x3028u + 8) | 0x0C000003u);  // with the status: the 26-bit core
    EXPECT_EQ(s.mode, ArmMode::SVC26);
}

TEST(ProcessorComponentTest, SubComponents)
{
    {
        ProcessorMachine m(TestCpu::Arm7);
        auto* arm7 = static_cast<Arm7*>(m.processor);
        ASSERT_NE(arm7->memc, nullptr);
        ASSERT_NE(arm7->coproc, nullptr);
        EXPECT_EQ(arm7->coproc->memc, arm7->memc);
        EXPECT_EQ(arm7->coproc->processor, m.processor);
        EXPECT_EQ(m.S().coprocs[15], arm7->coproc->CoprocRecord());
        EXPECT_EQ(arm7->memc->GetTTB(), Memc2::RESET_TTB);
        // Listed under its class, but the processor's own: no lookup by class finds it.
        EXPECT_NE(arm7->memc->Record()->instance, nullptr);
        EXPECT_EQ(arm7->memc->Record()->component_class, Memc2::Class().Record());
        EXPECT_EQ(m.memory.machine->FindComponent("Memc2", 0), nullptr);
        m.memory.StopTo(test_machine::Step::Built);
        EXPECT_EQ(arm7->memc, nullptr);
        EXPECT_EQ(arm7->cache, nullptr);
        EXPECT_EQ(arm7->core26, nullptr);
        EXPECT_EQ(m.memory.machine->FindComponent("Memc2", 0), nullptr);
    }
    {
        SCOPED_TRACE("the ARM3 keeps its coprocessor and its registers");
        ProcessorMachine m(TestCpu::Arm3);
        auto* arm3 = static_cast<Arm3*>(m.processor);
        Arm3Coprocessor* coproc = arm3->coproc;
        EXPECT_EQ(m.S().coprocs[15], coproc->CoprocRecord());
        coproc->updateable = 0x1234;
        m.memory.machine->Disconnect();
        m.memory.machine->Finalise();
        EXPECT_EQ(arm3->core, nullptr);
        m.memory.machine->Initialise();
        m.memory.machine->Connect();
        EXPECT_EQ(arm3->coproc, coproc);
        EXPECT_EQ(coproc->updateable, 0x1234u);
        EXPECT_EQ(m.S().coprocs[15], coproc->CoprocRecord());
    }
}

TEST(ProcessorComponentTest, Arm3TornDownWithoutFinaliseDestroysItsCoprocessorOnce)
{
    // A machine deleted without Finalise destroys every listed component, the ARM3's
    // coprocessor included; the processor must not delete it a second time.
    DeleteLedger ledger;
    {
        ProcessorMachine m(TestCpu::Arm3);
        m.memory.StopTo(test_machine::Step::Initialised);
        m.memory.step = test_machine::Step::Built;  // deleted without Finalise
    }
    ledger.Close();
    EXPECT_EQ(ledger.DoubleDeletes(), 0);
}

// How a test machine ends: Finalise with the machine current (the usual way), no
// Disconnect or Finalise at all, or Finalise while no machine is current (the parts
// cannot be unlisted, so the machine must be left to destroy them).
enum class Teardown { Finalised, NotFinalised, FinalisedWithNoMachineCurrent };

const char* TeardownName(Teardown t)
{
    return t == Teardown::Finalised      ? "finalised"
           : t == Teardown::NotFinalised ? "deleted as it ran"
                                         : "finalised with no machine current";
}

void TearDownAs(MemoryMachine& memory, Teardown t)
{
    if (t == Teardown::Finalised)
        return;  // the machine's destructor does it
    if (t == Teardown::FinalisedWithNoMachineCurrent) {
        memory.machine->Disconnect();
        memory.manager.SetCurrentMachine(nullptr);
        memory.machine->Finalise();
    }
    memory.step = test_machine::Step::Built;  // taken down above, or deleted as it runs
}

TEST(ProcessorComponentTest, TornDownMachineLeavesNoProcessWidePointerToItsParts)
{
    // However the machine ends, nothing process-wide may keep pointing at the
    // processor's freed state, tables or memory controller, and every part is destroyed
    // exactly once (the ledger sees a second destruction in any build).
    for (TestCpu cpu : CPUS) {
        for (Teardown t : {Teardown::Finalised, Teardown::NotFinalised, Teardown::FinalisedWithNoMachineCurrent}) {
            SCOPED_TRACE(std::string(CpuName(cpu)) + ", " + TeardownName(t));
            DeleteLedger ledger;
            {
                ProcessorMachine m(cpu);
                EXPECT_EQ(CurrentArmState, &m.S());
                EXPECT_NE(ArmCache::MemcInterface, nullptr);
                TearDownAs(m.memory, t);
            }
            ledger.Close();
            EXPECT_EQ(ledger.DoubleDeletes(), 0);
            EXPECT_EQ(CurrentArmState, nullptr);
            EXPECT_EQ(ArmCache::MemcInterface, nullptr);
            EXPECT_EQ(ArmCache::TableEntries(), 0u);
            EXPECT_EQ(g_memory_path->ReadPageTable, 0u);
            EXPECT_EQ(g_memory_path->WritePageTable, 0u);
            EXPECT_EQ(g_memory_path->PrivilegedReadPageTable, 0u);
            EXPECT_EQ(g_memory_path->UserWriteTranslationCache, 0u);
        }
    }
}

TEST(ProcessorComponentTest, StrongArmTornDownLeavesNoProcessWidePointerToItsParts)
{
    for (Teardown t : {Teardown::Finalised, Teardown::NotFinalised, Teardown::FinalisedWithNoMachineCurrent}) {
        SCOPED_TRACE(TeardownName(t));
        DeleteLedger ledger;
        {
            StrongArmMachine m;
            EXPECT_EQ(CurrentArmState, &m.S());
            EXPECT_NE(ArmCache::MemcInterface, nullptr);
            TearDownAs(m.memory, t);
        }
        ledger.Close();
        EXPECT_EQ(ledger.DoubleDeletes(), 0);
        EXPECT_EQ(CurrentArmState, nullptr);
        EXPECT_EQ(ArmCache::MemcInterface, nullptr);
        EXPECT_EQ(ArmCache::TableEntries(), 0u);
        EXPECT_EQ(g_memory_path->ReadPageTable, 0u);
    }
}

} // namespace

namespace {

TEST(ProcessorComponentTest, TheLedgerCountsASecondDelete)
{
    DeleteLedger ledger;
    void* block = ::operator new(24);
    void* volatile again = block;
    ::operator delete(block);
    ::operator delete(again);
    ledger.Close();
    EXPECT_EQ(ledger.DoubleDeletes(), 1);
}

} // namespace
