// The 765 family's command protocol: the host writes a command byte and its
// parameters to the FIFO while the main status register asks for them, the controller
// executes (sector data moving by DMA, one byte per request), then offers the result
// bytes, and interrupts when a command with a result phase or a seek has ended. Sense
// Interrupt collects the seek and reset interrupts.
//
// Checks and limits: a size code whose sector would not fit the
// 4,096-byte transfer buffer ends the command with ST0 bit 6 and ST1 "no data" before
// anything moves; a drive completion while no command waits for one (or from a drive
// other than the selected one) is ignored.
#include "periplex/FloppyController.h"

#include <cstring>

namespace {

// Selects the case in Run(). Several command codes share NO_ACTION, so Run() takes their result
// count from the table.
enum Handler : uint8_t {
    INVALID,
    NO_ACTION,  // result phase at once with the result bytes left from before
    SPECIFY,
    SENSE_DRIVE_STATUS,
    WRITE_DATA,
    READ_DATA,
    RECALIBRATE,
    SENSE_INTERRUPT,
    WRITE_DELETED,
    READ_ID,
    FORMAT_TRACK,
    SEEK,
    VERSION,
};

// WriteFifo() uses `length` to know when a command is complete. `results` is read only for
// NO_ACTION; the other handlers pass their own count to EnterResult(), so changing it here does
// not change what they answer.
struct Command {
    uint8_t length;  // bytes, the command byte included
    uint8_t results;
    Handler handler;
};

constexpr Command INVALID_COMMAND = {1, 1, INVALID};

// Indexed by the low five bits of the command byte, so 32 entries cover every index and the top
// three bits act as modifiers: 0xE6 & 0x1F = 0x06, a read with the multi-track bit 0x80 set. The
// longest length, 9, is also the size of m_command, so a longer entry would need a larger array.
constexpr Command COMMANDS[32] = {
    INVALID_COMMAND,             // 0x00
    INVALID_COMMAND,             // 0x01
    {9, 7, NO_ACTION},           // 0x02 read track
    {3, 0, SPECIFY},             // 0x03
    {2, 1, SENSE_DRIVE_STATUS},  // 0x04
    {9, 7, WRITE_DATA},          // 0x05
    {9, 7, READ_DATA},           // 0x06
    {2, 0, RECALIBRATE},         // 0x07
    {1, 2, SENSE_INTERRUPT},     // 0x08
    {9, 7, WRITE_DELETED},       // 0x09
    {2, 7, READ_ID},             // 0x0A
    INVALID_COMMAND,             // 0x0B
    {9, 7, NO_ACTION},           // 0x0C read deleted data
    {6, 7, FORMAT_TRACK},        // 0x0D
    INVALID_COMMAND,             // 0x0E
    {3, 0, SEEK},                // 0x0F
    {1, 1, VERSION},             // 0x10
    {9, 7, NO_ACTION},           // 0x11 scan equal
    INVALID_COMMAND,             // 0x12
    {4, 0, NO_ACTION},           // 0x13 configure
    INVALID_COMMAND,             // 0x14
    INVALID_COMMAND,             // 0x15
    INVALID_COMMAND,             // 0x16
    INVALID_COMMAND,             // 0x17
    INVALID_COMMAND,             // 0x18
    {9, 7, NO_ACTION},           // 0x19 scan low or equal
    INVALID_COMMAND,             // 0x1A
    INVALID_COMMAND,             // 0x1B
    INVALID_COMMAND,             // 0x1C
    {9, 7, NO_ACTION},           // 0x1D scan high or equal
    INVALID_COMMAND,             // 0x1E
    INVALID_COMMAND,             // 0x1F
};

// Execution states of the data commands.
enum : uint32_t {
    // Numbering starts at 1 because 0 in m_state means that no command is executing; EnterResult()
    // and the resets put it back to 0.
    STARTING = 1,
    WAIT_DRIVE = 2,  // the drive will complete the sector (or ID, seek)
    TRANSFER = 3,    // data moving to or from the host
};

constexpr uint8_t ST0_ABNORMAL = 0x40;
constexpr uint8_t ST0_SEEK_END = 0x20;
constexpr uint8_t ST0_RESET = 0xC0;
constexpr uint8_t ST1_NO_DATA = 0x04;
constexpr uint8_t ST1_NOT_WRITABLE = 0x02;
constexpr uint8_t MSR_REQUEST = 0x80;
constexpr uint8_t MSR_TO_HOST = 0x40;
constexpr uint8_t MSR_BUSY = 0x10;
constexpr uint8_t VERSION_82077 = 0x90;
constexpr uint8_t INVALID_ANSWER = 0x80;

// Whether a sector of this size code fits the transfer buffer.
bool SectorFits(uint8_t size_code)
{
    // Has to pass before SectorBytes() is used as a transfer length: code 5 gives 4,096 bytes and
    // just fits, code 6 would give 8,192 and run past m_buffer.
    return size_code <= FloppyController::MAX_SIZE_CODE;
}

FloppyController* Owner(FloppyControllerRecord* record)
{
    return static_cast<FloppyController*>(record->head.owner);
}

}  // namespace

ComponentClass& FloppyController::Class()
{
    static ComponentClass c(&MakeComponent<FloppyController>, "FloppyController");
    return c;
}

ComponentClassRecord* FloppyController::GetClass()
{
    return Class().Record();
}

FloppyController::FloppyController()
{
    // Unused slots point at the empty drive rather than null, so the loops over the slots and the
    // calls through m_drive need no null test.
    for (FloppyDeviceRecord*& slot : m_slots)
        slot = m_empty.DeviceRecord();
    m_drive = m_empty.DeviceRecord();
    m_command_line = {{sizeof m_command_line, "", this}, 0, 0, 0};
    m_index_line = {{sizeof m_index_line, "", this}, 0, 0, 0};
    m_dma_line = {{sizeof m_dma_line, "", this}, 0, 0, 0};
    m_controller.head = {sizeof m_controller, "FloppyController", this};
    // The lambdas capture nothing, so they convert to plain function pointers; the object is found
    // again through the owner stored in the record's head.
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

FloppyController::~FloppyController() = default;

int FloppyController::Initialise()
{
    // The slots are filled before the record is published, so a peer that finds the record can
    // attach at once without its slot being overwritten here.
    for (FloppyDeviceRecord*& slot : m_slots)
        slot = m_empty.DeviceRecord();
    m_drive = m_empty.DeviceRecord();
    PublishInterface(&m_controller);
    return 1;
}

int FloppyController::Connect()
{
    // Both interrupt controllers are required. Giving up here comes before any line is claimed, so
    // there is nothing to undo.
    if (FindPeers({Required(m_irq, "IRQInterrupt"), Required(m_fiq, "FIQInterrupt")}) == 0)
        return 0;
    m_irq->Claim(m_irq, &m_command_line, IrqLine::FLOPPY);
    m_irq->Claim(m_irq, &m_index_line, IrqLine::FLOPPY_INDEX);
    m_fiq->Claim(m_fiq, &m_dma_line, FiqLine::FLOPPY_DATA);
    return 1;
}

int FloppyController::Disconnect()
{
    if (m_irq != nullptr) {
        m_irq->Release(m_irq, &m_command_line);
        m_irq->Release(m_irq, &m_index_line);
        m_fiq->Release(m_fiq, &m_dma_line);
    }
    // With the pointers null, DriveLine() and IndexPulse() do nothing until the next Connect().
    m_irq = m_fiq = nullptr;
    // The remembered levels must be forgotten with the lines; a stale "high" would make
    // DriveLine() suppress the first assert after a reconnect.
    m_irq_high = m_drq_high = false;
    return 1;
}

// Attached drives keep their slots; only the selection goes back to the empty drive. The pending
// bits and the enable are cleared before UpdateIrq(), so that call drops the interrupt line. The
// FIFO ignores writes in the INACTIVE phase until a DOR write with bit 2 set makes it IDLE.
int FloppyController::Reset()
{
    m_drive = m_empty.DeviceRecord();
    m_pending = 0;
    m_interrupts_enabled = false;
    m_phase = INACTIVE;
    m_state = 0;
    m_rate = 0;
    m_reset_senses = 0;
    m_count = m_pointer = 0;
    UpdateIrq();
    SetDmaRequest(false);
    return 1;
}

// Interrupts -------------------------------------------------------------------------

void FloppyController::DriveLine(InterruptRecord* controller, InterruptLine* line, bool& high, bool on)
{
    // Only changes of level reach the interrupt controller. Without a controller `high` is left
    // alone, so it records what was really signalled and not what was wanted.
    if (on == high || controller == nullptr)
        return;
    high = on;
    if (on)
        controller->Assert(controller, line);
    else
        controller->Deassert(controller, line);
}

void FloppyController::UpdateIrq()
{
    // The line is the AND of the enable and any pending bit. Bits raised while interrupts are off
    // are kept, and the line rises once the DOR enables them.
    DriveLine(m_irq, &m_command_line, m_irq_high, m_interrupts_enabled && m_pending != 0);
}

void FloppyController::RaisePending(uint8_t bits)
{
    m_pending |= bits;
    UpdateIrq();
}

void FloppyController::ClearPending(uint8_t bits)
{
    m_pending &= static_cast<uint8_t>(~bits);
    UpdateIrq();
}

void FloppyController::SetDmaRequest(bool on)
{
    DriveLine(m_fiq, &m_dma_line, m_drq_high, on);
}

// Registers --------------------------------------------------------------------------

void FloppyController::WriteDor(uint8_t value)
{
    // Bit 2 low holds the controller in reset, bit 3 enables interrupts, bits 0-1 select the drive
    // and bits 4-7 are the motors. For example 0x2D runs the controller with interrupts on, drive
    // 1 selected and only motor 1 turning.
    if ((value & 0x04) == 0) {
        m_phase = HELD_IN_RESET;
        m_reset_senses = 0;
        ClearPending(PENDING_RESULT | PENDING_SEEK);
    } else {
        // The reset work is done on release, and only when the controller was held before. It runs
        // before m_drive changes below, so the abort goes to the drive that was selected until
        // now.
        if (m_phase == HELD_IN_RESET)
            ControllerReset();
        m_phase = IDLE;
    }
    // Set after the reset above, which may have raised a pending bit under the old enable; the
    // UpdateIrq() that follows brings the line to the new setting.
    m_interrupts_enabled = (value & 0x08) != 0;
    UpdateIrq();
    m_drive = m_slots[value & 3];
    // Each slot is told its motor state on every write, whether or not it is the selected one.
    for (uint32_t i = 0; i < DRIVE_SLOTS; ++i)
        m_slots[i]->Motor(m_slots[i], (value >> (4 + i)) & 1);
}

void FloppyController::ControllerReset()
{
    m_phase = INACTIVE;
    m_state = 0;
    m_st0 = m_st1 = m_st2 = 0;
    m_count = m_pointer = 0;
    SetDmaRequest(false);
    // Stops what the drive still has in progress. A completion that arrives later is dropped by
    // OperationComplete(), because m_state is already 0.
    m_drive->Abort(m_drive);
    // The host is owed four Sense Interrupt answers after a reset; SenseInterrupt() counts them
    // down and raises the interrupt again between them.
    m_reset_senses = 4;
    RaisePending(PENDING_SEEK);
}

uint8_t FloppyController::ReadMsr() const
{
    // Worked values: 0x80 when idle, 0x90 while parameters are awaited, 0x10 during execution and
    // 0xD0 while result bytes wait. The host polls these to know when, and in which direction, to
    // use the FIFO.
    uint8_t msr = 0;
    if (m_phase != EXECUTION)
        msr |= MSR_REQUEST;
    if (m_phase == RESULT || m_phase == TO_HOST)
        msr |= MSR_TO_HOST;
    if (m_phase != IDLE)
        msr |= MSR_BUSY;
    return msr;
}

void FloppyController::WriteCcr(uint8_t value)
{
    // The rate goes to all four slots, not just the selected drive, so selecting another drive
    // later needs no new write.
    m_rate = value & 3;
    for (FloppyDeviceRecord* slot : m_slots)
        slot->SelectRate(slot, m_rate);
}

uint8_t FloppyController::ReadDir()
{
    return m_drive->DiscChanged(m_drive) != 0 ? 0x80 : 0;
}

void FloppyController::WriteFifo(uint8_t value)
{
    if (m_phase == INACTIVE)
        return;
    // Any write outside INACTIVE withdraws the result interrupt, even when the byte itself is
    // dropped below.
    ClearPending(PENDING_RESULT);
    if (m_phase == IDLE) {
        // The first byte picks the table entry and then falls into the COMMAND branch, which
        // stores it as m_command[0]. A one-byte command such as 0x08 therefore runs within this
        // same write.
        m_index = value & 0x1F;
        m_length = COMMANDS[m_index].length;
        m_received = 0;
        m_phase = COMMAND;
    }
    if (m_phase != COMMAND)
        return;
    m_command[m_received++] = value;
    if (m_received >= m_length) {
        // The phase and state are set before Run() because the handlers start from STARTING, and
        // OperationComplete() accepts a drive's answer only in EXECUTION. The DONE passed here is
        // a placeholder that the handlers do not test in STARTING.
        m_phase = EXECUTION;
        m_state = STARTING;
        Run(DriveResult::DONE);
    }
}

uint8_t FloppyController::ReadFifo()
{
    // Reading the first result byte is enough to drop the result interrupt; the last one returns
    // the controller to IDLE, ready for a command.
    ClearPending(PENDING_RESULT);
    if (m_phase != RESULT)
        return 0;
    const uint8_t value = m_results[m_result_read++];
    if (m_result_read >= m_result_length)
        m_phase = IDLE;
    return value;
}

void FloppyController::EnterResult(uint32_t length)
{
    m_state = 0;
    m_result_length = static_cast<uint8_t>(length);
    m_result_read = 0;
    // A command without result bytes, such as a seek or Specify, goes straight back to IDLE.
    m_phase = length != 0 ? RESULT : IDLE;
}

// Commands ---------------------------------------------------------------------------

void FloppyController::Run(uint32_t result)
{
    switch (COMMANDS[m_index].handler) {
    case INVALID:
        Invalid();
        break;
    case NO_ACTION:
        EnterResult(COMMANDS[m_index].results);
        break;
    case SPECIFY: {
        // The fields are passed on as raw codes, not times. Bytes 0xDF and 0x02 give step rate 13,
        // head unload 15 and head load 1; the lowest bit of the second byte is dropped.
        const uint32_t step_rate = m_command[1] >> 4;
        const uint32_t head_unload = m_command[1] & 0x0F;
        const uint32_t head_load = m_command[2] >> 1;
        for (FloppyDeviceRecord* slot : m_slots)
            slot->Specify(slot, step_rate, head_load, head_unload);
        EnterResult(0);
        break;
    }
    case SENSE_DRIVE_STATUS: {
        // The drive asked is the one selected by the DOR; the drive number in the command byte is
        // not looked at. 0x28 is set whatever the drive reports, so a write-protected drive on
        // track 0 with head 1 answers 0x7C.
        const uint32_t status = m_drive->Status(m_drive);
        m_st3 = 0x28;
        if ((status & DriveStatus::WRITE_PROTECTED) != 0)
            m_st3 |= 0x40;
        if ((status & DriveStatus::TRACK0) != 0)
            m_st3 |= 0x10;
        if ((status & DriveStatus::HEAD1) != 0)
            m_st3 |= 0x04;
        m_results[0] = m_st3;
        EnterResult(1);
        break;
    }
    case WRITE_DATA:
        RunWriteData(result);
        break;
    case READ_DATA:
        RunReadData(result);
        break;
    case RECALIBRATE:
        RunSeek(result, true);
        break;
    case SENSE_INTERRUPT:
        SenseInterrupt();
        break;
    case WRITE_DELETED:
        // Refused without asking the drive or moving data: the host reads ST0 0x40, ST1 0x02 and
        // the present cylinder.
        m_st0 = ST0_ABNORMAL;
        m_st1 = ST1_NOT_WRITABLE;
        m_st2 = 0;
        m_results[0] = m_st0;
        m_results[1] = m_st1;
        m_results[2] = m_st2;
        m_results[3] = m_pcn;
        m_results[4] = m_results[5] = m_results[6] = 0;
        EnterResult(7);
        break;
    case READ_ID:
        RunReadId(result);
        break;
    case FORMAT_TRACK:
        RunFormat(result);
        break;
    case SEEK:
        RunSeek(result, false);
        break;
    case VERSION:
        m_results[0] = VERSION_82077;
        EnterResult(1);
        break;
    }
}

void FloppyController::Invalid()
{
    m_st0 = INVALID_ANSWER;
    m_results[0] = INVALID_ANSWER;
    EnterResult(1);
}

void FloppyController::SenseInterrupt()
{
    // With nothing pending the answer is the single byte 0x80, not the usual two, which tells the
    // host to stop asking.
    if (m_pending == 0) {
        Invalid();
        return;
    }
    ClearPending(PENDING_RESULT | PENDING_SEEK);
    // After a reset the count goes 4, 3, 2, 1, 0: the first three calls raise the interrupt again,
    // the fourth leaves it low. Clearing first makes the line fall and rise, so each remaining
    // answer is signalled anew.
    if (m_reset_senses != 0) {
        --m_reset_senses;
        m_st0 = ST0_RESET;
        if (m_reset_senses != 0)
            RaisePending(PENDING_SEEK);
    }
    m_results[0] = m_st0;
    m_results[1] = m_pcn;
    m_st0 = 0;
    EnterResult(2);
}

void FloppyController::RunSeek(uint32_t result, bool recalibrate)
{
    if (m_state == STARTING) {
        m_st0 = 0;
        // Set before the drive is called, since OperationComplete() accepts an answer only in
        // WAIT_DRIVE.
        m_state = WAIT_DRIVE;
        if (recalibrate) {
            result = m_drive->Recalibrate(m_drive);
        } else {
            // The target is recorded before the head moves, so Sense Interrupt reports the
            // requested cylinder. A recalibrate instead sets 0 only once the drive reports
            // success.
            m_pcn = m_command[2];
            result = m_drive->Seek(m_drive, m_command[2], (m_command[1] & 0x04) != 0 ? 1 : 0);
        }
        if (result == DriveResult::PENDING)
            return;
    }
    if (recalibrate) {
        if (result == DriveResult::DONE) {
            m_st0 |= ST0_SEEK_END;
            m_pcn = 0;
        }
    } else {
        m_st0 |= ST0_SEEK_END;
    }
    // There are no result bytes; the host learns ST0 and the cylinder through Sense Interrupt, so
    // the interrupt is raised for a failed recalibrate too.
    RaisePending(PENDING_SEEK);
    EnterResult(0);
}

void FloppyController::RunReadId(uint32_t result)
{
    if (m_state == STARTING) {
        m_st0 = m_st1 = m_st2 = 0;
        // The drive gets the current cylinder and the requested head in m_id. Being a member, m_id
        // stays valid when the drive completes after this call has returned.
        m_id.cylinder = m_pcn;
        m_id.head = (m_command[1] & 0x04) != 0 ? 1 : 0;
        m_state = WAIT_DRIVE;
        result = m_drive->ReadId(m_drive, &m_id);
        if (result == DriveResult::PENDING)
            return;
    }
    // Every failure is reported as "no data", whatever the drive's code; MapResult() is not used
    // here.
    if (result != DriveResult::DONE) {
        m_st0 |= ST0_ABNORMAL;
        m_st1 |= ST1_NO_DATA;
    }
    DataResult();
}

// Adds bits to ST1 only; the caller sets the abnormal bit in ST0. A code not listed leaves ST1
// unchanged.
void FloppyController::MapResult(uint32_t result)
{
    switch (result) {
    case DriveResult::NO_DATA_WRITE:
    case DriveResult::NO_DATA:
        m_st1 |= ST1_NO_DATA;
        break;
    case DriveResult::DATA_ERROR:
        m_st1 |= 0x20;
        break;
    case DriveResult::MISSING_ADDRESS_MARK:
        m_st1 |= 0x01;
        break;
    case DriveResult::BAD_CYLINDER:
    case DriveResult::WRONG_CYLINDER:
        m_st1 |= 0x10;
        break;
    case DriveResult::WRITE_PROTECTED:
        m_st1 |= ST1_NOT_WRITABLE;
        break;
    case DriveResult::END_OF_CYLINDER:
        m_st1 |= 0x80;
        break;
    default:
        break;
    }
}

// Does not call Advance(), so the C, H, R and N bytes name the sector that failed.
void FloppyController::FailData(uint32_t result)
{
    SetDmaRequest(false);
    m_st0 |= ST0_ABNORMAL;
    MapResult(result);
    DataResult();
}

// ST0 (head in bit 2), ST1, ST2, C, H, R, N; the result interrupt.
void FloppyController::DataResult()
{
    // Bit 2 is rebuilt from the current ID, because the head may have changed during a multi-track
    // transfer.
    m_results[0] = static_cast<uint8_t>((m_st0 & ~0x04) | HeadBit());
    m_results[1] = m_st1;
    m_results[2] = m_st2;
    m_results[3] = m_id.cylinder;
    m_results[4] = m_id.head;
    m_results[5] = m_id.sector;
    m_results[6] = m_id.size_code;
    EnterResult(7);
    RaisePending(PENDING_RESULT);
}

bool FloppyController::Advance()
{
    // The address moves on even when the transfer ends, so the result bytes name the next sector:
    // a terminal count in sector 3 of 9 reports 4. With multi-track, sector 9 of 9 on head 0 goes
    // on to sector 1 of head 1; after sector 9 there, the cylinder is raised and the command ends.
    m_id.sector = static_cast<uint8_t>(m_id.sector + 1);
    if (m_id.sector > m_id.end_of_track) {
        m_id.sector = 1;
        if (m_multi_track && m_id.head == 0) {
            m_id.head = 1;
        } else {
            m_id.head = 0;
            m_id.cylinder = static_cast<uint8_t>(m_id.cylinder + 1);
            return false;
        }
    }
    return !m_terminal_count;
}

void FloppyController::RunReadData(uint32_t result)
{
    // A drive that answers at once takes another turn of the loop into WAIT_DRIVE. One that
    // answers PENDING makes the function return, and OperationComplete() re-enters it in that same
    // state.
    for (;;) {
        switch (m_state) {
        case STARTING:
            // Command bytes 7 and 6 are swapped on purpose: the host sends the last sector number
            // before the gap length, while the ID holds the gap first.
            m_id = {m_command[2], m_command[3], m_command[4], m_command[5], m_command[7], m_command[6], m_command[8]};
            m_multi_track = (m_command[0] & 0x80) != 0;
            m_terminal_count = false;
            m_st0 = m_st1 = m_st2 = 0;
            if (!SectorFits(m_id.size_code)) {
                FailData(DriveResult::NO_DATA);
                return;
            }
            m_state = WAIT_DRIVE;
            result = m_drive->ReadSector(m_drive, m_buffer, m_id, SectorBytes());
            if (result == DriveResult::PENDING)
                return;
            break;
        case WAIT_DRIVE:
            if (result != DriveResult::DONE) {
                FailData(result);
                return;
            }
            // The sector is complete in m_buffer; count and pointer are set before the request is
            // raised, because the DMA functions refuse to move data while the pointer has reached
            // the count.
            m_pointer = 0;
            m_count = SectorBytes();
            m_terminal_count = false;
            m_state = TRANSFER;
            m_phase = TO_HOST;
            SetDmaRequest(true);
            return;
        case TRANSFER:
            // The host has taken the sector.
            SetDmaRequest(false);
            // Back to EXECUTION so that the completion of the next sector read is accepted.
            m_phase = EXECUTION;
            if (!Advance()) {
                DataResult();
                return;
            }
            m_state = WAIT_DRIVE;
            result = m_drive->ReadSector(m_drive, m_buffer, m_id, SectorBytes());
            if (result == DriveResult::PENDING)
                return;
            break;
        default:
            return;
        }
    }
}

void FloppyController::RunWriteData(uint32_t result)
{
    // Runs the other way round from a read: the host fills the buffer first, then the drive is
    // called. STARTING therefore goes straight to the request at the end, and a write error shows
    // only after a whole sector has been taken.
    switch (m_state) {
    case STARTING:
        m_id = {m_command[2], m_command[3], m_command[4], m_command[5], m_command[7], m_command[6], m_command[8]};
        m_multi_track = (m_command[0] & 0x80) != 0;
        m_terminal_count = false;
        m_st0 = m_st1 = m_st2 = 0;
        if (!SectorFits(m_id.size_code)) {
            FailData(DriveResult::NO_DATA);
            return;
        }
        break;
    case TRANSFER:
        // The host has filled the sector.
        SetDmaRequest(false);
        m_phase = EXECUTION;
        m_state = WAIT_DRIVE;
        result = m_drive->WriteSector(m_drive, m_buffer, m_id, SectorBytes());
        if (result == DriveResult::PENDING)
            return;
        // An immediate answer is handled just like one delivered later through
        // OperationComplete().
        [[fallthrough]];
    case WAIT_DRIVE:
        if (result != DriveResult::DONE) {
            FailData(result);
            return;
        }
        if (!Advance()) {
            DataResult();
            return;
        }
        break;
    default:
        return;
    }
    // Ask the host for the next sector.
    m_pointer = 0;
    m_count = SectorBytes();
    m_state = TRANSFER;
    m_phase = FROM_HOST;
    SetDmaRequest(true);
}

void FloppyController::RunFormat(uint32_t result)
{
    // The ID's fields are reused here: the sector field carries the sectors per track, and the
    // place of the last sector number carries the fill byte.
    switch (m_state) {
    case STARTING:
        // Head, sectors per track, size code, gap length, fill byte.
        m_id = {m_pcn,
                static_cast<uint8_t>((m_command[1] & 0x04) != 0 ? 1 : 0),
                m_command[3],
                m_command[2],
                m_command[4],
                m_command[5],
                0};
        m_st0 = m_st1 = m_st2 = 0;
        m_pointer = 0;
        // The host sends four header bytes per sector: 18 sectors make 72 bytes, and the largest
        // count, 255, makes 1,020, which fits the buffer.
        m_count = 4u * m_command[3];
        m_terminal_count = false;
        // With no sectors there are no headers to wait for, and the drive is called at once with a
        // count of 0.
        if (m_count != 0) {
            m_state = TRANSFER;
            m_phase = FROM_HOST;
            SetDmaRequest(true);
            return;
        }
        [[fallthrough]];
    case TRANSFER:
        SetDmaRequest(false);
        m_phase = EXECUTION;
        m_state = WAIT_DRIVE;
        // m_count may be smaller than first asked for, since DmaWriteTc() shortens it to the
        // headers received.
        result = m_drive->FormatTrack(m_drive, m_buffer, m_id, m_count);
        if (result == DriveResult::PENDING)
            return;
        [[fallthrough]];
    case WAIT_DRIVE: {
        if (result != DriveResult::DONE) {
            m_st0 |= ST0_ABNORMAL;
            MapResult(result);
        }
        // The head bit is taken before m_id is cleared; afterwards it would read as 0.
        const uint8_t head = HeadBit();
        m_id = {};
        m_results[0] = static_cast<uint8_t>((m_st0 & ~0x04) | head);
        m_results[1] = m_st1;
        m_results[2] = m_st2;
        m_results[3] = m_results[4] = m_results[5] = m_results[6] = 0;
        EnterResult(7);
        RaisePending(PENDING_RESULT);
        break;
    }
    default:
        break;
    }
}

// DMA --------------------------------------------------------------------------------

uint8_t FloppyController::DmaRead()
{
    if (m_phase != TO_HOST || m_pointer >= m_count)
        return 0;
    // The byte is copied out before Run(), which may have the drive load the next sector over
    // m_buffer and reset the pointer.
    const uint8_t value = m_buffer[m_pointer++];
    if (m_pointer >= m_count)
        Run(DriveResult::DONE);
    return value;
}

uint8_t FloppyController::DmaReadTc()
{
    if (m_phase != TO_HOST || m_pointer >= m_count)
        return 0;
    // The flag must be set before the byte is read, as that read runs the handler and Advance()
    // tests it there. With the pointer at 99 the count becomes 100, so DmaRead() sees this byte as
    // the last.
    m_terminal_count = true;
    m_count = m_pointer + 1;
    return DmaRead();
}

void FloppyController::DmaWrite(uint8_t value)
{
    if (m_phase != FROM_HOST || m_pointer >= m_count)
        return;
    m_buffer[m_pointer++] = value;
    // The byte that fills the buffer runs the handler within this same call, so phase, pointer and
    // count may all have changed on return.
    if (m_pointer >= m_count)
        Run(DriveResult::DONE);
}

// The sector ends with this byte; the rest of it is written as zeros. A format's
// headers end with it.
void FloppyController::DmaWriteTc(uint8_t value)
{
    if (m_phase != FROM_HOST || m_pointer >= m_count)
        return;
    m_terminal_count = true;
    // The drive is handed a full sector on a write, so the tail must not keep old buffer contents:
    // a terminal count at pointer 99 of 512 clears the 412 bytes from 100 on. A format is
    // shortened instead: pointer 35 leaves 36 bytes, nine headers.
    if (COMMANDS[m_index].handler == WRITE_DATA)
        std::memset(m_buffer + m_pointer + 1, 0, m_count - m_pointer - 1);
    else
        m_count = m_pointer + 1;
    m_buffer[m_pointer] = value;
    m_pointer = m_count;
    Run(DriveResult::DONE);
}

// "FloppyController" -----------------------------------------------------------------

uint32_t FloppyController::AttachDrive(FloppyDeviceRecord* drive)
{
    // The slot a drive lands in decides the DOR drive number and motor bit it responds to.
    return m_empty.TakeSlot(m_slots, drive);
}

uint32_t FloppyController::DetachDrive(FloppyDeviceRecord* drive)
{
    if (m_empty.FreeSlot(m_slots, drive) == 0)
        return 0;
    // A detached drive must not stay selected, or later commands would still call through its
    // record.
    if (m_drive == drive)
        m_drive = m_empty.DeviceRecord();
    return 1;
}

void FloppyController::OperationComplete(FloppyDeviceRecord* drive, uint32_t result)
{
    // While data moves to or from the host the phase is not EXECUTION, so a stray completion
    // cannot advance the handler in the middle of a sector.
    if (m_phase != EXECUTION || m_state != WAIT_DRIVE || drive != m_drive)
        return;
    Run(result);
}

void FloppyController::IndexPulse(FloppyDeviceRecord* drive)
{
    // Asserted directly, not through DriveLine(), so each pulse of the selected drive is passed
    // on, whatever the DOR interrupt enable says.
    if (drive == m_drive && m_irq != nullptr)
        m_irq->Assert(m_irq, &m_index_line);
}
