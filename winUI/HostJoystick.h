// The host's first joystick, through SDL: axes scaled to -127..127, two fire buttons.
#pragma once

#include <cstdint>

struct _SDL_Joystick;

class HostJoystick {
public:
    ~HostJoystick();
    // Opens joystick 0; false when there is none.
    bool Open();
    void Close();
    bool IsOpen() const { return m_joystick != nullptr; }
    // Reads the device afresh; false when it is gone.
    bool Poll();
    int32_t X() const { return m_x; }
    int32_t Y() const { return m_y; }
    bool Button(uint32_t n) const { return n < 2 && m_buttons[n]; }

private:
    _SDL_Joystick* m_joystick = nullptr;
    bool m_subsystem = false;
    int32_t m_x = 0, m_y = 0;
    bool m_buttons[2] = {};
};
