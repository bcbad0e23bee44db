// The IOMD register file through the real bus, on the real IocBase core and system
// clock: the video and cursor registers as the renderer receives them, the chip id, the
// ARM7500's ROM width rule, the DMA channel registers, the interrupt banks at reset and
// the monitor-type device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "IocMachine.h"
#include "chips/Iomd.h"
#include "chips/Iomd7500.h"
#include "chips/RendererRecord.h"
#include "framework/RomDevice.h"

namespace {

// "Renderer": logs every call that carries an address; the reads answer `current`.
class VideoRegisterLog : public Component {
public:
    VideoRegisterLog()
    {
        record = {};
        record.head = {sizeof record, "Renderer", this};
        record.SetVideoStart = [](RendererRecord* r, uint32_t a) { Self(r)->Log("start", a); };
        record.SetVideoEnd = [](RendererRecord* r, uint32_t a) { Self(r)->Log("end", a); };
        record.SetVideoInit = [](RendererRecord* r, uint32_t a) { Self(r)->Log("init", a); };
        record.SetVideoCurrent = [](RendererRecord* r, uint32_t a) { Self(r)->Log("current", a); };
        record.SetCursorInit = [](RendererRecord* r, uint32_t a) { Self(r)->Log("cursor init", a); };
        record.SetCursorCurrent = [](RendererRecord* r, uint32_t a) { Self(r)->Log("cursor current", a); };
        record.SetVideoDmaEnable = [](RendererRecord* r, uint32_t f) { Self(r)->Log("dma", f); };
        record.GetVideoCurrent = [](RendererRecord* r) { return Self(r)->current; };
        record.GetCursorCurrent = [](RendererRecord* r) { return Self(r)->current + 1; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    std::string Take() { return TakeCalls(calls); }

    RendererRecord record;
    std::vector<std::string> calls;
    uint32_t current = 0x2004000;

private:
    static VideoRegisterLog* Self(RendererRecord* r) { return static_cast<VideoRegisterLog*>(r->head.owner); }
    void Log(const char* what, uint32_t value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s 0x%x", what, value);
        calls.emplace_back(text);
    }
};

// "RomControl": logs SetHalfWidth.
class RomControlLog : public Component {
public:
    RomControlLog()
    {
        record = {};
        record.head = {sizeof record, "RomControl", this};
        record.SetHalfWidth = [](RomControlRecord* r, uint32_t flag) {
            static_cast<RomControlLog*>(r->head.owner)->flags.push_back(flag);
        };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    RomControlRecord record;
    std::vector<uint32_t> flags;
};

constexpr uint32_t IOMD = 0x3200000;

template <typename Chip>
class IomdMachine {
public:
    IomdMachine()
    {
        m.settings.SetInt(Chip::Class().ClassName(), "poweronreset", 1, 0);
        roms[0] = m.Add(new RomControlLog);
        roms[1] = m.Add(new RomControlLog);
        renderer = m.Add(new VideoRegisterLog);
        iomd = m.Add(new Chip);
    }
    void Start()
    {
        m.Start();
        EXPECT_EQ(m.console.All().find("Failed\n"), std::string::npos) << m.console.All();
        master = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        renderer->calls.clear();
    }
    void Word(uint32_t offset, uint32_t value) { master->WriteWord(master, IOMD >> 12, offset, value); }
    void Byte(uint32_t offset, uint32_t value) { master->WriteByte(master, IOMD >> 12, offset, value); }
    uint32_t ReadWord(uint32_t offset)
    {
        uint32_t v = 0;
        master->ReadWord(master, IOMD >> 12, offset, &v);
        return v;
    }
    uint8_t ReadByte(uint32_t offset)
    {
        uint8_t v = 0;
        master->ReadByte(master, IOMD >> 12, offset, &v);
        return v;
    }

    IocMachine m;
    RomControlLog* roms[2] = {};
    VideoRegisterLog* renderer = nullptr;
    Chip* iomd = nullptr;
    PhysicalBusMasterRecord* master = nullptr;
};

} // namespace

TEST(Iomd, VideoRegistersReachTheRendererMaskedAndReadBackUnmasked)
{
    IomdMachine<Iomd> t;
    t.Start();
    // Reset leaves the increment at 16 with bit 6 and DMA on: 0x70; read-backs 0x10000000.
    EXPECT_EQ(t.ReadByte(0x1E0), 0x70);
    EXPECT_EQ(t.ReadWord(0x1D8), 0x10000000u);
    EXPECT_EQ(t.renderer->Take(), "");  // reset tells the renderer nothing

    struct Case {
        uint32_t offset, value;
        const char* call;
        uint32_t read_back;
    };
    const Case cases[] = {
        {0x1D8, 0x12345678, "start 0x12345670", 0x12345678},
        {0x1DC, 0xF2000004, "init 0x12000000", 0xF2000004},
        {0x1D4, 0x02010008, "end 0x2010010", 0x02010008},  // + the increment, 16
        {0x1C4, 0x1200012F, "cursor init 0x12000120", 0x12000120},
        {0x1D0, 0x02000444, "current 0x2000440", 0x2004000},       // read asks the renderer
        {0x1C0, 0x02000555, "cursor current 0x2000550", 0x2004001},
        {0x9D8, 0x0200000F, "start 0x2000000", 0x0200000F},  // the file repeats in the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        t.Word(c.offset, c.value);
        EXPECT_EQ(t.renderer->Take(), c.call);
        EXPECT_EQ(t.ReadWord(c.offset), c.read_back);
    }
    // Byte writes do not reach the word registers.
    t.Byte(0x1D8, 0x44);
    EXPECT_EQ(t.renderer->Take(), "");

    // Video control sets the end increment: bit 6 set takes bits 0-4, clear shifts them by 8.
    t.Byte(0x1E0, 0x70);
    t.renderer->Take();
    t.Word(0x1D4, 0x02010008);
    EXPECT_EQ(t.renderer->Take(), "end 0x2010010");
    t.Byte(0x1E0, 0x21);
    EXPECT_EQ(t.renderer->Take(), "dma 0x20");
    t.Word(0x1D4, 0x02010008);
    EXPECT_EQ(t.renderer->Take(), "end 0x2010100");
    t.Word(0x1E0, 0x7F);  // a word passed on to the byte decoder
    EXPECT_EQ(t.ReadByte(0x1E0), 0x7F);
    t.Byte(0x1E0, 0x1F);
    EXPECT_EQ(t.ReadByte(0x1E0), 0x1F);
    EXPECT_EQ(t.renderer->Take(), "dma 0x20, dma 0x0");
}

TEST(Iomd, ChipIdBytes)
{
    IomdMachine<Iomd> a;
    a.Start();
    EXPECT_EQ(a.ReadByte(0x94), 0xE7);
    EXPECT_EQ(a.ReadByte(0x98), 0xD4);
    EXPECT_EQ(a.ReadWord(0x94), 0xE7u);
    IomdMachine<Iomd7500> b;
    b.Start();
    EXPECT_EQ(b.ReadByte(0x94), 0x98);
    EXPECT_EQ(b.ReadByte(0x98), 0x5B);
}

TEST(Iomd, ResetStateOfTheBanksAndPorts)
{
    IomdMachine<Iomd> t;
    t.Start();
    EXPECT_EQ(t.ReadByte(0x10), 0x90);  // IRQ A: line 7 and the power-on bit
    EXPECT_EQ(t.ReadByte(0x20), 0x40);  // IRQ B: transmit empty
    // IRQ D: lines 25 and 28 (and 24 while the mouse's self-test bytes wait).
    EXPECT_EQ(t.ReadByte(0x70) & ~0x01, 0x12);
    EXPECT_EQ(t.ReadByte(0x30), 0x80);
    // Keyboard control: transmit empty, receive clear, the parity of the queued byte.
    const uint8_t parity = static_cast<uint8_t>(t.iomd->Keyboard()->KeyboardParity() << 2);
    EXPECT_EQ(t.ReadByte(0x08), 0x83 | parity);
    t.Byte(0x08, 0x08);
    EXPECT_EQ(t.ReadByte(0x08), 0x8B | parity);
    t.iomd->ClearIrqBits(LineMask(IrqLine::MOUSE_RECEIVE));
    EXPECT_EQ(t.ReadByte(0xA8), 0xFF);  // no mouse byte: line 24 clear
    EXPECT_EQ(t.ReadByte(0x1C), 1);
    EXPECT_EQ(t.ReadByte(0x9C), 0);  // the version register
    // IRQ A clear reaches bits 0 and 2-6 only.
    t.iomd->SetIrqBits(0xFF);
    t.Byte(0x14, 0xFF);
    EXPECT_EQ(t.ReadByte(0x10), 0x82);
    // The IRQ D and DMA masks.
    t.Byte(0x78, 0x12);
    t.Byte(0x1F8, 0x3F);
    EXPECT_EQ(t.iomd->IrqMask(), 0x123F0000u);
    EXPECT_EQ(t.ReadByte(0x1F4), 0x3F);  // every channel requests after reset
}

TEST(Iomd, WordWritesReachTheDmaChannels)
{
    IomdMachine<Iomd> t;
    t.Start();
    struct Case {
        uint32_t block;
        uint32_t channel;
    };
    const Case cases[] = {{0x100, 0}, {0x120, 1}, {0x140, 2}, {0x160, 3}, {0x180, 4}, {0x1A0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        IomdDmaChannel* ch = t.iomd->Channel(c.channel);
        t.Byte(c.block, 0x44);  // a byte write to current A does nothing
        EXPECT_EQ(ch->CurrentA(), 0u);
        t.Word(c.block, 0x10002100);
        t.Word(c.block + 8, 0x10003200);
        EXPECT_EQ(ch->CurrentA(), 0x10002100u);
        EXPECT_EQ(t.ReadWord(c.block + 8), 0x10003200u);
        t.Word(c.block + 0x10, 0xABCDEF25);  // control takes the low byte
        EXPECT_EQ(ch->Control(), 0x25u);
        EXPECT_EQ(t.ReadByte(c.block + 0x10), 0x25);
        t.Word(c.block + 4, 0x000001F0);
        EXPECT_EQ(t.ReadWord(c.block + 4), 0x1F0u);
        EXPECT_EQ(t.ReadByte(c.block + 0x14), ch->Status());
    }
}

TEST(Iomd, Rom7500WidthRule)
{
    IomdMachine<Iomd7500> t;
    t.Start();
    // Reset put both ROMs in the 16-bit layout.
    EXPECT_EQ(t.roms[0]->flags, std::vector<uint32_t>{1});
    EXPECT_EQ(t.roms[1]->flags, std::vector<uint32_t>{1});
    t.roms[0]->flags.clear();
    t.roms[1]->flags.clear();
    t.Byte(0x80, 0x40);  // bit 6 already set: no change
    t.Byte(0x80, 0x40);
    EXPECT_TRUE(t.roms[0]->flags.empty());
    t.Byte(0x80, 0x00);
    t.Word(0x84, 0x00);  // a word write passed on sees the rule too
    t.Byte(0x80, 0x41);
    EXPECT_EQ(t.roms[0]->flags, (std::vector<uint32_t>{0, 0x40}));
    EXPECT_EQ(t.roms[1]->flags, std::vector<uint32_t>{0});
    EXPECT_EQ(t.ReadByte(0x80), 0x41);
}

TEST(Iomd, Rom7500StaysThirtyTwoBitWhenChosenAgainAfterReset)
{
    IomdMachine<Iomd7500> t;
    t.Start();
    t.Byte(0x80, 0x00);
    t.roms[0]->flags.clear();
    t.m.machine->Reset();
    t.Byte(0x80, 0x00);
    EXPECT_EQ(t.roms[0]->flags, (std::vector<uint32_t>{1, 0}));
}

// The ARM7500's IOMD finds the ROMs' controls while it initialises: ROMs listed after it
// in the model have not published them yet, and each one it cannot find is named on the
// console, as the ROM width rule then passes that ROM by.
TEST(Iomd, Rom7500NamesEachRomControlItCannotFind)
{
    struct Row {
        const char* what;
        int roms_before;  // of the two ROMs, how many the model lists before the IOMD
        const char* console;
        std::vector<uint32_t> widths[2];  // what each ROM is told at reset and by a write
    };
    const Row rows[] = {
        {"both before", 2, "", {{1, 0}, {1}}},
        {"one before", 1, "Failed to find interface RomControl\n", {{1, 0}, {}}},
        {"both after", 0, "Failed to find interface RomControl\nFailed to find interface RomControl\n", {{}, {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IocMachine m;
        m.Add(new VideoRegisterLog);
        RomControlLog* roms[2] = {};
        for (int n = 0; n < row.roms_before; ++n)
            roms[n] = m.Add(new RomControlLog);
        m.Add(new Iomd7500);
        for (int n = row.roms_before; n < 2; ++n)
            roms[n] = m.Add(new RomControlLog);
        m.console.writes.clear();
        m.StartTo(test_machine::Step::Initialised);
        EXPECT_EQ(m.console.All(), row.console);
        m.Start();
        auto* master = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        master->WriteByte(master, IOMD >> 12, 0x80, 0x00);  // ROM 0 to the 32-bit layout
        EXPECT_EQ(roms[0]->flags, row.widths[0]);
        EXPECT_EQ(roms[1]->flags, row.widths[1]);
    }
}

TEST(Iomd, MonitorTypeDevices)
{
    IomdMachine<Iomd7500> a;
    a.m.settings.SetInt("Iomd7500", "monitortype", 1, 0);
    a.Start();
    PhysicalBusMasterRecord* m = a.master;
    EXPECT_EQ(m->RawReadByte(m, 0x3310, 0), 1);
    EXPECT_EQ(m->RawReadByte(m, 0x3310, 4), 0xFF);
    EXPECT_EQ(m->RawReadWord(m, 0x3310, 0), 1u);
    EXPECT_EQ(m->RawReadWord(m, 0x3310, 8), 0xFFFFFFFFu);

    IomdMachine<Iomd> b;
    b.m.settings.SetInt("Iomd", "monitortype", 2, 0);
    b.Start();
    b.iomd->Keyboard()->ButtonDown(0);
    m = b.master;
    EXPECT_EQ(m->RawReadByte(m, 0x3310, 0), b.iomd->Keyboard()->GetQuadratureButtons() | 2);
    EXPECT_EQ(m->RawReadByte(m, 0x3310, 1), 0xFF);
}

TEST(Iomd, VramAndSettings)
{
    struct Case {
        int32_t vram;
        bool made;
    };
    const Case cases[] = {{0x100000, true}, {0, false}, {0x123456, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vram);
        IomdMachine<Iomd> t;
        t.m.settings.SetInt("Iomd", "vram", c.vram, 0);
        t.m.Start();
        ASSERT_EQ(t.iomd->Vram() != nullptr, c.made);
        auto* m = t.m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        m->RawWriteWord(m, 0x2000, 0x10, 0x5A5A5A5A);
        EXPECT_EQ(m->RawReadWord(m, 0x2000, 0x10), c.made ? 0x5A5A5A5Au : 0xFFFFFFFFu);
    }
}

// Video RAM that cannot be had (1 GiB, more than the pool of guest memory holds) refuses
// with the RAM's own message, followed by a line that names it as the IOMD's video RAM
// and the setting that asked for it; of the machine's parts only that RAM is refused.
TEST(Iomd, VideoRamThatCannotBeHadIsNamedAsTheIomds)
{
    IomdMachine<Iomd> t;
    t.m.settings.SetInt("Iomd", "vram", 0x40000000, 0);
    t.m.StartTo(test_machine::Step::Initialised);
    EXPECT_EQ(t.m.machine->Refused(), std::vector<std::string>{"Ram"});
    EXPECT_EQ(t.m.console.All(),
              "Failed to allocate memory for 1024Mb ram at 0x2000000\n"
              "The Ram at 0x2000000 is the video RAM of Iomd, asked for by the vram setting in the model's [Iomd] "
              "section\n");
}

