// The 765-style controller on its own with a scripted drive: what it does with each
// drive answer, late completions that nobody waits for, and a terminal count in the
// middle of a written sector. The machine tests drive it with real images.
#include "periplex/FloppyController.h"

#include <gtest/gtest.h>

#include <vector>

#include "../framework/Recording.h"

namespace {

// A drive that answers every transfer with a set result and keeps what it was given.
class ScriptedDrive : public FloppyDriveBase {
public:
    uint32_t ReadSector(SectorId id, uint8_t* buffer, uint32_t count) override
    {
        ids.push_back(id);
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = static_cast<uint8_t>(i);
        return answer;
    }
    uint32_t WriteSector(SectorId id, const uint8_t* buffer, uint32_t count) override
    {
        ids.push_back(id);
        written.assign(buffer, buffer + count);
        return answer;
    }
    uint32_t answer = DriveResult::DONE;
    std::vector<SectorId> ids;
    std::vector<uint8_t> written;
};

class FloppyControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        fdc.Initialise();
        fdc.Reset();
        FloppyControllerRecord* record = fdc.ControllerRecord();
        ASSERT_EQ(record->AttachDrive(record, drive.DeviceRecord()), 1u);
        ASSERT_EQ(record->AttachDrive(record, other.DeviceRecord()), 1u);
        fdc.WriteDor(0x00);
        fdc.WriteDor(0x1C);
        for (int i = 0; i < 4; ++i) {
            fdc.WriteFifo(0x08);
            fdc.ReadFifo();
            fdc.ReadFifo();
        }
    }
    void Command(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            fdc.WriteFifo(b);
    }
    std::vector<uint8_t> Results()
    {
        std::vector<uint8_t> out;
        while (fdc.CurrentPhase() == FloppyController::RESULT)
            out.push_back(fdc.ReadFifo());
        return out;
    }
    void Complete(FloppyDriveBase& from, uint32_t result)
    {
        FloppyControllerRecord* record = fdc.ControllerRecord();
        record->OperationComplete(record, from.DeviceRecord(), result);
    }

    ModuleGuard guard;
    RecordingConsole console;
    FloppyController fdc;
    ScriptedDrive drive;
    ScriptedDrive other;
};

}  // namespace

TEST_F(FloppyControllerTest, DriveAnswersBecomeSt1Bits)
{
    struct Row {
        uint32_t answer;
        uint8_t st1;
    };
    const Row rows[] = {{3, 0x04}, {4, 0x00}, {5, 0x20},  {6, 0x04},  {7, 0x01},
                        {8, 0x10}, {9, 0x00}, {10, 0x02}, {11, 0x80}, {12, 0x10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        drive.answer = row.answer;
        Command({0x46, 0x04, 2, 1, 3, 2, 9, 0x1B, 0xFF});
        EXPECT_EQ(fdc.PendingBits(), FloppyController::PENDING_RESULT);
        EXPECT_EQ(Results(), (std::vector<uint8_t>{0x44, row.st1, 0, 2, 1, 3, 2}));
        EXPECT_EQ(fdc.PendingBits(), 0);
    }
}

// Completions that no command waits for change nothing; one from another drive than the
// selected one is not taken for the selected drive's.
TEST_F(FloppyControllerTest, LateCompletionsWithoutACommandAreIgnored)
{
    Complete(drive, DriveResult::DONE);
    Complete(drive, DriveResult::NO_DATA);
    EXPECT_EQ(fdc.CurrentPhase(), FloppyController::IDLE);
    EXPECT_EQ(fdc.PendingBits(), 0);

    drive.answer = DriveResult::PENDING;
    Command({0x46, 0x00, 0, 0, 1, 2, 9, 0x1B, 0xFF});
    EXPECT_EQ(fdc.ReadMsr(), 0x10);
    Complete(other, DriveResult::DONE);
    EXPECT_EQ(fdc.CurrentPhase(), FloppyController::EXECUTION);
    Complete(drive, DriveResult::DONE);
    EXPECT_EQ(fdc.CurrentPhase(), FloppyController::TO_HOST);
    EXPECT_EQ(fdc.ReadMsr(), 0xD0);
    EXPECT_EQ(fdc.DmaRead(), 0);
    EXPECT_EQ(fdc.DmaReadTc(), 1);
    EXPECT_EQ(fdc.CurrentPhase(), FloppyController::RESULT);
    EXPECT_EQ(Results(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 2, 2}));
    Complete(drive, DriveResult::DONE);
    EXPECT_EQ(fdc.CurrentPhase(), FloppyController::IDLE);
}

// A terminal count before the sector is full: the rest is written as zeros.
TEST_F(FloppyControllerTest, TerminalCountInsideAWrittenSectorPadsItWithZeros)
{
    Command({0x45, 0x00, 4, 0, 1, 1, 9, 0x1B, 0xFF});
    EXPECT_EQ(fdc.ReadMsr(), 0x90);
    for (uint8_t b = 1; b <= 9; ++b)
        fdc.DmaWrite(b);
    fdc.DmaWriteTc(10);
    std::vector<uint8_t> expected(256, 0);
    for (uint8_t b = 1; b <= 10; ++b)
        expected[b - 1] = b;
    EXPECT_EQ(drive.written, expected);
    EXPECT_EQ(Results(), (std::vector<uint8_t>{0, 0, 0, 4, 0, 2, 1}));
    // Bytes after the end of the command go nowhere.
    fdc.DmaWrite(0x55);
    EXPECT_EQ(drive.ids.size(), 1u);
}
