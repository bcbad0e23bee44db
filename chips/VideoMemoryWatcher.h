// VideoMemoryWatcher: tells the renderer which screen pages the guest has written, so that
// only lines whose memory changed are converted again.
//
// It places one overlay BusDevice record in front of each watched page (and one more on
// the page of the cursor data). An overlay passes every access on unchanged; its write
// handlers and write hook first mark the page written. The software TLB caches the direct
// pointer the write hook hands out, so a page is seen once and then not again until
// Collect re-arms the trap by telling the bus listener to drop its cached pointers.
//
// Page indexes count from the first watched page. A screen of more than 4096 pages, or
// a last page below the first, is not watched.
//
// Lifecycle: constructed by the renderer and listed as its sub-component; Connect needs
// "PhysicalBus" ("PhysicalBusMaster", optional, bounds the pages to the bus table);
// Disconnect unmaps every overlay. Emulation thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/Component.h"
#include "framework/PhysicalBus.h"

class VideoMemoryWatcher : public Component {
public:
    static constexpr uint32_t MAX_PAGES = 4096;

    VideoMemoryWatcher();
    ~VideoMemoryWatcher() override;

    int Connect() override;
    int Disconnect() override;

    // Watches pages first to last (the screen), unmapping the previous overlays; every
    // watched page starts written and dirty, so the whole screen is drawn once.
    void Watch(uint32_t first_page, uint32_t last_page);
    // Watches the page of the cursor data (0: none); a new page marks the cursor dirty.
    void SetCursorPage(uint32_t page);
    // The scan has reached page index: dirty |= written, written := 0, trap re-armed.
    void Collect(uint32_t index);
    void CollectCursor();
    uint32_t IsDirty(uint32_t index) const { return index < MAX_PAGES ? m_dirty[index] : 0; }
    void ClearDirty(uint32_t index)
    {
        if (index < MAX_PAGES)
            m_dirty[index] = 0;
    }
    uint32_t IsCursorDirty() const { return m_cursor_dirty; }
    void ClearCursorDirty() { m_cursor_dirty = 0; }

    uint32_t IsWritten(uint32_t index) const { return index < MAX_PAGES ? m_written[index] : 0; }
    uint32_t IsCursorWritten() const { return m_cursor_written; }
    uint32_t FirstPage() const { return m_first; }
    uint32_t LastPage() const { return m_last; }
    uint32_t PageCount() const { return m_count; }
    uint32_t CursorPage() const { return m_cursor_page; }

private:
    static void OnWriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static void OnWriteHalf(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static void OnWriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static uint8_t* OnWriteHook(BusDevice* record, uint32_t page);
    // Marks the page written: a screen page first, else the cursor page.
    void Mark(uint32_t page);
    void Unwatch();
    BusDevice* MakeOverlay();
    void UnmapCursor();
    void MapCursor();

    std::unique_ptr<uint8_t[]> m_written;
    std::unique_ptr<uint8_t[]> m_dirty;
    uint32_t m_first;
    uint32_t m_last;
    uint32_t m_count;
    std::unique_ptr<std::unique_ptr<BusDevice>[]> m_overlays;
    uint32_t m_allocated;
    BusDevice m_cursor_overlay;
    uint32_t m_cursor_page;
    uint8_t m_cursor_dirty;
    uint8_t m_cursor_written;
    uint8_t m_cursor_mapped;
    PhysicalBusRecord* m_bus;
    // Pages in the bus table (from "PhysicalBusMaster"); pages beyond it are not watched.
    uint32_t m_bus_pages;
};
