// The logger record's four functions reach the console through this module's console
// pointer; formatted text is bounded by a 4096-byte buffer and cut beyond it.
#include "framework/Console.h"

#include <cstdarg>
#include <cstdio>

#include "framework/ComponentManager.h"
#include "framework/Module.h"

namespace {

Console* Current()
{
    ConsoleRecord* record = ThisModule().console;
    // The owner was stored as a Console*, so this cast restores the same pointer, and the virtual
    // Write then reaches a derived logger.
    return record != nullptr ? static_cast<Console*>(record->head.owner) : nullptr;
}

void WriteText(const char* text)
{
    if (Console* console = Current())
        console->Write(text != nullptr ? text : "");
}

// Formats into the buffer, cutting at its size; false when the format is unusable.
bool Format(char (&buffer)[Console::BUFFER_SIZE], const char* format, va_list args)
{
    // vsnprintf returns the length the full text would need, so a 5000-character message still
    // counts as success with 4095 characters kept; only a negative result, an encoding error,
    // fails.
    return format != nullptr && std::vsnprintf(buffer, sizeof buffer, format, args) >= 0;
}

void RecordPrintf(const char* format, ...)
{
    char buffer[Console::BUFFER_SIZE];
    va_list args;
    va_start(args, format);
    const bool formatted = Format(buffer, format, args);
    va_end(args);
    if (formatted)
        WriteText(buffer);
}

void RecordPrintInt(int32_t value)
{
    // The longest value, -2147483648, takes 11 characters plus the terminator, so 16 bytes are
    // enough for any int32_t.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    WriteText(digits);
}

void RecordPutChar(char c)
{
    const char text[2] = {c, '\0'};
    WriteText(text);
}

} // namespace

void ConsoleVPrintf(const char* format, va_list args)
{
    ConsoleRecord* record = ThisModule().console;
    if (record == nullptr)
        return;
    // The text is formatted here because a va_list cannot be passed on to the record's variadic
    // Printf; Write takes the finished text.
    char buffer[Console::BUFFER_SIZE];
    if (Format(buffer, format, args))
        record->Write(buffer);
}

void ConsolePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

Console::Console()
{
    m_record.head.size = sizeof m_record;
    m_record.head.name = "Console";
    m_record.head.owner = this;
    m_record.Printf = &RecordPrintf;
    m_record.Write = &WriteText;
    m_record.PrintInt = &RecordPrintInt;
    m_record.PutChar = &RecordPutChar;
    ModuleState& module = ThisModule();
    if (module.manager != nullptr)
        module.manager->RegisterInterface(module.manager, AsInterface(&m_record), 1);
    // Set even without a manager, so this module can log although the record was not registered.
    module.console = &m_record;
}

Console::~Console()
{
    ModuleState& module = ThisModule();
    // A Console constructed later may have replaced the pointer, and its record must then stay in
    // place.
    if (module.console == &m_record)
        module.console = nullptr;
    if (ComponentManager* manager = ComponentManager::FromRecord(module.manager))
        manager->WithdrawInterface(AsInterface(&m_record));
}

void Console::Write(const char*) {}
