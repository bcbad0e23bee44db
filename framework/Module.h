// The component library's state in this module (the emulator or one plug-in). Each
// module links the library statically with hidden symbols, so each has its own copy.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "framework/InterfaceRecord.h"

class ComponentClass;

struct ModuleState {
    ComponentManagerRecord* manager;  // null until the module is bound
    uint32_t module_index;            // 0 for the emulator, 1, 2, ... for plug-ins
    ConsoleRecord* console;           // where this module's messages go
    ComponentClass* pending;          // classes made before binding, newest first
};

// This module's state. Constant-initialised, so static constructors may use it.
ModuleState& ThisModule();

// Prints through this module's console, formatted into a 4096-byte buffer (longer
// texts are cut). Dropped while the module has no console.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments of a caller's own variadic function.
void ConsoleVPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))

// The exports by which the loader binds a module.
// ModuleVersion: 0x103, major 1 in bits 8-15, minor 3 in bits 0-7.
CORVANE_EXPORT uint32_t ModuleVersion();
// InitialiseModule: keeps the manager record and index, registers every pending class
// (newest first; the list is kept), finds "Console" occurrence 0 and returns 1.
CORVANE_EXPORT uint32_t InitialiseModule(ComponentManagerRecord* manager, uint32_t module_index);
