/*
 * Supplies the default lifecycle of a component that needs only the system clock: Connect looks it
 * up and the other steps simply succeed.
 */
#include "arm/ClockedComponent.h"

ClockedComponent::~ClockedComponent() = default;

int ClockedComponent::Initialise()
{
    return 1;
}

int ClockedComponent::Connect()
{
    return FindPeers({Required(clock, "SystemClock")});
}

int ClockedComponent::Disconnect()
{
    return 1;
}

int ClockedComponent::Reset()
{
    return 1;
}
