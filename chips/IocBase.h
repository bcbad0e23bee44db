// IocBase: the interrupt, timer and control-register core shared by the I/O controllers
// (Ioc1 here, the IOMD family). It owns the IRQ and FIQ status and mask registers and
// drives the processor's inputs through "Processor", runs the two 16-bit timers on the
// scheduler, keeps the control register with its clients and the eight expansion-card
// slots. Other components reach it only through the records it publishes, in this
// order: "IocStatus", "IRQInterrupt", "FIQInterrupt", "DMAInterrupt", "IocControl",
// "IocProperties", "PoduleManager". It decodes no addresses: the chip models' register
// decoders call the operations below and read the registers in place.
//
// Processor calls. Raising (Assert, AssertShared, SetIrqBits, SetFiqBits, a timer
// expiry): SetIrq(1) / SetFiq(1) only when status AND mask is nonzero, so a raise never
// lowers the input. Re-evaluation (Deassert, DeassertShared, ClearIrqBits, SetIrqMask,
// SetFiqMask): always SetIrq(status AND mask) / SetFiq(FIQ status AND FIQ mask). Claims,
// releases, SetBits, timer writes and Reset make no call. Before Connect and after
// Disconnect the registers change and nothing is called.
//
// Lifecycle:
//   Initialise  "PhysicalBus" (0 without it), "poweronreset", publishes the records,
//               clears the podule slots
//   Connect     maps the device; "Processor" and "Scheduler" required; starts both
//               timers (first expiry after the latch)
//   Reset       latches 0xFFFF, control 0xFF, timers running, source sets, status and
//               masks 0, then the power-on bit (line 4) when "poweronreset" is set
//   Disconnect  cancels the timers, forgets the peers, unmaps the device
//
// Threads: the emulation thread, except the "IocProperties" operations, which the
// options page calls from the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "chips/InterruptLine.h"
#include "chips/IocRecords.h"
#include "framework/PhysicalBusDevice.h"
#include "framework/PointerList.h"
#include "framework/ProcessorRecord.h"
#include "framework/Scheduler.h"

class IocBase : public PhysicalBusDevice {
public:
    static constexpr uint32_t PODULE_SLOTS = 8;
    static constexpr uint32_t TIMER_RESET_LATCH = 0xFFFF;

    IocBase(uint32_t base, uint32_t range);
    ~IocBase() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    // Register decoder operations.
    void SetIrqBits(uint32_t bits);
    void ClearIrqBits(uint32_t bits);
    void SetFiqBits(uint32_t bits);
    void SetIrqMask(uint32_t value, uint32_t bits);
    void SetFiqMask(uint32_t value, uint32_t bits);
    // latch = value AND 0xFFFF; the running countdown keeps its due time.
    void SetTimer0Latch(uint32_t value) { m_timers[0].latch = value & 0xFFFF; }
    void SetTimer1Latch(uint32_t value) { m_timers[1].latch = value & 0xFFFF; }
    // The next expiry falls latch ticks from now (a timer stopped by a latch of 0 starts
    // again).
    void Timer0Go() { TimerGo(m_timers[0]); }
    void Timer1Go() { TimerGo(m_timers[1]); }
    // Ticks until the next expiry (AND 0xFFFF) while the timer runs, else 0.
    uint32_t ReadTimer0Count() { return TimerCount(m_timers[0]); }
    uint32_t ReadTimer1Count() { return TimerCount(m_timers[1]); }
    // A guest write of the control register: stored, then every client's ControlWritten.
    void WriteControl(uint8_t value);
    // A guest read: the register AND every client's ControlRead, in list order.
    uint8_t ReadControl();

    uint32_t IrqStatus() const { return m_irq_status; }
    uint32_t IrqMask() const { return m_irq_mask; }
    uint8_t FiqStatus() const { return m_fiq_status; }
    uint8_t FiqMask() const { return m_fiq_mask; }
    uint8_t Control() const { return m_control; }
    uint32_t Timer0Latch() const { return m_timers[0].latch; }
    int32_t PowerOnReset() const { return m_power_on_reset.load(std::memory_order_relaxed); }
    PoduleRecord* PoduleSlot(uint32_t slot) const { return slot < PODULE_SLOTS ? m_podules[slot] : nullptr; }

    IocStatusRecord* StatusInterface() { return &m_status_record; }
    IocPropertiesRecord* PropertiesInterface() { return &m_properties_record; }

    // The records' operations.
    uint32_t ClaimIrq(InterruptLine* line, uint32_t line_number);
    uint32_t ReleaseIrq(InterruptLine* line);
    void AssertIrq(InterruptLine* line);
    void DeassertIrq(InterruptLine* line);
    void AssertSharedIrq(InterruptLine* line);
    void DeassertSharedIrq(InterruptLine* line);
    uint32_t ClaimFiq(InterruptLine* line, uint32_t line_number);
    uint32_t ReleaseFiq(InterruptLine* line);
    void AssertFiq(InterruptLine* line);
    void DeassertFiq(InterruptLine* line);
    void AssertSharedFiq(InterruptLine* line);
    void DeassertSharedFiq(InterruptLine* line);
    void AddClient(IocControlClientRecord* client);
    uint32_t RemoveClient(IocControlClientRecord* client);
    void SetBits(uint32_t mask, uint32_t value);
    uint32_t RegisterPodule(PoduleRecord* podule);
    uint32_t UnregisterPodule(PoduleRecord* podule);
    uint32_t SetProperty(uint32_t index, const int32_t* value);
    uint32_t GetProperty(uint32_t index, int32_t* value);

protected:
    struct Timer {
        EventRecord event;
        uint32_t latch;
        uint32_t running;
        uint32_t irq_bit;
    };

    // One side's source bookkeeping: which source holds each line, which bits are taken.
    struct Sources {
        uint32_t sets[32];
        uint32_t allocation;
    };

    static uint32_t OnTimer0(EventRecord* event, uint32_t lateness);
    static uint32_t OnTimer1(EventRecord* event, uint32_t lateness);
    uint32_t Expire(Timer& timer, uint32_t lateness);
    void TimerGo(Timer& timer);
    uint32_t TimerCount(Timer& timer);
    static uint32_t Claim(Sources& sources, InterruptLine* line, uint32_t line_number);
    static void Release(Sources& sources, InterruptLine* line);
    void RaiseIrq()
    {
        if ((m_irq_status & m_irq_mask) != 0 && m_processor != nullptr)
            m_processor->SetIrq(m_processor, 1);
    }
    void UpdateIrq()
    {
        if (m_processor != nullptr)
            m_processor->SetIrq(m_processor, m_irq_status & m_irq_mask);
    }
    void RaiseFiq()
    {
        if ((m_fiq_status & m_fiq_mask) != 0 && m_processor != nullptr)
            m_processor->SetFiq(m_processor, 1);
    }
    void UpdateFiq()
    {
        if (m_processor != nullptr)
            m_processor->SetFiq(m_processor, m_fiq_status & m_fiq_mask);
    }

    uint32_t m_irq_status;
    uint8_t m_fiq_status;
    uint32_t m_irq_mask;
    uint8_t m_fiq_mask;
    Sources m_irq_sources;
    Sources m_fiq_sources;
    IocStatusRecord m_status_record;
    InterruptRecord m_irq_record;
    InterruptRecord m_fiq_record;
    InterruptRecord m_dma_record;
    IocPropertiesRecord m_properties_record;
    IocControlRecord m_control_record;
    uint8_t m_control;
    SchedulerRecord* m_scheduler;
    PoduleManagerRecord m_podule_record;
    PoduleRecord* m_podules[PODULE_SLOTS];
    Timer m_timers[2];
    PointerList<IocControlClientRecord> m_clients;
    ProcessorRecord* m_processor;
    // Written by the options page on the user-interface thread, read at Reset.
    std::atomic<int32_t> m_power_on_reset;
};
