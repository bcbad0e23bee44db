// FloppyDriveBase: the base of every floppy drive. It owns the drive's "FloppyDevice"
// record, whose functions call the virtual operations below, and attaches the record to
// the controller it finds while connecting.
//
// The default operations are the empty drive: no disc, nothing to read, nothing to
// write. Each controller embeds one, never connected, to fill its free slots.
//
// Lifecycle:
//   Connect     finds "FloppyController" (occurrence 0) and attaches; 0 when there is
//               none or it has no free slot (no pointer kept)
//   Disconnect  detaches and forgets the controller
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/Component.h"
#include "periplex/FloppyDevice.h"

class FloppyDriveBase : public Component {
public:
    FloppyDriveBase();
    ~FloppyDriveBase() override;

    int Connect() override;
    int Disconnect() override;

    // The contract's operations, in the record's order; the transfers take the ID first.
    virtual uint32_t Motor(uint32_t on);
    virtual uint32_t Status();
    virtual uint32_t SelectRate(uint8_t rate);
    virtual uint32_t Specify(uint32_t step, uint32_t a, uint32_t b);
    virtual uint32_t DiscChanged();
    virtual uint32_t Abort();
    virtual uint32_t Recalibrate();
    virtual uint32_t Seek(uint8_t cylinder, uint8_t head);
    virtual uint32_t ReadSector(SectorId id, uint8_t* buffer, uint32_t count);
    virtual uint32_t WriteSector(SectorId id, const uint8_t* buffer, uint32_t count);
    virtual uint32_t ReadId(SectorId* out);
    virtual uint32_t FormatTrack(SectorId parameters, const uint8_t* buffer, uint32_t count);

    FloppyDeviceRecord* DeviceRecord() { return &m_device; }

    // A controller's drive slots, whose free entries hold this (empty) drive. TakeSlot
    // puts the drive in the first free slot: 1, or 0 when it is null or none is free.
    template <size_t N>
    uint32_t TakeSlot(FloppyDeviceRecord* (&slots)[N], FloppyDeviceRecord* drive)
    {
        if (drive == nullptr)
            return 0;
        for (FloppyDeviceRecord*& slot : slots) {
            if (slot == DeviceRecord()) {
                slot = drive;
                return 1;
            }
        }
        return 0;
    }
    // Frees the drive's slot: 1, or 0 when no slot holds it or it is this drive.
    template <size_t N>
    uint32_t FreeSlot(FloppyDeviceRecord* (&slots)[N], FloppyDeviceRecord* drive)
    {
        for (FloppyDeviceRecord*& slot : slots) {
            if (slot == drive && drive != DeviceRecord()) {
                slot = DeviceRecord();
                return 1;
            }
        }
        return 0;
    }
    FloppyControllerRecord* Controller() const { return m_controller; }

protected:
    // Reports a late result (of a PENDING operation) and an index pulse to the
    // controller; nothing while detached.
    void NotifyComplete(uint32_t result);
    void NotifyIndex();

    FloppyDeviceRecord m_device;
    FloppyControllerRecord* m_controller = nullptr;
};
