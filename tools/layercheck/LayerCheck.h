// The layers of the source tree and the check that every #include keeps to them.
//
// Each top-level folder is one layer, and a layer includes only the folders below it:
// platform/ is below framework/; framework/ below arm/ and chips/; arm/ below
// translator/; the front end (winUI/), tools/ and bench/ use all of these; the plug-ins
// (periplex/, wharfile2/, tidewatch/) reach the program only through records, so they
// use platform/, framework/ and chips/ alone; scrivlet/ and unwindle/ stand apart and
// include nothing of the emulator. Host libraries are layers too: Qt and SDL belong to
// the front end (and the host filing system's Options pages), CUPS to the host filing
// system.
//
// One layer is a folder inside another: tools/support/, the machine harness and its parts
// that the tests, the tools and the benchmarks share, uses platform/ and framework/ alone;
// tools/ and bench/ may use it, and so may every test that may use framework/ (bench/ may
// not include tests/, nor the tests of framework/ and arm/ the rest of tools/).
//
// tests/<folder>/ holds the tests of <folder>: they include what they test, what it may
// include, and the test support (tests/<layer>/) of those. Tests of the processors and
// devices run them together in whole machines, so they may also use arm/, chips/,
// translator/ and tools/ (the class lists and machines that tools build); tests of a
// plug-in may also use the front end that holds its pages. No test includes a plug-in
// it does not test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layercheck {

// One include a layer may not use.
struct BadInclude {
    std::string file;     // relative to the tree, '/'-separated
    int line = 0;         // 1-based
    std::string include;  // as written between the quotes or brackets
    std::string target;   // the folder or host library it reaches ("tests/arm", "Qt")
    std::string reason;   // one line: which layer may not use what
};

struct Report {
    int files = 0;  // source files read
    std::vector<BadInclude> bad;
};

// Reads every C and C++ source file (.h .hpp .c .cc .cpp .inl) in the tree's top-level
// folders and checks its includes. A folder that holds sources but has no layer is
// reported too (its files, with target "?"), so a new folder is placed before it
// grows. Hidden folders, cmake/ and build trees (a folder with a CMakeCache.txt) are
// not read.
Report CheckTree(const std::filesystem::path& root);

// One line a bad include: "file:line: #include "x": reason".
std::string Describe(const BadInclude& bad);

} // namespace layercheck
