// The analyser's driver: command line, run order, message channels, image loading and the
// expander run.
#pragma once

#include <cstdint>
#include <string>

// The program entry: reads the options, loads the input, analyses it, writes the listings
// asked for and returns the exit status (0 done or usage shown, 2 output file not opened or
// not written, or standard output not written, 3 input not loaded or not expanded, 5 an
// option error). With -o the document replaces the named file only when the run ends
// normally. SIGINT, SIGTERM and SIGHUP end the program by that signal once the expander
// has ended and the temporary files are removed; one ignored at the start stays ignored.
// Can be called more than once in one process.
int ScrivletMain(int argc, char** argv);

// Prints the usage text to standard output; false when standard output did not take it.
bool Syntax();

// Writes a message to standard error followed by CR LF.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With -v, writes the text to standard error followed by CR LF.
void ShowInfo(const char* text);
// With -v or -d, writes a warning line into the document; always counts it.
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reasons of Backtrace besides a signal number.
constexpr int backtrace_CODE = 256;
constexpr int backtrace_DATA = 257;
// The -xc/-xd dump of the word's analysis record, then an abort; any other reason (SIGINT,
// SIGTERM or SIGHUP) ends the program at once by that signal, without a dump.
[[noreturn]] void Backtrace(int reason);

// Load results.
enum LoadResult : int {
  load_OK = 0,
  load_NotFound = 1,   // not found or not readable
  load_NotFile = 2,
  load_NoMemory = 3,
  load_Unknown = 5,    // unknown or unsupported kind
  load_NoWorkspace = 7,
  load_NotExpanded = 8,  // the expander could not be run, failed or wrote nothing
};

// Loads a file into the code area, decides its kind and layout, runs the expander for a
// compressed image and allocates the memuse area. Replaces any earlier image. The
// expander's output is loaded as the kind of file the input is (a squeezed AIF as an AIF).
int Load(const char* name);

// Runs the expander ("Unwindle", found on PATH) on `in_name` into a new private temporary
// file whose name is left in `temp_name` (empty when none could be made). Returns 0 when
// the expander ran and ended with status 0; otherwise reports "Unable to expand '%s'" with
// the reason or the expander's status and returns non-zero.
int Unsqueeze(const char* in_name, std::string& temp_name);

// Grows the code and memuse areas so that the image covers `new_size` bytes (rounded up to a
// whole word). Returns 1 on success, 0 on failure.
int Extend(uint32_t new_size);

// Releases the code and memuse areas.
void FreeImage();

// The program's name in documents and messages.
constexpr const char* PROGRAM_NAME = "Scrivlet";

// Formatting files: loads the tag and character tables from a MessageTrans file (returns 1,
// or 0 with text output left in force); releases loaded tables (nothing when none).
int LoadFormatting(const char* file_name);
void FreeFormatting();
// Looks a formatting key up: a found, non-empty value is copied (with the tag escapes when
// asked) into a new allocation and 1 returned; otherwise *out is an empty text and 0 (or -1
// when no memory) returned.
struct messagetrans_control_block;
int LoadToken(messagetrans_control_block* cb, const char* key, char** out, bool escapes);

// Writes the statistics table (-s), with the cycle rows for a -t target.
void Statistics();
// Writes one row of it: the label, the value and the value's share of `total`.
void StatsPercent(const char* label, uint32_t value, uint32_t total);
