// Coprocessor 15 of the ARM3 and the ARM7, driven by MCR and MRC instructions of an
// assembled program: the register maps, what a reset keeps, and an ARM7 that turns its
// MMU on with 32-bit program and data spaces.
#include <gtest/gtest.h>

#include "ProcessorMachine.h"
#include "arm/Arm3Coprocessor.h"
#include "arm/Arm7Coprocessor.h"
#include "arm/Memc2.h"

namespace {

constexpr uint32_t UNTOUCHED = 0xEEEEEEEE;  // R2 before every MRC

uint32_t McrAt(uint32_t crn)
{
    return 0x1000 + 0x10 * crn;
}
uint32_t MrcAt(uint32_t crn)
{
    return 0x1200 + 0x10 * crn;
}

// MCR p15, 0, R1, c<crn>, c0, 0; no undefined-instruction exception.
void Mcr(ProcessorMachine& m, uint32_t crn, uint32_t value)
{
    m.S().regs[1] = value;
    EXPECT_EQ(m.RunAt(McrAt(crn)), McrAt(crn) + 4) << "MCR c" << crn;
}

// MRC p15, 0, R2, c<crn>, c0, 0 with R2 = UNTOUCHED before.
uint32_t Mrc(ProcessorMachine& m, uint32_t crn)
{
    m.S().regs[2] = UNTOUCHED;
    EXPECT_EQ(m.RunAt(MrcAt(crn)), MrcAt(crn) + 4) << "MRC c" << crn;
    return m.S().regs[2];
}

TEST(Coprocessor15Test, Arm3RegisterMap)
{
    struct Row {
        uint32_t crn;
        uint32_t written;
        uint32_t read;
    } rows[] = {
        {0, 0x12345678, Arm3Coprocessor::IDENTITY},
        {1, 0x12345678, UNTOUCHED},
        {2, 7, 7},
        {2, 0xFFFFFFFF, 7},
        {2, 2, 2},
        {3, 0xAAAA5555, 0xAAAA5555},
        {4, 0x12345678, 0x12345678},
        {5, 0x00FF00FF, 0x00FF00FF},
        {6, 0x12345678, UNTOUCHED},
        {9, 0x12345678, UNTOUCHED},
        {15, 0x12345678, UNTOUCHED},
    };
    ProcessorMachine m(TestCpu::Arm3);
    auto* coproc = static_cast<Arm3*>(m.processor)->coproc;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.crn);
        Mcr(m, r.crn, r.written);
        EXPECT_EQ(Mrc(m, r.crn), r.read);
    }
    // The identity whatever the opcode and CRm fields.
    m.S().regs[2] = UNTOUCHED;
    EXPECT_EQ(m.RunAt(0x1400), 0x1404u);
    EXPECT_EQ(m.S().regs[2], Arm3Coprocessor::IDENTITY);

    Mcr(m, 2, 0xFFFFFFFF);
    EXPECT_EQ(coproc->cache_enable, 1u);
    // A machine reset turns the cache off and keeps the rest.
    m.memory.machine->Reset();
    EXPECT_EQ(coproc->cache_enable, 0u);
    EXPECT_EQ(Mrc(m, 2), 6u);
    EXPECT_EQ(Mrc(m, 3), 0xAAAA5555u);
    EXPECT_EQ(Mrc(m, 4), 0x12345678u);
}

TEST(Coprocessor15Test, Arm7RegisterMap)
{
    ProcessorMachine m(TestCpu::Arm7);
    auto* arm7 = static_cast<Arm7*>(m.processor);
    Memc2* memc = arm7->memc;
    {
        SCOPED_TRACE("reads");
        EXPECT_EQ(Mrc(m, 0), Arm7Coprocessor::IDENTITY);
        for (uint32_t crn : {1u, 2u, 3u, 4u, 7u, 8u, 15u}) {
            SCOPED_TRACE(crn);
            EXPECT_EQ(Mrc(m, crn), UNTOUCHED);
        }
        EXPECT_EQ(Mrc(m, 5), memc->GetFSR());
        EXPECT_EQ(Mrc(m, 6), memc->GetFAR());
    }
    {
        SCOPED_TRACE("writes");
        Mcr(m, 2, 0x00104000);
        EXPECT_EQ(memc->GetTTB(), 0x00104000u);
        Mcr(m, 3, 0x55555555);
        EXPECT_EQ(memc->GetDomains(), 0x55555555u);
        for (uint32_t crn : {0u, 4u, 7u, 8u, 15u})
            Mcr(m, crn, 0xFFFFFFFF);
        EXPECT_EQ(memc->GetTTB(), 0x00104000u);
        EXPECT_EQ(arm7->GetControl(), 0u);
    }
    {
        SCOPED_TRACE("TLB flushes");
        uint32_t word = 0;
        auto resolve = [&] {
            for (uint32_t page : {0x12u, 0x13u})
                ASSERT_EQ(arm7->cache->ReadWordSlow(page, 0, &word), 1u);
            ASSERT_GT(PageState::Of(0x12).privileged_read, PAGE_HOST_LIMIT);
            ASSERT_GT(PageState::Of(0x13).privileged_read, PAGE_HOST_LIMIT);
        };
        resolve();
        Mcr(m, 6, 0x00012345);  // only virtual page 0x12
        EXPECT_EQ(PageState::Of(0x12).privileged_read, PAGE_UNRESOLVED);
        EXPECT_GT(PageState::Of(0x13).privileged_read, PAGE_HOST_LIMIT);
        resolve();
        Mcr(m, 5, 0x12345678);  // the whole TLB
        EXPECT_EQ(PageState::Of(0x12).privileged_read, PAGE_UNRESOLVED);
        EXPECT_EQ(PageState::Of(0x13).privileged_read, PAGE_UNRESOLVED);
    }
}

TEST(Coprocessor15Test, Arm7TurnsItsMmuOnWith32BitSpaces)
{
    ProcessorMachine m(TestCpu::Arm7);
    auto* arm7 = static_cast<Arm7*>(m.processor);
    m.Word(0x8000) = 0xFEED;
    m.S().regs[9] = 0x8000;
    m.S().regs[8] = 0x4000000;  // beyond 26 bits: no address exception, a translation fault
    m.S().regs[1] = 0x55;
    EXPECT_EQ(m.RunAt(0x3100), ProcessorMachine::Handler(ArmVector::DATA_ABORT));
    EXPECT_EQ(g_memory_path->MemcEnable, 1u);
    EXPECT_EQ(arm7->GetControl(), 0x31u);
    EXPECT_EQ(m.S().PROG32, 1u);
    EXPECT_EQ(m.S().address_mask, 0u);
    EXPECT_EQ(m.S().regs[0], 0xFEEDu);  // loaded through section 0
    EXPECT_EQ(m.S().regs[1], 0x55u);
    // With 32-bit program space the abort enters ABT32 and the 32-bit core.
    EXPECT_EQ(m.S().mode, ArmMode::ABT32);
    EXPECT_EQ(m.S().SPSR & 0x1F, ArmMode::SVC26);
    EXPECT_EQ(arm7->memc->GetFAR(), 0x4000000u);
    EXPECT_EQ(arm7->memc->GetFSR() & 0xF, Memc2::FAULT_TRANSLATION_SECTION);
    // The fault registers read back through MRC.
    EXPECT_EQ(Mrc(m, 5), arm7->memc->GetFSR());
    EXPECT_EQ(Mrc(m, 6), 0x4000000u);
}

} // namespace
