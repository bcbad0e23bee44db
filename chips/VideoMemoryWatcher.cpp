// The write trap on the screen's pages. Overlays sit at the head of each watched page's
// chain; reads and the read hook are the bus's pass-through, so a watched page reads as
// before. Where the design would map pages beyond the bus table (a guest screen address
// past the bus), those pages are simply not watched, instead of being refused one by one
// with a console message at every register write.
#include "chips/VideoMemoryWatcher.h"

#include <cstring>

VideoMemoryWatcher::VideoMemoryWatcher()
    : m_written(new uint8_t[MAX_PAGES]()), m_dirty(new uint8_t[MAX_PAGES]()), m_first(0), m_last(0), m_count(0),
      m_overlays(new std::unique_ptr<BusDevice>[MAX_PAGES]), m_allocated(0), m_cursor_overlay{}, m_cursor_page(0),
      m_cursor_dirty(0), m_cursor_written(0), m_cursor_mapped(0), m_bus(nullptr), m_bus_pages(0)
{
    m_cursor_overlay.head = {sizeof m_cursor_overlay, "", this};
    m_cursor_overlay.WriteWord = &OnWriteWord;
    m_cursor_overlay.WriteHalf = &OnWriteHalf;
    m_cursor_overlay.WriteByte = &OnWriteByte;
    m_cursor_overlay.WriteHook = &OnWriteHook;
}

VideoMemoryWatcher::~VideoMemoryWatcher() = default;

int VideoMemoryWatcher::Connect()
{
    PhysicalBusMasterRecord* master = nullptr;
    if (FindPeers({Required(m_bus, "PhysicalBus"), Optional(master, "PhysicalBusMaster")}) == 0)
        return 0;
    const uint32_t width = master != nullptr ? master->GetWidth(master) : 32;
    m_bus_pages = width >= 12 && width <= 32 ? uint32_t(uint64_t{1} << (width - 12)) : 0;
    return 1;
}

int VideoMemoryWatcher::Disconnect()
{
    Watch(m_first, m_first - 1);
    UnmapCursor();
    m_cursor_page = 0;
    m_cursor_dirty = 1;
    m_cursor_written = 1;
    m_bus = nullptr;
    return 1;
}

BusDevice* VideoMemoryWatcher::MakeOverlay()
{
    auto overlay = std::make_unique<BusDevice>();
    *overlay = {};
    overlay->head = {sizeof(BusDevice), "", this};
    overlay->WriteWord = &OnWriteWord;
    overlay->WriteHalf = &OnWriteHalf;
    overlay->WriteByte = &OnWriteByte;
    overlay->WriteHook = &OnWriteHook;
    m_overlays[m_allocated] = std::move(overlay);
    return m_overlays[m_allocated++].get();
}

void VideoMemoryWatcher::Unwatch()
{
    // Overlay i sits on page first + i for every i below the count (when a bus was bound).
    if (m_bus != nullptr)
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_overlays[i] != nullptr && m_overlays[i]->next != nullptr)
                m_bus->UnmapDevice(m_bus, m_overlays[i].get(), m_first + i, 1);
    for (uint32_t i = 0; i < m_allocated; ++i)
        m_overlays[i]->next = nullptr;
}

void VideoMemoryWatcher::Watch(uint32_t first_page, uint32_t last_page)
{
    Unwatch();
    m_first = first_page;
    m_last = last_page;
    const uint64_t count = uint64_t{last_page} - first_page + 1;
    m_count = last_page >= first_page && count <= MAX_PAGES ? static_cast<uint32_t>(count) : 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        BusDevice* overlay = i < m_allocated ? m_overlays[i].get() : MakeOverlay();
        const uint32_t page = first_page + i;
        if (m_bus != nullptr && page < m_bus_pages) {
            m_bus->MapDevice(m_bus, overlay, page, 1);
            // A pointer cached before the overlay was placed would pass it by.
            m_bus->NotifyListenerB(m_bus, page);
        }
    }
    std::memset(m_written.get(), 1, m_count);
    std::memset(m_dirty.get(), 1, m_count);
}

void VideoMemoryWatcher::UnmapCursor()
{
    if (m_cursor_mapped != 0 && m_bus != nullptr)
        m_bus->UnmapDevice(m_bus, &m_cursor_overlay, m_cursor_page, 1);
    m_cursor_mapped = 0;
    m_cursor_overlay.next = nullptr;
}

void VideoMemoryWatcher::MapCursor()
{
    if (m_cursor_page != 0 && m_bus != nullptr && m_cursor_page < m_bus_pages &&
        m_bus->MapDevice(m_bus, &m_cursor_overlay, m_cursor_page, 1) != 0) {
        m_cursor_mapped = 1;
        m_bus->NotifyListenerB(m_bus, m_cursor_page);
    }
}

void VideoMemoryWatcher::SetCursorPage(uint32_t page)
{
    if (page == m_cursor_page)
        return;
    UnmapCursor();
    m_cursor_page = page;
    MapCursor();
    m_cursor_dirty = 1;
    m_cursor_written = 1;
}

void VideoMemoryWatcher::Collect(uint32_t index)
{
    if (index >= MAX_PAGES)
        return;
    m_dirty[index] |= m_written[index];
    m_written[index] = 0;
    if (m_bus != nullptr)
        m_bus->NotifyListenerB(m_bus, m_first + index);
}

void VideoMemoryWatcher::CollectCursor()
{
    m_cursor_dirty |= m_cursor_written;
    m_cursor_written = 0;
    if (m_bus != nullptr && m_cursor_page != 0)
        m_bus->NotifyListenerB(m_bus, m_cursor_page);
}

void VideoMemoryWatcher::Mark(uint32_t page)
{
    if (page >= m_first && page <= m_last && page - m_first < m_count)
        m_written[page - m_first] = 1;
    else if (page == m_cursor_page)
        m_cursor_written = 1;
}

void VideoMemoryWatcher::OnWriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    static_cast<VideoMemoryWatcher*>(record->head.owner)->Mark(page);
    BusForward::WriteWord(record, page, offset, value);
}

void VideoMemoryWatcher::OnWriteHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    static_cast<VideoMemoryWatcher*>(record->head.owner)->Mark(page);
    BusForward::WriteHalf(record, page, offset, value);
}

void VideoMemoryWatcher::OnWriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    static_cast<VideoMemoryWatcher*>(record->head.owner)->Mark(page);
    BusForward::WriteByte(record, page, offset, value);
}

uint8_t* VideoMemoryWatcher::OnWriteHook(BusDevice* record, uint32_t page)
{
    static_cast<VideoMemoryWatcher*>(record->head.owner)->Mark(page);
    return BusForward::WriteHook(record, page);
}
