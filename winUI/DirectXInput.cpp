// Host input into the emulated keyboard. Keys are DirectInput codes (PC scan code set 1,
// extended keys with bit 7 set) mapped to KeyNumbers by one table; the menu key is not a
// key of the machine but presses the mouse button the "MenuKey" setting names.
//
// Checks and limits: "MenuKey" and the button map accept only values
// that index their tables (0-7 and 0-3); Break is posted to the emulation thread and
// released 200000 ticks later by a scheduled message instead of a sleep on the user
// interface thread; the resynchronisation tracks the menu key's own state (it no longer
// presses the button again at each one) and releases a KeyNumber only when none of the
// codes that give it (Pause and Ctrl+Pause) is held; the joystick's 50 ms cache runs on
// the scheduler in both delivery modes.
#include "winUI/DirectXInput.h"

#include <QApplication>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "framework/Module.h"

namespace {

// Host key and mouse events gather in two buffers that a Qt event filter fills, and are drained
// into the machine's Keyboard record either by a scheduler event or by messages the filter posts.
// Initialise has to run before Connect, because the settings it reads decide which of the two
// routes Connect sets up. The arrays of held keys and buttons record what the machine has been
// told, so that a resynchronisation sends just the differences and a loss of focus releases just
// what is down. Joystick state is fetched when the machine asks for it, and keyboard lights travel
// the other way, from the machine to the host.
struct KeyRow {
    uint8_t code;
    uint8_t key;
};

// DirectInput key code -> KeyNumber.
constexpr KeyRow KEY_MAP[] = {
    {0x01, KEY_ESCAPE},      {0x02, KEY_1},           {0x03, KEY_2},           {0x04, KEY_3},
    {0x05, KEY_4},           {0x06, KEY_5},           {0x07, KEY_6},           {0x08, KEY_7},
    {0x09, KEY_8},           {0x0A, KEY_9},           {0x0B, KEY_0},           {0x0C, KEY_MINUS},
    {0x0D, KEY_EQUALS},      {0x0E, KEY_BACKSPACE},   {0x0F, KEY_TAB},         {0x10, KEY_Q},
    {0x11, KEY_W},           {0x12, KEY_E},           {0x13, KEY_R},           {0x14, KEY_T},
    {0x15, KEY_Y},           {0x16, KEY_U},           {0x17, KEY_I},           {0x18, KEY_O},
    {0x19, KEY_P},           {0x1A, KEY_LEFT_BRACKET}, {0x1B, KEY_RIGHT_BRACKET}, {0x1C, KEY_RETURN},
    {0x1D, KEY_LEFT_CTRL},   {0x1E, KEY_A},           {0x1F, KEY_S},           {0x20, KEY_D},
    {0x21, KEY_F},           {0x22, KEY_G},           {0x23, KEY_H},           {0x24, KEY_J},
    {0x25, KEY_K},           {0x26, KEY_L},           {0x27, KEY_SEMICOLON},   {0x28, KEY_APOSTROPHE},
    {0x29, KEY_GRAVE},       {0x2A, KEY_LEFT_SHIFT},  {0x2B, KEY_BACKSLASH},   {0x2C, KEY_Z},
    {0x2D, KEY_X},           {0x2E, KEY_C},           {0x2F, KEY_V},           {0x30, KEY_B},
    {0x31, KEY_N},           {0x32, KEY_M},           {0x33, KEY_COMMA},       {0x34, KEY_FULL_STOP},
    {0x35, KEY_SLASH},       {0x36, KEY_RIGHT_SHIFT}, {0x37, KEY_KEYPAD_STAR}, {0x38, KEY_LEFT_ALT},
    {0x39, KEY_SPACE},       {0x3A, KEY_CAPS_LOCK},   {0x3B, KEY_F1},          {0x3C, KEY_F2},
    {0x3D, KEY_F3},          {0x3E, KEY_F4},          {0x3F, KEY_F5},          {0x40, KEY_F6},
    {0x41, KEY_F7},          {0x42, KEY_F8},          {0x43, KEY_F9},          {0x44, KEY_F10},
    {0x45, KEY_NUM_LOCK},    {0x46, KEY_SCROLL_LOCK}, {0x47, KEY_KEYPAD_7},    {0x48, KEY_KEYPAD_8},
    {0x49, KEY_KEYPAD_9},    {0x4A, KEY_KEYPAD_MINUS}, {0x4B, KEY_KEYPAD_4},   {0x4C, KEY_KEYPAD_5},
    {0x4D, KEY_KEYPAD_6},    {0x4E, KEY_KEYPAD_PLUS}, {0x4F, KEY_KEYPAD_1},    {0x50, KEY_KEYPAD_2},
    {0x51, KEY_KEYPAD_3},    {0x52, KEY_KEYPAD_0},    {0x53, KEY_KEYPAD_POINT}, {0x56, KEY_EXTRA},
    {0x57, KEY_F11},         {0x58, KEY_F12},         {0x64, KEY_F13},         {0x65, KEY_F14},
    {0x66, KEY_F15},         {0x9C, KEY_KEYPAD_ENTER}, {0x9D, KEY_RIGHT_CTRL}, {0xB5, KEY_KEYPAD_SLASH},
    {0xB7, KEY_PRINT_SCREEN}, {0xC5, KEY_PAUSE},      {0xC6, KEY_PAUSE},       {0xB8, KEY_RIGHT_ALT},
    {0xC7, KEY_HOME},        {0xC8, KEY_UP},          {0xC9, KEY_PAGE_UP},     {0xCB, KEY_LEFT},
    {0xCD, KEY_RIGHT},       {0xCF, KEY_END},         {0xD0, KEY_DOWN},        {0xD1, KEY_PAGE_DOWN},
    {0xD2, KEY_INSERT},      {0xD3, KEY_DELETE},      {0xDD, KEY_MENU},        {0xDB, KEY_LEFT_WINDOWS},
    {0xDC, KEY_RIGHT_WINDOWS}, {0x90, KEY_PREVIOUS_TRACK}, {0x99, KEY_NEXT_TRACK}, {0xA0, KEY_MUTE},
    {0xA1, KEY_CALCULATOR},  {0xA2, KEY_PLAY_PAUSE},  {0xA4, KEY_MEDIA_STOP},  {0xAE, KEY_VOLUME_DOWN},
    {0xB0, KEY_VOLUME_UP},   {0xB2, KEY_WEB_HOME},    {0xDE, KEY_POWER},       {0xDF, KEY_SLEEP},
    {0xE3, KEY_WAKE},        {0xE5, KEY_WEB_SEARCH},  {0xE6, KEY_WEB_FAVOURITES}, {0xE7, KEY_WEB_REFRESH},
    {0xE8, KEY_WEB_STOP},    {0xE9, KEY_WEB_FORWARD}, {0xEA, KEY_WEB_BACK},    {0xEB, KEY_MY_COMPUTER},
    {0xEC, KEY_MAIL},        {0xED, KEY_MEDIA_SELECT},
};
// Stops the build when a row is added or dropped without this count being changed too.
static_assert(sizeof KEY_MAP / sizeof KEY_MAP[0] == 130);

// Turns the row list into a direct lookup at compile time. Codes without a row stay 0, which the
// resynchronisation takes as "no key"; if two rows had the same code, the later one would win.
struct KeyTable {
    uint8_t map[256] = {};
    constexpr KeyTable()
    {
        for (const KeyRow& row : KEY_MAP)
            map[row.code] = row.key;
    }
};
constexpr KeyTable KEY_TABLE;

// The constructor stores "this" as the owner in each record, so the plain function pointers in the
// records can find their object again.
DirectXInput* OwnerOf(InterfaceRecord* head)
{
    return static_cast<DirectXInput*>(head->owner);
}

// Event data is carried unsigned; movement to the left or up comes back as a negative number here,
// so 0xFFFFFFFB becomes -5.
int32_t Signed(uint32_t data)
{
    return static_cast<int32_t>(data);
}

} // namespace

// The class object is made on the first call and shared by all later ones, which avoids depending
// on the order in which static objects are constructed.
ComponentClass& DirectXInput::Class()
{
    static ComponentClass c(&MakeComponent<DirectXInput>, "DirectXInput");
    return c;
}

ComponentClassRecord* DirectXInput::GetClass()
{
    return Class().Record();
}

// The range check keeps the lookup inside its 256 entries. Code 0x1E gives KEY_A; 0x54, which has
// no row, and anything from 256 up give 0.
uint32_t DirectXInput::KeyNumberOf(uint32_t code)
{
    return code < 256 ? KEY_TABLE.map[code] : 0;
}

// With no light service passed in, Connect makes the host's own.
DirectXInput::DirectXInput() : DirectXInput(nullptr) {}

DirectXInput::DirectXInput(std::unique_ptr<HostLedService> leds) : m_leds(std::move(leds))
{
    // The records are filled by position, so the setter must stay before the getter. The lambdas
    // capture nothing, as they have to convert to plain function pointers; the object is reached
    // through the record's owner field.
    m_properties = {{sizeof m_properties, "DirectInputProperties", this},
                    [](PropertiesRecord* r, uint32_t index, const uint32_t* value) {
                        return OwnerOf(&r->head)->SetProperty(index, value);
                    },
                    [](PropertiesRecord* r, uint32_t index, uint32_t* value) {
                        return OwnerOf(&r->head)->GetProperty(index, value);
                    }};
    m_leds_record = {{sizeof m_leds_record, "KeyboardLeds", this},
                     [](KeyboardLedsRecord* r, uint32_t bits) { OwnerOf(&r->head)->SetLeds(bits); }};
    m_joystick_record = {{sizeof m_joystick_record, "Joystick", this},
                         [](JoystickRecord* r) { return OwnerOf(&r->head)->PollJoystick(); }};
    // The scheduler calls this through the record when polling is on. The record is a member, so
    // it has to be cancelled before the object goes away, which Disconnect does.
    m_poll_event = {{sizeof m_poll_event, "", this},
                    0,
                    [](EventRecord* r, uint32_t lateness) { return OwnerOf(&r->head)->PollEvent(lateness); }};
}

DirectXInput::~DirectXInput() = default;

// Prints only when the "Trace" setting is not 0. The arguments are still evaluated at the call, so
// they should stay cheap.
void DirectXInput::Trace(const char* format, ...)
{
    if (m_trace == 0)
        return;
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

int DirectXInput::Initialise()
{
    static const char* const BUTTON_KEYS[8] = {"MouseButton0", "MouseButton1", "MouseButton2", "MouseButton3",
                                               "MouseButton4", "MouseButton5", "MouseButton6", "MouseButton7"};
    // A value outside 0-3 leaves the default in place, so the map can be used later without a
    // further check: a setting of 5 for "MouseButton2" changes nothing.
    for (uint32_t n = 0; n < 8; ++n) {
        const int32_t value = GetInt(BUTTON_KEYS[n], m_button_map[n]);
        if (value >= 0 && value <= 3)
            m_button_map[n] = static_cast<uint8_t>(value);
    }
    const int32_t menu = GetInt("MenuKey", static_cast<int32_t>(m_menu_button));
    if (menu >= 0 && menu <= 7)
        m_menu_button = static_cast<uint32_t>(menu);
    m_joystick_enabled = static_cast<uint32_t>(GetInt("JoystickEnabled", 1));
    // A negative setting turns into a very large unsigned number, which PollJoystick caps; no
    // stick direction is then reported.
    m_joystick_threshold = static_cast<uint32_t>(GetInt("JoystickThreshold", 31));
    m_mouse_buffered = static_cast<uint32_t>(GetInt("MouseBuffered", 1));
    m_mouse_depth = static_cast<uint32_t>(std::clamp(GetInt("MouseBufferDepth", 64), 1, 4096));
    m_keyboard_depth = static_cast<uint32_t>(std::clamp(GetInt("KeyboardBufferDepth", 32), 1, 4096));
    // The interval is scaled by 2000 ticks, so the default of 10 gives 20000 ticks. The upper
    // limit gives 20000000, well inside 32 bits. Zero switches polling off and makes the filter's
    // messages deliver the input.
    m_poll_ticks = static_cast<uint32_t>(std::clamp(GetInt("PollInterval", 10), 0, 10000)) * 2000;
    m_polling = m_poll_ticks != 0 ? 1 : 0;
    // Goes through the setter, so the value read is also written back to the settings.
    SetWindowsKeyIsBreak(static_cast<uint32_t>(GetInt("WindowsKeyIsBreak", 0)));
    PublishInterface(&m_properties);
    PublishInterface(&m_joystick_record);
    PublishInterface(&m_leds_record);
    m_trace = static_cast<uint32_t>(GetInt("Trace", 0));
    return 1;
}

// Finds the peers, starts the poll event and attaches to the main window. When a required peer is
// missing it answers 0 before anything has been scheduled or attached.
int DirectXInput::Connect()
{
    // Polling needs the scheduler; without polling it is not used.
    const PeerLookup scheduler = m_polling != 0 ? Required(m_scheduler, "Scheduler") : Optional(m_scheduler, "Scheduler");
    if (FindPeers({Required(m_keyboard_record, "Keyboard"), scheduler, Required(m_winui, "WinUI")}) == 0)
        return 0;
    if (m_polling != 0)
        m_scheduler->AddEvent(m_scheduler, &m_poll_event, m_poll_ticks);
    // A service given to the constructor is kept, and so is the one made by an earlier Connect.
    if (m_leds == nullptr)
        m_leds = MakeHostLedService();
    AttachDevices(m_winui->FrameWindow != nullptr ? m_winui->FrameWindow(m_winui) : nullptr);
    return 1;
}

// Clearing the keyboard record first turns the reading and message paths into no-ops, since they
// test it before use.
int DirectXInput::Disconnect()
{
    m_keyboard_record = nullptr;
    // The event must be cancelled while the scheduler pointer is still set. The test on polling
    // matches the one in Connect, so an event that was not added is not cancelled.
    if (m_scheduler != nullptr && m_polling != 0)
        m_scheduler->CancelEvent(m_scheduler, &m_poll_event);
    m_scheduler = nullptr;
    ReleaseDevices();
    m_winui = nullptr;
    return 1;
}

// Forgets what was held without sending any KeyUp or ButtonUp. Attached devices, the saved lock
// states and the settings stay as they are.
int DirectXInput::Reset()
{
    std::fill(std::begin(m_key_down), std::end(m_key_down), 0);
    std::fill(std::begin(m_button_down), std::end(m_button_down), 0);
    std::fill(std::begin(m_last_buttons), std::end(m_last_buttons), 0);
    m_last_x = m_last_y = m_last_z = 0;
    m_menu_down = false;
    return 1;
}

// In the fallback the work is finished before Post returns, on the caller's thread. Callers
// therefore set their own state first, as SetActive does with its acquired flags.
void DirectXInput::Post(uint32_t a, uint32_t b)
{
    // Without an emulation thread to post to, the work is done here.
    if (PostMessageToSelf(a, b) == 0)
        Message(a, b);
}

// Does the work that Post and the filter's notifications hand over. The second argument carries
// nothing for these messages.
void DirectXInput::Message(uint32_t a, uint32_t)
{
    switch (a) {
    case MESSAGE_READ_KEYBOARD:
        ReadKeyboard();
        break;
    case MESSAGE_READ_MOUSE:
        if (m_mouse_buffered != 0)
            ReadMouse();
        else
            ReadMouseState();
        break;
    // Keyboard and mouse buttons are both compared with the host's present state, as either may
    // have changed while the window was inactive.
    case MESSAGE_RESYNC:
        ResyncKeyboard();
        ReadMouseState();
        break;
    case MESSAGE_RELEASE_ALL:
        if (m_keyboard_record == nullptr)
            break;
        // Only keys marked as down get a KeyUp. The mark is cleared with it, so a second release
        // message sends nothing more.
        for (uint32_t key = 0; key < KEY_TABLE_SIZE; ++key)
            if (m_key_down[key] != 0) {
                m_key_down[key] = 0;
                m_keyboard_record->KeyUp(m_keyboard_record, key);
            }
        for (uint32_t button = 0; button < 4; ++button)
            if (m_button_down[button] != 0) {
                m_button_down[button] = 0;
                m_keyboard_record->ButtonUp(m_keyboard_record, static_cast<uint8_t>(button));
            }
        // The menu key's mouse button was among those just released. Were this flag left set, the
        // next resynchronisation would send a further release for it.
        m_menu_down = false;
        break;
    case MESSAGE_BREAK_DOWN:
        if (m_keyboard_record == nullptr)
            break;
        // This press is not entered in the held keys, so neither a release of all keys nor a
        // resynchronisation ends it; the delayed message does.
        m_keyboard_record->KeyDown(m_keyboard_record, KEY_PAUSE);
        // Without a scheduler, or if it refuses the message, the key is released at once so that
        // it cannot stay down.
        if (m_scheduler == nullptr ||
            m_scheduler->PostMessageDelayed(m_scheduler, BREAK_TICKS, Record(), MESSAGE_BREAK_UP, 0) == 0)
            m_keyboard_record->KeyUp(m_keyboard_record, KEY_PAUSE);
        break;
    case MESSAGE_BREAK_UP:
        // Disconnect may have cleared the record while this message was waiting.
        if (m_keyboard_record != nullptr)
            m_keyboard_record->KeyUp(m_keyboard_record, KEY_PAUSE);
        break;
    default:
        break;
    }
}

// With delivery off, ReadKeyboard still empties the buffer but passes nothing on, so old
// keystrokes do not arrive in a burst when it is switched on again.
void DirectXInput::SetKeyboardActive(int flag)
{
    m_keyboard_delivery = flag != 0 ? 1 : 0;
}

// Bit 0 lets buttons through, bit 1 movement and bit 2 the wheel; a mask of 5 passes buttons and
// wheel but no movement.
void DirectXInput::SetMouseEventMask(uint32_t mask)
{
    m_mouse_mask = mask;
}

// Does nothing until devices are attached and a filter exists. SetActive drops exclusive mode on
// both gaining and losing focus, so it has to be asked for again afterwards.
void DirectXInput::SetMouseExclusive(int mode)
{
    if (!HaveDevices() || m_filter == nullptr)
        return;
    m_filter->SetExclusive(mode != 0);
}

void DirectXInput::SendBreak()
{
    if (m_keyboard_record != nullptr)
        Post(MESSAGE_BREAK_DOWN, 0);
}

// On activation it saves the host's lock states, marks the devices acquired and asks for a
// resynchronisation. On deactivation it puts the saved lights back, stops reading and releases
// everything held.
void DirectXInput::SetActive(int on)
{
    if (m_keyboard_record == nullptr)
        return;
    if (on != 0) {
        // Stays all false when there is no light service. One copy is what deactivation restores,
        // the other tracks what was last sent.
        bool locks[3] = {};
        if (m_leds != nullptr)
            m_leds->GetLocks(&locks[0], &locks[1], &locks[2]);
        std::copy(locks, locks + 3, m_saved_locks);
        std::copy(locks, locks + 3, m_sent_locks);
        if (m_filter != nullptr)
            m_filter->SetExclusive(false);
        m_keyboard_acquired = HaveDevices() ? 1 : 0;
        m_mouse_acquired = HaveDevices() ? 1 : 0;
        Post(MESSAGE_RESYNC, 0);
        return;
    }
    // Must come before the window is given up, so that other programs find the lock lights as they
    // were at activation.
    SetHostLeds(m_saved_locks[0], m_saved_locks[1], m_saved_locks[2]);
    m_keyboard_acquired = 0;
    m_mouse_acquired = 0;
    if (m_filter != nullptr)
        m_filter->SetExclusive(false);
    // Keys released while another window has the keyboard are never seen.
    m_keyboard.Clear();
    // Queued events are thrown away as well, so movement from before the switch is not replayed on
    // return.
    m_mouse.Clear();
    Post(MESSAGE_RELEASE_ALL, 0);
}

// Sets up input for one window, falling back to the main window when given none. The filter is
// made once and attached again on later calls, keeping its pointers to the two buffers.
void DirectXInput::AttachDevices(QWidget* window)
{
    if (window == nullptr && m_winui != nullptr && m_winui->FrameWindow != nullptr)
        window = m_winui->FrameWindow(m_winui);
    m_window = window;
    m_keyboard.SetDepth(m_keyboard_depth);
    m_mouse.SetDepth(m_mouse_depth);
    // Only buffered mode scales the wheel by the host's granularity; otherwise the divisor keeps
    // the value it had.
    if (m_mouse_buffered != 0)
        m_wheel_divisor = HostMouse::GRANULARITY;
    // An event filter needs a QApplication. Without one, as in a program with no user interface,
    // the rest of the set-up still runs.
    if (qApp != nullptr) {
        if (m_filter == nullptr)
            m_filter = std::make_unique<HostInputFilter>(&m_keyboard, &m_mouse);
        // In the main window the picture is the view; a full-screen window is all picture.
        QWidget* frame = m_winui != nullptr && m_winui->FrameWindow != nullptr ? m_winui->FrameWindow(m_winui) : nullptr;
        QWidget* view = m_winui != nullptr && m_winui->ViewWindow != nullptr ? m_winui->ViewWindow(m_winui) : nullptr;
        m_filter->Attach(window, window != nullptr && window == frame ? view : window);
        // The kind is used directly as the message number, so the filter's kinds have to agree
        // with the MESSAGE_ constants. When polling, the callback is removed so that input is not
        // delivered by both routes.
        if (m_polling == 0)
            m_filter->SetNotify([this](int kind) { PostMessageToSelf(static_cast<uint32_t>(kind), 0); });
        else
            m_filter->SetNotify(nullptr);
    }
    m_attached = true;
    m_joystick.Open();  // a missing joystick is silent
}

// The filter is detached before the buffers are cleared, so it cannot put new events into them
// afterwards.
void DirectXInput::ReleaseDevices()
{
    m_keyboard_acquired = 0;
    m_mouse_acquired = 0;
    if (m_filter != nullptr)
        m_filter->Detach();
    m_keyboard.Clear();
    m_mouse.Clear();
    m_joystick.Close();
    m_attached = false;
    m_window = nullptr;
}

void DirectXInput::SetWindowsKeyIsBreak(uint32_t flag)
{
    // Kept and written; the desktop keeps its Super key whatever the flag says.
    m_windows_key_is_break = flag;
    SetInt("WindowsKeyIsBreak", static_cast<int32_t>(flag));
}

// Expects a keyboard record; callers check for it. The held state is noted so that a release of
// all buttons can undo the press, and numbers from 4 up are ignored because the array ends there.
void DirectXInput::Press(uint32_t button, bool down)
{
    if (button >= 4)
        return;
    m_button_down[button] = down ? 1 : 0;
    if (down)
        m_keyboard_record->ButtonDown(m_keyboard_record, static_cast<uint8_t>(button));
    else
        m_keyboard_record->ButtonUp(m_keyboard_record, static_cast<uint8_t>(button));
}

// Drains the buffer in batches until a read brings nothing, forwarding each change and noting it
// in the held keys.
void DirectXInput::ReadKeyboard()
{
    if (m_keyboard_acquired == 0 || m_keyboard_record == nullptr)
        return;
    InputEvent batch[BATCH];
    for (;;) {
        uint32_t taken = 0;
        if (m_keyboard.Read(batch, BATCH, &taken) == ReadStatus::Overflow) {
            // What was lost cannot be replayed: drop the rest and start from the state.
            while (taken != 0)
                m_keyboard.Read(batch, BATCH, &taken);
            if (m_keyboard_delivery != 0) {
                ConsolePrintf("Keyboard buffer overflowed\n");
                ResyncKeyboard();
            }
            return;
        }
        if (taken == 0)
            return;
        // Continues rather than returns, so the buffer is emptied even though nothing is
        // delivered.
        if (m_keyboard_delivery == 0)
            continue;
        for (uint32_t i = 0; i < taken; ++i) {
            const uint32_t code = batch[i].offset & 0xFF;
            // Bit 7 of the data is set for a press and clear for a release, as in DirectInput.
            const bool pressed = (batch[i].data & 0x80) != 0;
            if (code == MENU_KEY_CODE) {
                m_menu_down = pressed;
                Press(m_button_map[m_menu_button], pressed);
                continue;
            }
            const uint32_t key = KeyNumberOf(code);
            // Used in the trace only: the low 31 bits of the record's address, which tell
            // keyboards apart in the output.
            const int identity = static_cast<int>(reinterpret_cast<uintptr_t>(m_keyboard_record) & 0x7FFFFFFF);
            if (pressed) {
                Trace("DI keydown %d, %d\n", identity, key);
                m_keyboard_record->KeyDown(m_keyboard_record, key);
            } else {
                Trace("DI keyup %d, %d\n", identity, key);
                m_keyboard_record->KeyUp(m_keyboard_record, key);
            }
            // Has to follow every key sent, as the resynchronisation and the release of all keys
            // trust this array.
            m_key_down[key] = pressed ? 1 : 0;
        }
    }
}

// Brings the machine into line with the host's key state, sending an event only where the two
// differ.
void DirectXInput::ResyncKeyboard()
{
    if (!HaveDevices() || m_keyboard_record == nullptr)
        return;
    uint8_t state[256];
    m_keyboard.State(state);
    // A KeyNumber is held when any code that gives it is (Pause and Ctrl+Pause share one).
    uint8_t held[KEY_TABLE_SIZE] = {};
    // Unmapped codes all land in entry 0, which the second loop skips.
    for (uint32_t code = 0; code < 256; ++code)
        if (code != MENU_KEY_CODE && (state[code] & 0x80) != 0)
            held[KeyNumberOf(code)] = 1;
    for (uint32_t code = 0; code < 256; ++code) {
        const uint32_t key = KeyNumberOf(code);
        if (key == 0 || code == MENU_KEY_CODE)
            continue;
        // With Ctrl+Pause (0xC6) held and Pause (0xC5) up, the shared entry is 1, so the idle code
        // does not release the key. After the first code has sent its change, the second finds the
        // mark already updated and sends nothing.
        if (held[key] != 0 && m_key_down[key] == 0) {
            m_keyboard_record->KeyDown(m_keyboard_record, key);
            m_key_down[key] = 1;
        } else if (held[key] == 0 && m_key_down[key] != 0) {
            m_keyboard_record->KeyUp(m_keyboard_record, key);
            m_key_down[key] = 0;
        }
    }
    const bool menu = (state[MENU_KEY_CODE] & 0x80) != 0;
    if (menu != m_menu_down) {
        m_menu_down = menu;
        Press(m_button_map[m_menu_button], menu);
    }
}

// Drains the mouse buffer in order, so movement and clicks reach the machine in the sequence in
// which they happened.
void DirectXInput::ReadMouse()
{
    if (m_mouse_acquired == 0 || m_keyboard_record == nullptr)
        return;
    InputEvent batch[BATCH];
    for (;;) {
        uint32_t taken = 0;
        const ReadStatus status = m_mouse.Read(batch, BATCH, &taken);
        for (uint32_t i = 0; i < taken; ++i) {
            const InputEvent& e = batch[i];
            if (e.offset == MouseOffset::X || e.offset == MouseOffset::Y) {
                if ((m_mouse_mask & 2) == 0)
                    continue;
                int32_t dx = 0, dy = 0;
                (e.offset == MouseOffset::X ? dx : dy) = Signed(e.data);
                const uint32_t partner = e.offset == MouseOffset::X ? MouseOffset::Y : MouseOffset::X;
                // The two axes of one movement share a sequence number and are sent as a single
                // diagonal step: X +5 and Y -3, both with sequence 7, become one MouseMove(5, -3).
                // A pair split between two batches goes out as two moves with the same total.
                if (i + 1 < taken && batch[i + 1].offset == partner && batch[i + 1].sequence == e.sequence) {
                    (partner == MouseOffset::X ? dx : dy) = Signed(batch[i + 1].data);
                    ++i;
                }
                Trace("DI mousemove  %d, %d\n", dx, dy);
                m_keyboard_record->MouseMove(m_keyboard_record, dx, dy);
            } else if (e.offset == MouseOffset::Z) {
                if ((m_mouse_mask & 4) == 0)
                    continue;
                // Whole-number division towards zero, so a turn smaller than the divisor gives 0.
                // Both sides must be signed, or turning backwards would become a huge positive
                // number.
                const int32_t delta = Signed(e.data) / static_cast<int32_t>(m_wheel_divisor);
                Trace("DI mousescroll %d\n", delta);
                m_keyboard_record->MouseWheel(m_keyboard_record, delta);
            } else if (e.offset >= MouseOffset::BUTTON0 && e.offset <= MouseOffset::BUTTON7) {
                if ((m_mouse_mask & 1) == 0)
                    continue;
                const uint32_t button = m_button_map[e.offset - MouseOffset::BUTTON0];
                const bool pressed = (e.data & 0x80) != 0;
                Trace(pressed ? "DI mousedown %d\n" : "DI mouseup %d\n", button);
                Press(button, pressed);
            } else {
                ConsolePrintf("Unexpected mouse event %d", e.offset);
            }
        }
        // Unlike the keyboard, the events that came with an overflow have already been passed on
        // by now; reading just stops there.
        if (taken == 0 || status == ReadStatus::Overflow)
            return;
    }
}

// Works from the mouse's current state instead of its queued events. It serves unbuffered mode,
// and in buffered mode the resynchronisation of the buttons.
void DirectXInput::ReadMouseState()
{
    if (!HaveDevices() || m_keyboard_record == nullptr)
        return;
    int32_t x = 0, y = 0, z = 0;
    uint8_t buttons[8];
    m_mouse.State(&x, &y, &z, buttons);
    // In buffered mode movement and wheel arrive through ReadMouse, so sending them here would
    // count them twice.
    if (m_mouse_buffered == 0) {
        if ((m_mouse_mask & 2) != 0 && (x != 0 || y != 0))
            m_keyboard_record->MouseMove(m_keyboard_record, x, y);
        if ((m_mouse_mask & 4) != 0 && z != 0)
            m_keyboard_record->MouseWheel(m_keyboard_record, z / static_cast<int32_t>(m_wheel_divisor));
    }
    if ((m_mouse_mask & 1) != 0)
        for (uint32_t n = 0; n < 8; ++n)
            if (buttons[n] != m_last_buttons[n])
                Press(m_button_map[n], (buttons[n] & 0x80) != 0);
    std::copy(buttons, buttons + 8, m_last_buttons);
    m_last_x = x;
    m_last_y = y;
    m_last_z = z;
}

// Takes the lights in the order caps, num, scroll, which is also the order of the saved and sent
// arrays. Answers 1 only if all three lights were set.
uint32_t DirectXInput::SetHostLeds(uint32_t caps, uint32_t num, uint32_t scroll)
{
    if (!HaveDevices() || m_leds == nullptr)
        return 0;
    bool done = m_leds->SetLight("Num Lock", num != 0);
    // The compound form, unlike &&, still tries the remaining lights after one has failed.
    done &= m_leds->SetLight("Caps Lock", caps != 0);
    done &= m_leds->SetLight("Scroll Lock", scroll != 0);
    m_sent_locks[0] = caps != 0;
    m_sent_locks[1] = num != 0;
    m_sent_locks[2] = scroll != 0;
    return done ? 1 : 0;
}

// Bit 0 is Caps Lock, bit 1 Num Lock and bit 2 Scroll Lock; 5 lights Caps and Scroll.
uint32_t DirectXInput::SetLeds(uint32_t bits)
{
    return SetHostLeds(bits & 1, bits & 2, bits & 4);
}

// The answer is active low: bits 0 and 1 clear for negative and positive Y, bits 2 and 3 for
// negative and positive X, bit 4 for either button. At rest it is 0x7F, while 0xFF means no
// joystick or a disabled one.
uint32_t DirectXInput::PollJoystick()
{
    if (m_joystick_enabled == 0 || !m_joystick.IsOpen())
        return 0xFF;
    const uint64_t now = m_scheduler != nullptr ? m_scheduler->GetTime(m_scheduler) : 0;
    // Repeated reads inside the window get the stored answer. Without a scheduler there is no
    // clock to measure by, so the device is polled at each call.
    if (m_joystick_read && m_scheduler != nullptr && now - m_joystick_time < JOYSTICK_TICKS)
        return m_joystick_state;
    m_joystick_read = true;
    // Noted before the poll, so a failing device is not retried until the window has passed
    // either.
    m_joystick_time = now;
    if (!m_joystick.Poll())
        return m_joystick_state;
    const int32_t x = m_joystick.X(), y = m_joystick.Y();
    // Both axes at -127 together are answered as a centred stick rather than as a diagonal.
    if (x == -127 && y == -127)
        return 0x7F;
    // The cap keeps the value positive when signed, as the tests below negate it. With the default
    // of 31, X at -50 and Y at 0 give 0x7B, while X at 31 exactly still counts as centred.
    const auto threshold = static_cast<int32_t>(std::min<uint32_t>(m_joystick_threshold, 0x7FFFFFFF));
    uint32_t state = 0x7F;
    if (x < -threshold)
        state &= ~4u;
    if (x > threshold)
        state &= ~8u;
    if (y < -threshold)
        state &= ~1u;
    if (y > threshold)
        state &= ~2u;
    if (m_joystick.Button(0) || m_joystick.Button(1))
        state &= ~0x10u;
    m_joystick_state = state;
    return state;
}

// Answers the delay until the next poll, so the event keeps repeating at the fixed interval. The
// lateness is not used to shorten it.
uint32_t DirectXInput::PollEvent(uint32_t)
{
    ReadKeyboard();
    // ReadMouse tests the acquired flag itself; ReadMouseState does not, because the
    // resynchronisation uses it too, so the test is made here.
    if (m_mouse_buffered != 0)
        ReadMouse();
    else if (m_mouse_acquired != 0)
        ReadMouseState();
    return m_poll_ticks;
}

// Applies a change at once and stores it in the settings. It answers 1 in all cases, so a null
// pointer, an unknown index or a value out of range is ignored without the caller being told.
uint32_t DirectXInput::SetProperty(uint32_t index, const uint32_t* value)
{
    if (value == nullptr)
        return 1;
    const uint32_t v = *value;
    switch (index) {
    case 0:
        if (v <= 7) {
            m_menu_button = v;
            SetInt("MenuKey", static_cast<int32_t>(v));
        }
        break;
    case 1:
    case 2:
    case 3:
        if (v <= 3) {
            static const char* const KEYS[3] = {"MouseButton0", "MouseButton1", "MouseButton2"};
            // Properties 1-3 cover the first three buttons, hence the offset of one; the other
            // five can be mapped through the settings alone.
            m_button_map[index - 1] = static_cast<uint8_t>(v);
            SetInt(KEYS[index - 1], static_cast<int32_t>(v));
        }
        break;
    case 4:
        SetWindowsKeyIsBreak(v);
        break;
    case 5:
        m_joystick_enabled = v;
        SetInt("JoystickEnabled", static_cast<int32_t>(v));
        break;
    case 6:
        // The percentage this threshold reads as leaves it alone: both conversions
        // truncate, so writing back what the Joystick page read would lower it each time.
        if (v != static_cast<uint64_t>(m_joystick_threshold) * 100 / 127)
            m_joystick_threshold =
                static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(v) * 127 / 100, 0x7FFFFFFF));
        SetInt("JoystickThreshold", static_cast<int32_t>(m_joystick_threshold));
        break;
    default:
        break;
    }
    return 1;
}

// An unknown index leaves the caller's value untouched and still answers 1, so the caller should
// set it beforehand.
uint32_t DirectXInput::GetProperty(uint32_t index, uint32_t* value)
{
    if (value == nullptr)
        return 1;
    switch (index) {
    case 0: *value = m_menu_button; break;
    case 1:
    case 2:
    case 3: *value = m_button_map[index - 1]; break;
    case 4: *value = m_windows_key_is_break; break;
    case 5: *value = m_joystick_enabled; break;
    case 6: *value = static_cast<uint32_t>(static_cast<uint64_t>(m_joystick_threshold) * 100 / 127); break;
    default: break;
    }
    return 1;
}
