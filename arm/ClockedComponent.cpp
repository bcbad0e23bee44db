#include "arm/ClockedComponent.h"

ClockedComponent::~ClockedComponent() = default;

int ClockedComponent::Initialise()
{
    return 1;
}

int ClockedComponent::Connect()
{
    clock = RecordCast<SystemClockRecord>(FindInterface("SystemClock", 0));
    return clock != nullptr ? 1 : 0;
}

int ClockedComponent::Disconnect()
{
    return 1;
}

int ClockedComponent::Reset()
{
    return 1;
}
