/*
 * Defines the two view flags, both zero until something stores otherwise.
 */
#include "winUI/ViewFlags.h"

std::atomic<int> WindowFullScreen{0};
std::atomic<int> PauseInBackground{0};
