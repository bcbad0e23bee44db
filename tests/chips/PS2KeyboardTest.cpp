// The PS/2 keyboard and mouse as the IOMD drives them: command bytes in, replies read
// from the queues, keyboard bytes paced 10000 ticks apart on IRQ 15, mouse bytes on
// IRQ 0x18 at once; and the quadrature mouse of the Risc PC's IOMD.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IocMachine.h"
#include "chips/IocBase.h"
#include "chips/PS2Keyboard.h"

namespace {

// Runs a PS2Keyboard on a bare IocBase subclass and checks the exact bytes, interrupt lines and
// console text it produces. Each test builds the Ps2 fixture, which starts the machine, so the
// reset bytes (AA for the keyboard, AA 00 for the mouse) are queued before the test acts. Host
// input enters through the KeyboardRecord and guest commands through the component or its port
// records. Replies come back by waiting for the paced interrupt or by draining a queue, and
// leftover bytes must be drained first or they appear in the next comparison.
class Ps2TestIoc : public IocBase {
public:
    Ps2TestIoc() : IocBase(0x3200000, 0x1000) {}
    static ComponentClass& Class()
    {
        // A function-local static, built on the first call, so every instance hands out the same
        // class record.
        static ComponentClass c(&MakeComponent<Ps2TestIoc>, "Ps2TestIoc");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
};

constexpr uint32_t KEYBOARD_IRQ = 1u << 15;
constexpr uint32_t MOUSE_IRQ = 1u << 24;

class Ps2 {
public:
    // A quadrature of 0 gives the PS/2 packet mouse, 1 the counter mouse.
    explicit Ps2(int32_t quadrature = 0)
    {
        ioc = m.Add(new Ps2TestIoc);
        kbd = m.Add(new PS2Keyboard(quadrature));
        m.Start();
        // Cleared so that tests can compare the whole console text with what they caused
        // themselves.
        m.console.writes.clear();  // the host offers no "KeyboardLeds" here
        keyboard = kbd->KeyboardInterface();
    }
    bool KeyboardIrq() { return (ioc->IrqStatus() & KEYBOARD_IRQ) != 0; }
    bool MouseIrq() { return (ioc->IrqStatus() & MOUSE_IRQ) != 0; }

    // Waits for IRQ 15 and reads the byte; `waited` gets the ticks since the last read.
    int ReceiveKeyboard(uint64_t* waited = nullptr)
    {
        // The limit is ten pacing intervals. -1 is outside the range of a byte, so a missing reply
        // cannot match an expected one.
        if (m.TicksUntil([&] { return KeyboardIrq(); }, 100000) > 100000)
            return -1;
        // Taken before last_read moves on; the first call measures from tick 0.
        if (waited != nullptr)
            *waited = m.now - last_read;
        last_read = m.now;
        uint8_t byte = 0;
        kbd->ReadKeyboardData(&byte);
        return byte;
    }
    // Every keyboard byte queued, read at once (no pacing).
    std::vector<int> DrainKeyboard()
    {
        std::vector<int> bytes;
        // Goes by the queue count rather than the interrupt, so no time has to pass. It leaves
        // last_read alone, so a later `waited` would span the drain.
        while (kbd->KeyboardQueued() > 0) {
            uint8_t byte = 0;
            kbd->ReadKeyboardData(&byte);
            bytes.push_back(byte);
        }
        return bytes;
    }
    std::vector<int> DrainMouse()
    {
        std::vector<int> bytes;
        // The line stays up while bytes wait, which ends the loop on an empty queue. The cap of
        // 200 stops a line that never drops, and is above the 128 bytes a full queue holds.
        while (MouseIrq() && bytes.size() < 200) {
            uint8_t byte = 0;
            kbd->ReadMouseData(&byte);
            bytes.push_back(byte);
        }
        return bytes;
    }

    IocMachine m;
    Ps2TestIoc* ioc = nullptr;
    PS2Keyboard* kbd = nullptr;
    KeyboardRecord* keyboard = nullptr;
    // Tick of the latest ReceiveKeyboard() read, from which the pacing is measured.
    uint64_t last_read = 0;
};

} // namespace

TEST(PS2Keyboard, CommandsAreAnsweredOneBytePerPacingInterval)
{
    struct Row {
        std::vector<uint8_t> send;
        std::vector<int> replies;
        bool enabled_after;
    };
    // A command's argument byte gets its own FA, as in ED 07 and F3 20. F0 with argument 00 asks
    // for the scan code set and gets 02 after the two FAs, while F0 02 sets it and gets just the
    // FAs. The last row's commands get no answer.
    const Row rows[] = {
        {{0xF2}, {0xFA, 0xAB, 0x83}, false},
        {{0xF0, 0x00}, {0xFA, 0xFA, 0x02}, false},
        {{0xF0, 0x02}, {0xFA, 0xFA}, false},
        {{0xEE}, {0xEE}, false},
        {{0xED, 0x07}, {0xFA, 0xFA}, false},
        {{0xF3, 0x20}, {0xFA, 0xFA}, false},
        {{0xF4}, {0xFA}, true},
        {{0xF4, 0xF5}, {0xFA, 0xFA}, false},
        {{0xFF}, {0xFA, 0xAA}, false},
        {{0x12, 0xF6, 0xEA}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.send[0]);
        Ps2 p;
        // This read also sets last_read. The commands follow in the same tick, so the first reply
        // is due exactly one interval later.
        ASSERT_EQ(p.ReceiveKeyboard(), 0xAA);  // the self test after reset
        for (uint8_t b : row.send)
            p.kbd->KeyboardCommand(b);
        for (size_t i = 0; i < row.replies.size(); ++i) {
            SCOPED_TRACE(i);
            uint64_t waited = 0;
            EXPECT_EQ(p.ReceiveKeyboard(&waited), row.replies[i]);
            EXPECT_EQ(waited, KeyboardBase::PACING_TICKS);
        }
        // Five intervals of silence show that no byte follows the expected replies.
        p.m.Pass(50000);
        EXPECT_FALSE(p.KeyboardIrq());
        EXPECT_EQ(p.kbd->KeyboardEnabled(), row.enabled_after);
    }
}

TEST(PS2Keyboard, MouseCommandsAreAnsweredAtOnce)
{
    Ps2 p;
    EXPECT_TRUE(p.MouseIrq());  // AA 00 from the reset
    EXPECT_EQ(p.DrainMouse(), (std::vector<int>{0xAA, 0x00}));
    struct Row {
        std::vector<uint8_t> send;
        std::vector<int> replies;
    };
    // The rows share one mouse, so their order matters. E9 reports status, resolution and sample
    // rate: after F3 40 and F4 it gives 0x20 (enabled) and 40, and after F6 it is back to 0x00 and
    // 100. The resolution 3 set by the first row reads 3 throughout.
    const Row rows[] = {
        {{0xE8, 0x03}, {0xFA, 0xFA}},
        {{0xE9}, {0xFA, 0x00, 0x03, 100}},
        {{0xF3, 40}, {0xFA, 0xFA}},
        {{0xF4}, {0xFA}},
        {{0xE9}, {0xFA, 0x20, 0x03, 40}},
        {{0xF2}, {0xFA, 0x00}},
        {{0xEE}, {0xEE}},
        {{0xE6, 0xE7}, {0xFA, 0xFA}},
        {{0xF6}, {0xFA}},
        {{0xE9}, {0xFA, 0x00, 0x03, 100}},
        {{0xFF}, {0xFA, 0xAA, 0x00}},
        {{0x42}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.send[0]);
        for (uint8_t b : row.send)
            p.kbd->MouseCommand(b);
        EXPECT_EQ(p.DrainMouse(), row.replies);
    }
}

TEST(PS2Keyboard, SampleRateSequencesSelectTheWheelIdentity)
{
    struct Row {
        std::vector<uint8_t> rates;
        int id;
    };
    // The last three rates decide, in order: 200, 100, 80 gives 3 and 200, 200, 80 gives 4. The
    // final row shows that an earlier 10 does not spoil the sequence, and 100, 200, 80 that the
    // order counts.
    const Row rows[] = {
        {{200, 100, 80}, 3}, {{200, 200, 80}, 4}, {{200, 10, 80}, 0}, {{100, 200, 80}, 0},
        {{200, 100, 81}, 0}, {{10, 200, 200, 80}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Ps2 p;
        for (uint8_t rate : row.rates) {
            p.kbd->MouseCommand(0xF3);
            p.kbd->MouseCommand(rate);
        }
        // Removes the reset bytes and the FAs of the rate commands, leaving the identity reply by
        // itself.
        p.DrainMouse();
        p.kbd->MouseCommand(0xF2);
        EXPECT_EQ(p.DrainMouse(), (std::vector<int>{0xFA, row.id}));
    }
}

TEST(PS2Keyboard, WheelPacketsByIdentity)
{
    struct Row {
        std::vector<uint8_t> rates;
        int32_t delta;  // host wheel movement
        std::vector<int> packet;
    };
    // The host delta is negated and clamped to -8..7: -120 becomes 7, 240 becomes -8 (0xF8), -3
    // becomes 3. Identity 4 keeps just the low nibble, so 1 becomes -1 and is sent as 0x0F.
    // Without a wheel identity nothing is sent.
    const Row rows[] = {
        {{}, -120, {}},
        {{200, 100, 80}, -120, {0x00, 0x00, 0x00, 0x07}},
        {{200, 100, 80}, 240, {0x00, 0x00, 0x00, 0xF8}},
        {{200, 100, 80}, -3, {0x00, 0x00, 0x00, 0x03}},
        {{200, 200, 80}, -120, {0x00, 0x00, 0x00, 0x07}},  // clamped before packing
        {{200, 200, 80}, 120, {0x00, 0x00, 0x00, 0x08}},
        {{200, 200, 80}, 1, {0x00, 0x00, 0x00, 0x0F}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delta);
        Ps2 p;
        for (uint8_t rate : row.rates) {
            p.kbd->MouseCommand(0xF3);
            p.kbd->MouseCommand(rate);
        }
        // Movement and wheel are not reported until F4 enables the mouse.
        p.kbd->MouseCommand(0xF4);
        p.DrainMouse();
        p.keyboard->MouseWheel(p.keyboard, row.delta);
        EXPECT_EQ(p.DrainMouse(), row.packet);
        // The wheel nibble does not stay in the next packet.
        p.keyboard->MouseMove(p.keyboard, 1, 0);
        std::vector<int> move = p.DrainMouse();
        // Guards the index below: a packet has three bytes without a wheel identity and four with
        // one.
        ASSERT_GE(move.size(), 3u);
        if (move.size() == 4) {
            EXPECT_EQ(move[3], 0);
        }
    }
}

TEST(PS2Keyboard, MovementPacketsClampWithSignAndOverflow)
{
    struct Row {
        int32_t dx, dy;  // host movement, y positive downwards
        std::vector<int> packet;
    };
    // Y is negated, as the packet counts upwards. In the first byte 0x10 and 0x20 are the X and Y
    // signs, 0x40 and 0x80 the overflows. Values clamp to -256..255: -300 gives 0x50 with low byte
    // 00, 256 gives 0x40 with FF. INT32_MIN has no positive counterpart in 32 bits, yet as dy it
    // must come out as a positive overflow, 0x80 with FF.
    const Row rows[] = {
        {5, -3, {0x00, 0x05, 0x03}},
        {-5, 3, {0x30, 0xFB, 0xFD}},
        {255, -255, {0x00, 0xFF, 0xFF}},
        {256, 0, {0x40, 0xFF, 0x00}},
        {-300, 0, {0x50, 0x00, 0x00}},
        {0, 300, {0xA0, 0x00, 0x00}},
        {0, -300, {0x80, 0x00, 0xFF}},
        {INT32_MIN, INT32_MIN, {0x50 | 0x80, 0x00, 0xFF}},
    };
    Ps2 p;
    p.keyboard->MouseMove(p.keyboard, 10, 10);  // disabled: nothing
    EXPECT_EQ(p.DrainMouse(), (std::vector<int>{0xAA, 0x00}));
    p.kbd->MouseCommand(0xF4);
    p.DrainMouse();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.dx) + "," + std::to_string(row.dy));
        p.keyboard->MouseMove(p.keyboard, row.dx, row.dy);
        EXPECT_EQ(p.DrainMouse(), row.packet);
    }
    // Buttons: left bit 0, right bit 1, middle bit 2, with a still packet each; resend
    // gives the last packet again.
    p.keyboard->ButtonDown(p.keyboard, 0);
    // Host button 2 is the right one and 1 the middle one, so the first byte goes 01, 03, 07 and
    // then 06 on releasing the left. Button 3 does not exist and adds no packet.
    p.keyboard->ButtonDown(p.keyboard, 2);
    p.keyboard->ButtonDown(p.keyboard, 1);
    p.keyboard->ButtonDown(p.keyboard, 3);
    p.keyboard->ButtonUp(p.keyboard, 0);
    EXPECT_EQ(p.DrainMouse(), (std::vector<int>{0x01, 0, 0, 0x03, 0, 0, 0x07, 0, 0, 0x06, 0, 0}));
    p.keyboard->MouseMove(p.keyboard, 2, 0);
    p.DrainMouse();
    // The resent packet comes without an FA before it, and still carries the held buttons, 06.
    p.kbd->MouseCommand(0xFE);
    EXPECT_EQ(p.DrainMouse(), (std::vector<int>{0x06, 0x02, 0x00}));
}

TEST(PS2Keyboard, QueueOverflowBoundaries)
{
    Ps2 p;
    p.DrainKeyboard();
    // A press of A is one byte, so 128 presses fill the queue exactly and the next is dropped with
    // a message.
    for (int i = 0; i < 128; ++i)
        p.keyboard->KeyDown(p.keyboard, KEY_A);
    EXPECT_EQ(p.kbd->KeyboardQueued(), 128);
    EXPECT_EQ(p.m.console.All(), "");
    p.keyboard->KeyDown(p.keyboard, KEY_A);
    EXPECT_EQ(p.m.console.All(), "Keyboard queue overflow\n");
    EXPECT_EQ(p.kbd->KeyboardQueued(), 128);
    p.DrainKeyboard();

    for (int i = 0; i < 125; ++i)
        p.keyboard->KeyDown(p.keyboard, KEY_A);
    p.keyboard->KeyUp(p.keyboard, KEY_A);  // two bytes: 127
    EXPECT_EQ(p.kbd->KeyboardQueued(), 127);
    // Drops the earlier overflow message, so the exact comparison below sees just the new one.
    p.m.console.writes.clear();
    p.DrainKeyboard();
    for (int i = 0; i < 125; ++i)
        p.keyboard->KeyDown(p.keyboard, KEY_A);
    // 125 + 3 would make 128, which single bytes may reach but a longer sequence may not. It is
    // refused whole, so the guest never gets a lone prefix.
    p.keyboard->KeyUp(p.keyboard, KEY_UP);  // three bytes: would fill the last place
    EXPECT_EQ(p.kbd->KeyboardQueued(), 125);
    EXPECT_EQ(p.m.console.All(), "Keyboard queue overflow\n");

    // The mouse queue likewise.
    p.m.console.writes.clear();
    p.kbd->MouseCommand(0xF4);
    // AA 00 from the reset and the FA of F4 already take three places, so 125 of these echoes fit.
    for (int i = 0; i < 200; ++i)
        p.kbd->MouseCommand(0xEE);
    EXPECT_NE(p.m.console.All().find("Mouse queue overflow\n"), std::string::npos);
    EXPECT_EQ(p.DrainMouse().size(), 128u);
}

TEST(PS2Keyboard, PausePrintScreenAndSilentKeys)
{
    struct Row {
        uint32_t key;
        std::vector<int> press, release;
    };
    // Pause sends its make and break codes together on the press and nothing on release. F13 has
    // code 00 and still sends it, unlike Menu and the key numbers without an entry, which stay
    // silent. For extended keys E0 comes before the F0 of a release.
    const Row rows[] = {
        {KEY_PAUSE, {0xE0, 0x7E, 0xE0, 0xF0, 0x7E}, {}},
        {KEY_PRINT_SCREEN, {0xE0, 0x12}, {0xE0, 0xF0, 0x12}},
        {KEY_MENU, {}, {}},
        {KEY_F13, {0x00}, {0xF0, 0x00}},
        {KEY_A, {0x1C}, {0xF0, 0x1C}},
        {KEY_RIGHT_CTRL, {0xE0, 0x14}, {0xE0, 0xF0, 0x14}},
        {KEY_MEDIA_SELECT, {0xE0, 0x50}, {0xE0, 0xF0, 0x50}},
        {0, {}, {}},
        {0x82, {}, {}},
        {0xFFFFFFFF, {}, {}},
    };
    Ps2 p;
    p.DrainKeyboard();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        p.keyboard->KeyDown(p.keyboard, row.key);
        EXPECT_EQ(p.DrainKeyboard(), row.press);
        p.keyboard->KeyUp(p.keyboard, row.key);
        EXPECT_EQ(p.DrainKeyboard(), row.release);
        // The result is not compared; the drain keeps these bytes out of the next row.
        p.kbd->KeyDown(row.key);  // straight to the component: checked there too
        p.DrainKeyboard();
    }
}

TEST(PS2Keyboard, QuadratureMouse)
{
    Ps2 p(1);
    p.kbd->SetTraceFlags(PS2Keyboard::TRACE_MOUSE);
    EXPECT_TRUE(p.kbd->Quadrature());
    EXPECT_TRUE(p.MouseIrq());  // AA 00 queued and never taken
    uint8_t byte = 0;
    // Reading in quadrature mode answers FF and takes nothing from the queue, so the count stays
    // at 2.
    p.kbd->ReadMouseData(&byte);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(p.kbd->MouseQueued(), 2);
    EXPECT_EQ(p.kbd->MouseParity(), 0u);
    EXPECT_EQ(p.kbd->PortReadStatus(true), 0x10);

    p.kbd->MouseCommand(0xF4);  // ignored, but traced
    EXPECT_EQ(p.kbd->MouseQueued(), 2);
    EXPECT_FALSE(p.kbd->MouseEnabled());
    EXPECT_EQ(p.m.console.All(), "Mouse send f4\n");

    // Movements add up in counters instead of making packets: X is 5 - 7 = -2, and Y is negated,
    // -(3 - 10) = 7.
    p.keyboard->MouseMove(p.keyboard, 5, 3);
    p.keyboard->MouseMove(p.keyboard, -7, -10);
    EXPECT_EQ(p.kbd->QuadX(), -2);
    EXPECT_EQ(p.kbd->QuadY(), 7);
    EXPECT_EQ(p.kbd->MouseQueued(), 2);
    p.m.console.writes.clear();
    // The guest sees the low 16 bits, while the trace prints the full 32-bit counter.
    EXPECT_EQ(p.kbd->GetQuadratureX(), 0xFFFEu);
    EXPECT_EQ(p.m.console.All(), "MT qx fffffffe=\n");
    // Writes are sign-extended from 16 bits, so 0x8000 is kept as -32768.
    p.kbd->SetQuadratureX(0x8000);
    EXPECT_EQ(p.kbd->GetQuadratureX(), 0x8000u);
    EXPECT_EQ(p.kbd->QuadX(), -32768);
    p.kbd->SetQuadratureY(0x1234);
    EXPECT_EQ(p.kbd->QuadY(), 0x1234);

    EXPECT_EQ(p.kbd->GetQuadratureButtons(), 0xFF);
    p.keyboard->ButtonDown(p.keyboard, 0);
    p.keyboard->ButtonDown(p.keyboard, 2);
    // A pressed button clears its bit: button 0 is bit 6, button 1 bit 5 and button 2 bit 4.
    // Buttons 0 and 2 give 0xAF, then 1 and 2 give 0xCF.
    EXPECT_EQ(p.kbd->GetQuadratureButtons(), 0xAF);
    p.keyboard->ButtonUp(p.keyboard, 0);
    p.keyboard->ButtonDown(p.keyboard, 1);
    EXPECT_EQ(p.kbd->GetQuadratureButtons(), 0xCF);
    p.keyboard->MouseWheel(p.keyboard, 120);
    EXPECT_EQ(p.kbd->MouseQueued(), 2);
}

TEST(PS2Keyboard, PortRecordsReportStatusParityAndControl)
{
    Ps2 p;
    PS2PortRecord* kp = p.m.Find<PS2PortRecord>("PS2Keyboard");
    PS2PortRecord* mp = p.m.Find<PS2PortRecord>("PS2Mouse");
    ASSERT_NE(kp, nullptr);
    ASSERT_NE(mp, nullptr);
    // AA has four one bits: the odd-parity bit is 1.
    EXPECT_EQ(kp->ReadStatus(kp), 0x14);
    EXPECT_EQ(p.kbd->KeyboardParity(), 1u);
    EXPECT_EQ(kp->ReadInterruptStatus(kp), 0x03);
    EXPECT_EQ(kp->ReadData(kp), 0xAA);
    // With nothing waiting the status hides the parity too, although KeyboardParity() still
    // answers 1.
    EXPECT_EQ(kp->ReadStatus(kp), 0x00);
    EXPECT_EQ(kp->ReadInterruptStatus(kp), 0x02);
    EXPECT_EQ(kp->ReadData(kp), 0x00);  // empty: 0
    EXPECT_EQ(p.kbd->KeyboardParity(), 1u);  // still the byte under the read position

    EXPECT_EQ(mp->ReadData(mp), 0xAA);
    EXPECT_EQ(mp->ReadStatus(mp), 0x14);  // 00: no one bits
    kp->WriteData(kp, 0xF2);  // FA AB 83
    // No ticks pass here: the port sees a queued reply without waiting for the pacing.
    EXPECT_EQ(kp->ReadStatus(kp), 0x14);  // FA: six one bits
    EXPECT_EQ(kp->ReadData(kp), 0xFA);
    EXPECT_EQ(kp->ReadStatus(kp), 0x10);  // AB: five
    EXPECT_EQ(p.kbd->KeyboardParity(), 0u);
    EXPECT_EQ(kp->ReadControl(kp), 0x18);
    // Bit 2 enables the keyboard. Clearing bits 3 and 4 silences the interrupt status, which reads
    // 0 although AB and 83 are still queued.
    kp->WriteControl(kp, 0x04);
    EXPECT_EQ(kp->ReadControl(kp), 0x04);
    EXPECT_TRUE(p.kbd->KeyboardEnabled());
    EXPECT_EQ(kp->ReadInterruptStatus(kp), 0x00);
    mp->WriteControl(mp, 0x1C);
    EXPECT_TRUE(p.kbd->MouseEnabled());
    EXPECT_EQ(mp->ReadControl(mp), 0x1C);
}
