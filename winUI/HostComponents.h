// What the view and the frame ask of the host components that later parts of the front
// end provide: the renderer ("DirectDrawRenderer"), the sound output ("DirectSound") and
// the input ("DirectXInput"). The view creates them by class name; a class that is not
// registered leaves its pointer empty and the commands that need it do nothing. Each
// component class derives from Component and from its interface here.
//
// The records the frame binds by name ("DirectDrawRenderer", "SoundRenderer") are
// called through the operations listed with them. The host components reach the view
// back through HostView alone, never through the view's own class.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

class QWidget;

class HostRenderer {
public:
    // The window moved or changed size.
    virtual void WindowMoved() = 0;
    // Repaints the whole picture.
    virtual void RedrawAll() = 0;
    virtual void SetFullScreen(int on) = 0;
    // Rebuilds the drawing surfaces (the view's surface message).
    virtual void Reconfigure() = 0;
    // The "start in full screen" setting.
    virtual int FullScreenAtStartUp() const = 0;
    // The window the input should attach to.
    virtual QWidget* CooperativeWindow() const = 0;
    virtual int GuestToHost(int32_t* x, int32_t* y) = 0;

protected:
    ~HostRenderer() = default;
};

class HostSound {
public:
    // As the "SoundRenderer" record's operations, which the sound component also serves.
    virtual void SetEnabled(uint32_t on) = 0;
    virtual uint32_t IsEnabled() = 0;

protected:
    ~HostSound() = default;
};

// Messages the view takes from other threads.
namespace ViewMessage {
enum : uint32_t {
    User = 0x400,
    WindowHint = User + 1,       // wParam flags (2 full screen, 4 resize), lParam width | height << 16
    SurfacesChanged = User + 2,  // the renderer lost its surfaces
    CloseRequest = User + 3,     // close the main window
};
}

// The view as the host components see it: the window that "WinUI" ViewWindow gives is a
// HostView when it is the emulator's view.
class HostView {
public:
    // Handles one of the ViewMessage numbers on the user-interface thread.
    virtual intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;
    // The renderer the view made (null before it has one).
    virtual HostRenderer* Renderer() const = 0;

protected:
    ~HostView() = default;
};

class HostInput {
public:
    virtual void SetKeyboardActive(int flag) = 0;
    // 1 buttons only, 3 buttons and movement.
    virtual void SetMouseEventMask(uint32_t mask) = 0;
    // 0 free, 1 exclusive, 2 exclusive for full screen.
    virtual void SetMouseExclusive(int mode) = 0;
    virtual void SendBreak() = 0;
    virtual void SetActive(int on) = 0;
    virtual void ReleaseDevices() = 0;
    virtual void AttachDevices(QWidget* window) = 0;

protected:
    ~HostInput() = default;
};

// "DirectDrawRenderer": the frame calls its first operation when the window moves.
struct DirectDrawRendererCalls {
    InterfaceRecord head;
    void (*WindowMoved)(DirectDrawRendererCalls* record);
    int32_t (*GuestToHost)(DirectDrawRendererCalls* record, int32_t* x, int32_t* y);
    int32_t (*HostToGuest)(DirectDrawRendererCalls* record, int32_t* x, int32_t* y);
};

// "SoundRenderer": the frame reads IsEnabled for the sound button.
struct SoundRendererCalls {
    InterfaceRecord head;
    void (*SetEnabled)(SoundRendererCalls* record, uint32_t on);
    uint32_t (*IsEnabled)(SoundRendererCalls* record);
};
