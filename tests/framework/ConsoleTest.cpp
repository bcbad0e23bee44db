/*
 * Follows text from the console record's printing functions, and from the free ConsolePrintf and
 * ConsoleVPrintf, to the console's write step, which RecordingConsole captures in its writes list.
 * The free functions take no record, so they depend on ThisModule().console. The tests therefore
 * also track that pointer: it is set while a console exists, found again when a module is bound,
 * and null once the console is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Recording.h"

namespace {

// A component's own variadic tracer, as the components write theirs.
void Traced(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Traced(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

} // namespace

TEST(Console, RecordFunctionsHandTheirTextToWrite)
{
    ModuleGuard guard;
    ModuleGuard::Unbind();
    RecordingConsole console;
    ConsoleRecord* record = console.Record();
    EXPECT_EQ(record->head.size, sizeof(ConsoleRecord));
    EXPECT_STREQ(record->head.name, "Console");
    EXPECT_EQ(record->head.owner, &console);
    EXPECT_EQ(ThisModule().console, record);

    struct Row { const char* what; void (*print)(ConsoleRecord*); const char* text; };
    // The lambdas capture nothing, so they convert to the plain function pointers that Row holds.
    const Row rows[] = {
        {"Printf", [](ConsoleRecord* r) { r->Printf("%d:%s\n", 7, "x"); }, "7:x\n"},
        {"Write", [](ConsoleRecord* r) { r->Write("as it is"); }, "as it is"},
        {"PrintInt", [](ConsoleRecord* r) { r->PrintInt(-5); }, "-5"},
        {"PutChar", [](ConsoleRecord* r) { r->PutChar('A'); }, "A"},
        {"ConsolePrintf", [](ConsoleRecord*) { ConsolePrintf("creating component %s: ", "Ram"); },
         "creating component Ram: "},
        {"ConsoleVPrintf", [](ConsoleRecord*) { Traced("\n   allocating handle:%d", 3); }, "\n   allocating handle:3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        console.writes.clear();
        row.print(record);
        EXPECT_EQ(console.writes, std::vector<std::string>{row.text});  // one call, nothing added
    }
}

TEST(Console, LongMessagesAreCutAtTheBuffer)
{
    ModuleGuard guard;
    RecordingConsole console;
    // 5000 characters overrun the buffer, so the closing '!' and '?' are cut off too and all three
    // writes come out as the same BUFFER_SIZE - 1 characters.
    const std::string long_text(5000, 'y');
    console.Record()->Printf("%s", long_text.c_str());
    ConsolePrintf("%s!", long_text.c_str());
    Traced("%s?", long_text.c_str());
    ASSERT_EQ(console.writes.size(), 3u);
    for (const std::string& written : console.writes)
        EXPECT_EQ(written, std::string(Console::BUFFER_SIZE - 1, 'y'));
}

TEST(Console, TheBaseDiscardsEverything)
{
    ModuleGuard guard;
    Console console;
    EXPECT_EQ(ThisModule().console, console.Record());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    console.Record()->Printf("%s\n", "nothing");
    console.Record()->Write("nothing");
    console.Record()->PrintInt(1);
    console.Record()->PutChar('c');
    ConsolePrintf("dropped\n");
    // Flushes every open output stream, so that text still sitting in a buffer would reach the
    // capture before it is read.
    std::fflush(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Console, IsPublishedGloballyAndFoundByLaterModules)
{
    ModuleGuard guard;
    TestManager manager;
    {
        RecordingConsole console;
        EXPECT_EQ(manager.FindInterface("Console", 0), AsInterface(console.Record()));
        // A plug-in bound now finds the console.
        ThisModule().console = nullptr;
        // The pointer was cleared by hand just above, so finding the console afterwards shows that
        // binding looked it up through the manager.
        InitialiseModule(manager.Record(), 1);
        EXPECT_EQ(ThisModule().console, console.Record());
        ConsolePrintf("from plug-in\n");
        EXPECT_EQ(console.All(), "from plug-in\n");
    }
    // Gone with its owner: nothing keeps a pointer to it.
    EXPECT_EQ(ThisModule().console, nullptr);
    EXPECT_EQ(manager.FindInterface("Console", 0), nullptr);
    // With no console left this call just has to return; there is no output to compare.
    ConsolePrintf("nowhere\n");
}
