// End to end: guest programs on an ARM2 in a machine like armrun's with an Ioc1. One
// programs timer 0, unmasks its interrupt and counts the IRQs in its handler; one
// bit-bangs the I2C bus through the control register to write and read the CMOS RAM
// and read the clock.
#include <gtest/gtest.h>

#include "ArmChipMachine.h"
#include "chips/ClockChip.h"
#include "chips/CmosRam.h"
#include "chips/Ioc1.h"
#include "chips/IocI2CBus.h"

TEST(Ioc1Arm, ProgramCountsTimerZeroInterrupts)
{
    ArmChipMachine a;
    Ioc1* ioc = a.m.Add(new Ioc1);
    a.Start("ioc_timer");
    SchedulerRecord* scheduler = a.m.Find<SchedulerRecord>("Scheduler");
    const uint64_t started = scheduler->GetTime(scheduler);
    ASSERT_TRUE(a.Run(50));
    const uint64_t ticks = scheduler->GetTime(scheduler) - started;

    EXPECT_EQ(a.Reg(10), 10u);  // timer 0 interrupts
    EXPECT_EQ(a.Reg(8), 10u);   // handler entries: none spurious
    // Ten periods of 2000 ticks, the last seen within a few budgets.
    EXPECT_GE(ticks, 10u * 2000u);
    EXPECT_LT(ticks, 11u * 2000u);
    EXPECT_EQ(ioc->Timer0Latch(), 2000u);
    EXPECT_EQ(ioc->IrqMask() & 0xFF, 0x20u);
}

namespace {

class FixedCalendar : public HostCalendar {
public:
    platform::CalendarTime Now() override { return {2026, 12, 17, 4, 13, 45, 30, 250}; }
};

} // namespace

TEST(Ioc1Arm, ProgramTalksToTheClockChipOverI2C)
{
    FixedCalendar calendar;
    ArmChipMachine a;
    a.m.Add(new Ioc1);
    a.m.Add(new IocI2CBus);
    a.m.Add(new CmosRam);
    a.m.Add(new ClockChip(&calendar));
    a.Start("i2c_cmos");
    ASSERT_TRUE(a.Run(1));

    EXPECT_EQ(a.Reg(10), 0u);     // every address and data byte acknowledged
    EXPECT_EQ(a.Reg(8), 0x5Au);   // RAM byte 0x40 read back
    EXPECT_EQ(a.Reg(9), 0xA5u);   // and 0x41
    EXPECT_EQ(a.Reg(7), 0x45u);   // the minutes register: the host's minutes in BCD
    EXPECT_EQ(a.Reg(11), 1u);     // address 0x42 is not acknowledged
    CmosRamRecord* cmos = a.m.Find<CmosRamRecord>("CmosRam");
    EXPECT_EQ(cmos->Read(cmos, 0x40), 0x5A);
    EXPECT_EQ(cmos->Read(cmos, 0x41), 0xA5);
}
