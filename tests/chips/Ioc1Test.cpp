// The IOC1 register file through the physical bus: decoding and its aliases, the
// interrupt registers, the reset values, the four timers and the serial port.
#include <gtest/gtest.h>

#include "IocMachine.h"
#include "chips/Ioc1.h"

namespace {

// The raw bus calls take a page number and an offset within the page. For the base address
// 0x3200000 the page is 0x3200.
constexpr uint32_t PAGE = Ioc1::BASE >> 12;

class Ioc1Test : public testing::Test {
protected:
    // A negative argument stores no setting, so the chip's own default applies. Otherwise the
    // setting is stored before the chip is created, so it is in place whenever the chip reads it.
    explicit Ioc1Test(int32_t power_on_reset = -1)
    {
        if (power_on_reset >= 0)
            m.settings.SetInt("Ioc1", "poweronreset", power_on_reset, 0);
        ioc = m.Add(new Ioc1);
    }
    // Kept apart from the constructor so that a test can look at the chip before the machine
    // starts. Each test must call it before using the access helpers, as bus is null until then. A
    // failed ASSERT_NE returns from this method only, not from the test that called it.
    void Start()
    {
        m.Start();
        bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        ASSERT_NE(bus, nullptr);
    }
    void WriteByte(uint32_t offset, uint32_t value) { bus->RawWriteByte(bus, PAGE, offset, value); }
    void WriteWord(uint32_t offset, uint32_t value) { bus->RawWriteWord(bus, PAGE, offset, value); }
    uint8_t ReadByte(uint32_t offset) { return bus->RawReadByte(bus, PAGE, offset); }
    uint32_t ReadWord(uint32_t offset) { return bus->RawReadWord(bus, PAGE, offset); }
    // Joins two byte reads into the 16-bit count. They show what the last latch command took, not
    // the running count, so a test must write TIMER0_LATCH first to see time pass.
    uint32_t Timer0() { return ReadByte(Ioc1::TIMER0_LOW) | uint32_t{ReadByte(Ioc1::TIMER0_HIGH)} << 8; }

    IocMachine m;
    Ioc1* ioc = nullptr;
    PhysicalBusMasterRecord* bus = nullptr;
};

} // namespace

TEST_F(Ioc1Test, WordAndByteAccessesDecodeTheMaskedOffset)
{
    Start();
    struct Row {
        const char* what;
        bool word;
        uint32_t offset;
        uint32_t value;
        uint8_t control;  // the control register afterwards
    };
    // The rows share one chip and run in order, so the control value carries over. The last three
    // rows expect the 0x33 left by the word write before them; moving a row changes what they must
    // expect.
    const Row rows[] = {
        {"word write takes bits 16-23", true, 0x000, 0x12AB3456, 0xAB},
        {"byte write", false, 0x000, 0x5C, 0x5C},
        {"alias at 0x80", false, 0x080, 0x11, 0x11},
        {"alias at the page's last block", false, 0xF80, 0x22, 0x22},
        {"word write at an alias", true, 0x780, 0xFF33FFFF, 0x33},
        {"unaligned byte write does nothing", false, 0x001, 0x44, 0x33},
        {"unaligned alias does nothing", false, 0x083, 0x44, 0x33},
        {"unhandled register does nothing", false, 0x008, 0x44, 0x33},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.word)
            WriteWord(row.offset, row.value);
        else
            WriteByte(row.offset, row.value);
        EXPECT_EQ(ioc->Control(), row.control);
        // Clearing the low seven bits gives the start of the 0x80-byte block, where the control
        // register appears. For offset 0x083 that is 0x080.
        EXPECT_EQ(ReadWord(row.offset & ~0x7Fu), row.control);  // bits 8-31 zero
    }
    // The last offset, 0xFFF, reduces to 0x7F under the same seven-bit decoding, so it must read
    // like the entry before it.
    const uint32_t unhandled[] = {0x01, 0x02, 0x03, 0x08, 0x0C, 0x1C, 0x2C, 0x3C, 0x48, 0x4C, 0x5C, 0x7C, 0x7F, 0xFFF};
    for (uint32_t offset : unhandled) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(ReadByte(offset), 0xFF);
    }
}

TEST_F(Ioc1Test, StatusAndRequestRegistersIgnoreWrites)
{
    Start();
    const uint32_t before = ioc->IrqStatus();
    // Zeros and then ones are written, so a register that either cleared or set bits would be
    // noticed. The IRQ A request register is not in the list, because a write there does clear
    // bits, as the next test shows.
    for (uint32_t offset : {0x10u, 0x20u, 0x24u, 0x30u, 0x34u}) {
        SCOPED_TRACE(offset);
        WriteByte(offset, 0x00);
        WriteByte(offset, 0xFF);
        EXPECT_EQ(ioc->IrqStatus(), before);
        EXPECT_EQ(ioc->FiqStatus(), 0x80u);
    }
}

TEST_F(Ioc1Test, IrqAClearReachesOnlyBitsTwoToSix)
{
    Start();
    ioc->SetIrqBits(0x6F);  // with the reset's 0x90: every IRQ A bit
    ASSERT_EQ(ReadByte(Ioc1::IRQ_A_STATUS), 0xFF);
    WriteByte(Ioc1::IRQ_A_REQUEST, 0xFF);
    // Bits 2 to 6 make 0x7C, and 0xFF without them is 0x83. Bits 0, 1 and 7 survive although the
    // write had them set.
    EXPECT_EQ(ReadByte(Ioc1::IRQ_A_STATUS), 0x83);
    EXPECT_EQ(ReadByte(Ioc1::IRQ_B_STATUS), 0x40);  // IRQ B untouched
}

TEST_F(Ioc1Test, MasksAndRequestsReadBack)
{
    Start();
    struct Row {
        uint32_t mask_register, request_register, status_register;
        uint8_t mask;
    };
    const Row rows[] = {
        {Ioc1::IRQ_A_MASK, Ioc1::IRQ_A_REQUEST, Ioc1::IRQ_A_STATUS, 0x90},
        {Ioc1::IRQ_B_MASK, Ioc1::IRQ_B_REQUEST, Ioc1::IRQ_B_STATUS, 0xC0},
        {Ioc1::FIQ_MASK, Ioc1::FIQ_REQUEST, Ioc1::FIQ_STATUS, 0x81},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask_register);
        WriteByte(row.mask_register, row.mask);
        EXPECT_EQ(ReadByte(row.mask_register), row.mask);
        EXPECT_EQ(ReadByte(row.request_register), ReadByte(row.status_register) & row.mask);
    }
    // IRQ A forms the low byte of the joined mask and IRQ B the high byte, so 0x90 and 0xC0 give
    // 0xC090.
    EXPECT_EQ(ioc->IrqMask(), 0xC090u);
    EXPECT_EQ(m.processor->irq, 0xC090u & ioc->IrqStatus());
    // The mask is 0x81 but only bit 7 of the FIQ status is set, so 0x80 reaches the processor.
    EXPECT_EQ(m.processor->fiq, 0x80u);
}

TEST_F(Ioc1Test, ResetValuesWithThePowerOnBit)
{
    Start();
    EXPECT_EQ(ReadByte(Ioc1::IRQ_A_STATUS), 0x90);
    EXPECT_EQ(ReadByte(Ioc1::IRQ_B_STATUS), 0x40);
    EXPECT_EQ(ReadByte(Ioc1::FIQ_STATUS), 0x80);
    for (uint32_t mask : {Ioc1::IRQ_A_MASK, Ioc1::IRQ_B_MASK, Ioc1::FIQ_MASK})
        EXPECT_EQ(ReadByte(mask), 0x00);
    EXPECT_EQ(ReadByte(Ioc1::CONTROL), 0xFF);
    EXPECT_EQ(Timer0(), 0xFFFFu);
}

namespace {
class Ioc1WithoutPowerOnTest : public Ioc1Test {
protected:
    Ioc1WithoutPowerOnTest() : Ioc1Test(0) {}
};
} // namespace

TEST_F(Ioc1WithoutPowerOnTest, ResetLeavesThePowerOnBitClear)
{
    Start();
    // Bit 4 is the power-on bit: 0x90 with it, 0x80 without. The other two status registers do not
    // depend on the setting.
    EXPECT_EQ(ReadByte(Ioc1::IRQ_A_STATUS), 0x80);
    EXPECT_EQ(ReadByte(Ioc1::IRQ_B_STATUS), 0x40);
    EXPECT_EQ(ReadByte(Ioc1::FIQ_STATUS), 0x80);
}

TEST_F(Ioc1Test, TimerZeroLatchGoAndLatchCommand)
{
    Start();
    // The latch starts at 0xFFFF, so after the low byte alone it holds 0xFF20. Once the high byte
    // follows it is 0x4E20, or 20000.
    WriteByte(Ioc1::TIMER0_LOW, 0x20);
    EXPECT_EQ(ioc->Timer0Latch(), 0xFF20u);  // each byte reaches the latch at once
    WriteByte(Ioc1::TIMER0_HIGH, 0x4E);
    EXPECT_EQ(ioc->Timer0Latch(), 0x4E20u);
    WriteByte(Ioc1::TIMER0_GO, 0);
    m.Pass(5000);
    EXPECT_EQ(Timer0(), 0xFFFFu);  // the count shows only what a latch command took
    WriteByte(Ioc1::TIMER0_LATCH, 0);
    EXPECT_EQ(Timer0(), 20000u - 5000u);
    m.Pass(1234);
    WriteByte(Ioc1::TIMER0_LATCH, 0);
    EXPECT_EQ(Timer0(), 20000u - 5000u - 1234u);
    // Bit 5 is cleared first, so that one left from before the go command cannot end the wait at
    // once. Of the 20000 ticks 6234 have passed, so the bit must return after exactly 13766.
    ioc->ClearIrqBits(0x20);
    EXPECT_EQ(m.TicksUntil([&] { return ReadByte(Ioc1::IRQ_A_STATUS) & 0x20; }, 20000), 20000u - 6234u);
}

TEST_F(Ioc1Test, BaudRateTimersCopyLatchToCountToOutput)
{
    Start();
    struct Row {
        uint32_t low;
        uint16_t value;
    };
    // Both timers have the same layout from their low register: high byte at +4, go at +8 and
    // latch command at +12. The row therefore needs only the first offset.
    for (const Row& row : {Row{Ioc1::TIMER2_LOW, 0xBEEF}, Row{Ioc1::TIMER3_LOW, 0x1234}}) {
        SCOPED_TRACE(row.low);
        WriteByte(row.low, row.value & 0xFF);
        WriteByte(row.low + 4, row.value >> 8);
        WriteByte(row.low + 12, 0);  // latch command before go: the old count
        const uint32_t before = ReadByte(row.low) | uint32_t{ReadByte(row.low + 4)} << 8;
        EXPECT_NE(before, row.value);
        // Go copies the latch to the count, and the latch command then copies the count to the
        // readable output. With either one left out the new value would not be read back.
        WriteByte(row.low + 8, 0);   // go
        WriteByte(row.low + 12, 0);  // latch command
        EXPECT_EQ(ReadByte(row.low) | uint32_t{ReadByte(row.low + 4)} << 8, row.value);
    }
}

TEST_F(Ioc1Test, SerialTransmitDropsAndRaisesTheTransmitInterrupt)
{
    Start();
    WriteByte(Ioc1::IRQ_B_MASK, 0x40);  // transmit empty only
    // Bit 6 of IRQ B is bit 14 of the joined IRQ value, hence 16384. Taking the log here also
    // leaves the next check with only what the serial write causes.
    EXPECT_EQ(m.processor->Take(), "irq 16384");
    WriteByte(Ioc1::SERIAL, KartKeyboard::RQID);
    EXPECT_EQ(m.processor->Take(), "irq 0, irq 1");
    EXPECT_EQ(ioc->Keyboard()->QueuedBytes(), 1);
}

TEST_F(Ioc1Test, SerialReceiveWithoutReceiveFullReadsAllOnes)
{
    Start();
    WriteByte(Ioc1::SERIAL, KartKeyboard::RQID);
    ASSERT_EQ(ioc->Keyboard()->QueuedBytes(), 1);
    // The reply is queued, but receive full is not set until the pacing time has passed. The early
    // read must not consume the byte, or the read after the wait would have nothing to return.
    EXPECT_EQ(ReadByte(Ioc1::SERIAL), 0xFF);
    EXPECT_EQ(ioc->Keyboard()->QueuedBytes(), 1);  // the keyboard was not asked
    m.Pass(KeyboardBase::PACING_TICKS);
    EXPECT_EQ(ReadByte(Ioc1::SERIAL), KartKeyboard::KBID);
    EXPECT_EQ(ioc->Keyboard()->QueuedBytes(), 0);
}

TEST_F(Ioc1Test, TheKeyboardChildLivesFromInitialiseToFinalise)
{
    EXPECT_EQ(ioc->Keyboard(), nullptr);
    Start();
    ASSERT_NE(ioc->Keyboard(), nullptr);
    EXPECT_EQ(m.Find<KeyboardRecord>("Keyboard"), ioc->Keyboard()->KeyboardInterface());
    // Going back to the Built step removes the keyboard but keeps the chip itself, so ioc is still
    // valid for the check that follows.
    m.StopTo(test_machine::Step::Built);
    EXPECT_EQ(ioc->Keyboard(), nullptr);
    EXPECT_EQ(m.machine->Components().Count(), 4);  // bus, clock, processor, IOC
}

TEST(Ioc1Class, FactoryBuildsTheChipAtItsAddress)
{
    IocMachine m;
    ComponentRecord* made = Ioc1::Class().Record()->Create(Ioc1::Class().Record());
    ASSERT_NE(made, nullptr);
    // The factory returns the component's record, and the owner field in its head leads back to
    // the C++ object.
    auto* ioc = static_cast<Ioc1*>(made->head.owner);
    EXPECT_EQ(made->component_class, Ioc1::Class().Record());
    EXPECT_STREQ(made->component_class->class_name, "Ioc1");
    EXPECT_EQ(ioc->Base(), 0x3200000u);
    EXPECT_EQ(ioc->Range(), 0x1000u);
    // The chip was never added to the machine, so the test has to delete it itself.
    delete ioc;
}
