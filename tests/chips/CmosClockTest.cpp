// The CMOS RAM and its file, and the clock chip on the I2C bus, reached by the test's
// bit-banging master through the IOC control register as the guest reaches them.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "I2CMaster.h"
#include "IocMachine.h"
#include "chips/ClockChip.h"
#include "chips/CmosRam.h"
#include "chips/Ioc1.h"
#include "chips/IocI2CBus.h"
#include "tools/support/TempFolder.h"

namespace {

class FixedCalendar : public HostCalendar {
public:
    platform::CalendarTime Now() override { return now; }
    platform::CalendarTime now{2026, 12, 17, 4, 13, 45, 30, 250};  // Thursday
};

// The bytes of a file in the folder.
std::vector<uint8_t> ReadBytes(const TempFolder& folder, const std::string& name)
{
    const std::string text = folder.Read(name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An Ioc1 with the I2C bus master, the CMOS RAM (file "CMOS" in the model folder) and
// the clock chip on a fixed calendar.
class ClockMachine {
public:
    explicit ClockMachine(const TempFolder& folder, int32_t size = -1)
    {
        m.machine->SetModelFolder(folder.Prefix().c_str());
        m.settings.SetString("CmosRam", "filename", "CMOS", 0);
        if (size >= 0)
            m.settings.SetInt("CmosRam", "size", size, 0);
        m.Add(new Ioc1);
        m.Add(new IocI2CBus);
        cmos = m.Add(new CmosRam);
        clock = m.Add(new ClockChip(&calendar));
        m.Start();
        PhysicalBusMasterRecord* phys = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        master.set_lines = [phys](uint32_t scl, uint32_t sda) {
            phys->RawWriteByte(phys, Ioc1::BASE >> 12, Ioc1::CONTROL, 0xFC | (scl << 1) | sda);
        };
        master.read_sda = [phys] { return phys->RawReadByte(phys, Ioc1::BASE >> 12, Ioc1::CONTROL) & 1u; };
    }

    // A write transfer: the register pointer, then the bytes.
    void WriteRegisters(uint8_t pointer, const std::vector<uint8_t>& bytes)
    {
        master.Start();
        ASSERT_EQ(master.WriteByte(0xA0), 0u);
        ASSERT_EQ(master.WriteByte(pointer), 0u);
        for (uint8_t b : bytes)
            ASSERT_EQ(master.WriteByte(b), 0u);
        master.Stop();
    }
    // The pointer set by a write transfer, then a read transfer of n bytes.
    std::vector<uint8_t> ReadRegisters(uint8_t pointer, int n)
    {
        WriteRegisters(pointer, {});
        master.Start();
        EXPECT_EQ(master.WriteByte(0xA1), 0u);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < n; ++i)
            bytes.push_back(master.ReadByte(i + 1 < n));
        master.Stop();
        return bytes;
    }
    uint8_t ReadRegister(uint8_t pointer) { return ReadRegisters(pointer, 1)[0]; }
    void Finish()
    {
        m.StopTo(test_machine::Step::Built);
    }

    FixedCalendar calendar;
    IocMachine m;
    CmosRam* cmos = nullptr;
    ClockChip* clock = nullptr;
    I2CMaster master;
};

} // namespace

TEST(CmosRam, AShortFileReadsZerosPastItsEndAndSavesItsFullSize)
{
    TempFolder folder;
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    folder.Write("CMOS", std::string(bytes.begin(), bytes.end()));
    ClockMachine t(folder);
    EXPECT_EQ(t.cmos->Path(), folder.Prefix() + "CMOS");
    CmosRamRecord* r = t.m.Find<CmosRamRecord>("CmosRam");
    EXPECT_EQ(r->Size(r), 256u);
    EXPECT_EQ(r->Read(r, 99), 100);
    EXPECT_EQ(r->Read(r, 100), 0);
    EXPECT_EQ(r->Read(r, 255), 0);
    EXPECT_EQ(t.ReadRegisters(0x60, 2), (std::vector<uint8_t>{0x61, 0x62}));
    t.Finish();
    const std::vector<uint8_t> saved = ReadBytes(folder, "CMOS");
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved[99], 100);
    EXPECT_EQ(saved[100], 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("CMOS.tmp")));
}

TEST(CmosRam, WritesAreSavedOnceAMillionTicksAfterTheFirst)
{
    TempFolder folder;
    ClockMachine t(folder);
    CmosRamRecord* r = t.m.Find<CmosRamRecord>("CmosRam");
    EXPECT_FALSE(std::filesystem::exists(folder.File("CMOS")));
    r->Write(r, 0x40, 0xAA);
    t.m.Pass(100);
    r->Write(r, 0x41, 0xBB);
    t.m.Pass(CmosRam::SAVE_DELAY - 101);
    EXPECT_FALSE(std::filesystem::exists(folder.File("CMOS")));
    EXPECT_TRUE(t.cmos->Dirty());
    t.m.Pass(1);
    ASSERT_TRUE(std::filesystem::exists(folder.File("CMOS")));
    EXPECT_FALSE(t.cmos->Dirty());
    std::vector<uint8_t> saved = ReadBytes(folder, "CMOS");
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved[0x40], 0xAA);
    EXPECT_EQ(saved[0x41], 0xBB);

    // A write after the save schedules the next one.
    r->Write(r, 0x42, 0xCC);
    t.m.Pass(CmosRam::SAVE_DELAY - 1);
    EXPECT_EQ(ReadBytes(folder, "CMOS")[0x42], 0);
    t.m.Pass(1);
    EXPECT_EQ(ReadBytes(folder, "CMOS")[0x42], 0xCC);
}

TEST(CmosRam, AddressesAtOrAboveTheSizeAreIgnored)
{
    TempFolder folder;
    ClockMachine t(folder, 128);
    CmosRamRecord* r = t.m.Find<CmosRamRecord>("CmosRam");
    for (uint32_t address : {128u, 255u, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(address);
        r->Write(r, address, 0x5A);
        EXPECT_EQ(r->Read(r, address), 0);
    }
    EXPECT_FALSE(t.cmos->Dirty());
    // Through the clock chip: register 200 lies beyond the RAM.
    t.WriteRegisters(200, {0x77});
    EXPECT_EQ(t.ReadRegister(200), 0);
    t.Finish();
    EXPECT_EQ(ReadBytes(folder, "CMOS").size(), 128u);
}

TEST(CmosRam, SizeOutsideItsRangeFailsInitialise)
{
    for (int32_t size : {0, -1, 0x10001, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        IocMachine m;
        m.settings.SetInt("CmosRam", "size", size, 0);
        CmosRam* cmos = m.Add(new CmosRam);
        (void)cmos;
        m.StartTo(test_machine::Step::Initialised);
        EXPECT_EQ(m.Find<CmosRamRecord>("CmosRam"), nullptr);
        EXPECT_NE(m.console.All().find("CmosRam: size"), std::string::npos) << m.console.All();
    }
}

TEST(CmosRam, AFailedSaveSaysSoOnceAndKeepsTheData)
{
    IocMachine m;
    m.machine->SetModelFolder("/nonexistent-folder-for-cmos/");
    m.settings.SetString("CmosRam", "filename", "CMOS", 0);
    CmosRam* cmos = m.Add(new CmosRam);
    m.Start();
    CmosRamRecord* r = m.Find<CmosRamRecord>("CmosRam");
    r->Write(r, 9, 0x99);
    m.Pass(CmosRam::SAVE_DELAY);
    EXPECT_EQ(m.console.All(), "CmosRam: could not save /nonexistent-folder-for-cmos/CMOS\n");
    EXPECT_EQ(r->Read(r, 9), 0x99);
    EXPECT_FALSE(cmos->Dirty());
}

TEST(ClockChip, TwelveHourForm)
{
    struct Row {
        int32_t hour, minute;
        uint8_t written;  // register 4 as the guest writes it
        uint8_t read;
    };
    const Row rows[] = {
        {0, 30, 0x80, 0x92},   // 12 AM
        {11, 59, 0x80, 0x91},
        {12, 5, 0x80, 0xD2},   // 12 PM
        {13, 0, 0x80, 0xC1},
        {23, 1, 0x85, 0xD1},
        {0, 30, 0x00, 0x00},   // the 24-hour form
        {13, 0, 0x12, 0x13},
        {23, 59, 0x00, 0x23},
    };
    TempFolder folder;
    ClockMachine t(folder);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute));
        t.calendar.now.hour = row.hour;
        t.calendar.now.minute = row.minute;
        t.WriteRegisters(4, {row.written});
        EXPECT_EQ(t.ReadRegister(4), row.read);
    }
}

TEST(ClockChip, TimeRegistersShowTheHostTime)
{
    TempFolder folder;
    ClockMachine t(folder);
    // A minutes write is overridden by the host's minutes.
    t.WriteRegisters(3, {0x12});
    EXPECT_EQ(t.ReadRegister(3), 0x45);
    // Seconds to month: 2026 is 126 years after 1900 (AND 3 = 2), Thursday is 4.
    EXPECT_EQ(t.ReadRegisters(2, 5), (std::vector<uint8_t>{0x30, 0x45, 0x13, 0x80 | 0x17, 0x80 | 0x12}));
    // The mask flag hides year and weekday.
    t.WriteRegisters(0, {0x08});
    EXPECT_EQ(t.ReadRegisters(5, 2), (std::vector<uint8_t>{0x17, 0x12}));
    // Hundredths are the host's at each read, and a write to them never shows.
    t.WriteRegisters(1, {0x99});
    t.calendar.now.millisecond = 120;
    EXPECT_EQ(t.ReadRegister(1), 0x12);
    t.calendar.now.millisecond = 987;
    EXPECT_EQ(t.ReadRegister(1), 0x98);
    // Time moves on between read transfers.
    t.calendar.now.second = 59;
    EXPECT_EQ(t.ReadRegister(2), 0x59);
}

TEST(ClockChip, RamWritesWrapThePointerAndReadBack)
{
    TempFolder folder;
    ClockMachine t(folder);
    std::vector<uint8_t> bytes(257);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x80 + i);
    t.WriteRegisters(250, bytes);
    EXPECT_EQ(t.clock->Pointer(), 251);
    CmosRamRecord* r = t.m.Find<CmosRamRecord>("CmosRam");
    EXPECT_EQ(r->Read(r, 250), static_cast<uint8_t>(0x80 + 256));  // written twice
    EXPECT_EQ(r->Read(r, 255), 0x85);
    EXPECT_EQ(r->Read(r, 8), static_cast<uint8_t>(0x80 + 14));
    EXPECT_EQ(t.ReadRegisters(0x10, 3), (std::vector<uint8_t>{0x96, 0x97, 0x98}));
}

TEST(ClockChip, AnswersAtA0ByDefault)
{
    IocMachine m;
    m.Add(new Ioc1);
    m.Add(new IocI2CBus);
    ClockChip* clock = m.Add(new ClockChip);
    m.StartTo(test_machine::Step::Initialised);
    EXPECT_EQ(clock->Address(), 0xA0);
}
