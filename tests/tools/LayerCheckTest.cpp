// The layer check: a table of includes, each written into a small tree in a temporary
// folder (one header in each layer's folder, then the row's file), with the bad include
// the check must find or none; the layercheck program's status and lines on such a
// tree; and the project's own source tree, which keeps to its layers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/layercheck/LayerCheck.h"
#include "tools/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class FixtureTree {
public:
    FixtureTree()
    {
        // These are 17 headers. The file counts expected below (17 for the bare tree, 18 with one
        // file added) and the program's printed totals follow from this list, so a header added
        // here changes them all.
        for (const char* header : {"platform/P.h", "framework/F.h", "arm/A.h", "chips/C.h", "translator/T.h",
                                   "periplex/P.h", "wharfile2/W.h", "tidewatch/T.h", "winUI/U.h", "tools/x/M.h",
                                   "bench/B.h", "scrivlet/data.h", "unwindle/U.h", "tests/framework/Fake.h",
                                   "tests/chips/M.h", "tests/wharfile2/M.h", "tools/support/S.h"})
            Write(header, "#pragma once\n");
    }

    // The path is relative to the tree's root, with forward slashes. Rows also name folders that
    // the constructor did not fill, such as arm/sub and newfolder.
    void Write(const std::string& file, const std::string& text) { m_folder.Write(file, text); }
    fs::path Root() const { return m_folder.Path(); }

private:
    // As a member it is built before the constructor's body runs, which already writes through it.
    TempFolder m_folder{"layers"};
};

// A row expects either no bad include or exactly one, so a row with several includes is one where
// all of them are allowed.
struct IncludeCase {
    // A path starting with "build/" also gets a CMakeCache.txt beside it and is expected to stay
    // out of the file count.
    const char* file;     // written into the tree
    const char* text;     // its contents
    // The layer or library reached, not the header: "tools/x/M.h" gives "tools", but
    // "tools/support/S.h" gives "tools/support", <QWidget> gives "Qt", and a file whose own folder
    // has no layer gives "?".
    const char* target;   // what the bad include reaches; "" when every include is allowed
    // Compared as a whole with the reported reason; not looked at when target is "".
    const char* reason;
};

// Rows do not depend on their order, as each is checked in a tree of its own. A new layer needs a
// header in FixtureTree as well as its rows here.
const IncludeCase INCLUDE_CASES[] = {
    // Each layer over the ones below it.
    {"framework/X.cpp", "#include \"platform/P.h\"\n", "", ""},
    {"platform/X.cpp", "#include \"framework/F.h\"\n", "framework", "platform may not include framework"},
    {"framework/X.cpp", "#include \"arm/A.h\"\n", "arm", "framework may not include arm"},
    {"framework/X.cpp", "#include \"chips/C.h\"\n", "chips", "framework may not include chips"},
    {"arm/X.cpp", "#include \"framework/F.h\"\n#include \"platform/P.h\"\n", "", ""},
    {"arm/X.cpp", "#include \"chips/C.h\"\n", "chips", "arm may not include chips"},
    {"chips/X.cpp", "#include \"arm/A.h\"\n", "arm", "chips may not include arm"},
    {"arm/X.cpp", "#include \"translator/T.h\"\n", "translator", "arm may not include translator"},
    {"translator/X.cpp", "#include \"arm/A.h\"\n", "", ""},
    {"translator/X.cpp", "#include \"chips/C.h\"\n", "chips", "translator may not include chips"},
    // The front end, tools and bench use every layer of the program but the plug-ins.
    {"winUI/X.cpp", "#include \"translator/T.h\"\n#include \"chips/C.h\"\n", "", ""},
    {"winUI/X.cpp", "#include \"periplex/P.h\"\n", "periplex", "winUI may not include periplex"},
    {"tools/x/X.cpp", "#include \"winUI/U.h\"\n", "winUI", "tools may not include winUI"},
    {"bench/X.cpp", "#include \"winUI/U.h\"\n#include \"tools/x/M.h\"\n", "", ""},
    {"bench/X.cpp", "#include \"../tests/chips/M.h\"\n", "tests/chips", "bench may not include tests/chips"},
    {"bench/X.cpp", "#include \"wharfile2/W.h\"\n", "wharfile2", "bench may not include wharfile2"},
    {"bench/X.cpp", "#include <QApplication>\n", "", ""},
    {"bench/X.cpp", "#include <SDL.h>\n", "SDL", "bench may not include SDL"},
    // The harness parts that tests, tools and benchmarks share: a layer inside tools/ on
    // framework/, which the tests of framework/ and arm/ may use though not the rest of tools/.
    {"tools/support/X.h", "#include \"framework/F.h\"\n#include \"platform/P.h\"\n#include \"S.h\"\n", "", ""},
    {"tools/support/X.h", "#include \"arm/A.h\"\n", "arm", "tools/support may not include arm"},
    {"tools/support/X.h", "#include \"../x/M.h\"\n", "tools", "tools/support may not include tools"},
    {"tools/x/X.cpp", "#include \"tools/support/S.h\"\n", "", ""},
    {"bench/X.cpp", "#include \"tools/support/S.h\"\n", "", ""},
    {"tests/framework/X.cpp", "#include \"tools/support/S.h\"\n", "", ""},
    {"tests/arm/X.cpp", "#include \"tools/support/S.h\"\n#include \"arm/A.h\"\n", "", ""},
    {"tests/framework/X.cpp", "#include \"tools/x/M.h\"\n", "tools", "tests of framework may not include tools"},
    {"chips/X.cpp", "#include \"tools/support/S.h\"\n", "tools/support", "chips may not include tools/support"},
    {"tests/scrivlet/X.cpp", "#include \"tools/support/S.h\"\n", "", ""},
    {"tests/unwindle/X.cpp", "#include \"tools/support/S.h\"\n", "", ""},
    {"tests/scrivlet/X.cpp", "#include \"framework/F.h\"\n", "framework", "tests of scrivlet may not include framework"},
    // Plug-ins: records only, nothing of another plug-in or the front end.
    {"wharfile2/X.cpp", "#include \"chips/C.h\"\n#include \"framework/F.h\"\n", "", ""},
    {"wharfile2/X.cpp", "#include \"winUI/U.h\"\n", "winUI", "wharfile2 may not include winUI"},
    {"tidewatch/X.cpp", "#include \"wharfile2/W.h\"\n", "wharfile2", "tidewatch may not include wharfile2"},
    {"periplex/X.cpp", "#include \"arm/A.h\"\n", "arm", "periplex may not include arm"},
    // Standing apart.
    {"scrivlet/X.cpp", "#include \"data.h\"\n", "", ""},
    {"scrivlet/X.cpp", "#include \"platform/P.h\"\n", "platform", "scrivlet may not include platform"},
    {"unwindle/X.cpp", "#include \"scrivlet/data.h\"\n", "scrivlet", "unwindle may not include scrivlet"},
    {"winUI/X.cpp", "#include \"unwindle/U.h\"\n", "unwindle", "winUI may not include unwindle"},
    // Host libraries.
    {"winUI/X.cpp", "#include <QWidget>\n#include <SDL.h>\n", "", ""},
    {"framework/X.h", "#include <QWidget>\n", "Qt", "framework may not include Qt"},
    {"chips/X.cpp", "#include <SDL2/SDL.h>\n", "SDL", "chips may not include SDL"},
    {"tidewatch/X.cpp", "#include <cups/cups.h>\n", "CUPS", "tidewatch may not include CUPS"},
    {"wharfile2/X.cpp", "#include <cups/cups.h>\n#include <QLineEdit>\n", "", ""},
    {"arm/X.cpp", "#include <cstdint>\n#include <sys/mman.h>\n", "", ""},
    // Tests: what they test, the layers below, and those layers' test support.
    {"tests/arm/X.cpp", "#include \"arm/A.h\"\n#include \"../framework/Fake.h\"\n", "", ""},
    {"tests/arm/X.cpp", "#include \"chips/C.h\"\n", "chips", "tests of arm may not include chips"},
    {"tests/framework/X.cpp", "#include \"../chips/M.h\"\n", "tests/chips", "tests of framework may not include tests/chips"},
    {"tests/chips/X.cpp", "#include \"arm/A.h\"\n#include \"M.h\"\n#include \"tools/x/M.h\"\n", "", ""},
    {"tests/wharfile2/X.cpp", "#include \"winUI/U.h\"\n#include \"M.h\"\n", "", ""},
    {"tests/tidewatch/X.cpp", "#include \"../wharfile2/M.h\"\n", "tests/wharfile2",
     "tests of tidewatch may not include tests/wharfile2"},
    {"tests/tidewatch/X.cpp", "#include \"wharfile2/W.h\"\n", "wharfile2", "tests of tidewatch may not include wharfile2"},
    {"tests/scrivlet/X.cpp", "#include \"unwindle/U.h\"\n", "unwindle", "tests of scrivlet may not include unwindle"},
    // How includes are written and found.
    {"arm/X.cpp", "#include <chips/C.h>\n", "chips", "arm may not include chips"},
    {"platform/X.cpp", "  #  include   \"framework/F.h\"  // spaced\n", "framework", "platform may not include framework"},
    {"arm/sub/X.cpp", "#include \"../../chips/C.h\"\n", "chips", "arm may not include chips"},
    {"arm/X.cpp", "#include \"X.moc\"\n#include \"../../outside.h\"\n", "", ""},
    {"arm/X.cpp", "// #include \"chips/C.h\"\n", "", ""},
    // A folder of sources needs a layer; a build tree is not read.
    {"newfolder/X.cpp", "#include \"framework/F.h\"\n", "?", "newfolder has no layer"},
    {"tests/newfolder/X.cpp", "#include <gtest/gtest.h>\n", "?", "tests/newfolder has no layer"},
    {"build/CMakeCache.txt", "", "", ""},
    {"build/X.cpp", "#include \"winUI/U.h\"\n", "", ""},
};

TEST(LayerCheck, FindsEachIncludeALayerMayNotUse)
{
    for (const IncludeCase& row : INCLUDE_CASES) {
        // Every row fails at the same source lines, so the trace is what tells which row it was.
        SCOPED_TRACE(std::string(row.file) + ": " + row.text);
        // Made anew for each row: an X.cpp left from an earlier row would add to the file count
        // and could bring its own bad include.
        FixtureTree tree;
        // A fatal check, which ends the whole test and not just this row: without a root the check
        // would not be reading the fixture.
        ASSERT_FALSE(tree.Root().empty());
        // rfind from position 0 can match only at the start, so this is a prefix test. The cache
        // file must be there before the check runs, as it is what marks the folder as a build
        // tree.
        if (std::string(row.file).rfind("build/", 0) == 0)
            tree.Write("build/CMakeCache.txt", "");
        tree.Write(row.file, row.text);
        const layercheck::Report report = layercheck::CheckTree(tree.Root());
        // The 17 headers plus the row's file, or the headers alone when that file lies in the
        // build tree: this shows that the folder was skipped, not merely found free of bad
        // includes.
        EXPECT_EQ(report.files, std::string(row.file).rfind("build/", 0) == 0 ? 17 : 18);
        // Looks at the first character because target is a plain pointer; comparing it with ""
        // would compare addresses.
        if (row.target[0] == '\0') {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(report.bad.empty()) << layercheck::Describe(report.bad.front());
            continue;
        }
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(report.bad.size(), 1u);
        EXPECT_EQ(report.bad[0].file, row.file);
        EXPECT_EQ(report.bad[0].target, row.target);
        EXPECT_EQ(report.bad[0].reason, row.reason);
    }
}

TEST(LayerCheck, NamesTheFileLineAndInclude)
{
    FixtureTree tree;
    tree.Write("chips/X.cpp", "// A device.\n#include \"chips/C.h\"\n\n#include \"arm/A.h\"\n#include \"translator/T.h\"\n");
    const layercheck::Report report = layercheck::CheckTree(tree.Root());
    ASSERT_EQ(report.bad.size(), 2u);
    EXPECT_EQ(layercheck::Describe(report.bad[0]), "chips/X.cpp:4: #include \"arm/A.h\": chips may not include arm");
    EXPECT_EQ(layercheck::Describe(report.bad[1]),
              "chips/X.cpp:5: #include \"translator/T.h\": chips may not include translator");
}

struct ProgramRun {
    // Stays -1 when the pipe cannot be opened, and is set to -1 when the command did not exit
    // normally; no exit status has that value.
    int status = -1;
    std::string out;
};

// Runs the built program through the shell and collects all it prints before asking for its
// status.
ProgramRun RunLayerCheck(const std::string& argument)
{
    ProgramRun run;
    // The quotes keep a path with spaces in one argument, so the argument itself must hold no
    // single quote. Error output is merged into the same pipe and so takes part in the exact
    // comparisons of the output.
    const std::string command = std::string(LAYERCHECK) + " '" + argument + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t got;
    // Reads to the end before pclose, so that the program cannot stall on a full pipe. The buffer
    // has no terminating zero, hence the append by length.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    // pclose gives a wait status, not the exit code: on Linux an exit code of 1 arrives as 256. A
    // program the shell cannot find shows as 127, since the shell itself still exits normally.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(LayerCheck, TheProgramFailsOnABadIncludeAndPassesWithout)
{
    FixtureTree tree;
    const ProgramRun clean = RunLayerCheck(tree.Root().string());
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(clean.out, "layercheck: 17 files read; includes outside their layer: 0\n");

    // The same tree is used again, so the total goes from 17 to 18 by this one file.
    tree.Write("wharfile2/X.cpp", "#include \"winUI/U.h\"\n");
    const ProgramRun bad = RunLayerCheck(tree.Root().string());
    EXPECT_EQ(bad.status, 1) << bad.out;
    // One line for each bad include comes first, the summary last.
    EXPECT_EQ(bad.out, "wharfile2/X.cpp:1: #include \"winUI/U.h\": wharfile2 may not include winUI\n"
                       "layercheck: 18 files read; includes outside their layer: 1\n");

    // A folder that cannot be read has a status of its own, so a mistyped path passes neither for
    // a tree without bad includes (0) nor for one with them (1).
    EXPECT_EQ(RunLayerCheck((tree.Root() / "no-such-folder").string()).status, 2);
}

// The project's own tree keeps to its layers (ctest also runs the program over it).
TEST(LayerCheck, TheSourceTreeKeepsToItsLayers)
{
    const layercheck::Report report = layercheck::CheckTree(CORVANE_SOURCE_DIR);
    // A floor, not the exact count: a wrong or nearly empty folder would also give no bad
    // includes, and the loop below would then pass without having checked anything.
    EXPECT_GT(report.files, 500);
    // ADD_FAILURE does not end the test, so one run lists every bad include.
    for (const layercheck::BadInclude& bad : report.bad)
        ADD_FAILURE() << layercheck::Describe(bad);
}

} // namespace
