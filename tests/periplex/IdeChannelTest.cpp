// The IDE channel on its own with recording discs: what it calls on the discs, and the
// data port at the end of a transfer with an odd byte count.
#include <gtest/gtest.h>

#include <vector>

#include "../framework/Recording.h"
#include "periplex/IsaIoChip.h"

namespace {

struct RecordingDisc {
    RecordingDisc()
    {
        record.head = {sizeof record, "IdeDisc", this};
        record.SoftReset = [](IdeDiscRecord* r) { Self(r)->calls.push_back("reset"); };
        record.Select = [](IdeDiscRecord* r, uint32_t on) { Self(r)->calls.push_back(on != 0 ? "on" : "off"); };
        record.Command = [](IdeDiscRecord* r, uint8_t) { Self(r)->calls.push_back("command"); };
        record.Continue = [](IdeDiscRecord* r) { Self(r)->calls.push_back("continue"); };
    }
    static RecordingDisc* Self(IdeDiscRecord* r) { return static_cast<RecordingDisc*>(r->head.owner); }
    IdeDiscRecord record;
    std::vector<std::string> calls;
};

class IdeChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        channel.Initialise();
        channel.Reset();
        IdeControllerRecord* r = channel.ControllerRecord();
        ASSERT_EQ(r->AttachDrive(r, &a.record, -1), 1u);
        ASSERT_EQ(r->AttachDrive(r, &b.record, -1), 1u);
    }
    ModuleGuard guard;
    RecordingConsole console;
    IdeChannel channel{11};
    RecordingDisc a, b;
};

}  // namespace

TEST_F(IdeChannelTest, PositionsAndTheSoftResetRelease)
{
    IdeControllerRecord* r = channel.ControllerRecord();
    RecordingDisc c;
    EXPECT_EQ(r->AttachDrive(r, &c.record, -1), 0u);  // none free
    EXPECT_EQ(r->AttachDrive(r, &c.record, 2), 0u);
    EXPECT_EQ(r->DetachDrive(r, &c.record), 0u);
    EXPECT_EQ(r->DetachDrive(r, &b.record), 1u);
    EXPECT_EQ(r->AttachDrive(r, &c.record, 0), 0u);  // taken
    EXPECT_EQ(r->AttachDrive(r, &c.record, 1), 1u);

    // Held since the reset: the first release resets each disc once; holding and
    // releasing again does it again; a write without the hold does nothing.
    channel.WriteDeviceControl(0x00);
    channel.WriteDeviceControl(0x00);
    channel.WriteDeviceControl(0x04);
    channel.WriteDeviceControl(0x04);
    channel.WriteDeviceControl(0x02);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"reset", "reset"}));
    EXPECT_EQ(c.calls, (std::vector<std::string>{"reset", "reset"}));
    EXPECT_TRUE(b.calls.empty());
}

// A 16-bit access with one byte left moves that byte only; the disc goes on once, when
// the access empties the transfer, and never for accesses after it.
TEST_F(IdeChannelTest, AnOddTransferEndsWithItsLastByte)
{
    channel.WriteDriveHead(0x00);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"on"}));
    a.calls.clear();
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    IdeControllerRecord* r = channel.ControllerRecord();
    r->SetWriteBuffer(r, buffer, 3);
    channel.WriteData16(0x2211);
    EXPECT_TRUE(a.calls.empty());
    channel.WriteData16(0x4433);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"continue"}));
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[1], 0x22);
    EXPECT_EQ(buffer[2], 0x33);
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_EQ(channel.TransferCount(), 0);
    channel.WriteData16(0x5555);
    channel.WriteData8(0x55);
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_EQ(a.calls.size(), 1u);

    r->SetReadBuffer(r, buffer, 3);
    EXPECT_EQ(channel.ReadData16(), 0x2211);
    EXPECT_EQ(channel.ReadData16(), 0x0033);
    EXPECT_EQ(channel.ReadData16(), 0);
    EXPECT_EQ(channel.ReadData8(), 0);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"continue", "continue"}));

    // Detaching the selected disc ends its transfer.
    r->SetReadBuffer(r, buffer, 4);
    EXPECT_EQ(r->DetachDrive(r, &a.record), 1u);
    EXPECT_EQ(channel.ReadData16(), 0);
    EXPECT_EQ(channel.TransferCount(), 0);
}
