// The ARM7500's IOMD. The ROM width rule switches a ROM's layout only when bit 6 of its
// control byte changes. Reset selects the 16-bit layout and
// also sets bit 6 of both stored control bytes to match: otherwise a guest that had
// chosen the 32-bit layout before a reset (bit 6 stored clear) and chose it again after
// would see no change of bit 6, and its ROM would stay in the 16-bit layout.
#include "chips/Iomd7500.h"

MonitorTypeDevice7500::MonitorTypeDevice7500(Iomd7500* iomd) : PhysicalBusDevice(BASE, RANGE), m_iomd(iomd) {}

uint8_t MonitorTypeDevice7500::ReadByte(uint32_t, uint32_t offset)
{
    return offset != 0 ? 0xFF : static_cast<uint8_t>(m_iomd->MonitorType());
}

uint32_t MonitorTypeDevice7500::ReadWord(uint32_t, uint32_t offset)
{
    return offset != 0 ? 0xFFFFFFFFu : m_iomd->MonitorType();
}

ComponentClass& Iomd7500::Class()
{
    static ComponentClass c(&MakeComponent<Iomd7500>, "Iomd7500");
    return c;
}

ComponentClassRecord* Iomd7500::GetClass()
{
    return Class().Record();
}

Iomd7500::Iomd7500() : m_rom_controls{}, m_monitor(nullptr), m_monitor_type(0)
{
    m_chip_id = CHIP_ID;
    // The stored control bytes match the layout the reset selects.
    m_rom_control[0] = m_rom_control[1] = HALF_WIDTH;
}

Iomd7500::~Iomd7500() = default;

int Iomd7500::Initialise()
{
    m_ps2 = new PS2Keyboard(0);
    m_monitor = new MonitorTypeDevice7500(this);
    if (IomdBase::Initialise() == 0) {
        delete m_ps2;
        m_ps2 = nullptr;
        delete m_monitor;
        m_monitor = nullptr;
        return 0;
    }
    AddChild(m_ps2);
    // A ROM listed after this chip has not published its control yet: the lookup names
    // each missing one on the console, and without it the width bits are kept here alone.
    m_rom_controls[0] = FindRecord<RomControlRecord>("RomControl", 0);
    m_rom_controls[1] = FindRecord<RomControlRecord>("RomControl", 1);
    m_monitor_type = static_cast<uint32_t>(GetInt("monitortype", 0));
    m_chip_id = static_cast<uint32_t>(GetInt("id", CHIP_ID));
    AddChild(m_monitor, "monitor type");
    return 1;
}

int Iomd7500::Finalise()
{
    RemoveChild(m_ps2);
    RemoveChild(m_monitor);
    m_rom_controls[0] = m_rom_controls[1] = nullptr;
    return IomdBase::Finalise();
}

int Iomd7500::Reset()
{
    for (uint32_t n = 0; n < 2; ++n) {
        if (RomControlRecord* rom = m_rom_controls[n])
            rom->SetHalfWidth(rom, 1);
        m_rom_control[n] |= HALF_WIDTH;
    }
    return IomdBase::Reset();
}

void Iomd7500::WriteByte(uint32_t page, uint32_t offset, uint32_t value)
{
    const uint32_t reg = offset & 0x1FF;
    if (reg == ROM_CONTROL0 || reg == ROM_CONTROL1) {
        const uint32_t n = reg == ROM_CONTROL0 ? 0 : 1;
        if (((value ^ m_rom_control[n]) & HALF_WIDTH) != 0 && m_rom_controls[n] != nullptr)
            m_rom_controls[n]->SetHalfWidth(m_rom_controls[n], value & HALF_WIDTH);
    }
    IomdBase::WriteByte(page, offset, value);
}
