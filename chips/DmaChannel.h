// DmaChannel: a channel that moves blocks of guest memory to or from a host-side device.
//
// The chip model (the IOMD's register block) fills a ring of transfer descriptors with
// QueueBuffer. The device side is a client that claims the channel through its published
// record and asks for data with SetRequest; the pump then hands the queued memory to the
// client in pieces that never cross a 4 KB page, as direct host pointers. The client
// answers each piece with the number of bytes it still holds unconsumed; the channel
// counts what it handed over, and only what the client reports consumed reaches the chip
// model, through the virtual Drain.
//
// Safety: the ring refuses a buffer when it is full instead of overwriting the
// descriptor being moved, whatever the guest writes; a client that asks for more from
// inside its own callback does not re-enter the pump (the running pump carries on while
// the request stays set).
//
// Lifecycle: Initialise publishes the channel record (under the constructor's name);
// Connect needs "PhysicalBusMaster"; Reset disables the channel and empties the ring.
// Emulation thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/Component.h"

struct PhysicalBusMasterRecord;

// The record a client hands to Claim. Each transfer call gets a host pointer to the
// piece, its length and the descriptor's flags, and answers the bytes the client still
// holds unconsumed, this piece included.
struct DmaClient {
    InterfaceRecord head;  // name "", owner the client
    // Device to memory: fill `length` bytes of guest memory.
    uint32_t (*ReadFromDevice)(DmaClient* record, uint8_t* host, uint32_t length, uint32_t flags);
    // Memory to device: take `length` bytes of guest memory.
    uint32_t (*WriteToDevice)(DmaClient* record, uint8_t* host, uint32_t length, uint32_t flags);
    void (*EnableChanged)(DmaClient* record, uint32_t on);
    // Drop queued data: the channel was cleared.
    void (*Flush)(DmaClient* record);
};

// The channel record, published under the channel's name ("SoundDma0", ...).
struct DmaChannelRecord {
    InterfaceRecord head;
    // 1 when the channel was free or the client already holds it; 0 when another does.
    uint32_t (*Claim)(DmaChannelRecord* record, DmaClient* client);
    // 1 when the client held it (its request is dropped); else 0.
    uint32_t (*Release)(DmaChannelRecord* record, DmaClient* client);
    // The client wants data (nonzero) or no more; runs the pump.
    void (*SetRequest)(DmaChannelRecord* record, uint32_t on);
    // The bytes the client still holds; what it consumed since is drained to the chip.
    void (*Acknowledge)(DmaChannelRecord* record, uint32_t bytes_queued);
};

struct TransferDescriptor {
    uint32_t address;  // guest physical address of the next byte to move
    uint32_t length;   // bytes still to move; 0 = empty
    uint32_t flags;    // nonzero = stop: the channel stays here once this one is used up
    TransferDescriptor* next;
};

class DmaChannel : public Component {
public:
    // A ring of `entries` + 1 descriptors: at most `entries` are queued at once.
    DmaChannel(const char* name, uint32_t entries);
    ~DmaChannel() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    // Record operations.
    uint32_t Claim(DmaClient* client);
    uint32_t Release(DmaClient* client);
    void SetRequest(uint32_t on);
    void Acknowledge(uint32_t bytes_queued);

    // For the chip model. QueueBuffer answers 1, or 0 when the ring is full (the buffer
    // is not queued); either way it runs the pump.
    uint32_t QueueBuffer(uint32_t address, uint32_t length, uint32_t flags);
    // Tells the client; does not run the pump.
    void SetEnable(uint32_t on);
    // Flushes the client and empties the ring.
    void SetDirection(uint32_t direction);

    uint32_t Enabled() const { return m_enabled; }
    uint32_t Direction() const { return m_direction; }
    uint32_t Request() const { return m_request; }
    uint32_t Moved() const { return m_moved; }
    DmaClient* Client() const { return m_client; }
    // Descriptors queued and not yet moved (a stopped descriptor counts until cleared).
    uint32_t QueuedDescriptors() const;
    const TransferDescriptor* CurrentDescriptor() const { return m_current; }

protected:
    // The client consumed this many more bytes.
    virtual void Drain(uint32_t bytes) = 0;

private:
    void Pump();
    void EmptyRing();
    void WriteThroughBus(uint32_t page, uint32_t offset, uint32_t length);

    std::unique_ptr<TransferDescriptor[]> m_ring;
    uint32_t m_ring_size;
    TransferDescriptor* m_write;
    TransferDescriptor* m_current;
    uint32_t m_moved;
    uint32_t m_direction;
    uint32_t m_enabled;
    uint32_t m_request;
    DmaClient* m_client;
    std::string m_name;
    DmaChannelRecord m_record;
    PhysicalBusMasterRecord* m_bus_master;
    bool m_pumping;
    // A device-to-memory piece for a page that lends no write pointer (its writes are
    // watched, as a page of translated code is): filled here, then written through the
    // bus.
    uint8_t m_bounce[4096];
};
