// The floppy contract: how drives and controllers, built apart, meet.
//
// A drive publishes a "FloppyDevice" record and, while it connects, attaches it to one
// of the four slots of the "FloppyController" it finds. The controller then drives it
// through the twelve operations below; a drive that answers DriveResult::PENDING reports
// the result later through OperationComplete, and every turn of the disc past the index
// hole through IndexPulse. Every call runs on the emulation thread.
//
// Header only: controllers and drives in other modules use these types as they are.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

// A sector address as the controller and the drive exchange it, passed by value. For
// FormatTrack the same bytes carry the format parameters (see FormatParameters).
struct SectorId {
    uint8_t cylinder;
    uint8_t head;
    uint8_t sector;     // R
    uint8_t size_code;  // N: the sector holds 128 << N bytes
    uint8_t gap_length;
    uint8_t end_of_track;  // last sector number on the track
    uint8_t data_length;
};
static_assert(sizeof(SectorId) == 7);

// The meaning of the SectorId bytes handed to FormatTrack.
namespace FormatParameters {
inline uint8_t Head(const SectorId& id)
{
    return id.head;
}
inline uint8_t SectorsPerTrack(const SectorId& id)
{
    return id.sector;
}
inline uint8_t SizeCode(const SectorId& id)
{
    return id.size_code;
}
inline uint8_t Fill(const SectorId& id)
{
    return id.end_of_track;
}
}  // namespace FormatParameters

// What the operations answer, and what OperationComplete carries.
namespace DriveResult {
inline constexpr uint32_t DONE = 0;
inline constexpr uint32_t PENDING = 1;        // OperationComplete follows
inline constexpr uint32_t NO_DATA_WRITE = 3;  // a write addressed a cylinder or sector that is not there
inline constexpr uint32_t SEEK_FAILED = 4;
inline constexpr uint32_t DATA_ERROR = 5;
inline constexpr uint32_t NO_DATA = 6;  // no image, wrong rate, beyond the disc or the image
inline constexpr uint32_t MISSING_ADDRESS_MARK = 7;
inline constexpr uint32_t BAD_CYLINDER = 8;
inline constexpr uint32_t NO_DISC = 9;
inline constexpr uint32_t WRITE_PROTECTED = 10;
inline constexpr uint32_t END_OF_CYLINDER = 11;  // sector number not on this track
inline constexpr uint32_t WRONG_CYLINDER = 12;   // the ID's cylinder is not the one under the head
}  // namespace DriveResult

// Status bits of the Status operation.
namespace DriveStatus {
inline constexpr uint32_t TRACK0 = 1u << 0;
inline constexpr uint32_t WRITE_PROTECTED = 1u << 1;
inline constexpr uint32_t HEAD1 = 1u << 2;
}  // namespace DriveStatus

// "FloppyDevice": one per drive, owned by the drive.
struct FloppyDeviceRecord {
    InterfaceRecord head;
    uint32_t (*Motor)(FloppyDeviceRecord* record, uint32_t on);
    uint32_t (*Status)(FloppyDeviceRecord* record);
    uint32_t (*SelectRate)(FloppyDeviceRecord* record, uint8_t rate);
    // The controller's specify data: step code, then 2 and 15.
    uint32_t (*Specify)(FloppyDeviceRecord* record, uint32_t step, uint32_t a, uint32_t b);
    // 1 when the disc was changed since the last seek.
    uint32_t (*DiscChanged)(FloppyDeviceRecord* record);
    // Drops a pending ReadId.
    uint32_t (*Abort)(FloppyDeviceRecord* record);
    uint32_t (*Recalibrate)(FloppyDeviceRecord* record);
    uint32_t (*Seek)(FloppyDeviceRecord* record, uint8_t cylinder, uint8_t head);
    // The buffer holds at least count bytes.
    uint32_t (*ReadSector)(FloppyDeviceRecord* record, uint8_t* buffer, SectorId id, uint32_t count);
    uint32_t (*WriteSector)(FloppyDeviceRecord* record, const uint8_t* buffer, SectorId id, uint32_t count);
    // Fills *out (size code now, sector number with the completion); PENDING when it will.
    uint32_t (*ReadId)(FloppyDeviceRecord* record, SectorId* out);
    // buffer: count bytes of 4-byte sector headers (cylinder, head, R, N).
    uint32_t (*FormatTrack)(FloppyDeviceRecord* record, const uint8_t* buffer, SectorId parameters, uint32_t count);
};

// "FloppyController": one per controller, owned by the controller.
struct FloppyControllerRecord {
    InterfaceRecord head;
    // 1 attached; 0 when no slot is free.
    uint32_t (*AttachDrive)(FloppyControllerRecord* record, FloppyDeviceRecord* drive);
    // 1 detached; 0 when the drive was not attached.
    uint32_t (*DetachDrive)(FloppyControllerRecord* record, FloppyDeviceRecord* drive);
    void (*OperationComplete)(FloppyControllerRecord* record, FloppyDeviceRecord* drive, uint32_t result);
    void (*IndexPulse)(FloppyControllerRecord* record, FloppyDeviceRecord* drive);
};

// "FloppyImage" (the front end's Insert Floppy) and a drive's own name: changes the disc.
struct FloppyImageRecord {
    InterfaceRecord head;
    // path null ejects. 1 when an image is inserted now, else 0.
    uint32_t (*ChangeImage)(FloppyImageRecord* record, const char* path);
};
