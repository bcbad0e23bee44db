// The translating processors against their interpreted twins: every assembled program of
// tests/arm/programs runs on JITArm2 / Arm2, JITArm3 / Arm3, JITArm7 / Arm7 and
// JITStrongArm / StrongArm, each a real component in a machine of its own (TwinRig.h),
// translating at the first visit, from the same states; every mode's registers, the PSR,
// the SPSRs, where each run stopped and the RAM must agree. Words the translator does
// not translate yet are interpreted, so these comparisons grow stronger with it.
//
// Each program is run from a list of starts (entry, mode, flags, registers): the case
// tables of alu.s, shifter.s, r15.s, longmul.s and modes32.s (three words a case), the
// blocks of modes.s and modes32.s, conditions.s under every NZCV, the snippets of
// transfers.s and the case table of strongarm_cases.s. RAM outside the program holds the
// stop SWI, so a run that leaves its case (a branch, an exception, a loaded PC) stops
// where it lands, and both runs must land in the same place. Computed and loaded PCs
// stay inside the RAM: these machines read unmapped space as zeros, which run on.
//
// Skip list: what the starts leave out because the two engines may legitimately differ.
//  - a PC with bit 0 or 1 set in a 32-bit mode (MOV pc of an unaligned value, a loaded
//    PC): unpredictable; the inputs give aligned values or values outside the RAM.
//  - MSR writing a mode number the processor does not have: the inputs write only
//    existing modes.
//  - longmul.s on JITArm2, JITArm3 and JITArm7: their translator leaves the long-multiply
//    encodings to the interpreter (the older cores decode them differently), so those runs
//    would compare the interpreter with itself; JITStrongArm translates them.
//  - a run that leaves the RAM (a PC restored from an SPSR or loaded from data that the
//    case did not mean as one): these machines read unmapped space as zeros, which run
//    on until the clock's watchdog stops the engines at different points. Such runs
//    (a few per program) are not compared.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "TwinRig.h"

namespace {

constexpr uint32_t STOP_AREA = 0x40000;  // stop SWIs only: where loaded and computed PCs go
constexpr uint32_t DATA = 0x20000;       // 128 KB of pattern words that loads and stores use

struct Start {
    uint32_t pc;
    uint32_t mode;
    uint32_t nzcv;
    std::vector<std::pair<uint32_t, uint32_t>> regs;  // register, value (others: a pattern)
    uint32_t spsr = 0x600000D3;                        // every mode's SPSR
};

std::string Describe(const Start& s)
{
    std::ostringstream out;
    out << std::hex << "pc 0x" << s.pc << ", mode 0x" << s.mode << ", NZCV 0x" << s.nzcv;
    for (const auto& [r, v] : s.regs)
        out << ", r" << std::dec << r << std::hex << " = 0x" << v;
    return out.str();
}

// The data area: words that are addresses in the stop area, so that a loaded PC stops
// (the machines read unmapped space as zeros, which would run on for ever).
void FillData(TwinRig& rig)
{
    for (uint32_t a = DATA; a < DATA + 0x20000; a += 4)
        rig.Word(a) = STOP_AREA + ((a * 2654435761u) >> 8 & 0x3FFFC);
}

void Apply(TwinRig& rig, const Start& start)
{
    ArmState& s = rig.S();
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        for (uint32_t w = 0; w < BANK_WORDS; ++w)
            s.banks[b][w] = 0x0B000000 | b << 8 | w << 2;
        s.banks[b][BANK_SPSR] = start.spsr;
    }
    for (uint32_t r = 0; r < 15; ++r)
        s.regs[r] = 0x0A000000 | r << 2;
    for (const auto& [r, v] : start.regs)
        s.regs[r] = v;
    s.SPSR = start.spsr;
    rig.SetMode(start.mode);
    s.NZCV = start.nzcv;
    QuietStart(s);
    if (rig.Kind() == Twin::Arm7)
        s.PROG32 = 1;
}

struct Program {
    const char* stem;
    bool wide_only;   // needs the 32-bit modes
    bool strongarm_only;
    std::function<void(TwinRig&)> prepare;
    std::function<std::vector<Start>(TwinRig&, Twin)> starts;
};

// The modes a case table runs in: the 26-bit SVC mode, and SVC32 where there is one.
std::vector<uint32_t> SvcModes(Twin twin)
{
    if (HasWideModes(twin))
        return {ArmMode::SVC26, ArmMode::SVC32};
    return {ArmMode::SVC26};
}

// Cases of three words (the instruction, the stop SWI, b .) from `first` on.
std::vector<uint32_t> CaseTable(TwinRig& rig, uint32_t first)
{
    std::vector<uint32_t> cases;
    const uint32_t stop = 0xEF000000 | STOP_SWI;
    for (uint32_t pc = first; rig.Word(pc) != stop && (rig.Word(pc + 4) & 0xFFFFFF) == STOP_SWI; pc += 12)
        cases.push_back(pc);
    return cases;
}

std::vector<Start> OperandCases(TwinRig& rig, Twin twin)
{
    const uint32_t inputs[][4] = {{0x5E47, 0x7FFFFFFF, 1, 4},
                                  {0, 0x80000000, 0x80000000, 32},
                                  {1, 0xFFFFFFFF, 0xFFFFFFFF, 33},
                                  {2, 0, 0x12345678, 0x104}};
    std::vector<Start> starts;
    for (uint32_t mode : SvcModes(twin)) {
        for (uint32_t pc : CaseTable(rig, 0)) {
            for (const auto& in : inputs) {
                for (uint32_t nzcv : {0x0u, 0x6u, 0xBu})
                    starts.push_back({pc, mode, nzcv, {{0, in[0]}, {1, in[1]}, {2, in[2]}, {3, in[3]}}});
            }
        }
    }
    return starts;
}

const Program PROGRAMS[] = {
    {"alu", false, false, nullptr, OperandCases},
    {"shifter", false, false, nullptr, OperandCases},
    {"longmul", false, true, nullptr, OperandCases},
    {"r15", false, false, nullptr,
     [](TwinRig& rig, Twin twin) {
         std::vector<uint32_t> modes = {ArmMode::SVC26, ArmMode::USR26, ArmMode::IRQ26};
         if (HasWideModes(twin))
             modes.insert(modes.end(), {ArmMode::SVC32, ArmMode::USR32});
         // r0: a PC inside the stop area; r14 likewise, with status bits in 26-bit modes;
         // r1 and r2 the compare operands of the P forms.
         const uint32_t inputs[][4] = {{STOP_AREA + 0x100, 0x0C000003, 0, STOP_AREA + 0x200},
                                       {STOP_AREA + 0x3FFFC, 1, 2, 0xF0000000 | (STOP_AREA + 0x300) | 2},
                                       {STOP_AREA + 0x80, 0xF0000000, 0x0C000001, STOP_AREA + 0x3FFF0}};
         std::vector<Start> starts;
         const std::vector<uint32_t> cases = CaseTable(rig, 0);
         for (uint32_t mode : modes) {
             for (size_t k = 0; k < cases.size(); ++k) {
                 for (const auto& in : inputs) {
                     for (uint32_t nzcv : {0x5u, 0xAu}) {
                         Start s{cases[k], mode, nzcv, {{0, in[0]}, {1, in[1]}, {2, in[2]}, {14, in[3]}}};
                         s.spsr = 0x60000013;  // SVC32 with Z and C
                         starts.push_back(s);
                     }
                 }
             }
         }
         return starts;
     }},
    {"conditions", false, false,
     [](TwinRig& rig) {
         uint32_t& nv = rig.Word(4 * 16);
         nv = (nv & 0x0FFFFFFF) | 0xF0000000;
     },
     [](TwinRig&, Twin twin) {
         std::vector<Start> starts;
         for (uint32_t mode : SvcModes(twin)) {
             for (uint32_t nzcv = 0; nzcv < 16; ++nzcv)
                 starts.push_back({0, mode, nzcv, {}});
         }
         return starts;
     }},
    {"modes", false, false, nullptr,
     [](TwinRig&, Twin) {
         std::vector<Start> starts;
         for (uint32_t pc : {0x000u, 0x100u}) {
             for (uint32_t nzcv : {0x0u, 0xFu})
                 starts.push_back({pc, ArmMode::SVC26, nzcv, {}});
         }
         return starts;
     }},
    {"modes32", true, false, nullptr,
     [](TwinRig& rig, Twin) {
         std::vector<Start> starts = {{0x000, ArmMode::SVC32, 0, {}}, {0x100, ArmMode::SVC26, 0, {}}};
         // r1: an existing mode in the low bits, flags above.
         const uint32_t inputs[] = {0xD1, 0xF00000D3, 0x50000010, 0x20000092};
         for (uint32_t mode : {ArmMode::SVC32, ArmMode::USR32, ArmMode::IRQ32, ArmMode::FIQ32}) {
             for (uint32_t pc : CaseTable(rig, 0x200)) {
                 for (uint32_t r1 : inputs) {
                     Start s{pc, mode, 0x6, {{1, r1}}};
                     s.spsr = 0x80000012;
                     starts.push_back(s);
                 }
             }
         }
         return starts;
     }},
    {"transfers", false, false,
     [](TwinRig& rig) {
         rig.Word(0x1000 + 0x20 * 10) |= 1u << 4;     // a register offset with bit 4: undefined
         rig.Word(0x1000 + 0x20 * 35) &= ~0xFFFFu;    // an empty register list
     },
     [](TwinRig& rig, Twin twin) {
         std::vector<uint32_t> modes = {ArmMode::SVC26, ArmMode::USR26};
         if (HasWideModes(twin))
             modes.insert(modes.end(), {ArmMode::SVC32, ArmMode::USR32});
         // r1: aligned, unaligned, above 26 bits, past the end of the RAM.
         const uint32_t bases[] = {DATA + 0x100, DATA + 0x103, 0x4000100, 0x1FFFF8};
         const uint32_t stop = 0xEF000000 | STOP_SWI;
         std::vector<Start> starts;
         for (uint32_t mode : modes) {
             for (uint32_t k = 0; k < 64; ++k) {
                 const uint32_t pc = 0x1000 + 0x20 * k;
                 if (rig.Word(pc) == 0 || rig.Word(pc) == stop)
                     continue;
                 for (uint32_t r1 : bases) {
                     // LDR pc from outside the RAM in a 32-bit mode: skipped (the word
                     // read there makes an unaligned PC).
                     if (pc == 0x1000 + 0x20 * 13 && mode >= ArmMode::USR32 && r1 >= TwinRig::RAM_SIZE)
                         continue;
                     starts.push_back({pc, mode, 0x2,
                                       {{0, DATA + 0x800}, {1, r1}, {2, 8}, {3, DATA + 0x200}, {13, DATA + 0x1000},
                                        {14, STOP_AREA}}});
                 }
             }
         }
         return starts;
     }},
    {"strongarm_cases", true, true,
     [](TwinRig& rig) {
         const uint32_t nv_steps = rig.Word(0x20);
         for (uint32_t i = 0; i < 5; ++i)
             rig.Word(nv_steps + 4 * i) |= 0xF0000000;
         uint32_t& pc_base = rig.Word(rig.Word(0x20 + 4 * 36));
         pc_base = (pc_base & ~0xF0000u) | 15u << 16;
     },
     [](TwinRig& rig, Twin) {
         const uint32_t count = (rig.Word(0x20) - 0x20) / 4;
         // r0: a PC in the stop area; r1-r3: data, unaligned data, the privileged alias
         // (with the MMU on); r13 a stack.
         const uint32_t inputs[][5] = {{STOP_AREA + 0x40, DATA + 0x100, DATA + 0x200, DATA + 0x300, DATA + 0x1000},
                                       {STOP_AREA + 0x3FFF0, DATA + 0x102, 0x200000 + DATA, DATA + 0x3, 0x200000 + DATA + 0x800}};
         std::vector<Start> starts;
         for (uint32_t mode : {ArmMode::SVC32, ArmMode::USR32, ArmMode::SVC26}) {
             for (uint32_t n = 0; n < count; ++n) {
                 for (const auto& in : inputs) {
                     Start s{rig.Word(0x20 + 4 * n), mode, 0x4,
                             {{0, in[0]}, {1, in[1]}, {2, in[2]}, {3, in[3]}, {13, in[4]}, {14, STOP_AREA + 0x20}}};
                     s.spsr = 0x20000010;  // USR32 with C
                     starts.push_back(s);
                 }
             }
         }
         return starts;
     }},
};

// Every start of the program on one machine, in order; the end state of each.
std::vector<TwinState> RunProgram(const Program& p, Twin twin, bool translating, bool mmu,
                                  std::vector<Start>& starts)
{
    TwinRig rig(twin, translating);
    rig.LoadOverStops(p.stem);
    FillData(rig);
    if (p.prepare)
        p.prepare(rig);
    if (mmu)
        rig.StrongArmBoard()->EnableMmu();
    rig.Rewritten();
    starts = p.starts(rig, twin);
    const std::vector<uint8_t> base = TwinState::Base(rig);
    std::vector<TwinState> states;
    states.reserve(starts.size());
    for (const Start& start : starts) {
        Apply(rig, start);
        const bool stopped = rig.RunAt(start.pc);
        states.push_back(TwinState::Of(rig, stopped, base));
    }
    // Most runs start in translated code (translation at the first visit), so at least
    // one instruction per two runs ran translated; an interpreted run counts none.
    if (translating) {
        EXPECT_GE(rig.TranslatedInstructions(), starts.size() / 2) << "too little ran translated";
    }
    return states;
}

class JitProgramTest : public testing::TestWithParam<const char*> {};

TEST_P(JitProgramTest, EndsAsOnTheInterpretedTwin)
{
    const Program* program = nullptr;
    for (const Program& p : PROGRAMS) {
        if (std::string(p.stem) == GetParam())
            program = &p;
    }
    ASSERT_NE(program, nullptr);
    for (const TwinPair& pair : TWIN_PAIRS) {
        if ((program->wide_only && !HasWideModes(pair.twin)) ||
            (program->strongarm_only && pair.twin != Twin::StrongArm))
            continue;
        for (bool mmu : {false, true}) {
            if (mmu && pair.twin != Twin::StrongArm)
                continue;
            SCOPED_TRACE(std::string(pair.name) + (mmu ? " with the MMU on" : ""));
            std::vector<Start> starts, again;
            const std::vector<TwinState> twin = RunProgram(*program, pair.twin, false, mmu, starts);
            const std::vector<TwinState> jit = RunProgram(*program, pair.twin, true, mmu, again);
            ASSERT_EQ(twin.size(), jit.size());
            EXPECT_GT(twin.size(), 0u);
            size_t stopped = 0;
            for (const TwinState& t : twin)
                stopped += t.stopped ? 1 : 0;
            // Most runs stop; the few that run off into unmapped space are not compared.
            EXPECT_GE(stopped * 10, twin.size() * 9) << stopped << " of " << twin.size() << " runs stopped";
            for (size_t i = 0; i < twin.size(); ++i) {
                if (!twin[i].stopped)
                    continue;
                const std::string differences = TwinDifferences(twin[i], jit[i]);
                if (!differences.empty()) {
                    ADD_FAILURE() << "run " << i << " (" << Describe(starts[i]) << ") differs:\n" << differences;
                    break;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, JitProgramTest,
                         testing::Values("alu", "shifter", "longmul", "r15", "conditions", "modes", "modes32",
                                         "transfers", "strongarm_cases"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
