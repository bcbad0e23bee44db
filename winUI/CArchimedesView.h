// CArchimedesView: the window the emulated screen is drawn into. It publishes "WinUI"
// and "WinUIProperties", creates the host components (renderer, sound, input) and then
// starts the machine, carries the commands that act on the window, the mouse and the
// sound, and pauses the machine while the window is in the background when asked to.
// The renderer's full-screen window is the view's own: going to it or back is not going
// to the background, and its activation counts as the view's.
// It is black unless the machine runs (then the renderer paints it).
//
// The renderer's window-hint and surface messages come from the emulation thread and
// wait for their answer: SendMessage runs them on the user-interface thread through
// UiCalls, which serves them even while that thread waits for a pause.
#pragma once

#include <cstdint>

#include <QEvent>
#include <QWidget>

#include "winUI/HostComponents.h"
#include "winUI/WinUIRecords.h"

class CArchimedesDoc;
class Component;

class CArchimedesView : public QWidget, public HostView {
    Q_OBJECT
public:
    CArchimedesView(CArchimedesDoc* doc, QWidget* parent);
    // Takes the host components off the global list and deletes them.
    ~CArchimedesView() override;

    // Creates the host components, sizes the frame, starts the machine. False when the
    // machine could not start (the process ends).
    bool OnInitialUpdate();
    bool OnCommand(uint32_t id);
    void OnCaptureMouse();
    void OnFullScreen();
    void OnScaleOneToOne();
    void OnToggleSound();
    void OnBreak();
    void OnCursorOff();
    void OnCursorOn();
    intptr_t OnWindowHint(uintptr_t flags, intptr_t hint);
    intptr_t OnSurfacesChanged();
    intptr_t OnCloseRequest();
    void OnActivateView(bool activate);
    // Resizes the main window so that the view becomes exactly width by height; sizes
    // below 100 are ignored.
    void ResizeFrameToFit(int width, int height);

    // Handles one of the ViewMessage numbers on the user-interface thread.
    intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    // From any thread: runs the message on the user-interface thread and returns its
    // answer (0 when the widget is not a view).
    static intptr_t SendMessage(QWidget* view, uint32_t message, uintptr_t wparam, intptr_t lparam);

    HostRenderer* Renderer() const override { return m_renderer; }
    HostSound* Sound() const { return m_sound; }
    HostInput* Input() const { return m_input; }
    int MouseCaptured() const { return m_mouse_captured; }
    int HintWidth() const { return m_hint_width; }
    int HintHeight() const { return m_hint_height; }
    bool PausedForBackground() const { return m_paused_for_background != 0; }
    WinUIRecord* WinUI() { return &m_winui; }
    PropertiesRecord* WinUIProperties() { return &m_properties; }

    // The one view, or null.
    static CArchimedesView* Instance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    // The full-screen window's activation, shared with the view.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The main window, or the renderer's full-screen window while it has one.
    bool OwnsWindow(const QWidget* other) const;
    // A window of the view gained or lost the activation.
    void WindowActivation(QEvent::Type type);
    Component* CreateHostComponent(const char* class_name);

    CArchimedesDoc* m_doc;
    WinUIRecord m_winui;
    PropertiesRecord m_properties;
    int m_mouse_captured = 0;
    int m_hint_width = 640;
    int m_hint_height = 512;
    int m_paused_for_background = 0;
    int m_saved_sound_state = 1;
    Component* m_renderer_component = nullptr;
    Component* m_sound_component = nullptr;
    Component* m_input_component = nullptr;
    HostRenderer* m_renderer = nullptr;
    HostSound* m_sound = nullptr;
    HostInput* m_input = nullptr;
};
