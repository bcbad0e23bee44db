// The host side of the display. The VIDC's raster reaches this component as frame and
// line calls of the renderer base; lines whose memory did not change are skipped, so a
// still desktop costs little more than the frame wrap. A frame is drawn into a back
// buffer in host memory and shown by the target widget's paint.
//
// Checks and limits: a doubled row is written only when both rows fit
// in the buffer; the rectangles the paint uses are read under their lock (the frame
// flow and the window code run on different threads); leaving full screen restores the
// main window's saved geometry; with two back buffers every line of a frame is drawn,
// so no buffer shows lines two frames old.
#include "winUI/DirectDrawRenderer.h"

#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "framework/WatchRegistry.h"
#include "platform/MessageBox.h"
#include "winUI/StatusBar.h"
#include "winUI/UiCalls.h"
#include "winUI/ViewFlags.h"

namespace {

// The view behind the window "WinUI" gave, reached through its HostView side only; null
// when the window is no view.
HostView* ViewOf(QWidget* window)
{
    // The cast goes sideways from the widget to its HostView base, which needs the run-time type.
    // A null window gives null, so callers can pass the content of an emptied QPointer without a
    // test of their own.
    return dynamic_cast<HostView*>(window);
}

// The result codes are written out because no DirectX header is included here. CheckResult sorts
// by them, and CreateBackBuffers prints the first one when memory runs out.
constexpr uint32_t E_OUTOFMEMORY_CODE = 0x8007000E;
constexpr uint32_t E_INVALIDARG_CODE = 0x80070057;
constexpr uint32_t DDERR_INVALIDRECT = 0x88760096;
constexpr uint32_t DDERR_INVALIDOBJECT = 0x88760082;
constexpr uint32_t DDERR_SURFACEBUSY = 0x887601AE;
constexpr uint32_t DDERR_WASSTILLDRAWING = 0x8876021C;
constexpr uint32_t DDERR_SURFACELOST = 0x887601C2;

// Paints the target widget from the present buffer.
class PaintFilter : public QObject {
public:
    explicit PaintFilter(DirectDrawRenderer* renderer) : m_renderer(renderer) {}
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // While full screen is active the target is the full-screen window, so the view's own
        // paint events fail this test and go on to the view.
        if (event->type() == QEvent::Paint && object == m_renderer->TargetWindow()) {
            m_renderer->Paint(static_cast<QWidget*>(object));
            // Returning true ends the event here; otherwise the widget's own paintEvent would run
            // afterwards and could draw over the picture.
            return true;
        }
        return false;
    }

private:
    DirectDrawRenderer* m_renderer;
};

QRect ToQRect(const DisplayRect& r)
{
    // Built from a position and a size because QRect counts its right and bottom edges as inside:
    // left 0 with width 640 has right() 639.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

FullscreenWindow::FullscreenWindow(DirectDrawRenderer* renderer)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window), m_renderer(renderer)
{
    setObjectName("Fullscreen Window");
    setWindowTitle(QString());
    // Qt does not clear the background before a paint, which avoids flicker but leaves it to Paint
    // to cover the window with the picture and the bands.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // A placeholder size; CreatePrimary gives the window the screen's geometry just before it is
    // shown.
    resize(100, 100);
}

void FullscreenWindow::paintEvent(QPaintEvent*)
{
    if (m_renderer != nullptr)
        m_renderer->Paint(this);
}

void FullscreenWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The destination rectangle depends on the window's size, so it is worked out again before the
    // next paint. Resize events arrive on the user-interface thread, where WindowMoved may read
    // the widget.
    if (m_renderer != nullptr)
        m_renderer->WindowMoved();
}

void FullscreenWindow::keyPressEvent(QKeyEvent* event)
{
    // Keys reach the machine through the input component; Alt+Return leaves full screen.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::AltModifier) != 0 && m_renderer != nullptr)
        m_renderer->SetFullScreen(0);
    event->accept();
}

void FullscreenWindow::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

ComponentClass& DirectDrawRenderer::Class()
{
    static ComponentClass c(&MakeComponent<DirectDrawRenderer>, "DirectDrawRenderer");
    return c;
}

ComponentClassRecord* DirectDrawRenderer::GetClass()
{
    return Class().Record();
}

DirectDrawRenderer::DirectDrawRenderer() : m_ui_context(std::make_unique<QObject>())
{
    // Each record carries this object as its owner. The static functions put in the record get
    // only the record back, and find the renderer through head.owner.
    m_properties = {{sizeof m_properties, "DirectDrawProperties", this}, &PropertiesSet, &PropertiesGet};
    m_record = {{sizeof m_record, "DirectDrawRenderer", this}, &RecordWindowMoved, &RecordGuestToHost,
                &RecordHostToGuest};
    m_pixels.SelectLineConverter(0, 0, 0);
}

DirectDrawRenderer::~DirectDrawRenderer()
{
    // Does nothing after Finalise, which deletes the window and clears the pointer; it matters
    // when the renderer goes without a Finalise.
    delete m_full_screen_window;
}

int DirectDrawRenderer::Initialise()
{
    if (Renderer::Initialise() == 0)
        return 0;
    PublishInterface(&m_properties);
    PublishInterface(&m_record);
    // Each value is read with the member's present content as the fallback, so a setting that is
    // absent keeps its built-in default. The names must match those SetProperty writes, or a
    // change is lost at the next start.
    m_free_scale = static_cast<uint32_t>(GetInt("free_scale", static_cast<int32_t>(m_free_scale)));
    m_can_change_mode = static_cast<uint32_t>(GetInt("CanChangeMode", static_cast<int32_t>(m_can_change_mode)));
    m_border = static_cast<uint32_t>(GetInt("Border", static_cast<int32_t>(m_border)));
    SetFrameSkip(static_cast<uint32_t>(GetInt("FrameSkip", static_cast<int32_t>(FrameSkip()))));
    m_auto_window_resize =
        static_cast<uint32_t>(GetInt("AutoWindowResize", static_cast<int32_t>(m_auto_window_resize)));
    m_full_screen_startup =
        static_cast<uint32_t>(GetInt("FullScreenStartup", static_cast<int32_t>(m_full_screen_startup)));
    m_large16 = static_cast<uint32_t>(GetInt("Large16bitPalette", static_cast<int32_t>(m_large16)));
    m_min_refresh = static_cast<uint32_t>(GetInt("MinRefresh", static_cast<int32_t>(m_min_refresh)));
    m_max_refresh = static_cast<uint32_t>(GetInt("MaxRefresh", static_cast<int32_t>(m_max_refresh)));
    m_triple_buffer = 0;  // not read: off at each start
    m_pixels.SetLarge16bitPalette(m_large16);
    return 1;
}

int DirectDrawRenderer::Connect()
{
    if (Renderer::Connect() == 0)
        return 0;
    if (FindPeers({Required(m_winui, "WinUI")}) == 0)
        return 0;
    // Both the function pointer and the window it returns may be null. The renderer then still
    // connects and draws into its buffers, but has no widget to paint.
    m_view_window = m_winui->ViewWindow != nullptr ? m_winui->ViewWindow(m_winui) : nullptr;
    m_frame_window = m_winui->FrameWindow != nullptr ? m_winui->FrameWindow(m_winui) : nullptr;
    m_cooperative_window = m_frame_window.data();
    m_target_window = m_view_window.data();
    // Counts the frames EndFrameHook really presented, so a still picture leaves the figure low
    // even though FrameCounter keeps rising.
    if (WatchRegistry* watches = WatchRegistry::Instance())
        watches->AddUnsigned(this, "Pblits", &m_presents, WatchFlags::ResetOnRead);
    if (m_view_window != nullptr) {
        // Only the view needs the filter: the full-screen window calls Paint from its own
        // paintEvent.
        m_paint_filter = std::make_unique<PaintFilter>(this);
        m_view_window->installEventFilter(m_paint_filter.get());
    }
    WindowMoved();
    Reconfigure();
    return 1;
}

int DirectDrawRenderer::Disconnect()
{
    // Without windows and surfaces a switch waits for the next Connect and frame.
    m_at_rest = 0;
    // The frame under way is ended while its surface still exists. The buffers go only after the
    // lock mark is cleared, because the line pointers lead into them.
    FinishFrame();
    m_locked = 0;
    // This also sets m_draw to -1, which makes BeginFrameHook refuse a frame whatever
    // m_surfaces_ready says.
    ReleaseSurfaces();
    if (m_view_window != nullptr && m_paint_filter != nullptr)
        m_view_window->removeEventFilter(m_paint_filter.get());
    m_paint_filter.reset();
    return Renderer::Disconnect();
}

int DirectDrawRenderer::Finalise()
{
    if (m_full_screen_window != nullptr) {
        // A paint still queued draws into the view, not into the window deleted here.
        m_target_window = m_view_window.data();
        m_cooperative_window = m_frame_window.data();
        delete m_full_screen_window;
        m_full_screen_window = nullptr;
        m_full_screen_active = 0;
        // No geometry hint follows here to tell the view that full screen has ended, so the shared
        // flag is cleared directly.
        WindowFullScreen.store(0);
    }
    return Renderer::Finalise();
}

int DirectDrawRenderer::Start()
{
    m_at_rest = 0;
    return 1;
}

int DirectDrawRenderer::Stop()
{
    // A half-drawn frame is dropped: it is neither copied for painting nor swapped, and the last
    // finished picture stays on screen.
    if (m_locked && m_draw >= 0)
        m_locked = 0;
    m_at_rest = 1;
    return 1;
}

int DirectDrawRenderer::Reset()
{
    Renderer::Reset();
    // An open frame is abandoned with its pointers cleared. The marks set below then make the next
    // frame draw all its lines and present them, even those whose memory did not change.
    if (m_locked) {
        m_surface_start = m_surface_end = nullptr;
        m_pitch = 0;
        m_locked = 0;
    }
    m_present_pending = 1;
    m_bands_pending = 1;
    m_whole_frame = 1;
    return 1;
}

// ---- Properties --------------------------------------------------------------------

uint32_t DirectDrawRenderer::PropertiesSet(PropertiesRecord* record, uint32_t index, const uint32_t* value)
{
    // The value is read through the pointer at once, so a caller must pass a valid one even for an
    // index that SetProperty ignores.
    return static_cast<DirectDrawRenderer*>(record->head.owner)->SetProperty(index, *value);
}

uint32_t DirectDrawRenderer::PropertiesGet(PropertiesRecord* record, uint32_t index, uint32_t* value)
{
    return static_cast<DirectDrawRenderer*>(record->head.owner)->GetProperty(index, value);
}

uint32_t DirectDrawRenderer::SetProperty(uint32_t index, uint32_t value)
{
    const int32_t v = static_cast<int32_t>(value);
    // Index 3 (full screen) and index 5 (the least full-screen depth) are not saved, unlike the
    // others. An unknown index changes nothing, and the result is 1 all the same.
    switch (index) {
    case 0:
        m_free_scale = value;
        ForceRedraw();
        SetInt("free_scale", v);
        break;
    case 3:
        SetFullScreen(static_cast<int>(value));
        break;
    case 4:
        m_can_change_mode = value;
        ForceRedraw();
        SetInt("CanChangeMode", v);
        break;
    case 5:
        m_min_full_screen_depth = value;
        ForceRedraw();
        break;
    case 6:
        m_border = value;
        ForceRedraw();
        SetInt("Border", v);
        break;
    case 7:
        m_triple_buffer = value;
        ForceRedraw();
        SetInt("TripleBuffer", v);
        break;
    case 8:
        SetFrameSkip(value);
        SetInt("FrameSkip", v);
        break;
    case 9:
        m_auto_window_resize = value;
        SetInt("AutoWindowResize", v);
        break;
    case 10:
        m_full_screen_startup = value;
        SetInt("FullScreenStartup", v);
        break;
    case 11:
        m_large16 = value;
        SetInt("Large16bitPalette", v);
        ForceRedraw();
        break;
    case 12:
        m_min_refresh = value;
        SetInt("MinRefresh", v);
        ForceRedraw();
        break;
    case 13:
        m_max_refresh = value;
        SetInt("MaxRefresh", v);
        ForceRedraw();
        break;
    default:
        break;
    }
    return 1;
}

uint32_t DirectDrawRenderer::GetProperty(uint32_t index, uint32_t* value) const
{
    // For an index without a case here, 3 and 5 among them, *value is left as it was and the
    // result is still 1, so a caller should set it beforehand.
    switch (index) {
    case 0: *value = m_free_scale; break;
    case 4: *value = m_can_change_mode; break;
    case 6: *value = m_border; break;
    case 7: *value = m_triple_buffer; break;
    case 8: *value = FrameSkip(); break;
    case 9: *value = m_auto_window_resize; break;
    case 10: *value = m_full_screen_startup; break;
    case 11: *value = m_large16; break;
    case 12: *value = m_min_refresh; break;
    case 13: *value = m_max_refresh; break;
    default: break;
    }
    return 1;
}

void DirectDrawRenderer::SetFullScreen(int on)
{
    // Any non-zero value is stored as 1, because the wish is compared directly with
    // m_full_screen_active below.
    m_full_screen_wanted = on != 0 ? 1 : 0;
    ForceRedraw();
    // A running machine makes the switch at its next frame. One that rests (between Stop
    // and Start the emulation thread is out of the machine) makes no frame: the switch is
    // made here, as that frame would make it, and the view learns the new state from the
    // hint.
    if (m_at_rest && UiCalls::OnUiThread() && m_full_screen_wanted != m_full_screen_active) {
        // Cleared first, as Update does before a rebuild. Reconfigure sets it again only when
        // there is a buffer to draw into; until then BeginFrameHook turns frames away.
        m_surfaces_ready = 0;
        RebuildSurfaces();
        // The rebuild alone does not send the view its hint; RecomputeGeometry does, with the
        // full-screen bit in its flags.
        RecomputeGeometry();
    }
}

void DirectDrawRenderer::RebuildSurfaces()
{
    // A view bound to this renderer gets the message and handles the change itself. With no view,
    // or one bound to another renderer, Reconfigure is called directly.
    HostView* host_view = ViewOf(m_view_window.data());
    if (host_view != nullptr && host_view->Renderer() == static_cast<HostRenderer*>(this))
        host_view->HandleMessage(ViewMessage::SurfacesChanged, 0, 0);
    else
        Reconfigure();
}

// ---- Records -----------------------------------------------------------------------

void DirectDrawRenderer::RecordWindowMoved(DirectDrawRendererCalls* record)
{
    static_cast<DirectDrawRenderer*>(record->head.owner)->WindowMoved();
}

int32_t DirectDrawRenderer::RecordGuestToHost(DirectDrawRendererCalls* record, int32_t* x, int32_t* y)
{
    return static_cast<DirectDrawRenderer*>(record->head.owner)->GuestToHost(x, y);
}

int32_t DirectDrawRenderer::RecordHostToGuest(DirectDrawRendererCalls* record, int32_t* x, int32_t* y)
{
    return static_cast<DirectDrawRenderer*>(record->head.owner)->HostToGuest(x, y);
}

int DirectDrawRenderer::GuestToHost(int32_t* x, int32_t* y)
{
    // Window code asks for conversions while the frame flow may be replacing the geometry; the
    // lock keeps one conversion from mixing old and new values.
    std::lock_guard<std::mutex> hold(m_geometry_mutex);
    return static_cast<int>(m_geometry.GuestToHost(*x, *y));
}

int DirectDrawRenderer::HostToGuest(int32_t* x, int32_t* y)
{
    std::lock_guard<std::mutex> hold(m_geometry_mutex);
    return static_cast<int>(m_geometry.HostToGuest(*x, *y));
}

// ---- Messages ----------------------------------------------------------------------

uint32_t DirectDrawRenderer::CheckResult(uint32_t result, uint32_t site)
{
    // The result is 1 when the caller can carry on and 0 when the operation did not happen. A busy
    // surface or a drawing still under way gives 0 without a message, since both pass by
    // themselves.
    m_last_result = result;
    const char* text = nullptr;
    switch (result) {
    case 0:
    case DDERR_INVALIDRECT:
        return 1;
    case E_OUTOFMEMORY_CODE: text = "DirectDraw out of memory"; break;
    case E_INVALIDARG_CODE: text = "Invalid DirectDraw parameter"; break;
    case DDERR_INVALIDOBJECT: text = "Invalid DirectDraw object"; break;
    case DDERR_SURFACEBUSY:
    case DDERR_WASSTILLDRAWING:
        return 0;
    case DDERR_SURFACELOST:
        // A lost surface has lost its content as well, so a redraw is asked for instead of a
        // message box.
        ForceRedraw();
        return 0;
    default: {
        char message[64];
        std::snprintf(message, sizeof message, "Unknown DirectDraw error (0x%x)\n", result);
        platform::MessageBox(message);
        return 0;
    }
    }
    char message[128];
    std::snprintf(message, sizeof message, "%s at line %u\n", text, site);
    platform::MessageBox(message);
    return 0;
}

uint32_t DirectDrawRenderer::ShowError(const char* text)
{
    const std::string message = std::string("Direct Draw Renderer:\n\n") + text;
    platform::MessageBox(message.c_str());
    // The fixed 0 lets a caller report and fail in one statement.
    return 0;
}

// ---- Surfaces ----------------------------------------------------------------------

QImage::Format DirectDrawRenderer::ImageFormat() const
{
    // Must agree with the depth and colour masks CreateBackBuffers gives to ReadPixelFormat:
    // ShowPicture copies rows byte for byte and converts nothing.
    return QImage::Format_RGB32;
}

void DirectDrawRenderer::ReleaseSurfaces()
{
    // Paint takes its picture under the same lock. A paint already drawing holds its own QImage
    // handle, whose shared pixels outlive the clearing done here.
    std::lock_guard<std::mutex> hold(m_lock_mutex);
    for (Surface& surface : m_surface)
        surface = Surface();
    // -1 means no buffer; BeginFrameHook, Reconfigure and DrawBuffer test for it before they index
    // m_surface.
    m_draw = m_present = -1;
    m_triple_active = 0;
    for (QImage& shown : m_shown)
        shown = QImage();
    m_shown_latest = -1;
}

void DirectDrawRenderer::Reconfigure()
{
    {
        std::lock_guard<std::mutex> hold(m_geometry_mutex);
        m_guest = Guest();
        m_geometry.ChooseScales(m_guest, m_free_scale, m_border);
        m_pixels.SetScales(m_geometry.h_scale, m_geometry.v_scale);
    }
    // The picture last shown stays on screen until the next frame replaces it, when the
    // new buffers have its size: a machine that rests draws no frame.
    const QImage shown = ShownPicture();
    // CreatePrimary empties m_shown through ReleaseSurfaces, so the handle to the last picture has
    // to be taken before this call.
    if (CreatePrimary() == 0)
        return;
    CreateBackBuffers();
    if (m_draw >= 0) {
        m_surfaces_ready = 1;
        // New buffers start zeroed. If unchanged lines were skipped in the first frame, they would
        // stay black.
        m_whole_frame = 1;
        std::lock_guard<std::mutex> hold(m_lock_mutex);
        const Surface& s = m_surface[m_draw];
        // The source rectangle is worked out for the new buffer size, so a 640 by 480 picture is
        // not kept for 800 by 600 buffers. Slot 0 is free for it, as all slots were just emptied.
        if (!shown.isNull() && shown.width() == s.width && shown.height() == s.height &&
            shown.format() == ImageFormat()) {
            m_shown[0] = shown;
            m_shown_latest = 0;
        }
    }
    QueuePaint();
}

uint32_t DirectDrawRenderer::CreatePrimary()
{
    ReleaseSurfaces();
    // Runs before any geometry work below, because it decides which window is the target that
    // WindowMoved measures.
    SwitchFullScreen();
    if (m_full_screen_wanted && m_can_change_mode) {
        // QScreen offers the current mode only and cannot set one: the choice is made
        // and nothing is changed.
        std::vector<DisplayMode> modes;
        // Qt gives the refresh rate as a fraction. Adding 0.5 before the cast rounds it: 59.94
        // becomes 60, where the cast alone would give 59.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            modes.push_back({static_cast<uint32_t>(screen->size().width()),
                             static_cast<uint32_t>(screen->size().height()),
                             static_cast<uint32_t>(screen->depth()),
                             static_cast<uint32_t>(screen->refreshRate() + 0.5)});
        DisplayMode best{};
        const DisplayGeometry g = Geometry();
        DisplayGeometry::SelectDisplayMode(modes, g.h_scale * Guest().display_width,
                                           g.v_scale * Guest().display_height,
                                           std::max(BitsPerPixel(), m_min_full_screen_depth), m_min_refresh,
                                           m_max_refresh, best);
    }
    WindowMoved();
    if (m_full_screen_active && m_full_screen_window != nullptr) {
        // Shown at 0, 0 with the screen's size: without a window manager the full-screen
        // state alone leaves the window as it was made.
        QScreen* screen = m_frame_window != nullptr ? m_frame_window->screen() : QGuiApplication::primaryScreen();
        // The screen is the one the main window stands on, so with several monitors the picture
        // fills that one; the primary screen serves only when there is no main window.
        if (screen != nullptr)
            m_full_screen_window->setGeometry(screen->geometry());
        m_full_screen_window->showFullScreen();
        m_full_screen_window->raise();
        m_full_screen_window->activateWindow();
    }
    // Measured once more, since placing and showing the full-screen window may have changed the
    // target's size after the first call.
    WindowMoved();
    return 1;
}

void DirectDrawRenderer::SwitchFullScreen()
{
    // The wish and the present state are compared, so a rebuild for another reason, such as a new
    // frame size, passes through without touching the windows.
    if (m_full_screen_wanted && !m_full_screen_active) {
        m_full_screen_active = 1;
        if (m_frame_window != nullptr)
            m_saved_frame_geometry = m_frame_window->geometry();
        // Other components hear WINDOWS_CHANGING while the old window is still the target, and
        // WINDOWS_CHANGED only after the new one is in place. Both directions of the switch keep
        // this order.
        Broadcast(WINDOWS_CHANGING, 0, 0);
        m_full_screen_window = new FullscreenWindow(this);
        m_cooperative_window = m_full_screen_window;
        m_target_window = m_full_screen_window;
        Broadcast(WINDOWS_CHANGED, 0, 0);
    } else if (!m_full_screen_wanted && m_full_screen_active) {
        Broadcast(WINDOWS_CHANGING, 0, 0);
        m_full_screen_active = 0;
        FullscreenWindow* window = m_full_screen_window;
        m_full_screen_window = nullptr;
        m_target_window = m_view_window.data();
        m_cooperative_window = m_frame_window.data();
        // The switch may have been started by this window's own key handler, when the machine
        // rests and Alt+Return is pressed. Deleting it at once would pull the object from under
        // that handler; deleteLater waits for the event loop.
        if (window != nullptr)
            window->deleteLater();
        if (m_frame_window != nullptr) {
            if (m_saved_frame_geometry.isValid())
                m_frame_window->setGeometry(m_saved_frame_geometry);
            // The main window takes the keyboard back from the full-screen window.
            m_frame_window->show();
            m_frame_window->raise();
            m_frame_window->activateWindow();
        }
        Broadcast(WINDOWS_CHANGED, 0, 0);
    }
}

uint32_t DirectDrawRenderer::CreateBackBuffers()
{
    ReleaseSurfaces();
    const DisplayGeometry g = Geometry();
    // A guest that has not set up a display yet is no error: the result is 1, but m_draw stays -1
    // and nothing is drawn.
    if (g.buffer_width <= 0 || g.buffer_height <= 0)
        return 1;
    // The back buffers are 32-bit, red in bits 16-23 (QImage's RGB32).
    const uint32_t bits = 32, red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    // Rows are rounded up to a multiple of four bytes. At 32 bits they already are one: a width of
    // 640 gives 2560, and 480 such rows make 1,228,800 bytes.
    const int32_t pitch = (g.buffer_width * static_cast<int32_t>(bits / 8) + 3) & ~3;
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(g.buffer_height);
    const uint32_t count = m_triple_buffer ? 2 : 1;
    std::lock_guard<std::mutex> hold(m_lock_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        Surface& surface = m_surface[i];
        // The nothrow form turns a failed allocation into a null pointer and a message, not an
        // exception. The empty brackets zero the memory, so the buffer starts black.
        surface.pixels.reset(new (std::nothrow) uint8_t[bytes]());
        if (surface.pixels == nullptr) {
            char message[64];
            std::snprintf(message, sizeof message,
                          i == 0 ? "Failed to create back buffer (0x%x)\n" : "Failed to create triplebuffer (0x%x)\n",
                          E_OUTOFMEMORY_CODE);
            platform::MessageBox(message);
            // Without the first buffer nothing can be drawn and the call fails. Without the second
            // the renderer simply goes on with one, as m_triple_active stays 0.
            if (i == 0)
                return 0;
            break;
        }
        surface.width = g.buffer_width;
        surface.height = g.buffer_height;
        surface.pitch = pitch;
        if (i == 0) {
            // With a single buffer both indices are 0, so the swap at the end of each frame
            // changes nothing.
            m_draw = m_present = 0;
        } else {
            m_present = 1;
            m_triple_active = 1;
        }
    }
    m_pixels.ReadPixelFormat(bits, red, green, blue);
    return 1;
}

// ---- Frame flow --------------------------------------------------------------------

uint32_t DirectDrawRenderer::BeginFrameHook()
{
    // The draw surface is the frame's own: no paint reads it, so the lock cannot fail.
    if (!m_surfaces_ready || m_locked || m_draw < 0)
        return 0;
    // Reached only when no frame is open, so the line pointers are set once a frame and then move
    // down with each line.
    Surface& surface = m_surface[m_draw];
    m_surface_start = surface.pixels.get();
    m_pitch = surface.pitch;
    m_surface_end = m_surface_start + static_cast<size_t>(surface.pitch) * static_cast<size_t>(surface.height);
    int32_t origin_x, origin_y;
    {
        std::lock_guard<std::mutex> hold(m_geometry_mutex);
        origin_x = m_geometry.origin_x;
        origin_y = m_geometry.origin_y;
    }
    ScanLineConverters::LineContext& line = m_pixels.Line();
    // The first line starts at the origin inside the buffer. With origin 16, 8, four host bytes a
    // pixel and a pitch of 2560, that is 16 * 4 + 8 * 2560 = 20544 bytes from the start.
    line.row = m_surface_start + static_cast<size_t>(origin_x) * m_pixels.HostBytes() +
               static_cast<size_t>(origin_y) * static_cast<size_t>(m_pitch);
    line.pitch = m_pitch;
    if (m_triple_active)
        m_whole_frame = 1;
    m_locked = 1;
    return 1;
}

void DirectDrawRenderer::SyncLineIn()
{
    ScanLineConverters::LineContext& line = m_pixels.Line();
    line.window_start = Renderer::VideoStartPointer;
    line.window_end = Renderer::VideoEndPointer;
    line.current = Renderer::VideoCurrentPointer;
}

void DirectDrawRenderer::SyncLineOut()
{
    // The context sees guest memory as const and the base class does not. Only the read position
    // goes back; the window's start and end are inputs, fetched afresh for every line.
    Renderer::VideoCurrentPointer = const_cast<uint8_t*>(m_pixels.Line().current);
}

void DirectDrawRenderer::DrawDisplayLine()
{
    if (!m_locked)
        return;
    if (!VideoDmaEnabled() || Renderer::VideoCurrentPointer == nullptr) {
        // Nothing to show, but the row moves on so that later lines keep their places.
        m_pixels.Line().row += static_cast<ptrdiff_t>(m_pitch) * m_pixels.VerticalScale();
        return;
    }
    // One drawn line is enough to have the frame presented. If all lines of a frame are skipped
    // and nothing else asks, the mark stays 0 and EndFrameHook neither copies nor paints.
    m_present_pending = 1;
    // A palette changed in the middle of a frame takes effect from this line on; lines already
    // converted keep their old colours. The bit is cleared so the table is built once for each
    // change.
    if ((m_pending & VidcChangeFlags::Palette) != 0) {
        m_pending &= ~VidcChangeFlags::Palette;
        BuildPalette();
    }
    SyncLineIn();
    ScanLineConverters::LineContext& line = m_pixels.Line();
    // Bytes from the row's start to the last one written. At scale 2 with pitch and row of 2560
    // that is 5120, so with one row left the line is skipped. Below, the row is compared with the
    // end first, because a negative difference cast to size_t would look like plenty of room.
    const size_t span = static_cast<size_t>(m_pitch) * (m_pixels.VerticalScale() - 1) + m_pixels.RowBytes();
    // Both rows of a doubled line must fit.
    if (line.row < m_surface_end && span <= static_cast<size_t>(m_surface_end - line.row))
        m_pixels.ConvertLine();
    else
        m_pixels.SkipDisplayLine();
    SyncLineOut();
}

void DirectDrawRenderer::SkipDisplayLine()
{
    if (!m_locked)
        return;
    if (Renderer::VideoCurrentPointer == nullptr) {
        m_pixels.Line().row += static_cast<ptrdiff_t>(m_pitch) * m_pixels.VerticalScale();
        return;
    }
    // New buffers, a reset or the use of two buffers mean the old row content cannot be relied on,
    // so the unchanged line is drawn after all.
    if (m_whole_frame) {
        DrawDisplayLine();
        return;
    }
    SyncLineIn();
    m_pixels.SkipDisplayLine();
    SyncLineOut();
}

void DirectDrawRenderer::DrawBorderLine()
{
    // Without an active border the row does not move either, so border lines take no rows and the
    // display lines follow one another directly.
    if (!m_locked || !m_geometry.border_active)
        return;
    m_present_pending = 1;
    ScanLineConverters::LineContext& line = m_pixels.Line();
    // The values are unsigned: an end of 10 and a start of 20 would wrap to more than four
    // thousand million, so a reversed span counts as empty.
    const uint32_t count = line.border_end > line.border_start ? line.border_end - line.border_start : 0;
    const size_t span =
        static_cast<size_t>(m_pitch) * (m_pixels.VerticalScale() - 1) + count * m_pixels.OutputPixelBytes();
    if (line.row < m_surface_end && span <= static_cast<size_t>(m_surface_end - line.row))
        m_pixels.FillBorderLine();
    else
        line.row += static_cast<ptrdiff_t>(m_pitch) * m_pixels.VerticalScale();
}

void DirectDrawRenderer::SkipBorderLine()
{
    if (!m_locked || !m_geometry.border_active)
        return;
    if (m_whole_frame) {
        DrawBorderLine();
        return;
    }
    // The row moves by as many host rows as a drawn border line fills, two at scale 2, so the
    // lines below land in the same place either way.
    m_pixels.Line().row += static_cast<ptrdiff_t>(m_pitch) * m_pixels.VerticalScale();
}

void DirectDrawRenderer::DrawPointer()
{
    const uint32_t height = CursorHeight();
    if (!VideoDmaEnabled() || Renderer::CursorCurrentPointer == nullptr || height == 0)
        return;
    // The pointer's image takes 8 bytes a line, so a height of 16 asks for 128 bytes. The same
    // amount is passed to AdvanceCursor once it is drawn.
    const uint8_t* data = CursorData(height * 8);
    if (data == nullptr)
        return;
    const Surface& surface = m_surface[m_draw];
    // The position is in guest pixels and is scaled here: column 100 at horizontal scale 2 is host
    // column 200. The surface's size goes along so the drawing knows its limits.
    m_pixels.DrawPointer(m_surface_start, m_pitch, static_cast<uint32_t>(surface.width),
                         static_cast<uint32_t>(surface.height), CursorX() * m_pixels.HorizontalScale(),
                         CursorFirstLine() * m_pixels.VerticalScale(), height, data);
    AdvanceCursor(height * 8);
}

void DirectDrawRenderer::EndFrameHook(uint32_t force)
{
    if (force)
        m_present_pending = 1;
    if (m_locked) {
        // The pointer is drawn after all lines, so it lies on top, and before the copy, so the
        // picture the paint takes contains it.
        if (m_present_pending) {
            DrawPointer();
            ShowPicture();
        }
        {
            // Paint copies the border bytes under this lock, so it cannot read a half-written
            // colour.
            std::lock_guard<std::mutex> hold(m_lock_mutex);
            std::swap(m_draw, m_present);
            // The bands follow the border colour even when no line changed.
            std::memcpy(m_shown_border, m_pixels.BorderPixel(), sizeof m_shown_border);
        }
        m_surface_start = m_surface_end = nullptr;
        m_pitch = 0;
        // Comes after the border colour is stored, since the paint asked for here fills the bands
        // with that colour.
        if (m_bands_pending)
            FillBorderBands();
        if (m_present_pending) {
            m_presents.fetch_add(1);
            QueuePaint();
        }
        m_locked = 0;
        // The marks are cleared only at the end of a frame that was open. When BeginFrameHook
        // refused the frame, a pending request is kept for the next one.
        m_present_pending = 0;
        m_whole_frame = 0;
    }
    // Counts frames that were not drawn as well, so it follows the machine's frames and not the
    // host's pictures.
    FrameCounter.fetch_add(1);
}

void DirectDrawRenderer::ShowPicture()
{
    // The buffer to fill: not the newest (a paint may be taking it) and, if there is
    // one, a buffer no handle holds. With three buffers and one paint at a time there
    // always is; a buffer still held elsewhere is left to its holder and replaced.
    int slot = -1;
    {
        std::lock_guard<std::mutex> hold(m_lock_mutex);
        for (int i = 0; i < SHOWN_BUFFERS; ++i) {
            if (i == m_shown_latest)
                continue;
            // The first candidate is only a fallback; the search goes on until it finds a free
            // buffer. With slot 1 newest and slot 0 still held by a paint, slot becomes 0, then 2,
            // and the loop ends there.
            if (slot < 0 || m_shown[i].isNull() || m_shown[i].isDetached())
                slot = i;
            if (m_shown[i].isNull() || m_shown[i].isDetached())
                break;
        }
    }
    const Surface& s = m_surface[m_draw];
    QImage& target = m_shown[slot];
    const QImage::Format format = ImageFormat();
    // A buffer still shared is replaced, not written to: scanLine on a shared QImage would first
    // copy all its old pixels, only to have them overwritten.
    if (target.width() != s.width || target.height() != s.height || target.format() != format ||
        !target.isDetached())
        target = QImage(s.width, s.height, format);
    // The two row lengths can differ by padding, so the shorter one limits the copy.
    const size_t row = std::min<size_t>(static_cast<size_t>(s.pitch), static_cast<size_t>(target.bytesPerLine()));
    const uint8_t* from = s.pixels.get();
    for (int y = 0; y < s.height; ++y, from += s.pitch)
        std::memcpy(target.scanLine(y), from, row);
    // The slot becomes the newest only once all its rows are copied, so a paint gets the old
    // picture or the new one, whole. The copying itself runs without the lock and does not hold up
    // the paint.
    std::lock_guard<std::mutex> hold(m_lock_mutex);
    m_shown_latest = slot;
}

void DirectDrawRenderer::QueuePaint()
{
    // The context object lives as long as the renderer: a call still queued when the
    // renderer goes is dropped with it.
    if (QCoreApplication::instance() != nullptr)
        QMetaObject::invokeMethod(
            m_ui_context.get(),
            [this] {
                // The target is looked up when the call runs, so a request queued before a
                // full-screen switch reaches the new window. Qt merges repeated updates into one
                // paint, which makes queueing several harmless.
                if (m_target_window != nullptr)
                    m_target_window->update();
            },
            Qt::QueuedConnection);
}

void DirectDrawRenderer::FillBorderBands()
{
    // The paint fills the bands each time it runs; a pending fill asks for one.
    m_bands_pending = 0;
    QueuePaint();
}

uint32_t DirectDrawRenderer::Update(uint32_t flags)
{
    // The flags come back unchanged, so the caller can tell that none of the changes was taken up.
    if (!m_surfaces_ready)
        return flags;
    if ((flags & (VidcChangeFlags::FrameSize | VidcChangeFlags::Depth)) != 0) {
        m_surfaces_ready = 0;
        // Windows and widgets may be handled only on the user-interface thread, while this runs in
        // the frame flow, so the rebuild is sent there.
        UiCalls::Instance().Send([this]() -> intptr_t {
            RebuildSurfaces();
            return 0;
        });
        flags = (flags & ~VidcChangeFlags::FrameSize) | 0x5E;
    }
    // The steps run from the widest change to the narrowest, and each sets the flag of the next.
    // Windows alone thus leads to new geometry, then the pixel depth, then the palette; in another
    // order a later step would spoil an earlier result.
    if ((flags & VidcChangeFlags::Windows) != 0) {
        RecomputeGeometry();
        flags |= VidcChangeFlags::Depth;
    }
    if ((flags & VidcChangeFlags::Depth) != 0) {
        SetPixelDepth();
        flags |= VidcChangeFlags::Palette;
    }
    if ((flags & VidcChangeFlags::Palette) != 0)
        BuildPalette();
    if ((flags & VidcChangeFlags::CursorColours) != 0)
        SetCursorColours();
    if ((flags & VidcChangeFlags::BorderColour) != 0)
        SetBorderColour();
    if ((flags & VidcChangeFlags::Cursor) != 0)
        FollowPointer();
    // Last, because it copies the spans from m_guest, which the steps above may have refreshed.
    UpdateLineContext();
    return 0;
}

// ---- Geometry ----------------------------------------------------------------------

GuestGeometry DirectDrawRenderer::Guest() const
{
    GuestGeometry g;
    g.display_start = DisplayStart();
    g.display_end = DisplayEnd();
    g.display_first_line = DisplayFirstLine();
    g.display_end_line = DisplayEndLine();
    g.border_start = BorderStart();
    g.border_end = BorderEnd();
    g.border_first_line = BorderFirstLine();
    g.border_end_line = BorderEndLine();
    g.display_width = DisplayWidth();
    g.display_height = DisplayHeight();
    g.frame_width = FrameWidth();
    g.frame_height = FrameHeight();
    g.pointer_x = CursorX();
    g.pointer_line = CursorFirstLine();
    g.pointer_height = CursorHeight();
    return g;
}

DisplayGeometry DirectDrawRenderer::Geometry() const
{
    // A copy is returned so the lock ends with the call. The mutex is not recursive: code that
    // already holds it must read m_geometry directly, as calling this would block for good.
    std::lock_guard<std::mutex> hold(m_geometry_mutex);
    return m_geometry;
}

void DirectDrawRenderer::RecomputeGeometry()
{
    uint32_t hint;
    uint32_t flags;
    {
        std::lock_guard<std::mutex> hold(m_geometry_mutex);
        m_guest = Guest();
        hint = m_geometry.RecomputeGeometry(m_guest, m_border);
        // The window has not changed, but the guest's size may have, so the picture is fitted
        // again into the same rectangle.
        m_geometry.WindowMoved(m_geometry.window, m_guest);
        // Bit 0 is stretching, bit 1 full screen and bit 2 automatic resizing: full screen with
        // automatic resizing and no stretching gives 2 + 4 = 6.
        flags = (m_geometry.stretch_active ? 1 : 0) | (m_full_screen_active ? 2 : 0) |
                (m_auto_window_resize ? 4 : 0);
    }
    // Called after the lock is released, because RedrawAll takes the same mutex through Geometry.
    RedrawAll();
    // The QPointer goes along by value: if the view is deleted before the call runs, it turns null
    // and the hint is dropped.
    QPointer<QWidget> view = m_view_window;
    UiCalls::Instance().Send([view, flags, hint]() -> intptr_t {
        if (HostView* host_view = ViewOf(view.data()))
            return host_view->HandleMessage(ViewMessage::WindowHint, flags, static_cast<intptr_t>(hint));
        return 0;
    });
}

void DirectDrawRenderer::WindowMoved()
{
    if (m_target_window == nullptr)
        return;
    QRect rect;
    // A widget's size may be read only on the user-interface thread. On another thread the last
    // known window rectangle is used again and only the pointer's place is brought up to date.
    if (UiCalls::OnUiThread())
        rect = m_target_window->rect();
    std::lock_guard<std::mutex> hold(m_geometry_mutex);
    const DisplayRect window =
        UiCalls::OnUiThread() ? DisplayRect{0, 0, rect.width(), rect.height()} : m_geometry.window;
    m_guest.pointer_x = CursorX();
    m_guest.pointer_line = CursorFirstLine();
    m_guest.pointer_height = CursorHeight();
    m_geometry.WindowMoved(window, m_guest);
    m_present_pending = 1;
}

void DirectDrawRenderer::FollowPointer()
{
    std::lock_guard<std::mutex> hold(m_geometry_mutex);
    // Moving the pointer changes no display memory, so all lines may be skipped; without this mark
    // the pointer would stay where it was on the screen.
    m_present_pending = 1;
    m_guest.pointer_x = CursorX();
    m_guest.pointer_line = CursorFirstLine();
    m_guest.pointer_height = CursorHeight();
    m_geometry.FollowPointer(m_guest);
}

void DirectDrawRenderer::RedrawAll()
{
    if (Geometry().stretch_active)
        return;
    m_present_pending = 1;
    m_bands_pending = 1;
}

void DirectDrawRenderer::SetPixelDepth()
{
    m_pixels.SetGuestDepth(BitsPerPixel());
    m_pixels.SetLarge16bitPalette(m_large16);
    // One copy serves both values, so border and stretching come from the same state of the
    // geometry.
    const DisplayGeometry g = Geometry();
    m_pixels.SetPixelDepth(g.border_active, g.stretch_active);
}

void DirectDrawRenderer::BuildPalette()
{
    if (VidcRecord* vidc = Vidc())
        m_pixels.BuildPalette(vidc->palette);
}

void DirectDrawRenderer::SetBorderColour()
{
    if (VidcRecord* vidc = Vidc()) {
        m_border_colour = vidc->border_colour;
        m_pixels.SetBorderColour(vidc->border_colour);
    }
    // The bands lie outside the picture and are filled by Paint, so a new colour needs a paint
    // even when no line is drawn.
    m_bands_pending = 1;
}

void DirectDrawRenderer::SetCursorColours()
{
    if (VidcRecord* vidc = Vidc())
        m_pixels.SetCursorColours(vidc->cursor_colours);
}

void DirectDrawRenderer::UpdateLineContext()
{
    ScanLineConverters::LineContext& line = m_pixels.Line();
    std::lock_guard<std::mutex> hold(m_geometry_mutex);
    // The line length is read fresh, while the spans come from the snapshot the geometry was
    // computed from. Taking them from the registers could give spans that no longer match the
    // buffer.
    line.line_length = BytesPerLine();
    line.display_start = m_guest.display_start;
    line.display_end = m_guest.display_end;
    line.border_start = m_guest.border_start;
    line.border_end = m_guest.border_end;
}

// ---- Paint -------------------------------------------------------------------------

QImage DirectDrawRenderer::ShownPicture() const
{
    std::lock_guard<std::mutex> hold(m_lock_mutex);
    // The handle shares the pixels without copying them. As long as someone holds it, isDetached
    // is false and ShowPicture fills another buffer.
    return m_shown_latest >= 0 ? m_shown[m_shown_latest] : QImage();
}

QImage DirectDrawRenderer::PresentImage() const
{
    // A deep copy, so a caller may keep the picture as long as it likes without tying up one of
    // the shown buffers. With nothing shown yet the result is a null image.
    return ShownPicture().copy();
}

const uint8_t* DirectDrawRenderer::DrawBuffer() const
{
    std::lock_guard<std::mutex> hold(m_lock_mutex);
    // The lock covers the lookup only. The pointer is good until the surfaces are next released,
    // and after a swap it may no longer be the buffer being drawn.
    return m_draw >= 0 ? m_surface[m_draw].pixels.get() : nullptr;
}

void DirectDrawRenderer::Paint(QWidget* widget)
{
    QPainter painter(widget);
    // One copy of the geometry is used for the picture and the bands, so they fit together even if
    // the window or the guest changes during the paint.
    const DisplayGeometry g = Geometry();
    // The newest finished picture, held by this handle while it is drawn: the frame
    // runs on meanwhile and fills another buffer.
    QImage shown;
    uint8_t border[8];
    {
        std::lock_guard<std::mutex> hold(m_lock_mutex);
        if (m_shown_latest >= 0)
            shown = m_shown[m_shown_latest];
        std::memcpy(border, m_shown_border, sizeof border);
    }
    if (shown.isNull()) {
        // Nothing finished yet: the first frame's present paints again.
        painter.fillRect(widget->rect(), Qt::black);
        return;
    }
    // The painter does any scaling left to do: a 320 by 256 source in a 640 by 512 destination
    // comes out doubled. An empty rectangle draws nothing, and the bands are still filled.
    if (!g.destination.Empty() && !g.source.Empty())
        painter.drawImage(ToQRect(g.destination), shown, ToQRect(g.source));
    // The colour is kept as raw host pixel bytes, so a one-pixel image over them lets Qt decode
    // them in the picture's own format. The image does not copy the array, which outlives it here.
    const QColor band =
        g.border_active ? QImage(border, 1, 1, sizeof border, shown.format()).pixelColor(0, 0) : QColor(Qt::black);
    for (const DisplayRect& r : g.BorderBands())
        painter.fillRect(ToQRect(r), band);
}
