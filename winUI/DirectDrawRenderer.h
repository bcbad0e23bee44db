// DirectDrawRenderer: the host display. It derives from the renderer base, which the
// video chips drive on the emulation thread, and converts guest video memory line by
// line into a back buffer in host memory (A, or A and B alternating with triple
// buffering), overlays the pointer at the end of the frame and presents the picture:
// a present queues an update of the target widget (the view, or the full-screen window)
// whose paint draws the source rectangle onto the destination (scaled when stretching)
// and fills the bands around it.
//
// The frame and the paint never wait for each other: the frame's end copies the finished
// picture into one of three shown buffers, as a blit to the screen would, and the paint
// draws the newest of them. A paint holds a buffer only by its own handle, the frame
// writes only a buffer that is neither the newest nor held, so a paint costs no frame
// and every frame drawn is shown and counted. The rectangles live in one geometry
// record under their own small lock; the paint reads a copy.
//
// Settings (section "DirectDrawRenderer"): "free_scale", "CanChangeMode", "Border",
// "TripleBuffer" (written, not read: triple buffering is off at each start),
// "FrameSkip", "AutoWindowResize", "FullScreenStartup", "Large16bitPalette",
// "MinRefresh", "MaxRefresh"; the "DirectDrawProperties" record edits them.
//
// A full-screen switch is made by the next frame's Update while the machine runs, and at
// once while it rests (paused by the user or in the background), since no frame comes.
//
// Threads: Initialise, Connect, Disconnect, Finalise, Start, Stop, Reset, Reconfigure,
// WindowMoved, RedrawAll, SetFullScreen and the properties on the user-interface thread;
// the frame flow and Update on the emulation thread (Update blocks in the view's
// surface and hint messages).
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "chips/Renderer.h"
#include "winUI/DisplayGeometry.h"
#include "winUI/HostComponents.h"
#include "winUI/PageOwners.h"
#include "winUI/ScanLineConverters.h"
#include "winUI/WinUIRecords.h"

class DirectDrawRenderer;

// The "Fullscreen Window": frameless, shown full screen; keys typed there are swallowed,
// Alt+Return leaves full screen.
class FullscreenWindow : public QWidget {
public:
    explicit FullscreenWindow(DirectDrawRenderer* renderer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    DirectDrawRenderer* m_renderer;
};

class DirectDrawRenderer : public Renderer, public HostRenderer {
public:
    static constexpr uint32_t WINDOWS_CHANGING = 0x10001;
    static constexpr uint32_t WINDOWS_CHANGED = 0x10002;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    DirectDrawRenderer();
    ~DirectDrawRenderer() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Start() override;
    int Stop() override;
    int Reset() override;

    // Renderer hooks.
    uint32_t BeginFrameHook() override;
    void DrawDisplayLine() override;
    void SkipDisplayLine() override;
    void DrawBorderLine() override;
    void SkipBorderLine() override;
    void EndFrameHook(uint32_t force) override;
    uint32_t Update(uint32_t flags) override;
    void WindowMoved() override;
    virtual void FollowPointer();
    void RedrawAll() override;

    // HostRenderer.
    void SetFullScreen(int on) override;
    void Reconfigure() override;
    int FullScreenAtStartUp() const override { return static_cast<int>(m_full_screen_startup); }
    QWidget* CooperativeWindow() const override { return m_cooperative_window; }
    int GuestToHost(int32_t* x, int32_t* y) override;
    int HostToGuest(int32_t* x, int32_t* y);

    // "DirectDrawProperties".
    uint32_t SetProperty(uint32_t index, uint32_t value);
    uint32_t GetProperty(uint32_t index, uint32_t* value) const;

    // Surface creation steps of Reconfigure; 1 on success.
    uint32_t CreatePrimary();
    uint32_t CreateBackBuffers();
    // 1 = carry on, 0 = failed (with the message the code calls for).
    uint32_t CheckResult(uint32_t result, uint32_t site);
    // "Direct Draw Renderer:\n\n" and the text in a message box; 0.
    static uint32_t ShowError(const char* text);

    // Draws the last finished picture and the bands into the widget being painted; the
    // paint event of the target widget (user-interface thread).
    void Paint(QWidget* widget);
    // The last finished picture as a paint takes it (a handle on the shown buffer, null
    // when there is none); a paint holds it for as long as it keeps the handle.
    QImage ShownPicture() const;

    // State for the tests and the status panes.
    uint32_t SurfacesReady() const { return m_surfaces_ready; }
    uint32_t Locked() const { return m_locked; }
    uint32_t TripleBufferingActive() const { return m_triple_active; }
    uint32_t FullScreenActive() const { return m_full_screen_active; }
    uint32_t FullScreenWanted() const { return m_full_screen_wanted; }
    QWidget* TargetWindow() const { return m_target_window; }
    FullscreenWindow* FullScreenWindow() const { return m_full_screen_window; }
    // The picture as last presented (a copy of the shown picture), null when there is none.
    QImage PresentImage() const;
    const uint8_t* DrawBuffer() const;
    DisplayGeometry Geometry() const;
    const ScanLineConverters& Pixels() const { return m_pixels; }
    uint32_t Presents() const { return m_presents.load(); }

private:
    struct Surface {
        std::unique_ptr<uint8_t[]> pixels;
        int32_t width = 0, height = 0, pitch = 0;
    };

    static uint32_t PropertiesSet(PropertiesRecord* record, uint32_t index, const uint32_t* value);
    static uint32_t PropertiesGet(PropertiesRecord* record, uint32_t index, uint32_t* value);
    static void RecordWindowMoved(DirectDrawRendererCalls* record);
    static int32_t RecordGuestToHost(DirectDrawRendererCalls* record, int32_t* x, int32_t* y);
    static int32_t RecordHostToGuest(DirectDrawRendererCalls* record, int32_t* x, int32_t* y);

    GuestGeometry Guest() const;
    void RecomputeGeometry();
    void SetPixelDepth();
    void BuildPalette();
    void SetBorderColour();
    void SetCursorColours();
    void UpdateLineContext();
    void DrawPointer();
    void FillBorderBands();
    void ShowPicture();
    void ReleaseSurfaces();
    void SwitchFullScreen();
    // The surfaces rebuilt through the view's surface message (which also re-attaches
    // the input to the new cooperative window), or directly without a view.
    void RebuildSurfaces();
    void QueuePaint();
    QImage::Format ImageFormat() const;
    void SyncLineIn();
    void SyncLineOut();

    PropertiesRecord m_properties;
    DirectDrawRendererCalls m_record;

    // Settings.
    uint32_t m_free_scale = 0;
    uint32_t m_can_change_mode = 1;
    uint32_t m_min_full_screen_depth = 16;
    uint32_t m_border = 1;
    uint32_t m_triple_buffer = 0;
    uint32_t m_auto_window_resize = 1;
    uint32_t m_full_screen_startup = 0;
    uint32_t m_large16 = 1;
    uint32_t m_min_refresh = 60;
    uint32_t m_max_refresh = 75;
    std::atomic<uint32_t> m_full_screen_wanted{0};
    // Between Stop and Start of a connected renderer: the emulation thread is out of the
    // machine, so the user-interface thread may rebuild the surfaces itself.
    uint32_t m_at_rest = 0;

    // Surfaces: A and B, and which of them is drawn into and which is shown.
    Surface m_surface[2];
    int m_draw = -1;
    int m_present = -1;
    uint32_t m_triple_active = 0;

    // Windows.
    WinUIRecord* m_winui = nullptr;
    QPointer<QWidget> m_view_window;
    QPointer<QWidget> m_frame_window;
    QWidget* m_cooperative_window = nullptr;
    QWidget* m_target_window = nullptr;
    FullscreenWindow* m_full_screen_window = nullptr;
    QRect m_saved_frame_geometry;
    uint32_t m_full_screen_active = 0;
    std::unique_ptr<QObject> m_paint_filter;
    // Made on the user-interface thread with the renderer: queued paints run in its name.
    std::unique_ptr<QObject> m_ui_context;

    // Frame state.
    std::atomic<uint32_t> m_surfaces_ready{1};
    uint32_t m_locked = 0;
    std::atomic<uint32_t> m_present_pending{0};
    std::atomic<uint32_t> m_bands_pending{0};
    uint8_t* m_surface_start = nullptr;
    uint8_t* m_surface_end = nullptr;
    int32_t m_pitch = 0;
    // The current frame converts every line (after a rebuild, and always with two back
    // buffers, which would otherwise show lines two frames old).
    uint32_t m_whole_frame = 1;

    // Guards the surfaces' indices and the choice of the shown buffer; held only for a
    // few assignments, never while pixels are copied or drawn.
    mutable std::mutex m_lock_mutex;
    // The shown buffers. The paint takes a handle on the newest (m_shown_latest, -1 when
    // there is none) under the lock; the frame copies its picture into another one that
    // no handle holds, so presenting allocates nothing (a buffer is made only when the
    // size changes), and then makes it the newest.
    static constexpr int SHOWN_BUFFERS = 3;
    QImage m_shown[SHOWN_BUFFERS];
    int m_shown_latest = -1;
    // The border pixel at the last frame's end, in the host format (the bands' colour).
    uint8_t m_shown_border[8] = {};

    mutable std::mutex m_geometry_mutex;
    DisplayGeometry m_geometry;
    GuestGeometry m_guest;  // the base's geometry with the border window made non-empty

    ScanLineConverters m_pixels;
    uint32_t m_border_colour = 0;

    std::atomic<uint32_t> m_presents{0};  // "Pblits"
    uint32_t m_last_result = 0;

    // The Display page's owner, made with the first renderer.
    PageOwnerHold<VideoPageOwner> m_page_owner;
};
