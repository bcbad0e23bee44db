// Ioc1: the Archimedes-family I/O controller (class "Ioc1"), the IOC's byte-wide
// register file at 0x3200000 on top of IocBase: the interrupt status, request and mask
// registers, the control register, the four timers (0 and 1 on the scheduler, 2 and 3
// the baud-rate timers without a time base) and the serial keyboard port, behind which
// it keeps its own KartKeyboard child.
//
// Decoding: the register is (offset within the page) AND 0x7F, so the file of 32
// word-spaced registers repeats every 0x80 bytes; any other offset (an unaligned one
// too) ignores writes and reads 0xFF. The IOC sits on data lines 16-23: a word write
// takes its byte from bits 16-23, a word read gives the byte in bits 0-7. Halfwords and
// the page hooks pass through to the device beneath.
//
// Lifecycle: Initialise creates the keyboard and lists it as a sub-component, then runs
// IocBase's; Reset adds the always-set bit 7, transmit empty (line 14) and FIQ bit 7;
// Finalise takes the keyboard off the machine and deletes it.
#pragma once

#include <cstdint>

#include "chips/IocBase.h"
#include "chips/KartKeyboard.h"

class Ioc1 : public IocBase {
public:
    static constexpr uint32_t BASE = 0x3200000;
    static constexpr uint32_t RANGE = 0x1000;

    // Register offsets (AND 0x7F).
    enum Register : uint32_t {
        CONTROL = 0x00,
        SERIAL = 0x04,       // write: transmit; read: receive
        IRQ_A_STATUS = 0x10,
        IRQ_A_REQUEST = 0x14,  // write: IRQ A clear
        IRQ_A_MASK = 0x18,
        IRQ_B_STATUS = 0x20,
        IRQ_B_REQUEST = 0x24,
        IRQ_B_MASK = 0x28,
        FIQ_STATUS = 0x30,
        FIQ_REQUEST = 0x34,
        FIQ_MASK = 0x38,
        TIMER0_LOW = 0x40,   // write: latch low; read: count low
        TIMER0_HIGH = 0x44,  // write: latch high; read: count high
        TIMER0_GO = 0x48,
        TIMER0_LATCH = 0x4C,  // the latch command: count to output
        TIMER1_LOW = 0x50,
        TIMER1_HIGH = 0x54,
        TIMER1_GO = 0x58,
        TIMER1_LATCH = 0x5C,
        TIMER2_LOW = 0x60,
        TIMER2_HIGH = 0x64,
        TIMER2_GO = 0x68,
        TIMER2_LATCH = 0x6C,
        TIMER3_LOW = 0x70,
        TIMER3_HIGH = 0x74,
        TIMER3_GO = 0x78,
        TIMER3_LATCH = 0x7C,
    };
    // IRQ A bits 2-6 are the only ones the clear register reaches.
    static constexpr uint32_t IRQ_A_CLEARABLE = 0x7C;

    Ioc1();
    ~Ioc1() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    int Reset() override;

    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;
    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;
    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;

    // The byte decoders.
    void WriteRegister(uint32_t offset, uint8_t value);
    uint8_t ReadRegister(uint32_t offset);

    KartKeyboard* Keyboard() const { return m_keyboard; }

private:
    struct Row;
    using WriteFn = void (*)(Ioc1& ioc, uint8_t value);
    using ReadFn = uint8_t (*)(Ioc1& ioc);
    struct Decoder {
        WriteFn write[128];
        ReadFn read[128];
    };
    static const Decoder& Decode();

    static void BusWriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static void BusWriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static uint32_t BusReadWord(BusDevice* record, uint32_t page, uint32_t offset);
    static uint8_t BusReadByte(BusDevice* record, uint32_t page, uint32_t offset);

    void WriteSerial(uint8_t value);
    uint8_t ReadSerial();
    // Timer n's latch registers, go, latch command and count registers.
    template <uint32_t N, uint32_t SHIFT>
    static void WriteTimerLatch(Ioc1& ioc, uint8_t value);
    template <uint32_t N>
    static void TimerGoCommand(Ioc1& ioc, uint8_t);
    template <uint32_t N>
    static void TimerLatchCommand(Ioc1& ioc, uint8_t);
    template <uint32_t N, uint32_t SHIFT>
    static uint8_t ReadTimerOutput(Ioc1& ioc);

    KartKeyboard* m_keyboard;
    uint32_t m_timer_latch[4];   // the 16-bit values the latch registers build
    uint32_t m_timer_output[4];  // captured by the latch commands
    uint32_t m_timer_count[2];   // timers 2 and 3
};
