// Host keyboard and mouse devices. Linux numbers keys by evdev code; for the main block
// (codes 1 to 0x58) that is the PC's scan code set 1, which is also DirectInput's key
// code. The extended keys (set 1's E0 prefix), Pause, the Windows and menu keys and the
// media keys have evdev codes of their own, listed below.
#include "winUI/HostInputDevices.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace {

struct EvdevRow {
    uint16_t evdev;
    uint8_t dik;
};

// evdev code -> DirectInput code beyond the main block.
constexpr EvdevRow EXTENDED_KEYS[] = {
    {96, 0x9C},   // KEY_KPENTER
    {97, 0x9D},   // KEY_RIGHTCTRL
    {98, 0xB5},   // KEY_KPSLASH
    {99, 0xB7},   // KEY_SYSRQ
    {100, 0xB8},  // KEY_RIGHTALT
    {102, 0xC7},  // KEY_HOME
    {103, 0xC8},  // KEY_UP
    {104, 0xC9},  // KEY_PAGEUP
    {105, 0xCB},  // KEY_LEFT
    {106, 0xCD},  // KEY_RIGHT
    {107, 0xCF},  // KEY_END
    {108, 0xD0},  // KEY_DOWN
    {109, 0xD1},  // KEY_PAGEDOWN
    {110, 0xD2},  // KEY_INSERT
    {111, 0xD3},  // KEY_DELETE
    {113, 0xA0},  // KEY_MUTE
    {114, 0xAE},  // KEY_VOLUMEDOWN
    {115, 0xB0},  // KEY_VOLUMEUP
    {116, 0xDE},  // KEY_POWER
    {119, 0xC5},  // KEY_PAUSE
    {125, 0xDB},  // KEY_LEFTMETA
    {126, 0xDC},  // KEY_RIGHTMETA
    {127, 0xDD},  // KEY_COMPOSE, the menu key
    {128, 0xE8},  // KEY_STOP
    {139, 0xDD},  // KEY_MENU
    {140, 0xA1},  // KEY_CALC
    {142, 0xDF},  // KEY_SLEEP
    {143, 0xE3},  // KEY_WAKEUP
    {155, 0xEC},  // KEY_MAIL
    {156, 0xE6},  // KEY_BOOKMARKS
    {157, 0xEB},  // KEY_COMPUTER
    {158, 0xEA},  // KEY_BACK
    {159, 0xE9},  // KEY_FORWARD
    {163, 0x99},  // KEY_NEXTSONG
    {164, 0xA2},  // KEY_PLAYPAUSE
    {165, 0x90},  // KEY_PREVIOUSSONG
    {166, 0xA4},  // KEY_STOPCD
    {172, 0xB2},  // KEY_HOMEPAGE
    {173, 0xE7},  // KEY_REFRESH
    {183, 0x64},  // KEY_F13
    {184, 0x65},  // KEY_F14
    {185, 0x66},  // KEY_F15
    {217, 0xE5},  // KEY_SEARCH
    {226, 0xED},  // KEY_MEDIA
    {411, 0xC6},  // KEY_BREAK: Ctrl+Pause
};

uint32_t Data(bool pressed)
{
    return pressed ? 0x80 : 0;
}

} // namespace

uint8_t DikFromEvdev(uint32_t evdev)
{
    if (evdev >= 1 && evdev <= 0x58)
        return static_cast<uint8_t>(evdev);
    for (const EvdevRow& row : EXTENDED_KEYS)
        if (row.evdev == evdev)
            return row.dik;
    return 0;
}

void InputQueue::Push(const InputEvent& event)
{
    if (m_events.size() >= m_depth) {
        m_overflow = true;
        return;
    }
    m_events.push_back(event);
}

ReadStatus InputQueue::Take(InputEvent* out, uint32_t count, uint32_t* taken)
{
    uint32_t n = 0;
    while (n < count && !m_events.empty()) {
        out[n++] = m_events.front();
        m_events.pop_front();
    }
    *taken = n;
    if (m_overflow) {
        m_overflow = false;
        return ReadStatus::Overflow;
    }
    return ReadStatus::Ok;
}

void InputQueue::Clear()
{
    m_events.clear();
    m_overflow = false;
}

void HostKeyboard::SetDepth(uint32_t depth)
{
    std::lock_guard lock(m_lock);
    m_queue.SetDepth(depth);
}

void HostKeyboard::Key(uint8_t code, bool pressed)
{
    if (code == 0)
        return;
    std::lock_guard lock(m_lock);
    m_state[code] = static_cast<uint8_t>(Data(pressed));
    m_queue.Push({code, Data(pressed), ++m_sequence});
}

ReadStatus HostKeyboard::Read(InputEvent* out, uint32_t count, uint32_t* taken)
{
    std::lock_guard lock(m_lock);
    return m_queue.Take(out, count, taken);
}

void HostKeyboard::State(uint8_t out[256])
{
    std::lock_guard lock(m_lock);
    std::memcpy(out, m_state, sizeof m_state);
}

void HostKeyboard::Clear()
{
    std::lock_guard lock(m_lock);
    m_queue.Clear();
    std::memset(m_state, 0, sizeof m_state);
}

void HostMouse::SetDepth(uint32_t depth)
{
    std::lock_guard lock(m_lock);
    m_queue.SetDepth(depth);
}

void HostMouse::Move(int32_t dx, int32_t dy)
{
    std::lock_guard lock(m_lock);
    ++m_sequence;
    m_x += dx;
    m_y += dy;
    if (dx != 0)
        m_queue.Push({MouseOffset::X, static_cast<uint32_t>(dx), m_sequence});
    if (dy != 0)
        m_queue.Push({MouseOffset::Y, static_cast<uint32_t>(dy), m_sequence});
}

void HostMouse::Wheel(int32_t delta)
{
    if (delta == 0)
        return;
    std::lock_guard lock(m_lock);
    m_z += delta;
    m_queue.Push({MouseOffset::Z, static_cast<uint32_t>(delta), ++m_sequence});
}

void HostMouse::Button(uint32_t button, bool pressed)
{
    if (button >= 8)
        return;
    std::lock_guard lock(m_lock);
    m_buttons[button] = static_cast<uint8_t>(Data(pressed));
    m_queue.Push({MouseOffset::BUTTON0 + button, Data(pressed), ++m_sequence});
}

ReadStatus HostMouse::Read(InputEvent* out, uint32_t count, uint32_t* taken)
{
    std::lock_guard lock(m_lock);
    return m_queue.Take(out, count, taken);
}

void HostMouse::State(int32_t* x, int32_t* y, int32_t* z, uint8_t buttons[8])
{
    std::lock_guard lock(m_lock);
    *x = m_x;
    *y = m_y;
    *z = m_z;
    m_x = m_y = m_z = 0;
    std::memcpy(buttons, m_buttons, sizeof m_buttons);
}

void HostMouse::Clear()
{
    std::lock_guard lock(m_lock);
    m_queue.Clear();
    m_x = m_y = m_z = 0;
    std::memset(m_buttons, 0, sizeof m_buttons);
}

HostInputFilter::HostInputFilter(HostKeyboard* keyboard, HostMouse* mouse) : m_keyboard(keyboard), m_mouse(mouse)
{
    qApp->installEventFilter(this);
}

HostInputFilter::~HostInputFilter()
{
    Detach();
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

void HostInputFilter::Attach(QWidget* window, QWidget* mouse_area)
{
    Detach();
    m_window = window;
    m_mouse_area = mouse_area != nullptr ? mouse_area : window;
    m_have_last = false;
    if (m_mouse_area != nullptr) {
        m_mouse_area->setMouseTracking(true);
        for (QWidget* child : m_mouse_area->findChildren<QWidget*>())
            child->setMouseTracking(true);
    }
}

void HostInputFilter::Detach()
{
    ReleaseHeldKeys();
    SetExclusive(false);
    m_window = nullptr;
    m_mouse_area = nullptr;
}

void HostInputFilter::SetExclusive(bool exclusive)
{
    if (exclusive == m_exclusive)
        return;
    m_exclusive = exclusive;
    m_have_last = false;
    if (m_mouse_area == nullptr)
        return;
    if (exclusive) {
        m_mouse_area->grabMouse();
        m_mouse_area->setCursor(Qt::BlankCursor);
        QCursor::setPos(Centre());
    } else {
        m_mouse_area->releaseMouse();
        m_mouse_area->unsetCursor();
    }
}

QPoint HostInputFilter::Centre() const
{
    return m_mouse_area->mapToGlobal(m_mouse_area->rect().center());
}

uint32_t HostInputFilter::ButtonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    case Qt::ExtraButton3: return 5;
    case Qt::ExtraButton4: return 6;
    case Qt::ExtraButton5: return 7;
    default: return 8;
    }
}

bool HostInputFilter::InWindow(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && m_window != nullptr && (widget == m_window || m_window->isAncestorOf(widget));
}

bool HostInputFilter::InMouseArea(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && m_mouse_area != nullptr &&
           (widget == m_mouse_area || m_mouse_area->isAncestorOf(widget));
}

bool HostInputFilter::PictureHasKeyboard(QObject* watched) const
{
    if (m_mouse_area == nullptr || QApplication::activePopupWidget() != nullptr)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // The picture's own window (the main window, or the full-screen window that is all
    // picture) must be the active one with the focus on the picture.
    const auto in_picture = [this](QWidget* w) {
        return w != nullptr && (w == m_mouse_area || m_mouse_area->isAncestorOf(w));
    };
    if (!in_picture(widget) || !m_mouse_area->isActiveWindow())
        return false;
    return focus == nullptr || in_picture(focus);
}

void HostInputFilter::ReleaseHeldKeys()
{
    if (m_held.none())
        return;
    for (size_t code = 0; code < m_held.size(); ++code)
        if (m_held.test(code))
            m_keyboard->Key(static_cast<uint8_t>(code), false);
    m_held.reset();
    if (m_notify)
        m_notify(0);
}

bool HostInputFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!InWindow(watched) && !InMouseArea(watched))
            return false;  // another window's key; its activation released the guest's keys
        // A menu, the menu bar or another widget of the window has the keyboard: the key
        // is theirs (the guest let go of its keys when the picture lost the keyboard). A
        // key the picture leaves (an auto-repeat, an unmapped key) passes on to the
        // window's other widgets the same way.
        if (!PictureHasKeyboard(watched))
            return false;
        if (key->isAutoRepeat())
            return false;
        const uint8_t code = DikFromX11(key->nativeScanCode());
        if (code == 0)
            return false;
        const bool pressed = event->type() == QEvent::KeyPress;
        if (!pressed && !m_held.test(code))
            return true;  // pressed while something else had the keyboard
        m_held.set(code, pressed);
        m_keyboard->Key(code, pressed);
        if (m_notify)
            m_notify(0);
        return true;
    }
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        if (InMouseArea(watched) || watched == m_window)
            ReleaseHeldKeys();
        return false;
    case QEvent::Show:
        // A menu or other popup takes the keyboard as it opens.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->isWindow() &&
                                                             widget->windowType() == Qt::Popup)
            ReleaseHeldKeys();
        return false;
    case QEvent::MouseMove: {
        if (!InMouseArea(watched))
            return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (m_exclusive) {
            const QPoint centre = Centre();
            if (at == centre)
                return true;  // the cursor put back
            m_mouse->Move(at.x() - centre.x(), at.y() - centre.y());
            QCursor::setPos(centre);
        } else {
            if (m_have_last)
                m_mouse->Move(at.x() - m_last.x(), at.y() - m_last.y());
            m_last = at;
            m_have_last = true;
        }
        if (m_notify)
            m_notify(1);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        if (!InMouseArea(watched))
            return false;
        const uint32_t button = ButtonNumber(static_cast<QMouseEvent*>(event)->button());
        m_mouse->Button(button, event->type() != QEvent::MouseButtonRelease);
        if (m_notify)
            m_notify(1);
        return true;
    }
    case QEvent::Wheel: {
        if (!InMouseArea(watched))
            return false;
        m_mouse->Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        if (m_notify)
            m_notify(1);
        return true;
    }
    default:
        return false;
    }
}
