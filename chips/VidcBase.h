// VidcBase: the common core of the two video and sound controllers (VIDC1 and VIDC20).
//
// It owns three things:
//   - the bus window: a write-only device at 0x3400000, 0x200000 bytes; the register
//     number travels in the top bits of the written word, so the address inside the
//     window does not matter (the chip models decode the 32-bit write);
//   - the "Vidc" record: the decoded chip state the renderer reads in place;
//   - the raster clock: one scheduler event advances the raster a batch of lines at a
//     time, tells the renderer each line, closes and opens frames at the wrap, and drives
//     the flyback bit of the IOC control register and the vertical-sync interrupt (IRQ 3)
//     as the raster leaves the display lines.
//
// Settings: "VidcClock" (MHz, default 24), "MinLineBatch" (0), "MaxLineBatch" (0x400),
// and the bus device's "base" and "range".
//
// Lifecycle: Initialise publishes "Vidc"; Connect needs "Renderer", "IocControl",
// "Scheduler" and "IRQInterrupt" ("SoundChannel0" is optional: without it the chips make
// no sound calls), queues the line event, claims IRQ 3 and registers the "vidcbatch"
// watch; Disconnect undoes that. Reset puts the chip in its power-up state but leaves
// the line event running. Emulation thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "chips/InterruptLine.h"
#include "chips/IocRecords.h"
#include "chips/RendererRecord.h"
#include "chips/SoundRenderer.h"
#include "chips/VidcRecord.h"
#include "framework/PhysicalBusDevice.h"
#include "framework/Scheduler.h"

// Indices of the raw timing registers the chip models keep.
namespace VidcTiming {
enum : uint32_t {
    HorizontalCycle = 0,
    HorizontalSyncWidth,
    HorizontalBorderStart,
    HorizontalDisplayStart,
    HorizontalDisplayEnd,
    HorizontalBorderEnd,
    HorizontalCursorStart,
    HorizontalInterlace,
    VerticalCycle,
    VerticalSyncWidth,
    VerticalBorderStart,
    VerticalDisplayStart,
    VerticalDisplayEnd,
    VerticalBorderEnd,
    VerticalCursorStart,
    VerticalCursorEnd,
    Count,
};
}

class VidcBase : public PhysicalBusDevice {
public:
    static constexpr uint32_t WINDOW_BASE = 0x3400000;
    static constexpr uint32_t WINDOW_RANGE = 0x200000;
    static constexpr uint32_t FLYBACK_BIT = 0x80;      // IOC control register
    static constexpr uint32_t FIRST_EVENT_DELAY = 256;  // ticks from Connect
    static constexpr uint32_t RESET_LINE_TIME = 256;

    VidcBase();
    ~VidcBase() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    // Recomputes pixel clock, timing divisor and line time from the chip's clock
    // registers and ends in ComputeLineBatch; the chip models also push the sound rate
    // from here. The base does nothing.
    virtual void RecomputeTiming();

    // Line time := the given one (at least 1 tick); the batch from the scheduler's idle
    // figure, clamped by "MinLineBatch"/"MaxLineBatch" and the frame height, at least 1.
    void ComputeLineBatch(uint32_t line_time);
    // The line event: runs one batch of raster lines and answers the next delay.
    uint32_t OnLineEvent(uint32_t lateness);
    void SetVidcClock(uint32_t mhz);

    VidcRecord* VidcInterface() { return &m_vidc; }
    uint32_t TimingDivisor() const { return m_timing_divisor; }
    uint32_t PixelClock() const { return m_pixel_clock; }
    uint32_t RasterLine() const { return m_raster_line; }
    uint32_t Flyback() const { return m_flyback; }
    uint32_t VidcClock() const { return m_vidc_clock; }
    uint32_t LineTime() const { return m_line_time; }
    uint32_t LineBatch() const { return m_line_batch; }
    uint32_t BatchTime() const { return m_batch_time; }
    uint32_t CarriedLateness() const { return m_carried_lateness; }
    uint32_t TimingRaw(uint32_t index) const { return m_timing[index % VidcTiming::Count]; }

protected:
    // Sets pixel clock and timing divisor (a pixel clock of 0 becomes 1, with a console
    // message the first time) and the line time from them and the frame width.
    void SetClocks(uint32_t pixel_clock, uint32_t timing_divisor);
    // Applies vertical register `index` (VerticalCycle..VerticalCursorEnd), already
    // stored as `t` in m_timing, to the record; the frame height is t + frame_extra.
    void ApplyVerticalTiming(uint32_t index, uint32_t t, uint32_t frame_extra);

    uint32_t m_timing[VidcTiming::Count];

    EventRecord m_line_event;
    InterruptLine m_vsync_line;
    VidcRecord m_vidc;
    SchedulerRecord* m_scheduler;
    uint32_t m_timing_divisor;
    uint32_t m_pixel_clock;
    uint32_t m_raster_line;
    uint32_t m_flyback;
    uint32_t m_vidc_clock;
    uint32_t m_line_time;
    uint32_t m_line_batch;
    uint32_t m_batch_time;
    uint32_t m_min_line_batch;
    uint32_t m_max_line_batch;
    RendererRecord* m_renderer;
    SoundChannelRecord* m_sound;
    InterruptRecord* m_irq;
    IocControlRecord* m_ioc_control;
    uint32_t m_carried_lateness;

private:
    std::atomic<int32_t> m_batch_watch;  // "vidcbatch"
    bool m_clock_reported;
};
