/*
 * Holds the interpreter base's out-of-line destructor.
 */
#include "arm/ArmCore.h"

// Leaves the ArmCache behind `cache` alive: the core only borrows it.
ArmCore::~ArmCore() = default;
