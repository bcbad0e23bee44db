// The one-wire ID chip on bit 3 of the IOC control register, driven by a one-wire
// master written here with the bus's timing in ticks of the 2 MHz clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IocMachine.h"
#include "chips/IDChip.h"
#include "chips/Ioc1.h"

namespace {

constexpr uint8_t LINE = 0x08;

// CRC-8/MAXIM written from its definition (polynomial 0x31, input and output reflected,
// initial value 0), bit by bit with the unreflected polynomial on reversed bytes.
uint8_t Reverse(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

uint8_t CrcMaxim(const std::vector<uint8_t>& bytes)
{
    uint8_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= Reverse(byte);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x31 : crc << 1);
    }
    return Reverse(crc);
}

class OneWire {
public:
    explicit OneWire(int32_t mask = LINE)
    {
        if (mask >= 0)
            m.settings.SetInt("IDChip", "IocControlMask", mask, 0);
        m.Add(new Ioc1);
        chip = m.Add(new IDChip);
        m.Start();
        bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        High();
        m.Pass(10);
    }

    void Low() { bus->RawWriteByte(bus, Ioc1::BASE >> 12, Ioc1::CONTROL, 0xFF & ~LINE); }
    void High() { bus->RawWriteByte(bus, Ioc1::BASE >> 12, Ioc1::CONTROL, 0xFF); }
    uint8_t Control() { return bus->RawReadByte(bus, Ioc1::BASE >> 12, Ioc1::CONTROL); }
    bool LineHigh() { return (Control() & LINE) != 0; }

    // A reset pulse of `low` ticks; true when a presence pulse answers.
    bool ResetPulse(uint64_t low = 1000)
    {
        Low();
        m.Pass(low);
        High();
        m.Pass(60);
        const bool present = !LineHigh();
        m.Pass(600);
        return present;
    }
    void WriteBit(uint32_t bit)
    {
        Low();
        if (bit != 0) {
            m.Pass(6);
            High();
            m.Pass(114);
        } else {
            m.Pass(120);
            High();
            m.Pass(10);
        }
    }
    void WriteByte(uint8_t value)
    {
        for (int i = 0; i < 8; ++i)
            WriteBit((value >> i) & 1u);  // least significant bit first
    }
    uint32_t ReadBit()
    {
        Low();
        m.Pass(2);
        High();
        m.Pass(20);
        const uint32_t bit = LineHigh() ? 1 : 0;
        m.Pass(200);
        return bit;
    }
    uint8_t ReadByte()
    {
        uint32_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= ReadBit() << i;
        return static_cast<uint8_t>(value);
    }

    IocMachine m;
    IDChip* chip = nullptr;
    PhysicalBusMasterRecord* bus = nullptr;
};

} // namespace

TEST(IDChip, PresencePulseFollowsALongLowPulse)
{
    OneWire w;
    w.Low();
    w.m.Pass(1000);
    w.High();
    // Held low by the chip for the 600 ticks after the release, then released.
    EXPECT_EQ(w.m.TicksUntil([&] { return w.LineHigh(); }, 2000), 600u);
    EXPECT_EQ(w.chip->PhaseNow(), IDChip::WRITE_ARMED);

    // 900 ticks low is not a reset.
    w.Low();
    w.m.Pass(900);
    w.High();
    w.m.Pass(1);
    EXPECT_TRUE(w.LineHigh());
}

TEST(IDChip, ReadRomGivesFamilySerialAndCrc)
{
    for (uint8_t command : {0x33, 0x0F}) {
        SCOPED_TRACE(command);
        OneWire w;
        ASSERT_TRUE(w.ResetPulse());
        w.WriteByte(command);
        std::vector<uint8_t> rom;
        for (int i = 0; i < 8; ++i)
            rom.push_back(w.ReadByte());
        EXPECT_EQ(rom, (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xBD}));
        EXPECT_EQ(CrcMaxim({rom.begin(), rom.begin() + 7}), rom[7]);
        EXPECT_EQ(IDChip::Crc8(rom.data(), 8), 0);  // a CRC over its own check byte is 0
        // The 65th slot is a write slot: the chip waits for a command.
        EXPECT_EQ(w.chip->PhaseNow(), IDChip::WRITE_ARMED);
        EXPECT_EQ(w.ReadBit(), 1u);
        EXPECT_EQ(w.chip->State(), IDChip::COMMAND);
    }
}

TEST(IDChip, SearchRomGivesEachBitAndItsComplement)
{
    OneWire w;
    ASSERT_TRUE(w.ResetPulse());
    w.WriteByte(0xF0);
    // The whole ROM, each bit followed by its complement, the direction agreeing.
    std::vector<uint8_t> rom(8, 0);
    for (uint32_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const uint32_t bit = w.ReadBit();
        ASSERT_EQ(w.ReadBit(), bit ^ 1u);
        w.WriteBit(bit);
        rom[i >> 3] = static_cast<uint8_t>(rom[i >> 3] | bit << (i & 7));
    }
    EXPECT_EQ(rom, (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xBD}));

    // A direction that differs ends the search; the next write slots form a command.
    ASSERT_TRUE(w.ResetPulse());
    w.WriteByte(0xF0);
    EXPECT_EQ(w.ReadBit(), 1u);
    EXPECT_EQ(w.ReadBit(), 0u);
    w.WriteBit(0);
    EXPECT_EQ(w.chip->State(), IDChip::AWAITING_COMMAND);
    w.WriteByte(0x33);
    EXPECT_EQ(w.ReadByte(), 0x01);
}

TEST(IDChip, AnUnknownCommandIsIgnored)
{
    OneWire w;
    ASSERT_TRUE(w.ResetPulse());
    w.WriteByte(0x55);
    EXPECT_EQ(w.chip->PhaseNow(), IDChip::WRITE_ARMED);
    EXPECT_EQ(w.ReadBit(), 1u);  // taken as a write slot: nothing driven
    for (int i = 0; i < 7; ++i)
        w.WriteBit(0);  // completes a command of 0x01: unknown again
    w.WriteByte(0x33);
    EXPECT_EQ(w.ReadByte(), 0x01);
    EXPECT_EQ(w.ReadByte(), 0x01);
    EXPECT_EQ(w.ReadByte(), 0x02);
}

TEST(IDChip, WithoutAMaskTheChipIsNotConnected)
{
    OneWire w(-1);
    EXPECT_EQ(w.chip->Mask(), 0);
    EXPECT_FALSE(w.ResetPulse());
    w.Low();
    EXPECT_EQ(w.Control(), 0xF7);  // only what the guest wrote
    w.m.Pass(2000);
    w.High();
    w.m.Pass(10);
    EXPECT_EQ(w.Control(), 0xFF);
}

