// Console: the one logger of the process, reached by every module through the "Console"
// record. The base class discards text; the front end derives its logger and overrides
// Write to decide where text goes. Text reaches Write on the caller's thread, unchanged
// (no line end added).
#pragma once

#include <cstdint>

#include "framework/InterfaceRecord.h"

class Console {
public:
    // Fills the record, registers it with the manager as a global interface (when the
    // module is bound) and makes it this module's console.
    Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    // Withdraws the record and clears this module's console pointer, so nothing is left
    // pointing at a dead console.
    virtual ~Console();
    // Where text goes. The base discards it.
    virtual void Write(const char* text);

    ConsoleRecord* Record() { return &m_record; }

    // Size of the formatting buffer of Printf, terminator included: longer messages
    // are cut to 4095 characters.
    static constexpr int BUFFER_SIZE = 4096;

private:
    ConsoleRecord m_record;
};
