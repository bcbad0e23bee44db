// The records the view publishes globally: "WinUI", through which components reach the
// user interface, and "WinUIProperties" with the General page's "run in background".
// Windows are QWidget pointers; pages are QWidgets the caller owns.
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

class QWidget;

struct WinUIRecord {
    InterfaceRecord head;  // "WinUI", owner the view
    // Adds / removes a page of the Options sheet; 1.
    uint32_t (*AddPropertyPage)(WinUIRecord* record, QWidget* page);
    uint32_t (*RemovePropertyPage)(WinUIRecord* record, QWidget* page);
    // The main window (null when there is none) and the view.
    QWidget* (*FrameWindow)(WinUIRecord* record);
    QWidget* (*ViewWindow)(WinUIRecord* record);
    // Passed to the input component; nothing without one.
    void (*SetKeyboardActive)(WinUIRecord* record, uint32_t flag);
    void (*SetMouseEventMask)(WinUIRecord* record, uint32_t mask);
    // The renderer's guest-to-host conversion; 0 without a renderer. The second slot
    // offers the same conversion.
    int32_t (*GuestToHost)(WinUIRecord* record, int32_t* x, int32_t* y);
    int32_t (*GuestToHostAgain)(WinUIRecord* record, int32_t* x, int32_t* y);
};

// The form of every "...Properties" record: numbered 32-bit properties.
struct PropertiesRecord {
    InterfaceRecord head;
    uint32_t (*Set)(PropertiesRecord* record, uint32_t index, const uint32_t* value);
    uint32_t (*Get)(PropertiesRecord* record, uint32_t index, uint32_t* value);
};
