// The Archimedes keyboard behind Ioc1's serial port, driven as the guest drives it:
// command bytes written to the serial register, bytes read back when the receive-full
// interrupt (IRQ B bit 7) is up, with the pacing of one byte per 10000 ticks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IocMachine.h"
#include "VideoSoundMachine.h"
#include "chips/Ioc1.h"

namespace {

constexpr uint32_t PAGE = Ioc1::BASE >> 12;

// "KeyboardLeds" as the front end publishes it, keeping every value it is given.
class HostLeds : public Component {
public:
    HostLeds()
    {
        record.head = {sizeof record, "KeyboardLeds", this};
        record.SetLeds = [](KeyboardLedsRecord* r, uint32_t bits) {
            static_cast<HostLeds*>(r->head.owner)->seen.push_back(bits);
        };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    KeyboardLedsRecord record{};
    std::vector<uint32_t> seen;
};

// An Ioc1 with its keyboard, driven through the serial register.
class SerialKeyboard {
public:
    explicit SerialKeyboard(bool with_leds = false)
    {
        if (with_leds)
            leds = m.Add(new HostLeds);
        ioc = m.Add(new Ioc1);
    }
    void Start()
    {
        m.Start();
        bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        keyboard = m.Find<KeyboardRecord>("Keyboard");
        ASSERT_NE(keyboard, nullptr);
        kbd = ioc->Keyboard();
    }
    void Send(uint8_t byte) { bus->RawWriteByte(bus, PAGE, Ioc1::SERIAL, byte); }
    bool ReceiveFull() { return (bus->RawReadByte(bus, PAGE, Ioc1::IRQ_B_STATUS) & 0x80) != 0; }

    // Waits for receive full and reads the byte; `ticks` gets the wait since the call
    // and `since_read` the ticks since the previous read. -1 when nothing comes.
    int Receive(uint64_t* since_read = nullptr)
    {
        const uint64_t t = m.TicksUntil([&] { return ReceiveFull(); }, 100000);
        if (t > 100000)
            return -1;
        if (since_read != nullptr)
            *since_read = m.now - last_read;
        last_read = m.now;
        return bus->RawReadByte(bus, PAGE, Ioc1::SERIAL);
    }

    // Reset handshake: HRST, RAK1, RAK2, then the scan acknowledgement given.
    void Handshake(uint8_t enable = KartKeyboard::SMAK)
    {
        for (uint8_t byte : {KartKeyboard::HRST, KartKeyboard::RAK1, KartKeyboard::RAK2}) {
            SCOPED_TRACE(byte);
            Send(byte);
            ASSERT_EQ(Receive(), byte);
        }
        ASSERT_EQ(kbd->State(), KartKeyboard::STATE_IDLE);
        Send(enable);
    }

    IocMachine m;
    Ioc1* ioc = nullptr;
    HostLeds* leds = nullptr;
    KartKeyboard* kbd = nullptr;
    KeyboardRecord* keyboard = nullptr;
    PhysicalBusMasterRecord* bus = nullptr;
    uint64_t last_read = 0;
};

class KartKeyboardTest : public testing::Test, public SerialKeyboard {};

class KartKeyboardLedsTest : public testing::Test, public SerialKeyboard {
protected:
    KartKeyboardLedsTest() : SerialKeyboard(true) {}
};

} // namespace

TEST_F(KartKeyboardTest, ResetHandshakeThenAKeyAsTwoPacedBytes)
{
    Start();
    EXPECT_EQ(kbd->State(), KartKeyboard::STATE_RESET);
    // Nothing is reported before the handshake.
    keyboard->KeyDown(keyboard, KEY_A);
    EXPECT_EQ(kbd->QueuedBytes(), 0);

    // Each step: the command the guest sends, the byte it reads, the state after it.
    struct Step {
        uint8_t send;
        int read;
        int32_t state;
    };
    const Step steps[] = {
        {KartKeyboard::HRST, 0xFF, KartKeyboard::STATE_RAK1},
        {KartKeyboard::RAK1, 0xFE, KartKeyboard::STATE_RAK2},
        {KartKeyboard::RAK2, 0xFD, KartKeyboard::STATE_IDLE},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.send);
        const uint64_t sent = m.now;
        Send(step.send);
        EXPECT_EQ(Receive(), step.read);
        EXPECT_EQ(m.now - sent, KeyboardBase::PACING_TICKS);
        EXPECT_EQ(kbd->State(), step.state);
    }
    Send(KartKeyboard::SMAK);
    EXPECT_TRUE(kbd->KeysEnabled());
    EXPECT_TRUE(kbd->MouseEnabled());

    // A (0x31) lies at row 3, column 0xC: key down 0xC3 0xCC; key up 0xD3 0xDC.
    keyboard->KeyDown(keyboard, KEY_A);
    keyboard->KeyUp(keyboard, KEY_A);
    const int expected[] = {0xC3, 0xCC, 0xD3, 0xDC};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        uint64_t since = 0;
        EXPECT_EQ(Receive(&since), expected[i]);
        EXPECT_GE(since, KeyboardBase::PACING_TICKS);
        EXPECT_EQ(kbd->State(), i % 2 == 0 ? KartKeyboard::STATE_BACK : KartKeyboard::STATE_IDLE);
        Send(i % 2 == 0 ? KartKeyboard::BACK : KartKeyboard::SMAK);
        EXPECT_FALSE(ReceiveFull());  // no error answer
    }
    m.Pass(100000);
    EXPECT_FALSE(ReceiveFull());
}

TEST_F(KartKeyboardTest, OutOfTurnCommandsAreProtocolErrors)
{
    struct Row {
        const char* what;
        bool handshake;  // run the handshake first
        bool half_pair;  // then read the first byte of a key pair
        uint8_t command;
    };
    const Row rows[] = {
        {"BACK while a scan acknowledgement is due", true, false, KartKeyboard::BACK},
        {"SACK while a byte acknowledgement is due", true, true, KartKeyboard::SACK},
        {"SACK before the handshake", false, false, KartKeyboard::SACK},
        {"RAK2 out of turn", true, false, KartKeyboard::RAK2},
        {"an unknown command", true, false, 0x55},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SerialKeyboard t;
        t.Start();
        if (row.handshake)
            t.Handshake();
        if (row.half_pair) {
            t.keyboard->KeyDown(t.keyboard, KEY_Q);
            t.keyboard->KeyDown(t.keyboard, KEY_W);
            ASSERT_EQ(t.Receive(), 0xC2);
        }
        t.Send(row.command);
        EXPECT_EQ(t.kbd->State(), KartKeyboard::STATE_RESET);
        EXPECT_EQ(t.kbd->QueuedBytes(), 1);  // the queue emptied, HRST offered
        EXPECT_EQ(t.Receive(), 0xFF);
        EXPECT_EQ(t.kbd->State(), KartKeyboard::STATE_RAK1);
        t.keyboard->KeyDown(t.keyboard, KEY_A);  // keys stay enabled until HRST
        t.Send(KartKeyboard::HRST);
        EXPECT_FALSE(t.kbd->KeysEnabled());
        EXPECT_EQ(t.Receive(), 0xFF);
    }
}

TEST_F(KartKeyboardTest, RepliesToRequests)
{
    Start();
    Handshake(KartKeyboard::NACK);
    struct Row {
        uint8_t send;
        int read;
    };
    const Row rows[] = {{KartKeyboard::RQID, 0x81}, {0x40, 0xE0}, {0x4A, 0xEA}, {0x4F, 0xEF}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.send);
        Send(row.send);
        EXPECT_EQ(Receive(), row.read);
        EXPECT_EQ(kbd->State(), KartKeyboard::STATE_IDLE);
    }
    Send(KartKeyboard::PRST);
    m.Pass(50000);
    EXPECT_FALSE(ReceiveFull());
    EXPECT_EQ(kbd->State(), KartKeyboard::STATE_IDLE);
}

TEST_F(KartKeyboardTest, MouseMovementByReportAndByRequest)
{
    Start();
    Handshake(KartKeyboard::SMAK);
    struct Row {
        const char* what;
        bool request;  // fetched by RQMP rather than reported
        int32_t dx, dy;  // host movement, y positive downwards
        int x, y;
    };
    const Row rows[] = {
        {"report clamps to 63", false, 100, 0, 0x3F, 0x00},
        {"report clamps to -64 and 63", false, -300, -200, 0x40, 0x3F},
        {"downwards is negative", false, 0, 5, 0x00, 0x7B},
        {"small movement", false, 3, -2, 0x03, 0x02},
        {"request takes seven bits unclamped", true, 100, 0, 0x64, 0x00},
        {"request of a downward move", true, -1, 1, 0x7F, 0x7F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Send(row.request ? KartKeyboard::MACK - 2 : KartKeyboard::SMAK);  // NACK or SMAK
        keyboard->MouseMove(keyboard, row.dx, row.dy);
        if (row.request) {
            m.Pass(50000);
            ASSERT_FALSE(ReceiveFull());  // the mouse is not enabled: nothing reported
            Send(KartKeyboard::RQMP);
        }
        EXPECT_EQ(Receive(), row.x);
        Send(KartKeyboard::BACK);
        EXPECT_EQ(Receive(), row.y);
    }
    // Buttons are keys of row 7 while the mouse is enabled.
    Send(KartKeyboard::MACK);
    keyboard->ButtonDown(keyboard, 2);
    keyboard->ButtonUp(keyboard, 0);
    keyboard->ButtonDown(keyboard, 3);  // no such button
    keyboard->KeyDown(keyboard, KEY_A);  // keys are not enabled
    EXPECT_EQ(kbd->QueuedBytes(), 4);
    for (int expected : {0xC7, 0xC2, 0xD7, 0xD0}) {
        EXPECT_EQ(Receive(), expected);
        Send(kbd->State() == KartKeyboard::STATE_BACK ? KartKeyboard::BACK : KartKeyboard::MACK);
    }
}

TEST_F(KartKeyboardTest, QueueHoldsOneHundredAndTwentyEightBytes)
{
    Start();
    Handshake(KartKeyboard::SACK);
    for (int i = 0; i < 127; ++i)
        Send(KartKeyboard::RQID);
    ASSERT_EQ(kbd->QueuedBytes(), 127);
    keyboard->KeyDown(keyboard, KEY_Z);  // a pair does not fit: dropped whole
    EXPECT_EQ(kbd->QueuedBytes(), 127);
    Send(KartKeyboard::RQID);  // a single byte still fits
    EXPECT_EQ(kbd->QueuedBytes(), 128);
    Send(0x41);
    EXPECT_EQ(kbd->QueuedBytes(), 128);
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Receive(), 0x81);
    }
    m.Pass(50000);
    EXPECT_FALSE(ReceiveFull());
}

TEST_F(KartKeyboardTest, KeysWithoutAPlaceSendNothing)
{
    Start();
    Handshake(KartKeyboard::SACK);
    for (uint32_t key : {0u, uint32_t{KEY_MENU}, uint32_t{KEY_POWER}, uint32_t{KEY_MEDIA_SELECT}, 0x82u, 0x100u,
                         0xFFFFFFFFu}) {
        SCOPED_TRACE(key);
        keyboard->KeyDown(keyboard, key);
        keyboard->KeyUp(keyboard, key);
        EXPECT_EQ(kbd->QueuedBytes(), 0);
    }
    // The matrix positions the table gives, at the edges of its runs.
    struct Row {
        uint32_t key;
        uint8_t row, column;
    };
    const Row rows[] = {{KEY_ESCAPE, 0, 0}, {KEY_PAUSE, 0, 0xF}, {KEY_F13, 0, 0xD}, {KEY_BACKSPACE, 1, 0xE},
                        {KEY_TAB, 2, 6}, {KEY_EXTRA, 3, 3}, {KEY_LEFT_SHIFT, 4, 0xC}, {KEY_INSERT, 1, 0xF},
                        {KEY_UP, 5, 9}, {KEY_BACKSLASH, 2, 5}, {KEY_KEYPAD_ENTER, 6, 7}, {KEY_KEYPAD_POINT, 6, 6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(kbd->Position(row.key).row, row.row);
        EXPECT_EQ(kbd->Position(row.key).column, row.column);
    }
}

TEST_F(KartKeyboardTest, ReadWithNothingQueuedGivesAllOnes)
{
    Start();
    uint8_t byte = 0;
    kbd->ReadByte(&byte);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(kbd->State(), KartKeyboard::STATE_RESET);
}

TEST_F(KartKeyboardLedsTest, LedCommandsReachTheHost)
{
    Start();
    for (uint8_t command : {0x05, 0x00, 0x07}) {
        Send(command);
        EXPECT_EQ(kbd->LedBits(), command);
    }
    EXPECT_EQ(leds->seen, (std::vector<uint32_t>{5, 0, 7}));
    EXPECT_EQ(kbd->State(), KartKeyboard::STATE_RESET);  // accepted in any state
}

TEST_F(KartKeyboardTest, WithoutHostLedsOnlyTheKeyboardKeepsThem)
{
    Start();
    EXPECT_EQ(kbd->Leds(), nullptr);
    Send(0x03);
    EXPECT_EQ(kbd->LedBits(), 3);
}

// The base keyboard on its own, connected to a recording interrupt controller and the
// host's LEDs, with the real scheduler; it counts the messages it is given.
class QuietKeyboard : public KeyboardBase {
public:
    void Message(uint32_t, uint32_t) override { ++messages; }
    int messages = 0;
};

TEST(KeyboardBase, TheBaseIgnoresInput)
{
    IocMachine m;
    TestInterrupts* irq = m.Add(new TestInterrupts);
    HostLeds* leds = m.Add(new HostLeds);
    QuietKeyboard* base = m.Add(new QuietKeyboard);
    m.Start();
    ASSERT_EQ(base->Leds(), &leds->record);
    ASSERT_EQ(irq->claims, (std::vector<uint32_t>{IrqLine::KEYBOARD_RECEIVE, IrqLine::KEYBOARD_TRANSMIT}));
    KeyboardRecord* r = m.Find<KeyboardRecord>("Keyboard");
    ASSERT_EQ(r, base->KeyboardInterface());
    // Every key down and up (the lock keys among them), mouse movement, every button and
    // the wheel, with time passing between them for any paced byte to come through.
    for (uint32_t key = KEY_FIRST; key <= KEY_LAST; ++key) {
        r->KeyDown(r, key);
        r->KeyUp(r, key);
    }
    r->MouseMove(r, 5, -7);
    for (uint8_t button : {0, 1, 2}) {
        r->ButtonDown(r, button);
        r->ButtonUp(r, button);
    }
    r->MouseWheel(r, 120);
    r->MouseWheel(r, -120);
    m.Pass(10 * KeyboardBase::PACING_TICKS);
    // Nothing reached the guest: no line raised, no byte paced out, no LED set.
    EXPECT_EQ(irq->status, 0u);
    EXPECT_EQ(irq->asserts[IrqLine::KEYBOARD_RECEIVE], 0u) << "a byte was offered to the guest";
    EXPECT_EQ(irq->asserts[IrqLine::KEYBOARD_TRANSMIT], 0u);
    EXPECT_EQ(m.clock->PendingMessages(), 0);
    EXPECT_EQ(base->messages, 0) << "a byte was queued for pacing";
    EXPECT_TRUE(leds->seen.empty());
}
