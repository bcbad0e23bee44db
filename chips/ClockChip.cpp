// The clock chip keeps its registers in the CMOS RAM and never counts time itself: the
// time registers are filled from the host's UTC clock when the guest reads them, so the
// guest cannot set the clock.
#include "chips/ClockChip.h"

namespace {

// Packs the last two decimal digits into one byte, so 59 becomes 0x59.
uint8_t Bcd(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value) % 100;
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// Clock registers.
constexpr uint8_t CONTROL = 0;
constexpr uint8_t HUNDREDTHS = 1;
constexpr uint8_t SECONDS = 2;
constexpr uint8_t MINUTES = 3;
constexpr uint8_t HOURS = 4;
constexpr uint8_t YEAR_DATE = 5;
constexpr uint8_t WEEKDAY_MONTH = 6;
constexpr uint8_t LAST_TIME_REGISTER = 7;
constexpr uint8_t MASK_FLAG = 0x08;
// This flag lives in the hours register itself, beside the hour it describes.
constexpr uint8_t TWELVE_HOUR = 0x80;
constexpr uint8_t PM = 0x40;

} // namespace

ComponentClass& ClockChip::Class()
{
    static ComponentClass c(&MakeComponent<ClockChip>, "ClockChip");
    return c;
}

ComponentClassRecord* ClockChip::GetClass()
{
    return Class().Record();
}

// A null calendar selects the real host's.
ClockChip::ClockChip(HostCalendar* calendar)
    : m_calendar(calendar != nullptr ? *calendar : HostCalendar::Real()),
      m_pointer(0),
      m_mode(IDLE),
      m_refresh(1),
      m_cmos(nullptr)
{
    m_address = DEFAULT_ADDRESS;
}

ClockChip::~ClockChip() = default;

int ClockChip::Initialise()
{
    m_address = DEFAULT_ADDRESS;
    m_refresh = 1;
    return I2CDevice::Initialise();
}

int ClockChip::Connect()
{
    if (FindPeers({Required(m_cmos, "CmosRam")}) == 0)
        return 0;
    return I2CDevice::Connect();
}

int ClockChip::Disconnect()
{
    m_cmos = nullptr;
    return I2CDevice::Disconnect();
}

// Bit 0 of the address byte chooses reading. A read start leaves m_pointer alone, so the guest
// picks a register by writing its number and then starting a read.
uint32_t ClockChip::StartTransfer(uint8_t address)
{
    if ((address & 0xFE) != m_address) {
        m_mode = IDLE;
        return 0;
    }
    if ((address & 1) != 0) {
        m_mode = READING;
        m_refresh = 1;
    } else {
        m_mode = AWAITING_POINTER;
    }
    return 1;
}

void ClockChip::StopTransfer()
{
    m_mode = IDLE;
}

// The first byte after a write start is the register number; later bytes are stored from there
// upwards.
void ClockChip::WriteByte(uint8_t value)
{
    if (m_mode == AWAITING_POINTER) {
        m_pointer = value;
        m_mode = WRITING;
    } else if (m_mode == WRITING && m_cmos != nullptr) {
        m_cmos->Write(m_cmos, m_pointer, value);
        // Registers 0 to 7 include the mask and twelve-hour flags, which change how the time is
        // encoded.
        if (m_pointer <= LAST_TIME_REGISTER)
            m_refresh = 1;
        ++m_pointer;  // wraps from 255 to 0
    }
}

uint8_t ClockChip::ReadByte()
{
    if (m_mode != READING || m_cmos == nullptr)
        return 0;
    // Hundredths come straight from the calendar and are never stored: 987 ms reads as 0x98.
    if (m_pointer == HUNDREDTHS) {
        ++m_pointer;
        return Bcd(m_calendar.Now().millisecond / 10);
    }
    // One refresh serves the whole read transfer, so a carry between two bytes cannot mix old
    // seconds with new minutes.
    if (m_pointer >= SECONDS && m_pointer <= LAST_TIME_REGISTER && m_refresh != 0)
        RefreshTime();
    return m_cmos->Read(m_cmos, m_pointer++);
}

void ClockChip::RefreshTime()
{
    const platform::CalendarTime now = m_calendar.Now();
    const bool masked = (m_cmos->Read(m_cmos, CONTROL) & MASK_FLAG) != 0;
    // Must be read before the hours are overwritten; the twelve-hour branch puts the flag back, so
    // the guest's choice survives each refresh.
    const bool twelve_hour = (m_cmos->Read(m_cmos, HOURS) & TWELVE_HOUR) != 0;
    m_cmos->Write(m_cmos, SECONDS, Bcd(now.second));
    m_cmos->Write(m_cmos, MINUTES, Bcd(now.minute));
    if (twelve_hour) {
        // Midnight becomes 12 without PM, stored as 0x92; 15:00 becomes 3 with PM, stored as 0xC3.
        const int32_t hour12 = now.hour == 0 ? 12 : now.hour > 12 ? now.hour - 12 : now.hour;
        m_cmos->Write(m_cmos, HOURS, static_cast<uint8_t>(TWELVE_HOUR | (now.hour >= 12 ? PM : 0) | Bcd(hour12)));
    } else {
        m_cmos->Write(m_cmos, HOURS, Bcd(now.hour));
    }
    // The top two bits hold the year modulo 4, clear of the day's digits: the 31st in 2023 gives
    // 0x31 | 0xC0 = 0xF1.
    const uint8_t year = masked ? 0 : static_cast<uint8_t>(((now.year - 1900) & 3) << 6);
    m_cmos->Write(m_cmos, YEAR_DATE, static_cast<uint8_t>(Bcd(now.day) | year));
    // The weekday takes bits 5-7 above the month: weekday 3 in December gives 0x60 | 0x12 = 0x72.
    const uint8_t weekday = masked ? 0 : static_cast<uint8_t>((now.weekday & 7) << 5);
    m_cmos->Write(m_cmos, WEEKDAY_MONTH, static_cast<uint8_t>(Bcd(now.month) | weekday));
    m_refresh = 0;
}
