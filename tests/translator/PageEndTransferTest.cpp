// Block transfers at a page end on every translating processor against its interpreted
// twin (programs/pageend.s). The translator moves a block of two or more words that lies
// inside one directly mapped page with string moves and checks first that the block's
// offset is below 0x1000 - 4n; every other block goes through the memory routines word by
// word. So fourteen registers from offset 0xFC4 take the string moves, from 0xFC8 (the
// block ends at the page end) and 0xFCC (it runs into the next page) the routines. The
// blocks that leave the first megabyte run into space without RAM, and with the MMU on
// (the 32-bit processors; only the first megabyte mapped) into a faulting page: the STM
// stores its first words, aborts, and leaves the base register as the twin leaves it.
// Each case runs from the same state on both; every mode's registers, the PSR, the SPSRs,
// where the run stopped and the RAM must agree, and the translating run must have run
// its transfer in translated code.
#include <gtest/gtest.h>

#include "TwinRig.h"

namespace {

// The case table of pageend.s, in its order.
const char* const CASES[] = {
    "ldm_fc4", "ldm_fc8",      "ldm_fcc",      "ldm_fc4_wb",   "ldm_fc8_wb",  "ldmdb_end_wb",  "ldm_pc_fc8",
    "ldm_pc_fcc", "stm_fc4",   "stm_fc8",      "stm_fcc",      "stm_fc4_wb",  "stm_fc8_wb",    "stmdb_end_wb",
    "stm_pc_fcc", "stm_high",  "stm_high_wb",  "stmdb_high_wb", "ldm_high_wb", "stm_high_user",
};
constexpr uint32_t CASE_TABLE = 0x20;
constexpr uint32_t STOP_AREA = 0x20000;  // holds the stop SWI: where the loaded PCs go

// The words the transfers read and overwrite: the pages at 0x8000 to 0xBFFF and the last
// page of the first megabyte, each word a value of its own.
void FillData(TwinRig& rig)
{
    auto fill = [&](uint32_t from, uint32_t to) {
        for (uint32_t a = from; a < to; a += 4)
            rig.Word(a) = (a * 0x9E3779B9u) ^ 0x5A5A0000u;
    };
    fill(0x8000, 0xC000);
    fill(0xFF000, 0x100000);
    // The words the LDMs with the PC load into it (ldm_pc_fc8, ldm_pc_fcc).
    rig.Word(0x8FF8) = STOP_AREA;
    rig.Word(0x8FFC) = STOP_AREA + 0x100;
}

struct Outcome {
    TwinState state;
    uint64_t translated = 0;  // guest instructions run translated
};

// Every case of the table on one machine, each from the program and data as loaded.
std::vector<Outcome> RunCases(Twin twin, bool translating, bool mmu)
{
    TwinRig rig(twin, translating);
    std::vector<Outcome> outcomes;
    for (uint32_t n = 0; n < std::size(CASES); ++n) {
        rig.LoadOverStops("pageend");
        FillData(rig);
        if (mmu)
            rig.EnableMmu();  // its page tables lie in the RAM just loaded
        rig.Rewritten();
        const std::vector<uint8_t> base = TwinState::Base(rig);
        ArmState& s = rig.S();
        PatternRegisters(s);
        s.SPSR = 0x600000D3;
        rig.SetMode(HasWideModes(twin) ? ArmMode::SVC32 : ArmMode::SVC26);
        QuietStart(s);
        if (twin == Twin::Arm7)
            s.PROG32 = 1;
        const uint64_t translated_before = rig.TranslatedInstructions();
        const bool stopped = rig.RunAt(rig.Word(CASE_TABLE + 4 * n));
        Outcome o;
        o.state = TwinState::Of(rig, stopped, base);
        o.translated = rig.TranslatedInstructions() - translated_before;
        outcomes.push_back(std::move(o));
    }
    return outcomes;
}

TEST(PageEndTransferTest, BlocksAtAPageEndAndIntoAFaultingPageEndAsOnTheTwin)
{
    for (const TwinPair& pair : TWIN_PAIRS) {
        for (bool mmu : {false, true}) {
            if (mmu && !HasWideModes(pair.twin))
                continue;
            const std::vector<Outcome> twins = RunCases(pair.twin, false, mmu);
            const std::vector<Outcome> jits = RunCases(pair.twin, true, mmu);
            for (uint32_t n = 0; n < std::size(CASES); ++n) {
                SCOPED_TRACE(std::string(pair.name) + " " + CASES[n] + (mmu ? " with the MMU on" : ""));
                EXPECT_TRUE(twins[n].state.stopped) << "the twin did not reach a stop";
                // The base load, the transfer and the stop ran translated; an interpreted
                // run counts none.
                EXPECT_GE(jits[n].translated, 2u) << "the transfer did not run translated";
                EXPECT_EQ(twins[n].translated, 0u);
                const std::string differences = TwinDifferences(twins[n].state, jits[n].state);
                EXPECT_TRUE(differences.empty()) << differences;
            }
        }
    }
}

} // namespace
