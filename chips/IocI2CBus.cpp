// The IOC's I2C lines are two open-drain bits of its control register: the guest writes
// them to drive SCL and SDA and reads SDA back, pulled low by whichever device drives it.
#include "chips/IocI2CBus.h"

ComponentClass& IocI2CBus::Class()
{
    static ComponentClass c(&MakeComponent<IocI2CBus>, "IocI2CBus");
    return c;
}

ComponentClassRecord* IocI2CBus::GetClass()
{
    return Class().Record();
}

IocI2CBus::IocI2CBus()
    : IocControlClient(SCL_MASK | SDA_MASK), m_scl_mask(SCL_MASK), m_sda_mask(SDA_MASK), m_bus(nullptr)
{
}

IocI2CBus::~IocI2CBus() = default;

int IocI2CBus::Initialise()
{
    if (m_bus == nullptr)
        m_bus = AddChild(new I2CBus, "I2C bus");
    return IocControlClient::Initialise();
}

int IocI2CBus::Finalise()
{
    RemoveChild(m_bus);
    return 1;
}

int IocI2CBus::Reset()
{
    m_read_value = 0xFF;
    m_inverse_mask = static_cast<uint8_t>(~m_sda_mask);
    return 1;
}

void IocI2CBus::ControlWritten(uint8_t value)
{
    if (m_bus != nullptr)
        m_bus->SetLines((value & m_scl_mask) != 0 ? 1 : 0, (value & m_sda_mask) != 0 ? 1 : 0);
}

uint8_t IocI2CBus::ControlRead()
{
    if (m_bus == nullptr || m_bus->ReadSda() != 0)
        return m_read_value;
    return m_inverse_mask;
}
