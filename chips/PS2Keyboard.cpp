// The PS/2 keyboard and mouse. The keyboard sends scan code set 2 (make codes, F0 and
// the make code on release, E0 in front of the extended keys, Pause as its one
// sequence on press); both devices acknowledge commands with FA. The mouse reports
// movement and buttons in packets and becomes a wheel mouse (identity 3, or 4 with
// five buttons) when the guest sets the sample rates 200, 100, 80 (or 200, 200, 80).
//
// Checks and limits: key numbers and buttons outside the tables send
// nothing; the parity read looks only inside its queue's buffer; the quadrature
// counters wrap instead of overflowing; and under identity 4 the wheel count is
// clamped to -8..7 before it is packed into four bits, as under identity 3 (unclamped,
// a notch of 120 would read as -8, the wrong way). Button packets under identity 4
// leave bits 4 and 5 (buttons 4 and 5, which the host cannot report) alone.
#include "chips/PS2Keyboard.h"

#include <algorithm>

#include "framework/Module.h"

namespace {

// The first byte is either the whole make code or a leading value that selects a longer sequence.
// The second counts only behind 0xE0: key 0x23 is just 15, while key 0x4F is E0 6C.
struct ScanCode {
    uint8_t key, first, second;
};

// Make codes by key number; keys not listed (F13-F15) read 0.
constexpr ScanCode SCAN_CODES[] = {
    {0x01, 0x76, 0}, {0x02, 0x05, 0}, {0x03, 0x06, 0}, {0x04, 0x04, 0}, {0x05, 0x0C, 0}, {0x06, 0x03, 0},
    {0x07, 0x0B, 0}, {0x08, 0x83, 0}, {0x09, 0x0A, 0}, {0x0A, 0x01, 0}, {0x0B, 0x09, 0}, {0x0C, 0x78, 0},
    {0x0D, 0x07, 0}, {0x0E, 0xE0, 0x12}, {0x0F, 0x7E, 0}, {0x10, 0xE1, 0}, {0x14, 0x0E, 0}, {0x15, 0x16, 0},
    {0x16, 0x1E, 0}, {0x17, 0x26, 0}, {0x18, 0x25, 0}, {0x19, 0x2E, 0}, {0x1A, 0x36, 0}, {0x1B, 0x3D, 0},
    {0x1C, 0x3E, 0}, {0x1D, 0x46, 0}, {0x1E, 0x45, 0}, {0x1F, 0x4E, 0}, {0x20, 0x55, 0}, {0x21, 0x66, 0},
    {0x22, 0x0D, 0}, {0x23, 0x15, 0}, {0x24, 0x1D, 0}, {0x25, 0x24, 0}, {0x26, 0x2D, 0}, {0x27, 0x2C, 0},
    {0x28, 0x35, 0}, {0x29, 0x3C, 0}, {0x2A, 0x43, 0}, {0x2B, 0x44, 0}, {0x2C, 0x4D, 0}, {0x2D, 0x54, 0},
    {0x2E, 0x5B, 0}, {0x2F, 0x61, 0}, {0x30, 0x14, 0}, {0x31, 0x1C, 0}, {0x32, 0x1B, 0}, {0x33, 0x23, 0},
    {0x34, 0x2B, 0}, {0x35, 0x34, 0}, {0x36, 0x33, 0}, {0x37, 0x3B, 0}, {0x38, 0x42, 0}, {0x39, 0x4B, 0},
    {0x3A, 0x4C, 0}, {0x3B, 0x52, 0}, {0x3C, 0x5A, 0}, {0x3D, 0x12, 0}, {0x3E, 0x1A, 0}, {0x3F, 0x22, 0},
    {0x40, 0x21, 0}, {0x41, 0x2A, 0}, {0x42, 0x32, 0}, {0x43, 0x31, 0}, {0x44, 0x3A, 0}, {0x45, 0x41, 0},
    {0x46, 0x49, 0}, {0x47, 0x4A, 0}, {0x48, 0x59, 0}, {0x49, 0x58, 0}, {0x4A, 0x11, 0}, {0x4B, 0x29, 0},
    {0x4C, 0xE0, 0x11}, {0x4D, 0xE0, 0x14}, {0x4E, 0xE0, 0x70}, {0x4F, 0xE0, 0x6C}, {0x50, 0xE0, 0x7D},
    {0x51, 0xE0, 0x71}, {0x52, 0xE0, 0x69}, {0x53, 0xE0, 0x7A}, {0x54, 0xE0, 0x75}, {0x55, 0xE0, 0x6B},
    {0x56, 0xE0, 0x72}, {0x57, 0xE0, 0x74}, {0x58, 0x77, 0}, {0x59, 0xE0, 0x4A}, {0x5A, 0x7C, 0},
    {0x5B, 0x5D, 0}, {0x5C, 0x6C, 0}, {0x5D, 0x75, 0}, {0x5E, 0x7D, 0}, {0x5F, 0x7B, 0}, {0x60, 0x6B, 0},
    {0x61, 0x73, 0}, {0x62, 0x74, 0}, {0x63, 0x79, 0}, {0x64, 0x69, 0}, {0x65, 0x72, 0}, {0x66, 0x7A, 0},
    {0x67, 0x5A, 0}, {0x68, 0x70, 0}, {0x69, 0x71, 0}, {0x6A, 0xE2, 0}, {0x6B, 0xE0, 0x1F},
    {0x6C, 0xE0, 0x27}, {0x6D, 0xE0, 0x15}, {0x6E, 0xE0, 0x4D}, {0x6F, 0xE0, 0x23}, {0x70, 0xE0, 0x2B},
    {0x71, 0xE0, 0x34}, {0x72, 0xE0, 0x3B}, {0x73, 0xE0, 0x21}, {0x74, 0xE0, 0x32}, {0x75, 0xE0, 0x3A},
    {0x76, 0xE0, 0x37}, {0x77, 0xE0, 0x3F}, {0x78, 0xE0, 0x5E}, {0x79, 0xE0, 0x10}, {0x7A, 0xE0, 0x18},
    {0x7B, 0xE0, 0x20}, {0x7C, 0xE0, 0x28}, {0x7D, 0xE0, 0x30}, {0x7E, 0xE0, 0x38}, {0x7F, 0xE0, 0x40},
    {0x80, 0xE0, 0x48}, {0x81, 0xE0, 0x50},
};

// The list spread out by key number, so that KeyDown and KeyUp look a key up without searching.
struct ScanTables {
    uint8_t first[PS2Keyboard::TABLE_SIZE];
    uint8_t second[PS2Keyboard::TABLE_SIZE];
};

// Built once, on the first call, and constant afterwards. The loop writes at the listed key number
// without a check, so a key added to SCAN_CODES must be below TABLE_SIZE.
const ScanTables& Tables()
{
    static const ScanTables tables = [] {
        ScanTables t{};
        for (const ScanCode& code : SCAN_CODES) {
            t.first[code.key] = code.first;
            t.second[code.key] = code.second;
        }
        return t;
    }();
    return tables;
}

// Keyboard commands.
constexpr uint8_t SET_LEDS = 0xED;
constexpr uint8_t ECHO = 0xEE;
constexpr uint8_t SCAN_SET = 0xF0;
constexpr uint8_t IDENTIFY = 0xF2;
constexpr uint8_t TYPEMATIC = 0xF3;
constexpr uint8_t ENABLE = 0xF4;
constexpr uint8_t DISABLE = 0xF5;
constexpr uint8_t DEFAULTS = 0xF6;
constexpr uint8_t RESEND = 0xFE;
constexpr uint8_t RESET = 0xFF;
// Mouse commands.
constexpr uint8_t SCALING_1 = 0xE6;
constexpr uint8_t SCALING_2 = 0xE7;
constexpr uint8_t SET_RESOLUTION = 0xE8;
constexpr uint8_t STATUS_REQUEST = 0xE9;
// The same byte as TYPEMATIC. The meaning depends on whether KeyboardCommand or MouseCommand
// receives it.
constexpr uint8_t SET_SAMPLE_RATE = 0xF3;
// Replies.
constexpr uint8_t ACK = 0xFA;
constexpr uint8_t SELF_TEST_PASSED = 0xAA;
// The same byte as SCAN_SET, but in the other direction: this one goes to the guest in front of a
// released key's code.
constexpr uint8_t RELEASE = 0xF0;

// Keyboard and mouse command states.
enum : uint8_t { IDLE = 0, AWAITING_LEDS = 2, AWAITING_SCAN_SET = 3, AWAITING_TYPEMATIC = 4 };
// These numbers overlap the keyboard's states: 2 is AWAITING_LEDS in m_keyboard_state but
// AWAITING_SAMPLE_RATE in m_mouse_state. Only IDLE is common to both, so never compare one
// device's state with the other's names.
enum : uint8_t { AWAITING_RESOLUTION = 1, AWAITING_SAMPLE_RATE = 2 };

constexpr uint8_t BUTTONS = 3;
// Packet bits of buttons 0, 1, 2 (left, middle, right) and quadrature button bits.
constexpr uint8_t PACKET_BUTTON[BUTTONS] = {0x01, 0x04, 0x02};
// These bits are active low: ButtonDown clears the bit and ButtonUp sets it, so 0xFF means that no
// button is held. With only the middle button down the byte is 0xDF.
constexpr uint8_t QUAD_BUTTON[BUTTONS] = {0x40, 0x20, 0x10};

PS2Keyboard* OwnerOf(PS2PortRecord* record)
{
    return static_cast<PS2Keyboard*>(record->head.owner);
}

// Both port records have the same owner and the same functions, so the record's address is what
// tells the mouse port from the keyboard port.
bool IsMouse(PS2PortRecord* record)
{
    return record == OwnerOf(record)->MousePort();
}

void OpWriteData(PS2PortRecord* r, uint8_t value) { OwnerOf(r)->PortWriteData(IsMouse(r), value); }
uint8_t OpReadData(PS2PortRecord* r) { return OwnerOf(r)->PortReadData(IsMouse(r)); }
uint8_t OpReadStatus(PS2PortRecord* r) { return OwnerOf(r)->PortReadStatus(IsMouse(r)); }
uint8_t OpReadControl(PS2PortRecord* r) { return OwnerOf(r)->PortReadControl(IsMouse(r)); }
void OpWriteControl(PS2PortRecord* r, uint8_t value) { OwnerOf(r)->PortWriteControl(IsMouse(r), value); }
uint8_t OpReadInterruptStatus(PS2PortRecord* r) { return OwnerOf(r)->PortReadInterruptStatus(IsMouse(r)); }

// Adds as unsigned, because overflow of a signed sum is undefined. INT32_MAX plus 1 becomes
// INT32_MIN, and the low 16 bits, which the quadrature getters return, stay correct.
int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

ComponentClass& PS2Keyboard::Class()
{
    static ComponentClass c(&MakeComponent<PS2Keyboard>, "PS2Keyboard");
    return c;
}

ComponentClassRecord* PS2Keyboard::GetClass()
{
    return Class().Record();
}

PS2Keyboard::PS2Keyboard(int32_t quadrature)
    : m_scheduler(nullptr),
      m_trace_flags(0),
      m_mouse_enabled(0),
      m_keyboard_enabled(0),
      m_mouse_tx_ready_enable(1),
      m_mouse_rx_ready_enable(1),
      m_keyboard_tx_ready_enable(1),
      m_keyboard_rx_ready_enable(1),
      m_keyboard_state(IDLE),
      m_mouse_state(IDLE),
      m_button_byte(0),
      m_last_dx(0),
      m_last_dy(0),
      m_extra_byte(0),
      m_quad_x(0),
      m_quad_y(0),
      m_quad_buttons(0xFF),
      m_quadrature(quadrature != 0 ? 1 : 0),
      m_sample_rate(100),
      m_resolution(0),
      m_mouse_id(0),
      m_wheel_step(0),
      m_wheel_candidate(0)
{
    // Builds the scan code tables now rather than at the first key press.
    Tables();
    m_mouse_line = {{sizeof m_mouse_line, "", this}, 0, 0, 0};
    m_keyboard_port = {{sizeof m_keyboard_port, "PS2Keyboard", this},
                       &OpWriteData, &OpReadData, &OpReadStatus, &OpReadControl, &OpWriteControl,
                       &OpReadInterruptStatus};
    // The copy takes over the size, owner and functions, so only the name has to change. The
    // functions tell the two apart through IsMouse.
    m_mouse_port = m_keyboard_port;
    m_mouse_port.head.name = "PS2Mouse";
}

PS2Keyboard::~PS2Keyboard() = default;

int PS2Keyboard::Initialise()
{
    if (KeyboardBase::Initialise() == 0)
        return 0;
    PublishInterface(&m_keyboard_port);
    PublishInterface(&m_mouse_port);
    return 1;
}

int PS2Keyboard::Connect()
{
    if (KeyboardBase::Connect() == 0)
        return 0;
    // The base's Connect returns 0 without an interrupt record, so m_irq is set by now.
    m_irq->Claim(m_irq, &m_mouse_line, IrqLine::MOUSE_RECEIVE);
    return FindPeers({Optional(m_scheduler, "Scheduler")});
}

int PS2Keyboard::Disconnect()
{
    // The mouse line has to be released before the base's Disconnect, which sets m_irq to null.
    if (m_irq != nullptr)
        m_irq->Release(m_irq, &m_mouse_line);
    m_scheduler = nullptr;
    return KeyboardBase::Disconnect();
}

// Returns the mouse to a plain three-byte device with the wheel detection at its start. The queue
// and the enable flag are left to the callers, Reset and the RESET command.
void PS2Keyboard::ResetMouseFields()
{
    m_mouse_id = 0;
    m_wheel_step = 0;
    m_wheel_candidate = 0;
    m_extra_byte = 0;
    m_last_dx = 0;
    m_last_dy = 0;
    m_button_byte = 0;
    m_sample_rate = 100;
}

int PS2Keyboard::Reset()
{
    m_mouse_enabled = 0;
    m_keyboard_enabled = 0;
    m_keyboard_state = IDLE;
    m_mouse_state = IDLE;
    // Both queues are emptied before the power-on replies go in. The other order would throw the
    // replies away, and an empty queue is also what makes the first byte start the pacing or raise
    // the mouse line.
    KeyboardClear();
    MouseClear();
    KeyboardEnqueue(SELF_TEST_PASSED);
    MouseSequence({SELF_TEST_PASSED, 0x00});
    ResetMouseFields();
    m_quad_x = 0;
    m_quad_y = 0;
    m_quad_buttons = 0xFF;
    return 1;
}

// ---- Queues ----

void PS2Keyboard::Pace()
{
    PostPacing(m_scheduler);
}

// Only the first byte into an empty queue posts a pacing message. For later bytes KeyboardTake
// posts the next one, after the guest has read the byte before.
void PS2Keyboard::KeyboardEnqueue(uint8_t byte)
{
    const bool was_empty = m_keyboard_queue.IsEmpty();
    if (!m_keyboard_queue.Put(byte)) {
        ConsolePrintf("Keyboard queue overflow\n");
        return;
    }
    if (was_empty)
        Pace();
}

// Stores all the bytes or none, so the guest never receives half a key code, such as a prefix
// without its code. With 124 bytes waiting a sequence of three fits (127); with 125 it is dropped
// (128).
void PS2Keyboard::KeyboardSequence(std::initializer_list<uint8_t> bytes)
{
    // A sequence never takes the last free place.
    if (m_keyboard_queue.Count() + static_cast<int32_t>(bytes.size()) >= ByteQueue::CAPACITY) {
        ConsolePrintf("Keyboard queue overflow\n");
        return;
    }
    const bool was_empty = m_keyboard_queue.IsEmpty();
    for (uint8_t byte : bytes)
        m_keyboard_queue.Put(byte);
    if (was_empty)
        Pace();
}

// Reading an empty queue gives 0. The line drops after every read, even with more bytes waiting,
// and the pacing message raises it again for the next byte.
uint8_t PS2Keyboard::KeyboardTake()
{
    uint8_t byte = 0;
    m_keyboard_queue.Take(&byte);
    DeassertReceive();
    if (!m_keyboard_queue.IsEmpty())
        Pace();
    return byte;
}

void PS2Keyboard::KeyboardClear()
{
    m_keyboard_queue.Empty();
    DeassertReceive();
}

void PS2Keyboard::Message(uint32_t, uint32_t)
{
    // The queue may have been emptied between posting and delivery, by KeyboardClear or by a read,
    // so the line rises only if there is still a byte to fetch.
    if (!m_keyboard_queue.IsEmpty())
        AssertReceive();
}

// Mouse bytes are not paced: the line rises at once when the queue stops being empty and stays up
// until MouseTake or MouseClear empties it. Later bytes therefore need no new assertion.
void PS2Keyboard::MouseEnqueue(uint8_t byte)
{
    const bool was_empty = m_mouse_queue.IsEmpty();
    if (!m_mouse_queue.Put(byte)) {
        ConsolePrintf("Mouse queue overflow\n");
        return;
    }
    if (was_empty && m_irq != nullptr)
        m_irq->Assert(m_irq, &m_mouse_line);
}

// All or nothing, like KeyboardSequence, so that a full queue loses a whole packet and the guest
// stays in step with the packet boundaries.
void PS2Keyboard::MouseSequence(std::initializer_list<uint8_t> bytes)
{
    if (m_mouse_queue.Count() + static_cast<int32_t>(bytes.size()) >= ByteQueue::CAPACITY) {
        ConsolePrintf("Mouse queue overflow\n");
        return;
    }
    const bool was_empty = m_mouse_queue.IsEmpty();
    for (uint8_t byte : bytes)
        m_mouse_queue.Put(byte);
    if (was_empty && m_irq != nullptr)
        m_irq->Assert(m_irq, &m_mouse_line);
}

uint8_t PS2Keyboard::MouseTake()
{
    uint8_t byte = 0;
    m_mouse_queue.Take(&byte);
    // Unlike the keyboard's line, this one falls only with the last byte, so the guest can read a
    // whole packet in one interrupt.
    if (m_mouse_queue.IsEmpty() && m_irq != nullptr)
        m_irq->Deassert(m_irq, &m_mouse_line);
    return byte;
}

void PS2Keyboard::MouseClear()
{
    m_mouse_queue.Empty();
    if (m_irq != nullptr)
        m_irq->Deassert(m_irq, &m_mouse_line);
}

// ---- The IOMD's calls ----

void PS2Keyboard::ReadKeyboardData(uint8_t* out)
{
    *out = KeyboardTake();
    if ((m_trace_flags & TRACE_KEYBOARD) != 0)
        ConsolePrintf("Keyboard receive %x\n", *out);
}

void PS2Keyboard::ReadMouseData(uint8_t* out)
{
    // A quadrature mouse has no byte stream; its movement is read through the counters. The queue
    // is left untouched.
    if (m_quadrature != 0) {
        *out = 0xFF;
        return;
    }
    *out = MouseTake();
    if ((m_trace_flags & TRACE_MOUSE) != 0)
        ConsolePrintf("Mouse receive %x\n", *out);
}

// A small state machine. Some commands take a parameter, so they are acknowledged and leave a
// state behind; the next byte is then taken as that parameter, acknowledged in turn, and the state
// returns to IDLE.
void PS2Keyboard::KeyboardCommand(uint8_t byte)
{
    if ((m_trace_flags & TRACE_KEYBOARD) != 0)
        ConsolePrintf("Keyboard send %x\n", byte);
    switch (m_keyboard_state) {
    case AWAITING_LEDS:
    case AWAITING_TYPEMATIC:
        KeyboardEnqueue(ACK);
        m_keyboard_state = IDLE;
        return;
    // Parameter 0 asks which scan code set is in use, so F0 00 is answered with FA, FA, 02. Any
    // other value is only acknowledged.
    case AWAITING_SCAN_SET:
        KeyboardEnqueue(ACK);
        if (byte == 0)
            KeyboardEnqueue(0x02);
        m_keyboard_state = IDLE;
        return;
    default:
        break;
    }
    switch (byte) {
    case SET_LEDS:
        KeyboardEnqueue(ACK);
        m_keyboard_state = AWAITING_LEDS;
        break;
    // Echo answers with its own byte in place of an ACK.
    case ECHO:
        KeyboardEnqueue(ECHO);
        break;
    case SCAN_SET:
        KeyboardEnqueue(ACK);
        m_keyboard_state = AWAITING_SCAN_SET;
        break;
    case IDENTIFY:
        KeyboardEnqueue(ACK);
        KeyboardSequence({0xAB, 0x83});
        break;
    case TYPEMATIC:
        KeyboardEnqueue(ACK);
        m_keyboard_state = AWAITING_TYPEMATIC;
        break;
    case ENABLE:
        // Clearing first makes the ACK the next byte the guest reads, ahead of any key codes that
        // were waiting.
        KeyboardClear();
        KeyboardEnqueue(ACK);
        m_keyboard_enabled = 1;
        break;
    case DISABLE:
        KeyboardEnqueue(ACK);
        m_keyboard_enabled = 0;
        break;
    case RESET:
        // The queue is cleared before the replies, so the guest sees exactly FA and then AA.
        m_keyboard_enabled = 0;
        KeyboardClear();
        KeyboardEnqueue(ACK);
        KeyboardEnqueue(SELF_TEST_PASSED);
        break;
    default:
        break;
    }
}

// Stores the rate and also follows the sequence by which a guest asks for a wheel. The rates 200,
// 100, 80 take the step from 0 to 1 to 2 with candidate 3, and the final 80 makes 3 the identity;
// 200, 200, 80 gives 4. The identity is what decides whether packets have three or four bytes.
void PS2Keyboard::SetSampleRate(uint8_t rate)
{
    m_sample_rate = rate;
    switch (m_wheel_step) {
    case 0:
        if (rate == 200)
            m_wheel_step = 1;
        break;
    case 1:
        if (rate == 100 || rate == 200) {
            m_wheel_step = 2;
            m_wheel_candidate = rate == 100 ? 3 : 4;
        } else {
            m_wheel_step = 0;
        }
        break;
    // Step 2: whatever the rate, detection starts over, and only 80 turns the candidate into the
    // identity.
    default:
        if (rate == 80)
            m_mouse_id = m_wheel_candidate;
        m_wheel_step = 0;
        break;
    }
}

void PS2Keyboard::MouseCommand(uint8_t byte)
{
    if ((m_trace_flags & TRACE_MOUSE) != 0)
        ConsolePrintf("Mouse send %x\n", byte);
    if (m_quadrature != 0)
        return;
    if (m_mouse_state == AWAITING_RESOLUTION) {
        MouseEnqueue(ACK);
        m_resolution = byte;
        m_mouse_state = IDLE;
        return;
    }
    if (m_mouse_state == AWAITING_SAMPLE_RATE) {
        MouseEnqueue(ACK);
        SetSampleRate(byte);
        m_mouse_state = IDLE;
        return;
    }
    switch (byte) {
    case SCALING_1:
    case SCALING_2:
        MouseEnqueue(ACK);
        break;
    case SET_RESOLUTION:
        MouseEnqueue(ACK);
        m_mouse_state = AWAITING_RESOLUTION;
        break;
    case STATUS_REQUEST:
        // Four bytes: ACK, flags, resolution, rate. With reporting on and the default rate, the
        // second is 0x20 and the last 0x64.
        MouseSequence({ACK, static_cast<uint8_t>(m_mouse_enabled != 0 ? 0x20 : 0), m_resolution, m_sample_rate});
        break;
    case ECHO:
        MouseEnqueue(ECHO);
        break;
    case IDENTIFY:
        // The guest reads the result of the rate sequence here: FA 00 for a plain mouse, FA 03 or
        // FA 04 once a wheel has been selected.
        MouseSequence({ACK, m_mouse_id});
        break;
    case SET_SAMPLE_RATE:
        MouseEnqueue(ACK);
        m_mouse_state = AWAITING_SAMPLE_RATE;
        break;
    case ENABLE:
        MouseClear();
        MouseEnqueue(ACK);
        m_mouse_enabled = 1;
        break;
    case DISABLE:
        MouseEnqueue(ACK);
        m_mouse_enabled = 0;
        break;
    case DEFAULTS:
        MouseEnqueue(ACK);
        m_sample_rate = 100;
        // Restoring the default rate counts as setting 100 in the wheel sequence, so 200, this
        // command, 80 also ends in identity 3. At step 2 it breaks the sequence, as a rate of 100
        // would.
        if (m_wheel_step == 1) {
            m_wheel_step = 2;
            m_wheel_candidate = 3;
        } else if (m_wheel_step == 2) {
            m_wheel_step = 0;
        }
        m_mouse_enabled = 0;
        break;
    case RESEND:
        MouseClear();
        MouseSequence({m_button_byte, m_last_dx, m_last_dy});
        break;
    case RESET:
        m_mouse_enabled = 0;
        MouseClear();
        MouseEnqueue(ACK);
        MouseSequence({SELF_TEST_PASSED, 0x00});
        // Runs after the replies are queued; it does not touch the queue, so FA AA 00 remains for
        // the guest.
        ResetMouseFields();
        break;
    default:
        break;
    }
}

uint32_t PS2Keyboard::GetQuadratureX()
{
    if ((m_trace_flags & TRACE_MOUSE) != 0)
        ConsolePrintf("MT qx %x=\n", static_cast<uint32_t>(m_quad_x));
    // The counter is kept in 32 bits but read as 16, so -1 appears as 0xFFFF.
    return static_cast<uint32_t>(m_quad_x) & 0xFFFF;
}

uint32_t PS2Keyboard::GetQuadratureY()
{
    if ((m_trace_flags & TRACE_MOUSE) != 0)
        ConsolePrintf("MT qy %x=\n", static_cast<uint32_t>(m_quad_y));
    return static_cast<uint32_t>(m_quad_y) & 0xFFFF;
}

void PS2Keyboard::SetQuadratureX(uint32_t value)
{
    if ((m_trace_flags & TRACE_MOUSE) != 0)
        ConsolePrintf("MT SET        qx %x=\n", static_cast<uint32_t>(m_quad_x));
    // Extends the sign from bit 15, so that counting continues from the value the guest meant:
    // 0xFFFF is stored as -1 and 0x7FFF as 32767.
    m_quad_x = static_cast<int32_t>((value & 0x8000) != 0 ? value | 0xFFFF0000u : value);
}

void PS2Keyboard::SetQuadratureY(uint32_t value)
{
    if ((m_trace_flags & TRACE_MOUSE) != 0)
        ConsolePrintf("MT SET       qy %x=\n", static_cast<uint32_t>(m_quad_y));
    m_quad_y = static_cast<int32_t>((value & 0x8000) != 0 ? value | 0xFFFF0000u : value);
}

// ---- Host input ----

void PS2Keyboard::KeyDown(uint32_t key)
{
    if (key >= TABLE_SIZE)
        return;
    const uint8_t first = Tables().first[key];
    const uint8_t second = Tables().second[key];
    if (first < EXTENDED)
        KeyboardEnqueue(first);
    else if (first == EXTENDED)
        KeyboardSequence({EXTENDED, second});
    else if (first == PAUSE)
        KeyboardSequence({EXTENDED, 0x7E, EXTENDED, RELEASE, 0x7E});
}

// A release puts F0 in front of the code, but behind the E0 of an extended key: key 0x23 sends F0
// 15 and key 0x4F sends E0 F0 6C. Pause has no branch here because KeyDown has already sent its
// release part.
void PS2Keyboard::KeyUp(uint32_t key)
{
    if (key >= TABLE_SIZE)
        return;
    const uint8_t first = Tables().first[key];
    const uint8_t second = Tables().second[key];
    if (first < EXTENDED)
        KeyboardSequence({RELEASE, first});
    else if (first == EXTENDED)
        KeyboardSequence({EXTENDED, RELEASE, second});
}

void PS2Keyboard::MouseMove(int32_t dx, int32_t dy)
{
    // The host counts y downwards and the mouse upwards. INT32_MIN has no positive counterpart, so
    // it becomes INT32_MAX instead of overflowing.
    const int32_t y = dy == INT32_MIN ? INT32_MAX : -dy;
    // Comes before the enable test: the counters move whether or not the guest has enabled
    // reporting.
    if (m_quadrature != 0) {
        m_quad_x = WrappingAdd(m_quad_x, dx);
        m_quad_y = WrappingAdd(m_quad_y, y);
        return;
    }
    if (m_mouse_enabled == 0)
        return;
    // The first byte holds the buttons, the two sign bits (0x10 for x, 0x20 for y) and the two
    // overflow bits (0x40 and 0x80). With no button held, dx 300 and dy 10 give y -10 and the
    // packet 60 FF F6.
    uint8_t first = m_button_byte;
    if (dx < 0)
        first |= 0x10;
    if (y < 0)
        first |= 0x20;
    // Each movement is a nine-bit number whose sign is in the first byte, hence -256 to 255. The
    // cast below keeps the low eight bits, so -256 is sent as 00 with its sign bit set.
    const int32_t x_clamped = std::clamp(dx, -256, 255);
    const int32_t y_clamped = std::clamp(y, -256, 255);
    if (x_clamped != dx)
        first |= 0x40;
    if (y_clamped != y)
        first |= 0x80;
    m_last_dx = static_cast<uint8_t>(x_clamped);
    m_last_dy = static_cast<uint8_t>(y_clamped);
    if (m_mouse_id == 0)
        MouseSequence({first, m_last_dx, m_last_dy});
    else
        MouseSequence({first, m_last_dx, m_last_dy, m_extra_byte});
}

// Reports the buttons with no movement. The length must follow the identity as in MouseMove, or
// the guest would lose its place in the stream.
void PS2Keyboard::ButtonPacket()
{
    if (m_mouse_id == 0)
        MouseSequence({m_button_byte, 0, 0});
    else
        MouseSequence({m_button_byte, 0, 0, m_extra_byte});
}

void PS2Keyboard::ButtonDown(uint8_t button)
{
    if (button >= BUTTONS)
        return;
    if (m_quadrature != 0) {
        m_quad_buttons = static_cast<uint8_t>(m_quad_buttons & ~QUAD_BUTTON[button]);
        return;
    }
    if (m_mouse_enabled == 0)
        return;
    m_button_byte |= PACKET_BUTTON[button];
    ButtonPacket();
}

void PS2Keyboard::ButtonUp(uint8_t button)
{
    if (button >= BUTTONS)
        return;
    if (m_quadrature != 0) {
        m_quad_buttons |= QUAD_BUTTON[button];
        return;
    }
    if (m_mouse_enabled == 0)
        return;
    m_button_byte = static_cast<uint8_t>(m_button_byte & ~PACKET_BUTTON[button]);
    ButtonPacket();
}

void PS2Keyboard::MouseWheel(int32_t delta)
{
    // A mouse of identity 0 has no fourth byte to carry the wheel, so the movement is dropped.
    if (m_quadrature != 0 || m_mouse_enabled == 0 || m_mouse_id == 0)
        return;
    // The sign is reversed for the packet: a delta of 120 becomes -8 and one of -120 becomes 7.
    // INT32_MIN is caught first because it cannot be negated.
    const int32_t z = std::clamp(delta == INT32_MIN ? INT32_MAX : -delta, -8, 7);
    if (m_mouse_id == 3) {
        MouseSequence({m_button_byte, 0, 0, static_cast<uint8_t>(z)});
        return;
    }
    // Identity 4 shares the byte: the wheel takes the low four bits and the upper four are kept. A
    // delta of 1 gives z -1 and so 0x0F in the low half.
    m_extra_byte = static_cast<uint8_t>(m_extra_byte | (z & 0x0F));
    MouseSequence({m_button_byte, 0, 0, m_extra_byte});
    // Removes the wheel count once it is sent; otherwise each later movement or button packet
    // would repeat it.
    m_extra_byte &= 0xF0;
}

// ---- Ports ----

void PS2Keyboard::PortWriteData(bool mouse, uint8_t value)
{
    if (mouse)
        MouseCommand(value);
    else
        KeyboardCommand(value);
}

uint8_t PS2Keyboard::PortReadData(bool mouse)
{
    uint8_t value = 0;
    if (mouse)
        ReadMouseData(&value);
    else
        ReadKeyboardData(&value);
    return value;
}

uint8_t PS2Keyboard::PortReadStatus(bool mouse) const
{
    const ByteQueue& queue = mouse ? m_mouse_queue : m_keyboard_queue;
    // Must come before the parity, since Head on an empty queue still returns an old byte.
    if (queue.IsEmpty())
        return 0;
    if (mouse && m_quadrature != 0)
        return 0x10;
    // Bit 4 says a byte is waiting and bit 2 carries the parity of that byte. Head only looks at
    // it, so reading the status does not consume data.
    return static_cast<uint8_t>(0x10 | (OddParityBit(queue.Head()) != 0 ? 0x04 : 0));
}

// Returns the bits in the places where PortWriteControl takes them: 0x08 transmit, 0x10 receive,
// 0x04 device enabled. The last is the same flag that the ENABLE and DISABLE commands change.
uint8_t PS2Keyboard::PortReadControl(bool mouse) const
{
    const int32_t tx = mouse ? m_mouse_tx_ready_enable : m_keyboard_tx_ready_enable;
    const int32_t rx = mouse ? m_mouse_rx_ready_enable : m_keyboard_rx_ready_enable;
    const int32_t enabled = mouse ? m_mouse_enabled : m_keyboard_enabled;
    return static_cast<uint8_t>((tx != 0 ? 0x08 : 0) | (rx != 0 ? 0x10 : 0) | (enabled != 0 ? 0x04 : 0));
}

void PS2Keyboard::PortWriteControl(bool mouse, uint8_t value)
{
    (mouse ? m_mouse_tx_ready_enable : m_keyboard_tx_ready_enable) = (value & 0x08) != 0 ? 1 : 0;
    (mouse ? m_mouse_rx_ready_enable : m_keyboard_rx_ready_enable) = (value & 0x10) != 0 ? 1 : 0;
    (mouse ? m_mouse_enabled : m_keyboard_enabled) = (value & 0x04) != 0 ? 1 : 0;
}

uint8_t PS2Keyboard::PortReadInterruptStatus(bool mouse) const
{
    const int32_t tx = mouse ? m_mouse_tx_ready_enable : m_keyboard_tx_ready_enable;
    const int32_t rx = mouse ? m_mouse_rx_ready_enable : m_keyboard_rx_ready_enable;
    const ByteQueue& queue = mouse ? m_mouse_queue : m_keyboard_queue;
    // A written byte is handled before PortWriteData returns, so the transmitter is never busy and
    // bit 1 depends on its enable alone. Bit 0 also needs a waiting byte.
    return static_cast<uint8_t>((tx != 0 ? 0x02 : 0) | (rx != 0 && !queue.IsEmpty() ? 0x01 : 0));
}
