// SDL's subsystems without SDL's signal handlers (see the header).
#include "winUI/SdlSubSystem.h"

bool StartSdlSubSystem(Uint32 flags)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(flags) == 0;
}
