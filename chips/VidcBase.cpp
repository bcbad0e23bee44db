// The VIDC's raster clock and the "Vidc" record.
//
// The raster runs line by line from 0 to the frame height. Each line event covers a batch
// of lines sized from the scheduler's idle figure (fewer events per frame on an idle
// host); when the scheduler runs the event late, the lateness is carried forward and paid
// back by shortening later delays, down to one line time, until the next flyback.
//
// Where this differs from the bare design: a batch is never below one line (a
// "MaxLineBatch" of 0 would stall the raster with the event still firing), a pixel clock
// that the settings make 0 becomes 1 with a console message instead of dividing by zero,
// and the batch time and carried lateness are kept within 32 bits.
#include "chips/VidcBase.h"

#include <limits>

#include "framework/Module.h"
#include "framework/WatchRegistry.h"

namespace {

uint32_t LineEventOp(EventRecord* record, uint32_t lateness)
{
    return static_cast<VidcBase*>(record->head.owner)->OnLineEvent(lateness);
}

void SetVidcClockOp(VidcRecord* record, uint32_t mhz)
{
    static_cast<VidcBase*>(record->head.owner)->SetVidcClock(mhz);
}

} // namespace

VidcBase::VidcBase()
    : PhysicalBusDevice(WINDOW_BASE, WINDOW_RANGE),
      m_timing{},
      m_scheduler(nullptr),
      m_timing_divisor(1),
      m_pixel_clock(4),
      m_raster_line(0),
      m_flyback(1),
      m_vidc_clock(24),
      m_line_time(RESET_LINE_TIME),
      m_line_batch(1),
      m_batch_time(RESET_LINE_TIME),
      m_min_line_batch(0),
      m_max_line_batch(0x400),
      m_renderer(nullptr),
      m_sound(nullptr),
      m_irq(nullptr),
      m_ioc_control(nullptr),
      m_carried_lateness(0),
      m_batch_watch(1),
      m_clock_reported(false)
{
    m_line_event = {{sizeof m_line_event, "", this}, 0, &LineEventOp};
    m_vsync_line = {};
    m_vsync_line.head = {sizeof m_vsync_line, "", this};
    m_vidc = {};
    m_vidc.head = {sizeof m_vidc, "Vidc", this};
    m_vidc.bits_per_pixel = 1;  // a register write before the first reset divides by it
    m_vidc.SetVidcClock = &SetVidcClockOp;
}

VidcBase::~VidcBase() = default;

int VidcBase::Initialise()
{
    if (PhysicalBusDevice::Initialise() == 0)
        return 0;
    PublishInterface(&m_vidc);
    m_vidc_clock = static_cast<uint32_t>(GetInt("VidcClock", 24));
    m_min_line_batch = static_cast<uint32_t>(GetInt("MinLineBatch", 0));
    m_max_line_batch = static_cast<uint32_t>(GetInt("MaxLineBatch", 0x400));
    m_clock_reported = false;
    return 1;
}

int VidcBase::Connect()
{
    if (PhysicalBusDevice::Connect() == 0)
        return 0;
    if (FindPeers({Required(m_renderer, "Renderer"), Optional(m_sound, "SoundChannel0"),
                   Required(m_irq, "IRQInterrupt"), Required(m_ioc_control, "IocControl"),
                   Required(m_scheduler, "Scheduler")}) == 0)
        return 0;
    // A full event pool leaves the raster standing; nothing is reported.
    m_scheduler->AddEvent(m_scheduler, &m_line_event, FIRST_EVENT_DELAY);
    m_irq->Claim(m_irq, &m_vsync_line, IrqLine::FLYBACK);
    if (WatchRegistry* registry = WatchRegistry::Instance())
        registry->AddInt(this, "vidcbatch", &m_batch_watch, 0);
    return 1;
}

int VidcBase::Disconnect()
{
    if (m_scheduler != nullptr)
        m_scheduler->CancelEvent(m_scheduler, &m_line_event);
    if (m_irq != nullptr)
        m_irq->Release(m_irq, &m_vsync_line);
    m_scheduler = nullptr;
    m_renderer = nullptr;
    m_sound = nullptr;
    m_irq = nullptr;
    m_ioc_control = nullptr;
    return PhysicalBusDevice::Disconnect();
}

int VidcBase::Reset()
{
    m_vidc.clock_selector = 0;
    m_vidc.bits_per_pixel = 1;
    for (uint32_t& colour : m_vidc.palette)
        colour = 0;
    for (uint32_t& colour : m_vidc.cursor_colours)
        colour = 0;
    m_vidc.border_colour = 0;
    m_vidc.palette_changed = 1;
    m_vidc.any_changed = 1;
    m_vidc.windows_changed = 1;
    m_vidc.cursor_colours_changed = 1;
    m_vidc.border_colour_changed = 1;
    m_vidc.cursor_changed = 1;
    m_vidc.display_start = m_vidc.display_end = 0;
    m_vidc.display_first_line = m_vidc.display_end_line = 0;
    m_vidc.border_start = m_vidc.border_end = 0;
    m_vidc.border_first_line = m_vidc.border_end_line = 0;
    m_vidc.cursor_x = m_vidc.cursor_first_line = m_vidc.cursor_height = 0;
    m_vidc.frame_height = 399;
    m_vidc.frame_width = 252;
    m_timing_divisor = 1;
    m_pixel_clock = 4;
    m_raster_line = 0;
    // No interrupt at the first flyback line until a display line has cleared the flag.
    m_flyback = 1;
    ComputeLineBatch(RESET_LINE_TIME);
    return 1;
}

void VidcBase::RecomputeTiming() {}

void VidcBase::SetVidcClock(uint32_t mhz)
{
    m_vidc_clock = mhz;
    RecomputeTiming();
}

void VidcBase::ApplyVerticalTiming(uint32_t index, uint32_t t, uint32_t frame_extra)
{
    switch (index) {
    case VidcTiming::VerticalCycle:
        m_vidc.frame_height = t + frame_extra;
        m_raster_line = 0;
        m_vidc.frame_size_changed = 1;
        break;
    case VidcTiming::VerticalBorderStart:
        m_vidc.border_first_line = t + 1;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::VerticalDisplayStart:
        m_vidc.display_first_line = t + 1;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::VerticalDisplayEnd:
        m_vidc.display_end_line = t + 1;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::VerticalBorderEnd:
        m_vidc.border_end_line = t + 1;
        m_vidc.windows_changed = 1;
        break;
    case VidcTiming::VerticalCursorStart: {
        const uint32_t end = m_timing[VidcTiming::VerticalCursorEnd];
        m_vidc.cursor_first_line = t + 1;
        m_vidc.cursor_height = end > t ? end - t : 0;
        m_vidc.cursor_changed = 1;
        break;
    }
    case VidcTiming::VerticalCursorEnd: {
        const uint32_t start = m_timing[VidcTiming::VerticalCursorStart];
        m_vidc.cursor_height = t > start ? t - start : 0;
        m_vidc.cursor_changed = 1;
        break;
    }
    default:  // sync width: kept only
        break;
    }
}

void VidcBase::SetClocks(uint32_t pixel_clock, uint32_t timing_divisor)
{
    if (pixel_clock == 0) {
        if (!m_clock_reported)
            ConsolePrintf("VIDC: the clock of %u MHz gives no pixel clock; using 1 pixel per tick\n", m_vidc_clock);
        m_clock_reported = true;
        pixel_clock = 1;
    }
    m_pixel_clock = pixel_clock;
    m_timing_divisor = timing_divisor;
    const uint64_t line_time = uint64_t{m_vidc.frame_width} * timing_divisor / pixel_clock;
    ComputeLineBatch(line_time > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                      : static_cast<uint32_t>(line_time));
}

void VidcBase::ComputeLineBatch(uint32_t line_time)
{
    if (line_time == 0)
        line_time = 1;
    m_line_time = line_time;
    const uint32_t idle = m_scheduler != nullptr ? m_scheduler->GetIdleTicks(m_scheduler) : 200;
    uint32_t batch = static_cast<uint32_t>((2 * uint64_t{idle}) / line_time + 1);
    if (batch < m_min_line_batch)
        batch = m_min_line_batch;
    else if (batch > m_max_line_batch)
        batch = m_max_line_batch;
    if (batch > m_vidc.frame_height)
        batch = m_vidc.frame_height;
    // The batch time fits a scheduler delay.
    if (batch > std::numeric_limits<uint32_t>::max() / line_time)
        batch = std::numeric_limits<uint32_t>::max() / line_time;
    // A batch of no lines would leave the raster standing.
    if (batch == 0)
        batch = 1;
    m_line_batch = batch;
    m_batch_time = batch * line_time;
    m_batch_watch.store(static_cast<int32_t>(batch), std::memory_order_relaxed);
}

uint32_t VidcBase::OnLineEvent(uint32_t lateness)
{
    ComputeLineBatch(m_line_time);
    for (uint32_t i = 0; i < m_line_batch; ++i) {
        if (++m_raster_line > m_vidc.frame_height) {
            m_raster_line = 0;
            m_renderer->EndFrame(m_renderer);
            m_renderer->ApplyVidcChanges(m_renderer);
            m_renderer->BeginFrame(m_renderer);
        }
        if (m_vidc.display_first_line <= m_raster_line && m_raster_line < m_vidc.display_end_line) {
            if (m_flyback != 0) {
                m_flyback = 0;
                m_ioc_control->SetBits(m_ioc_control, FLYBACK_BIT, 0);
            }
        } else if (m_flyback == 0) {
            m_ioc_control->SetBits(m_ioc_control, FLYBACK_BIT, FLYBACK_BIT);
            m_flyback = 1;
            m_irq->Assert(m_irq, &m_vsync_line);
            m_carried_lateness = 0;
        }
        m_renderer->RenderLine(m_renderer, m_raster_line);
    }
    const uint64_t debt = uint64_t{m_carried_lateness} + lateness;
    if (debt < m_batch_time) {
        m_carried_lateness = 0;
        return m_batch_time - static_cast<uint32_t>(debt);
    }
    const uint64_t carried = debt + m_line_time - m_batch_time;
    m_carried_lateness = carried > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                         : static_cast<uint32_t>(carried);
    return m_line_time;
}
