// The joystick on SDL. SDL reads devices when asked (SDL_JoystickUpdate), which is what
// a poll is here; its axes run from -32768 to 32767.
#include "winUI/HostJoystick.h"

#include <algorithm>

#include "winUI/SdlSubSystem.h"

namespace {

// Multiplies before dividing, in 32 bits, so small deflections keep their precision: 16384 * 127 /
// 32767 gives 63. Both ends come out symmetric, since -32768 truncates toward zero to -127.
int32_t Scale(Sint16 value)
{
    return std::clamp(static_cast<int32_t>(value) * 127 / 32767, -127, 127);
}

} // namespace

HostJoystick::~HostJoystick()
{
    Close();
}

bool HostJoystick::Open()
{
    if (m_joystick != nullptr)
        return true;
    if (!m_subsystem) {
        if (!StartSdlSubSystem(SDL_INIT_JOYSTICK))
            return false;
        m_subsystem = true;
    }
    // Device 0 is the only one tried. If nothing opens, the subsystem start is undone, so a later
    // Open begins from the same state as the first.
    if (SDL_NumJoysticks() > 0)
        m_joystick = SDL_JoystickOpen(0);
    if (m_joystick == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        m_subsystem = false;
        return false;
    }
    return true;
}

void HostJoystick::Close()
{
    // The device is closed before its subsystem is shut down.
    if (m_joystick != nullptr)
        SDL_JoystickClose(m_joystick);
    m_joystick = nullptr;
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    m_subsystem = false;
}

bool HostJoystick::Poll()
{
    if (m_joystick == nullptr)
        return false;
    SDL_JoystickUpdate();
    // A detached device leaves the axes and buttons at their last polled values.
    if (!SDL_JoystickGetAttached(m_joystick))
        return false;
    m_x = Scale(SDL_JoystickGetAxis(m_joystick, 0));
    m_y = Scale(SDL_JoystickGetAxis(m_joystick, 1));
    for (int n = 0; n < 2; ++n)
        m_buttons[n] = SDL_JoystickGetButton(m_joystick, n) != 0;
    return true;
}
