// The one-wire serial number chip. The bus idles high; the master starts every slot
// with a falling edge. In a write slot the master holds the line low (0) or releases it
// at once (1), and the chip samples it 30 us after the edge; in a read slot the chip
// holds the line low for a 0 bit until 90 us after the edge. A reset pulse of more than
// 480 us makes the chip answer with a 300 us presence pulse.
//
// The command bits are assembled least significant bit first, as the one-wire bus
// sends them, so the guest's 0x33, 0x0F and 0xF0 select read ROM and search ROM. A slot
// event already queued is cancelled before the next is added, so no slot runs twice.
#include "chips/IDChip.h"

namespace {

constexpr uint8_t READ_ROM_COMMAND = 0x33;
constexpr uint8_t READ_ROM_COMMAND_OLD = 0x0F;
constexpr uint8_t SEARCH_ROM_COMMAND = 0xF0;
constexpr uint8_t ROM_BITS = 64;

} // namespace

ComponentClass& IDChip::Class()
{
    static ComponentClass c(&MakeComponent<IDChip>, "IDChip");
    return c;
}

ComponentClassRecord* IDChip::GetClass()
{
    return Class().Record();
}

uint8_t IDChip::Crc8(const uint8_t* bytes, uint32_t count)
{
    uint8_t crc = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix)
                crc ^= 0x8C;  // x^8 + x^5 + x^4 + 1, reflected
            byte >>= 1;
        }
    }
    return crc;
}

IDChip::IDChip()
    : IocControlClient(0),
      m_rom{0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0},
      m_phase(AWAITING_RESET),
      m_line_level(0xFF),
      m_output(0xFF),
      m_pending(0xFF),
      m_rom_state(AWAITING_COMMAND),
      m_command(0),
      m_bit_index(0),
      m_current_bit(0),
      m_last_fall(0),
      m_scheduler(nullptr)
{
    m_rom[7] = Crc8(m_rom, 7);
    m_timer = {{sizeof m_timer, "", this}, 0, &OnTimer};
}

IDChip::~IDChip() = default;

int IDChip::Connect()
{
    if (FindPeers({Required(m_scheduler, "Scheduler")}) == 0)
        return 0;
    return IocControlClient::Connect();
}

int IDChip::Disconnect()
{
    if (m_scheduler != nullptr)
        m_scheduler->CancelEvent(m_scheduler, &m_timer);
    m_scheduler = nullptr;
    return IocControlClient::Disconnect();
}

int IDChip::Reset()
{
    m_line_level = 0xFF;
    m_output = 0xFF;
    m_last_fall = 0;
    m_phase = AWAITING_RESET;
    return 1;
}

int IDChip::Finalise()
{
    return 1;
}

void IDChip::StartTimer(uint32_t delay)
{
    if (m_scheduler == nullptr)
        return;
    m_scheduler->CancelEvent(m_scheduler, &m_timer);
    m_scheduler->AddEvent(m_scheduler, &m_timer, delay);
}

void IDChip::ControlWritten(uint8_t value)
{
    const uint8_t level = value & m_mask;
    if (level == m_line_level || m_scheduler == nullptr)
        return;
    m_line_level = level;
    const uint64_t now = m_scheduler->GetTime(m_scheduler);
    if (level != 0) {
        if (static_cast<int64_t>(now - m_last_fall) > RESET_THRESHOLD) {
            m_rom_state = AWAITING_COMMAND;
            m_command = 0;
            m_bit_index = 0;
            m_output = m_inverse_mask;  // the presence pulse
            m_phase = PRESENCE;
            StartTimer(PRESENCE_PULSE);
        }
        return;
    }
    m_last_fall = now;
    if (m_phase == READ_ARMED) {
        m_output = m_pending;
        m_phase = READ_RUNNING;
        StartTimer(READ_SLOT);
    } else if (m_phase == WRITE_ARMED) {
        m_phase = WRITE_SAMPLING;
        StartTimer(WRITE_SAMPLE);
    }
}

uint32_t IDChip::OnTimer(EventRecord* event, uint32_t)
{
    static_cast<IDChip*>(event->head.owner)->Timer();
    return 0;
}

void IDChip::Timer()
{
    switch (m_phase) {
    case PRESENCE:
        m_output = m_read_value;
        m_rom_state = AWAITING_COMMAND;
        m_command = 0;
        m_bit_index = 0;
        m_phase = WRITE_ARMED;
        break;
    case READ_RUNNING:
        m_output = m_read_value;
        m_pending = Level(NextBit());
        break;
    case WRITE_SAMPLING:
        HostBit(m_line_level != 0 ? 1 : 0);
        break;
    default:
        break;
    }
}

void IDChip::AwaitCommand()
{
    m_rom_state = AWAITING_COMMAND;
    m_command = 0;
    m_bit_index = 0;
    m_phase = WRITE_ARMED;
}

void IDChip::HostBit(uint32_t bit)
{
    switch (m_rom_state) {
    case AWAITING_COMMAND:
        m_command = 0;
        m_bit_index = 0;
        m_rom_state = COMMAND;
        [[fallthrough]];
    case COMMAND:
        m_command = static_cast<uint8_t>(m_command | bit << m_bit_index);
        if (++m_bit_index < 8) {
            m_phase = WRITE_ARMED;
            return;
        }
        if (m_command == READ_ROM_COMMAND || m_command == READ_ROM_COMMAND_OLD)
            m_rom_state = READ_ROM;
        else if (m_command == SEARCH_ROM_COMMAND)
            m_rom_state = SEARCH_BIT;
        m_command = 0;
        m_bit_index = 0;
        m_pending = Level(NextBit());  // an unknown command waits for a new one
        return;
    case SEARCH_DIRECTION:
        if (bit == m_current_bit) {
            m_rom_state = SEARCH_BIT;
            m_phase = READ_ARMED;
            m_pending = Level(NextBit());
        } else {
            AwaitCommand();  // the chip drops out of the search
        }
        return;
    default:
        AwaitCommand();
        return;
    }
}

uint32_t IDChip::NextBit()
{
    switch (m_rom_state) {
    case READ_ROM:
        if (m_bit_index >= ROM_BITS) {
            AwaitCommand();
            return 0;
        }
        m_phase = READ_ARMED;
        return RomBit(m_bit_index++);
    case SEARCH_BIT:
        if (m_bit_index >= ROM_BITS) {
            AwaitCommand();
            return 0;
        }
        m_current_bit = static_cast<uint8_t>(RomBit(m_bit_index++));
        m_rom_state = SEARCH_COMPLEMENT;
        m_phase = READ_ARMED;
        return m_current_bit;
    case SEARCH_COMPLEMENT:
        m_phase = READ_ARMED;
        m_rom_state = SEARCH_DIRECTION_SLOT;
        return m_current_bit ^ 1u;
    case SEARCH_DIRECTION_SLOT:
        m_rom_state = SEARCH_DIRECTION;
        m_phase = WRITE_ARMED;
        return 0;
    default:
        AwaitCommand();
        return 0;
    }
}
