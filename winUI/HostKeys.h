// Key presses synthesised on the host's own display.
#pragma once

// Presses and releases the host's Caps Lock key (X11 with the XTest extension), which
// toggles the host's Caps Lock state. False where there is no such display (offscreen,
// Wayland without X11).
bool SynthesiseCapsLock();
