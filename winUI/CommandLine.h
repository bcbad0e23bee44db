// The emulator's command line and the thread-priority settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Thread.h"

// Words of a command-line text: whitespace separates them; a word that begins with a
// double quote runs to the next one (or the end) and keeps neither quote. At most
// MAX_WORDS words; the rest is not seen.
constexpr int MAX_COMMAND_WORDS = 10;
std::vector<std::string> SplitCommandLine(const std::string& text);
// The text the program's arguments make, each word with whitespace in it quoted.
std::string JoinArguments(int argc, const char* const* argv);

struct CommandLineOptions {
    std::optional<std::string> floppy;  // "-floppyimage" / "-floppy" PATH
    std::optional<std::string> model;   // "-model" NAME; empty when it was the last word
};
// Options compare without regard to case; other words are ignored.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& words);

// "ProcessorPriority" and "UIPriority": 0 Idle to 5 Highest; other values give `outside`.
platform::ThreadPriority PriorityFromSetting(int value, platform::ThreadPriority outside);
