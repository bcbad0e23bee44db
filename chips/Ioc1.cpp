// The Archimedes IOC's register file. Every access to the page lands in one of two
// tables of 128 handlers (write, read) indexed by the offset AND 0x7F, filled once from
// the rows below; the bus record calls the handlers without a virtual step.
//
// Timers 0 and 1 run on IocBase's scheduler timers: the latch registers stage the
// 16-bit value and pass it on at every byte, and the count registers show what the
// last latch command captured. Timers 2 and 3 (the baud-rate timers) have no time base
// here: go copies the latch to the count, the latch command the count to the output.
// Their registers start at 0.
#include "chips/Ioc1.h"

namespace {

// The byte of timer value `v` selected by a low (shift 0) or high (shift 8) register.
uint32_t WithByte(uint32_t v, uint32_t shift, uint8_t byte)
{
    return (v & ~(0xFFu << shift)) | (uint32_t{byte} << shift);
}

} // namespace

struct Ioc1::Row {
    uint32_t offset;
    WriteFn write;  // null: ignored
    ReadFn read;    // null: reads 0xFF
};

template <uint32_t N, uint32_t SHIFT>
void Ioc1::WriteTimerLatch(Ioc1& ioc, uint8_t value)
{
    ioc.m_timer_latch[N] = WithByte(ioc.m_timer_latch[N], SHIFT, value);
    if constexpr (N == 0)
        ioc.SetTimer0Latch(ioc.m_timer_latch[0]);
    else if constexpr (N == 1)
        ioc.SetTimer1Latch(ioc.m_timer_latch[1]);
}

template <uint32_t N>
void Ioc1::TimerGoCommand(Ioc1& ioc, uint8_t)
{
    if constexpr (N == 0)
        ioc.Timer0Go();
    else if constexpr (N == 1)
        ioc.Timer1Go();
    else
        ioc.m_timer_count[N - 2] = ioc.m_timer_latch[N];
}

template <uint32_t N>
void Ioc1::TimerLatchCommand(Ioc1& ioc, uint8_t)
{
    if constexpr (N == 0)
        ioc.m_timer_output[0] = ioc.ReadTimer0Count();
    else if constexpr (N == 1)
        ioc.m_timer_output[1] = ioc.ReadTimer1Count();
    else
        ioc.m_timer_output[N] = ioc.m_timer_count[N - 2];
}

template <uint32_t N, uint32_t SHIFT>
uint8_t Ioc1::ReadTimerOutput(Ioc1& ioc)
{
    return static_cast<uint8_t>(ioc.m_timer_output[N] >> SHIFT);
}

const Ioc1::Decoder& Ioc1::Decode()
{
    static const Row rows[] = {
        {CONTROL, [](Ioc1& ioc, uint8_t v) { ioc.WriteControl(v); }, [](Ioc1& ioc) { return ioc.ReadControl(); }},
        {SERIAL, [](Ioc1& ioc, uint8_t v) { ioc.WriteSerial(v); }, [](Ioc1& ioc) { return ioc.ReadSerial(); }},
        {IRQ_A_STATUS, nullptr, [](Ioc1& ioc) { return static_cast<uint8_t>(ioc.m_irq_status); }},
        {IRQ_A_REQUEST, [](Ioc1& ioc, uint8_t v) { ioc.ClearIrqBits(v & IRQ_A_CLEARABLE); },
         [](Ioc1& ioc) { return static_cast<uint8_t>(ioc.m_irq_status & ioc.m_irq_mask); }},
        {IRQ_A_MASK, [](Ioc1& ioc, uint8_t v) { ioc.SetIrqMask(v, 0xFF); },
         [](Ioc1& ioc) { return static_cast<uint8_t>(ioc.m_irq_mask); }},
        {IRQ_B_STATUS, nullptr, [](Ioc1& ioc) { return static_cast<uint8_t>(ioc.m_irq_status >> 8); }},
        {IRQ_B_REQUEST, nullptr,
         [](Ioc1& ioc) { return static_cast<uint8_t>((ioc.m_irq_status & ioc.m_irq_mask) >> 8); }},
        {IRQ_B_MASK, [](Ioc1& ioc, uint8_t v) { ioc.SetIrqMask(uint32_t{v} << 8, 0xFF00); },
         [](Ioc1& ioc) { return static_cast<uint8_t>(ioc.m_irq_mask >> 8); }},
        {FIQ_STATUS, nullptr, [](Ioc1& ioc) { return ioc.m_fiq_status; }},
        {FIQ_REQUEST, nullptr, [](Ioc1& ioc) { return static_cast<uint8_t>(ioc.m_fiq_status & ioc.m_fiq_mask); }},
        {FIQ_MASK, [](Ioc1& ioc, uint8_t v) { ioc.SetFiqMask(v, 0xFF); }, [](Ioc1& ioc) { return ioc.m_fiq_mask; }},
        {TIMER0_LOW, &WriteTimerLatch<0, 0>, &ReadTimerOutput<0, 0>},
        {TIMER0_HIGH, &WriteTimerLatch<0, 8>, &ReadTimerOutput<0, 8>},
        {TIMER0_GO, &TimerGoCommand<0>, nullptr},
        {TIMER0_LATCH, &TimerLatchCommand<0>, nullptr},
        {TIMER1_LOW, &WriteTimerLatch<1, 0>, &ReadTimerOutput<1, 0>},
        {TIMER1_HIGH, &WriteTimerLatch<1, 8>, &ReadTimerOutput<1, 8>},
        {TIMER1_GO, &TimerGoCommand<1>, nullptr},
        {TIMER1_LATCH, &TimerLatchCommand<1>, nullptr},
        {TIMER2_LOW, &WriteTimerLatch<2, 0>, &ReadTimerOutput<2, 0>},
        {TIMER2_HIGH, &WriteTimerLatch<2, 8>, &ReadTimerOutput<2, 8>},
        {TIMER2_GO, &TimerGoCommand<2>, nullptr},
        {TIMER2_LATCH, &TimerLatchCommand<2>, nullptr},
        {TIMER3_LOW, &WriteTimerLatch<3, 0>, &ReadTimerOutput<3, 0>},
        {TIMER3_HIGH, &WriteTimerLatch<3, 8>, &ReadTimerOutput<3, 8>},
        {TIMER3_GO, &TimerGoCommand<3>, nullptr},
        {TIMER3_LATCH, &TimerLatchCommand<3>, nullptr},
    };
    static const Decoder decoder = [] {
        Decoder d{};
        for (uint32_t i = 0; i < 128; ++i) {
            d.write[i] = [](Ioc1&, uint8_t) {};
            d.read[i] = [](Ioc1&) -> uint8_t { return 0xFF; };
        }
        for (const Row& row : rows) {
            if (row.write != nullptr)
                d.write[row.offset] = row.write;
            if (row.read != nullptr)
                d.read[row.offset] = row.read;
        }
        return d;
    }();
    return decoder;
}

ComponentClass& Ioc1::Class()
{
    static ComponentClass c(&MakeComponent<Ioc1>, "Ioc1");
    return c;
}

ComponentClassRecord* Ioc1::GetClass()
{
    return Class().Record();
}

Ioc1::Ioc1() : IocBase(BASE, RANGE), m_keyboard(nullptr), m_timer_latch{}, m_timer_output{}, m_timer_count{}
{
    Decode();  // the tables are filled before the first access
    m_device.WriteWord = &BusWriteWord;
    m_device.WriteByte = &BusWriteByte;
    m_device.ReadWord = &BusReadWord;
    m_device.ReadByte = &BusReadByte;
}

Ioc1::~Ioc1() = default;

int Ioc1::Initialise()
{
    m_keyboard = AddChild(new KartKeyboard);
    if (IocBase::Initialise() != 0)
        return 1;
    // Not listed any more, the keyboard would be initialised after this failure.
    RemoveChild(m_keyboard);
    return 0;
}

int Ioc1::Finalise()
{
    RemoveChild(m_keyboard);
    return 1;
}

int Ioc1::Reset()
{
    IocBase::Reset();
    SetIrqBits(LineMask(IrqLine::KEYBOARD_TRANSMIT) | LineMask(IrqLine::FORCE));
    SetFiqBits(LineMask(FiqLine::FORCE));
    for (uint32_t n = 0; n < 2; ++n) {
        m_timer_latch[n] = 0xFFFF;
        m_timer_output[n] = 0xFFFF;
    }
    return 1;
}

// ---- Bus ----

void Ioc1::WriteRegister(uint32_t offset, uint8_t value)
{
    Decode().write[offset & 0x7F](*this, value);
}

uint8_t Ioc1::ReadRegister(uint32_t offset)
{
    return Decode().read[offset & 0x7F](*this);
}

void Ioc1::WriteWord(uint32_t, uint32_t offset, uint32_t value)
{
    WriteRegister(offset, static_cast<uint8_t>(value >> 16));
}

void Ioc1::WriteByte(uint32_t, uint32_t offset, uint32_t value)
{
    WriteRegister(offset, static_cast<uint8_t>(value));
}

uint32_t Ioc1::ReadWord(uint32_t, uint32_t offset)
{
    return ReadRegister(offset);
}

uint8_t Ioc1::ReadByte(uint32_t, uint32_t offset)
{
    return ReadRegister(offset);
}

void Ioc1::BusWriteWord(BusDevice* record, uint32_t, uint32_t offset, uint32_t value)
{
    static_cast<Ioc1*>(record->head.owner)->WriteRegister(offset, static_cast<uint8_t>(value >> 16));
}

void Ioc1::BusWriteByte(BusDevice* record, uint32_t, uint32_t offset, uint32_t value)
{
    static_cast<Ioc1*>(record->head.owner)->WriteRegister(offset, static_cast<uint8_t>(value));
}

uint32_t Ioc1::BusReadWord(BusDevice* record, uint32_t, uint32_t offset)
{
    return static_cast<Ioc1*>(record->head.owner)->ReadRegister(offset);
}

uint8_t Ioc1::BusReadByte(BusDevice* record, uint32_t, uint32_t offset)
{
    return static_cast<Ioc1*>(record->head.owner)->ReadRegister(offset);
}

// ---- Serial port ----

void Ioc1::WriteSerial(uint8_t value)
{
    const uint32_t transmit_empty = LineMask(IrqLine::KEYBOARD_TRANSMIT);
    ClearIrqBits(transmit_empty);
    if (m_keyboard != nullptr)
        m_keyboard->HostCommand(value);
    SetIrqBits(transmit_empty);
}

uint8_t Ioc1::ReadSerial()
{
    uint8_t value = 0xFF;
    if ((m_irq_status & LineMask(IrqLine::KEYBOARD_RECEIVE)) != 0 && m_keyboard != nullptr)
        m_keyboard->ReadByte(&value);
    return value;
}
