// ClockedComponent: a component that keeps the "SystemClock" record so that it can run
// due events and deliver messages from inside its own loop (the interpreter cores and
// the translator). Never registered as a class.
#pragma once

#include "framework/Component.h"
#include "framework/Scheduler.h"

class ClockedComponent : public Component {
public:
    ClockedComponent() = default;
    ~ClockedComponent() override;

    int Initialise() override;
    // Finds "SystemClock"; 0 without it.
    int Connect() override;
    // The record stays.
    int Disconnect() override;
    int Reset() override;

    SystemClockRecord* clock = nullptr;
};
