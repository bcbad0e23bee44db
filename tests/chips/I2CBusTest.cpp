// The bit-level I2C bus, driven by a master written here both straight through
// "I2CBusMaster" and through bits 1 (SCL) and 0 (SDA) of the IOC control register, as
// the guest drives it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "I2CMaster.h"
#include "IocMachine.h"
#include "chips/I2CBus.h"
#include "chips/Ioc1.h"
#include "chips/IocI2CBus.h"

namespace {

// A device that logs what the bus calls and answers reads from a list.
class LoggingI2CDevice : public I2CDevice {
public:
    explicit LoggingI2CDevice(uint8_t address = 0xA0) { m_address = address; }
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<LoggingI2CDevice>, "LoggingI2CDevice");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    // Replies are used in order. Past the end of the list it returns 0 but still advances next, so
    // an unexpected extra read shows up in the log instead of failing here.
    uint8_t ReadByte() override
    {
        log.push_back("Read");
        const uint8_t value = next < replies.size() ? replies[next] : 0;
        ++next;
        return value;
    }
    void WriteByte(uint8_t value) override { log.push_back("Write " + Hex(value)); }
    // The address is logged before it is compared, so a call with a foreign address would leave a
    // trace too. Bit 0 is dropped for the match: 0xA0 and 0xA1 both select a device at 0xA0.
    uint32_t StartTransfer(uint8_t address) override
    {
        log.push_back("Start " + Hex(address));
        return (address & 0xFE) == m_address ? 1 : 0;
    }
    void StopTransfer() override { log.push_back("Stop"); }

    std::string Log() const
    {
        std::string all;
        for (const std::string& entry : log)
            all += (all.empty() ? "" : ", ") + entry;
        return all;
    }
    std::vector<std::string> log;
    std::vector<uint8_t> replies;
    size_t next = 0;

private:
    static std::string Hex(uint8_t v)
    {
        // Two hex digits and the terminating zero need three characters, and a uint8_t never
        // prints more than two digits.
        char text[4];
        std::snprintf(text, sizeof text, "%02x", v);
        return text;
    }
};

enum class Wiring { Record, ControlRegister };

// An Ioc1 with an IocI2CBus and a logging device at 0xA0.
class I2CMachine {
public:
    // The components are added before Start, and the bus and the records are looked up after it.
    // Both branches fill the same two functions of the master, so a test runs unchanged over
    // either path.
    explicit I2CMachine(Wiring wiring)
    {
        m.Add(new Ioc1);
        i2c = m.Add(new IocI2CBus);
        device = m.Add(new LoggingI2CDevice);
        m.Start();
        bus = i2c->Bus();
        if (wiring == Wiring::Record) {
            I2CBusMasterRecord* lines = m.Find<I2CBusMasterRecord>("I2CBusMaster");
            // The record pointer is captured by value, since the local variable is gone once the
            // constructor returns while the master keeps calling this.
            master.set_lines = [lines](uint32_t scl, uint32_t sda) { lines->SetLines(lines, scl, sda); };
            master.read_sda = [lines] { return lines->ReadSda(lines); };
        } else {
            PhysicalBusMasterRecord* phys = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
            master.set_lines = [phys](uint32_t scl, uint32_t sda) {
                // Bits 2-7 are written as ones, so only the two bus lines change. Both arguments
                // must be 0 or 1: SCL 1 with SDA 0 writes 0xFE, and a larger value would spill
                // into other bits.
                phys->RawWriteByte(phys, Ioc1::BASE >> 12, Ioc1::CONTROL, 0xFC | (scl << 1) | sda);
            };
            master.read_sda = [phys] { return phys->RawReadByte(phys, Ioc1::BASE >> 12, Ioc1::CONTROL) & 1u; };
        }
    }

    IocMachine m;
    IocI2CBus* i2c = nullptr;
    I2CBus* bus = nullptr;
    LoggingI2CDevice* device = nullptr;
    I2CMaster master;
};

const char* WiringName(Wiring w)
{
    return w == Wiring::Record ? "I2CBusMaster" : "control register";
}

} // namespace

TEST(I2CBus, WriteTransferReachesTheDevice)
{
    // Each pass builds its own machine, so the log and the bus state start afresh for the second
    // wiring.
    for (Wiring wiring : {Wiring::Record, Wiring::ControlRegister}) {
        SCOPED_TRACE(WiringName(wiring));
        I2CMachine t(wiring);
        t.master.Start();
        EXPECT_EQ(t.bus->BusState(), I2CBus::ADDRESS);
        EXPECT_EQ(t.master.WriteByte(0xA0), 0u);  // acknowledged
        EXPECT_EQ(t.master.WriteByte(0x02), 0u);
        t.master.Stop();
        EXPECT_EQ(t.device->Log(), "Start a0, Write 02, Stop");
        EXPECT_EQ(t.bus->BusState(), I2CBus::IDLE);
    }
}

TEST(I2CBus, ReadTransferSendsMostSignificantBitFirstUntilTheMasterDeclines)
{
    for (Wiring wiring : {Wiring::Record, Wiring::ControlRegister}) {
        SCOPED_TRACE(WiringName(wiring));
        I2CMachine t(wiring);
        t.device->replies = {0x96, 0x3C, 0x55};
        t.master.Start();
        ASSERT_EQ(t.master.WriteByte(0xA1), 0u);
        EXPECT_EQ(t.device->Log(), "Start a1");
        // The first bit sampled is bit 7 of the byte fetched at that rising clock.
        EXPECT_EQ(t.master.ReadBit(), 1u);
        EXPECT_EQ(t.device->Log(), "Start a1, Read");
        // 0x96 is 1001 0110. The leading 1 has been taken already, which leaves 001 0110, or 0x16,
        // for these seven clocks.
        uint32_t rest = 0;
        for (int i = 0; i < 7; ++i)
            rest = (rest << 1) | t.master.ReadBit();
        EXPECT_EQ(rest, 0x16u);
        t.master.WriteBit(0);  // acknowledged: go on
        EXPECT_EQ(t.master.ReadByte(false), 0x3C);  // not acknowledged: the end
        EXPECT_EQ(t.bus->BusState(), I2CBus::IDLE);
        // With the bus idle nothing pulls SDA low, so nine more clocks read ones. The third reply,
        // 0x55, stays unfetched, which is why the final log holds just two reads.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(t.master.ReadBit(), 1u);
        t.master.Stop();
        EXPECT_EQ(t.device->Log(), "Start a1, Read, Read, Stop");
    }
}

TEST(I2CBus, SdaChangesWhileSclIsLowAreIgnored)
{
    I2CMachine t(Wiring::ControlRegister);
    // Idle: SDA toggling with SCL low is neither a START nor a STOP.
    t.master.set_lines(0, 1);
    for (int i = 0; i < 4; ++i) {
        t.master.set_lines(0, 0);
        t.master.set_lines(0, 1);
    }
    EXPECT_EQ(t.bus->BusState(), I2CBus::IDLE);
    // Inside a written byte: the toggles shift nothing.
    t.master.Start();
    ASSERT_EQ(t.master.WriteByte(0xA0), 0u);
    // This is the top bit of the data byte. With the seven zeros sent after the toggles the device
    // must see 0x80; a toggle taken for a clock would shift the bits and change that value.
    t.master.WriteBit(1);
    for (int i = 0; i < 5; ++i) {
        t.master.set_lines(0, 0);
        t.master.set_lines(0, 1);
    }
    for (int i = 0; i < 7; ++i)
        t.master.WriteBit(0);
    // The ninth clock carries the acknowledge, sent by hand because the byte was written bit by
    // bit.
    EXPECT_EQ(t.master.ReadBit(), 0u);
    EXPECT_EQ(t.device->Log(), "Start a0, Write 80");
}

TEST(I2CBus, AnEmptySlotIsNotAcknowledged)
{
    // 0x42 and 0x43 are the write and read addresses of one empty slot; 0xA2 is the slot next to
    // the device's and catches a comparison that ignores too many low bits.
    for (uint8_t address : {0x42, 0x43, 0xA2}) {
        SCOPED_TRACE(address);
        I2CMachine t(Wiring::ControlRegister);
        t.master.Start();
        EXPECT_EQ(t.master.WriteByte(address), 1u);
        EXPECT_EQ(t.bus->BusState(), I2CBus::IDLE);
        // Without a new START this byte is not taken as an address or as data, so its acknowledge
        // clock also reads 1.
        EXPECT_EQ(t.master.WriteByte(0x55), 1u);
        EXPECT_EQ(t.device->Log(), "");
    }
}

TEST(I2CBus, OneDevicePerSlot)
{
    I2CMachine t(Wiring::Record);
    I2CBusRecord* r = t.m.Find<I2CBusRecord>("I2CBus");
    // Only the head is filled in. The test attaches and detaches the record but runs no transfer
    // on the bus.
    I2CDeviceRecord other{};
    other.head = {sizeof other, "I2CDevice", nullptr};
    EXPECT_EQ(r->Attach(r, &other, 0xA1), 0u);  // the slot of 0xA0
    EXPECT_EQ(r->Detach(r, &other, 0xA0), 0u);
    EXPECT_EQ(r->Attach(r, &other, 0x42), 1u);
    // A detach must name the device that holds the slot. Here 0x42 belongs to the other record, so
    // the call fails and leaves it attached.
    EXPECT_EQ(r->Detach(r, t.device->DeviceRecord(), 0x42), 0u);
    // Bit 0 does not count in choosing the slot, so 0x43 frees what was attached at 0x42. The next
    // call finds the slot empty and returns 0.
    EXPECT_EQ(r->Detach(r, &other, 0x43), 1u);
    EXPECT_EQ(r->Detach(r, &other, 0x42), 0u);
}

TEST(IocI2CBus, ControlReadPullsOnlySdaAndMaskDefaultsToBothLines)
{
    I2CMachine t(Wiring::ControlRegister);
    EXPECT_EQ(t.i2c->Mask(), 0x03);
    // This is not the complement of the mask, which would be 0xFC: bit 1 stays set, so a read
    // leaves SCL as written.
    EXPECT_EQ(t.i2c->InverseMask(), 0xFE);
    t.master.Start();
    // The address goes out bit by bit because the master's WriteByte would also run the
    // acknowledge clock and lower SCL again, before the control register could be read.
    for (int i = 7; i >= 0; --i)
        t.master.WriteBit((0xA0 >> i) & 1);
    // Acknowledge clock high: bit 0 reads low, every other bit as written.
    t.master.set_lines(0, 1);
    // The value written is 0xFF, with both lines released. The device's acknowledge pulls bit 0
    // down, so the read gives 0xFE.
    t.master.set_lines(1, 1);
    PhysicalBusMasterRecord* phys = t.m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    EXPECT_EQ(phys->RawReadByte(phys, Ioc1::BASE >> 12, Ioc1::CONTROL), 0xFE);
}
