// Block transfers on JITStrongArm, translated against the StrongARM's own interpreter
// cores in the same machine (its twin's cores): each word, followed by the stop SWI, runs
// once interpreted and once translated at the first visit from the same state, with the
// MMU on, so that blocks run into a faulting megabyte (an abort in the middle, the base
// put back), into a privileged-only one (user modes abort at the first word), and through
// the fast path of a directly mapped page. Every mode's registers, the PSR, the SPSR, the
// data and where the run stopped must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../arm/StrongArmMachine.h"
#include "StopBenchMachine.h"
#include "TranslatedMachine.h"
#include "TranslatedWork.h"
#include "translator/JitProcessors.h"

namespace {

constexpr uint32_t CODE = 0x8000;
constexpr uint32_t STOP_WORD = 0xEF000000 | STOP_SWI;
constexpr uint32_t LOW = 0xFE000;  // the data the transfers reach in the first megabyte
constexpr uint32_t HIGH = 0x100000;

struct Captured {
    RegisterFile run;
    std::vector<uint32_t> data;  // the data area, and the page of vectors the alias reaches
    uint32_t stop;
};

class StrongBench {
public:
    StrongBench()
    {
        m = StopBenchMachine(STOP_WORD, hook, this, &OnSwi);
        jit = static_cast<JITStrongArm*>(m->cpu);
    }
    ~StrongBench() { g_jit_translate_at_first_visit = false; }

    static uint32_t Pattern(uint32_t a, uint32_t mode)
    {
        const uint32_t target = 0x30000 | (a & 0xFFFC);
        return mode > 3 ? target : target | ((a * 0x9E3779B9u) & 0xFC000003u);
    }

    void Set(uint32_t mode, uint32_t nzcv, uint32_t base)
    {
        ArmState& s = m->S();
        PatternRegisters(s);
        s.regs[1] = base;
        s.regs[13] = base;
        s.regs[14] = 0xE0E0E0E0;
        s.SPSR = 0x600000D3;
        s.NZCV = nzcv;
        QuietStart(s);
        s.cycle_budget = 1000;
        m->clock->budgets_left.clear();
        for (uint32_t a = 0; a < 0x1000; a += 4)
            m->Word(a) = STOP_WORD;
        for (uint32_t a = LOW; a < HIGH; a += 4)
            m->Word(a) = Pattern(a, mode);
        s.mode = mode;
        if ((mode & 3) != 0)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
        first_stop = 0;
        m->coprocessor->addresses.clear();
        m->coprocessor->loaded.clear();
    }

    Captured Run(uint32_t mode, bool translate)
    {
        g_jit_translate_at_first_visit = translate;
        ArmState& s = m->S();
        s.regs[15] = CODE;
        s.signals[ArmSignal::PIPELINE] = 1;
        m->cpu->Run();
        // The data below stands for memory (copying all of it per run costs too much).
        Captured c{RegisterFile::Of(s), {}, first_stop};
        for (uint32_t a = LOW; a < HIGH; a += 4)
            c.data.push_back(m->Word(a) ^ Pattern(a, mode));
        for (uint32_t a = 0; a < 0x1000; a += 4)
            c.data.push_back(m->Word(a));
        // What coprocessor 3 was asked for and loaded.
        c.data.insert(c.data.end(), m->coprocessor->addresses.begin(), m->coprocessor->addresses.end());
        c.data.insert(c.data.end(), m->coprocessor->loaded.begin(), m->coprocessor->loaded.end());
        return c;
    }

    bool Check(uint32_t word, uint32_t mode, uint32_t base, uint32_t nzcv)
    {
        m->Word(CODE) = word;
        Set(mode, nzcv, base);
        const Captured interpreted = Run(mode, false);
        jit->dyn_cache->FlushAllCachePages();
        Set(mode, nzcv, base);
        const uint64_t translated_before = TranslatedInstructions(jit);
        const Captured translated = Run(mode, true);
        checks++;
        if (TranslatedInstructions(jit) > translated_before)
            translated_checks++;
        m->Word(CODE) = STOP_WORD;
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result->total_part_count();
        EXPECT_EQ(interpreted.stop, translated.stop) << "first stop";
        EXPECT_TRUE(interpreted.data == translated.data) << "memory differs";
        ExpectSameRegisters(interpreted.run, translated.run);
        if (result->total_part_count() != before) {
            ADD_FAILURE() << std::hex << "word " << word << " mode " << mode << " base " << base << " nzcv " << nzcv;
            return false;
        }
        return true;
    }

    std::unique_ptr<StrongArmMachine> m;
    JITStrongArm* jit = nullptr;
    uint32_t checks = 0;
    uint32_t translated_checks = 0;  // whose translated run ran some of it translated

private:
    static uint32_t OnSwi(ArmExceptionHook* h)
    {
        auto* self = static_cast<StrongBench*>(h->head.owner);
        ArmState& s = self->m->S();
        if ((self->m->Word(s.regs[15] - 8) & 0xFFFFFF) != STOP_SWI)
            return 0;
        if (self->first_stop == 0)
            self->first_stop = s.regs[15] - 8;
        self->m->cpu->RequestStop();
        s.signals[ArmSignal::END_BATCH] = 1;
        return 1;
    }

    ArmExceptionHook hook{};
    uint32_t first_stop = 0;
};

// Checks every word in every mode from every base, with the flags `nzcv(n)` for the n-th
// check (from 1); gives up after 10 failures.
template <typename Flags>
void CheckEvery(std::span<const uint32_t> words, std::span<const uint32_t> modes, std::span<const uint32_t> bases,
                Flags nzcv)
{
    StrongBench b;
    int failures = 0;
    uint32_t n = 0;
    for (uint32_t word : words) {
        for (uint32_t mode : modes) {
            for (uint32_t base : bases) {
                if (!b.Check(word, mode, base, nzcv(++n)) && ++failures > 10)
                    return;
            }
        }
    }
    // Nearly every translated run began in translated code.
    EXPECT_GE(b.translated_checks * 10, b.checks * 9)
        << "only " << b.translated_checks << " of " << b.checks << " runs ran translated";
}

// Every addressing mode, write-back and S form of LDM and STM with lists that hold the
// base first, later and not at all, r15, the banked registers, from bases at a page
// start, where the fast path runs (0xFC4) and where it may not (0xFC8), across into the
// faulting megabyte from below (IA) and from above (DA, DB), and in the privileged-only
// alias, in user and privileged modes of both widths.
TEST(JitStrongArmTransferTest, BlockTransfersEveryFormInEveryMode)
{
    const uint32_t lists1[] = {0x000C, 0x7FFD, 0x0006, 0x0003, 0x8004, 0x8000, 0x0000, 0x7F00, 0xFFFF};
    const uint32_t lists13[] = {0x000C, 0x7F00, 0x6000};
    const uint32_t bases[] = {0xFE000, 0xFEFC4, 0xFEFC8, 0xFFFF8, 0x100008, 0x200100};
    const uint32_t modes[] = {ArmMode::USR32, ArmMode::SVC32, ArmMode::FIQ32, ArmMode::USR26, ArmMode::SVC26};
    std::vector<uint32_t> words = BlockTransferWords(lists1, lists13);
    words.push_back(0xE89F000C);  // LDMIA pc, {r2, r3}
    CheckEvery(words, modes, bases, [](uint32_t n) { return n % 2 == 0 ? 0x6u : 0x9u; });
}

// LDC and STC to coprocessor 3 (two words through the coprocessor bus) and to an
// unfitted one: every P, U, W, L form, offsets 0 and 8, across into the faulting
// megabyte (a word aborts: the coprocessor refuses, the undefined-instruction exception),
// in the privileged-only alias (the forms with P clear and W set use the user tables),
// r15 as the base.
TEST(JitStrongArmTransferTest, CoprocessorTransfersEveryFormInEveryMode)
{
    std::vector<uint32_t> words;
    for (uint32_t form = 0; form < 16; ++form) {  // P U W L
        const uint32_t bits = (form & 12) << 21 | (form & 3) << 20;
        for (uint32_t offset : {0u, 2u})
            words.push_back(0xEC000300 | bits | 1u << 16 | 1u << 12 | offset);
        words.push_back(0xEC000400 | bits | 1u << 16 | 1u << 12 | 2);  // p4, not fitted
    }
    for (uint32_t word : {0xED9F1302u, 0xECBF1302u})
        words.push_back(word);  // LDC with r15 as the base
    const uint32_t bases[] = {0xFE100, 0xFFFFC, 0x100004, 0x200100};
    const uint32_t modes[] = {ArmMode::USR32, ArmMode::SVC32, ArmMode::USR26, ArmMode::SVC26};
    CheckEvery(words, modes, bases, [](uint32_t n) { return n % 16; });
}

} // namespace
