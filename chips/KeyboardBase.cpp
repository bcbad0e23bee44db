// The part every emulated keyboard shares: the "Keyboard" record the host input calls,
// the receive-full and transmit-empty lines, the host LEDs. Key numbers from the host
// are checked against the table range here, once, before any subclass indexes a table.
#include "chips/KeyboardBase.h"

namespace {

// The cast relies on the constructor, which stores this object as the owner in the record's head.
// There is no null check, so a record must be filled in before it is published.
KeyboardBase* OwnerOf(KeyboardRecord* record)
{
    return static_cast<KeyboardBase*>(record->head.owner);
}

void OpKeyDown(KeyboardRecord* record, uint32_t key)
{
    if (IsKeyNumber(key))
        OwnerOf(record)->KeyDown(key);
}

void OpKeyUp(KeyboardRecord* record, uint32_t key)
{
    if (IsKeyNumber(key))
        OwnerOf(record)->KeyUp(key);
}

void OpMouseMove(KeyboardRecord* record, int32_t dx, int32_t dy)
{
    OwnerOf(record)->MouseMove(dx, dy);
}

void OpButtonDown(KeyboardRecord* record, uint8_t button)
{
    OwnerOf(record)->ButtonDown(button);
}

void OpButtonUp(KeyboardRecord* record, uint8_t button)
{
    OwnerOf(record)->ButtonUp(button);
}

void OpMouseWheel(KeyboardRecord* record, int32_t delta)
{
    OwnerOf(record)->MouseWheel(delta);
}

} // namespace

KeyboardBase::KeyboardBase() : m_irq(nullptr), m_leds(nullptr)
{
    // The record and both lines carry the address of this object, so a KeyboardBase must stay
    // where it was built: a copy would still hand its calls to the first one.
    m_keyboard = {{sizeof m_keyboard, "Keyboard", this},
                  &OpKeyDown, &OpKeyUp, &OpMouseMove, &OpButtonDown, &OpButtonUp, &OpMouseWheel};
    m_receive_line = {{sizeof m_receive_line, "", this}, 0, 0, 0};
    m_transmit_line = {{sizeof m_transmit_line, "", this}, 0, 0, 0};
}

KeyboardBase::~KeyboardBase() = default;

int KeyboardBase::Initialise()
{
    PublishInterface(&m_keyboard);
    return 1;
}

int KeyboardBase::Connect()
{
    if (FindPeers({Required(m_irq, "IRQInterrupt"), Optional(m_leds, "KeyboardLeds")}) == 0)
        return 0;
    // FindPeers has succeeded here, so m_irq is set and needs no check. m_leds may still be null,
    // and its users must test it.
    m_irq->Claim(m_irq, &m_receive_line, IrqLine::KEYBOARD_RECEIVE);
    m_irq->Claim(m_irq, &m_transmit_line, IrqLine::KEYBOARD_TRANSMIT);
    return 1;
}

int KeyboardBase::Disconnect()
{
    // The pointer is null when Connect failed, so there is nothing to release. Clearing it last
    // also turns AssertReceive and DeassertReceive into no-ops.
    if (m_irq != nullptr) {
        m_irq->Release(m_irq, &m_receive_line);
        m_irq->Release(m_irq, &m_transmit_line);
        m_irq = nullptr;
    }
    m_leds = nullptr;
    return 1;
}

int KeyboardBase::Finalise()
{
    return 1;
}

void KeyboardBase::KeyDown(uint32_t) {}
void KeyboardBase::KeyUp(uint32_t) {}
void KeyboardBase::MouseMove(int32_t, int32_t) {}
// KartKeyboard does not override this one, so wheel movement ends here for it.
void KeyboardBase::MouseWheel(int32_t) {}
void KeyboardBase::ButtonDown(uint8_t) {}
void KeyboardBase::ButtonUp(uint8_t) {}

// The message returns through the component's Message. KartKeyboard keeps the result to hold one
// message pending at a time.
bool KeyboardBase::PostPacing(SchedulerRecord* scheduler)
{
    if (scheduler == nullptr)
        return false;
    return scheduler->PostMessageDelayed(scheduler, PACING_TICKS, Record(), 0, 0) != 0;
}
