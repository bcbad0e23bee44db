// How IDE discs and the IDE channel of the super I/O chips meet.
//
// The channel publishes "IdeController": five operations and the task file, which the
// attached discs read and write in place. A disc hands its own "IdeDisc" record to
// AttachDrive (it is not published); the channel calls it when the guest selects the
// disc, writes a command, releases a soft reset or has moved a whole transfer buffer.
// Every call runs on the emulation thread.
//
// Header only: discs in other modules use these types as they are.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

struct IdeDiscRecord {
    InterfaceRecord head;
    void (*SoftReset)(IdeDiscRecord* record);
    // The guest selected this disc (on 1) or another one (on 0).
    void (*Select)(IdeDiscRecord* record, uint32_t on);
    void (*Command)(IdeDiscRecord* record, uint8_t command);
    // The guest has moved the whole transfer buffer.
    void (*Continue)(IdeDiscRecord* record);
};

// Task file status and error bits.
namespace IdeStatus {
inline constexpr uint8_t ERROR = 0x01;
inline constexpr uint8_t DATA_REQUEST = 0x08;
inline constexpr uint8_t SEEK_COMPLETE = 0x10;
inline constexpr uint8_t WRITE_FAULT = 0x20;
inline constexpr uint8_t READY = 0x40;
}  // namespace IdeStatus
namespace IdeError {
inline constexpr uint8_t ABORTED = 0x04;
inline constexpr uint8_t NOT_FOUND = 0x10;
}  // namespace IdeError

struct IdeControllerRecord {
    InterfaceRecord head;
    // position 0 or 1, or negative for the first free one. 1 attached; 0 when the
    // position is taken, out of range or none is free.
    uint32_t (*AttachDrive)(IdeControllerRecord* record, IdeDiscRecord* drive, int32_t position);
    // 1 detached; 0 when the disc was not attached.
    uint32_t (*DetachDrive)(IdeControllerRecord* record, IdeDiscRecord* drive);
    // The data the guest will write (SetWriteBuffer) or read (SetReadBuffer) through the
    // data port: count bytes at buffer, which stays valid until Continue or the next
    // buffer.
    void (*SetWriteBuffer)(IdeControllerRecord* record, uint8_t* buffer, uint32_t count);
    void (*SetReadBuffer)(IdeControllerRecord* record, uint8_t* buffer, uint32_t count);
    void (*RaiseInterrupt)(IdeControllerRecord* record);
    // The task file.
    uint16_t cylinder;  // low byte: cylinder low register; high byte: cylinder high
    uint8_t sector_number;
    uint8_t sector_count;
    uint8_t drive_head;  // bit 4 position; bits 5-6 sector size code; bits 0-3 head
    uint8_t error;
    uint8_t features;
    uint8_t status;
};
