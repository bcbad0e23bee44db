// Floppy1772 ("1772Floppy"): the WD1772 floppy controller of the Archimedes machines,
// its registers on one page of the bus ("base" default 0x3310000), command completion
// (INTRQ) on FIQ line 1, data request (DRQ) on FIQ line 0 and disc changed on IRQ line
// 12. Drive select, side and motor come from latch A, the controller reset from latch B,
// both through "ArchimedesLatches". Up to four drives attach through the floppy
// contract; free slots hold the empty drive.
//
// The controller keeps no time: the drive answers at once or completes later (ReadId as
// the disc turns), and the guest paces the data through the data register. Before a
// sector command it learns the IDs of the track under the head (the track scan) and
// keeps them in a one-track cache.
//
// Records: "FloppyController" (published); FIQ and IRQ lines, two "Latch18" latch
// listeners (claimed and registered at Connect).
// Lifecycle:
//   Initialise  publishes "FloppyController", fills the slots with the empty drive, reads
//               "base" and "range"
//   Connect     needs "FIQInterrupt", "IRQInterrupt", "IocControl", "ArchimedesLatches";
//               claims the lines, registers latch B (0x18) and latch A (0x40), maps
//   Reset       idle, track register 2, disc changed (IRQ 12 asserted)
//   Disconnect  releases, unregisters, unmaps
#pragma once

#include <cstdint>

#include "chips/InterruptLine.h"
#include "chips/IocRecords.h"
#include "chips/LatchRecords.h"
#include "framework/PhysicalBusDevice.h"
#include "periplex/FloppyDriveBase.h"

class Floppy1772 : public PhysicalBusDevice {
public:
    static constexpr uint32_t BASE = 0x3310000;
    static constexpr uint32_t RANGE = 0x1000;
    static constexpr uint32_t DRIVE_SLOTS = 4;
    static constexpr uint32_t BUFFER_SIZE = 2048;
    static constexpr uint8_t MAX_SECTOR = 240;     // the cache holds sectors 0-240
    static constexpr uint32_t TRACK_SCAN = 0x100;  // pseudo-command

    // Status bits.
    static constexpr uint8_t BUSY = 0x01;
    static constexpr uint8_t DATA_REQUEST = 0x02;
    static constexpr uint8_t TRACK0 = 0x04;
    static constexpr uint8_t NOT_FOUND = 0x10;  // record not found / seek error
    static constexpr uint8_t WRITE_PROTECT = 0x40;

    // Command states.
    enum State : uint8_t {
        IDLE = 0,
        STARTED = 1,
        FINISHING = 2,
        WAIT_SEEK = 3,
        WAIT_VERIFY = 4,
        LOOK_UP = 5,
        WAIT_ADDRESS = 6,
        DATA_OUT = 7,
        READ_DONE = 8,
        SECTOR_READ = 9,
        DATA_IN = 10,
        BUFFER_FULL = 11,
        SECTOR_WRITTEN = 12,
        SCANNING = 13,
    };

    Floppy1772();
    ~Floppy1772() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;

    // "FloppyController".
    uint32_t AttachDrive(FloppyDeviceRecord* drive);
    uint32_t DetachDrive(FloppyDeviceRecord* drive);
    void OperationComplete(FloppyDeviceRecord* drive, uint32_t result);
    void IndexPulse(FloppyDeviceRecord* drive);

    // Latch listeners.
    void LatchAChanged(uint8_t value);
    void LatchBChanged(uint8_t value);

    FloppyControllerRecord* ControllerRecord() { return &m_controller; }
    uint8_t StatusRegister() const { return m_status; }
    uint8_t TrackRegister() const { return m_track; }
    uint8_t CommandState() const { return m_state; }
    uint8_t PhysicalCylinder() const { return m_cylinder; }
    uint8_t Side() const { return m_side; }
    bool CacheValid() const { return m_cache.valid != 0; }
    // The gap length handed to the drive for a size code.
    uint8_t GapLength(uint8_t size_code) const;

private:
    struct CachedId {
        SectorId id;
        bool present;
    };
    struct TrackIdCache {
        uint32_t valid;
        uint8_t highest;
        CachedId slots[MAX_SECTOR + 1];
    };

    // Register writes and the command steps.
    void WriteCommand(uint8_t value);
    uint8_t ReadData();
    void WriteData(uint8_t value);
    // Runs the current command's step function with a drive result.
    void Step(uint32_t result);
    void StepRestore(uint32_t result);
    void StepSeek(uint32_t result);
    void StepStep(uint32_t result);
    void StepRead(uint32_t result);
    void StepWrite(uint32_t result);
    void StepReadAddress(uint32_t result);
    void StepTrackScan(uint32_t result);
    void StartTrackScan();
    // A verify ReadId for the type I commands: the ID of the track under the head.
    uint32_t Verify();
    // WAIT_SEEK of the type I commands: a failed seek (when it can fail) ends NOT_FOUND,
    // else the verify starts when asked for. Answers true while the verify is pending.
    bool AfterSeek(uint32_t& result, bool seek_can_fail);
    // WAIT_VERIFY: NOT_FOUND unless the ID read names `cylinder`.
    void AfterVerify(uint32_t result, uint8_t cylinder);
    // The cached ID of the sector register's sector, or null when the command must end
    // with NOT_FOUND (not on the track, or larger than the buffer).
    const CachedId* AddressedSector() const;
    void PrepareWorkId(const CachedId& slot);
    void Finish();

    void SetTrack(uint8_t value);
    void SetSide(uint8_t side);
    void SetDiscChanged(bool changed);
    void SetStepRate(uint8_t rate);
    void InvalidateCache() { m_cache.valid = 0; }
    void RaiseIntrq();
    void LowerIntrq();
    void RaiseDrq();
    void LowerDrq();
    void ControllerReset();

    // Registers.
    uint8_t m_status = 0;
    uint8_t m_track = 0;
    uint8_t m_sector = 0;
    uint8_t m_data = 0;
    uint32_t m_command = 0;
    uint8_t m_state = IDLE;
    uint32_t m_saved_command = 0;
    uint8_t m_saved_state = IDLE;

    uint8_t m_cylinder = 0;   // where the controller believes the head is
    uint8_t m_direction = 1;  // 1 inwards, 0 outwards
    uint8_t m_side = 0;
    uint8_t m_step_rate = 4;  // last code given to the drive; 4: none yet
    uint8_t m_latch_a = 0;
    bool m_reset_hold = false;
    bool m_disc_changed = false;
    bool m_interrupt_on_index = false;
    bool m_immediate_interrupt = false;

    SectorId m_work{};
    uint8_t m_buffer[BUFFER_SIZE] = {};
    uint32_t m_length = 0;
    uint32_t m_index = 0;
    const uint8_t* m_gaps;

    FloppyDeviceRecord* m_slots[DRIVE_SLOTS];
    FloppyDeviceRecord* m_drive;
    FloppyDriveBase m_empty;
    TrackIdCache m_cache{};
    uint16_t m_skipped = 0;  // sector numbers 241-255 seen by the running scan

    InterruptLine m_intrq;
    InterruptLine m_drq;
    InterruptLine m_changed_line;
    LatchListenerRecord m_latch_b_listener;
    LatchListenerRecord m_latch_a_listener;
    FloppyControllerRecord m_controller;
    InterruptRecord* m_fiq = nullptr;
    InterruptRecord* m_irq = nullptr;
    IocControlRecord* m_ioc_control = nullptr;
    ArchimedesLatchesRecord* m_latches = nullptr;
    bool m_lines_claimed = false;
};
