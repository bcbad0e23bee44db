// "WinUI": the record the front end's view publishes globally, through which components
// (the plug-ins' among them) reach the user interface: they add their Options pages to
// the sheet, find the main window and the view, and pass input settings on. Windows and
// pages are QWidget pointers, named here only: nothing below the front end includes Qt,
// and a component that makes pages links Qt itself. A page stays the caller's.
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
