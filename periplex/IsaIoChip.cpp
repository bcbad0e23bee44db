// The super I/O chip's window: ISA ports spread one per word over the first 8 KB, then
// the floppy DMA window, whose last byte carries the terminal count. The IDE channel's
// data port moves the disc's sector buffer a byte or a halfword at a time and asks the
// disc for more when it is empty.
//
// Checks and limits: a 16-bit data access with one byte of the transfer
// left moves that byte only (the buffer holds no second byte), and the disc goes on
// only when an access has just emptied the transfer; detaching the selected disc ends
// its transfer, so the data port never points into a disc that has gone.
#include "periplex/IsaIoChip.h"

namespace {

// The scratch registers of the two serial port groups, one pair for the plug-in.
uint8_t s_scratch_3f8 = 0;
uint8_t s_scratch_2f8 = 0;

constexpr uint8_t UNLOCK_A = 0x55;
constexpr uint8_t UNLOCK_B = 0xAA;
constexpr uint8_t CONFIG_ID_REGISTER = 0x0D;
constexpr uint8_t CONFIG_ID_37C665 = 0x65;

constexpr uint8_t CONTROL_INTERRUPTS_OFF = 0x02;
constexpr uint8_t CONTROL_SOFT_RESET = 0x04;

// The channel's constructor stores itself in head.owner, which is how a call made through the
// plain record finds its channel again.
IdeChannel* Owner(IdeControllerRecord* record)
{
    return static_cast<IdeChannel*>(record->head.owner);
}

}  // namespace

// IdeChannel --------------------------------------------------------------------------

IdeChannel::IdeChannel(uint32_t irq_line) : m_line_number(irq_line)
{
    m_record = {};
    m_record.head = {sizeof m_record, "IdeController", this};
    // These lambdas capture nothing, so they convert to the record's plain function pointers; each
    // gets its channel from the record it is handed.
    m_record.AttachDrive = [](IdeControllerRecord* r, IdeDiscRecord* drive, int32_t position) {
        return Owner(r)->AttachDrive(drive, position);
    };
    m_record.DetachDrive = [](IdeControllerRecord* r, IdeDiscRecord* drive) { return Owner(r)->DetachDrive(drive); };
    m_record.SetWriteBuffer = [](IdeControllerRecord* r, uint8_t* buffer, uint32_t count) {
        Owner(r)->SetBuffer(buffer, count);
    };
    m_record.SetReadBuffer = [](IdeControllerRecord* r, uint8_t* buffer, uint32_t count) {
        Owner(r)->SetBuffer(buffer, count);
    };
    m_record.RaiseInterrupt = [](IdeControllerRecord* r) { Owner(r)->RaiseInterrupt(); };
    m_line = {{sizeof m_line, "", this}, 0, 0, 0};
}

IdeChannel::~IdeChannel() = default;

// Empties both positions before publishing the record, because a disc looks for "IdeController" in
// its own Connect and attaches there. Clearing the positions any later would lose discs.
int IdeChannel::Initialise()
{
    m_drives[0] = m_drives[1] = nullptr;
    m_selected = nullptr;
    PublishInterface(&m_record);
    return 1;
}

int IdeChannel::Connect()
{
    if (FindPeers({Required(m_irq, "IRQInterrupt")}) == 0)
        return 0;
    m_irq->Claim(m_irq, &m_line, m_line_number);
    return 1;
}

// With m_irq null the channel still works: RaiseInterrupt and LowerInterrupt then only keep
// m_pending up to date.
int IdeChannel::Disconnect()
{
    if (m_irq != nullptr)
        m_irq->Release(m_irq, &m_line);
    m_irq = nullptr;
    return 1;
}

// Attached discs keep their positions, but none is selected: even position 0, which drive_head 0
// names, takes commands only after the guest writes the drive/head register. Interrupts stay off
// until a device control write with bit 1 clear.
int IdeChannel::Reset()
{
    m_pending = false;
    m_enabled = false;
    m_record.cylinder = 0;
    m_record.sector_number = 1;
    m_record.sector_count = 1;
    m_record.drive_head = 0;
    m_record.features = 0;
    m_record.error = 1;
    m_record.status = 0;
    m_selected = nullptr;
    m_count = 0;
    m_pointer = nullptr;
    // Counts as a soft reset in progress, so the first device control write with bit 2 clear calls
    // SoftReset on the attached discs.
    m_soft_reset_held = true;
    if (m_irq != nullptr)
        m_irq->DeassertShared(m_irq, &m_line);
    return 1;
}

uint32_t IdeChannel::AttachDrive(IdeDiscRecord* drive, int32_t position)
{
    if (drive == nullptr)
        return 0;
    // A negative position takes the lowest free one, so with position 0 occupied the disc lands in
    // 1.
    if (position < 0) {
        for (IdeDiscRecord*& slot : m_drives) {
            if (slot == nullptr) {
                slot = drive;
                return 1;
            }
        }
        return 0;
    }
    // The range test comes first, as it keeps the array index in bounds; negative values have
    // already returned above.
    if (position >= static_cast<int32_t>(POSITIONS) || m_drives[position] != nullptr)
        return 0;
    m_drives[position] = drive;
    return 1;
}

uint32_t IdeChannel::DetachDrive(IdeDiscRecord* drive)
{
    for (IdeDiscRecord*& slot : m_drives) {
        // A free position holds null, so without the second test detaching null would match it and
        // report success.
        if (slot == drive && drive != nullptr) {
            slot = nullptr;
            if (m_selected == drive) {
                m_selected = nullptr;
                m_count = 0;
                m_pointer = nullptr;
            }
            return 1;
        }
    }
    return 0;
}

// Serves both directions, since the data port uses one pointer and one count whichever way the
// bytes go. A null buffer, or a count that does not fit the signed counter, leaves an empty
// transfer: data port reads then give 0 and writes are dropped.
void IdeChannel::SetBuffer(uint8_t* buffer, uint32_t count)
{
    m_pointer = buffer;
    m_count = buffer != nullptr && count <= INT32_MAX ? static_cast<int32_t>(count) : 0;
}

// The request is remembered in m_pending even while the guest has interrupts off;
// WriteDeviceControl asserts the line when they are turned on again.
void IdeChannel::RaiseInterrupt()
{
    m_pending = true;
    if (m_enabled && m_irq != nullptr)
        m_irq->AssertShared(m_irq, &m_line);
}

void IdeChannel::LowerInterrupt()
{
    m_pending = false;
    if (m_irq != nullptr)
        m_irq->DeassertShared(m_irq, &m_line);
}

// Soft reset acts when bit 2 falls, not while it is set: writing 0x04 only marks it held, and a
// following 0x00 resets the discs and also turns interrupts on. Further writes with bit 2 clear do
// not reset again.
void IdeChannel::WriteDeviceControl(uint8_t value)
{
    if ((value & CONTROL_SOFT_RESET) != 0) {
        m_soft_reset_held = true;
    } else if (m_soft_reset_held) {
        m_soft_reset_held = false;
        // Comes before the discs are called, so an interrupt that a disc raises from SoftReset is
        // not lost.
        LowerInterrupt();
        for (IdeDiscRecord* drive : m_drives)
            if (drive != nullptr)
                drive->SoftReset(drive);
        // Drops whatever was left of a transfer, including a buffer set during the SoftReset calls
        // just made.
        m_count = 0;
        m_pointer = nullptr;
    }
    // Only a change of the enable state touches the line. m_pending survives being masked, so an
    // unacknowledged interrupt reappears on enabling.
    if ((value & CONTROL_INTERRUPTS_OFF) != 0) {
        if (m_enabled) {
            m_enabled = false;
            if (m_pending && m_irq != nullptr)
                m_irq->DeassertShared(m_irq, &m_line);
        }
    } else if (!m_enabled) {
        m_enabled = true;
        if (m_pending && m_irq != nullptr)
            m_irq->AssertShared(m_irq, &m_line);
    }
}

// Bit 4 picks the position: 0xA0 gives 0 and 0xB0 gives 1. Rewriting the register for the disc
// already selected, for instance to change the head, makes no Select call.
void IdeChannel::WriteDriveHead(uint8_t value)
{
    m_record.drive_head = value;
    IdeDiscRecord* drive = m_drives[(value >> 4) & 1];
    if (drive == m_selected)
        return;
    // The old disc is told before the new one, as both work on the same task file and the newcomer
    // must have the last word in it.
    if (m_selected != nullptr)
        m_selected->Select(m_selected, 0);
    if (drive != nullptr)
        drive->Select(drive, 1);
    m_selected = drive;
    if (drive == nullptr)
        m_record.status &= static_cast<uint8_t>(~IdeStatus::READY);
}

void IdeChannel::WriteCommand(uint8_t value)
{
    // The old interrupt is cleared before the command runs, because the disc may raise the new one
    // from inside Command; the other order would wipe it out.
    LowerInterrupt();
    if (m_selected != nullptr) {
        m_selected->Command(m_selected, value);
        return;
    }
    // With no disc selected the channel answers itself, with an aborted command and an interrupt,
    // so a guest waiting for completion does not hang.
    m_record.status = IdeStatus::ERROR;
    m_record.error = IdeError::ABORTED;
    RaiseInterrupt();
}

// Reading the status acknowledges the interrupt, so this read has a side effect on the line.
uint8_t IdeChannel::ReadStatus()
{
    LowerInterrupt();
    return m_record.status;
}

// The bits are active low: head number in bits 2 to 5, selected position in bits 0 and 1. Head 3
// on position 0 builds 0x0D and reads as 0x72. Bit 7 stays clear because ReadAt ORs this value
// with the floppy controller's register at port 0x3F7.
uint8_t IdeChannel::DriveAddress() const
{
    uint8_t address = static_cast<uint8_t>((m_record.drive_head & 0x0F) << 2);
    if (m_selected != nullptr && m_selected == m_drives[0])
        address |= 0x01;
    if (m_selected != nullptr && m_selected == m_drives[1])
        address |= 0x02;
    return static_cast<uint8_t>(~address & 0x7F);
}

void IdeChannel::WriteRegister(uint32_t reg, uint8_t value)
{
    switch (reg & 7) {
    case 0:
        WriteData8(value);
        break;
    case 1:
        m_record.features = value;
        break;
    case 2:
        m_record.sector_count = value;
        break;
    case 3:
        m_record.sector_number = value;
        break;
    case 4:
        // The two cylinder registers are halves of one 16-bit field, so each write keeps the other
        // half: 0x34 here and 0x12 to the next register give 0x1234.
        m_record.cylinder = static_cast<uint16_t>((m_record.cylinder & 0xFF00) | value);
        break;
    case 5:
        m_record.cylinder = static_cast<uint16_t>((m_record.cylinder & 0x00FF) | (value << 8));
        break;
    case 6:
        WriteDriveHead(value);
        break;
    default:
        WriteCommand(value);
        break;
    }
}

uint8_t IdeChannel::ReadRegister(uint32_t reg)
{
    switch (reg & 7) {
    case 0:
        return ReadData8();
    case 1:
        return m_record.error;
    case 2:
        return m_record.sector_count;
    case 3:
        return m_record.sector_number;
    case 4:
        return static_cast<uint8_t>(m_record.cylinder);
    case 5:
        return static_cast<uint8_t>(m_record.cylinder >> 8);
    case 6:
        return m_record.drive_head;
    default:
        return ReadStatus();
    }
}

// The pointer is cleared before Continue, since the disc may hand over its next buffer from inside
// that call. For the same reason the data port methods update m_count first and touch neither
// field afterwards.
void IdeChannel::TransferDone()
{
    m_pointer = nullptr;
    if (m_selected != nullptr)
        m_selected->Continue(m_selected);
}

void IdeChannel::WriteData8(uint8_t value)
{
    if (m_count <= 0 || m_pointer == nullptr)
        return;
    --m_count;
    *m_pointer++ = value;
    if (m_count == 0)
        TransferDone();
}

void IdeChannel::WriteData16(uint16_t value)
{
    if (m_count <= 0 || m_pointer == nullptr)
        return;
    *m_pointer++ = static_cast<uint8_t>(value);
    if (m_count >= 2)
        *m_pointer++ = static_cast<uint8_t>(value >> 8);
    m_count = m_count >= 2 ? m_count - 2 : 0;
    if (m_count == 0)
        TransferDone();
}

uint8_t IdeChannel::ReadData8()
{
    if (m_count <= 0 || m_pointer == nullptr)
        return 0;
    --m_count;
    // Fetched before TransferDone, because Continue may let the disc refill the same buffer.
    const uint8_t value = *m_pointer++;
    if (m_count == 0)
        TransferDone();
    return value;
}

uint16_t IdeChannel::ReadData16()
{
    if (m_count <= 0 || m_pointer == nullptr)
        return 0;
    // The first byte of the buffer is the low one: 0x34, 0x12 reads as 0x1234.
    uint16_t value = *m_pointer++;
    if (m_count >= 2)
        value = static_cast<uint16_t>(value | (*m_pointer++ << 8));
    m_count = m_count >= 2 ? m_count - 2 : 0;
    if (m_count == 0)
        TransferDone();
    return value;
}

// IsaIoChip ---------------------------------------------------------------------------

ComponentClass& IsaIoChip::Class()
{
    static ComponentClass c(&MakeComponent<IsaIoChip>, "82c711");
    return c;
}

ComponentClassRecord* IsaIoChip::GetClass()
{
    return Class().Record();
}

IsaIoChip::IsaIoChip() : IsaIoChip(IrqLine::IDE)
{}

IsaIoChip::IsaIoChip(uint32_t irq_line) : PhysicalBusDevice(BASE, RANGE), m_irq_line(irq_line)
{}

// The children are deleted by Finalise; a machine deleted without it destroys them
// itself, as listed components.
IsaIoChip::~IsaIoChip() = default;

// The children are created here rather than in the constructor, and not at all when the base
// fails; the port methods use both without a null check, so they need this to have succeeded.
int IsaIoChip::Initialise()
{
    if (PhysicalBusDevice::Initialise() == 0)
        return 0;
    m_ide = AddChild(new IdeChannel(m_irq_line), "IDE channel");
    m_floppy = AddChild(new FloppyController);
    return 1;
}

int IsaIoChip::Finalise()
{
    RemoveChild(m_ide);
    RemoveChild(m_floppy);
    return 1;
}

// Locks the configuration registers again but keeps their contents.
int IsaIoChip::Reset()
{
    m_config_state = 0;
    return 1;
}

// Two unlock bytes in a row, equal or not, open the configuration registers. After 0x55, 0xAA a
// write of 0x0D selects register 13. Any value from 0x10 up locks them, and an unlock byte used
// that way does not count as the first of a new pair.
void IsaIoChip::WriteConfigurationIndex(uint8_t value)
{
    const bool unlock = value == UNLOCK_A || value == UNLOCK_B;
    switch (m_config_state) {
    case 2:
        if (value < 0x10)
            m_config_index = value;
        else
            m_config_state = 0;
        break;
    case 1:
        m_config_state = unlock ? 2 : 0;
        break;
    default:
        m_config_state = unlock ? 1 : 0;
        break;
    }
}

// While locked, a write here also cancels a half-finished unlock sequence.
void IsaIoChip::WriteConfigurationData(uint8_t value)
{
    if (m_config_state == 2)
        m_config[m_config_index & 0x0F] = value;
    else
        m_config_state = 0;
}

void IsaIoChip::WriteAt(uint32_t d, uint8_t value)
{
    if (d >= PORT_AREA_END) {
        if (d < DMA_WINDOW_END)
            m_floppy->DmaWrite(value);
        else if (d == DMA_TERMINAL_COUNT)
            m_floppy->DmaWriteTc(value);
        return;
    }
    // Each port fills one word, so all four byte addresses of a word reach the same port: offset
    // 0x7C0 is port 0x1F0 and 0x7DC is port 0x1F7.
    const uint32_t port = d >> 2;
    if ((port & ~7u) == 0x1F0) {
        m_ide->WriteRegister(port & 7, value);
        return;
    }
    switch (port) {
    case 0x2FF:
        s_scratch_2f8 = value;
        break;
    case 0x3F0:
        WriteConfigurationIndex(value);
        break;
    case 0x3F1:
        WriteConfigurationData(value);
        break;
    case 0x3F2:
        m_floppy->WriteDor(value);
        break;
    case 0x3F5:
        m_floppy->WriteFifo(value);
        break;
    case 0x3F6:
        m_ide->WriteDeviceControl(value);
        break;
    case 0x3F7:
        m_floppy->WriteCcr(value);
        break;
    case 0x3FF:
        s_scratch_3f8 = value;
        break;
    default:
        break;
    }
}

uint8_t IsaIoChip::ReadAt(uint32_t d)
{
    if (d >= PORT_AREA_END) {
        if (d < DMA_WINDOW_END)
            return m_floppy->DmaRead();
        if (d == DMA_TERMINAL_COUNT)
            return m_floppy->DmaReadTc();
        return 0;
    }
    const uint32_t port = d >> 2;
    if ((port & ~7u) == 0x1F0)
        return m_ide->ReadRegister(port & 7);
    switch (port) {
    case 0x2FF:
        return s_scratch_2f8;
    case 0x3F1:
        return m_config_state == 2 ? m_config[m_config_index & 0x0F] : 0;
    case 0x3F4:
        return m_floppy->ReadMsr();
    case 0x3F5:
        return m_floppy->ReadFifo();
    case 0x3F6:
        return m_ide->AlternateStatus();
    case 0x3F7:
        return static_cast<uint8_t>(m_floppy->ReadDir() | m_ide->DriveAddress());
    case 0x3FF:
        return s_scratch_3f8;
    default:
        return 0;
    }
}

// `shift` picks the half of the bus word that carries the data. With 16, the value 0x12340000
// sends 0x1234 to the IDE data port, or 0x34 to a byte-wide port.
void IsaIoChip::WriteWordAt(uint32_t d, uint32_t value, uint32_t shift)
{
    if (d < PORT_AREA_END && (d >> 2) == 0x1F0) {
        m_ide->WriteData16(static_cast<uint16_t>(value >> shift));
        return;
    }
    // The other seven IDE registers ignore word writes, and ReadWord gives 0 for them; they answer
    // byte accesses alone.
    if (d < PORT_AREA_END && ((d >> 2) & ~7u) == 0x1F0)
        return;
    WriteAt(d, static_cast<uint8_t>(value >> shift));
}

void IsaIoChip::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    WriteWordAt(WindowOffset(page, offset), value, 16);
}

void IsaIoChip::WriteByte(uint32_t page, uint32_t offset, uint32_t value)
{
    WriteAt(WindowOffset(page, offset), static_cast<uint8_t>(value));
}

// Read data arrives in the low bits, unlike the base chip's word writes, which take it from the
// upper half.
uint32_t IsaIoChip::ReadWord(uint32_t page, uint32_t offset)
{
    const uint32_t d = WindowOffset(page, offset);
    if (d < PORT_AREA_END && (d >> 2) == 0x1F0)
        return m_ide->ReadData16();
    if (d < PORT_AREA_END && ((d >> 2) & ~7u) == 0x1F0)
        return 0;
    return ReadAt(d);
}

uint8_t IsaIoChip::ReadByte(uint32_t page, uint32_t offset)
{
    return ReadAt(WindowOffset(page, offset));
}

// IsaIoChip37c665 ---------------------------------------------------------------------

ComponentClass& IsaIoChip37c665::Class()
{
    static ComponentClass c(&MakeComponent<IsaIoChip37c665>, "37c665");
    return c;
}

ComponentClassRecord* IsaIoChip37c665::GetClass()
{
    return Class().Record();
}

IsaIoChip37c665::IsaIoChip37c665() : IsaIoChip(IrqLine::IDE_37C665)
{}

int IsaIoChip37c665::Reset()
{
    IsaIoChip::Reset();
    // Restored at each reset because the guest can overwrite this register through the data port
    // like the others.
    m_config[CONFIG_ID_REGISTER] = CONFIG_ID_37C665;
    return 1;
}

// Takes the data from the low half of the word, where the base class uses the upper half.
void IsaIoChip37c665::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    WriteWordAt(WindowOffset(page, offset), value, 0);
}
