// IomdDmaChannel: one DMA channel of the IOMD, with its two alternating buffers A and B.
//
// A buffer lies inside one 4 KB page: the page and the start offset come from its Current
// register, the offset of its last transfer unit from its End register (bits 0-11), and
// End bit 31 stops the channel once the buffer is used up. The guest loads a buffer by
// writing its End register; the channel queues it on the descriptor ring, and as the
// client consumes data it advances the active Current register, switches buffers and
// raises its interrupt whenever a buffer is used up.
//
// The IOMD's register block stores the Current registers directly, reads every register
// back from here and sends End and control writes to WriteEndA, WriteEndB and
// WriteControl. Emulation thread only.
#pragma once

#include <cstdint>

#include "chips/DmaChannel.h"
#include "chips/InterruptLine.h"

class IomdDmaChannel : public DmaChannel {
public:
    // Status bits: B is the active buffer, interrupt request, overrun.
    static constexpr uint32_t STATUS_B_ACTIVE = 1;
    static constexpr uint32_t STATUS_IRQ = 2;
    static constexpr uint32_t STATUS_OVERRUN = 4;
    // Control bits (bit 7, clear, is never stored).
    static constexpr uint32_t CONTROL_CLEAR = 0x80;
    static constexpr uint32_t CONTROL_DIRECTION = 0x40;  // 1: device to memory
    static constexpr uint32_t CONTROL_ENABLE = 0x20;
    static constexpr uint32_t CONTROL_INCREMENT = 0x1F;  // transfer unit in bytes
    static constexpr uint32_t END_STOP = 0x80000000;

    IomdDmaChannel(const char* name, uint32_t irq_line);
    ~IomdDmaChannel() override;

    // Needs "IRQInterrupt" and claims the channel's line on it.
    int Connect() override;
    int Disconnect() override;
    // Disabled, both buffers empty (status 6), interrupt asserted.
    int Reset() override;

    void WriteControl(uint32_t value);
    void WriteEndA(uint32_t value);
    void WriteEndB(uint32_t value);

    uint32_t CurrentA() const { return m_current_a; }
    uint32_t EndA() const { return m_end_a; }
    uint32_t CurrentB() const { return m_current_b; }
    uint32_t EndB() const { return m_end_b; }
    uint32_t Control() const { return m_control; }
    uint32_t Status() const { return m_status; }
    void SetCurrentA(uint32_t value) { m_current_a = value; }
    void SetCurrentB(uint32_t value) { m_current_b = value; }
    // Console traces of the register protocol while nonzero.
    void SetTrace(uint32_t on) { m_trace = on; }

protected:
    void Drain(uint32_t bytes) override;

private:
    void Queue(uint32_t current, uint32_t end);
    void AssertLine();
    void DeassertLine();

    uint32_t m_current_a;
    uint32_t m_end_a;
    uint32_t m_current_b;
    uint32_t m_end_b;
    uint32_t m_control;
    uint32_t m_status;
    InterruptRecord* m_irq;
    InterruptLine m_line;
    uint32_t m_irq_line_number;
    uint32_t m_trace;
};
