// The chip-independent half of a DMA channel: the descriptor ring, the pump and the
// consumption accounting.
//
// Checks and limits: the ring checks its own capacity (a guest that
// rewrites its buffer registers while a stopped descriptor holds the ring could otherwise
// make the chip model queue over the descriptor being moved), the pump cannot be
// re-entered from a client callback, a device-to-memory transfer writes only through a
// page's write pointer or through the bus (never into a ROM image through its read
// pointer), and a reset empties the ring so that no buffer queued before the reset is
// moved after it. Memory that lends a read pointer but no write pointer (a page holding
// translated code, whose writes the code cache watches) is written through the bus from
// a bounce buffer, so the data arrives and the watcher drops the translation; a
// read-only page ignores those writes as it ignores the processor's.
#include "chips/DmaChannel.h"

#include "framework/PhysicalBus.h"

namespace {

DmaChannel* OwnerOf(DmaChannelRecord* record)
{
    return static_cast<DmaChannel*>(record->head.owner);
}

uint32_t ClaimOp(DmaChannelRecord* record, DmaClient* client)
{
    return OwnerOf(record)->Claim(client);
}

uint32_t ReleaseOp(DmaChannelRecord* record, DmaClient* client)
{
    return OwnerOf(record)->Release(client);
}

void SetRequestOp(DmaChannelRecord* record, uint32_t on)
{
    OwnerOf(record)->SetRequest(on);
}

void AcknowledgeOp(DmaChannelRecord* record, uint32_t bytes_queued)
{
    OwnerOf(record)->Acknowledge(bytes_queued);
}

} // namespace

DmaChannel::DmaChannel(const char* name, uint32_t entries)
    : m_ring(new TransferDescriptor[entries + 1]),
      m_ring_size(entries + 1),
      m_write(nullptr),
      m_current(nullptr),
      m_moved(0),
      m_direction(0),
      m_enabled(0),
      m_request(0),
      m_client(nullptr),
      m_name(name),
      m_bus_master(nullptr),
      m_pumping(false)
{
    for (uint32_t i = 0; i < m_ring_size; ++i)
        m_ring[i] = {0, 0, 0, &m_ring[(i + 1) % m_ring_size]};
    m_write = m_current = &m_ring[0];
    m_record = {};
    m_record.head = {sizeof m_record, m_name.c_str(), this};
    m_record.Claim = &ClaimOp;
    m_record.Release = &ReleaseOp;
    m_record.SetRequest = &SetRequestOp;
    m_record.Acknowledge = &AcknowledgeOp;
}

DmaChannel::~DmaChannel() = default;

int DmaChannel::Initialise()
{
    PublishInterface(&m_record);
    m_enabled = 0;
    EmptyRing();
    m_client = nullptr;
    m_request = 0;
    return 1;
}

int DmaChannel::Connect()
{
    return FindPeers({Required(m_bus_master, "PhysicalBusMaster")});
}

int DmaChannel::Disconnect()
{
    m_bus_master = nullptr;
    m_client = nullptr;
    m_request = 0;
    return 1;
}

int DmaChannel::Reset()
{
    // Buffers queued before the reset belong to the guest program that is gone.
    if (m_client != nullptr)
        m_client->Flush(m_client);
    m_direction = 0;
    m_enabled = 0;
    EmptyRing();
    return 1;
}

uint32_t DmaChannel::Claim(DmaClient* client)
{
    if (m_client != nullptr && m_client != client)
        return 0;
    m_client = client;
    return 1;
}

uint32_t DmaChannel::Release(DmaClient* client)
{
    if (client == nullptr || m_client != client)
        return 0;
    m_request = 0;
    m_client = nullptr;
    return 1;
}

void DmaChannel::SetRequest(uint32_t on)
{
    m_request = on;
    Pump();
}

void DmaChannel::Acknowledge(uint32_t bytes_queued)
{
    if (m_enabled == 0 || bytes_queued >= m_moved)
        return;
    const uint32_t consumed = m_moved - bytes_queued;
    m_moved = bytes_queued;
    Drain(consumed);
}

uint32_t DmaChannel::QueueBuffer(uint32_t address, uint32_t length, uint32_t flags)
{
    uint32_t queued = 0;
    // The write position stays empty; filling it when the next one is the descriptor
    // being moved would wipe that one.
    if (m_write->next != m_current) {
        m_write->address = address;
        m_write->length = length;
        m_write->flags = flags;
        m_write = m_write->next;
        m_write->length = 0;
        m_write->flags = 0;
        queued = 1;
    }
    Pump();
    return queued;
}

void DmaChannel::SetEnable(uint32_t on)
{
    m_enabled = on;
    if (m_client != nullptr)
        m_client->EnableChanged(m_client, on);
}

void DmaChannel::SetDirection(uint32_t direction)
{
    if (m_client != nullptr)
        m_client->Flush(m_client);
    m_direction = direction;
    m_current->length = 0;
    m_write = m_current;
    m_moved = 0;
}

uint32_t DmaChannel::QueuedDescriptors() const
{
    uint32_t n = 0;
    for (const TransferDescriptor* d = m_current; d != m_write; d = d->next)
        ++n;
    return n;
}

void DmaChannel::EmptyRing()
{
    for (uint32_t i = 0; i < m_ring_size; ++i)
        m_ring[i].length = m_ring[i].flags = 0;
    m_write = m_current;
    m_moved = 0;
}

void DmaChannel::WriteThroughBus(uint32_t page, uint32_t offset, uint32_t length)
{
    uint32_t i = 0;
    for (; i < length && ((offset + i) & 3) != 0; ++i)
        m_bus_master->RawWriteByte(m_bus_master, page, offset + i, m_bounce[i]);
    for (; i + 4 <= length; i += 4) {
        const uint32_t word = static_cast<uint32_t>(m_bounce[i]) | static_cast<uint32_t>(m_bounce[i + 1]) << 8 |
                              static_cast<uint32_t>(m_bounce[i + 2]) << 16 | static_cast<uint32_t>(m_bounce[i + 3]) << 24;
        m_bus_master->RawWriteWord(m_bus_master, page, offset + i, word);
    }
    for (; i < length; ++i)
        m_bus_master->RawWriteByte(m_bus_master, page, offset + i, m_bounce[i]);
}

void DmaChannel::Pump()
{
    // A request from inside a client callback only sets the flag: the running loop
    // below sees it.
    if (m_pumping || m_enabled == 0 || m_request == 0 || m_client == nullptr || m_bus_master == nullptr)
        return;
    m_pumping = true;
    uint32_t figure = m_moved;
    do {
        TransferDescriptor* d = m_current;
        if (d->length == 0)
            break;
        const uint32_t page = d->address >> 12;
        uint8_t* host = m_direction != 0 ? m_bus_master->WriteHook(m_bus_master, page)
                                         : m_bus_master->ReadHook(m_bus_master, page);
        // Memory whose writes are watched (a page holding translated code) lends a read
        // pointer only: the piece goes through the bounce buffer and the bus, whose
        // watcher sees it (and drops the translation).
        const bool watched =
            host == nullptr && m_direction != 0 && m_bus_master->ReadHook(m_bus_master, page) != nullptr;
        if (host == nullptr && !watched) {
            d->length = 0;  // no memory behind the page: the rest is dropped
        } else {
            const uint32_t offset = d->address & 0xFFF;
            uint32_t n = d->length;
            if (n > 4096 - offset)
                n = 4096 - offset;
            d->length -= n;
            d->address += n;
            m_moved += n;
            if (watched) {
                figure = m_client->ReadFromDevice(m_client, m_bounce, n, d->flags);
                WriteThroughBus(page, offset, n);
            } else {
                figure = m_direction != 0 ? m_client->ReadFromDevice(m_client, host + offset, n, d->flags)
                                          : m_client->WriteToDevice(m_client, host + offset, n, d->flags);
            }
        }
        if (d->length == 0 && d != m_write && d->flags == 0)
            m_current = d->next;
    } while (m_request != 0 && m_client != nullptr);
    m_pumping = false;
    if (figure < m_moved) {
        const uint32_t consumed = m_moved - figure;
        m_moved = figure;
        Drain(consumed);
    }
}
