// The host's UTC calendar, through the platform layer.
#include "chips/HostCalendar.h"

namespace {

class RealCalendar : public HostCalendar {
public:
    platform::CalendarTime Now() override { return platform::UtcNow(); }
};

} // namespace

HostCalendar::~HostCalendar() = default;

HostCalendar& HostCalendar::Real()
{
    static RealCalendar real;
    return real;
}
