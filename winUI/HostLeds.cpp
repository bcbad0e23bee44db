// Lock lights through XKB's named indicators ("Caps Lock", "Num Lock", "Scroll Lock").
// Whether setting one lights the keyboard depends on the X server and keymap: an
// indicator driven by its lock modifier may follow the modifier again at once.
#include "winUI/HostLeds.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace {

class XkbLedService : public HostLedService {
public:
    explicit XkbLedService(Display* display) : m_display(display) {}

    bool GetLocks(bool* caps, bool* num, bool* scroll) override
    {
        return Get("Caps Lock", caps) & Get("Num Lock", num) & Get("Scroll Lock", scroll);
    }
    bool SetLight(const char* name, bool on) override
    {
        const Atom atom = XInternAtom(m_display, name, False);
        const bool done = XkbSetNamedIndicator(m_display, XkbUseCoreKbd, atom, True, on ? True : False, False) != 0;
        XFlush(m_display);
        return done;
    }

private:
    bool Get(const char* name, bool* on)
    {
        Bool state = False;
        const Atom atom = XInternAtom(m_display, name, False);
        const bool known = XkbGetNamedIndicator(m_display, atom, nullptr, &state, nullptr, nullptr) != 0;
        *on = known && state != False;
        return known;
    }

    Display* m_display;
};

} // namespace

bool RecordingLedService::GetLocks(bool* caps, bool* num, bool* scroll)
{
    *caps = locks[0];
    *num = locks[1];
    *scroll = locks[2];
    return true;
}

bool RecordingLedService::SetLight(const char* name, bool on)
{
    if (refuse)
        return false;
    sent.push_back(std::string(name) + "=" + (on ? "1" : "0"));
    return true;
}

std::unique_ptr<HostLedService> MakeHostLedService()
{
    if (auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (Display* display = x11->display())
            return std::make_unique<XkbLedService>(display);
    return std::make_unique<RecordingLedService>();
}
