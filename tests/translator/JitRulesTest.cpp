// The run loop's rules of the translating processors, each on a real processor component
// in a machine of its own (programs/arrival.s at CODE):
//  - JITArm2 interprets an address on its first six arrivals and translates it on the
//    seventh; a write into the page drops the code and the count starts again;
//  - JITArm3 never translates with its cache off, and counts arrivals once it is on;
//  - JITArm7's SetControl drops every translation when bit 5 (32-bit data) or bit 6
//    (late aborts) changes, and keeps them for a change of bit 2 or bit 4 alone;
//  - JITStrongArm's control register reads with bits 4 to 6 set, from GetControl and
//    from translated code, as the interpreted StrongARM reads it.
#include <gtest/gtest.h>

#include "../arm/ProcessorMachine.h"
#include "../arm/StrongArmMachine.h"
#include "TranslatedWork.h"
#include "arm/Arm3Coprocessor.h"
#include "translator/DynCache.h"
#include "translator/JitProcessors.h"

namespace {

constexpr uint32_t CODE = 0x40000;
constexpr uint32_t CONTROL = CODE + 12;  // the MRC of the control register

// The code cache entry of CODE: a visit count, or above ENTRY_VISIT_LIMIT translated.
uint32_t Entry(DynCache* cache, uint32_t address)
{
    uint32_t* table = cache->GetEntryTable(address);
    return table != nullptr ? table[(address & 0xFFC) / 4] : 0;
}

struct Arrivals {
    uint64_t entries, pages;
};

Arrivals Counts(ArmProcessor* p)
{
    const ArmCompiler* compiler = TranslatorOf(p);
    return {compiler->Work().entries, compiler->CompiledPages()};
}

TEST(JitRulesTest, JitArm2TranslatesOnTheSeventhArrivalAndCountsAgainAfterAWrite)
{
    auto* jit = new JITArm2;
    ProcessorMachine m(TestCpu::Arm2, jit);
    LoadArmProgram("arrival", m.ram, ProcessorMachine::RAM_SIZE, CODE);
    auto* master = m.memory.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    ASSERT_NE(master, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "after a write into the page");
        const Arrivals before = Counts(jit);
        for (int arrival = 1; arrival <= 7; ++arrival) {
            SCOPED_TRACE(arrival);
            m.S().regs[0] = 0;
            m.RunAt(CODE);
            EXPECT_EQ(m.S().regs[0], 1u);
            const Arrivals now = Counts(jit);
            const uint64_t expected = arrival == 7 ? 1 : 0;
            EXPECT_EQ(now.pages - before.pages, expected);
            EXPECT_EQ(now.entries - before.entries, expected);
            EXPECT_EQ(Entry(jit->dyn_cache, CODE) > ENTRY_VISIT_LIMIT, arrival == 7);
        }
        // A write of a translated word (the same value), through the bus as a guest
        // store goes.
        master->RawWriteWord(master, (CODE + 4) >> 12, (CODE + 4) & 0xFFF, m.Word(CODE + 4));
        EXPECT_LE(Entry(jit->dyn_cache, CODE), ENTRY_VISIT_LIMIT) << "the write kept the code";
    }
}

TEST(JitRulesTest, JitArm3NeverTranslatesWithItsCacheOff)
{
    auto* jit = new JITArm3;
    ProcessorMachine m(TestCpu::Arm3, jit);
    LoadArmProgram("arrival", m.ram, ProcessorMachine::RAM_SIZE, CODE);
    ASSERT_EQ(jit->coproc->cache_enable, 0u);
    for (int arrival = 1; arrival <= 20; ++arrival)
        m.RunAt(CODE);
    EXPECT_EQ(Counts(jit).pages, 0u);
    EXPECT_EQ(Counts(jit).entries, 0u);
    EXPECT_EQ(Entry(jit->dyn_cache, CODE), 0u) << "arrivals were counted with the cache off";
    // With the cache on, the seventh arrival translates.
    jit->coproc->cache_enable = 1;
    for (int arrival = 1; arrival <= 7; ++arrival)
        m.RunAt(CODE);
    EXPECT_EQ(Counts(jit).pages, 1u);
    EXPECT_EQ(Counts(jit).entries, 1u);
}

TEST(JitRulesTest, JitArm7DropsTranslationsWhenDataWidthOrLateAbortsChange)
{
    struct Row {
        const char* what;
        uint32_t from, to;
        bool dropped;
    };
    const Row rows[] = {
        {"bit 2 off", 0x04, 0x00, false},   {"bit 4 on", 0x04, 0x14, false},
        {"bit 5 on", 0x04, 0x24, true},     {"bit 5 off", 0x24, 0x04, true},
        {"bit 6 on", 0x04, 0x44, true},     {"bit 6 off", 0x44, 0x04, true},
        {"bits 5 and 6", 0x04, 0x64, true}, {"the same value", 0x64, 0x64, false},
    };
    auto* jit = new JITArm7;
    ProcessorMachine m(TestCpu::Arm7, jit);
    LoadArmProgram("arrival", m.ram, ProcessorMachine::RAM_SIZE, CODE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        jit->SetControl(row.from);
        m.RunAt(CODE);  // translated at the first visit (bit 2 on)
        ASSERT_GT(Entry(jit->dyn_cache, CODE), ENTRY_VISIT_LIMIT) << "nothing was translated";
        jit->SetControl(row.to);
        EXPECT_EQ(Entry(jit->dyn_cache, CODE) <= ENTRY_VISIT_LIMIT, row.dropped);
        EXPECT_EQ(jit->GetControl(), row.to);
    }
}

TEST(JitRulesTest, JitStrongArmControlRegisterReadsWithBitsFourToSixSet)
{
    const uint32_t writes[] = {0x0, 0x1000, 0x1074, 0x8};
    // The processor's GetControl.
    for (bool translating : {false, true}) {
        g_make_test_strongarm = translating ? [] { return static_cast<StrongArm*>(new JITStrongArm); }
                                            : static_cast<StrongArm* (*)()>(nullptr);
        StrongArmMachine m;
        g_make_test_strongarm = nullptr;
        m.Load("arrival", CODE);
        for (uint32_t value : writes) {
            SCOPED_TRACE(value);
            m.cpu->SetControl(value | 0x1000);  // translation on
            EXPECT_EQ(m.cpu->GetControl(), value | 0x1070);
            m.cpu->SetControl(value);
            EXPECT_EQ(m.cpu->GetControl(), value | 0x70);
            // The guest's read, from translated code on the translating processor.
            m.cpu->SetControl(value | 0x1000);
            const uint64_t before = TranslatedInstructions(m.cpu);
            m.S().regs[2] = 0;
            m.RunAt(CONTROL, ArmMode::SVC32);
            EXPECT_EQ(m.S().regs[2], value | 0x1070);
            if (translating) {
                EXPECT_GE(TranslatedInstructions(m.cpu) - before, 1u) << "the read was not translated";
            }
        }
    }
}

} // namespace
