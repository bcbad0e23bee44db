// Loops that never branch backwards, on every translating processor against its
// interpreted twin: translated code checks the budget, the interrupts and the stop request
// at backward branches and PC writes, and these loops have neither.
//  - undefloop.s: an undefined instruction whose handler branches forward to it again
//    (exception entry);
//  - wrap.s: in a 26-bit mode, a branch forward out of the page to 0x2000000 and there one
//    forward to 0x4000000, which wraps to 0 (jumps that leave the page and wrap).
// Each runs until the clock's watchdog asks for a stop after a fixed number of scheduler
// calls, as the budget of a real machine runs out; then again with an interrupt raised
// part-way, which both engines must take (its vector holds the stop SWI). Where the
// engines stop inside the loop differs (the interpreter serves the clock at batch ends,
// translated code at its checks), so the PC and the interrupt's return address are
// checked against the loop's addresses and everything else is compared.
//
// A run that does not come back within a minute ends the test binary with a message,
// rather than hanging it.
#include <gtest/gtest.h>

#include <set>

#include "TwinRig.h"
#include "tools/support/HangGuard.h"

namespace {

constexpr uint32_t FAR_PAGE = 0x2000000;
constexpr uint32_t WATCHDOG = 400;  // scheduler calls before the stop
constexpr uint32_t INTERRUPT_AT = 5;

enum class Interrupt { None, Irq, Fiq };

struct LoopCase {
    const char* stem;
    uint32_t mode26;                   // the mode the 26-bit processors run it in
    bool svc26_everywhere;             // the 32-bit ones run it in SVC26 too
    std::set<uint32_t> loop;           // where a run may stop
    Interrupt interrupt;
};

const LoopCase CASES[] = {
    {"undefloop", ArmMode::SVC26, false, {0x4, 0x100}, Interrupt::None},
    {"undefloop", ArmMode::SVC26, false, {0x4, 0x100}, Interrupt::Fiq},
    {"wrap", ArmMode::SVC26, true, {0x0, 0x4, FAR_PAGE}, Interrupt::None},
    {"wrap", ArmMode::SVC26, true, {0x0, 0x4, FAR_PAGE}, Interrupt::Irq},
};

struct Outcome {
    TwinState state;
    std::vector<int32_t> budgets_left;  // every scheduler call's budget
    uint64_t translated = 0;            // guest instructions run translated
};

Outcome RunLoop(const LoopCase& c, Twin twin, bool translating)
{
    TwinRig rig(twin, translating, FAR_PAGE);
    rig.LoadOverStops(c.stem);
    // The IRQ and FIQ vectors stop the run.
    for (uint32_t vector : {uint32_t{ArmVector::IRQ}, uint32_t{ArmVector::FIQ}})
        rig.Word(4 * vector) = 0xEF000000 | STOP_SWI;
    rig.Rewritten();
    const std::vector<uint8_t> base = TwinState::Base(rig);
    ArmState& s = rig.S();
    QuietStart(s);
    const bool wide = twin == Twin::StrongArm && !c.svc26_everywhere;
    rig.SetMode(wide ? ArmMode::SVC32 : c.mode26);
    if (c.interrupt == Interrupt::Irq)
        s.I_flag = 0;
    if (c.interrupt == Interrupt::Fiq)
        s.F_flag = 0;
    ScriptedClock& clock = rig.Clock();
    clock.watchdog = WATCHDOG;
    ProcessorRecord* lines = rig.Processor()->ProcessorInterface();
    if (c.interrupt != Interrupt::None) {
        clock.on_events = [&] {
            if (clock.budgets_left.size() == INTERRUPT_AT)
                c.interrupt == Interrupt::Irq ? lines->SetIrq(lines, 1) : lines->SetFiq(lines, 1);
        };
    }
    Outcome o;
    bool stopped;
    {
        HangGuard guard(60, std::string(c.stem) + (translating ? " translated" : " interpreted") + ": the run never returned");
        stopped = rig.RunAt(0);
    }
    clock.on_events = nullptr;
    o.state = TwinState::Of(rig, stopped, base);
    o.budgets_left = clock.budgets_left;
    o.translated = rig.TranslatedInstructions();
    return o;
}

// Checks that `value` is a loop address (after `adjust` and the 26-bit mask) and
// replaces it with 0, so the rest of the state compares as is.
void Normalise(uint32_t& value, const std::set<uint32_t>& loop, uint32_t adjust, const char* what)
{
    const uint32_t pc = (value & 0x3FFFFFC) - adjust;
    EXPECT_TRUE(loop.count(pc) == 1) << what << " = 0x" << std::hex << value << " is not in the loop";
    value &= ~0x3FFFFFCu;  // the 26-bit status bits stay compared
}

TEST(LoopWithoutBackwardBranchTest, StopsAndTakesInterruptsAsTheInterpretedTwin)
{
    for (const LoopCase& c : CASES) {
        for (const TwinPair& pair : TWIN_PAIRS) {
            SCOPED_TRACE(std::string(pair.name) + " on " + c.stem +
                         (c.interrupt == Interrupt::Irq   ? " with an IRQ"
                          : c.interrupt == Interrupt::Fiq ? " with an FIQ"
                                                          : ""));
            Outcome twin = RunLoop(c, pair.twin, false);
            Outcome jit = RunLoop(c, pair.twin, true);
            // Nearly all of the loop ran translated: more than half of the budgets handed out.
            const uint64_t handed = static_cast<uint64_t>(jit.budgets_left.size()) * 1000;
            EXPECT_GT(jit.translated, handed / 2) << "too little ran translated";
            EXPECT_EQ(twin.translated, 0u);
            for (Outcome* o : {&twin, &jit}) {
                TwinState& t = o->state;
                if (c.interrupt == Interrupt::None) {
                    // Stopped by the watchdog, within a few instructions of each budget's end.
                    EXPECT_FALSE(t.stopped);
                    EXPECT_EQ(o->budgets_left.size(), WATCHDOG);
                    for (int32_t left : o->budgets_left)
                        ASSERT_GE(left, -32) << "the budget ran far past its end unchecked";
                    Normalise(t.regs[15], c.loop, 0, "the next pc");
                } else {
                    // The interrupt was taken at the next check, and its vector stopped.
                    EXPECT_TRUE(t.stopped);
                    EXPECT_EQ(o->budgets_left.size(), INTERRUPT_AT);
                    t.regs[15] = 0;
                    Normalise(t.regs[14], c.loop, 4, "the interrupt's return address");
                    const size_t bank = c.interrupt == Interrupt::Irq ? 2 : 1;
                    Normalise(t.banked[bank][6], c.loop, 4, "the banked return address");
                }
            }
            const std::string differences = TwinDifferences(twin.state, jit.state);
            EXPECT_TRUE(differences.empty()) << differences;
        }
    }
}

} // namespace
