/*
 * Tests the shared behaviour of I2C devices and ARM coprocessors against fake buses that hold a
 * table of attached records. Where a bus is used, its record is registered with the machine's
 * manager before connecting, since connecting is what puts a component's record into a slot and
 * disconnecting takes it out. The tests then call operations through the record's function
 * pointers, as a bus would, and check what reaches the component. Settings are stored before the
 * components that use them are added and initialised.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BusHarness.h"
#include "framework/ArmCoproc.h"
#include "framework/I2CDevice.h"

namespace {

// The I2C bus of the I/O controller as devices see it: 128 slots by address >> 1.
struct FakeI2CBus {
    FakeI2CBus()
    {
        record = {};
        record.head = {sizeof record, "I2CBus", this};
        // The shift drops the lowest address bit, so 0xA0 and 0xA1 both give slot 0x50, and the
        // largest byte, 0xFF, gives 127, the last slot. An occupied slot is never overwritten.
        record.Attach = [](I2CBusRecord* r, I2CDeviceRecord* device, uint8_t address) -> uint32_t {
            I2CDeviceRecord*& slot = Self(r)->slots[address >> 1];
            if (slot != nullptr)
                return 0;
            slot = device;
            return 1;
        };
        record.Detach = [](I2CBusRecord* r, I2CDeviceRecord* device, uint8_t address) -> uint32_t {
            I2CDeviceRecord*& slot = Self(r)->slots[address >> 1];
            // Only the record that holds the slot can clear it, so a device that was refused
            // cannot remove the one that got there first.
            if (slot != device)
                return 0;
            slot = nullptr;
            return 1;
        };
    }
    // The lambdas capture nothing, so they reach the slots through the record's owner. A copied
    // bus would still point at the original.
    static FakeI2CBus* Self(I2CBusRecord* r) { return static_cast<FakeI2CBus*>(r->head.owner); }
    I2CBusRecord record;
    I2CDeviceRecord* slots[128] = {};
};

// The processor's coprocessor bus: 16 slots.
struct FakeCoprocBus {
    FakeCoprocBus()
    {
        record = {};
        record.head = {sizeof record, "ArmCoprocBus", this};
        record.Attach = [](ArmCoprocBusRecord* r, ArmCoprocRecord* coproc, uint8_t number) -> uint32_t {
            // The range test must come first: it stops a number such as 16 from indexing past the
            // table.
            if (number > 15 || Self(r)->slots[number] != nullptr)
                return 0;
            Self(r)->slots[number] = coproc;
            return 1;
        };
        record.Detach = [](ArmCoprocBusRecord* r, ArmCoprocRecord* coproc, uint8_t number) -> uint32_t {
            if (number > 15 || Self(r)->slots[number] != coproc)
                return 0;
            Self(r)->slots[number] = nullptr;
            return 1;
        };
    }
    static FakeCoprocBus* Self(ArmCoprocBusRecord* r) { return static_cast<FakeCoprocBus*>(r->head.owner); }
    ArmCoprocBusRecord record;
    ArmCoprocRecord* slots[16] = {};
};

// Overrides no bus operation, so the tests see the base class defaults. The class name is also the
// settings section the tests write to.
class PlainI2C : public I2CDevice {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<PlainI2C>, "TestI2CDevice");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
};

// Acknowledges, echoes what it was sent and counts stops.
class EchoI2C : public PlainI2C {
public:
    // Set in the constructor, so it stands as the default when no address setting exists.
    EchoI2C() { m_address = 0xA0; }
    uint8_t ReadByte() override { return last; }
    void WriteByte(uint8_t value) override { last = value; }
    uint32_t StartTransfer(uint8_t address) override
    {
        started = address;
        return 1;
    }
    void StopTransfer() override { ++stops; }
    uint8_t last = 0;
    uint8_t started = 0;
    int stops = 0;
};

class PlainCoproc : public ArmCoproc {
public:
    explicit PlainCoproc(uint8_t number = 15) : ArmCoproc(number) {}
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<PlainCoproc>, "TestCoproc");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
};

// Overrides only the two register transfers; the other operations keep the base class refusal.
// Storing value XOR instruction shows that both arguments arrived.
class ValueCoproc : public PlainCoproc {
public:
    explicit ValueCoproc(uint8_t number) : PlainCoproc(number) {}
    uint32_t Mcr(uint32_t instruction, uint32_t value) override
    {
        stored = value ^ instruction;
        return 1;
    }
    uint32_t Mrc(uint32_t, uint32_t* out) override
    {
        *out = stored;
        return 1;
    }
    uint32_t stored = 0;
};

} // namespace

TEST(I2CDevice, RecordCallsTheDevicesOperations)
{
    BusMachine machine;
    FakeI2CBus bus;
    machine.manager.RegisterInterface(&bus.record.head, 0);
    auto* echo = machine.Add(new EchoI2C);
    // The result is the number of components that failed, so 0 means success.
    ASSERT_EQ(machine.Initialise(), 0);
    EXPECT_EQ(echo->Address(), 0xA0);  // the class's own default
    ASSERT_EQ(machine.Connect(), 0);
    // Slot 0x50 is 0xA0 shifted right by one.
    I2CDeviceRecord* r = bus.slots[0x50];
    ASSERT_EQ(r, echo->DeviceRecord());
    EXPECT_EQ(r->head.size, sizeof(I2CDeviceRecord));
    EXPECT_STREQ(r->head.name, "I2CDevice");
    // The address byte reaches the device whole, low bit included, although the slot ignores that
    // bit.
    EXPECT_EQ(r->Start(r, 0xA1), 1u);
    EXPECT_EQ(echo->started, 0xA1);
    r->WriteByte(r, 0x5C);
    EXPECT_EQ(r->ReadByte(r), 0x5C);
    r->Stop(r);
    EXPECT_EQ(echo->stops, 1);
    // The bus is declared after the machine and so is destroyed first. Shutting down here
    // disconnects the device while the bus still exists, and the machine's destructor then has no
    // Disconnect left to send.
    machine.Shutdown();
    EXPECT_EQ(bus.slots[0x50], nullptr);
    EXPECT_EQ(echo->Bus(), nullptr);
}

TEST(I2CDevice, AddressKeepsTheLowEightBitsAndCollisionsAreRefused)
{
    BusMachine machine;
    FakeI2CBus bus;
    machine.manager.RegisterInterface(&bus.record.head, 0);
    // 0x1A0 keeps only 0xA0. The second argument matches the instance number given to Add, so each
    // device gets its own address.
    machine.settings.SetInt("TestI2CDevice", 0, "address", 0x1A0, 0);
    machine.settings.SetInt("TestI2CDevice", 1, "address", 0xA1, 0);
    auto* first = machine.Add(new PlainI2C, 0);
    auto* second = machine.Add(new PlainI2C, 1);
    ASSERT_EQ(machine.Initialise(), 0);
    EXPECT_EQ(first->Address(), 0xA0);
    EXPECT_EQ(second->Address(), 0xA1);
    // Connecting each device directly shows its own result. The machine does not count itself as
    // connected this way, so the test also disconnects them by hand.
    EXPECT_EQ(first->Connect(), 1);
    EXPECT_EQ(second->Connect(), 0);  // 0xA0 and 0xA1 share slot 0x50
    EXPECT_EQ(bus.slots[0x50], first->DeviceRecord());
    // The second's Disconnect does not detach the first.
    EXPECT_EQ(second->Disconnect(), 1);
    EXPECT_EQ(bus.slots[0x50], first->DeviceRecord());
    EXPECT_EQ(first->Disconnect(), 1);
    EXPECT_EQ(bus.slots[0x50], nullptr);
}

TEST(I2CDevice, DefaultsNeverAcknowledgeAndWithoutABusConnectFails)
{
    BusMachine machine;
    auto* device = machine.Add(new PlainI2C);
    ASSERT_EQ(machine.Initialise(), 0);
    EXPECT_EQ(device->Address(), 0);
    EXPECT_EQ(device->Connect(), 0);
    // Disconnect succeeds even though Connect failed.
    EXPECT_EQ(device->Disconnect(), 1);
    I2CDeviceRecord* r = device->DeviceRecord();
    EXPECT_EQ(r->Start(r, 0), 0u);
    EXPECT_EQ(r->ReadByte(r), 0);
    r->WriteByte(r, 1);
    r->Stop(r);
}

TEST(ArmCoproc, AttachesUnderItsConfiguredNumber)
{
    BusMachine machine;
    FakeCoprocBus bus;
    machine.manager.RegisterInterface(&bus.record.head, 0);
    // Instance 0 takes 4 from the settings in place of its constructor's 15; instance 1 has no
    // setting and keeps 7.
    machine.settings.SetInt("TestCoproc", 0, "coprocessor", 4, 0);
    auto* configured = machine.Add(new PlainCoproc(15), 0);
    auto* unconfigured = machine.Add(new PlainCoproc(7), 1);
    ASSERT_EQ(machine.Initialise(), 0);
    ASSERT_EQ(machine.Connect(), 0);
    EXPECT_EQ(configured->Number(), 4);
    EXPECT_EQ(unconfigured->Number(), 7);
    EXPECT_EQ(bus.slots[4], configured->CoprocRecord());
    EXPECT_EQ(bus.slots[7], unconfigured->CoprocRecord());
    ArmCoprocRecord* r = configured->CoprocRecord();
    EXPECT_EQ(r->head.size, sizeof(ArmCoprocRecord));
    EXPECT_STREQ(r->head.name, "ArmCoproc");
    EXPECT_EQ(r->head.owner, configured);
    EXPECT_EQ(r->transfer_address, 0u);
    machine.Shutdown();
    EXPECT_EQ(bus.slots[4], nullptr);
    EXPECT_EQ(bus.slots[7], nullptr);
}

TEST(ArmCoproc, FirstToConnectHoldsTheSlotAndLeavesItEmpty)
{
    BusMachine machine;
    FakeCoprocBus bus;
    machine.manager.RegisterInterface(&bus.record.head, 0);
    auto* first = machine.Add(new PlainCoproc(15), 0);
    auto* second = machine.Add(new PlainCoproc(15), 1);
    // One past the last slot, so the bus refuses it by range rather than by collision.
    auto* beyond = machine.Add(new PlainCoproc(16), 2);
    ASSERT_EQ(machine.Initialise(), 0);
    EXPECT_EQ(machine.Connect(), 0);  // refused attachments still connect
    EXPECT_EQ(bus.slots[15], first->CoprocRecord());
    EXPECT_EQ(beyond->Bus(), &bus.record);
    EXPECT_EQ(first->Disconnect(), 1);
    // The refused second coprocessor does not move into the freed slot.
    EXPECT_EQ(bus.slots[15], nullptr);
    EXPECT_EQ(second->Bus(), &bus.record);
    EXPECT_EQ(second->Disconnect(), 1);
    EXPECT_EQ(second->Bus(), nullptr);
}

TEST(ArmCoproc, OperationsRefuseUnlessOverridden)
{
    PlainCoproc plain;
    ArmCoprocRecord* r = plain.CoprocRecord();
    // A marker value: a refused Mrc must leave the output untouched.
    uint32_t out = 0x1234;
    EXPECT_EQ(r->Cdp(r, 0xEE000F00), 0u);
    EXPECT_EQ(r->Mcr(r, 0xEE000F10, 1), 0u);
    EXPECT_EQ(r->Mrc(r, 0xEE100F10, &out), 0u);
    EXPECT_EQ(out, 0x1234u);
    EXPECT_EQ(r->Ldc(r, 0xED900F00), 0u);
    EXPECT_EQ(r->Stc(r, 0xED800F00), 0u);

    ValueCoproc value(3);
    ArmCoprocRecord* v = value.CoprocRecord();
    EXPECT_EQ(v->Mcr(v, 0xF0, 0x0F), 1u);
    EXPECT_EQ(v->Mrc(v, 0, &out), 1u);
    // 0x0F XOR 0xF0 is 0xFF, stored by Mcr and read back by Mrc.
    EXPECT_EQ(out, 0xFFu);
    EXPECT_EQ(v->Cdp(v, 0), 0u);
}

TEST(ArmCoproc, WithoutAProcessorConnectFails)
{
    BusMachine machine;
    auto* coproc = machine.Add(new PlainCoproc(15));
    ASSERT_EQ(machine.Initialise(), 0);
    // Here 1 is the count of failed components, not a success code. A missing bus fails the
    // connection, unlike a refused slot.
    EXPECT_EQ(machine.Connect(), 1);
    EXPECT_EQ(coproc->Bus(), nullptr);
    EXPECT_EQ(coproc->Disconnect(), 1);
}
