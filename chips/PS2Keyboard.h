// PS2Keyboard (class "PS2Keyboard"): the PS/2 keyboard and mouse of the IOMD machines.
// Host keys become scan code set 2, host mouse events PS/2 packets (three bytes, four
// once the guest has switched the mouse to a wheel identity by the sample-rate
// sequence), and both ports answer the guest's command bytes. With the quadrature flag
// (the Risc PC's IOMD) the mouse is instead the IOMD's quadrature counters and button
// byte, and the mouse port reads 0xFF.
//
// Keyboard bytes reach the guest one per 10000 ticks through IRQ 15; mouse bytes are
// offered at once on IRQ 0x18. The IOMD calls the operations below directly; the port
// records "PS2Keyboard" and "PS2Mouse" give the same for any other component.
//
// Lifecycle: Initialise publishes "Keyboard", "PS2Keyboard", "PS2Mouse"; Connect needs
// "IRQInterrupt" (the base), claims IRQ 0x18 and binds "Scheduler"; Reset sends the
// self-test bytes (keyboard AA, mouse AA 00).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "chips/KeyboardBase.h"
#include "framework/Scheduler.h"

// "PS2Keyboard" and "PS2Mouse": one PS/2 port.
struct PS2PortRecord {
    InterfaceRecord head;
    void (*WriteData)(PS2PortRecord* record, uint8_t value);
    uint8_t (*ReadData)(PS2PortRecord* record);
    // 0 with nothing queued; else 0x10, plus 0x04 when the head byte's odd-parity bit is 1.
    uint8_t (*ReadStatus)(PS2PortRecord* record);
    // Bit 2 enabled, bit 3 transmit-ready enable, bit 4 receive-ready enable.
    uint8_t (*ReadControl)(PS2PortRecord* record);
    void (*WriteControl)(PS2PortRecord* record, uint8_t value);
    // Bit 1: transmit-ready enable; bit 0: receive-ready enable and a byte queued.
    uint8_t (*ReadInterruptStatus)(PS2PortRecord* record);
};

class PS2Keyboard : public KeyboardBase {
public:
    static constexpr uint32_t TABLE_SIZE = 136;
    // First codes with a meaning of their own.
    static constexpr uint8_t EXTENDED = 0xE0;
    static constexpr uint8_t PAUSE = 0xE1;
    static constexpr uint8_t SILENT = 0xE2;
    // Trace flags (the IOMD's "KeyboardTrace").
    static constexpr uint32_t TRACE_KEYBOARD = 1;
    static constexpr uint32_t TRACE_MOUSE = 2;

    explicit PS2Keyboard(int32_t quadrature = 0);
    ~PS2Keyboard() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;
    void Message(uint32_t a, uint32_t b) override;

    // The IOMD's calls.
    void KeyboardCommand(uint8_t byte);
    void MouseCommand(uint8_t byte);
    void ReadKeyboardData(uint8_t* out);
    void ReadMouseData(uint8_t* out);
    uint32_t KeyboardParity() const { return OddParityBit(m_keyboard_queue.Head()); }
    uint32_t MouseParity() const { return m_quadrature != 0 ? 0 : OddParityBit(m_mouse_queue.Head()); }
    uint32_t GetQuadratureX();
    uint32_t GetQuadratureY();
    void SetQuadratureX(uint32_t value);
    void SetQuadratureY(uint32_t value);
    uint8_t GetQuadratureButtons() const { return m_quad_buttons; }

    void KeyDown(uint32_t key) override;
    void KeyUp(uint32_t key) override;
    void MouseMove(int32_t dx, int32_t dy) override;
    void MouseWheel(int32_t delta) override;
    void ButtonDown(uint8_t button) override;
    void ButtonUp(uint8_t button) override;

    void SetTraceFlags(uint32_t flags) { m_trace_flags = flags; }
    PS2PortRecord* MousePort() { return &m_mouse_port; }
    int32_t KeyboardQueued() const { return m_keyboard_queue.Count(); }
    int32_t MouseQueued() const { return m_mouse_queue.Count(); }
    bool MouseEnabled() const { return m_mouse_enabled != 0; }
    bool KeyboardEnabled() const { return m_keyboard_enabled != 0; }
    bool Quadrature() const { return m_quadrature != 0; }
    int32_t QuadX() const { return m_quad_x; }
    int32_t QuadY() const { return m_quad_y; }

    // 1 when the byte has an even number of one bits.
    static uint32_t OddParityBit(uint8_t byte) { return (__builtin_popcount(byte) & 1) == 0 ? 1 : 0; }

    // The port operations (keyboard port when `mouse` is false).
    void PortWriteData(bool mouse, uint8_t value);
    uint8_t PortReadData(bool mouse);
    uint8_t PortReadStatus(bool mouse) const;
    uint8_t PortReadControl(bool mouse) const;
    void PortWriteControl(bool mouse, uint8_t value);
    uint8_t PortReadInterruptStatus(bool mouse) const;

private:
    void KeyboardEnqueue(uint8_t byte);
    void KeyboardSequence(std::initializer_list<uint8_t> bytes);
    uint8_t KeyboardTake();
    void KeyboardClear();
    void MouseEnqueue(uint8_t byte);
    void MouseSequence(std::initializer_list<uint8_t> bytes);
    uint8_t MouseTake();
    void MouseClear();
    void Pace();
    void SetSampleRate(uint8_t rate);
    void ButtonPacket();
    void ResetMouseFields();

    InterruptLine m_mouse_line;
    SchedulerRecord* m_scheduler;
    PS2PortRecord m_keyboard_port;
    PS2PortRecord m_mouse_port;
    uint32_t m_trace_flags;
    ByteQueue m_keyboard_queue;
    ByteQueue m_mouse_queue;
    int32_t m_mouse_enabled;
    int32_t m_keyboard_enabled;
    int32_t m_mouse_tx_ready_enable;
    int32_t m_mouse_rx_ready_enable;
    int32_t m_keyboard_tx_ready_enable;
    int32_t m_keyboard_rx_ready_enable;
    uint8_t m_keyboard_state;
    uint8_t m_mouse_state;
    uint8_t m_button_byte;
    uint8_t m_last_dx;
    uint8_t m_last_dy;
    uint8_t m_extra_byte;
    int32_t m_quad_x;
    int32_t m_quad_y;
    uint8_t m_quad_buttons;
    int32_t m_quadrature;
    uint8_t m_sample_rate;
    uint8_t m_resolution;
    uint8_t m_mouse_id;
    uint8_t m_wheel_step;
    uint8_t m_wheel_candidate;
};
