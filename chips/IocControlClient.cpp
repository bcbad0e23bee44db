// A device on the IOC control-register lines: the register's bits are open-drain, so a
// read sees the stored byte with every bit that some device holds low cleared.
#include "chips/IocControlClient.h"

namespace {

IocControlClient* OwnerOf(IocControlClientRecord* record)
{
    return static_cast<IocControlClient*>(record->head.owner);
}

void OpControlWritten(IocControlClientRecord* record, uint8_t value)
{
    OwnerOf(record)->ControlWritten(value);
}

uint8_t OpControlRead(IocControlClientRecord* record)
{
    return OwnerOf(record)->ControlRead();
}

} // namespace

IocControlClient::IocControlClient(uint8_t default_mask)
    : m_mask(default_mask), m_read_value(0xFF), m_inverse_mask(static_cast<uint8_t>(~default_mask))
{
    m_client = {{sizeof m_client, "", this}, &OpControlWritten, &OpControlRead};
}

IocControlClient::~IocControlClient() = default;

int IocControlClient::Initialise()
{
    m_mask = static_cast<uint8_t>(GetInt("IocControlMask", m_mask));
    m_inverse_mask = static_cast<uint8_t>(~m_mask);
    m_read_value = 0xFF;
    return 1;
}

int IocControlClient::Connect()
{
    IocControlRecord* control = nullptr;
    if (FindPeers({Required(control, "IocControl")}) == 0)
        return 0;
    control->AddClient(control, &m_client);
    return 1;
}

int IocControlClient::Disconnect()
{
    // Quiet: a Connect that failed for want of the record runs this too.
    if (auto* control = FindRecordQuietly<IocControlRecord>("IocControl"))
        control->RemoveClient(control, &m_client);
    return 1;
}

void IocControlClient::ControlWritten(uint8_t) {}

uint8_t IocControlClient::ControlRead()
{
    return m_read_value;
}
