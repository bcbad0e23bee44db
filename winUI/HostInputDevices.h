// The host keyboard and mouse as DirectXInput reads them: Qt's key and mouse events on
// the window the input is attached to, turned into DirectInput's key codes and mouse
// events and kept in bounded queues (with an overflow mark) and in immediate states.
// Events arrive on the user-interface thread and are read on the emulation thread, so
// each device guards its queue and state with a lock.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// DirectInput key code of an evdev key code (the X11 key code less 8); 0 for a key
// DirectInput has no code for.
uint8_t DikFromEvdev(uint32_t evdev);
// DirectInput key code of a Qt key event's native scan code (an X11 key code).
inline uint8_t DikFromX11(uint32_t keycode)
{
    return keycode >= 8 ? DikFromEvdev(keycode - 8) : 0;
}

// The mouse's event kinds, DirectInput's offsets of the mouse data format.
namespace MouseOffset {
enum : uint32_t { X = 0, Y = 4, Z = 8, BUTTON0 = 12, BUTTON7 = 19 };
}

// One buffered event: key code or mouse offset, data (bit 7 pressed for keys and
// buttons; a signed movement for the axes) and the sequence number that events made at
// once share.
struct InputEvent {
    uint32_t offset;
    uint32_t data;
    uint32_t sequence;
};

enum class ReadStatus { Ok, Overflow };

// A bounded event queue; a full queue drops new events and marks the overflow, which
// the next read reports.
class InputQueue {
public:
    void SetDepth(uint32_t depth) { m_depth = depth != 0 ? depth : 1; }
    uint32_t Depth() const { return m_depth; }
    void Push(const InputEvent& event);
    // Takes up to `count` events; Overflow (once) when events were lost since the last
    // read.
    ReadStatus Take(InputEvent* out, uint32_t count, uint32_t* taken);
    void Clear();

private:
    std::deque<InputEvent> m_events;
    uint32_t m_depth = 32;
    bool m_overflow = false;
};

class HostKeyboard {
public:
    void SetDepth(uint32_t depth);
    // A key changed (DirectInput code); codes of 0 are dropped.
    void Key(uint8_t code, bool pressed);
    ReadStatus Read(InputEvent* out, uint32_t count, uint32_t* taken);
    // Bit 7 of each code's byte: held.
    void State(uint8_t out[256]);
    // Forget everything held and queued (the window lost its keyboard).
    void Clear();

private:
    std::mutex m_lock;
    InputQueue m_queue;
    uint8_t m_state[256] = {};
    uint32_t m_sequence = 0;
};

class HostMouse {
public:
    // Wheel units a notch.
    static constexpr int32_t GRANULARITY = 120;

    void SetDepth(uint32_t depth);
    // Movement with both deltas in one sequence; a zero delta makes no event.
    void Move(int32_t dx, int32_t dy);
    void Wheel(int32_t delta);
    // Buttons 0 left, 1 right, 2 middle, 3 back, 4 forward, 5-7 others.
    void Button(uint32_t button, bool pressed);
    ReadStatus Read(InputEvent* out, uint32_t count, uint32_t* taken);
    // Movement and wheel since the last state read, and the buttons (bit 7 held).
    void State(int32_t* x, int32_t* y, int32_t* z, uint8_t buttons[8]);
    void Clear();

private:
    std::mutex m_lock;
    InputQueue m_queue;
    int32_t m_x = 0, m_y = 0, m_z = 0;
    uint8_t m_buttons[8] = {};
    uint32_t m_sequence = 0;
};

// The Qt side: an application-wide event filter that hands the key events of the
// picture and the mouse events over it to the devices. Keys reach the guest only while
// the picture has the keyboard (it holds the focus in the active window and no menu is
// open): keys meant for a menu, a dialog, a shortcut or another window stay theirs. The
// filter remembers which keys the guest holds; the moment the picture loses the keyboard
// (a menu or popup opens, the focus moves, the window is deactivated or the filter is
// detached) each of them is released to the guest, and a release the guest never saw
// pressed is not passed on. Key events come by native scan code and auto-repeats are
// dropped. An exclusive mouse is grabbed, has a blank cursor and is put back in the
// middle of its widget after every move (the move that puts it back is not counted).
class HostInputFilter : public QObject {
public:
    HostInputFilter(HostKeyboard* keyboard, HostMouse* mouse);
    ~HostInputFilter() override;

    // `window` gets the keys; `mouse_area` (the window itself when null) the mouse.
    void Attach(QWidget* window, QWidget* mouse_area);
    void Detach();
    void SetExclusive(bool exclusive);
    bool Exclusive() const { return m_exclusive; }
    QWidget* Window() const { return m_window; }
    QWidget* MouseArea() const { return m_mouse_area; }
    // Called after each keyboard (0) or mouse (1) event was queued.
    void SetNotify(std::function<void(int)> notify) { m_notify = std::move(notify); }

    static uint32_t ButtonNumber(Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InWindow(QObject* watched) const;
    bool InMouseArea(QObject* watched) const;
    // Whether a key event aimed at `watched` is the guest's.
    bool PictureHasKeyboard(QObject* watched) const;
    // Releases to the guest every key it holds.
    void ReleaseHeldKeys();
    QPoint Centre() const;

    HostKeyboard* m_keyboard;
    HostMouse* m_mouse;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mouse_area;
    bool m_exclusive = false;
    bool m_have_last = false;
    std::bitset<256> m_held;  // keys the guest holds, by code
    QPoint m_last;
    std::function<void(int)> m_notify;
};
