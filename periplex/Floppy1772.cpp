// The WD1772 sits on the IOC's external bus: four byte-wide registers chosen by address
// bits 2-3, INTRQ and DRQ wired to FIQ inputs, and the drive interface (select, side,
// motor) driven from latch A rather than from the chip. A command is a step function
// over numbered states; it runs from the command write and resumes when the drive
// completes or the guest has moved the last data byte.
//
// Checks and limits: a sector number above 240 is never in the ID cache
// (the command ends with NOT_FOUND) and the track scan skips such IDs, ending when one
// of them comes round again; a sector whose size code overflows the 2,048-byte buffer
// ends the command with NOT_FOUND before any transfer; the gap table is indexed only
// with size codes 0-7; a drive failure during a sector transfer sets NOT_FOUND (or
// WRITE_PROTECT) instead of ending silently; a type I verify asks for the ID under the
// head (physical cylinder, side), so the ID's cylinder is never stale; changing the
// selected drive or detaching it forgets the ID cache and never leaves a dangling drive;
// a completion from a drive that is not selected is ignored; ForceInterrupt and a reset
// also clear the data-request status bit with the DRQ line.
#include "periplex/Floppy1772.h"

#include <algorithm>
#include <cstring>

namespace {

// Gap lengths by size code: after a component reset, and from the first latch B write.
constexpr uint8_t RESET_GAPS[8] = {0, 14, 27, 27, 153, 200, 200, 0};
constexpr uint8_t LATCH_GAPS[8] = {7, 9, 27, 71, 200, 200, 0, 0};
// Step-rate codes for the drive's Specify, by the command's rate bits.
constexpr uint32_t STEP_CODES[4] = {13, 14, 15, 14};
constexpr uint8_t MAX_BUFFERED_SIZE_CODE = 4;  // 128 << 4 = 2,048 bytes

constexpr uint8_t VERIFY = 0x04;
constexpr uint8_t UPDATE = 0x10;
// The same bit as UPDATE, read differently by command type: 0x50 is a StepIn that updates the
// track register, 0x90 a ReadSector that goes on to the next sector.
constexpr uint8_t MULTIPLE = 0x10;
constexpr uint8_t INTERRUPT_ON_INDEX = 0x04;
constexpr uint8_t IMMEDIATE_INTERRUPT = 0x08;

constexpr uint8_t LATCH_A_SELECTS = 0x0F;  // active low, one per drive
constexpr uint8_t LATCH_A_SIDE = 0x10;     // 0: side 1
constexpr uint8_t LATCH_A_MOTOR = 0x20;    // active low
constexpr uint8_t LATCH_B_RUN = 0x08;      // 0 holds the controller in reset
constexpr uint8_t DOUBLE_DENSITY_RATE = 2;

// The record entries are plain function pointers and carry no object, so the controller is
// recovered from the owner pointer that the constructor stores in the record's head.
Floppy1772* Owner(FloppyControllerRecord* record)
{
    return static_cast<Floppy1772*>(record->head.owner);
}

Floppy1772* Owner(LatchListenerRecord* record)
{
    return static_cast<Floppy1772*>(record->head.owner);
}

}  // namespace

ComponentClass& Floppy1772::Class()
{
    static ComponentClass c(&MakeComponent<Floppy1772>, "1772Floppy");
    return c;
}

ComponentClassRecord* Floppy1772::GetClass()
{
    return Class().Record();
}

Floppy1772::Floppy1772() : PhysicalBusDevice(BASE, RANGE), m_gaps(RESET_GAPS)
{
    // Empty slots hold the placeholder drive's record instead of null. m_drive is called
    // throughout without a null test, so whatever is put in a slot or in m_drive must be a usable
    // record.
    for (FloppyDeviceRecord*& slot : m_slots)
        slot = m_empty.DeviceRecord();
    m_drive = m_empty.DeviceRecord();
    m_intrq = {{sizeof m_intrq, "", this}, 0, 0, 0};
    m_drq = {{sizeof m_drq, "", this}, 0, 0, 0};
    m_changed_line = {{sizeof m_changed_line, "", this}, 0, 0, 0};
    m_latch_b_listener = {{sizeof m_latch_b_listener, "Latch18", this},
                          [](LatchListenerRecord* r, uint32_t a, uint32_t value, uint32_t b) {
                              Owner(r)->LatchBChanged(static_cast<uint8_t>(value));
                              // Latch B is shared: the call goes on down the chain.
                              if (r->next != nullptr)
                                  r->next->Changed(r->next, a, value, b);
                          },
                          0,
                          nullptr};
    m_latch_a_listener = {{sizeof m_latch_a_listener, "Latch18", this},
                          [](LatchListenerRecord* r, uint32_t, uint32_t value, uint32_t) {
                              Owner(r)->LatchAChanged(static_cast<uint8_t>(value));
                          },
                          0,
                          nullptr};
    m_controller.head = {sizeof m_controller, "FloppyController", this};
    m_controller.AttachDrive = [](FloppyControllerRecord* r, FloppyDeviceRecord* drive) {
        return Owner(r)->AttachDrive(drive);
    };
    m_controller.DetachDrive = [](FloppyControllerRecord* r, FloppyDeviceRecord* drive) {
        return Owner(r)->DetachDrive(drive);
    };
    m_controller.OperationComplete = [](FloppyControllerRecord* r, FloppyDeviceRecord* drive, uint32_t result) {
        Owner(r)->OperationComplete(drive, result);
    };
    m_controller.IndexPulse = [](FloppyControllerRecord* r, FloppyDeviceRecord* drive) { Owner(r)->IndexPulse(drive); };
}

Floppy1772::~Floppy1772() = default;

int Floppy1772::Initialise()
{
    PublishInterface(&m_controller);
    // Puts the placeholder back in each slot, so a drive has to attach after this call to be found
    // by the latch A selection.
    for (FloppyDeviceRecord*& slot : m_slots)
        slot = m_empty.DeviceRecord();
    m_drive = m_empty.DeviceRecord();
    return PhysicalBusDevice::Initialise();
}

int Floppy1772::Connect()
{
    // A missing peer ends the connection before a line is claimed or a listener registered, and
    // m_lines_claimed stays as it was.
    if (FindPeers({Required(m_fiq, "FIQInterrupt"), Required(m_irq, "IRQInterrupt"),
                   Required(m_ioc_control, "IocControl"), Required(m_latches, "ArchimedesLatches")}) == 0)
        return 0;
    m_fiq->Claim(m_fiq, &m_intrq, FiqLine::FLOPPY_INTERRUPT);
    m_fiq->Claim(m_fiq, &m_drq, FiqLine::FLOPPY_DATA);
    m_irq->Claim(m_irq, &m_changed_line, IrqLine::FLOPPY);
    m_lines_claimed = true;
    m_latches->Register(m_latches, &m_latch_b_listener, LatchAddress::LATCH_B);
    m_latches->Register(m_latches, &m_latch_a_listener, LatchAddress::LATCH_A);
    return PhysicalBusDevice::Connect();
}

int Floppy1772::Disconnect()
{
    // Lines are released only if Connect got as far as claiming them. This has to come before the
    // peer pointers are cleared below; once they are null, the raise and lower helpers do nothing.
    if (m_lines_claimed) {
        m_fiq->Release(m_fiq, &m_intrq);
        m_fiq->Release(m_fiq, &m_drq);
        m_irq->Release(m_irq, &m_changed_line);
        m_lines_claimed = false;
    }
    if (m_latches != nullptr) {
        m_latches->Unregister(m_latches, &m_latch_b_listener, LatchAddress::LATCH_B);
        m_latches->Unregister(m_latches, &m_latch_a_listener, LatchAddress::LATCH_A);
    }
    m_fiq = m_irq = nullptr;
    m_ioc_control = nullptr;
    m_latches = nullptr;
    return PhysicalBusDevice::Disconnect();
}

int Floppy1772::Reset()
{
    m_state = IDLE;
    m_interrupt_on_index = false;
    // Must be cleared before LowerIntrq is called below, which leaves the line up while this flag
    // is set.
    m_immediate_interrupt = false;
    m_reset_hold = false;
    // Set directly, without touching the line, so that SetDiscChanged(true) at the end counts as a
    // change and asserts the line even if a disc change was already flagged before the reset.
    m_disc_changed = false;
    // The next latch A write is compared with this 0. A write of 0x2E (drive 0, motor off) differs
    // in the select and motor bits and so selects its drive afresh.
    m_latch_a = 0;
    m_status = 0;
    m_data = 0;
    m_side = 0;
    InvalidateCache();
    SetTrack(2);
    m_drive = m_empty.DeviceRecord();
    m_cylinder = 2;
    m_sector = 0;
    m_gaps = RESET_GAPS;
    m_step_rate = 4;
    m_length = 0;
    m_index = 0;
    m_direction = 1;
    LowerDrq();
    LowerIntrq();
    SetDiscChanged(true);
    return 1;
}

uint8_t Floppy1772::GapLength(uint8_t size_code) const
{
    // Codes 0-7 index the table in force; a larger code, which an ID read from a disc may hold,
    // gives 0 instead of a read past the table.
    return size_code < 8 ? m_gaps[size_code] : 0;
}

// Registers ------------------------------------------------------------------------

void Floppy1772::WriteByte(uint32_t, uint32_t offset, uint32_t value)
{
    const uint8_t byte = static_cast<uint8_t>(value);
    // Only address bits 2-3 count, so the four registers repeat every 16 bytes: offset 0x14
    // reaches the track register just as 0x04 does.
    switch (offset & 0xC) {
    case 0x0:
        WriteCommand(byte);
        break;
    case 0x4:
        // Goes through SetTrack because the cached sector IDs were scanned for the old track
        // value; storing the byte directly would leave them in use for the new one.
        SetTrack(byte);
        break;
    case 0x8:
        m_sector = byte;
        break;
    default:
        WriteData(byte);
        break;
    }
}

uint8_t Floppy1772::ReadByte(uint32_t, uint32_t offset)
{
    switch (offset & 0xC) {
    case 0x0:
        // Reading the status acknowledges the command's interrupt, except after an immediate
        // ForceInterrupt, when LowerIntrq holds the line.
        LowerIntrq();
        return m_status;
    case 0x4:
        return m_track;
    case 0x8:
        return m_sector;
    default:
        return ReadData();
    }
}

uint8_t Floppy1772::ReadData()
{
    if (m_state != DATA_OUT)
        return 0xFF;
    // The byte is taken out before Step runs below: in a multiple read, Step may start the next
    // sector at once and overwrite the buffer.
    const uint8_t value = m_buffer[m_index++];
    // With a 1,024-byte sector the 1,024th read brings m_index to 1,024. The index is rewound and
    // the command resumes in READ_DONE, inside the guest's own register read.
    if (m_index >= m_length) {
        m_index = 0;
        m_state = READ_DONE;
        Step(DriveResult::DONE);
    }
    return value;
}

void Floppy1772::WriteData(uint8_t value)
{
    // Kept in any state, not just during a transfer, because Seek takes its target track from
    // here. The bytes of a sector write pass through it too.
    m_data = value;
    if (m_state != DATA_IN)
        return;
    m_buffer[m_index++] = value;
    // The last byte of the sector resumes StepWrite in BUFFER_FULL, which is where the drive is
    // first asked to write; until then the data is only collected.
    if (m_index >= m_length) {
        m_index = 0;
        m_state = BUFFER_FULL;
        Step(DriveResult::DONE);
    }
}

void Floppy1772::WriteCommand(uint8_t value)
{
    if ((value & 0xF0) == 0xD0) {
        // ForceInterrupt: taken whatever is running.
        m_immediate_interrupt = (value & IMMEDIATE_INTERRUPT) != 0;
        // Both conditions are replaced by each ForceInterrupt: 0xD4 arms the index pulse, 0xD8 the
        // immediate interrupt, and 0xD0 clears the two flags.
        m_interrupt_on_index = (value & INTERRUPT_ON_INDEX) != 0;
        m_drive->Abort(m_drive);
        m_status &= static_cast<uint8_t>(~(BUSY | DATA_REQUEST));
        LowerDrq();
        // With the state idle, a completion that the aborted drive operation still reports is
        // dropped by OperationComplete.
        m_state = IDLE;
        RaiseIntrq();
        return;
    }
    // Any other command is ignored while one is running; the guest has to wait for the end or
    // force an interrupt first.
    if (m_state != IDLE)
        return;
    // An assignment, not an OR: the error and TRACK0 bits of the previous command are dropped
    // here, and the step functions only add to what is left.
    m_status = BUSY;
    m_command = value;
    LowerIntrq();
    m_state = STARTED;
    Step(DriveResult::DONE);
}

// Resumes the current command. It is entered from the command write, from the last data byte, from
// a drive completion and from the end of a track scan. The result is that of the drive operation
// just finished, or DONE where there was none. A step function loops through its states until it
// has to wait for the drive or the guest, or has finished, so a drive that answers at once and one
// that answers later take the same path.
void Floppy1772::Step(uint32_t result)
{
    // Tested before the high bits are decoded, since the scan is an internal command that borrows
    // m_command while the guest's own command is put aside.
    if (m_command == TRACK_SCAN) {
        StepTrackScan(result);
        return;
    }
    switch (m_command >> 4) {
    case 0x0:
        StepRestore(result);
        break;
    case 0x1:
        StepSeek(result);
        break;
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        StepStep(result);
        break;
    case 0x8:
    case 0x9:
        StepRead(result);
        break;
    case 0xA:
    case 0xB:
        StepWrite(result);
        break;
    case 0xC:
        StepReadAddress(result);
        break;
    default:
        // ReadTrack and WriteTrack are not supported.
        m_status |= (m_command >> 4) == 0xE ? NOT_FOUND : WRITE_PROTECT;
        m_status &= static_cast<uint8_t>(~BUSY);
        m_state = IDLE;
        RaiseIntrq();
        break;
    }
}

// Type I commands ------------------------------------------------------------------

uint32_t Floppy1772::Verify()
{
    // Uses the physical cylinder, not the track register, which still holds its old value here:
    // the commands update it only in FINISHING. The drive leaves the ID it reads in m_work for
    // AfterVerify.
    m_work.cylinder = m_cylinder;
    m_work.head = m_side;
    m_state = WAIT_VERIFY;
    return m_drive->ReadId(m_drive, &m_work);
}

// Chooses what follows head movement: an error end, a verify or a plain end. True means the verify
// is pending and the caller must return. The result is passed by reference so that a verify
// answered at once reaches the caller's WAIT_VERIFY state in the same loop.
bool Floppy1772::AfterSeek(uint32_t& result, bool seek_can_fail)
{
    if (seek_can_fail && result != DriveResult::DONE) {
        m_status |= NOT_FOUND;
        m_state = FINISHING;
    } else if ((m_command & VERIFY) != 0) {
        result = Verify();
        return result == DriveResult::PENDING;
    } else {
        m_state = FINISHING;
    }
    return false;
}

void Floppy1772::AfterVerify(uint32_t result, uint8_t cylinder)
{
    // An unreadable ID and an ID naming another cylinder look the same to the guest. The expected
    // cylinder comes from the command: 0 for Restore, the data register for Seek, the head
    // position for the steps.
    if (result != DriveResult::DONE || m_work.cylinder != cylinder)
        m_status |= NOT_FOUND;
    m_state = FINISHING;
}

void Floppy1772::StepRestore(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED:
            // Sent before the head moves, so that the new rate applies to this very movement.
            SetStepRate(m_command & 3);
            m_cylinder = 0;
            m_state = WAIT_SEEK;
            result = m_drive->Recalibrate(m_drive);
            if (result == DriveResult::PENDING)
                return;
            break;
        case WAIT_SEEK:
            if (AfterSeek(result, true))
                return;
            break;
        case WAIT_VERIFY:
            AfterVerify(result, 0);
            break;
        case FINISHING:
            SetTrack(0);
            m_status &= static_cast<uint8_t>(~BUSY);
            m_status |= TRACK0;
            Finish();
            return;
        default:
            return;
        }
    }
}

void Floppy1772::StepSeek(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED:
            SetStepRate(m_command & 3);
            m_state = WAIT_SEEK;
            // When the registers already agree the drive is not asked to move. The result is still
            // DONE from the command write, so WAIT_SEEK passes straight on to the optional verify.
            if (m_data != m_track) {
                if (m_data > m_track) {
                    m_direction = 1;
                    // The head moves by the difference between the registers, not to the target
                    // itself, so a head that is out of step with the track register stays so. With
                    // track 10, data 13 and the head on cylinder 20, it goes to 23, and a verify
                    // against 13 then shows the mismatch.
                    m_cylinder = static_cast<uint8_t>(std::min(m_cylinder + (m_data - m_track), 255));
                } else {
                    m_direction = 0;
                    m_cylinder = static_cast<uint8_t>(std::max(m_cylinder - (m_track - m_data), 0));
                }
                result = m_drive->Seek(m_drive, m_cylinder, m_side);
                if (result == DriveResult::PENDING)
                    return;
            }
            break;
        case WAIT_SEEK:
            if (AfterSeek(result, true))
                return;
            break;
        case WAIT_VERIFY:
            AfterVerify(result, m_data);
            break;
        case FINISHING:
            SetTrack(m_data);
            if (m_track == 0)
                m_status |= TRACK0;
            m_status &= static_cast<uint8_t>(~BUSY);
            Finish();
            return;
        default:
            return;
        }
    }
}

// Step, StepIn, StepOut: a failed seek shows only through the verify.
void Floppy1772::StepStep(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED: {
            // Plain Step sets no direction and repeats the one left by the last Seek, StepIn or
            // StepOut; a reset leaves it inwards. For example, 0x50 >> 5 is 2 (StepIn) and 0x60 >>
            // 5 is 3 (StepOut).
            const uint32_t kind = m_command >> 5;  // 1 Step, 2 StepIn, 3 StepOut
            if (kind == 2)
                m_direction = 1;
            else if (kind == 3)
                m_direction = 0;
            // The position stops at 255 and at 0. A step out at cylinder 0 still issues the seek,
            // to cylinder 0.
            if (m_direction != 0)
                m_cylinder = static_cast<uint8_t>(std::min(m_cylinder + 1, 255));
            else if (m_cylinder > 0)
                --m_cylinder;
            SetStepRate(m_command & 3);
            m_state = WAIT_SEEK;
            result = m_drive->Seek(m_drive, m_cylinder, m_side);
            if (result == DriveResult::PENDING)
                return;
            break;
        }
        case WAIT_SEEK:
            if (AfterSeek(result, false))
                return;
            break;
        case WAIT_VERIFY:
            AfterVerify(result, m_cylinder);
            break;
        case FINISHING:
            // After a failed verify the track register keeps its old value. Otherwise it follows
            // the head only with the update bit: 0x50 updates it, 0x40 moves the head alone.
            // TRACK0 is judged by the register, not by the head.
            if ((m_status & NOT_FOUND) == 0) {
                if ((m_command & UPDATE) != 0)
                    SetTrack(m_cylinder);
                if (m_track == 0)
                    m_status |= TRACK0;
            }
            m_status &= static_cast<uint8_t>(~BUSY);
            Finish();
            return;
        default:
            return;
        }
    }
}

// Type II commands -----------------------------------------------------------------

const Floppy1772::CachedId* Floppy1772::AddressedSector() const
{
    // The range test comes first because the sector register is the guest's and indexes the slots
    // directly. The size test keeps the transfer inside m_buffer: code 4 gives 2,048 bytes, code 5
    // would give 4,096.
    if (m_sector > MAX_SECTOR)
        return nullptr;
    const CachedId& slot = m_cache.slots[m_sector];
    if (!slot.present || slot.id.size_code > MAX_BUFFERED_SIZE_CODE)
        return nullptr;
    return &slot;
}

void Floppy1772::PrepareWorkId(const CachedId& slot)
{
    // Works on a copy, since m_work is also what ReadId fills. The drive gets the ID as found on
    // the disc, plus the gap for its size and the highest sector seen in the scan as the end of
    // the track.
    m_work = slot.id;
    m_work.gap_length = GapLength(slot.id.size_code);
    m_work.end_of_track = m_cache.highest;
}

void Floppy1772::StepRead(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED:
            // Set before the scan starts, because StartTrackScan saves the current state as the
            // one to resume in.
            m_state = LOOK_UP;
            if (!CacheValid()) {
                // A scan that finishes at once has already resumed this command through Step
                // before it returns, so nothing may be done here but return.
                StartTrackScan();
                return;
            }
            break;
        case LOOK_UP: {
            // After a scan the result is the scan's. A failed scan ends this command with
            // NOT_FOUND even if the sector was found before the error; a later command can still
            // use the IDs that were kept.
            const CachedId* slot = result == DriveResult::DONE ? AddressedSector() : nullptr;
            if (slot == nullptr) {
                m_status |= NOT_FOUND;
                m_state = FINISHING;
                break;
            }
            PrepareWorkId(*slot);
            // The size comes from the sector's ID on the disc: code 2 gives 512 bytes, code 3
            // gives 1,024.
            m_length = 128u << slot->id.size_code;
            m_index = 0;
            m_state = SECTOR_READ;
            result = m_drive->ReadSector(m_drive, m_buffer, m_work, m_length);
            if (result == DriveResult::PENDING)
                return;
            break;
        }
        case SECTOR_READ:
            if (result != DriveResult::DONE) {
                m_status |= NOT_FOUND;
                m_state = FINISHING;
                break;
            }
            // The guest is asked for nothing until the whole sector is in the buffer. DRQ is then
            // raised once and stays up until the last byte has been read, instead of pulsing for
            // each byte.
            m_status |= DATA_REQUEST;
            m_state = DATA_OUT;
            RaiseDrq();
            return;
        case READ_DONE:
            m_status &= static_cast<uint8_t>(~DATA_REQUEST);
            LowerDrq();
            if ((m_command & MULTIPLE) != 0) {
                // A multiple read has no count; it ends when the next number is not in the cache.
                // On a track with sectors 0-4, reading on from 4 looks up 5, finds nothing and
                // finishes with NOT_FOUND.
                ++m_sector;
                m_state = LOOK_UP;
                result = DriveResult::DONE;
            } else {
                m_state = FINISHING;
            }
            break;
        case FINISHING:
            // Reached after success and failure alike, so an attempted read also withdraws the
            // disc-change interrupt.
            SetDiscChanged(false);
            m_status &= static_cast<uint8_t>(~BUSY);
            Finish();
            return;
        default:
            return;  // DATA_OUT: the guest moves the data
        }
    }
}

void Floppy1772::StepWrite(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED:
            // Protection is checked before the scan and before data is requested, so the guest
            // does not hand over a sector that cannot be written.
            if ((m_drive->Status(m_drive) & DriveStatus::WRITE_PROTECTED) != 0) {
                m_status |= WRITE_PROTECT;
                m_state = FINISHING;
                break;
            }
            m_state = LOOK_UP;
            if (!CacheValid()) {
                StartTrackScan();
                return;
            }
            break;
        case LOOK_UP: {
            const CachedId* slot = result == DriveResult::DONE ? AddressedSector() : nullptr;
            if (slot == nullptr) {
                m_status |= NOT_FOUND;
                m_state = FINISHING;
                break;
            }
            // Length and index must be in place before the state becomes DATA_IN, as WriteData
            // relies on them to bound the buffer.
            m_length = 128u << slot->id.size_code;
            m_index = 0;
            m_state = DATA_IN;
            m_status |= DATA_REQUEST;
            RaiseDrq();
            return;
        }
        case BUFFER_FULL: {
            // Looked up again because the guest has had control since DATA_IN and may have written
            // the sector register meanwhile.
            const CachedId* slot = AddressedSector();
            m_state = SECTOR_WRITTEN;
            if (slot == nullptr) {
                result = DriveResult::NO_DATA_WRITE;  // the cache changed under the transfer
                break;
            }
            PrepareWorkId(*slot);
            result = m_drive->WriteSector(m_drive, m_buffer, m_work, m_length);
            if (result == DriveResult::PENDING)
                return;
            break;
        }
        case SECTOR_WRITTEN:
            // The request is withdrawn only when the drive has finished the write, so DRQ stays up
            // after the last byte while the drive works.
            m_status &= static_cast<uint8_t>(~DATA_REQUEST);
            LowerDrq();
            if (result != DriveResult::DONE) {
                m_status |= result == DriveResult::WRITE_PROTECTED ? WRITE_PROTECT : NOT_FOUND;
                m_state = FINISHING;
            } else if ((m_command & MULTIPLE) != 0) {
                // The result is DONE on this path, so LOOK_UP goes straight to the next number. As
                // with reads, a number missing from the cache ends the command with NOT_FOUND.
                ++m_sector;
                m_state = LOOK_UP;
            } else {
                m_state = FINISHING;
            }
            break;
        case FINISHING:
            m_status &= static_cast<uint8_t>(~BUSY);
            Finish();
            return;
        default:
            return;  // DATA_IN: the guest moves the data
        }
    }
}

// Type III: ReadAddress -------------------------------------------------------------

void Floppy1772::StepReadAddress(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED:
            m_work.cylinder = m_track;
            m_work.head = m_side;
            m_state = WAIT_ADDRESS;
            result = m_drive->ReadId(m_drive, &m_work);
            if (result == DriveResult::PENDING)
                return;
            break;
        case WAIT_ADDRESS:
            if (result != DriveResult::DONE) {
                m_status |= NOT_FOUND;
                m_state = FINISHING;
                break;
            }
            // The six bytes of a Read Address: cylinder, side, sector, size code and the two CRC
            // bytes, which are given as 0. They leave through DATA_OUT like sector data, and the
            // sixth read brings READ_DONE.
            m_buffer[0] = m_work.cylinder;
            m_buffer[1] = m_work.head;
            m_buffer[2] = m_work.sector;
            m_buffer[3] = m_work.size_code;
            m_buffer[4] = 0;
            m_buffer[5] = 0;
            m_length = 6;
            m_index = 0;
            m_state = DATA_OUT;
            m_status |= DATA_REQUEST;
            RaiseDrq();
            return;
        case READ_DONE:
            m_status &= static_cast<uint8_t>(~DATA_REQUEST);
            LowerDrq();
            m_state = FINISHING;
            break;
        case FINISHING:
            m_status &= static_cast<uint8_t>(~BUSY);
            // Overwrites the sector register, after an error too, so the guest has to write it
            // again before its next sector command.
            m_sector = m_track;
            Finish();
            return;
        default:
            return;
        }
    }
}

// Track scan -----------------------------------------------------------------------

void Floppy1772::StartTrackScan()
{
    // The scan runs as a command of its own, so drive completions reach it through the normal Step
    // path. The guest's command and the state to resume in wait here; there is room for one, so a
    // scan must not start another.
    m_saved_command = m_command;
    m_saved_state = m_state;
    m_command = TRACK_SCAN;
    m_state = STARTED;
    StepTrackScan(DriveResult::DONE);
}

void Floppy1772::StepTrackScan(uint32_t result)
{
    for (;;) {
        switch (m_state) {
        case STARTED:
            m_state = SCANNING;
            for (CachedId& slot : m_cache.slots)
                slot.present = false;
            // Starts from nothing found. The cache becomes valid only in FINISHING, so a scan cut
            // short by ForceInterrupt is repeated by the next sector command.
            m_cache.highest = 0;
            m_skipped = 0;
            m_work.cylinder = m_track;
            m_work.head = m_side;
            result = m_drive->ReadId(m_drive, &m_work);
            if (result == DriveResult::PENDING)
                return;
            break;
        case SCANNING: {
            if (result != DriveResult::DONE) {
                m_status |= NOT_FOUND;
                m_state = FINISHING;
                break;
            }
            const uint8_t r = m_work.sector;
            if (r > MAX_SECTOR) {
                // Not cacheable; seeing the same one again also means the track went round.
                const uint16_t bit = static_cast<uint16_t>(1u << (r - MAX_SECTOR - 1));
                // Numbers 241-255 map to bits 0-14 of m_skipped. Without this test, a track
                // holding only such numbers would never end the scan.
                if ((m_skipped & bit) != 0) {
                    m_state = FINISHING;
                    break;
                }
                m_skipped |= bit;
            } else if (m_cache.slots[r].present) {
                // A number seen before means a full turn. On a track with sectors 0-4 where the
                // head first meets 2, the IDs come as 2, 3, 4, 0, 1, 2, and the sixth ends the
                // scan.
                m_state = FINISHING;
                break;
            } else {
                m_cache.slots[r] = {m_work, true};
                m_cache.highest = std::max(m_cache.highest, r);
            }
            // Filled in again before each read, because the last ID read has replaced the request
            // in m_work.
            m_work.cylinder = m_track;
            m_work.head = m_side;
            result = m_drive->ReadId(m_drive, &m_work);
            if (result == DriveResult::PENDING)
                return;
            break;
        }
        case FINISHING:
            // Also after an error: the cache keeps the IDs it found.
            m_cache.valid = 1;
            // Command and state go back before Step, which picks the step function by m_command.
            // The scan must return right after it, since m_state now belongs to the resumed
            // command.
            m_command = m_saved_command;
            m_state = m_saved_state;
            Step(result);
            return;
        default:
            return;
        }
    }
}

void Floppy1772::Finish()
{
    // Idle before the interrupt goes up, so a command written in answer to it is accepted.
    m_state = IDLE;
    RaiseIntrq();
}

// Internal operations ----------------------------------------------------------------

void Floppy1772::SetTrack(uint8_t value)
{
    if (value != m_track) {
        m_track = value;
        InvalidateCache();
    }
    // Runs even when the value is unchanged: any write of the track register, by the guest or at
    // the end of a Restore or Seek, withdraws the disc change.
    SetDiscChanged(false);
}

void Floppy1772::SetSide(uint8_t side)
{
    // The IDs were scanned for one side only, so changing sides makes them useless; setting the
    // same side again keeps them.
    if (side != m_side) {
        m_side = side;
        InvalidateCache();
    }
}

void Floppy1772::SetDiscChanged(bool changed)
{
    if (changed == m_disc_changed)
        return;
    // The flag and the cache are updated even without an interrupt controller, before connecting
    // or after disconnecting; only the line itself is left alone then.
    m_disc_changed = changed;
    if (changed)
        InvalidateCache();
    if (m_irq == nullptr)
        return;
    if (changed)
        m_irq->Assert(m_irq, &m_changed_line);
    else
        m_irq->Deassert(m_irq, &m_changed_line);
}

void Floppy1772::SetStepRate(uint8_t rate)
{
    if (rate == m_step_rate)
        return;
    m_step_rate = rate;
    // The table turns the command's rate bits into the drive's code: rate 0 sends 13, rate 2 sends
    // 15.
    m_drive->Specify(m_drive, STEP_CODES[rate & 3], 2, 15);
}

void Floppy1772::RaiseIntrq()
{
    if (m_fiq != nullptr)
        m_fiq->Assert(m_fiq, &m_intrq);
}

void Floppy1772::LowerIntrq()
{
    // An immediate ForceInterrupt holds the line up against status reads and new commands. Code
    // that means to lower it regardless, such as the resets, clears the flag first.
    if (m_fiq != nullptr && !m_immediate_interrupt)
        m_fiq->Deassert(m_fiq, &m_intrq);
}

void Floppy1772::RaiseDrq()
{
    if (m_fiq != nullptr)
        m_fiq->Assert(m_fiq, &m_drq);
}

void Floppy1772::LowerDrq()
{
    if (m_fiq != nullptr)
        m_fiq->Deassert(m_fiq, &m_drq);
}

// Drives and latches -----------------------------------------------------------------

uint32_t Floppy1772::AttachDrive(FloppyDeviceRecord* drive)
{
    return m_empty.TakeSlot(m_slots, drive);
}

uint32_t Floppy1772::DetachDrive(FloppyDeviceRecord* drive)
{
    // A drive that held no slot changes nothing here, neither the selection nor the cache.
    if (m_empty.FreeSlot(m_slots, drive) == 0)
        return 0;
    if (m_drive == drive) {
        m_drive = m_empty.DeviceRecord();
        InvalidateCache();
    }
    return 1;
}

void Floppy1772::OperationComplete(FloppyDeviceRecord* drive, uint32_t result)
{
    if (m_state == IDLE || drive != m_drive)
        return;
    Step(result);
}

void Floppy1772::IndexPulse(FloppyDeviceRecord*)
{
    if (m_interrupt_on_index)
        RaiseIntrq();
}

void Floppy1772::LatchAChanged(uint8_t value)
{
    // Handled outside the test below, so a write that changes only the side bit neither restarts
    // the motor nor selects the drive again.
    SetSide((value & LATCH_A_SIDE) == 0 ? 1 : 0);
    if (((value ^ m_latch_a) & (LATCH_A_SELECTS | LATCH_A_MOTOR)) != 0) {
        FloppyDeviceRecord* previous = m_drive;
        // The old drive is stopped before the new one is chosen. If the same drive stays selected,
        // it gets its motor state again just below.
        m_drive->Motor(m_drive, 0);
        m_drive = m_empty.DeviceRecord();
        // The lowest clear bit wins: 0x0C has bits 0 and 1 low and selects drive 0. With 0x0F no
        // bit is low and the placeholder stays selected.
        for (uint32_t i = 0; i < DRIVE_SLOTS; ++i) {
            if ((value & (1u << i)) == 0) {
                m_drive = m_slots[i];
                m_drive->Motor(m_drive, (value & LATCH_A_MOTOR) == 0 ? 1 : 0);
                m_drive->SelectRate(m_drive, DOUBLE_DENSITY_RATE);
                break;
            }
        }
        // The cached IDs belong to the disc of the drive that was selected.
        if (m_drive != previous)
            InvalidateCache();
        // The drive's disc-change state is taken over only while the motor is on; with it off, the
        // flag keeps its last value.
        if ((value & LATCH_A_MOTOR) == 0)
            SetDiscChanged(m_drive->DiscChanged(m_drive) != 0);
    }
    m_latch_a = value;
}

void Floppy1772::LatchBChanged(uint8_t value)
{
    // Only the release of the hold resets: 0x00 followed by 0x08 calls ControllerReset once, and
    // further writes with the bit set do nothing more than choose the gap table.
    if ((value & LATCH_B_RUN) == 0)
        m_reset_hold = true;
    else if (m_reset_hold)
        ControllerReset();
    m_gaps = LATCH_GAPS;
}

void Floppy1772::ControllerReset()
{
    // Ends the running command and drops both interrupt lines, but unlike Reset keeps the
    // registers, head position, ID cache, step rate and selected drive.
    m_reset_hold = false;
    m_interrupt_on_index = false;
    m_immediate_interrupt = false;
    m_drive->Abort(m_drive);
    m_status = 0;
    m_state = IDLE;
    LowerDrq();
    LowerIntrq();
}
