// KartKeyboard: the keyboard of the Archimedes-family machines, on the IOC's serial
// port, carrying the mouse. Key transitions travel as two bytes (row, column), mouse
// movement as a pair of 7-bit counts; the guest drives the keyboard with command bytes
// in a handshake protocol (HRST, RAK1, RAK2, then the scan-enable acknowledgements).
// Ioc1 creates one as its child and calls HostCommand and ReadByte; the class is also
// registered as "KartKeyboard".
//
// Lifecycle: the base's (publishes "Keyboard", claims lines 15 and 14); Connect binds
// "Scheduler" for the pacing; Reset restarts the protocol (nothing is reported until
// the guest has enabled it again).
#pragma once

#include <cstdint>

#include "chips/KeyboardBase.h"
#include "framework/Scheduler.h"

class KartKeyboard : public KeyboardBase {
public:
    // Protocol bytes.
    static constexpr uint8_t HRST = 0xFF;
    static constexpr uint8_t RAK1 = 0xFE;
    static constexpr uint8_t RAK2 = 0xFD;
    static constexpr uint8_t KBID = 0x81;
    static constexpr uint8_t RQID = 0x20;
    static constexpr uint8_t PRST = 0x21;
    static constexpr uint8_t RQMP = 0x22;
    static constexpr uint8_t NACK = 0x30;
    static constexpr uint8_t SACK = 0x31;
    static constexpr uint8_t MACK = 0x32;
    static constexpr uint8_t SMAK = 0x33;
    static constexpr uint8_t BACK = 0x3F;
    static constexpr uint8_t RQPD = 0x40;
    static constexpr uint8_t PDAT = 0xE0;
    static constexpr uint8_t KDDA = 0xC0;
    static constexpr uint8_t KUDA = 0xD0;

    // The acknowledgement the keyboard expects next.
    static constexpr int32_t STATE_RESET = 0xFF;
    static constexpr int32_t STATE_RAK1 = 0xFE;
    static constexpr int32_t STATE_RAK2 = 0xFD;
    static constexpr int32_t STATE_IDLE = 0x30;  // a scan acknowledgement is due
    static constexpr int32_t STATE_BACK = 0x3F;  // a byte acknowledgement is due

    // A key's place in the keyboard matrix; key 0 means no entry.
    struct KeyPosition {
        uint8_t key;
        uint8_t row;
        uint8_t column;
    };

    KartKeyboard();
    ~KartKeyboard() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;
    void Message(uint32_t a, uint32_t b) override;

    // A byte the guest wrote to the serial data register.
    void HostCommand(uint8_t byte);
    // The next byte for the guest (0xFF when there is none).
    void ReadByte(uint8_t* out);

    void KeyDown(uint32_t key) override;
    void KeyUp(uint32_t key) override;
    void MouseMove(int32_t dx, int32_t dy) override;
    void ButtonDown(uint8_t button) override;
    void ButtonUp(uint8_t button) override;

    const KeyPosition& Position(uint32_t key) const { return m_keymap[key < KEY_TABLE_SIZE ? key : 0]; }
    int32_t State() const { return m_state; }
    int32_t QueuedBytes() const { return m_queue.Count(); }
    uint8_t LedBits() const { return m_led_bits; }
    bool KeysEnabled() const { return m_keys_enabled != 0; }
    bool MouseEnabled() const { return m_mouse_enabled != 0; }

private:
    void Enqueue(uint8_t byte);
    void EnqueuePair(uint8_t first, uint8_t second);
    void Pace();
    void ProtocolError();
    void KeyReport(uint32_t key, uint8_t base);

    KeyPosition m_keymap[KEY_TABLE_SIZE + 1];
    SchedulerRecord* m_scheduler;
    ByteQueue m_queue;
    int32_t m_state;
    int32_t m_mouse_dx;
    int32_t m_mouse_dy;  // positive upwards
    int32_t m_mouse_enabled;
    int32_t m_keys_enabled;
    uint8_t m_mouse_pending;
    uint8_t m_led_bits;
    int32_t m_message_pending;
};
