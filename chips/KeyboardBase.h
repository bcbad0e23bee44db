// KeyboardBase: the base of the emulated keyboard-and-mouse devices (the Archimedes
// serial keyboard, the PS/2 ports). It publishes "Keyboard", through which the host
// input delivers keys, mouse movement, buttons and the wheel; claims IRQ line 15
// (receive full) and line 14 (transmit empty, which the chip models drive themselves);
// binds the host's optional "KeyboardLeds"; and gives the subclasses the byte ring and
// the pacing by which bytes reach the guest at most one per 10000 ticks.
//
// Lifecycle: Initialise publishes "Keyboard"; Connect needs "IRQInterrupt" (0 without
// it, nothing claimed), claims both lines and looks up "KeyboardLeds"; Disconnect
// releases the lines it claimed and forgets both records.
//
// Threads: the emulation thread only (the front end posts its input to itself first).
#pragma once

#include <cstdint>

#include "chips/InterruptLine.h"
#include "framework/Component.h"
#include "framework/Scheduler.h"

// A key of the host's PC keyboard. The front end sends KEY_FIRST to KEY_LAST; anything
// else is ignored.
enum KeyNumber : uint32_t {
    KEY_ESCAPE = 0x01,
    KEY_F1 = 0x02, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10,
    KEY_F11 = 0x0C, KEY_F12 = 0x0D,
    KEY_PRINT_SCREEN = 0x0E,
    KEY_SCROLL_LOCK = 0x0F,
    KEY_PAUSE = 0x10,
    KEY_F13 = 0x11, KEY_F14, KEY_F15,
    KEY_GRAVE = 0x14,
    KEY_1 = 0x15, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    KEY_0 = 0x1E,
    KEY_MINUS = 0x1F,
    KEY_EQUALS = 0x20,
    KEY_BACKSPACE = 0x21,
    KEY_TAB = 0x22,
    KEY_Q = 0x23, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P,
    KEY_LEFT_BRACKET = 0x2D,
    KEY_RIGHT_BRACKET = 0x2E,
    KEY_EXTRA = 0x2F,  // the 102nd key, beside left Shift
    KEY_LEFT_CTRL = 0x30,
    KEY_A = 0x31, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L,
    KEY_SEMICOLON = 0x3A,
    KEY_APOSTROPHE = 0x3B,
    KEY_RETURN = 0x3C,
    KEY_LEFT_SHIFT = 0x3D,
    KEY_Z = 0x3E, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M,
    KEY_COMMA = 0x45,
    KEY_FULL_STOP = 0x46,
    KEY_SLASH = 0x47,
    KEY_RIGHT_SHIFT = 0x48,
    KEY_CAPS_LOCK = 0x49,
    KEY_LEFT_ALT = 0x4A,
    KEY_SPACE = 0x4B,
    KEY_RIGHT_ALT = 0x4C,
    KEY_RIGHT_CTRL = 0x4D,
    KEY_INSERT = 0x4E,
    KEY_HOME = 0x4F,
    KEY_PAGE_UP = 0x50,
    KEY_DELETE = 0x51,
    KEY_END = 0x52,
    KEY_PAGE_DOWN = 0x53,
    KEY_UP = 0x54,
    KEY_LEFT = 0x55,
    KEY_DOWN = 0x56,
    KEY_RIGHT = 0x57,
    KEY_NUM_LOCK = 0x58,
    KEY_KEYPAD_SLASH = 0x59,
    KEY_KEYPAD_STAR = 0x5A,
    KEY_BACKSLASH = 0x5B,
    KEY_KEYPAD_7 = 0x5C, KEY_KEYPAD_8, KEY_KEYPAD_9,
    KEY_KEYPAD_MINUS = 0x5F,
    KEY_KEYPAD_4 = 0x60, KEY_KEYPAD_5, KEY_KEYPAD_6,
    KEY_KEYPAD_PLUS = 0x63,
    KEY_KEYPAD_1 = 0x64, KEY_KEYPAD_2, KEY_KEYPAD_3,
    KEY_KEYPAD_ENTER = 0x67,
    KEY_KEYPAD_0 = 0x68,
    KEY_KEYPAD_POINT = 0x69,
    KEY_MENU = 0x6A,
    KEY_LEFT_WINDOWS = 0x6B,
    KEY_RIGHT_WINDOWS = 0x6C,
    KEY_PREVIOUS_TRACK = 0x6D,
    KEY_NEXT_TRACK = 0x6E,
    KEY_MUTE = 0x6F,
    KEY_CALCULATOR = 0x70,
    KEY_PLAY_PAUSE = 0x71,
    KEY_MEDIA_STOP = 0x72,
    KEY_VOLUME_DOWN = 0x73,
    KEY_VOLUME_UP = 0x74,
    KEY_WEB_HOME = 0x75,
    KEY_POWER = 0x76,
    KEY_SLEEP = 0x77,
    KEY_WAKE = 0x78,
    KEY_WEB_SEARCH = 0x79,
    KEY_WEB_FAVOURITES = 0x7A,
    KEY_WEB_REFRESH = 0x7B,
    KEY_WEB_STOP = 0x7C,
    KEY_WEB_FORWARD = 0x7D,
    KEY_WEB_BACK = 0x7E,
    KEY_MY_COMPUTER = 0x7F,
    KEY_MAIL = 0x80,
    KEY_MEDIA_SELECT = 0x81,

    KEY_FIRST = KEY_ESCAPE,
    KEY_LAST = KEY_MEDIA_SELECT,
    KEY_TABLE_SIZE = 0x82,  // tables indexed by KeyNumber
};

constexpr bool IsKeyNumber(uint32_t key)
{
    return key >= KEY_FIRST && key <= KEY_LAST;
}

// "Keyboard": the host input's way in. Every operation forwards to the keyboard's
// virtual operation of the same name; a key outside KEY_FIRST..KEY_LAST is dropped.
struct KeyboardRecord {
    InterfaceRecord head;
    void (*KeyDown)(KeyboardRecord* record, uint32_t key);
    void (*KeyUp)(KeyboardRecord* record, uint32_t key);
    // Host movement, y positive downwards.
    void (*MouseMove)(KeyboardRecord* record, int32_t dx, int32_t dy);
    // 0 left, 1 middle, 2 right.
    void (*ButtonDown)(KeyboardRecord* record, uint8_t button);
    void (*ButtonUp)(KeyboardRecord* record, uint8_t button);
    void (*MouseWheel)(KeyboardRecord* record, int32_t delta);
};

// "KeyboardLeds" (published by the front end's input component; optional): the host
// keyboard's lights from bits 0 (Caps Lock), 1 (Num Lock) and 2 (Scroll Lock).
struct KeyboardLedsRecord {
    InterfaceRecord head;
    void (*SetLeds)(KeyboardLedsRecord* record, uint32_t bits);
};

// The ring of bytes a device holds for the guest: 128 bytes, first in first out.
class ByteQueue {
public:
    static constexpr int32_t CAPACITY = 128;

    int32_t Count() const { return m_count; }
    int32_t Free() const { return CAPACITY - m_count; }
    bool IsEmpty() const { return m_count == 0; }
    // False (and nothing stored) when full.
    bool Put(uint8_t value)
    {
        if (m_count >= CAPACITY)
            return false;
        m_buffer[m_write] = value;
        m_write = (m_write + 1) % CAPACITY;
        ++m_count;
        return true;
    }
    // False (and *out untouched) when empty.
    bool Take(uint8_t* out)
    {
        if (m_count == 0)
            return false;
        *out = m_buffer[m_read];
        m_read = (m_read + 1) % CAPACITY;
        --m_count;
        return true;
    }
    // The byte under the read position, also when the queue is empty (then the byte
    // last taken or never written); always inside the buffer.
    uint8_t Head() const { return m_buffer[m_read]; }
    void Empty()
    {
        m_write = m_read;
        m_count = 0;
    }

private:
    int32_t m_count = 0;
    uint8_t m_buffer[CAPACITY] = {};
    int32_t m_write = 0;
    int32_t m_read = 0;
};

class KeyboardBase : public Component {
public:
    // Ticks between two bytes offered to the guest (5 ms of the 2 MHz clock).
    static constexpr uint32_t PACING_TICKS = 10000;

    KeyboardBase();
    ~KeyboardBase() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;

    // Host input; the defaults do nothing.
    virtual void KeyDown(uint32_t key);
    virtual void KeyUp(uint32_t key);
    virtual void MouseMove(int32_t dx, int32_t dy);
    virtual void MouseWheel(int32_t delta);
    virtual void ButtonDown(uint8_t button);
    virtual void ButtonUp(uint8_t button);

    KeyboardRecord* KeyboardInterface() { return &m_keyboard; }
    KeyboardLedsRecord* Leds() const { return m_leds; }

protected:
    void AssertReceive()
    {
        if (m_irq != nullptr)
            m_irq->Assert(m_irq, &m_receive_line);
    }
    void DeassertReceive()
    {
        if (m_irq != nullptr)
            m_irq->Deassert(m_irq, &m_receive_line);
    }
    // Posts the pacing message to this component, due after PACING_TICKS; false when
    // there is no scheduler or it had no slot.
    bool PostPacing(SchedulerRecord* scheduler);

    KeyboardRecord m_keyboard;
    InterruptLine m_receive_line;
    InterruptLine m_transmit_line;
    InterruptRecord* m_irq;
    KeyboardLedsRecord* m_leds;
};
