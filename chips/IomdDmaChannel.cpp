// The IOMD's DMA channel: buffer registers A and B, control and status, the channel's
// interrupt line.
//
// Status walk of a double-buffered stream: 6 (cleared) -> End A -> 2 -> End B -> 0 -> A
// used up, interrupt -> 3 -> End A -> 1 -> B used up, interrupt -> 2 -> End B -> 0 ...
// Status bit 2 (overrun) means the active buffer ran out with the other not loaded.
//
// Where this differs from the bare design: a buffer the full ring refuses is reported
// (when tracing) instead of overwriting a queued one, and a drain step on a buffer with
// nothing left ends the drain, so a drain always ends.
#include "chips/IomdDmaChannel.h"

#include "framework/Module.h"

IomdDmaChannel::IomdDmaChannel(const char* name, uint32_t irq_line)
    : DmaChannel(name, 4),
      m_current_a(0),
      m_end_a(0),
      m_current_b(0),
      m_end_b(0),
      m_control(0),
      m_status(6),
      m_irq(nullptr),
      m_irq_line_number(irq_line),
      m_trace(0)
{
    m_line = {};
    m_line.head = {sizeof m_line, "", this};
}

IomdDmaChannel::~IomdDmaChannel() = default;

int IomdDmaChannel::Connect()
{
    if (FindPeers({Required(m_irq, "IRQInterrupt")}) == 0)
        return 0;
    m_irq->Claim(m_irq, &m_line, m_irq_line_number);
    return DmaChannel::Connect();
}

int IomdDmaChannel::Disconnect()
{
    if (m_irq != nullptr)
        m_irq->Release(m_irq, &m_line);
    m_irq = nullptr;
    return DmaChannel::Disconnect();
}

int IomdDmaChannel::Reset()
{
    m_status = 6;
    m_control = 0;
    AssertLine();
    return DmaChannel::Reset();
}

void IomdDmaChannel::AssertLine()
{
    if (m_irq != nullptr)
        m_irq->Assert(m_irq, &m_line);
}

void IomdDmaChannel::DeassertLine()
{
    if (m_irq != nullptr)
        m_irq->Deassert(m_irq, &m_line);
}

void IomdDmaChannel::WriteControl(uint32_t value)
{
    if ((value & CONTROL_CLEAR) != 0) {
        SetDirection(value & CONTROL_DIRECTION);
        m_status = 6;
        AssertLine();
    }
    if (((value ^ m_control) & CONTROL_ENABLE) != 0)
        SetEnable(value & CONTROL_ENABLE);
    m_control = value & 0x7F;
}

void IomdDmaChannel::WriteEndA(uint32_t value)
{
    m_end_a = value;
    if (m_trace != 0)
        ConsolePrintf("D%d A %x %x %x\n", m_irq_line_number, m_current_a, m_end_a, m_status);
    if ((m_control & CONTROL_ENABLE) == 0)
        return;
    if (m_status == 6) {
        m_status = 2;
        Queue(m_current_a, m_end_a);
    } else if (m_status == 3) {
        m_status = 1;
        DeassertLine();
        if ((m_end_b & END_STOP) == 0)
            Queue(m_current_a, m_end_a);
    }
}

void IomdDmaChannel::WriteEndB(uint32_t value)
{
    m_end_b = value;
    if (m_trace != 0)
        ConsolePrintf("D%d B %x %x %x\n", m_irq_line_number, m_current_b, m_end_b, m_status);
    if ((m_control & CONTROL_ENABLE) == 0)
        return;
    if (m_status == 7) {
        m_status = 3;
        Queue(m_current_b, m_end_b);
    } else if (m_status == 2) {
        m_status = 0;
        DeassertLine();
        if ((m_end_a & END_STOP) == 0)
            Queue(m_current_b, m_end_b);
    }
}

void IomdDmaChannel::Queue(uint32_t current, uint32_t end_register)
{
    const uint32_t page = current & 0xFFFFF000;
    const uint32_t cur = current & 0xFFF;
    const uint32_t end = end_register & 0xFFF;
    const uint32_t inc = m_control & CONTROL_INCREMENT;
    const uint32_t stop = end_register & END_STOP;
    uint32_t queued;
    if (end < cur) {
        // The buffer wraps inside its page.
        queued = QueueBuffer(page + cur, 4096 - cur, 0);
        if (queued != 0)
            queued = QueueBuffer(page, end + inc, stop);
    } else {
        queued = QueueBuffer(page + cur, end - cur + inc, stop);
    }
    if (queued == 0 && m_trace != 0)
        ConsolePrintf("D%d ring full\n", m_irq_line_number);
}

void IomdDmaChannel::Drain(uint32_t bytes)
{
    const uint32_t inc = m_control & CONTROL_INCREMENT;
    while (bytes > 0) {
        const bool b_active = (m_status & STATUS_B_ACTIVE) != 0;
        uint32_t& current = b_active ? m_current_b : m_current_a;
        const uint32_t end_register = b_active ? m_end_b : m_end_a;
        if (m_trace != 0)
            ConsolePrintf("D%d drain %c %d %x %x %d\n", m_irq_line_number, b_active ? 'B' : 'A', bytes, current,
                          end_register, m_status);
        const uint32_t cur = current & 0xFFF;
        const uint32_t end = end_register & 0xFFF;
        uint32_t left = inc + end - cur;
        if (inc + end < cur)
            left += 4096;
        // A buffer with nothing left cannot take the rest (increment 0, or a Current
        // register past its End): the drain ends here.
        if (left == 0)
            return;
        if (bytes < left) {
            current = (current & 0xFFFFF000) | ((cur + bytes) & 0xFFF);
            return;
        }
        bytes -= left;
        if (!b_active) {
            if (m_status == 2) {
                if (m_trace != 0)
                    ConsolePrintf("D%d A OVERRUN %d\n", m_irq_line_number, bytes);
                m_status = 6;
            } else if (m_status == 0) {
                m_status = (m_end_a & END_STOP) != 0 ? 7 : 3;
            }
        } else {
            if (m_status == 3) {
                if (m_trace != 0)
                    ConsolePrintf("D%d B OVERRUN %d\n", m_irq_line_number, bytes);
                m_status = 7;
            } else if (m_status == 1) {
                m_status = (m_end_b & END_STOP) != 0 ? 6 : 2;
            }
        }
        AssertLine();
        current = (current & 0xFFFFF000) | end;
    }
}
