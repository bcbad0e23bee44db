// The Risc PC IOMD: the register file of IomdBase with its children. A "vram" that is
// not a power of two of at least 4096 bytes gives no VRAM and a console message, rather
// than a RAM component that would refuse its own Initialise and with it the model; a
// size that cannot be had (more than the host can give) does refuse the model, and the
// RAM's message is followed by a line naming it as the IOMD's video RAM.
#include "chips/Iomd.h"

#include <string>

#include "framework/Module.h"

MonitorTypeDevice::MonitorTypeDevice(Iomd* iomd) : PhysicalBusDevice(BASE, RANGE), m_iomd(iomd) {}

uint8_t MonitorTypeDevice::ReadByte(uint32_t, uint32_t offset)
{
    if (offset != 0)
        return 0xFF;
    const uint8_t buttons = m_iomd->Keyboard() != nullptr ? m_iomd->Keyboard()->GetQuadratureButtons() : 0;
    return static_cast<uint8_t>(buttons | m_iomd->MonitorType());
}

uint32_t MonitorTypeDevice::ReadWord(uint32_t page, uint32_t offset)
{
    return offset != 0 ? 0xFFFFFFFFu : ReadByte(page, offset);
}

ComponentClass& Iomd::Class()
{
    static ComponentClass c(&MakeComponent<Iomd>, "Iomd");
    return c;
}

ComponentClassRecord* Iomd::GetClass()
{
    return Class().Record();
}

Iomd::Iomd() : m_monitor(nullptr), m_vram_size(0), m_vram(nullptr), m_monitor_type(0)
{
    m_chip_id = CHIP_ID;
}

Iomd::~Iomd() = default;

int Iomd::Initialise()
{
    m_ps2 = new PS2Keyboard(1);
    m_monitor = new MonitorTypeDevice(this);
    if (IomdBase::Initialise() == 0) {
        delete m_ps2;
        m_ps2 = nullptr;
        delete m_monitor;
        m_monitor = nullptr;
        return 0;
    }
    m_vram_size = static_cast<uint32_t>(GetInt("vram", 0));
    if (m_vram_size != 0 && (m_vram_size < 4096 || (m_vram_size & (m_vram_size - 1)) != 0)) {
        ConsolePrintf("Iomd: vram size 0x%x is not a power of two of at least 4096 bytes; no VRAM\n", m_vram_size);
        m_vram_size = 0;
    }
    if (m_vram_size != 0) {
        // Named after what asked for it, should it refuse: the model has no [Ram] for it.
        m_vram = new Ram(VRAM_BASE, m_vram_size);
        m_vram->SetPurpose(std::string("the video RAM of ") + Name() +
                           ", asked for by the vram setting in the model's [" + Name() + "] section");
        AddChild(m_vram);
    }
    m_monitor_type = static_cast<uint8_t>(GetInt("monitortype", 0));
    m_chip_id = static_cast<uint32_t>(GetInt("id", CHIP_ID));
    AddChild(m_ps2);
    AddChild(m_monitor, "monitor type");
    return 1;
}

int Iomd::Finalise()
{
    RemoveChild(m_monitor);
    RemoveChild(m_ps2);
    RemoveChild(m_vram);
    return IomdBase::Finalise();
}
