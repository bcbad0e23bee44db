// The renderer base: screen and cursor pointers from the IOMD's video DMA registers, the
// per-line draw-or-skip decision and the frame wrap.
//
// A line is drawn when its frame is dirty (whole-frame redraw, frame start outside the
// screen), when its line flag is set (the cursor moved over it) or when the watcher
// reports a page the line lies in as written since the scan last passed it; otherwise
// the derived renderer only steps past it. The scan walks the screen page by page as
// the lines consume it, collecting each page as it enters it (which re-arms the write
// trap) and clearing its dirty flag as it leaves it.
//
// Checks and limits: the screen is used only when start to end is one
// block of host memory (a window across two RAM blocks or over a mirror would make the
// pointer differences meaningless and the converters read outside the block), and
// ForceRedraw touches no emulation-thread state: it sets an atomic request that the
// frame wrap takes, so nothing is shared with the user interface thread unguarded.
#include "chips/Renderer.h"

#include <algorithm>
#include <cstring>

namespace {

// Recovers the object behind a record. It relies on the constructor having stored this as
// head.owner, and the static_cast does no check of its own.
Renderer* Of(RendererRecord* record)
{
    return static_cast<Renderer*>(record->head.owner);
}

// Pointers are compared as integers because two guest pages may lie in unrelated host blocks,
// where ordering raw pointers has no defined meaning.
uintptr_t Address(const uint8_t* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

} // namespace

Renderer::Renderer()
    : m_pending(0), m_video_start_page(0), m_video_start_offset(0), m_video_end_page(0), m_video_end_offset(0),
      m_video_init_page(0), m_video_init_offset(0), m_cursor_page(0), m_cursor_offset(0), m_video_dma_enabled(0),
      m_bytes_per_line(0), m_scan_page(0), m_scan_bytes_left(0), m_scan_index(0), m_line_flags{}, m_redraw_all(1),
      m_frame_dirty(1), m_cursor_moved(1), m_frame_skip(0), m_skip_counter(0), m_display_width(0),
      m_display_height(0), m_cursor_x(0), m_cursor_first_line(0), m_cursor_height(0), m_display_start(0),
      m_display_end(0), m_display_first_line(0), m_display_end_line(0), m_border_start(0), m_border_end(0),
      m_border_first_line(0), m_border_end_line(0), m_border_width(0), m_border_height(0), m_bits_per_pixel(1),
      m_frame_width(0), m_frame_height(0), m_watcher(new VideoMemoryWatcher), m_watcher_listed(false), m_lock(0),
      m_vidc(nullptr), m_master(nullptr), m_redraw_request(0), m_screen_backed(0), m_cursor_limit(nullptr)
{
    // The record is zeroed before its entries are filled in. The lambdas capture nothing, so they
    // convert to plain function pointers, and those that need the object get it back through Of.
    m_record_renderer = {};
    m_record_renderer.head = {sizeof m_record_renderer, "Renderer", this};
    m_record_renderer.SetVideoStart = [](RendererRecord* r, uint32_t a) { Of(r)->SetVideoStart(a); };
    m_record_renderer.SetVideoEnd = [](RendererRecord* r, uint32_t a) { Of(r)->SetVideoEnd(a); };
    m_record_renderer.SetVideoInit = [](RendererRecord* r, uint32_t a) { Of(r)->SetVideoInit(a); };
    m_record_renderer.SetVideoCurrent = [](RendererRecord* r, uint32_t a) { Of(r)->SetVideoCurrent(a); };
    m_record_renderer.SetCursorInit = [](RendererRecord* r, uint32_t a) { Of(r)->SetCursorInit(a); };
    m_record_renderer.SetCursorCurrent = [](RendererRecord* r, uint32_t a) { Of(r)->SetCursorCurrent(a); };
    m_record_renderer.SetVideoDmaEnable = [](RendererRecord* r, uint32_t f) { Of(r)->SetVideoDmaEnable(f); };
    m_record_renderer.GetVideoCurrent = [](RendererRecord* r) { return Of(r)->GetVideoCurrent(); };
    m_record_renderer.GetCursorCurrent = [](RendererRecord* r) { return Of(r)->GetCursorCurrent(); };
    m_record_renderer.EndFrame = [](RendererRecord* r) { Of(r)->EndFrame(); };
    m_record_renderer.BeginFrame = [](RendererRecord* r) { Of(r)->BeginFrame(); };
    m_record_renderer.RenderLine = [](RendererRecord* r, uint32_t line) { Of(r)->RenderLine(line); };
    m_record_renderer.ApplyVidcChanges = [](RendererRecord* r) { return Of(r)->ApplyVidcChanges(); };
    m_record_renderer.Spare = [](RendererRecord* r) { return Of(r)->SpareHook(); };
    // Answers 1 without touching the object, unlike the other entries, which forward to a method.
    m_record_renderer.Spare2 = [](RendererRecord*, uint32_t, uint32_t) -> uint32_t { return 1; };
}

Renderer::~Renderer()
{
    // A watcher still listed belongs to the machine, which destroys it.
    if (!m_watcher_listed)
        delete m_watcher;
}

int Renderer::Initialise()
{
    // The listed flag decides who destroys the watcher. If ListChild returns 0 it stays clear and
    // the destructor deletes the watcher; a repeated Initialise does not list it twice.
    if (!m_watcher_listed && ListChild(m_watcher, "video memory watcher") != 0)
        m_watcher_listed = true;
    PublishInterface(&m_record_renderer);
    m_video_dma_enabled = 0;
    m_frame_skip = 0;
    return 1;
}

int Renderer::Connect()
{
    return FindPeers({Required(m_vidc, "Vidc"), Required(m_master, "PhysicalBusMaster")});
}

// With these pointers null, HostPointer yields null, RenderLine returns at once and
// ApplyVidcChanges returns 1 without doing its work.
int Renderer::Disconnect()
{
    m_vidc = nullptr;
    m_master = nullptr;
    return 1;
}

int Renderer::Finalise()
{
    // Clearing the flag hands the watcher back to this object, so the destructor deletes it.
    if (m_watcher_listed) {
        m_watcher->RemoveSubComponent();
        m_watcher_listed = false;
    }
    return 1;
}

int Renderer::Reset()
{
    // The host pointers go together with the page and offset fields below, because the getters
    // combine both to work out a guest address.
    VideoStartPointer = VideoEndPointer = VideoInitPointer = VideoCurrentPointer = nullptr;
    CursorInitPointer = CursorCurrentPointer = nullptr;
    m_cursor_limit = nullptr;
    m_screen_backed = 0;
    m_video_start_page = m_video_start_offset = 0;
    m_video_end_page = m_video_end_offset = 0;
    m_video_init_page = m_video_init_offset = 0;
    m_cursor_page = m_cursor_offset = 0;
    m_cursor_x = m_cursor_first_line = m_cursor_height = 0;
    m_frame_width = m_frame_height = 0;
    m_display_start = m_display_end = m_display_first_line = m_display_end_line = 0;
    m_border_start = m_border_end = m_border_first_line = m_border_end_line = 0;
    m_border_width = m_border_height = 0;
    m_display_width = m_display_height = 0;
    m_bytes_per_line = 0;
    m_bits_per_pixel = 1;
    m_pending = 0;
    // The first frame after a reset is drawn whole, since no earlier picture can be relied on.
    m_frame_dirty = 1;
    m_redraw_all = 1;
    m_cursor_moved = 1;
    // From 0 the next BeginFrame counts down to -1, which is not above 0, so that frame is drawn
    // without waiting. The frame skip setting itself survives a reset.
    m_skip_counter = 0;
    return 1;
}

// ---- Screen and cursor addresses ----

uint8_t* Renderer::HostPointer(uint32_t address) const
{
    if (m_master == nullptr)
        return nullptr;
    // The lookup is per 4 KB page, so the result holds just up to the end of that page. Going
    // further needs Contiguous or the cursor limit.
    uint8_t* page = m_master->ReadHook(m_master, address >> 12);
    return page != nullptr ? page + (address & 0xFFF) : nullptr;
}

// Tells whether the pages from first to last follow one another in host memory, with base as the
// host address of the first. A last page below the first passes with nothing compared, so callers
// check the address order beforehand. They also get a non-null HostPointer first, which guarantees
// that m_master is set.
bool Renderer::Contiguous(uint32_t first_page, uint32_t last_page, const uint8_t* base) const
{
    for (uint32_t page = first_page + 1; page <= last_page && page > first_page; ++page)
        if (Address(m_master->ReadHook(m_master, page)) != Address(base) + (uintptr_t{page - first_page} << 12))
            return false;
    return true;
}

// Clamps a pointer to the screen. The end pointer, one past the last byte, is an allowed result,
// so code that reads through it must wrap first. Null stays null.
uint8_t* Renderer::IntoScreen(uint8_t* pointer) const
{
    if (pointer == nullptr || m_screen_backed == 0)
        return pointer;
    if (Address(pointer) < Address(VideoStartPointer))
        return VideoStartPointer;
    if (Address(pointer) > Address(VideoEndPointer))
        return VideoEndPointer;
    return pointer;
}

// Rebuilds the host pointers from the stored guest pages and offsets, so it must run after those
// fields change. The last address is inclusive: start 0x10000 and end 0x12000 are stored as page
// 0x11, offset 0xFFF, giving last 0x11FFF and a size of 0x2000 bytes.
void Renderer::FitScreen()
{
    const uint32_t start = (m_video_start_page << 12) | m_video_start_offset;
    const uint32_t last = (m_video_end_page << 12) | m_video_end_offset;
    uint8_t* start_pointer = HostPointer(start);
    uint8_t* last_pointer = HostPointer(last);
    // The order of the tests matters: Contiguous uses m_master and subtracts from start_pointer,
    // so both lookups must have succeeded. The last >= start test also keeps the size at one byte
    // or more, which the remainders in DisplayLineData and AdvanceDisplayLine depend on.
    m_screen_backed = start_pointer != nullptr && last_pointer != nullptr && last >= start &&
                      Contiguous(m_video_start_page, m_video_end_page, start_pointer - m_video_start_offset);
    if (m_screen_backed == 0) {
        // Without a usable screen the pointers are dropped together, so none is left pointing into
        // a former block.
        VideoStartPointer = VideoEndPointer = VideoInitPointer = VideoCurrentPointer = nullptr;
        return;
    }
    VideoStartPointer = start_pointer;
    VideoEndPointer = start_pointer + (last - start) + 1;
    // The frame start: null without host memory, else held inside the screen.
    const uint32_t init = (m_video_init_page << 12) | m_video_init_offset;
    if (HostPointer(init) == nullptr)
        VideoInitPointer = nullptr;
    else if (init < start)
        VideoInitPointer = VideoStartPointer;
    else if (init - start > last - start)
        VideoInitPointer = VideoEndPointer;
    else
        VideoInitPointer = VideoStartPointer + (init - start);
    // The current pointer may still belong to the former screen, so it is clamped into the new
    // one.
    VideoCurrentPointer = IntoScreen(VideoCurrentPointer);
}

void Renderer::SetVideoStart(uint32_t address)
{
    m_video_start_page = address >> 12;
    m_video_start_offset = address & 0xFFF;
    FitScreen();
    // An earlier register write may have left the screen unusable and the current pointer null,
    // for instance when the new start was above the old end. Once the screen fits, reading resumes
    // at its start.
    if (m_screen_backed != 0 && VideoCurrentPointer == nullptr)
        VideoCurrentPointer = VideoStartPointer;
    m_watcher->Watch(m_video_start_page, m_video_end_page);
    m_redraw_all = 1;
}

void Renderer::SetVideoEnd(uint32_t address)
{
    // The register value is one past the last byte, so the stored page and offset are those of the
    // byte before it. An end of 0x12000 therefore does not pull page 0x12 into the watched range.
    m_video_end_page = (address - 1) >> 12;
    m_video_end_offset = (address - 1) & 0xFFF;
    FitScreen();
    m_watcher->Watch(m_video_start_page, m_video_end_page);
    m_redraw_all = 1;
}

void Renderer::SetVideoInit(uint32_t address)
{
    // An unchanged address must not request a redraw, or a guest that rewrites the register with
    // the same value would cause whole-frame redraws.
    if (address == ((m_video_init_page << 12) | m_video_init_offset))
        return;
    m_video_init_page = address >> 12;
    m_video_init_offset = address & 0xFFF;
    FitScreen();
    if (VideoInitPointer == nullptr)
        VideoCurrentPointer = nullptr;
    m_redraw_all = 1;
}

// Converts the guest address into a pointer, holding addresses outside the screen at its nearer
// edge. Lines already passed may now show other data, so the next frame is drawn whole.
void Renderer::SetVideoCurrent(uint32_t address)
{
    const uint32_t start = (m_video_start_page << 12) | m_video_start_offset;
    const uint32_t last = (m_video_end_page << 12) | m_video_end_offset;
    if (HostPointer(address) == nullptr || m_screen_backed == 0)
        VideoCurrentPointer = nullptr;
    else if (address < start)
        VideoCurrentPointer = VideoStartPointer;
    else if (address - start > last - start)
        VideoCurrentPointer = VideoEndPointer;
    else
        VideoCurrentPointer = VideoStartPointer + (address - start);
    m_redraw_all = 1;
}

// The inverse of SetVideoCurrent: the distance in host memory equals the distance in guest
// addresses because the screen is one block. Gives 0 when there is no pointer.
uint32_t Renderer::GetVideoCurrent() const
{
    if (VideoCurrentPointer == nullptr || VideoStartPointer == nullptr)
        return 0;
    return ((m_video_start_page << 12) | m_video_start_offset) +
           static_cast<uint32_t>(VideoCurrentPointer - VideoStartPointer);
}

void Renderer::FitCursor()
{
    // The cursor data may run on into the following pages; the limit is the end of the
    // host block it starts in (a few pages at most are looked at).
    m_cursor_limit = nullptr;
    if (CursorCurrentPointer == nullptr || CursorInitPointer == nullptr || m_master == nullptr)
        return;
    // The page's own host address (host blocks need not be page-aligned).
    const uint32_t address = GetCursorCurrent();
    const uint32_t page = address >> 12;
    uint8_t* const page_base = m_master->ReadHook(m_master, page);
    // The page found must really be the one the pointer lies in; otherwise no limit is set and
    // CursorData gives null.
    if (page_base == nullptr || Address(page_base) + (address & 0xFFF) != Address(CursorCurrentPointer))
        return;
    uint32_t pages = 1;
    // Counts adjoining pages, 16 at most. A cursor at 0x5F80 with page 6 following page 5 in host
    // memory but page 7 elsewhere gives two pages, which leaves 0x1080 bytes up to the limit.
    while (pages < 16 &&
           Address(m_master->ReadHook(m_master, page + pages)) == Address(page_base) + (uintptr_t{pages} << 12))
        ++pages;
    m_cursor_limit = page_base + (uintptr_t{pages} << 12);
}

void Renderer::SetCursorInit(uint32_t address)
{
    if (address == ((m_cursor_page << 12) | m_cursor_offset))
        return;
    m_cursor_page = address >> 12;
    m_cursor_offset = address & 0xFFF;
    m_watcher->SetCursorPage(m_cursor_page);
    // The current pointer normally moves to the new start at the next BeginFrame; here it is
    // cleared just when the new address has no host memory.
    CursorInitPointer = HostPointer(address);
    if (CursorInitPointer == nullptr)
        CursorCurrentPointer = nullptr;
    FitCursor();
    m_cursor_moved = 1;
}

void Renderer::SetCursorCurrent(uint32_t address)
{
    CursorCurrentPointer = HostPointer(address);
    // Only a pointer that the base can relate to the cursor's own block is kept.
    if (CursorCurrentPointer != nullptr && CursorInitPointer != nullptr) {
        const uint32_t init = (m_cursor_page << 12) | m_cursor_offset;
        // GetCursorCurrent works by subtracting the two pointers, so an address before the start,
        // or one reached across a gap in host memory, cannot be kept.
        if (address < init || !Contiguous(m_cursor_page, address >> 12, CursorInitPointer - m_cursor_offset))
            CursorCurrentPointer = nullptr;
    } else {
        CursorCurrentPointer = nullptr;
    }
    // Runs after a rejected address too, so that the limit disappears together with the pointer.
    FitCursor();
}

uint32_t Renderer::GetCursorCurrent() const
{
    if (CursorCurrentPointer == nullptr || CursorInitPointer == nullptr)
        return 0;
    return ((m_cursor_page << 12) | m_cursor_offset) + static_cast<uint32_t>(CursorCurrentPointer - CursorInitPointer);
}

// ---- The converters' reads ----

const uint8_t* Renderer::DisplayLineData()
{
    // Null tells the converter that there is no display data for this line.
    if (m_video_dma_enabled == 0 || m_screen_backed == 0 || VideoCurrentPointer == nullptr || m_bytes_per_line == 0)
        return nullptr;
    const size_t size = static_cast<size_t>(VideoEndPointer - VideoStartPointer);
    const uint8_t* current = IntoScreen(VideoCurrentPointer);
    // The pointer may stand at the end of the screen; the remainder turns that position into the
    // start.
    size_t position = static_cast<size_t>(current - VideoStartPointer) % size;
    if (position + m_bytes_per_line <= size)
        return VideoStartPointer + position;
    if (m_line_buffer.size() < m_bytes_per_line)
        return nullptr;
    size_t done = 0;
    // Joins a line that runs over the screen end. With a size of 0x2000, position 0x1F00 and 640
    // bytes, 256 come from the end and 384 from the start. The loop also copes with a line longer
    // than the whole screen. The buffer is reused, so the result lasts until the next wrapped
    // line.
    while (done < m_bytes_per_line) {
        const size_t piece = std::min<size_t>(size - position, m_bytes_per_line - done);
        std::memcpy(m_line_buffer.data() + done, VideoStartPointer + position, piece);
        done += piece;
        position = 0;
    }
    return m_line_buffer.data();
}

void Renderer::AdvanceDisplayLine()
{
    if (m_screen_backed == 0 || VideoCurrentPointer == nullptr)
        return;
    const size_t size = static_cast<size_t>(VideoEndPointer - VideoStartPointer);
    const size_t position = static_cast<size_t>(IntoScreen(VideoCurrentPointer) - VideoStartPointer);
    // Steps by the same wrap as the read: 0x1F00 plus 640 in a 0x2000-byte screen gives 0x180,
    // just after the 384 bytes taken from the start.
    VideoCurrentPointer = VideoStartPointer + (position + m_bytes_per_line) % size;
}

const uint8_t* Renderer::CursorData(uint32_t bytes) const
{
    if (CursorCurrentPointer == nullptr || m_cursor_limit == nullptr)
        return nullptr;
    // A request that does not fit completely before the limit gets null, not a shortened row. One
    // that ends exactly at the limit is accepted.
    if (Address(CursorCurrentPointer) > Address(m_cursor_limit) ||
        bytes > static_cast<size_t>(m_cursor_limit - CursorCurrentPointer))
        return nullptr;
    return CursorCurrentPointer;
}

void Renderer::AdvanceCursor(uint32_t bytes)
{
    if (CursorCurrentPointer == nullptr || m_cursor_limit == nullptr)
        return;
    const size_t left = Address(m_cursor_limit) > Address(CursorCurrentPointer)
                            ? static_cast<size_t>(m_cursor_limit - CursorCurrentPointer)
                            : 0;
    // Stops at the limit instead of passing it, so a later non-empty CursorData request there gets
    // null.
    CursorCurrentPointer += std::min<size_t>(bytes, left);
}

// Must follow a change of m_bytes_per_line, because DisplayLineData gives null for a wrapped line
// that the buffer cannot hold. The buffer grows but does not shrink.
void Renderer::ResizeLineBuffer()
{
    if (m_line_buffer.size() < m_bytes_per_line)
        m_line_buffer.resize(m_bytes_per_line);
}

// ---- Frames and lines ----

void Renderer::FlagLines(uint32_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t line = first + i;
        // The first test catches a sum that wrapped past 32 bits, the second keeps the index
        // inside the flag array.
        if (line < first || line >= LINE_FLAGS)
            break;
        m_line_flags[line] = 1;
    }
}

void Renderer::BeginFrame()
{
    // FinishFrame leaves the counter at the frame skip plus one. With a skip of 2 it holds 3, so
    // two calls return here at 2 and 1, and the third reaches 0 and draws.
    if (--m_skip_counter > 0)
        return;
    m_skip_counter = 0;
    VideoCurrentPointer = VideoInitPointer;
    CursorCurrentPointer = CursorInitPointer;
    m_cursor_limit = nullptr;
    if (CursorCurrentPointer != nullptr)
        FitCursor();
    m_scan_page = m_video_init_page;
    m_scan_index = m_video_init_page - m_video_start_page;
    m_scan_bytes_left = static_cast<int32_t>(4096 - m_video_init_offset);
    if (BeginFrameHook() == 0) {
        // The derived renderer declined the frame. A counter of 1 makes RenderLine and FinishFrame
        // do nothing, and the next BeginFrame tries again. The redraw and cursor requests have not
        // been taken yet, so they carry over.
        m_skip_counter = 1;
        return;
    }
    // A frame that starts inside a page shares that page with the end of the wrapped scan, which
    // collected it on entry.
    if (m_video_init_offset == 0)
        m_watcher->Collect(m_scan_index);
    const uint32_t init = (m_video_init_page << 12) | m_video_init_offset;
    const uint32_t start = (m_video_start_page << 12) | m_video_start_offset;
    const uint32_t last = (m_video_end_page << 12) | m_video_end_offset;
    const bool inside = m_screen_backed != 0 && VideoInitPointer != nullptr && init >= start && init <= last;
    m_frame_dirty = inside ? 0 : 1;
    // Takes the whole-frame request for this frame. One raised from here on, such as by a palette
    // write, applies to the next frame as well.
    m_frame_dirty |= m_redraw_all;
    m_redraw_all = 0;
    // New cursor data or a new address changes the picture without any screen page being written,
    // so the cursor's lines are flagged here for RenderLine.
    if (m_cursor_moved != 0 || m_watcher->IsCursorDirty() != 0) {
        m_cursor_moved = 0;
        FlagLines(m_cursor_first_line, m_cursor_height);
        m_watcher->ClearCursorDirty();
    }
    m_watcher->CollectCursor();
}

void Renderer::RenderLine(uint32_t line)
{
    // A counter other than 0 means that this frame is being skipped.
    if (m_skip_counter != 0 || m_vidc == nullptr)
        return;
    if (m_vidc->palette_changed != 0) {
        // A palette write redraws the rest of this frame and the whole next one.
        m_pending |= VidcChangeFlags::Palette;
        m_vidc->palette_changed = 0;
        m_redraw_all = 1;
        m_frame_dirty = 1;
    }
    uint32_t force = 0;
    // The flag is used up by this line, whether it falls in the display, the border or neither.
    if (line < LINE_FLAGS) {
        force = m_line_flags[line];
        m_line_flags[line] = 0;
    }
    if (line >= m_display_first_line && line < m_display_end_line) {
        // A dirty frame leaves the page scan where it is, so page flags stay set for the next
        // clean frame.
        if (m_frame_dirty != 0) {
            DrawDisplayLine();
            return;
        }
        // The scan index names the page in which this line begins; the loop below adds the pages
        // it runs on into.
        force |= m_watcher->IsDirty(m_scan_index);
        m_scan_bytes_left -= static_cast<int32_t>(m_bytes_per_line);
        // With 640-byte lines from a page start, six lines leave 256 bytes and the seventh takes
        // the count to -384. The scan then enters the next page, which must be checked because the
        // line ends in it, and 3712 bytes remain. At exactly 0 the line ended on the page
        // boundary, so the new page does not concern it.
        while (m_scan_bytes_left <= 0) {
            m_watcher->ClearDirty(m_scan_index);
            int32_t page_bytes;
            if (m_scan_page < m_video_end_page) {
                ++m_scan_page;
                ++m_scan_index;
                page_bytes = m_scan_page < m_video_end_page ? 4096 : static_cast<int32_t>(m_video_end_offset);
            } else {
                // Past the end page the scan wraps to the screen start, as AdvanceDisplayLine does
                // with the pointer.
                m_scan_page = m_video_start_page;
                m_scan_index = 0;
                page_bytes = static_cast<int32_t>(4096 - m_video_start_offset);
            }
            m_watcher->Collect(m_scan_index);
            if (m_scan_bytes_left < 0 && m_watcher->IsDirty(m_scan_index) != 0)
                force = 1;
            // An end page with no bytes of its own (end offset 0) still moves the scan on.
            m_scan_bytes_left += std::max(page_bytes, 1);
        }
        if (force != 0)
            DrawDisplayLine();
        else
            SkipDisplayLine();
    } else if (line >= m_border_first_line && line < m_border_end_line) {
        if (m_frame_dirty != 0 || force != 0)
            DrawBorderLine();
        else
            SkipBorderLine();
    }
}

void Renderer::FinishFrame()
{
    if (m_skip_counter != 0)
        return;
    EndFrameHook(0);
    // The page where the scan stopped was not left by RenderLine, so its flag is cleared here. If
    // that is the frame's first page, the flag stays for the next frame's top lines.
    if (m_frame_dirty == 0 && m_scan_page != m_video_init_page)
        m_watcher->ClearDirty(m_scan_index);
    m_skip_counter = static_cast<int32_t>(m_frame_skip + 1);
}

void Renderer::EndFrame()
{
    FinishFrame();
}

void Renderer::ForceRedraw()
{
    m_lock.Enter();
    m_redraw_request.store(1, std::memory_order_release);
    m_lock.Leave();
}

uint32_t Renderer::UpdateFrameSize()
{
    if (m_vidc->frame_width == m_frame_width && m_vidc->frame_height == m_frame_height)
        return 0;
    m_frame_width = m_vidc->frame_width;
    m_frame_height = m_vidc->frame_height;
    m_redraw_all = 1;
    return 1;
}

uint32_t Renderer::UpdateWindows()
{
    const VidcRecord& v = *m_vidc;
    m_border_start = v.border_start;
    // The ends are cut to the frame size, so UpdateFrameSize has to run first when both have
    // changed, as in ApplyVidcChanges.
    m_border_end = std::min(v.border_end, m_frame_width);
    m_border_first_line = v.border_first_line;
    m_border_end_line = std::min(v.border_end_line, m_frame_height);
    m_border_width = m_border_end > m_border_start ? m_border_end - m_border_start : 0;
    m_border_height = m_border_end_line > m_border_first_line ? m_border_end_line - m_border_first_line : 0;
    m_display_start = v.display_start;
    m_display_end = std::min(v.display_end, m_frame_width);
    m_display_first_line = v.display_first_line;
    m_display_end_line = std::min(v.display_end_line, m_frame_height);
    // An end at or before the start counts as no width, where a plain unsigned subtraction would
    // give a huge one.
    const uint32_t width = m_display_end > m_display_start ? m_display_end - m_display_start : 0;
    if (width != m_display_width) {
        m_display_width = width;
        // The product is formed in 64 bits before the division: 640 pixels at 4 bits give 320
        // bytes. If the depth changes in the same pass, ApplyVidcChanges works this out again
        // afterwards.
        m_bytes_per_line = static_cast<uint32_t>(uint64_t{m_bits_per_pixel} * width / 8);
        ResizeLineBuffer();
    }
    const uint32_t height =
        m_display_end_line > m_display_first_line ? m_display_end_line - m_display_first_line : 0;
    if (height != m_display_height) {
        // Without a display height, the border's shape at the display's width (none
        // when the border has no width either).
        m_display_height = height != 0 || m_border_width == 0
                               ? height
                               : static_cast<uint32_t>(uint64_t{m_border_height} * m_display_width / m_border_width);
    }
    m_redraw_all = 1;
    return 1;
}

uint32_t Renderer::ApplyVidcChanges()
{
    // This early look is taken without the lock; the request itself is taken by the exchange
    // below, inside it.
    const bool requested = m_redraw_request.load(std::memory_order_acquire) != 0;
    if (m_vidc == nullptr || (m_vidc->any_changed == 0 && !requested))
        return 1;
    m_lock.Enter();
    if (m_redraw_request.exchange(0, std::memory_order_acq_rel) != 0) {
        // A forced redraw is passed to Update as a frame size change, even though the size is the
        // same.
        m_pending |= VidcChangeFlags::FrameSize;
        m_redraw_all = 1;
    }
    VidcRecord& v = *m_vidc;
    if (v.any_changed != 0) {
        // The summary flag is cleared before the single flags are handled; it is set again at the
        // end if work remains.
        v.any_changed = 0;
        if (v.frame_size_changed != 0) {
            v.frame_size_changed = 0;
            if (UpdateFrameSize() != 0)
                m_pending |= VidcChangeFlags::FrameSize;
        }
        if (v.windows_changed != 0) {
            v.windows_changed = 0;
            UpdateWindows();
            m_pending |= VidcChangeFlags::Windows;
        }
        if (v.cursor_colours_changed != 0) {
            v.cursor_colours_changed = 0;
            m_pending |= VidcChangeFlags::CursorColours;
        }
        if (v.depth_changed != 0) {
            v.depth_changed = 0;
            if (v.bits_per_pixel != m_bits_per_pixel) {
                // Uses the display width that UpdateWindows may just have renewed, so this step
                // must stay after it. At 640 pixels, going from 8 to 16 bits doubles the line from
                // 640 to 1280 bytes.
                m_bytes_per_line = static_cast<uint32_t>(uint64_t{m_display_width} * v.bits_per_pixel / 8);
                ResizeLineBuffer();
                m_pending |= VidcChangeFlags::Depth;
                m_bits_per_pixel = v.bits_per_pixel;
                m_redraw_all = 1;
            }
        }
        if (v.border_colour_changed != 0) {
            v.border_colour_changed = 0;
            m_pending |= VidcChangeFlags::BorderColour;
            m_redraw_all = 1;
        }
        if (v.cursor_changed != 0) {
            v.cursor_changed = 0;
            if (v.cursor_x != m_cursor_x || v.cursor_first_line != m_cursor_first_line ||
                v.cursor_height != m_cursor_height) {
                // The old lines must be flagged before the new position overwrites them, or the
                // cursor's former image would stay on the screen.
                FlagLines(m_cursor_first_line, m_cursor_height);
                m_cursor_x = v.cursor_x;
                m_cursor_first_line = v.cursor_first_line;
                m_cursor_height = v.cursor_height;
                m_pending |= VidcChangeFlags::Cursor;
            }
            // The local copy now differs from the VIDC's value. Setting the flag again makes a
            // later pass compare the two once more, so the real position returns when the window
            // allows it.
            if (m_cursor_x > m_display_end) {
                m_cursor_x = m_display_end;
                v.cursor_changed = 1;
            }
            if (m_cursor_first_line > m_display_end_line - m_cursor_height) {
                m_cursor_first_line = m_display_end_line - m_cursor_height;
                v.cursor_changed = 1;
            }
        }
    }
    m_lock.Leave();
    // Runs after the lock is released, so a ForceRedraw from another thread does not wait for it.
    // Flags that Update returns stay pending, and any_changed is set so that the next call gets
    // past the early return and offers them again.
    m_pending = Update(m_pending);
    if (m_pending != 0)
        v.any_changed = 1;
    return 1;
}
