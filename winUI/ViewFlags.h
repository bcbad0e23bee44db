// Process-wide flags of the view that other front-end parts read.
#pragma once

#include <atomic>

// Nonzero while the renderer shows the machine full screen.
extern std::atomic<int> WindowFullScreen;
// Nonzero: the machine pauses while the main window is in the background (not kept in
// the settings file).
extern std::atomic<int> PauseInBackground;
