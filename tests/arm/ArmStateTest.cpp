/*
 * Checks the banked-register and interrupt-mask logic of the emulated ARM state against literal
 * values. The bank switches and mask setters are static calls that work on CurrentArmState, so the
 * fixture points that global at a fresh state for each test and puts the earlier pointer back
 * afterwards. The mask tests drive the input lines and read the signal bytes. The bank tests fill
 * registers and banks with distinct numbers, set the mode by hand, call SwitchToUserBank and then
 * SwitchBank, and compare where each number ended up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arm/ArmState.h"
#include "platform/LowArena.h"

namespace {

class ArmStateTest : public ::testing::Test {
protected:
    // BuildModeBanks has to run before any bank switch, because the tests reach a mode's bank
    // through the mode_banks pointers it sets up.
    void SetUp() override
    {
        state = NewArmState();
        ASSERT_NE(state, nullptr);
        state->BuildModeBanks();
        previous = CurrentArmState;
        CurrentArmState = state;
    }
    void TearDown() override
    {
        // The global is restored before the state is freed, so it does not keep pointing at
        // released memory.
        CurrentArmState = previous;
        FreeArmState(state);
    }

    // Distinct values in every visible register and every bank word.
    void Fill()
    {
        // The value tells where a word came from: live R13 is 0x10D, while word 13 of bank index 3
        // is (3 + 1) * 0x1000 + 13 = 0x400D. The mode is left alone, so each test sets it itself.
        for (uint32_t i = 0; i < 16; ++i)
            state->regs[i] = 0x100 + i;
        state->SPSR = 0x1FF;
        for (uint32_t b = 0; b < BANK_COUNT; ++b)
            for (uint32_t w = 0; w < BANK_WORDS; ++w)
                state->banks[b][w] = (b + 1) * 0x1000 + w;
    }

    ArmState* state = nullptr;
    ArmState* previous = nullptr;
};

TEST_F(ArmStateTest, LivesInTheLowArenaZeroed)
{
    EXPECT_TRUE(platform::InLowArena(state, sizeof(ArmState)));
    EXPECT_EQ(state->stale_code_flag, 0u);
    EXPECT_EQ(state->NZCV, 0u);
    for (uint8_t s : state->signals)
        EXPECT_EQ(s, 0);
}

// Modes 4, 20 and 30 have no bank of their own and must fall back to the user bank, so a lookup by
// mode number still gives a usable pointer.
TEST_F(ArmStateTest, ModeBanksFollowTheModeTable)
{
    struct Row {
        uint32_t mode;
        ArmBank bank;
    } rows[] = {{0, BANK_USR},  {16, BANK_USR}, {31, BANK_USR}, {1, BANK_FIQ},  {17, BANK_FIQ},
                {2, BANK_IRQ},  {18, BANK_IRQ}, {3, BANK_SVC},  {19, BANK_SVC}, {23, BANK_ABT},
                {27, BANK_UND}, {4, BANK_USR},  {20, BANK_USR}, {30, BANK_USR}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Both sides are addresses, so this checks that the entry points at the bank itself and
        // not at a bank with equal contents.
        EXPECT_EQ(state->mode_banks[row.mode], state->banks[row.bank]);
    }
}

TEST_F(ArmStateTest, SetIrqMaskRecomputesPendingAndOnlySetsAnySignal)
{
    struct Row {
        uint32_t line;
        uint32_t disabled;
        uint8_t any_before;
        uint8_t flag;
        uint8_t pending;
        uint8_t any_after;
    } rows[] = {
        {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1}, {1, 0, 0, 0, 1, 1},
        {1, 1, 0, 1, 0, 0}, {1, 2, 0, 1, 0, 0}, {1, 1, 1, 1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "line " << row.line << " disabled " << row.disabled << " any "
                                        << int(row.any_before));
        for (int fiq = 0; fiq < 2; ++fiq) {
            SCOPED_TRACE(fiq ? "FIQ" : "IRQ");
            // Signals raised by the previous round would otherwise remain and hide a missing or
            // unwanted write.
            std::memset(state->signals, 0, sizeof state->signals);
            state->signals[ArmSignal::END_BATCH] = row.any_before;
            if (fiq) {
                state->fiq_line = row.line;
                // 7 is neither possible result, so the check fails if the setter leaves the flag
                // alone.
                state->F_flag = 7;
                ArmState::SetFiqMask(row.disabled);
                EXPECT_EQ(state->F_flag, row.flag);
                EXPECT_EQ(state->signals[ArmSignal::FIQ_PENDING], row.pending);
                EXPECT_EQ(state->signals[ArmSignal::IRQ_PENDING], 0);
            } else {
                state->irq_line = row.line;
                state->I_flag = 7;
                ArmState::SetIrqMask(row.disabled);
                EXPECT_EQ(state->I_flag, row.flag);
                EXPECT_EQ(state->signals[ArmSignal::IRQ_PENDING], row.pending);
                EXPECT_EQ(state->signals[ArmSignal::FIQ_PENDING], 0);
            }
            EXPECT_EQ(state->signals[ArmSignal::END_BATCH], row.any_after);
        }
    }
}

TEST_F(ArmStateTest, MaskClearsPendingAndUnmaskRaisesItAgainFromTheLine)
{
    // The lines stay high throughout the test. That is why unmasking alone can bring the pending
    // byte back without a new edge on the input.
    state->irq_line = 1;
    state->fiq_line = 1;
    ArmState::SetIrqMask(0);
    ArmState::SetFiqMask(0);
    state->signals[ArmSignal::END_BATCH] = 0;

    ArmState::MaskIrq();
    ArmState::MaskFiq();
    EXPECT_EQ(state->I_flag, 1);
    EXPECT_EQ(state->F_flag, 1);
    EXPECT_EQ(state->signals[ArmSignal::IRQ_PENDING], 0);
    EXPECT_EQ(state->signals[ArmSignal::FIQ_PENDING], 0);
    EXPECT_EQ(state->signals[ArmSignal::END_BATCH], 0);

    state->signals[ArmSignal::END_BATCH] = 1;
    ArmState::MaskIrq();
    EXPECT_EQ(state->signals[ArmSignal::END_BATCH], 1) << "masking leaves the any-signal byte";

    state->signals[ArmSignal::END_BATCH] = 0;
    ArmState::SetIrqMask(0);
    EXPECT_EQ(state->signals[ArmSignal::IRQ_PENDING], 1);
    EXPECT_EQ(state->signals[ArmSignal::END_BATCH], 1);
}

TEST_F(ArmStateTest, FiqModeUserBankRoundTrip)
{
    Fill();
    // FIQ mode banks R8 to R14 and SPSR, the widest set. The mode number must stay FIQ32 while the
    // user registers are visible, since SwitchBank uses it to find the bank to bring back.
    state->mode = ArmMode::FIQ32;
    ArmState::SwitchToUserBank();
    for (uint32_t r = 8; r <= 14; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(state->banks[BANK_FIQ][r], 0x100 + r) << "FIQ values saved";
        EXPECT_EQ(state->regs[r], state->banks[BANK_USR][r]) << "user values shown";
    }
    EXPECT_EQ(state->banks[BANK_FIQ][BANK_SPSR], 0x1FFu);
    EXPECT_EQ(state->SPSR, state->banks[BANK_USR][BANK_SPSR]);
    EXPECT_EQ(state->mode, ArmMode::FIQ32);

    // The transfer writes user registers, then the mode's bank comes back.
    for (uint32_t r = 8; r <= 14; ++r)
        state->regs[r] = 0xAA00 + r;
    ArmState::SwitchBank();
    EXPECT_EQ(state->mode, ArmMode::FIQ32);
    for (uint32_t r = 8; r <= 14; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(state->regs[r], 0x100 + r) << "FIQ values back";
        EXPECT_EQ(state->banks[BANK_USR][r], 0xAA00 + r) << "user values kept";
    }
    EXPECT_EQ(state->SPSR, 0x1FFu);
}

TEST_F(ArmStateTest, SvcModeExchangesOnlyR13R14AndSpsr)
{
    for (uint32_t mode : {ArmMode::SVC26, ArmMode::SVC32, ArmMode::IRQ32, ArmMode::ABT32, ArmMode::UND32}) {
        SCOPED_TRACE(mode);
        Fill();
        state->mode = mode;
        // The test holds a pointer to the mode's own bank because it needs to look inside it while
        // the user registers are live.
        uint32_t* own = state->mode_banks[mode];
        ArmState::SwitchToUserBank();
        // R8 to R12 are shared between user mode and these modes, so they keep their 0x100 + r
        // values and are not replaced by the bank's 0x4008 and up.
        for (uint32_t r = 8; r <= 12; ++r)
            EXPECT_EQ(state->regs[r], 0x100 + r);
        EXPECT_EQ(state->regs[13], state->banks[BANK_USR][13]);
        EXPECT_EQ(state->regs[14], state->banks[BANK_USR][14]);
        EXPECT_EQ(own[13], 0x10Du);
        EXPECT_EQ(own[14], 0x10Eu);
        // Stands for a transfer that loads the user R13; SwitchBank must carry 0x5513 into the
        // user bank before 0x10D returns to the live register.
        state->regs[13] = 0x5513;
        ArmState::SwitchBank();
        for (uint32_t r = 8; r <= 12; ++r)
            EXPECT_EQ(state->regs[r], 0x100 + r);
        EXPECT_EQ(state->regs[13], 0x10Du);
        EXPECT_EQ(state->regs[14], 0x10Eu);
        EXPECT_EQ(state->SPSR, 0x1FFu);
        EXPECT_EQ(state->banks[BANK_USR][13], 0x5513u);
    }
}

TEST_F(ArmStateTest, UserAndSystemModesChangeNothing)
{
    for (uint32_t mode : {ArmMode::USR26, ArmMode::USR32, ArmMode::SYS32}) {
        SCOPED_TRACE(mode);
        Fill();
        state->banks[BANK_USR][13] = 0x10D;  // the live copy matches the bank
        state->banks[BANK_USR][14] = 0x10E;
        state->banks[BANK_USR][BANK_SPSR] = 0x1FF;
        state->mode = mode;
        // A copy by value, so the later comparisons are against the registers as they were before
        // either switch.
        ArmState before = *state;
        ArmState::SwitchToUserBank();
        EXPECT_EQ(std::memcmp(state->regs, before.regs, sizeof before.regs), 0);
        ArmState::SwitchBank();
        EXPECT_EQ(std::memcmp(state->regs, before.regs, sizeof before.regs), 0);
        EXPECT_EQ(state->SPSR, before.SPSR);
    }
}

TEST_F(ArmStateTest, ModeWithoutBankSwitchBankDoesNothingButUserSwitchUsesUserBank)
{
    Fill();
    // Mode 4 has no bank of its own. The two switches treat this differently: SwitchBank leaves at
    // once, while SwitchToUserBank follows the table to the user bank.
    state->mode = 4;
    ArmState::SwitchBank();
    for (uint32_t r = 8; r <= 14; ++r)
        EXPECT_EQ(state->regs[r], 0x100 + r);
    EXPECT_EQ(state->SPSR, 0x1FFu);
    EXPECT_EQ(state->banks[BANK_USR][13], 0x400Du) << "no exchange at all";
    EXPECT_EQ(state->mode, 4u);

    ArmState::SwitchToUserBank();  // bank of mode 4 is the user bank: swaps with itself
    // The live value is saved before the bank is loaded, so a swap of the user bank with itself
    // keeps 0x10D and overwrites the old 0x400D in the bank.
    EXPECT_EQ(state->regs[13], 0x10Du);
    EXPECT_EQ(state->banks[BANK_USR][13], 0x10Du);
}

} // namespace
