// Renderer: the base of the host display renderers. It publishes "Renderer", through which
// the IOMD's video DMA registers say where the screen and the cursor lie in guest memory
// and the VIDC drives the raster (EndFrame, ApplyVidcChanges, BeginFrame at every frame
// wrap, then RenderLine for each line). The base keeps the render pointers, turns the
// "Vidc" change words into VidcChangeFlags for the derived renderer's Update, decides
// per line whether the derived renderer draws or skips it (from the video memory
// watcher's dirty pages and its own line flags) and skips whole frames on request.
//
// The screen, from the start address to the end, is shown only when it is one
// contiguous block of host memory; otherwise it is treated as unbacked: the video
// pointers are null and nothing is drawn from it. The derived renderer's converters read
// a line with DisplayLineData() and step with AdvanceDisplayLine(), which wrap at the end
// of the screen and never read outside it; the cursor the same way with CursorData().
//
// Lifecycle: Initialise (called by the derived renderer's) lists the watcher and
// publishes "Renderer"; Connect needs "Vidc" and "PhysicalBusMaster"; Reset clears the
// pointers and caches (video DMA enable, FrameSkip and the watcher stay); Finalise
// takes the watcher off the machine.
//
// Threads: everything runs on the emulation thread except ForceRedraw, which the user
// interface thread calls; it only posts a request (atomic, under the lock) that the next
// frame wrap takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "chips/RendererRecord.h"
#include "chips/VidcRecord.h"
#include "chips/VideoMemoryWatcher.h"
#include "framework/Component.h"
#include "framework/CriticalSection.h"
#include "framework/PhysicalBus.h"

class Renderer : public Component {
public:
    static constexpr uint32_t LINE_FLAGS = 4096;

    // The render pointers: host pointers into guest memory, or null; one set for the
    // program. The derived renderer's converters read and advance the current ones.
    static inline uint8_t* VideoStartPointer = nullptr;    // first screen byte
    static inline uint8_t* VideoEndPointer = nullptr;      // one past the last screen byte
    static inline uint8_t* VideoInitPointer = nullptr;     // where each frame starts
    static inline uint8_t* VideoCurrentPointer = nullptr;  // the next screen byte to show
    static inline uint8_t* CursorInitPointer = nullptr;    // cursor data at frame start
    static inline uint8_t* CursorCurrentPointer = nullptr; // the next cursor data

    Renderer();
    ~Renderer() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Reset() override;

    // The "Renderer" operations.
    void SetVideoStart(uint32_t address);
    void SetVideoEnd(uint32_t address);
    void SetVideoInit(uint32_t address);
    void SetVideoCurrent(uint32_t address);
    void SetCursorInit(uint32_t address);
    void SetCursorCurrent(uint32_t address);
    void SetVideoDmaEnable(uint32_t flag) { m_video_dma_enabled = flag; }
    uint32_t GetVideoCurrent() const;
    uint32_t GetCursorCurrent() const;
    void EndFrame();
    void BeginFrame();
    void RenderLine(uint32_t line);
    uint32_t ApplyVidcChanges();

    // The derived renderer's hooks.
    // Nonzero when the host can draw this frame; 0 skips it (tried again next frame).
    virtual uint32_t BeginFrameHook() { return 0; }
    // Converts one display line and advances the video pointer by a line.
    virtual void DrawDisplayLine() {}
    // Advances the output row and the video pointer as DrawDisplayLine does.
    virtual void SkipDisplayLine() {}
    virtual void DrawBorderLine() {}
    virtual void SkipBorderLine() {}
    virtual void EndFrameHook(uint32_t) {}
    // Acts on the VidcChangeFlags; answers those it has not handled yet, offered again
    // at the next frame wrap.
    virtual uint32_t Update(uint32_t) { return 0; }
    virtual void WindowMoved() {}
    virtual uint32_t SpareHook() { return 0; }

    // User interface thread: the next frame wrap redraws everything and offers the frame
    // size change (0x01) to Update.
    void ForceRedraw();
    // The body of EndFrame, for a derived renderer that disconnects mid-frame.
    void FinishFrame();

    // The bytes of the display line at the video pointer (bytes per line of them), or
    // null when nothing is shown (video DMA off, no screen). A line that runs over the
    // end of the screen continues at its start, gathered in a buffer of the base's.
    const uint8_t* DisplayLineData();
    // Moves the video pointer on by a line, wrapping inside the screen.
    void AdvanceDisplayLine();
    // `bytes` of cursor data at the cursor pointer, or null when they do not lie in one
    // host block; CursorData does not move the pointer, AdvanceCursor does.
    const uint8_t* CursorData(uint32_t bytes) const;
    void AdvanceCursor(uint32_t bytes);

    RendererRecord* RendererInterface() { return &m_record_renderer; }
    VideoMemoryWatcher* Watcher() { return m_watcher; }
    VidcRecord* Vidc() const { return m_vidc; }
    uint32_t FrameSkip() const { return m_frame_skip; }
    void SetFrameSkip(uint32_t frames) { m_frame_skip = frames; }
    uint32_t BytesPerLine() const { return m_bytes_per_line; }
    uint32_t VideoDmaEnabled() const { return m_video_dma_enabled; }
    uint32_t ScreenBacked() const { return m_screen_backed; }
    uint32_t RedrawAll() const { return m_redraw_all; }
    uint32_t PendingFlags() const { return m_pending; }
    uint32_t DisplayWidth() const { return m_display_width; }
    uint32_t DisplayHeight() const { return m_display_height; }
    uint32_t BitsPerPixel() const { return m_bits_per_pixel; }
    uint32_t FrameWidth() const { return m_frame_width; }
    uint32_t FrameHeight() const { return m_frame_height; }
    uint32_t DisplayStart() const { return m_display_start; }
    uint32_t DisplayEnd() const { return m_display_end; }
    uint32_t DisplayFirstLine() const { return m_display_first_line; }
    uint32_t DisplayEndLine() const { return m_display_end_line; }
    uint32_t BorderStart() const { return m_border_start; }
    uint32_t BorderEnd() const { return m_border_end; }
    uint32_t BorderFirstLine() const { return m_border_first_line; }
    uint32_t BorderEndLine() const { return m_border_end_line; }
    uint32_t CursorX() const { return m_cursor_x; }
    uint32_t CursorFirstLine() const { return m_cursor_first_line; }
    uint32_t CursorHeight() const { return m_cursor_height; }

protected:
    // Pending VidcChangeFlags the derived renderer may take early (it clears the palette
    // bit 0x08 when its converter rebuilt the palette).
    uint32_t m_pending;

private:
    // Host pointer of a guest physical address: the page's read hook plus the offset.
    uint8_t* HostPointer(uint32_t address) const;
    // Whether pages first..last give host memory consecutive from `base` (page first).
    bool Contiguous(uint32_t first_page, uint32_t last_page, const uint8_t* base) const;
    // Recomputes whether the screen is one host block and fits the four video pointers
    // to it (all null when it is not).
    void FitScreen();
    // Clamps a pointer into the screen (a null one stays null).
    uint8_t* IntoScreen(uint8_t* pointer) const;
    void FitCursor();
    void FlagLines(uint32_t first, uint32_t count);
    uint32_t UpdateFrameSize();
    uint32_t UpdateWindows();
    void ResizeLineBuffer();

    RendererRecord m_record_renderer;
    uint32_t m_video_start_page, m_video_start_offset;
    uint32_t m_video_end_page, m_video_end_offset;
    uint32_t m_video_init_page, m_video_init_offset;
    uint32_t m_cursor_page, m_cursor_offset;
    uint32_t m_video_dma_enabled;
    uint32_t m_bytes_per_line;
    // Scan position.
    uint32_t m_scan_page;
    int32_t m_scan_bytes_left;
    uint32_t m_scan_index;
    uint8_t m_line_flags[LINE_FLAGS];
    uint32_t m_redraw_all;
    uint32_t m_frame_dirty;
    uint32_t m_cursor_moved;
    uint32_t m_frame_skip;
    int32_t m_skip_counter;
    uint32_t m_display_width, m_display_height;
    uint32_t m_cursor_x, m_cursor_first_line, m_cursor_height;
    uint32_t m_display_start, m_display_end, m_display_first_line, m_display_end_line;
    uint32_t m_border_start, m_border_end, m_border_first_line, m_border_end_line;
    uint32_t m_border_width, m_border_height;
    uint32_t m_bits_per_pixel;
    uint32_t m_frame_width, m_frame_height;
    VideoMemoryWatcher* m_watcher;
    bool m_watcher_listed;
    CriticalSection m_lock;
    VidcRecord* m_vidc;
    PhysicalBusMasterRecord* m_master;
    // ForceRedraw's request, taken at the next frame wrap.
    std::atomic<uint32_t> m_redraw_request;
    uint32_t m_screen_backed;
    // One past the last cursor byte in the cursor pointer's host block.
    uint8_t* m_cursor_limit;
    std::vector<uint8_t> m_line_buffer;
};
