// The host clock service. The guest reads the time through the provider's card; a read
// of offset 0 reads the host clock only when the last reading is older than one
// emulated centisecond, and offset 4 always belongs to the reading offset 0 took, so a
// reader that takes offset 0 then 4 gets one consistent 40-bit time.
#include "tidewatch/Tidewatch.h"

#include "framework/Module.h"

Tidewatch::Tidewatch()
    : HostService("Tidewatch"), m_stale(true), m_ticks_per_centisecond(0), m_time(0), m_clock(nullptr),
      m_scheduler(nullptr)
{
}

Tidewatch::~Tidewatch() = default;

ComponentClass& Tidewatch::Class()
{
    static ComponentClass c(&MakeComponent<Tidewatch>, "Tidewatch");
    return c;
}

ComponentClassRecord* Tidewatch::GetClass()
{
    return Class().Record();
}

int Tidewatch::Initialise()
{
    ConsolePrintf("Tidewatch host clock 0.1\n");
    return 1;
}

int Tidewatch::Connect()
{
    if (FindPeers({Required(m_scheduler, "Scheduler")}) == 0)
        return 0;
    m_ticks_per_centisecond = m_scheduler->GetFrequency(m_scheduler) / 100;
    m_clock = RealWallClock();
    if (const char* name = GetString("wallclock", nullptr); name != nullptr && name[0] != '\0')
        if (FindPeers({Required(m_clock, name)}) == 0)
            return 0;
    return HostService::Connect();
}

int Tidewatch::Disconnect()
{
    m_scheduler = nullptr;
    return HostService::Disconnect();
}

void Tidewatch::Message(uint32_t, uint32_t)
{
    m_stale = true;
}

void Tidewatch::RefreshTime()
{
    m_stale = false;
    m_time = riscos_time::FromHostTime(m_clock->Now(m_clock));
    if (m_scheduler != nullptr)
        m_scheduler->PostMessageDelayed(m_scheduler, m_ticks_per_centisecond, Record(), 0, 0);
}

uint32_t Tidewatch::Read(uint32_t offset, uint32_t)
{
    if (offset == 0) {
        if (m_stale && m_clock != nullptr)
            RefreshTime();
        return static_cast<uint32_t>(m_time);
    }
    if (offset == 4)
        return static_cast<uint32_t>(m_time >> 32);
    return 0;
}
