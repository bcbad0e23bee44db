// Writing to floppies, and reading images changed on the host, through both controllers
// a machine can have: the 1772 behind the IOC and the latches, and the 765-style
// controller of the 82c711 super I/O chip with its DMA window. Each controller is a
// small driver (its model, putting the head on a track, writing and reading a sector,
// refusing a write its own way); the tests are written once over the drivers, on copies
// of a real ADFS E floppy: five 1,024-byte sectors a track, numbered from 0, sector
// (C, H, R) at ((C x 2 + H) x 5 + R) x 1024 in the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "SuperIoMachine.h"
#include "Wd1772Guest.h"
#include "chips/ChipClasses.h"
#include "tools/armrun/ArmRunClasses.h"

using namespace super_io;

namespace {

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

constexpr uint32_t K = 1024;

class FloppyWrite;

// One floppy controller as the tests drive it, on the test's machine.
class FloppyDriver {
public:
    virtual ~FloppyDriver() = default;
    // The model of a machine with the controller and a drive holding the image, marked
    // read-only in the drive's section when asked.
    virtual std::string Model(const std::string& image, bool readonly) const = 0;
    // Selects drive 0 with its motor on and puts its head on (C, H); false when the
    // controller did not get there.
    virtual bool Position(uint8_t c, uint8_t h) = 0;
    // Writes the bytes to sector (C, H, R) of the track under the head; the controller's
    // answer.
    virtual std::vector<uint8_t> WriteSector(uint8_t c, uint8_t h, uint8_t r, const std::vector<uint8_t>& data) = 0;
    // Reads sector (C, H, R) into `data`; the controller's answer.
    virtual std::vector<uint8_t> ReadSector(uint8_t c, uint8_t h, uint8_t r, std::vector<uint8_t>& data) = 0;
    // Whether a write to sector (C, H, R) of a write-protected disc is refused the
    // controller's own way. Runs in a child process, so it answers rather than asserts.
    virtual bool RefusesWrite(uint8_t c, uint8_t h, uint8_t r) = 0;
    // The controller's answer to reading or writing sector (C, H, R) when the disc does
    // not hold it.
    virtual std::vector<uint8_t> NotFound(uint8_t c, uint8_t h, uint8_t r) const = 0;
};

struct FloppyController {
    const char* name;
    std::unique_ptr<FloppyDriver> (*make)(FloppyWrite& machine);
    // The controller's answers to writing sector (10, 1, 3) and to reading it back.
    std::vector<uint8_t> written, read;
};

void PrintTo(const FloppyController& controller, std::ostream* out)
{
    *out << controller.name;
}

// The machine frame of the super I/O tests (its 765 helpers drive the 82c711) with the
// driver of the controller under test.
class FloppyWrite : public SuperIoMachine, public testing::WithParamInterface<FloppyController> {
protected:
    FloppyWrite() : driver(GetParam().make(*this)) {}

    std::unique_ptr<FloppyDriver> driver;

    friend class Wd1772Driver;
    friend class Fdc82C711Driver;
};

// The 1772 answers with its status register; a write to a protected disc ends at once
// with the write-protect bit and INTRQ, and DRQ never comes.
class Wd1772Driver : public FloppyDriver {
public:
    explicit Wd1772Driver(FloppyWrite& machine) : m_fdc(machine.bus, machine.clock) {}

    std::string Model(const std::string& image, bool readonly) const override
    {
        return wd1772::Model(image, readonly ? "readonly = 1\n" : "");
    }
    bool Position(uint8_t c, uint8_t h) override { return m_fdc.Position(c, h); }
    std::vector<uint8_t> WriteSector(uint8_t, uint8_t, uint8_t r, const std::vector<uint8_t>& data) override
    {
        return {m_fdc.Sector(0xA0, r, nullptr, &data)};  // Write Sector
    }
    std::vector<uint8_t> ReadSector(uint8_t, uint8_t, uint8_t r, std::vector<uint8_t>& data) override
    {
        return {m_fdc.Sector(0x80, r, &data)};  // Read Sector
    }
    bool RefusesWrite(uint8_t, uint8_t, uint8_t r) override
    {
        using namespace wd1772;
        m_fdc.Write(FDC + 8, r);
        m_fdc.Write(FDC, 0xA0);
        // At once: the status and INTRQ without any time passing, and no DRQ after.
        const bool at_once = (m_fdc.Read(FIQ_STATUS) & (INTRQ | DRQ)) == INTRQ && m_fdc.Read(FDC) == 0x40;
        for (int i = 0; i < 10000; ++i)
            if ((m_fdc.Fiq() & DRQ) != 0)
                return false;
        return at_once;
    }
    // Record not found.
    std::vector<uint8_t> NotFound(uint8_t, uint8_t, uint8_t) const override { return {0x10}; }

private:
    wd1772::Guest m_fdc;
};

// The 82c711 answers with the seven result bytes of its 765; the host moves the data
// through the DMA window, the last byte at the terminal-count address. A protected disc
// shows in sense drive status, and a write to it ends with abnormal termination and
// "not writable" (the sector's bytes, taken first, go nowhere).
class Fdc82C711Driver : public FloppyDriver {
public:
    explicit Fdc82C711Driver(FloppyWrite& machine) : m_machine(machine) {}

    std::string Model(const std::string& image, bool readonly) const override
    {
        return m_machine.ArchimedesModel("82c711", "[ImageFloppyDrive]\nfilename = \"" + image + "\"\n" +
                                                       (readonly ? "readonly = 1\n" : ""));
    }
    // At the double-density rate; the seek ends on the cylinder.
    bool Position(uint8_t c, uint8_t h) override
    {
        m_machine.FdcStart(2);
        return m_machine.FdcSeek(c, h) == std::vector<uint8_t>{0x20, c};
    }
    // Write data, 1,024-byte sectors (N 3) on a track ending at sector 4: the MSR asks
    // for the host's bytes while they move.
    std::vector<uint8_t> WriteSector(uint8_t c, uint8_t h, uint8_t r, const std::vector<uint8_t>& data) override
    {
        m_machine.Fdc({0x45, static_cast<uint8_t>(h << 2), c, h, r, 3, 4, 0x1B, 0xFF});
        EXPECT_EQ(m_machine.R8(Port(0x3F4)), 0x90);
        for (uint32_t i = 0; i < data.size(); ++i)
            m_machine.W8(i + 1 == data.size() ? DMA_TC : DMA + i * 4, data[i]);
        return m_machine.Results(7);
    }
    std::vector<uint8_t> ReadSector(uint8_t c, uint8_t h, uint8_t r, std::vector<uint8_t>& data) override
    {
        return m_machine.FdcData(false, false, c, h, r, 3, 4, K, data);
    }
    bool RefusesWrite(uint8_t c, uint8_t h, uint8_t r) override
    {
        // Sense drive status of drive 0: write-protected, ready, two-sided.
        m_machine.Fdc({0x04, 0x00});
        if (m_machine.Results(1) != std::vector<uint8_t>{0x68})
            return false;
        std::vector<uint8_t> data = Pattern(K);
        const std::vector<uint8_t> result = m_machine.FdcData(true, false, c, h, r, 3, 4, K, data);
        return result.size() == 7 && result[0] == 0x40 && result[1] == 0x02;
    }
    // Abnormal termination with the head in ST0, "no data" in ST1, and the sector's ID.
    std::vector<uint8_t> NotFound(uint8_t c, uint8_t h, uint8_t r) const override
    {
        return {static_cast<uint8_t>(0x40 | h << 2), 0x04, 0x00, c, h, r, 3};
    }

private:
    FloppyWrite& m_machine;
};

template <typename Driver>
std::unique_ptr<FloppyDriver> Make(FloppyWrite& machine)
{
    return std::make_unique<Driver>(machine);
}

const FloppyController CONTROLLERS[] = {
    // The status register: no error.
    {"Wd1772", &Make<Wd1772Driver>, {0x00}, {0x00}},
    // ST0 (head 1), ST1, ST2, then the next sector's C, H, R and N.
    {"Fdc82C711", &Make<Fdc82C711Driver>, {0x04, 0, 0, 10, 1, 4, 3}, {0x04, 0, 0, 10, 1, 4, 3}},
};

}  // namespace

// The bytes reach the file as the write ends (the drive writes through) and are still
// all that changed once the machine is down.
TEST_P(FloppyWrite, AWrittenSectorReadsBackAndChangesOnlyItselfInTheCopy)
{
    if (!Copy("ADFS E 800K.adl", "floppy.adf"))
        GTEST_SKIP() << "no ADFS E image";
    const std::string copy = folder.File("floppy.adf");
    std::vector<uint8_t> expected = ReadFile(copy);
    ASSERT_EQ(expected.size(), 819200u);
    const auto sector = expected.begin() + ((10 * 2 + 1) * 5 + 3) * K;
    std::vector<uint8_t> pattern(K);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 13 + 5);
    ASSERT_FALSE(std::equal(pattern.begin(), pattern.end(), sector)) << "the sector already holds the pattern";
    std::copy(pattern.begin(), pattern.end(), sector);

    ASSERT_TRUE(Build(driver->Model(copy, false))) << console.All();
    ASSERT_TRUE(driver->Position(10, 1));
    EXPECT_EQ(driver->WriteSector(10, 1, 3, pattern), GetParam().written);
    EXPECT_EQ(ReadFile(copy), expected);
    std::vector<uint8_t> back;
    EXPECT_EQ(driver->ReadSector(10, 1, 3, back), GetParam().read);
    EXPECT_EQ(back, pattern);
    Down();
    EXPECT_EQ(ReadFile(copy), expected);
}

// A read-only image is write-protected for every user, root included, whichever way it
// is read-only: the controller refuses the write its own way and the file keeps its
// bytes.
TEST_P(FloppyWrite, AReadOnlyCopyRefusesTheWriteAndKeepsItsBytes)
{
    for (const ReadOnlyCase& c : ReadOnlyCases()) {
        SCOPED_TRACE(c.name);
        if (!Copy("ADFS E 800K.adl", "floppy.adf"))
            GTEST_SKIP() << "no ADFS E image";
        const std::string copy = folder.File("floppy.adf");
        const uint64_t hash = HashFile(copy);
        std::ofstream(folder.File("model.cfg")) << driver->Model(copy, c.by == ReadOnlyBy::MODEL);
        const int answer = RunReadOnlyCase(
            c, copy, [&] { return BuildWritten() && driver->Position(2, 0) && driver->RefusesWrite(2, 0, 1); });
        if (answer != CASE_UNAVAILABLE) {
            EXPECT_EQ(answer, 0);
        }
        EXPECT_EQ(HashFile(copy), hash);
    }
}

// The image as the host file holds it at each transfer: cut short on the host while the
// disc is in the drive, after the guest has read the sector (so any copy kept of that
// part of the file would serve), a sector the file no longer holds is not found, on
// reading and on writing (the file is not extended); bytes rewritten in place read as
// they now are.
TEST_P(FloppyWrite, AnImageChangedOnTheHostReadsAsItNowIs)
{
    // Sector (10, 1, 3) lies at 108 K; the one after it, (10, 1, 4), at 109 K.
    struct Row {
        const char* name;
        uint64_t cut;     // the file's new length (0xFFFFFFFF: not cut)
        uint8_t rewrite;  // when not 0, every byte left is rewritten to this
        uint8_t r;        // the sector of (10, 1) read or written after the change
        bool write;
        bool found;
    };
    const Row rows[] = {
        {"cut to nothing", 0, 0, 3, false, false},
        {"cut where the sector starts", 108 * K, 0, 3, false, false},
        {"cut inside the sector", 108 * K + 512, 0, 3, false, false},
        {"cut after the sector, the sector", 109 * K, 0, 3, false, true},
        {"cut after the sector, the next one", 109 * K, 0, 4, false, false},
        {"rewritten in place", 0xFFFFFFFF, 0x6B, 3, false, true},
        {"cut to nothing, written", 0, 0, 3, true, false},
        {"cut where the sector starts, written", 108 * K, 0, 3, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!Copy("ADFS E 800K.adl", "floppy.adf"))
            GTEST_SKIP() << "no ADFS E image";
        const std::string copy = folder.File("floppy.adf");
        const std::vector<uint8_t> image = ReadFile(copy);
        ASSERT_EQ(image.size(), 819200u);
        ASSERT_TRUE(Build(driver->Model(copy, false))) << console.All();
        ASSERT_TRUE(driver->Position(10, 1));
        std::vector<uint8_t> before;
        ASSERT_EQ(driver->ReadSector(10, 1, 3, before), GetParam().read);
        ASSERT_EQ(before, std::vector<uint8_t>(image.begin() + 108 * K, image.begin() + 109 * K));

        std::vector<uint8_t> now(image.begin(),
                                 image.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(row.cut, image.size())));
        if (row.rewrite != 0) {
            now.assign(now.size(), row.rewrite);
            std::fstream(copy, std::ios::binary | std::ios::in | std::ios::out)
                .write(reinterpret_cast<const char*>(now.data()), static_cast<std::streamsize>(now.size()));
        } else {
            ASSERT_EQ(truncate(copy.c_str(), static_cast<off_t>(row.cut)), 0);
        }
        ASSERT_EQ(ReadFile(copy), now);

        const uint64_t at = (21 * 5 + row.r) * K;
        std::vector<uint8_t> answer, data;
        if (row.write) {
            answer = driver->WriteSector(10, 1, row.r, Pattern(K));
        } else {
            answer = driver->ReadSector(10, 1, row.r, data);
        }
        if (row.found) {
            EXPECT_EQ(answer, GetParam().read);
            EXPECT_EQ(data, std::vector<uint8_t>(now.begin() + static_cast<ptrdiff_t>(at),
                                                 now.begin() + static_cast<ptrdiff_t>(at + K)));
        } else {
            EXPECT_EQ(answer, driver->NotFound(10, 1, row.r));
            EXPECT_TRUE(data.empty()) << data.size() << " bytes came";
        }
        Down();
        EXPECT_EQ(ReadFile(copy), now);
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, FloppyWrite, testing::ValuesIn(CONTROLLERS),
                         [](const testing::TestParamInfo<FloppyController>& info) {
                             return std::string(info.param.name);
                         });
