// The view. Its records are published at construction and live as long as it does;
// the host components it creates are global components, deleted by the view after they
// have left the global list.
#include "winUI/CArchimedesView.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "framework/Component.h"
#include "framework/ComponentManager.h"
#include "framework/Module.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/HostComponents.h"
#include "winUI/UiCalls.h"
#include "winUI/ViewFlags.h"

namespace {

// Set by the constructor and cleared by the destructor, so Instance gives null before the view
// exists and after it has gone.
CArchimedesView* s_view = nullptr;

// The owner in the record's head is the this pointer the constructor put there, which is how a
// plain function called with a record finds its view.
CArchimedesView* ViewOf(WinUIRecord* record)
{
    return static_cast<CArchimedesView*>(record->head.owner);
}

// The answer is 1 whether or not a document was there to take the page, so a caller can't read
// success from it.
uint32_t AddPropertyPage(WinUIRecord* record, QWidget* page)
{
    if (CArchimedesDoc* doc = CArchimedesDoc::Instance(); doc != nullptr && ViewOf(record) != nullptr)
        doc->AddOptionsPage(page);
    return 1;
}

uint32_t RemovePropertyPage(WinUIRecord* record, QWidget* page)
{
    if (CArchimedesDoc* doc = CArchimedesDoc::Instance(); doc != nullptr && ViewOf(record) != nullptr)
        doc->RemoveOptionsPage(page);
    return 1;
}

QWidget* FrameWindow(WinUIRecord* record)
{
    // For a widget without a parent, window() returns the widget itself, so the parent test keeps
    // the view from being handed out as its own frame.
    return ViewOf(record)->parentWidget() != nullptr ? ViewOf(record)->window() : nullptr;
}

QWidget* ViewWindow(WinUIRecord* record)
{
    return ViewOf(record);
}

void SetKeyboardActive(WinUIRecord* record, uint32_t flag)
{
    // The input is null until OnInitialUpdate has created it and stays null when its class isn't
    // registered; the call is then dropped, not remembered.
    if (HostInput* input = ViewOf(record)->Input())
        input->SetKeyboardActive(static_cast<int>(flag));
}

void SetMouseEventMask(WinUIRecord* record, uint32_t mask)
{
    if (HostInput* input = ViewOf(record)->Input())
        input->SetMouseEventMask(mask);
}

int32_t GuestToHost(WinUIRecord* record, int32_t* x, int32_t* y)
{
    HostRenderer* renderer = ViewOf(record)->Renderer();
    return renderer != nullptr ? renderer->GuestToHost(x, y) : 0;
}

// "WinUIProperties" 0: run in background, the opposite of PauseInBackground.
uint32_t SetProperty(PropertiesRecord*, uint32_t index, const uint32_t* value)
{
    if (index == 0 && value != nullptr)
        PauseInBackground.store(*value == 0 ? 1 : 0);
    return 1;
}

// Reads back as 0 or 1 only: setting 5 stores 0 in PauseInBackground, and reading then gives 1.
uint32_t GetProperty(PropertiesRecord*, uint32_t index, uint32_t* value)
{
    if (index == 0 && value != nullptr)
        *value = PauseInBackground.load() == 0 ? 1 : 0;
    return 1;
}

} // namespace

CArchimedesView::CArchimedesView(CArchimedesDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    setObjectName("View");
    // Qt no longer clears the background before a paint, so paintEvent has to cover the exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
    WindowFullScreen.store(0);
    // The entries are filled by position and must keep the order of the record's fields. The this
    // pointer in the head is what ViewOf reads back.
    m_winui = {{sizeof m_winui, "WinUI", this},
               &AddPropertyPage,
               &RemovePropertyPage,
               &FrameWindow,
               &ViewWindow,
               &SetKeyboardActive,
               &SetMouseEventMask,
               &GuestToHost,
               &GuestToHost};
    m_properties = {{sizeof m_properties, "WinUIProperties", this}, &SetProperty, &GetProperty};
    if (ComponentManager* manager = ComponentManager::FromRecord(ThisModule().manager)) {
        manager->RegisterInterface(AsInterface(&m_winui), 1);
        manager->RegisterInterface(AsInterface(&m_properties), 1);
    }
    s_view = this;
}

CArchimedesView::~CArchimedesView()
{
    // A view made later would have replaced the pointer, and destroying the older one must not
    // clear it.
    if (s_view == this)
        s_view = nullptr;
    ComponentManager* manager = ComponentManager::FromRecord(ThisModule().manager);
    for (Component** component : {&m_renderer_component, &m_sound_component, &m_input_component}) {
        if (*component == nullptr)
            continue;
        if (manager != nullptr)
            manager->RemoveGlobalComponent((*component)->Record());
        delete *component;
        *component = nullptr;
    }
    // These are casts of the components deleted above, not owners of anything, so they are cleared
    // and not deleted. The interfaces are withdrawn last, after the components' destructors have
    // run.
    m_renderer = nullptr;
    m_sound = nullptr;
    m_input = nullptr;
    if (manager != nullptr) {
        manager->WithdrawInterface(AsInterface(&m_winui));
        manager->WithdrawInterface(AsInterface(&m_properties));
    }
}

CArchimedesView* CArchimedesView::Instance()
{
    return s_view;
}

// Looks the class up before creating it, so an unregistered class gives null and the view runs
// without that component. A created one joins the global list and belongs to the view, whose
// destructor removes and deletes it.
Component* CArchimedesView::CreateHostComponent(const char* class_name)
{
    ComponentManager* manager = ComponentManager::FromRecord(ThisModule().manager);
    if (manager == nullptr || manager->FindClass(class_name) == nullptr)
        return nullptr;
    ComponentRecord* record = manager->CreateComponent(class_name);
    if (record == nullptr)
        return nullptr;
    manager->AddGlobalComponent(record);
    return static_cast<Component*>(record->head.owner);
}

// The order matters: the host components are on the global list before StartMachine initialises
// and connects the model, and the reset comes before the emulation thread is released. If the
// machine fails to start, neither reset nor resume is tried, and the components stay for the
// destructor to delete.
bool CArchimedesView::OnInitialUpdate()
{
    m_renderer_component = CreateHostComponent("DirectDrawRenderer");
    // The cast gives null for a missing component and also for one that isn't a HostRenderer. The
    // Component pointer is kept apart so that the latter is still deleted.
    m_renderer = dynamic_cast<HostRenderer*>(m_renderer_component);
    m_sound_component = CreateHostComponent("DirectSound");
    m_sound = dynamic_cast<HostSound*>(m_sound_component);
    m_input_component = CreateHostComponent("DirectXInput");
    m_input = dynamic_cast<HostInput*>(m_input_component);
    ResizeFrameToFit(m_hint_width, m_hint_height);
    if (m_doc != nullptr) {
        if (!m_doc->StartMachine())
            return false;
        m_doc->ResetMachine();
        m_doc->ResumeMachine();
    }
    if (m_renderer != nullptr && m_renderer->FullScreenAtStartUp() != 0)
        m_renderer->SetFullScreen(1);
    return true;
}

bool CArchimedesView::OnCommand(uint32_t id)
{
    switch (id) {
    case Command::CaptureMouse: OnCaptureMouse(); return true;
    case Command::FullScreen: OnFullScreen(); return true;
    case Command::ScaleOneToOne: OnScaleOneToOne(); return true;
    case Command::ToggleSound: OnToggleSound(); return true;
    case Command::Break: OnBreak(); return true;
    case Command::CursorOff: OnCursorOff(); return true;
    case Command::CursorOn: OnCursorOn(); return true;
    default: return false;
    }
}

void CArchimedesView::OnCaptureMouse()
{
    if (m_input != nullptr)
        m_input->SetMouseExclusive(1);
    // 0 means the mouse is free, 1 captured by command, 2 captured on entering full screen. The
    // tests in this class only ask whether it is non-zero.
    m_mouse_captured = 1;
}

void CArchimedesView::OnFullScreen()
{
    if (m_renderer == nullptr)
        return;
    // In a window with the mouse captured, the command only frees the mouse; a second one goes to
    // full screen. While full screen this branch is skipped, so a single command leaves it.
    if (m_mouse_captured != 0 && WindowFullScreen.load() == 0) {
        if (m_input != nullptr)
            m_input->SetMouseExclusive(0);
        m_mouse_captured = 0;
        return;
    }
    // WindowFullScreen isn't changed here; it follows when the renderer's window hint reaches
    // OnWindowHint.
    m_renderer->SetFullScreen(WindowFullScreen.load() == 0 ? 1 : 0);
}

void CArchimedesView::OnScaleOneToOne()
{
    ResizeFrameToFit(m_hint_width, m_hint_height);
}

void CArchimedesView::OnToggleSound()
{
    if (m_sound != nullptr)
        m_sound->SetEnabled(m_sound->IsEnabled() == 0 ? 1 : 0);
}

void CArchimedesView::OnBreak()
{
    if (m_input != nullptr)
        m_input->SendBreak();
}

void CArchimedesView::OnCursorOff()
{
    if (m_input != nullptr)
        m_input->SetMouseEventMask(1);
}

void CArchimedesView::OnCursorOn()
{
    if (m_input != nullptr)
        m_input->SetMouseEventMask(3);
}

intptr_t CArchimedesView::OnWindowHint(uintptr_t flags, intptr_t hint)
{
    // The hint packs the width in the low 16 bits and the height in the next 16: 0x02000280 gives
    // 0x280 = 640 by 0x200 = 512. The size is kept even in full screen, for OnScaleOneToOne to use
    // later.
    m_hint_width = static_cast<int>(hint & 0xFFFF);
    m_hint_height = static_cast<int>((hint >> 16) & 0xFFFF);
    const int was_full = WindowFullScreen.load();
    // This is 0 or 2, not 0 or 1, and is stored as it stands, so readers of WindowFullScreen must
    // compare with zero.
    const int full = static_cast<int>(flags & 2);
    WindowFullScreen.store(full);
    if (full != 0) {
        if (was_full != 0) {
            if (m_input != nullptr)
                m_input->SetMouseExclusive(1);
        } else {
            if (m_input != nullptr)
                m_input->SetMouseExclusive(2);
            m_mouse_captured = 2;
            if (m_input != nullptr)
                m_input->SetMouseExclusive(1);
        }
        // Returning here means a resize request is ignored in full screen: flags 6 leave the frame
        // alone, flags 4 resize it.
        return 0;
    }
    // Leaving full screen frees the mouse, also when a command had captured it.
    if (was_full != 0) {
        if (m_input != nullptr)
            m_input->SetMouseExclusive(0);
        m_mouse_captured = 0;
    }
    if ((flags & 4) != 0)
        ResizeFrameToFit(m_hint_width, m_hint_height);
    return 0;
}

// Input devices are attached to the renderer's cooperative window, which Reconfigure may replace.
// They are therefore deactivated and released first, then attached to the new window, and a
// capture still recorded in m_mouse_captured is applied again.
intptr_t CArchimedesView::OnSurfacesChanged()
{
    if (m_input != nullptr) {
        m_input->SetActive(0);
        m_input->ReleaseDevices();
    }
    // Installing the filter again on the same window is harmless, as Qt moves an installed filter
    // instead of adding a second.
    if (m_renderer != nullptr) {
        m_renderer->Reconfigure();
        // A full-screen window made by the rebuild shares the view's activation.
        if (QWidget* cooperative = m_renderer->CooperativeWindow(); cooperative != nullptr && cooperative != window())
            cooperative->installEventFilter(this);
    }
    if (m_input != nullptr) {
        m_input->AttachDevices(m_renderer != nullptr ? m_renderer->CooperativeWindow() : nullptr);
        m_input->SetActive(1);
        if (m_mouse_captured != 0)
            m_input->SetMouseExclusive(1);
    }
    return 0;
}

// The close is queued, so the sender gets its answer before the frame begins to close. A view that
// is its own window has no frame to close, and the request is dropped.
intptr_t CArchimedesView::OnCloseRequest()
{
    if (QWidget* frame = window(); frame != this)
        QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
    return 0;
}

void CArchimedesView::OnActivateView(bool activate)
{
    if (activate) {
        if (m_input != nullptr)
            m_input->SetActive(1);
        // Only a pause made by the branch below is undone here, even if PauseInBackground has been
        // changed meanwhile. Sound that was off before the pause stays off.
        if (m_paused_for_background != 0) {
            if (m_sound != nullptr)
                m_sound->SetEnabled(m_saved_sound_state);
            if (m_doc != nullptr)
                m_doc->ResumeMachine();
            m_paused_for_background = 0;
        }
        return;
    }
    // The flag guards against a second deactivation in a row, which would overwrite the saved
    // sound state with the 0 set by the first.
    if (m_paused_for_background == 0 && PauseInBackground.load() != 0) {
        if (m_sound != nullptr) {
            m_saved_sound_state = m_sound->IsEnabled();
            m_sound->SetEnabled(0);
        }
        if (m_doc != nullptr)
            m_doc->PauseMachine();
        m_paused_for_background = 1;
    }
    if (m_input != nullptr)
        m_input->SetActive(0);
}

void CArchimedesView::ResizeFrameToFit(int width, int height)
{
    if (width < 100 || height < 100)
        return;
    QWidget* frame = window();
    if (frame == this)
        return;
    // The difference between frame and view is what borders, menus and bars take up, and it is
    // added to the wanted size. With a 660 by 600 frame, a 640 by 512 view and a wanted 800 by
    // 600, the frame becomes 820 by 688.
    frame->resize(frame->width() - this->width() + width, frame->height() - this->height() + height);
}

intptr_t CArchimedesView::HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case ViewMessage::WindowHint: return OnWindowHint(wparam, lparam);
    case ViewMessage::SurfacesChanged: return OnSurfacesChanged();
    case ViewMessage::CloseRequest: return OnCloseRequest();
    default: return 0;
    }
}

intptr_t CArchimedesView::SendMessage(QWidget* view, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The cast gives null for a null pointer as well as for another kind of widget, so both are
    // answered 0 without entering UiCalls.
    auto* target = qobject_cast<CArchimedesView*>(view);
    if (target == nullptr)
        return 0;
    return UiCalls::Instance().Send([=] { return target->HandleMessage(message, wparam, lparam); });
}

void CArchimedesView::paintEvent(QPaintEvent* event)
{
    // A paused machine counts as not running, so whatever is repainted during a pause turns black.
    // The renderer redraws the whole picture, the fill only the exposed part.
    if (m_doc != nullptr && m_doc->IsMachineRunning() && m_renderer != nullptr) {
        m_renderer->RedrawAll();
        return;
    }
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
}

void CArchimedesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_renderer != nullptr)
        m_renderer->WindowMoved();
}

bool CArchimedesView::OwnsWindow(const QWidget* other) const
{
    // QApplication::activeWindow is null when another program is in front. Without this test, null
    // would match a renderer that has no cooperative window, and the view would seem to be still
    // in front.
    if (other == nullptr)
        return false;
    if (other == window())
        return true;
    // While full screen the renderer's cooperative window is its full-screen window.
    return m_renderer != nullptr && other == m_renderer->CooperativeWindow();
}

void CArchimedesView::WindowActivation(QEvent::Type type)
{
    // The activation moving between the main window and the full-screen window keeps the
    // view in front: the window that gains it is told (and is activated first), the one
    // that loses it to the other is not the view going to the background.
    if (type == QEvent::WindowActivate)
        OnActivateView(true);
    else if (type == QEvent::WindowDeactivate && !OwnsWindow(QApplication::activeWindow()))
        OnActivateView(false);
}

// Qt passes a window's activation events on to its child widgets, so the main window's arrive
// here; those of the separate full-screen window come through eventFilter.
bool CArchimedesView::event(QEvent* event)
{
    WindowActivation(event->type());
    return QWidget::event(event);
}

bool CArchimedesView::eventFilter(QObject* watched, QEvent* event)
{
    // The main window is left out because event already handles its activation. A window the
    // renderer no longer uses fails OwnsWindow and is ignored, although the filter may still be on
    // it.
    if (watched->isWidgetType() && OwnsWindow(static_cast<QWidget*>(watched)) && watched != window())
        WindowActivation(event->type());
    return QWidget::eventFilter(watched, event);
}
