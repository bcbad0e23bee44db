// DirectXInput ("DirectXInput"): the host keyboard, mouse and first joystick fed into the
// emulated keyboard's "Keyboard" record. Keys arrive as DirectInput key codes and are
// mapped to KeyNumbers; mouse movement, buttons (through a button map) and the wheel
// become the record's mouse operations. It publishes "KeyboardLeds" (the guest's lock
// lights back to the host keyboard), "Joystick" (a byte of switch bits) and
// "DirectInputProperties".
//
// Input reaches the machine on the emulation thread only: by a scheduled poll every
// "PollInterval" ms, or with "PollInterval" 0 by a message the event filter posts for
// each event. The host devices (HostInputDevices.h) fill queues on the user-interface
// thread.
//
// Lifecycle: Initialise reads the "DirectXInput" settings and publishes the records;
// Connect needs "Keyboard", "WinUI" and (when polling) "Scheduler", and attaches the
// devices to the main window; SetActive(1) from the view starts delivery; Reset
// forgets what is held; Disconnect stops the poll and releases the devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "chips/KeyboardBase.h"
#include "framework/Component.h"
#include "framework/Scheduler.h"
#include "winUI/HostComponents.h"
#include "winUI/HostInputDevices.h"
#include "winUI/HostJoystick.h"
#include "winUI/HostLeds.h"
#include "winUI/PageOwners.h"
#include "winUI/WinUIRecords.h"

// "Joystick": the switch byte (bit 0 up, 1 down, 2 left, 3 right, 4 fire; a pressed
// switch reads 0; 0xFF without a joystick).
struct JoystickRecord {
    InterfaceRecord head;
    uint32_t (*Poll)(JoystickRecord* record);
};

class DirectXInput : public Component, public HostInput {
public:
    // DirectInput's menu key code.
    static constexpr uint32_t MENU_KEY_CODE = 0xDD;
    static constexpr uint32_t BATCH = 16;
    static constexpr uint32_t JOYSTICK_TICKS = 100000;
    static constexpr uint32_t BREAK_TICKS = 200000;

    // Messages to itself.
    static constexpr uint32_t MESSAGE_READ_KEYBOARD = 0;
    static constexpr uint32_t MESSAGE_READ_MOUSE = 1;
    static constexpr uint32_t MESSAGE_RESYNC = 2;
    static constexpr uint32_t MESSAGE_RELEASE_ALL = 3;
    static constexpr uint32_t MESSAGE_BREAK_DOWN = 4;
    static constexpr uint32_t MESSAGE_BREAK_UP = 5;

    DirectXInput();
    // Lights through the given service.
    explicit DirectXInput(std::unique_ptr<HostLedService> leds);
    ~DirectXInput() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;
    void Message(uint32_t a, uint32_t b) override;

    // HostInput: the view, on the user-interface thread.
    void SetKeyboardActive(int flag) override;
    void SetMouseEventMask(uint32_t mask) override;
    void SetMouseExclusive(int mode) override;
    void SendBreak() override;
    void SetActive(int on) override;
    void ReleaseDevices() override;
    void AttachDevices(QWidget* window) override;

    void SetWindowsKeyIsBreak(uint32_t flag);
    void ReadKeyboard();
    void ResyncKeyboard();
    void ReadMouse();
    void ReadMouseState();
    uint32_t SetHostLeds(uint32_t caps, uint32_t num, uint32_t scroll);
    uint32_t SetLeds(uint32_t bits);
    uint32_t PollJoystick();
    uint32_t PollEvent(uint32_t lateness);
    uint32_t SetProperty(uint32_t index, const uint32_t* value);
    uint32_t GetProperty(uint32_t index, uint32_t* value);

    // The DirectInput key code's KeyNumber; 0 for none.
    static uint32_t KeyNumberOf(uint32_t code);

    HostKeyboard& Keyboard() { return m_keyboard; }
    HostMouse& Mouse() { return m_mouse; }
    HostJoystick& Joystick() { return m_joystick; }
    HostInputFilter* Filter() const { return m_filter.get(); }
    HostLedService* Leds() const { return m_leds.get(); }
    uint32_t Polling() const { return m_polling; }
    bool KeyHeld(uint32_t key) const { return key < KEY_TABLE_SIZE && m_key_down[key] != 0; }
    uint32_t WheelDivisor() const { return m_wheel_divisor; }

private:
    bool HaveDevices() const { return m_attached; }
    void Post(uint32_t a, uint32_t b);
    void Press(uint32_t button, bool down);
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    PropertiesRecord m_properties;
    KeyboardLedsRecord m_leds_record;
    JoystickRecord m_joystick_record;
    EventRecord m_poll_event;

    QWidget* m_window = nullptr;
    bool m_attached = false;
    uint32_t m_trace = 0;
    uint32_t m_joystick_enabled = 1;
    uint32_t m_joystick_threshold = 31;
    KeyboardRecord* m_keyboard_record = nullptr;
    WinUIRecord* m_winui = nullptr;
    uint32_t m_polling = 1;
    SchedulerRecord* m_scheduler = nullptr;
    // Set by the user interface, read by the emulation thread.
    std::atomic<uint32_t> m_keyboard_acquired{0};
    std::atomic<uint32_t> m_mouse_acquired{0};
    uint32_t m_mouse_depth = 64;
    uint32_t m_keyboard_depth = 32;
    uint32_t m_windows_key_is_break = 0;
    uint32_t m_wheel_divisor = 1;

    uint8_t m_key_down[KEY_TABLE_SIZE] = {};
    uint8_t m_button_down[4] = {};
    uint8_t m_button_map[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    uint32_t m_menu_button = 1;
    bool m_menu_down = false;
    int32_t m_last_x = 0, m_last_y = 0, m_last_z = 0;
    uint8_t m_last_buttons[8] = {};
    std::atomic<uint32_t> m_keyboard_delivery{1};
    std::atomic<uint32_t> m_mouse_mask{7};
    uint32_t m_mouse_buffered = 1;
    uint32_t m_poll_ticks = 20000;
    bool m_saved_locks[3] = {};  // caps, num, scroll
    bool m_sent_locks[3] = {};
    uint32_t m_joystick_state = 0x7F;
    uint64_t m_joystick_time = 0;
    bool m_joystick_read = false;

    HostKeyboard m_keyboard;
    HostMouse m_mouse;
    HostJoystick m_joystick;
    std::unique_ptr<HostInputFilter> m_filter;
    std::unique_ptr<HostLedService> m_leds;

    // The Keyboard/Mouse and Joystick pages' owner, made with the first input component.
    PageOwnerHold<InputPageOwner> m_page_owner;
};
