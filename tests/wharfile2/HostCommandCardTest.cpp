// The expansion-card base and the host command card in whole machines: slots from the
// IOC's podule manager, the four IOC speed mirrors and the MEMC data window at the
// slot's addresses, the register protocol, the completion queue and its interrupt, as
// the driver in the card's ROM sees them. The card is the test plug-in "EchoCard"
// (plugin/EchoCard.cpp), loaded by the real loader.
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "../chips/CardMachine.h"
#include "chips/InterruptLine.h"
#include "tools/support/Liveness.h"
#include "wharfile2/Podule.h"

namespace {

constexpr uint32_t SELECT = 0x2000, STATUS_IRQ = 0x2004, MASK = 0x2008, COMPLETION = 0x200C, TRAP = 0x2010,
                   ROM_PAGE = 0x2014, START = 0x2018, STATUS = 0x201C, ERROR = 0x2020, TAG = 0x2024, ARG = 0x2028;
constexpr uint32_t ROM_BYTES = 5000;  // two whole pages and a partial third

uint8_t RomByte(uint32_t i)
{
    return static_cast<uint8_t>(i * 7 + 3);
}

// "IRQInterrupt" and "FIQInterrupt" without a podule manager: a board without an IOC.
class BareInterrupts : public Component {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<BareInterrupts>, "BareInterrupts");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    BareInterrupts()
    {
        for (InterruptRecord* r : {&irq, &fiq}) {
            *r = {};
            r->Claim = [](InterruptRecord*, InterruptLine* line, uint32_t n) {
                line->line_number = n;
                line->mask = LineMask(n);
                return 1u;
            };
            r->Release = [](InterruptRecord*, InterruptLine*) { return 1u; };
            r->Assert = r->Deassert = r->AssertShared = r->DeassertShared = [](InterruptRecord*, InterruptLine*) {};
        }
        irq.head = {sizeof irq, "IRQInterrupt", this};
        fiq.head = {sizeof fiq, "FIQInterrupt", this};
    }
    int Initialise() override
    {
        PublishInterface(&irq);
        PublishInterface(&fiq);
        return 1;
    }
    InterruptRecord irq;
    InterruptRecord fiq;
};

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), MakeClassRecords({&BareInterrupts::Class}), true);

class HostCommandCardTest : public CardMachineTest {
protected:
    void SetUp() override
    {
        CardMachineTest::SetUp();
        Load(ECHO_CARD_PLUGIN);
        std::ofstream rom(folder.File("wharfilerom.dat"), std::ios::binary);
        for (uint32_t i = 0; i < ROM_BYTES; ++i)
            rom.put(static_cast<char>(RomByte(i)));
    }
    // One EchoCard in slot `slot` (the manager's choice when negative).
    void BuildCard(int slot = -1, const std::string& keys = "")
    {
        std::string card = "[EchoCard]\n";
        if (slot >= 0)
            card += "podule = " + std::to_string(slot) + "\n";
        WriteModel(card + keys);
        Build();
        base = Podule::IocSpaceBase(slot < 0 ? 0 : static_cast<uint32_t>(slot));
        data = Podule::MemcSpaceBase(slot < 0 ? 0 : static_cast<uint32_t>(slot));
    }
    uint32_t Reg(uint32_t offset, uint32_t width = 4) { return Read(base + offset, width); }
    void SetReg(uint32_t offset, uint32_t value, uint32_t width = 4) { Write(base + offset, value, width); }
    // Starts a command on the channel with the arguments; the status register after.
    uint32_t Run(uint32_t channel, std::initializer_list<uint32_t> arguments)
    {
        SetReg(SELECT, channel);
        uint32_t i = 0;
        for (uint32_t a : arguments)
            SetReg(ARG + 4 * i++, a);
        SetReg(START, 1);
        return Reg(STATUS);
    }
    // Delivers posted messages until the channel's background command has completed
    // (its worker thread posts from outside the emulation thread), at most the liveness
    // bound; selects the channel.
    bool WaitForCompletion(uint32_t channel)
    {
        SetReg(SELECT, channel);
        return WaitUntil(
            [&] {
                Dispatch();
                return Reg(ARG + 4) == (0xC0DE0000 | channel);
            },
            std::chrono::milliseconds(1));
    }
    ComponentRecord* Card() { return manager.FindComponent("EchoCard", 0); }

    uint32_t base = 0;
    uint32_t data = 0;
};

TEST_F(HostCommandCardTest, SlotsComeFromThePoduleManager)
{
    struct Row {
        const char* cards;
        uint32_t slot;  // where the (first) card answers
        const char* message;
        bool connects;
    };
    const Row rows[] = {
        {"[EchoCard]\n", 0, "", true},
        {"[EchoCard]\npodule = 3\n", 3, "", true},
        {"[EchoCard]\npodule = 6\n", 6, "", true},
        {"[EchoCard]\npodule = 3\n\n[EchoCard]\npodule = 3\n", 3,
         "Can't register podule 3 with podule manager, already allocated?\n", false},
        {"[EchoCard]\npodule = 9\n", 0, "Can't register podule 9 with podule manager, already allocated?\n", false},
        {"[EchoCard]\n\n[EchoCard]\n", 0, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cards);
        console.writes.clear();
        WriteModel(row.cards);
        Build();
        const std::string log = console.All();
        EXPECT_EQ(log.find("Failed\n") == std::string::npos, row.connects) << log;
        if (row.message[0] != '\0') {
            EXPECT_NE(log.find(row.message), std::string::npos) << log;
        }
        if (row.connects || std::string(row.cards).find("[EchoCard]\npodule = 3\n\n") == 0) {
            // The (first) card's registers at its slot, in every speed mirror.
            for (uint32_t speed = 0; speed < Podule::IOC_SPEEDS; ++speed)
                EXPECT_EQ(Read(Podule::IocSpaceBase(row.slot) + speed * 0x80000 + SELECT), 0u) << speed;
        }
        if (std::string(row.cards) == "[EchoCard]\n\n[EchoCard]\n") {
            // The second card took the next free slot.
            Write(Podule::IocSpaceBase(1) + SELECT, 5);
            EXPECT_EQ(Read(Podule::IocSpaceBase(1) + SELECT), 5u);
            EXPECT_EQ(Read(Podule::IocSpaceBase(0) + SELECT), 0u);
        }
        Down();
    }
}

TEST_F(HostCommandCardTest, WithoutAPoduleManagerTheSlotMustBeGiven)
{
    struct Row {
        const char* slot;
        bool connects;
    };
    for (const Row& row : {Row{"-1", false}, Row{"8", false}, Row{"2", true}}) {
        SCOPED_TRACE(row.slot);
        console.writes.clear();
        std::ofstream(folder.File("model.cfg")) << "[PhysicalBus]\nbuswidth = 26\n\n[BareInterrupts]\n\n"
                                                   "[EchoCard]\npodule = "
                                                << row.slot << "\n";
        Build();
        const std::string log = console.All();
        EXPECT_EQ(log.find("Podule number must be specified") != std::string::npos, !row.connects) << log;
        EXPECT_EQ(log.find("Failed\n") == std::string::npos, row.connects) << log;
        if (row.connects) {
            machine->Reset();
            EXPECT_EQ(Read(Podule::IocSpaceBase(2) + 0x80000 * 3 + SELECT), 0u);
        }
        Down();
    }
}

TEST_F(HostCommandCardTest, EveryWidthAndSpeedReachesTheSameRegister)
{
    BuildCard(1);
    for (uint32_t speed = 0; speed < Podule::IOC_SPEEDS; ++speed) {
        SCOPED_TRACE(speed);
        const uint32_t at = base + speed * 0x80000;
        Write(at + TAG, 0x11223344 + speed);
        EXPECT_EQ(Read(base + TAG), 0x11223344 + speed);
        EXPECT_EQ(Read(at + TAG, 2), (0x3344 + speed) & 0xFFFF);
        EXPECT_EQ(Read(at + TAG, 1), (0x44 + speed) & 0xFF);
        // A byte write passes its value masked to the byte; a half-word to 16 bits.
        Write(at + ARG + 8, 0x1234, 1);
        EXPECT_EQ(Read(base + ARG + 8), 0x34u);
        Write(at + ARG + 8, 0xABCDEF, 2);
        EXPECT_EQ(Read(base + ARG + 8), 0xCDEFu);
    }
    // Unused offsets read all ones and ignore writes; the register file ends at 0x2067.
    EXPECT_EQ(Reg(0x2068), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(0x3FFC), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(TRAP), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(START), 0xFFFFFFFFu);
    SetReg(ARG + 60, 7);
    EXPECT_EQ(Reg(ARG + 60), 7u);
    // Selecting a channel of 64 or more keeps the current one.
    SetReg(SELECT, 9);
    SetReg(SELECT, 64);
    SetReg(SELECT, 0xFFFFFFFF);
    EXPECT_EQ(Reg(SELECT), 9u);
}

TEST_F(HostCommandCardTest, RomWindowShowsOneBytePerWordInPagesOf2048)
{
    BuildCard(0);
    struct Row {
        uint32_t page;       // written to the page register
        uint32_t offset;     // in the window
        uint32_t width;
        uint32_t first;      // ROM index read, or UINT32_MAX for the page check
    };
    const auto expect = [&](uint32_t index, uint32_t width) -> uint32_t {
        const auto at = [](uint32_t i) -> uint32_t { return i < ROM_BYTES ? RomByte(i) : 0xFF; };
        if (width != 4)
            return at(index);
        return at(index) | at(index + 1) << 8 | at(index + 2) << 16 | at(index + 3) << 24;
    };
    const Row rows[] = {
        {0, 0x0000, 4, 0},
        {0, 0x0004, 1, 1},
        {0, 0x1FFC, 4, 2047},          // bytes 2047-2050: the word runs into page 1
        {0, 0x1FFD, 2, 2047},          // the offset's low bits select nothing
        {1, 0x0010, 4, 2048 + 4},
        {2, 0x0000, 4, 4096},
        {2, 0x0DE0, 4, 4096 + 0x378},  // bytes 4984-4987
        {2, 0x0E3C, 4, 4096 + 0x38F},  // 4999 and three bytes past the image: 0xFF
        {2, 0x1FFC, 1, 4096 + 2047},   // past the image
        {3, 0x0000, 4, 0},             // page 3 starts past the image: page 0
        {0x200000, 0x0004, 1, 1},      // 0x200000 << 11 wraps to 0 in 32 bits: still page 0
        {0xFFFFFFFF, 0x0008, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "page " << row.page << " offset " << row.offset);
        SetReg(ROM_PAGE, row.page);
        EXPECT_EQ(Reg(row.offset, row.width), expect(row.first, row.width));
        EXPECT_EQ(Read(base + 0x80000 + row.offset, row.width), expect(row.first, row.width));
    }
    EXPECT_EQ(Reg(ROM_PAGE), 0xFFFFFFFFu);
    // A reset selects page 0.
    SetReg(ROM_PAGE, 2);
    machine->Reset();
    EXPECT_EQ(Reg(4, 1), RomByte(1));
}

TEST_F(HostCommandCardTest, TheRomIsFoundAlongTheSearchPathOrTheCardIsDropped)
{
    {
        std::ofstream rom(folder.File("other.rom"), std::ios::binary);
        rom << "ABCD";
    }
    BuildCard(0, "rom = \"other.rom\"\n");
    EXPECT_EQ(Reg(0, 4), 0x44434241u);
    EXPECT_EQ(Reg(16, 4), 0xFFFFFFFFu);
    Down();

    console.writes.clear();
    BuildCard(0, "rom = \"missing.rom\"\n");
    EXPECT_NE(console.All().find("Wharfile failed to load rom image\n"), std::string::npos) << console.All();
    EXPECT_EQ(manager.FindComponent("EchoCard", 0), nullptr);
    EXPECT_EQ(Reg(0), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(SELECT), 0xFFFFFFFFu);
}

TEST_F(HostCommandCardTest, DataWindowIsTheCurrentChannelsBuffer)
{
    BuildCard(2);
    SetReg(SELECT, 4);
    Write(data + 0x10, 0x11223344);
    EXPECT_EQ(Read(data + 0x10), 0x11223344u);
    EXPECT_EQ(Read(data + 0x11, 1), 0x33u);
    // A half-word write stores one byte; reads of other widths give one byte.
    Write(data + 0x20, 0xABCD, 2);
    EXPECT_EQ(Read(data + 0x20), 0xCDu);
    EXPECT_EQ(Read(data + 0x20, 2), 0xCDu);
    // A word at the window's last bytes stays inside the buffer.
    Write(data + 0x3FFF, 0xA1B2C3D4);
    EXPECT_EQ(Read(data + 0x3FFC), 0xA1B2C3D4u);
    // The bus reaches the buffer directly through the hook.
    uint8_t* page3 = bus->ReadHook(bus, (data >> 12) + 3);
    ASSERT_NE(page3, nullptr);
    EXPECT_EQ(page3[0xFFC], 0xD4);
    uint8_t* page0 = bus->WriteHook(bus, data >> 12);
    ASSERT_NE(page0, nullptr);
    EXPECT_EQ(page0[0x10], 0x44);
    // Another channel has its own buffer.
    SetReg(SELECT, 5);
    EXPECT_EQ(Read(data + 0x10), 0u);
    SetReg(SELECT, 4);
    EXPECT_EQ(Read(data + 0x10), 0x11223344u);
}

TEST_F(HostCommandCardTest, ChangingChannelDropsTheBussCachedDataPages)
{
    BuildCard(5);
    Listen();
    const uint32_t first = data >> 12;
    SetReg(SELECT, 0);  // already current after the reset
    EXPECT_TRUE(listener.seen.empty());
    SetReg(SELECT, 1);
    std::vector<std::string> expected;
    for (uint32_t p = 0; p < 4; ++p) {
        char a[32], b[32];
        snprintf(a, sizeof a, "A %x", first + p);
        snprintf(b, sizeof b, "B %x", first + p);
        expected.push_back(a);
        expected.push_back(b);
    }
    EXPECT_EQ(listener.seen, expected);
    listener.seen.clear();
    SetReg(SELECT, 70);  // ignored
    SetReg(SELECT, 1);   // current
    EXPECT_TRUE(listener.seen.empty());
    // Disconnect drops the pages before the buffers go.
    machine->Stop();
    machine->Disconnect();
    EXPECT_EQ(listener.seen, expected);
    bus->ClearListener(bus, &listener.record);
    machine->Connect();
    machine->Reset();
    machine->Start();
}

TEST_F(HostCommandCardTest, CommandsFinishingAtOnceLeaveTheirStatus)
{
    BuildCard(0);
    EXPECT_EQ(Run(3, {0, 0x0F0F0F0F}), 0u);
    EXPECT_EQ(Reg(ARG + 4), 0xF0F0F0F0u);

    // A string passed in the buffer, the result appended behind the cursor (reset to 0
    // by the start write, so the result overwrites the argument's own bytes).
    SetReg(SELECT, 7);
    const char text[] = "hello";
    for (uint32_t i = 0; i < sizeof text; ++i)
        Write(data + 0x100 + i, static_cast<uint8_t>(text[i]), 1);
    EXPECT_EQ(Run(7, {1, 0x100}), 0u);
    const uint32_t at = Reg(ARG + 8);
    EXPECT_EQ(at, 0u);
    std::string result;
    for (uint32_t i = at; Read(data + i, 1) != 0; ++i)
        result += static_cast<char>(Read(data + i, 1));
    EXPECT_EQ(result, "HELLO");

    struct Row {
        const char* what;
        std::initializer_list<uint32_t> arguments;
        uint32_t error;
    };
    const Row rows[] = {
        {"offset past the buffer", {1, 0x4000}, 6},
        {"offset far past the buffer", {1, 0xFFFFFFF0}, 6},
        {"string fits exactly", {3, 16383}, 0},
        {"string one byte too long", {3, 16384}, 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Run(8, row.arguments), row.error == 0 ? 0u : 1u);
        EXPECT_EQ(Reg(ERROR), row.error);
    }
    // A string with no zero before the end of the buffer.
    SetReg(SELECT, 9);
    for (uint32_t i = 0x3F00; i < 0x4000; i += 4)
        Write(data + i, 0x41414141);
    EXPECT_EQ(Run(9, {1, 0x3F00}), 1u);
    EXPECT_EQ(Reg(ERROR), 6u);
}

TEST_F(HostCommandCardTest, BackgroundCompletionsQueueAndRaiseTheInterrupt)
{
    BuildCard(0);
    // An empty queue pops 0 and keeps the interrupt low.
    EXPECT_EQ(Reg(COMPLETION), 0u);
    EXPECT_EQ(PoduleIrq(), 0u);

    SetReg(SELECT, 10);
    SetReg(TAG, 0xAAAA);
    EXPECT_EQ(Run(10, {2}), 2u);
    // The queue keeps completion order: the first finishes before the second starts.
    ASSERT_TRUE(WaitForCompletion(10));
    SetReg(SELECT, 11);
    SetReg(TAG, 0xBBBB);
    EXPECT_EQ(Run(11, {2}), 2u);
    ASSERT_TRUE(WaitForCompletion(11));
    EXPECT_EQ(Reg(STATUS_IRQ), 1u);
    // Mask 0 keeps the interrupt low; writing mask 1 raises it at once.
    EXPECT_EQ(PoduleIrq(), 0u);
    SetReg(MASK, 1);
    EXPECT_EQ(PoduleIrq(), 1u);
    EXPECT_EQ(Reg(MASK), 1u);
    SetReg(MASK, 0);
    EXPECT_EQ(PoduleIrq(), 0u);
    SetReg(MASK, 1);

    // Completing ran for both; Complete runs as each is popped, in queue order.
    SetReg(SELECT, 10);
    EXPECT_EQ(Reg(ARG + 4), 0xC0DE000Au);
    EXPECT_EQ(Reg(STATUS), 2u);
    EXPECT_EQ(Reg(COMPLETION), 0xAAAAu);
    EXPECT_EQ(Reg(STATUS), 0u);
    EXPECT_EQ(Reg(STATUS_IRQ), 1u);
    EXPECT_EQ(PoduleIrq(), 1u);
    EXPECT_EQ(Reg(COMPLETION), 0xBBBBu);
    EXPECT_EQ(Reg(STATUS_IRQ), 0u);
    EXPECT_EQ(PoduleIrq(), 0u);
    EXPECT_EQ(Reg(COMPLETION), 0u);
}

TEST_F(HostCommandCardTest, CompletionMessagesForNoCommandOrTwiceAreIgnored)
{
    BuildCard(0);
    SetReg(MASK, 1);
    SetReg(SELECT, 12);
    SetReg(TAG, 0x1212);
    manager.PostMessage(Card(), 0, 40);  // channel never selected
    manager.PostMessage(Card(), 0, 64);  // no such channel
    manager.PostMessage(Card(), 0, 0xFFFFFFFF);
    manager.PostMessage(Card(), 7, 12);  // unknown message
    Dispatch();
    EXPECT_EQ(Reg(STATUS_IRQ), 0u);
    EXPECT_EQ(PoduleIrq(), 0u);
    manager.PostMessage(Card(), 0, 12);
    manager.PostMessage(Card(), 0, 12);
    Dispatch();
    EXPECT_EQ(PoduleIrq(), 1u);
    EXPECT_EQ(Reg(COMPLETION), 0x1212u);
    EXPECT_EQ(Reg(STATUS_IRQ), 0u);
    EXPECT_EQ(Reg(COMPLETION), 0u);
    // Message 1 re-asserts only while a completion is pending and unmasked.
    manager.PostMessage(Card(), 1, 0);
    Dispatch();
    EXPECT_EQ(PoduleIrq(), 0u);
}

TEST_F(HostCommandCardTest, ResetEmptiesTheQueueAndSelectsChannelZero)
{
    BuildCard(0);
    SetReg(SELECT, 12);
    SetReg(MASK, 1);
    manager.PostMessage(Card(), 0, 12);
    Dispatch();
    EXPECT_EQ(Reg(STATUS_IRQ), 1u);
    machine->Reset();
    EXPECT_EQ(Reg(SELECT), 0u);
    EXPECT_EQ(Reg(MASK), 0u);
    EXPECT_EQ(Reg(STATUS_IRQ), 0u);
    EXPECT_EQ(Reg(COMPLETION), 0u);
    // The channel can be queued again.
    manager.PostMessage(Card(), 0, 12);
    Dispatch();
    EXPECT_EQ(Reg(STATUS_IRQ), 1u);
}

TEST_F(HostCommandCardTest, ConnectAfterDisconnectTakesTheSlotAgain)
{
    BuildCard(4);
    SetReg(SELECT, 3);
    Write(data, 0x5555);
    machine->Stop();
    machine->Disconnect();
    EXPECT_EQ(Reg(SELECT), 0xFFFFFFFFu);  // unmapped
    console.writes.clear();
    machine->Connect();
    machine->Reset();
    machine->Start();
    EXPECT_EQ(console.All().find("Failed\n"), std::string::npos) << console.All();
    EXPECT_EQ(console.All().find("already allocated"), std::string::npos) << console.All();
    EXPECT_EQ(Reg(SELECT), 0u);
    EXPECT_EQ(Run(3, {0, 1}), 0u);
    EXPECT_EQ(Reg(ARG + 4), 0xFFFFFFFEu);
    // The commands were made afresh.
    EXPECT_EQ(Read(data), 0u);
}

TEST_F(HostCommandCardTest, TraceKeyPrintsTrapsAndCompletions)
{
    BuildCard(0, "Trace = 6\n");
    EXPECT_NE(console.All().find("   tracing enabled\n"), std::string::npos);
    console.writes.clear();
    SetReg(TRAP, 0x1234);
    manager.PostMessage(Card(), 0, 0);
    Dispatch();
    EXPECT_EQ(console.All(), "host TRAP (0x1234) 18 52\ncmd 0 sync\n");
    Down();
    console.writes.clear();
    BuildCard(0);
    SetReg(TRAP, 0x1234);
    EXPECT_EQ(console.All().find("TRAP"), std::string::npos);
}

} // namespace
