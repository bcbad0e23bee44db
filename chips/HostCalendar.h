// HostCalendar: where the clock chip's calendar time comes from. The emulator uses the
// host's UTC clock (Real()); tests hand the chip a calendar that stands where they say.
#pragma once

#include "platform/Time.h"

class HostCalendar {
public:
    virtual ~HostCalendar();
    virtual platform::CalendarTime Now() = 0;
    // The host's UTC clock.
    static HostCalendar& Real();
};
