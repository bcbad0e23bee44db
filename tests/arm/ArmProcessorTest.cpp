// The processor base: reset state, immediate tables, interrupt lines, register access by
// mode, hooks and the coprocessor bus, on a machine with the real bus and TLB.
#include <gtest/gtest.h>

#include "CoreMachine.h"

namespace {

TEST(ArmProcessorTest, ResetState)
{
    CoreMachine m(TestCpu::Arm2);
    ArmProcessor& p = *m.processor;
    ArmState& s = m.S();
    s.mode = 19;
    s.regs[15] = 0x1234;
    s.SetSignal(ArmSignal::STOP_REQUEST, 1);
    s.SetSignal(ArmSignal::MESSAGE_PENDING, 1);
    s.regs[4] = 44;
    p.Reset();
    EXPECT_EQ(s.mode, 0u);
    EXPECT_EQ(s.I_flag, 1);
    EXPECT_EQ(s.F_flag, 1);
    EXPECT_EQ(s.regs[15], 0u);
    EXPECT_EQ(s.regs[4], 44u);  // r0-r14 survive
    EXPECT_EQ(s.PC_mask, 0x3FFFFFCu);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.signals[i], i == ArmSignal::PIPELINE ? 1 : 0);
    }
    EXPECT_EQ(s.msr_masks[15], 0xFFFFFFFFu);
    EXPECT_EQ(s.msr_masks[9], 0xFF0000FFu);
}

TEST(ArmProcessorTest, ImmediateTables)
{
    CoreMachine m(TestCpu::Arm2);
    const ArmState& s = m.S();
    struct Row {
        uint32_t field, value, carry;
    } rows[] = {
        {0x0FF, 0xFF, 0},
        {0x1FF, 0xC000003F, 1},
        {0x4FF, 0xFF000000, 1},
        {0xFFF, 0x000003FC, 0},
        {0x000, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        EXPECT_EQ(s.imm_values[r.field], r.value);
        EXPECT_EQ(s.imm_carries[r.field], r.carry);
    }
}

TEST(ArmProcessorTest, InterruptLines)
{
    CoreMachine m(TestCpu::Arm2);
    ArmState& s = m.S();
    ProcessorRecord* p = m.processor->ProcessorInterface();
    ASSERT_EQ(s.I_flag, 1);
    p->SetIrq(p, 5);
    EXPECT_EQ(s.irq_line, 1u);
    EXPECT_EQ(s.Signal(ArmSignal::IRQ_PENDING), 0);
    ArmState::SetIrqMask(0);  // the unmask finds the line high
    EXPECT_EQ(s.Signal(ArmSignal::IRQ_PENDING), 1);
    EXPECT_EQ(s.signals[ArmSignal::END_BATCH], 1);
    p->SetIrq(p, 0);
    EXPECT_EQ(s.Signal(ArmSignal::IRQ_PENDING), 0);

    ArmState::SetFiqMask(0);
    s.signals[ArmSignal::END_BATCH] = 0;
    p->SetFiq(p, 1);
    EXPECT_EQ(s.Signal(ArmSignal::FIQ_PENDING), 1);
    EXPECT_EQ(s.signals[ArmSignal::END_BATCH], 0);  // seen at the batch end, not at once

    p->SetMessagePending(p, 7);
    EXPECT_EQ(s.Signal(ArmSignal::MESSAGE_PENDING), 1);
    p->RequestStop(p);
    EXPECT_EQ(s.Signal(ArmSignal::STOP_REQUEST), 1);
}

TEST(ArmProcessorTest, PsrAndFlags)
{
    CoreMachine m(TestCpu::Arm7);
    ArmState& s = m.S();
    ArmStatusRecord* st = m.processor->StatusInterface();
    s.mode = 3;
    s.NZCV = 0xA;  // N and C
    s.I_flag = 1;
    s.F_flag = 0;
    EXPECT_EQ(st->GetPsr(st), 0xA8000003u);
    EXPECT_EQ(st->GetFlag(st, 0), 1u);
    EXPECT_EQ(st->GetFlag(st, 1), 0u);
    EXPECT_EQ(st->GetFlag(st, 2), 1u);
    EXPECT_EQ(st->GetFlag(st, 3), 0u);
    EXPECT_EQ(st->GetFlag(st, 4), 1u);
    EXPECT_EQ(st->GetFlag(st, 5), 0u);
    EXPECT_EQ(st->GetFlag(st, 6), 3u);
    EXPECT_EQ(st->GetFlag(st, 7), 0u);
    s.mode = 19;
    s.NZCV = 4;
    s.F_flag = 1;
    EXPECT_EQ(st->GetPsr(st), 0x400000D3u);
    EXPECT_EQ(m.processor->GetRegister(ArmProcessor::CURRENT_MODE, 17), 0x400000D3u);
}

TEST(ArmProcessorTest, RegistersByMode)
{
    CoreMachine m(TestCpu::Arm7);
    ArmProcessor& p = *m.processor;
    ArmState& s = m.S();
    s.mode = 3;  // SVC26
    for (uint32_t i = 0; i < 15; ++i)
        s.regs[i] = 0x100 + i;
    s.banks[BANK_FIQ][9] = 0xF9;
    s.banks[BANK_USR][13] = 0xD13;
    s.banks[BANK_IRQ][BANK_SPSR] = 0x5A5A;

    struct Row {
        uint8_t mode, index;
        uint32_t value;
    } rows[] = {
        {17, 9, 0xF9},             // another mode's FIQ r9
        {16, 9, 0x109},            // user r9 is the live one outside FIQ
        {16, 13, 0xD13},           // banked user r13
        {19, 13, 0x10D},           // SVC32 shares the SVC26 bank: live
        {18, 16, 0x5A5A},          // IRQ SPSR
        {255, 15, 0},              // r15 itself
        {255, 18, 0},              // no such index
        {255, 0, 0x100},
    };
    s.regs[15] = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.mode) << "/" << int(r.index));
        EXPECT_EQ(p.GetRegister(r.mode, r.index), r.value);
    }

    s.mode = 1;  // FIQ26: the live r9 is FIQ's, the user one is in the USR bank
    s.banks[BANK_USR][9] = 0x509;
    EXPECT_EQ(p.GetRegister(17, 9), 0x109u);
    EXPECT_EQ(p.GetRegister(16, 9), 0x509u);
    s.mode = 16;
    EXPECT_EQ(p.GetRegister(31, 13), s.regs[13]);

    p.SetRegister(255, 15, 0x8000);
    EXPECT_EQ(s.regs[15], 0u);
    p.SetRegister(19, 14, 0x77);  // SVC r14 from USR32: banked
    EXPECT_EQ(s.banks[BANK_SVC][14], 0x77u);
    p.SetRegister(16, 14, 0x66);
    EXPECT_EQ(s.regs[14], 0x66u);
}

uint32_t Claim(ArmExceptionHook*)
{
    return 1;
}

TEST(ArmProcessorTest, HookLists)
{
    CoreMachine m(TestCpu::Arm2);
    ArmStatusRecord* st = m.processor->StatusInterface();
    ArmState& s = m.S();
    ArmExceptionHook a{{sizeof(ArmExceptionHook), "a", nullptr}, nullptr, &Claim};
    ArmExceptionHook b{{sizeof(ArmExceptionHook), "b", nullptr}, nullptr, &Claim};

    st->RemoveHook(st, 1, &a);  // empty list
    EXPECT_EQ(s.exception_hooks[1], nullptr);
    st->AddHook(st, 1, &a);
    st->AddHook(st, 1, &b);
    st->AddHook(st, 1, &a);  // already listed: ignored
    EXPECT_EQ(s.exception_hooks[1], &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, nullptr);
    st->AddHook(st, 8, &a);  // no such list
    st->RemoveHook(st, 1, &b);
    EXPECT_EQ(s.exception_hooks[1], &a);
    EXPECT_EQ(b.next, nullptr);
    st->RemoveHook(st, 1, &b);  // not listed
    EXPECT_EQ(s.exception_hooks[1], &a);
}

uint32_t RefuseCdp(ArmCoprocRecord*, uint32_t)
{
    return 0;
}

TEST(ArmProcessorTest, CoprocessorBus)
{
    CoreMachine m(TestCpu::Arm2);
    ArmState& s = m.S();
    ArmCoprocBusRecord* bus = m.processor->CoprocBusInterface();
    ArmCoprocRecord first{};
    ArmCoprocRecord second{};
    first.Cdp = second.Cdp = &RefuseCdp;

    EXPECT_EQ(bus->Attach(bus, &first, 4), 1u);
    EXPECT_EQ(bus->Attach(bus, &second, 4), 0u);
    EXPECT_EQ(s.coprocs[4], &first);
    EXPECT_EQ(bus->Attach(bus, &second, 16), 0u);
    EXPECT_EQ(bus->Detach(bus, &second, 4), 0u);
    EXPECT_EQ(bus->Detach(bus, &first, 4), 1u);
    EXPECT_EQ(s.coprocs[4], &s.absent_coproc);

    // Word transfers through the page tables: RAM at 0 is reached, an address beyond
    // the 26-bit tables is refused, and the address advances either way.
    m.Word(0x100) = 0x11223344;
    first.transfer_address = 0x100;
    uint32_t word = 0;
    EXPECT_EQ(bus->ReadNextWord(bus, &first, &word), 1u);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(bus->WriteNextWord(bus, &first, 0xCAFE), 1u);
    EXPECT_EQ(m.Word(0x104), 0xCAFEu);
    first.transfer_address = 0x80000000;
    EXPECT_EQ(bus->ReadNextWord(bus, &first, &word), 0u);
    EXPECT_EQ(first.transfer_address, 0x80000004u);
    EXPECT_EQ(bus->WriteNextWord(bus, &first, 1), 0u);
    EXPECT_EQ(first.transfer_address, 0x80000008u);
}

} // namespace
