// DirectXInput over its host devices: batches of key and mouse events read into a
// "Keyboard" record that logs every call, the menu key, the mouse button map and event
// mask, the wheel, the keyboard overflow and resynchronisation, deactivation, the lock
// lights, Break, the properties, and the joystick on an SDL virtual joystick. Qt key
// events with X11 scan codes reach the devices through the event filter.
#include <gtest/gtest.h>

#include <SDL.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "HostIoSupport.h"
#include "winUI/DirectXInput.h"
#include "winUI/SdlSubSystem.h"

namespace {

using Log = std::vector<std::string>;

// "Keyboard": logs each call as "down 49", "up 49", "move 5,-3", "bdown 1", "bup 1",
// "wheel 1".
class LoggingKeyboard : public Component {
public:
    LoggingKeyboard()
    {
        record = {};
        record.head = {sizeof record, "Keyboard", this};
        record.KeyDown = [](KeyboardRecord* r, uint32_t key) { Self(r)->Add("down " + std::to_string(key)); };
        record.KeyUp = [](KeyboardRecord* r, uint32_t key) { Self(r)->Add("up " + std::to_string(key)); };
        record.MouseMove = [](KeyboardRecord* r, int32_t dx, int32_t dy) {
            Self(r)->Add("move " + std::to_string(dx) + "," + std::to_string(dy));
        };
        record.ButtonDown = [](KeyboardRecord* r, uint8_t b) { Self(r)->Add("bdown " + std::to_string(b)); };
        record.ButtonUp = [](KeyboardRecord* r, uint8_t b) { Self(r)->Add("bup " + std::to_string(b)); };
        record.MouseWheel = [](KeyboardRecord* r, int32_t d) { Self(r)->Add("wheel " + std::to_string(d)); };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    Log Take()
    {
        Log taken;
        taken.swap(log);
        return taken;
    }
    KeyboardRecord record;
    Log log;

private:
    void Add(std::string entry) { log.push_back(std::move(entry)); }
    static LoggingKeyboard* Self(KeyboardRecord* r) { return static_cast<LoggingKeyboard*>(r->head.owner); }
};

struct InputMachine : BusMachine {
    InputMachine()
    {
        auto leds_owner = std::make_unique<RecordingLedService>();
        leds = leds_owner.get();
        keyboard = Add(new LoggingKeyboard);
        scheduler = Add(new FakeScheduler);
        winui = Add(new FakeWinUI);
        input = Add(new DirectXInput(std::move(leds_owner)));
    }
    // Initialised, connected, reset and active.
    void Start(bool activate = true)
    {
        ASSERT_EQ(Initialise(), 0);
        ASSERT_EQ(Connect(), 0);
        input->Reset();
        if (activate)
            input->SetActive(1);
        keyboard->Take();
    }
    Log Poll()
    {
        input->PollEvent(0);
        return keyboard->Take();
    }

    LoggingKeyboard* keyboard;
    FakeScheduler* scheduler;
    FakeWinUI* winui;
    DirectXInput* input;
    RecordingLedService* leds;
};

TEST(DirectXInput, KeyMap)
{
    struct Row {
        uint32_t code, key;
    } rows[] = {
        {0x01, KEY_ESCAPE}, {0x1E, KEY_A},         {0x1C, KEY_RETURN},        {0x9C, KEY_KEYPAD_ENTER},
        {0x9D, KEY_RIGHT_CTRL}, {0xC5, KEY_PAUSE}, {0xC6, KEY_PAUSE},         {0xC7, KEY_HOME},
        {0x56, KEY_EXTRA},  {0xDD, KEY_MENU},      {0xED, KEY_MEDIA_SELECT},  {0x54, 0},
        {0x00, 0},          {0xFF, 0},             {0x59, 0},                 {0x2B, KEY_BACKSLASH},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.code);
        EXPECT_EQ(DirectXInput::KeyNumberOf(r.code), r.key);
    }
    int mapped = 0;
    for (uint32_t code = 0; code < 256; ++code)
        mapped += DirectXInput::KeyNumberOf(code) != 0;
    EXPECT_EQ(mapped, 130);
}

TEST(DirectXInput, KeysReachTheKeyboardInBatches)
{
    InputMachine m;
    m.Start();
    EXPECT_EQ(m.scheduler->delays, (std::vector<uint32_t>{20000})) << "polled every 10 ms";
    for (int i = 0; i < 20; ++i)
        m.input->Keyboard().Key(0x1E, i % 2 == 0);
    Log expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i % 2 == 0 ? "down 49" : "up 49");
    EXPECT_EQ(m.Poll(), expected) << "more than one batch of 16";
    // An unmapped code goes on as key 0.
    m.input->Keyboard().Key(0x54, true);
    EXPECT_EQ(m.Poll(), (Log{"down 0"}));
    // With delivery off, events are read and dropped.
    m.input->SetKeyboardActive(0);
    m.input->Keyboard().Key(0x1E, true);
    EXPECT_EQ(m.Poll(), Log{});
    m.input->SetKeyboardActive(1);
    EXPECT_EQ(m.Poll(), Log{});
}

TEST(DirectXInput, MenuKeyPressesAMouseButton)
{
    struct Row {
        int32_t menu_setting;  // -1: default
        uint32_t property;     // 99: none
        const char* down;
        const char* up;
    } rows[] = {
        {-1, 99, "bdown 1", "bup 1"},
        {-1, 0, "bdown 0", "bup 0"},
        {-1, 9, "bdown 1", "bup 1"},  // refused
        {2, 99, "bdown 2", "bup 2"},
        {12, 99, "bdown 1", "bup 1"},  // refused: the default stays
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.menu_setting << " " << r.property);
        InputMachine m;
        if (r.menu_setting >= 0)
            m.settings.SetInt("DirectXInput", "MenuKey", r.menu_setting, 0);
        m.Start();
        if (r.property != 99)
            m.input->SetProperty(0, &r.property);
        m.input->Keyboard().Key(0xDD, true);
        m.input->Keyboard().Key(0xDD, false);
        EXPECT_EQ(m.Poll(), (Log{r.down, r.up}));
    }
}

TEST(DirectXInput, MouseEvents)
{
    InputMachine m;
    m.Start();
    HostMouse& mouse = m.input->Mouse();
    mouse.Move(5, -3);
    mouse.Move(4, 0);
    mouse.Move(0, 7);
    mouse.Wheel(120);
    mouse.Wheel(-240);
    mouse.Button(0, true);
    mouse.Button(1, true);
    mouse.Button(2, true);
    mouse.Button(4, true);
    mouse.Button(0, false);
    EXPECT_EQ(m.Poll(), (Log{"move 5,-3", "move 4,0", "move 0,7", "wheel 1", "wheel -2", "bdown 0", "bdown 1",
                             "bdown 2", "bdown 0", "bup 0"}));
    EXPECT_EQ(m.input->WheelDivisor(), 120u);
}

TEST(DirectXInput, MovesOfDifferentSequencesAreNotPaired)
{
    InputMachine m;
    m.Start();
    m.input->Mouse().Move(1, 0);
    m.input->Mouse().Move(0, 2);
    EXPECT_EQ(m.Poll(), (Log{"move 1,0", "move 0,2"}));
}

TEST(DirectXInput, EventMask)
{
    InputMachine m;
    m.Start();
    m.input->SetMouseEventMask(1);
    m.input->Mouse().Move(5, 5);
    m.input->Mouse().Wheel(120);
    m.input->Mouse().Button(1, true);
    EXPECT_EQ(m.Poll(), (Log{"bdown 1"}));
    m.input->SetMouseEventMask(3);
    m.input->Mouse().Move(5, 5);
    m.input->Mouse().Wheel(120);
    EXPECT_EQ(m.Poll(), (Log{"move 5,5"}));
}

TEST(DirectXInput, ImmediateMouse)
{
    InputMachine m;
    m.settings.SetInt("DirectXInput", "MouseBuffered", 0, 0);
    m.Start();
    EXPECT_EQ(m.input->WheelDivisor(), 1u);
    m.input->Mouse().Move(3, 4);
    m.input->Mouse().Move(1, 1);
    m.input->Mouse().Wheel(120);
    m.input->Mouse().Button(1, true);
    EXPECT_EQ(m.Poll(), (Log{"move 4,5", "wheel 120", "bdown 1"})) << "the raw wheel over a divisor of 1";
    EXPECT_EQ(m.Poll(), Log{});
    m.input->Mouse().Button(1, false);
    EXPECT_EQ(m.Poll(), (Log{"bup 1"}));
}

TEST(DirectXInput, ButtonMap)
{
    InputMachine m;
    m.settings.SetInt("DirectXInput", "MouseButton3", 1, 0);
    m.settings.SetInt("DirectXInput", "MouseButton4", 7, 0);  // refused: stays 0
    m.Start();
    uint32_t value = 2;
    m.input->SetProperty(1, &value);  // left -> 2
    value = 4;
    m.input->SetProperty(2, &value);  // refused
    for (uint32_t n : {0u, 1u, 3u, 4u}) {
        m.input->Mouse().Button(n, true);
        m.input->Mouse().Button(n, false);
    }
    EXPECT_EQ(m.Poll(), (Log{"bdown 2", "bup 2", "bdown 1", "bup 1", "bdown 1", "bup 1", "bdown 0", "bup 0"}));
    EXPECT_EQ(m.settings.GetInt("DirectXInput", "MouseButton0", 9), 2);
    EXPECT_EQ(m.settings.GetInt("DirectXInput", "MouseButton1", 9), 9);
}

TEST(DirectXInput, Properties)
{
    InputMachine m;
    m.Start();
    struct Row {
        uint32_t index, value;
    } defaults[] = {{0, 1}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 1}, {6, 24}, {7, 0xAA}};
    for (const Row& r : defaults) {
        SCOPED_TRACE(r.index);
        uint32_t value = 0xAA;
        EXPECT_EQ(m.input->GetProperty(r.index, &value), 1u);
        EXPECT_EQ(value, r.value);
    }
    uint32_t value = 50;
    m.input->SetProperty(6, &value);
    EXPECT_EQ(m.settings.GetInt("DirectXInput", "JoystickThreshold", 0), 63);
    m.input->GetProperty(6, &value);
    EXPECT_EQ(value, 49u);
    value = 1;
    m.input->SetProperty(4, &value);
    EXPECT_EQ(m.settings.GetInt("DirectXInput", "WindowsKeyIsBreak", 0), 1);
    EXPECT_EQ(m.settings.GetInt("DirectXInput", "WindowsKeyIsBreak", 0), 1);
}

TEST(DirectXInput, DeactivationReleasesEverythingAndRestoresTheLights)
{
    InputMachine m;
    m.leds->locks[0] = true;  // Caps Lock on in the host
    m.Start();
    m.input->Keyboard().Key(0x1E, true);
    m.input->Keyboard().Key(0x2A, true);
    m.input->Mouse().Button(0, true);
    m.input->Mouse().Button(2, true);
    EXPECT_EQ(m.Poll(), (Log{"down 49", "down 61", "bdown 0", "bdown 2"}));
    m.input->SetLeds(2);  // the guest lights Num Lock only
    m.input->SetActive(0);
    EXPECT_EQ(m.keyboard->Take(), (Log{"up 49", "up 61", "bup 0", "bup 2"}));
    EXPECT_EQ(m.leds->sent, (Log{"Num Lock=1", "Caps Lock=0", "Scroll Lock=0", "Num Lock=0", "Caps Lock=1",
                                 "Scroll Lock=0"}))
        << "the guest's lights, then the host's own";
    // Nothing is read while inactive.
    m.input->Keyboard().Key(0x1E, true);
    EXPECT_EQ(m.Poll(), Log{});
}

TEST(DirectXInput, ActivationResynchronisesFromTheDeviceState)
{
    InputMachine m;
    m.Start(false);
    m.input->Keyboard().Key(0x1E, true);
    m.input->Keyboard().Key(0xC5, true);  // Pause
    m.input->Keyboard().Key(0xDD, true);  // the menu key
    m.input->Mouse().Button(1, true);
    m.input->SetActive(1);
    EXPECT_EQ(m.keyboard->Take(), (Log{"down 49", "down 16", "bdown 1", "bdown 1"}));
    // Held keys are not pressed again, and Ctrl+Pause up does not release Pause.
    m.input->Message(DirectXInput::MESSAGE_RESYNC, 0);
    EXPECT_EQ(m.keyboard->Take(), Log{});
    // Released during an overflow: the next resynchronisation releases them.
    m.input->Keyboard().Key(0xDD, false);
    m.input->Keyboard().Key(0x1E, false);
    m.input->Message(DirectXInput::MESSAGE_RESYNC, 0);
    EXPECT_EQ(m.keyboard->Take(), (Log{"up 49", "bup 1"}));
}

TEST(DirectXInput, KeyboardOverflowResynchronises)
{
    InputMachine m;
    m.settings.SetInt("DirectXInput", "KeyboardBufferDepth", 4, 0);
    m.Start();
    m.input->Keyboard().Key(0x10, true);  // Q held before
    EXPECT_EQ(m.Poll(), (Log{"down 35"}));
    const uint8_t codes[] = {0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};
    for (uint8_t code : codes)
        m.input->Keyboard().Key(code, true);
    m.input->Keyboard().Key(0x1F, false);
    m.input->Keyboard().Key(0x10, false);
    m.input->PollEvent(0);
    EXPECT_NE(m.console.All().find("Keyboard buffer overflowed\n"), std::string::npos);
    uint8_t state[256];
    m.input->Keyboard().State(state);
    for (uint32_t code = 0; code < 256; ++code) {
        const uint32_t key = DirectXInput::KeyNumberOf(code);
        if (key == 0 || code == 0xDD || code == 0xC6)
            continue;
        SCOPED_TRACE(code);
        EXPECT_EQ(m.input->KeyHeld(key), (state[code] & 0x80) != 0);
    }
    EXPECT_TRUE(m.input->KeyHeld(KEY_A));
    EXPECT_FALSE(m.input->KeyHeld(KEY_S));
    EXPECT_FALSE(m.input->KeyHeld(KEY_Q));
}

TEST(DirectXInput, BreakIsPressedForTwoHundredThousandTicks)
{
    InputMachine m;
    m.Start();
    m.input->SendBreak();
    EXPECT_EQ(m.keyboard->Take(), (Log{"down 16"}));
    ASSERT_EQ(m.scheduler->delayed.size(), 1u);
    const auto& posted = m.scheduler->delayed[0];
    EXPECT_EQ(posted.delay, 200000u);
    EXPECT_EQ(posted.target, m.input->Record());
    m.input->Message(posted.a, posted.b);
    EXPECT_EQ(m.keyboard->Take(), (Log{"up 16"}));
}

TEST(DirectXInput, LightsInOrder)
{
    InputMachine m;
    m.Start();
    struct Row {
        uint32_t bits;
        Log sent;
    } rows[] = {
        {1, {"Num Lock=0", "Caps Lock=1", "Scroll Lock=0"}},
        {6, {"Num Lock=1", "Caps Lock=0", "Scroll Lock=1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bits);
        m.leds->sent.clear();
        EXPECT_EQ(m.input->SetLeds(r.bits), 1u);
        EXPECT_EQ(m.leds->sent, r.sent);
    }
    m.leds->refuse = true;
    EXPECT_EQ(m.input->SetLeds(1), 0u);
    auto* record = RecordCast<KeyboardLedsRecord>(m.manager.FindInterface("KeyboardLeds", 0));
    ASSERT_NE(record, nullptr);
}

TEST(DirectXInput, ConnectNeeds)
{
    struct Row {
        bool keyboard, winui, scheduler;
        int32_t poll;
        int failed;
    } rows[] = {
        {true, true, true, 10, 0}, {false, true, true, 10, 1}, {true, false, true, 10, 1},
        {true, true, false, 10, 1}, {true, true, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.keyboard << r.winui << r.scheduler << " " << r.poll);
        BusMachine m;
        m.settings.SetInt("DirectXInput", "PollInterval", r.poll, 0);
        if (r.keyboard)
            m.Add(new LoggingKeyboard);
        if (r.winui)
            m.Add(new FakeWinUI);
        if (r.scheduler)
            m.Add(new FakeScheduler);
        m.Add(new DirectXInput(std::make_unique<RecordingLedService>()));
        ASSERT_EQ(m.Initialise(), 0);
        EXPECT_EQ(m.Connect(), r.failed);
    }
}

TEST(DirectXInput, Joystick)
{
    ASSERT_TRUE(StartSdlSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_EQ(index, 0) << "the first joystick";
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    {
        InputMachine m;
        m.Start();
        auto* record = RecordCast<JoystickRecord>(m.manager.FindInterface("Joystick", 0));
        ASSERT_NE(record, nullptr);
        m.scheduler->now = 1000000;
        EXPECT_EQ(record->Poll(record), 0x7Fu) << "at rest";
        SDL_JoystickSetVirtualAxis(stick, 0, -32768);
        SDL_JoystickSetVirtualButton(stick, 0, 1);
        EXPECT_EQ(record->Poll(record), 0x7Fu) << "within 50 ms: the cached byte";
        m.scheduler->now += 100000;
        EXPECT_EQ(record->Poll(record), 0x6Bu) << "left with fire";
        SDL_JoystickSetVirtualAxis(stick, 0, 20000);
        SDL_JoystickSetVirtualAxis(stick, 1, 32767);
        SDL_JoystickSetVirtualButton(stick, 0, 0);
        m.scheduler->now += 100000;
        EXPECT_EQ(record->Poll(record), 0x75u) << "right and down";
        SDL_JoystickSetVirtualAxis(stick, 0, 3000);  // within the threshold
        SDL_JoystickSetVirtualAxis(stick, 1, -32768);
        m.scheduler->now += 100000;
        EXPECT_EQ(record->Poll(record), 0x7Eu) << "up";
        uint32_t off = 0;
        m.input->SetProperty(5, &off);
        EXPECT_EQ(record->Poll(record), 0xFFu) << "disabled";
    }
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    InputMachine m;
    m.Start();
    EXPECT_EQ(m.input->PollJoystick(), 0xFFu) << "no joystick";
}

// A key event as X11 delivers it: the key code (evdev + 8) as the native scan code.
void SendKey(QWidget* target, uint32_t evdev, bool press, bool repeat = false)
{
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, 0, Qt::NoModifier, evdev + 8, 0, 0, QString(),
                    repeat);
    QApplication::sendEvent(target, &event);
}

TEST(DirectXInput, QtKeyEventsOfTheAttachedWindow)
{
    QWidget frame;
    QWidget view(&frame);
    QWidget other;
    InputMachine m;
    m.winui->frame = &frame;
    m.winui->view = &view;
    m.Start();
    ASSERT_NE(m.input->Filter(), nullptr);
    EXPECT_EQ(m.input->Filter()->Window(), &frame);
    EXPECT_EQ(m.input->Filter()->MouseArea(), &view);
    ASSERT_TRUE(GiveKeyboard(&view));
    EXPECT_EQ(m.Poll(), Log{});        // the activation's resynchronisation, with no key down
    SendKey(&view, 30, true);          // A, to the picture
    SendKey(&view, 30, true, true);    // auto-repeat: dropped
    SendKey(&view, 97, true);          // Right Ctrl
    SendKey(&view, 119, true);         // Pause
    SendKey(&view, 102, true);         // Home
    SendKey(&other, 31, true);         // another window's key
    SendKey(&view, 30, false);
    SendKey(&view, 32, false);         // D, never pressed: its release is not passed on
    EXPECT_EQ(m.Poll(), (Log{"down 49", "down 77", "down 16", "down 79", "up 49"}));
    // Another widget of the window (the menu bar, say) taking the focus: the guest lets go
    // of what it holds, and the keys aimed there are not the guest's.
    QWidget bar(&frame);
    bar.show();
    bar.setFocus();
    SendKey(&bar, 31, true);
    SendKey(&view, 31, true);
    EXPECT_EQ(m.Poll(), (Log{"up 77", "up 16", "up 79"}));
    // Back in the picture, a key goes down; the picture losing the focus lets it go.
    view.setFocus();
    SendKey(&view, 30, true);
    EXPECT_EQ(m.Poll(), Log{"down 49"});
    view.clearFocus();
    EXPECT_EQ(m.Poll(), Log{"up 49"});
}

TEST(DirectXInput, WithoutPollingTheFilterPostsMessages)
{
    QWidget frame;
    InputMachine m;
    m.settings.SetInt("DirectXInput", "PollInterval", 0, 0);
    m.winui->frame = &frame;
    m.Start();
    ASSERT_TRUE(GiveKeyboard(&frame));
    EXPECT_EQ(m.input->Polling(), 0u);
    EXPECT_TRUE(m.scheduler->events.empty());
    // No emulation thread here: the posted message is lost, so nothing arrives until the
    // keyboard message is delivered.
    SendKey(&frame, 30, true);
    EXPECT_EQ(m.keyboard->Take(), Log{});
    m.input->Message(DirectXInput::MESSAGE_READ_KEYBOARD, 0);
    EXPECT_EQ(m.keyboard->Take(), (Log{"down 49"}));
}

} // namespace

namespace {

// Every key of the map, from a Qt key event with the X11 key code of its evdev key: the
// evdev code (named as the kernel's input-event-codes.h names it) and the key it gives.
struct EvdevKey {
    uint32_t evdev;
    uint32_t key;
};
const EvdevKey EVDEV_KEYS[] = {
    {1, KEY_ESCAPE},  // evdev KEY_ESC
    {2, KEY_1},  // evdev KEY_1
    {3, KEY_2},  // evdev KEY_2
    {4, KEY_3},  // evdev KEY_3
    {5, KEY_4},  // evdev KEY_4
    {6, KEY_5},  // evdev KEY_5
    {7, KEY_6},  // evdev KEY_6
    {8, KEY_7},  // evdev KEY_7
    {9, KEY_8},  // evdev KEY_8
    {10, KEY_9},  // evdev KEY_9
    {11, KEY_0},  // evdev KEY_0
    {12, KEY_MINUS},  // evdev KEY_MINUS
    {13, KEY_EQUALS},  // evdev KEY_EQUAL
    {14, KEY_BACKSPACE},  // evdev KEY_BACKSPACE
    {15, KEY_TAB},  // evdev KEY_TAB
    {16, KEY_Q},  // evdev KEY_Q
    {17, KEY_W},  // evdev KEY_W
    {18, KEY_E},  // evdev KEY_E
    {19, KEY_R},  // evdev KEY_R
    {20, KEY_T},  // evdev KEY_T
    {21, KEY_Y},  // evdev KEY_Y
    {22, KEY_U},  // evdev KEY_U
    {23, KEY_I},  // evdev KEY_I
    {24, KEY_O},  // evdev KEY_O
    {25, KEY_P},  // evdev KEY_P
    {26, KEY_LEFT_BRACKET},  // evdev KEY_LEFTBRACE
    {27, KEY_RIGHT_BRACKET},  // evdev KEY_RIGHTBRACE
    {28, KEY_RETURN},  // evdev KEY_ENTER
    {29, KEY_LEFT_CTRL},  // evdev KEY_LEFTCTRL
    {30, KEY_A},  // evdev KEY_A
    {31, KEY_S},  // evdev KEY_S
    {32, KEY_D},  // evdev KEY_D
    {33, KEY_F},  // evdev KEY_F
    {34, KEY_G},  // evdev KEY_G
    {35, KEY_H},  // evdev KEY_H
    {36, KEY_J},  // evdev KEY_J
    {37, KEY_K},  // evdev KEY_K
    {38, KEY_L},  // evdev KEY_L
    {39, KEY_SEMICOLON},  // evdev KEY_SEMICOLON
    {40, KEY_APOSTROPHE},  // evdev KEY_APOSTROPHE
    {41, KEY_GRAVE},  // evdev KEY_GRAVE
    {42, KEY_LEFT_SHIFT},  // evdev KEY_LEFTSHIFT
    {43, KEY_BACKSLASH},  // evdev KEY_BACKSLASH
    {44, KEY_Z},  // evdev KEY_Z
    {45, KEY_X},  // evdev KEY_X
    {46, KEY_C},  // evdev KEY_C
    {47, KEY_V},  // evdev KEY_V
    {48, KEY_B},  // evdev KEY_B
    {49, KEY_N},  // evdev KEY_N
    {50, KEY_M},  // evdev KEY_M
    {51, KEY_COMMA},  // evdev KEY_COMMA
    {52, KEY_FULL_STOP},  // evdev KEY_DOT
    {53, KEY_SLASH},  // evdev KEY_SLASH
    {54, KEY_RIGHT_SHIFT},  // evdev KEY_RIGHTSHIFT
    {55, KEY_KEYPAD_STAR},  // evdev KEY_KPASTERISK
    {56, KEY_LEFT_ALT},  // evdev KEY_LEFTALT
    {57, KEY_SPACE},  // evdev KEY_SPACE
    {58, KEY_CAPS_LOCK},  // evdev KEY_CAPSLOCK
    {59, KEY_F1},  // evdev KEY_F1
    {60, KEY_F2},  // evdev KEY_F2
    {61, KEY_F3},  // evdev KEY_F3
    {62, KEY_F4},  // evdev KEY_F4
    {63, KEY_F5},  // evdev KEY_F5
    {64, KEY_F6},  // evdev KEY_F6
    {65, KEY_F7},  // evdev KEY_F7
    {66, KEY_F8},  // evdev KEY_F8
    {67, KEY_F9},  // evdev KEY_F9
    {68, KEY_F10},  // evdev KEY_F10
    {69, KEY_NUM_LOCK},  // evdev KEY_NUMLOCK
    {70, KEY_SCROLL_LOCK},  // evdev KEY_SCROLLLOCK
    {71, KEY_KEYPAD_7},  // evdev KEY_KP7
    {72, KEY_KEYPAD_8},  // evdev KEY_KP8
    {73, KEY_KEYPAD_9},  // evdev KEY_KP9
    {74, KEY_KEYPAD_MINUS},  // evdev KEY_KPMINUS
    {75, KEY_KEYPAD_4},  // evdev KEY_KP4
    {76, KEY_KEYPAD_5},  // evdev KEY_KP5
    {77, KEY_KEYPAD_6},  // evdev KEY_KP6
    {78, KEY_KEYPAD_PLUS},  // evdev KEY_KPPLUS
    {79, KEY_KEYPAD_1},  // evdev KEY_KP1
    {80, KEY_KEYPAD_2},  // evdev KEY_KP2
    {81, KEY_KEYPAD_3},  // evdev KEY_KP3
    {82, KEY_KEYPAD_0},  // evdev KEY_KP0
    {83, KEY_KEYPAD_POINT},  // evdev KEY_KPDOT
    {86, KEY_EXTRA},  // evdev KEY_102ND
    {87, KEY_F11},  // evdev KEY_F11
    {88, KEY_F12},  // evdev KEY_F12
    {183, KEY_F13},  // evdev KEY_F13
    {184, KEY_F14},  // evdev KEY_F14
    {185, KEY_F15},  // evdev KEY_F15
    {165, KEY_PREVIOUS_TRACK},  // evdev KEY_PREVIOUSSONG
    {163, KEY_NEXT_TRACK},  // evdev KEY_NEXTSONG
    {96, KEY_KEYPAD_ENTER},  // evdev KEY_KPENTER
    {97, KEY_RIGHT_CTRL},  // evdev KEY_RIGHTCTRL
    {113, KEY_MUTE},  // evdev KEY_MUTE
    {140, KEY_CALCULATOR},  // evdev KEY_CALC
    {164, KEY_PLAY_PAUSE},  // evdev KEY_PLAYPAUSE
    {166, KEY_MEDIA_STOP},  // evdev KEY_STOPCD
    {114, KEY_VOLUME_DOWN},  // evdev KEY_VOLUMEDOWN
    {115, KEY_VOLUME_UP},  // evdev KEY_VOLUMEUP
    {172, KEY_WEB_HOME},  // evdev KEY_HOMEPAGE
    {98, KEY_KEYPAD_SLASH},  // evdev KEY_KPSLASH
    {99, KEY_PRINT_SCREEN},  // evdev KEY_SYSRQ
    {100, KEY_RIGHT_ALT},  // evdev KEY_RIGHTALT
    {119, KEY_PAUSE},  // evdev KEY_PAUSE
    {411, KEY_PAUSE},  // evdev KEY_BREAK
    {102, KEY_HOME},  // evdev KEY_HOME
    {103, KEY_UP},  // evdev KEY_UP
    {104, KEY_PAGE_UP},  // evdev KEY_PAGEUP
    {105, KEY_LEFT},  // evdev KEY_LEFT
    {106, KEY_RIGHT},  // evdev KEY_RIGHT
    {107, KEY_END},  // evdev KEY_END
    {108, KEY_DOWN},  // evdev KEY_DOWN
    {109, KEY_PAGE_DOWN},  // evdev KEY_PAGEDOWN
    {110, KEY_INSERT},  // evdev KEY_INSERT
    {111, KEY_DELETE},  // evdev KEY_DELETE
    {125, KEY_LEFT_WINDOWS},  // evdev KEY_LEFTMETA
    {126, KEY_RIGHT_WINDOWS},  // evdev KEY_RIGHTMETA
    {116, KEY_POWER},  // evdev KEY_POWER
    {142, KEY_SLEEP},  // evdev KEY_SLEEP
    {143, KEY_WAKE},  // evdev KEY_WAKEUP
    {217, KEY_WEB_SEARCH},  // evdev KEY_SEARCH
    {156, KEY_WEB_FAVOURITES},  // evdev KEY_BOOKMARKS
    {173, KEY_WEB_REFRESH},  // evdev KEY_REFRESH
    {128, KEY_WEB_STOP},  // evdev KEY_STOP
    {159, KEY_WEB_FORWARD},  // evdev KEY_FORWARD
    {158, KEY_WEB_BACK},  // evdev KEY_BACK
    {157, KEY_MY_COMPUTER},  // evdev KEY_COMPUTER
    {155, KEY_MAIL},  // evdev KEY_MAIL
    {226, KEY_MEDIA_SELECT},  // evdev KEY_MEDIA
};

TEST(DirectXInput, TheWholeKeyTableFromX11KeyCodes)
{
    QWidget frame;
    InputMachine m;
    m.winui->frame = &frame;
    m.Start();
    ASSERT_TRUE(GiveKeyboard(&frame));
    for (const EvdevKey& row : EVDEV_KEYS) {
        SCOPED_TRACE(testing::Message() << "evdev " << row.evdev);
        SendKey(&frame, row.evdev, true);
        SendKey(&frame, row.evdev, false);
        EXPECT_EQ(m.Poll(), (Log{"down " + std::to_string(row.key), "up " + std::to_string(row.key)}));
    }
    EXPECT_EQ(std::size(EVDEV_KEYS), 129u) << "every mapped key but the menu key";
    // The menu key (Compose, and the Menu key of some keyboards) presses button 1.
    for (uint32_t evdev : {127u, 139u}) {
        SendKey(&frame, evdev, true);
        SendKey(&frame, evdev, false);
        EXPECT_EQ(m.Poll(), (Log{"bdown 1", "bup 1"}));
    }
}

} // namespace

// Writing back the percentage the threshold reads as (as the Joystick page does on every
// OK) keeps it; other percentages convert as before.
TEST(DirectXInput, ThresholdReadAndWrittenBackDoesNotCreepDown)
{
    InputMachine m;
    m.Start();
    struct Row {
        uint32_t write, stored, read;
    } rows[] = {{24, 31, 24}, {24, 31, 24}, {50, 63, 49}, {49, 63, 49}, {48, 60, 47}, {100, 127, 100}, {0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.write);
        uint32_t value = r.write;
        m.input->SetProperty(6, &value);
        EXPECT_EQ(m.settings.GetInt("DirectXInput", "JoystickThreshold", -1), static_cast<int32_t>(r.stored));
        m.input->GetProperty(6, &value);
        EXPECT_EQ(value, r.read);
    }
}
