// The records the view publishes globally: "WinUI" (framework/WinUIRecord.h, where the
// plug-ins find it too), through which components reach the user interface, and
// "WinUIProperties" with the General page's "run in background".
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"
#include "framework/WinUIRecord.h"

// The form of every "...Properties" record: numbered 32-bit properties.
struct PropertiesRecord {
    InterfaceRecord head;
    uint32_t (*Set)(PropertiesRecord* record, uint32_t index, const uint32_t* value);
    uint32_t (*Get)(PropertiesRecord* record, uint32_t index, uint32_t* value);
};
