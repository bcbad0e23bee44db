// Key events with X11 key codes on a window reach the Archimedes keyboard of a real IOC
// through DirectXInput's poll on the real system clock, and come out of the IOC's
// serial port as the keyboard's row and column bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "../chips/IocMachine.h"
#include "HostIoSupport.h"
#include "chips/Ioc1.h"
#include "chips/KartKeyboard.h"
#include "framework/PhysicalBus.h"
#include "winUI/DirectXInput.h"
#include "winUI/WinUIRecords.h"

namespace {

// Sends Qt key events to a widget and reads the resulting bytes from an Ioc1 over the physical
// bus, so what lies between the two is tested as one path. The fixture adds the components, and
// the test then starts the machine, looks up the bus, activates the input and performs the reset
// exchange. Send, ReceiveFull and Receive use the bus pointer, which is null until that lookup.
constexpr uint32_t PAGE = Ioc1::BASE >> 12;

class WindowRecord : public Component {
public:
    WindowRecord()
    {
        record = {};
        record.head = {sizeof record, "WinUI", this};
        record.FrameWindow = [](WinUIRecord* r) { return static_cast<WindowRecord*>(r->head.owner)->frame; };
        record.ViewWindow = [](WinUIRecord* r) { return static_cast<WindowRecord*>(r->head.owner)->frame; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    WinUIRecord record;
    QWidget* frame = nullptr;
};

struct KartPath : testing::Test {
    KartPath()
    {
        winui = m.Add(new WindowRecord);
        winui->frame = &frame;
        ioc = m.Add(new Ioc1);
        input = m.Add(new DirectXInput(std::make_unique<RecordingLedService>()));
    }
    void Send(uint8_t byte) { bus->RawWriteByte(bus, PAGE, Ioc1::SERIAL, byte); }
    bool ReceiveFull() { return (bus->RawReadByte(bus, PAGE, Ioc1::IRQ_B_STATUS) & 0x80) != 0; }
    int Receive()
    {
        // A result above the limit means the wait ran out. The -1 equals no byte, so a silent
        // keyboard fails the comparison instead of hanging the test.
        if (m.TicksUntil([&] { return ReceiveFull(); }, 100000) > 100000)
            return -1;
        return bus->RawReadByte(bus, PAGE, Ioc1::SERIAL);
    }
    void Key(uint32_t evdev, bool press)
    {
        // The Qt key is 0, so the native code alone identifies the key. X11 codes are evdev codes
        // plus 8: A is 30 + 8 = 38.
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, 0, Qt::NoModifier, evdev + 8, 0, 0);
        QApplication::sendEvent(&frame, &event);
    }

    // Declared before the machine and so destroyed after it, because a component of the machine
    // holds its address.
    QWidget frame;
    IocMachine m;
    WindowRecord* winui = nullptr;
    Ioc1* ioc = nullptr;
    DirectXInput* input = nullptr;
    PhysicalBusMasterRecord* bus = nullptr;
};

TEST_F(KartPath, KeysReachTheSerialPort)
{
    m.Start();
    ASSERT_TRUE(GiveKeyboard(&frame));
    bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(m.Find<KeyboardRecord>("Keyboard"), ioc->Keyboard()->KeyboardInterface());
    input->SetActive(1);
    // The reset exchange: the keyboard answers these three bytes with the same byte, in this
    // order.
    for (uint8_t byte : {KartKeyboard::HRST, KartKeyboard::RAK1, KartKeyboard::RAK2}) {
        Send(byte);
        ASSERT_EQ(Receive(), byte);
    }
    Send(KartKeyboard::SMAK);
    // A at row 3, column 0xC; Right Ctrl, Home: their matrix places.
    struct Row {
        uint32_t evdev;
        uint32_t key;
    } rows[] = {{30, KEY_A}, {97, KEY_RIGHT_CTRL}, {102, KEY_HOME}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.evdev);
        const KartKeyboard::KeyPosition& at = ioc->Keyboard()->Position(r.key);
        Key(r.evdev, true);
        Key(r.evdev, false);
        // A press is sent as 0xC0 plus row, then 0xC0 plus column, a release likewise from 0xD0. A
        // at row 3, column 0xC gives C3 CC D3 DC.
        const int expected[] = {0xC0 + at.row, 0xC0 + at.column, 0xD0 + at.row, 0xD0 + at.column};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Receive(), expected[i]);
            // The row byte is answered with BACK and the column byte with SMAK, and the next byte
            // is awaited only after that answer.
            Send(i % 2 == 0 ? KartKeyboard::BACK : KartKeyboard::SMAK);
        }
    }
    EXPECT_EQ(ioc->Keyboard()->Position(KEY_A).row, 3);
    EXPECT_EQ(ioc->Keyboard()->Position(KEY_A).column, 0xC);
}

} // namespace
