// Recording stand-ins for the host components the view creates by class name: each
// call is written to the recorder log as "<part>:<call>".
#pragma once

#include <QWidget>

#include "TestComponents.h"
#include "framework/Component.h"
#include "winUI/HostComponents.h"

// WindowMoved and RedrawAll only count, because repaints and moves come at times a test does not
// control and would upset exact comparisons of the log. The setters and Reconfigure are logged.
class FakeRenderer : public Component, public HostRenderer {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    void WindowMoved() override { ++moves; }
    void RedrawAll() override { ++redraws; }
    void SetFullScreen(int on) override { Log("SetFullScreen(" + std::to_string(on) + ")"); }
    void Reconfigure() override { Log("Reconfigure"); }
    int FullScreenAtStartUp() const override { return full_screen_at_start; }
    QWidget* CooperativeWindow() const override { return nullptr; }
    // Doubles both coordinates in place, so (3, 4) becomes (6, 8) and a caller can see that the
    // answer came from here.
    int GuestToHost(int32_t* x, int32_t* y) override { *x *= 2; *y *= 2; return 1; }
    static void Log(const std::string& what) { RecorderLog::Get().Add("renderer:" + what); }

    // Static because the view creates the renderer itself, so a test has to choose the value
    // before the object exists. It outlives the object and must be put back to 0.
    static inline int full_screen_at_start = 0;
    int moves = 0;
    int redraws = 0;

private:
    DirectDrawRendererCalls m_record{};
    // Logs under its own name, so a call through the published record can be told from the virtual
    // WindowMoved, which only counts.
    static void RecordWindowMoved(DirectDrawRendererCalls*) { Log("record WindowMoved"); }
};

class FakeSound : public Component, public HostSound {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    void SetEnabled(uint32_t on) override
    {
        enabled = on;
        RecorderLog::Get().Add("sound:SetEnabled(" + std::to_string(on) + ")");
    }
    uint32_t IsEnabled() override { return enabled; }

    // Read only in Initialise; a later change does not withdraw a published record.
    static inline bool publish = true;  // "SoundRenderer" published at Initialise
    uint32_t enabled = 1;

private:
    SoundRendererCalls m_record{};
};

class FakeInput : public Component, public HostInput {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    void SetKeyboardActive(int flag) override { Log("SetKeyboardActive(" + std::to_string(flag) + ")"); }
    void SetMouseEventMask(uint32_t mask) override { Log("SetMouseEventMask(" + std::to_string(mask) + ")"); }
    void SetMouseExclusive(int mode) override { Log("SetMouseExclusive(" + std::to_string(mode) + ")"); }
    void SendBreak() override { Log("SendBreak"); }
    void SetActive(int on) override { Log("SetActive(" + std::to_string(on) + ")"); }
    void ReleaseDevices() override { Log("ReleaseDevices"); }
    void AttachDevices(QWidget*) override { Log("AttachDevices"); }
    static void Log(const std::string& what) { RecorderLog::Get().Add("input:" + what); }
};
