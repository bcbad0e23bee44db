// Starting SDL's subsystems for the front end's sound and joystick. Both start SDL's event
// handling, which by default catches SIGINT and SIGTERM and turns them into a quit event;
// nothing here reads SDL's events, and the program ends on both signals itself
// (CArchimedesApp). So every start tells SDL first to install no signal handler: SDL reads
// the hint when its event handling starts, and SDL_Quit forgets it.
#pragma once

#include <SDL.h>

// SDL_InitSubSystem(flags) without SDL's signal handlers; false when SDL refused.
bool StartSdlSubSystem(Uint32 flags);
