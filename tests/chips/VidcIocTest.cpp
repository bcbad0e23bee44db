// VIDC1 beside the real IOC on the real system clock: the flyback bit that the guest
// reads in the IOC control register, and the vertical-sync interrupt (IRQ A bit 3) that
// reaches the processor and is cleared by the guest.
#include <gtest/gtest.h>

#include "IocMachine.h"
#include "VideoSoundMachine.h"
#include "chips/Ioc1.h"
#include "chips/Vidc1.h"

namespace {

constexpr uint32_t VIDC = VidcBase::WINDOW_BASE;

struct ArchimedesVideo {
    ArchimedesVideo()
    {
        ioc = m.Add(new Ioc1);
        renderer = m.Add(new TestRenderer);
        vidc = m.Add(new Vidc1);
        m.settings.SetInt("Vidc1", "MaxLineBatch", 1, 0);  // one line per event
        m.Start();
    }
    PhysicalBusMasterRecord* Bus() { return m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster"); }
    void Write(uint32_t address, uint32_t value)
    {
        PhysicalBusMasterRecord* bus = Bus();
        bus->WriteWord(bus, address >> 12, address & 0xFFF, value);
    }
    // An IOC register as the guest reads it (the byte in bits 0-7).
    uint32_t IocRead(uint32_t reg)
    {
        PhysicalBusMasterRecord* bus = Bus();
        uint32_t value = 0;
        bus->ReadWord(bus, Ioc1::BASE >> 12, reg, &value);
        return value & 0xFF;
    }
    void IocWrite(uint32_t reg, uint32_t byte) { Write(Ioc1::BASE + reg, byte << 16); }
    // Passes time a line at a time until the raster is on the line.
    void RunToLine(uint32_t line)
    {
        for (int i = 0; i < 2000 && vidc->RasterLine() != line; ++i)
            m.Pass(vidc->LineTime());
        ASSERT_EQ(vidc->RasterLine(), line);
    }

    IocMachine m;
    Ioc1* ioc = nullptr;
    TestRenderer* renderer = nullptr;
    Vidc1* vidc = nullptr;
};

TEST(VidcWithIoc, FlybackBitAndVerticalSyncInterrupt)
{
    ArchimedesVideo a;
    a.Write(VIDC, 0xA0000000 | 49u << 14);      // frame height 50
    a.Write(VIDC, 0xAC000000 | 9u << 14);       // display lines 10 to 39
    a.Write(VIDC, 0xB0000000 | 39u << 14);
    a.IocWrite(Ioc1::IRQ_A_MASK, 0x08);
    a.m.processor->calls.clear();

    a.RunToLine(12);
    EXPECT_EQ(a.IocRead(Ioc1::CONTROL) & 0x80, 0u) << "display lines: flyback low";
    EXPECT_EQ(a.IocRead(Ioc1::IRQ_A_STATUS) & 0x08, 0u);
    a.RunToLine(41);
    EXPECT_EQ(a.IocRead(Ioc1::CONTROL) & 0x80, 0x80u) << "flyback high";
    EXPECT_EQ(a.IocRead(Ioc1::IRQ_A_STATUS) & 0x08, 0x08u);
    EXPECT_EQ(a.IocRead(Ioc1::IRQ_A_REQUEST) & 0x08, 0x08u);
    EXPECT_NE(a.m.processor->irq, 0u);

    // The guest clears it; it comes back at the next frame's flyback, not before.
    a.IocWrite(Ioc1::IRQ_A_REQUEST, 0x08);
    EXPECT_EQ(a.IocRead(Ioc1::IRQ_A_STATUS) & 0x08, 0u);
    EXPECT_EQ(a.m.processor->irq, 0u);
    a.RunToLine(45);
    EXPECT_EQ(a.IocRead(Ioc1::IRQ_A_STATUS) & 0x08, 0u);
    a.RunToLine(20);
    a.RunToLine(41);
    EXPECT_EQ(a.IocRead(Ioc1::IRQ_A_STATUS) & 0x08, 0x08u);
    EXPECT_NE(a.m.processor->irq, 0u);
}

} // namespace
