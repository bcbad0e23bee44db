// The Archimedes keyboard. Its controller answers the host over a serial link, one byte
// at a time, each byte acknowledged before the next is sent: the guest reads a byte,
// then tells the keyboard with BACK (after the first of a pair) or a scan-enable
// acknowledgement (NACK, SACK, MACK, SMAK: after the last) what it may send next. A
// command out of turn is a protocol error, and the keyboard starts the reset handshake
// again by offering HRST. Bytes reach the guest at most one per 10000 ticks.
//
// Checks and limits: key numbers outside the table and the keys with no
// place in the matrix (0x6A-0x81) send nothing, buttons above 2 send nothing, and the
// movement accumulators saturate instead of overflowing.
#include "chips/KartKeyboard.h"

#include <algorithm>
#include <climits>

namespace {

// Runs of key numbers with their matrix row and first column; consecutive keys take
// consecutive columns.
struct KeyRun {
    uint8_t first, last, row, column;
};
constexpr KeyRun KEY_RUNS[] = {
    {0x01, 0x10, 0x0, 0x0}, {0x11, 0x13, 0x0, 0xD}, {0x14, 0x20, 0x1, 0x0}, {0x21, 0x21, 0x1, 0xE},
    {0x22, 0x2B, 0x2, 0x6}, {0x2C, 0x2F, 0x3, 0x0}, {0x30, 0x34, 0x3, 0xB}, {0x35, 0x3C, 0x4, 0x0},
    {0x3D, 0x3D, 0x4, 0xC}, {0x3E, 0x3F, 0x4, 0xE}, {0x40, 0x48, 0x5, 0x0}, {0x49, 0x4B, 0x5, 0xD},
    {0x4C, 0x4D, 0x6, 0x0}, {0x4E, 0x4E, 0x1, 0xF}, {0x4F, 0x50, 0x2, 0x0}, {0x51, 0x53, 0x3, 0x4},
    {0x54, 0x54, 0x5, 0x9}, {0x55, 0x57, 0x6, 0x2}, {0x58, 0x5B, 0x2, 0x2}, {0x5C, 0x5F, 0x3, 0x7},
    {0x60, 0x63, 0x4, 0x8}, {0x64, 0x66, 0x5, 0xA}, {0x67, 0x67, 0x6, 0x7}, {0x68, 0x69, 0x6, 0x5},
};

constexpr uint8_t MOUSE_ROW = 7;
constexpr uint8_t BUTTONS = 3;

int32_t SaturatingAdd(int32_t a, int64_t b)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}

uint8_t SevenBits(int32_t value)
{
    return static_cast<uint8_t>(value & 0x7F);
}

} // namespace

ComponentClass& KartKeyboard::Class()
{
    static ComponentClass c(&MakeComponent<KartKeyboard>, "KartKeyboard");
    return c;
}

ComponentClassRecord* KartKeyboard::GetClass()
{
    return Class().Record();
}

KartKeyboard::KartKeyboard()
    : m_keymap{},
      m_scheduler(nullptr),
      m_state(STATE_RESET),
      m_mouse_dx(0),
      m_mouse_dy(0),
      m_mouse_enabled(0),
      m_keys_enabled(0),
      m_mouse_pending(0),
      m_led_bits(0),
      m_message_pending(0)
{
    for (const KeyRun& run : KEY_RUNS) {
        for (uint32_t key = run.first; key <= run.last; ++key)
            m_keymap[key] = {static_cast<uint8_t>(key), run.row, static_cast<uint8_t>(run.column + key - run.first)};
    }
}

KartKeyboard::~KartKeyboard() = default;

int KartKeyboard::Connect()
{
    if (KeyboardBase::Connect() == 0)
        return 0;
    return FindPeers({Optional(m_scheduler, "Scheduler")});
}

int KartKeyboard::Disconnect()
{
    m_scheduler = nullptr;
    return KeyboardBase::Disconnect();
}

int KartKeyboard::Reset()
{
    m_state = STATE_RESET;
    m_queue.Empty();
    DeassertReceive();
    m_mouse_enabled = 0;
    m_keys_enabled = 0;
    m_message_pending = 0;
    return 1;
}

void KartKeyboard::Message(uint32_t, uint32_t)
{
    m_message_pending = 0;
    if (!m_queue.IsEmpty() || m_mouse_pending != 0)
        AssertReceive();
}

// ---- Bytes towards the guest ----

void KartKeyboard::Pace()
{
    if (m_message_pending == 0)
        m_message_pending = PostPacing(m_scheduler) ? 1 : 0;
}

void KartKeyboard::Enqueue(uint8_t byte)
{
    const bool was_empty = m_queue.IsEmpty();
    if (!m_queue.Put(byte))
        return;
    if (was_empty)
        Pace();
}

void KartKeyboard::EnqueuePair(uint8_t first, uint8_t second)
{
    if (m_queue.Free() < 2)
        return;
    const bool was_empty = m_queue.IsEmpty();
    m_queue.Put(first);
    m_queue.Put(second);
    if (was_empty)
        Pace();
}

void KartKeyboard::ReadByte(uint8_t* out)
{
    if (m_mouse_pending != 0 && m_queue.IsEmpty()) {
        const int32_t dx = std::clamp(m_mouse_dx, -64, 63);
        const int32_t dy = std::clamp(m_mouse_dy, -64, 63);
        EnqueuePair(SevenBits(dx), SevenBits(dy));
        m_mouse_dx = 0;
        m_mouse_dy = 0;
        m_mouse_pending = 0;
    }
    uint8_t byte = 0;
    if (!m_queue.Take(&byte)) {
        *out = 0xFF;
        return;
    }
    *out = byte;
    if (byte <= 0x7F || (byte >= 0xC0 && byte <= 0xDF))
        m_state = m_state == STATE_IDLE ? STATE_BACK : STATE_IDLE;  // first or second of a pair
    else if (byte == HRST)
        m_state = STATE_RAK1;
    else if (byte == RAK1)
        m_state = STATE_RAK2;
    else if (byte == RAK2 || (byte >= 0x80 && byte <= 0xBF) || (byte >= 0xE0 && byte <= 0xEF))
        m_state = STATE_IDLE;
    else
        m_state = STATE_RESET;  // 0xF0-0xFC
    DeassertReceive();
    if (!m_queue.IsEmpty() || m_mouse_pending != 0)
        Pace();
}

// ---- Commands from the guest ----

void KartKeyboard::ProtocolError()
{
    m_queue.Empty();
    m_state = STATE_RESET;
    DeassertReceive();
    Enqueue(HRST);
}

void KartKeyboard::HostCommand(uint8_t byte)
{
    if (byte <= 0x07) {  // LEDS
        m_led_bits = byte & 7;
        if (m_leds != nullptr)
            m_leds->SetLeds(m_leds, m_led_bits);
        return;
    }
    if (byte >= RQPD && byte <= RQPD + 0x0F) {
        Enqueue(static_cast<uint8_t>(PDAT | (byte & 0x0F)));
        return;
    }
    switch (byte) {
    case RQID:
        Enqueue(KBID);
        return;
    case PRST:
        return;
    case RQMP:
        EnqueuePair(SevenBits(m_mouse_dx), SevenBits(m_mouse_dy));
        m_mouse_dx = 0;
        m_mouse_dy = 0;
        return;
    case NACK:
    case SACK:
    case MACK:
    case SMAK:
        if (m_state != STATE_IDLE)
            break;
        m_keys_enabled = (byte & 1) != 0 ? 1 : 0;
        m_mouse_enabled = (byte & 2) != 0 ? 1 : 0;
        return;
    case BACK:
        if (m_state != STATE_BACK)
            break;
        return;
    case RAK2:
    case RAK1:
        if (m_state != byte)
            break;
        Enqueue(byte);
        return;
    case HRST:
        m_mouse_dx = 0;
        m_mouse_dy = 0;
        m_keys_enabled = 0;
        m_mouse_enabled = 0;
        m_queue.Empty();
        DeassertReceive();
        Enqueue(HRST);
        return;
    default:
        break;
    }
    ProtocolError();
}

// ---- Host input ----

void KartKeyboard::KeyReport(uint32_t key, uint8_t base)
{
    if (m_keys_enabled == 0 || key >= KEY_TABLE_SIZE)
        return;
    const KeyPosition& position = m_keymap[key];
    if (position.key == 0)
        return;  // no place in the matrix
    EnqueuePair(static_cast<uint8_t>(base + position.row), static_cast<uint8_t>(base + position.column));
}

void KartKeyboard::KeyDown(uint32_t key)
{
    KeyReport(key, KDDA);
}

void KartKeyboard::KeyUp(uint32_t key)
{
    KeyReport(key, KUDA);
}

void KartKeyboard::ButtonDown(uint8_t button)
{
    if (m_mouse_enabled != 0 && button < BUTTONS)
        EnqueuePair(KDDA + MOUSE_ROW, static_cast<uint8_t>(KDDA + button));
}

void KartKeyboard::ButtonUp(uint8_t button)
{
    if (m_mouse_enabled != 0 && button < BUTTONS)
        EnqueuePair(KUDA + MOUSE_ROW, static_cast<uint8_t>(KUDA + button));
}

void KartKeyboard::MouseMove(int32_t dx, int32_t dy)
{
    m_mouse_dx = SaturatingAdd(m_mouse_dx, dx);
    m_mouse_dy = SaturatingAdd(m_mouse_dy, -int64_t{dy});
    if (m_mouse_enabled != 0) {
        m_mouse_pending = 1;
        Pace();
    }
}
