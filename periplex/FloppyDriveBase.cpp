/*
 * Turns calls made through a plain record of function pointers into virtual calls on a drive
 * object, and carries the drive's late results back to its controller. The constructor fills the
 * record once; connecting hands its address to the controller, which from then on calls in through
 * it. Completions and index pulses go the other way, through the controller pointer that exists
 * only between a successful attach and the disconnect. The operations at the end answer at once
 * and never with PENDING, so no completion follows them.
 */
#include "periplex/FloppyDriveBase.h"

namespace {

// Recovers the object from the owner pointer the constructor stored; the call made on it is
// virtual, so a derived drive's override runs.
FloppyDriveBase* DriveOf(FloppyDeviceRecord* record)
{
    return static_cast<FloppyDriveBase*>(record->head.owner);
}

}  // namespace

FloppyDriveBase::FloppyDriveBase()
{
    m_device = {};
    m_device.head = {sizeof m_device, "FloppyDevice", this};
    m_device.Motor = [](FloppyDeviceRecord* r, uint32_t on) { return DriveOf(r)->Motor(on); };
    m_device.Status = [](FloppyDeviceRecord* r) { return DriveOf(r)->Status(); };
    m_device.SelectRate = [](FloppyDeviceRecord* r, uint8_t rate) { return DriveOf(r)->SelectRate(rate); };
    m_device.Specify = [](FloppyDeviceRecord* r, uint32_t step, uint32_t a, uint32_t b) {
        return DriveOf(r)->Specify(step, a, b);
    };
    m_device.DiscChanged = [](FloppyDeviceRecord* r) { return DriveOf(r)->DiscChanged(); };
    m_device.Abort = [](FloppyDeviceRecord* r) { return DriveOf(r)->Abort(); };
    m_device.Recalibrate = [](FloppyDeviceRecord* r) { return DriveOf(r)->Recalibrate(); };
    m_device.Seek = [](FloppyDeviceRecord* r, uint8_t cylinder, uint8_t head) {
        return DriveOf(r)->Seek(cylinder, head);
    };
    // The record passes the buffer before the ID, the virtual method takes the ID first; the
    // transfers below swap them likewise.
    m_device.ReadSector = [](FloppyDeviceRecord* r, uint8_t* buffer, SectorId id, uint32_t count) {
        return DriveOf(r)->ReadSector(id, buffer, count);
    };
    m_device.WriteSector = [](FloppyDeviceRecord* r, const uint8_t* buffer, SectorId id, uint32_t count) {
        return DriveOf(r)->WriteSector(id, buffer, count);
    };
    m_device.ReadId = [](FloppyDeviceRecord* r, SectorId* out) { return DriveOf(r)->ReadId(out); };
    m_device.FormatTrack = [](FloppyDeviceRecord* r, const uint8_t* buffer, SectorId parameters, uint32_t count) {
        return DriveOf(r)->FormatTrack(parameters, buffer, count);
    };
}

FloppyDriveBase::~FloppyDriveBase() = default;

int FloppyDriveBase::Connect()
{
    FloppyControllerRecord* controller = nullptr;
    if (FindPeers({Required(controller, "FloppyController")}) == 0)
        return 0;
    if (controller->AttachDrive(controller, &m_device) == 0)
        return FailConnect();
    // Stored only after the attach succeeded, so a refused drive has nothing to detach later.
    m_controller = controller;
    return 1;
}

int FloppyDriveBase::Disconnect()
{
    // Detaching needs the pointer, so it is cleared afterwards; a second call then skips the
    // detach and still returns 1.
    if (m_controller != nullptr)
        m_controller->DetachDrive(m_controller, &m_device);
    m_controller = nullptr;
    return 1;
}

void FloppyDriveBase::NotifyComplete(uint32_t result)
{
    if (m_controller != nullptr)
        m_controller->OperationComplete(m_controller, &m_device, result);
}

void FloppyDriveBase::NotifyIndex()
{
    if (m_controller != nullptr)
        m_controller->IndexPulse(m_controller, &m_device);
}

// The empty drive.
uint32_t FloppyDriveBase::Motor(uint32_t)
{
    return 0;
}
uint32_t FloppyDriveBase::Status()
{
    // No bit set: neither track 0 nor write protection is reported.
    return 0;
}
uint32_t FloppyDriveBase::SelectRate(uint8_t)
{
    return 0;
}
uint32_t FloppyDriveBase::Specify(uint32_t, uint32_t, uint32_t)
{
    return 0;
}
uint32_t FloppyDriveBase::DiscChanged()
{
    return 0;
}
uint32_t FloppyDriveBase::Abort()
{
    return 0;
}
uint32_t FloppyDriveBase::Recalibrate()
{
    return DriveResult::NO_DISC;
}
uint32_t FloppyDriveBase::Seek(uint8_t, uint8_t)
{
    return DriveResult::SEEK_FAILED;
}
uint32_t FloppyDriveBase::ReadSector(SectorId, uint8_t*, uint32_t)
{
    return DriveResult::NO_DISC;
}
uint32_t FloppyDriveBase::WriteSector(SectorId, const uint8_t*, uint32_t)
{
    return DriveResult::WRITE_PROTECTED;
}
uint32_t FloppyDriveBase::ReadId(SectorId*)
{
    // The caller's SectorId is left unwritten.
    return DriveResult::NO_DISC;
}
uint32_t FloppyDriveBase::FormatTrack(SectorId, const uint8_t*, uint32_t)
{
    return DriveResult::WRITE_PROTECTED;
}
