// The 37c665 on a Risc PC-style machine (ARM7, IOMD): the floppy controller and an IDE
// disc on copies of real ADFS discs, their interrupts through the IOMD's registers.
#include <gtest/gtest.h>

#include "SuperIoMachine.h"
#include "chips/ChipClasses.h"
#include "chips/RendererRecord.h"
#include "tools/armrun/ArmRunClasses.h"

using namespace super_io;

namespace {

// The IOMD wants a host renderer; this one shows nothing.
class NullRenderer : public Component {
public:
    NullRenderer()
    {
        m_renderer = {};
        m_renderer.head = {sizeof m_renderer, "Renderer", this};
        m_renderer.SetVideoStart = [](RendererRecord*, uint32_t) {};
        m_renderer.SetVideoEnd = [](RendererRecord*, uint32_t) {};
        m_renderer.SetVideoInit = [](RendererRecord*, uint32_t) {};
        m_renderer.SetVideoCurrent = [](RendererRecord*, uint32_t) {};
        m_renderer.SetCursorInit = [](RendererRecord*, uint32_t) {};
        m_renderer.SetCursorCurrent = [](RendererRecord*, uint32_t) {};
        m_renderer.SetVideoDmaEnable = [](RendererRecord*, uint32_t) {};
        m_renderer.GetVideoCurrent = [](RendererRecord*) { return 0u; };
        m_renderer.GetCursorCurrent = [](RendererRecord*) { return 0u; };
        m_renderer.EndFrame = [](RendererRecord*) {};
        m_renderer.BeginFrame = [](RendererRecord*) {};
        m_renderer.RenderLine = [](RendererRecord*, uint32_t) {};
        m_renderer.ApplyVidcChanges = [](RendererRecord*) { return 1u; };
        m_renderer.Spare = [](RendererRecord*) { return 0u; };
        m_renderer.Spare2 = [](RendererRecord*, uint32_t, uint32_t) { return 1u; };
    }
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<NullRenderer>, "NullRenderer");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Initialise() override
    {
        PublishInterface(&m_renderer);
        return 1;
    }

private:
    RendererRecord m_renderer;
};

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), MakeClassRecords({&NullRenderer::Class}), true);

constexpr uint32_t K = 1024;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length)
{
    if (offset + length > image.size())
        return {};
    return std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(offset),
                                image.begin() + static_cast<ptrdiff_t>(offset + length));
}

class RiscPcDisc : public SuperIoMachine {};

}  // namespace

// The floppy controller reads ADFS F at the high rate and E at the low one, the result
// interrupt arriving in the IOMD's IRQ B; the F disc refuses the low rate.
TEST_F(RiscPcDisc, TheFloppyControllerReadsRealDiscsAtTheirRates)
{
    struct Floppy {
        const char* name;
        uint8_t rate, sectors;
    };
    int images = 0;
    for (const Floppy& f : {Floppy{"ADFS F 1600K.adl", 0, 10}, Floppy{"ADFS E 800K.adl", 2, 5}}) {
        SCOPED_TRACE(f.name);
        if (!Copy(f.name, "floppy.adf"))
            continue;
        ++images;
        const std::vector<uint8_t> image = ReadFile(folder.File("floppy.adf"));
        ASSERT_TRUE(
            Build(RiscPcModel("37c665", "[ImageFloppyDrive]\nfilename = \"" + folder.File("floppy.adf") + "\"\n")))
            << console.All();
        FdcStart(f.rate);
        for (uint8_t c : {uint8_t{0}, uint8_t{33}, uint8_t{79}}) {
            SCOPED_TRACE(int(c));
            EXPECT_EQ(FdcSeek(c, 1), (std::vector<uint8_t>{0x20, c}));
            std::vector<uint8_t> data;
            const std::vector<uint8_t> result = FdcData(false, false, c, 1, 2, 3, f.sectors - 1, K, data);
            EXPECT_EQ(data, Slice(image, ((c * 2u + 1) * f.sectors + 2) * K, K));
            EXPECT_EQ(result, (std::vector<uint8_t>{0x04, 0, 0, c, 1, 3, 3}));
            EXPECT_TRUE(result_irq);
        }
        if (f.rate == 0) {
            W8(Port(0x3F7), 2);
            std::vector<uint8_t> data;
            const std::vector<uint8_t> result = FdcData(false, false, 79, 1, 2, 3, 9, K, data);
            EXPECT_TRUE(data.empty());
            ASSERT_EQ(result.size(), 7u);
            EXPECT_EQ(result[0], 0x44);
            EXPECT_EQ(result[1], 0x04);
        }
        Down();
        EXPECT_EQ(ReadFile(folder.File("floppy.adf")), image);
    }
    if (images == 0)
        GTEST_SKIP() << "no ADFS F or E image";
}

// An IDE disc on the ADFS F copy beside a floppy drive: IDENTIFY, reads, and a write with
// the data in bits 0-15 of each word, the interrupt on IRQ 9.
TEST_F(RiscPcDisc, AnIdeDiscBesideAFloppyDrive)
{
    if (!Copy("ADFS F 1600K.adl", "f.adl") || !Copy("ADFS E 800K.adl", "e.adf"))
        GTEST_SKIP() << "no ADFS F or E image";
    std::vector<uint8_t> image = ReadFile(folder.File("f.adl"));
    ASSERT_TRUE(Build(RiscPcModel("37c665", "[ImageFloppyDrive]\nfilename = \"" + folder.File("e.adf") +
                                                "\"\n\n[IdeDisc]\nFilename = \"f.adl\"\n")))
        << console.All();
    EXPECT_NE(console.All().find("IDE disk: Looks like an ADFS formatted disk\n"), std::string::npos);
    W8(Port(0x3F6), 0x00);
    Ide(6, 0xA0);
    Ide(7, 0xEC);
    EXPECT_NE(ReadAt(IRQ_B) & IRQ_B_IDE_665, 0);
    std::vector<uint16_t> words;
    for (int i = 0; i < 256; ++i)
        words.push_back(IdeWord());
    EXPECT_EQ(words[1], 80);
    EXPECT_EQ(words[3], 2);
    EXPECT_EQ(words[6], 10);
    EXPECT_EQ(words[5], 1024);
    EXPECT_EQ(R8(Port(0x1F7)), 0x40);
    EXPECT_EQ(ReadAt(IRQ_B) & IRQ_B_IDE_665, 0);

    // Write sector 4 of head 1 on cylinder 60, then read it back.
    const std::vector<uint8_t> data = Pattern(K);
    IdeCommand(0xC1, 60, 4, 1, 0x30);
    EXPECT_EQ(R8(Port(0x3F6)), 0x58);
    for (uint32_t i = 0; i < K; i += 2)
        W32(Port(0x1F0), 0xBEEF0000u | data[i] | (data[i + 1] << 8));
    EXPECT_EQ(R8(Port(0x1F7)), 0x50);
    IdeCommand(0xC1, 60, 4, 1, 0x20);
    std::vector<uint8_t> back;
    for (uint32_t i = 0; i < K; i += 2) {
        const uint16_t w = IdeWord();
        back.push_back(static_cast<uint8_t>(w));
        back.push_back(static_cast<uint8_t>(w >> 8));
    }
    EXPECT_EQ(back, data);
    std::copy(data.begin(), data.end(), image.begin() + ((60 * 2 + 1) * 10 + 3) * K);

    // The floppy beside it still reads.
    FdcStart(2);
    FdcSeek(5, 0);
    std::vector<uint8_t> sector;
    FdcData(false, false, 5, 0, 0, 3, 4, K, sector);
    EXPECT_EQ(sector, Slice(ReadFile(folder.File("e.adf")), (5 * 2 * 5) * K, K));
    Down();
    EXPECT_EQ(ReadFile(folder.File("f.adl")), image);
}
