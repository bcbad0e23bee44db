// The command line: options, option errors, the usage text and the exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

#ifdef SCRIVLET_BIN

namespace {

// Compared with the program's output as a whole, so any change to the wording, the spacing or the
// version line must be made here too. Its lines end in a bare newline, unlike the error messages
// below, which end in a carriage return and a newline.
const char* const kUsage =
    "Scrivlet 0.62 (16-Oct-2007)\n"
    "\n"
    "Analyses and annotates RISC OS executable and object files, identifying code and data "
    "structures, unpredictable and 26bit only instructions, and potential performance issues "
    "on later cores.\n"
    "\n"
    "Usage: Scrivlet [options] infile\n"
    "\n"
    "-h              Display this information\n"
    "-v              Verbose output\n"
    "-d              Produce disassembly style output\n"
    "-a              Produce ObjAsm style output\n"
    "-r[a|r]         Force APCS or standard register names\n"
    "-s              Print statistics\n"
    "-t <target>     Target processor for performance analysis\n"
    "                <target> = ARM7 | ARM9 | StrongARM | XScale\n"
    "-p<t|h|x>       Output format in Text (default), HTML or XML.\n"
    "-p <filename>   If no option letter is supplied the format is taken from a\n"
    "                messagetrans format file in the next argument\n"
    "-o <filename>   Send output to file instead of stdout\n"
    "-ls             List embedded symbols\n"
    "-xc <addr>      Display analysis backtrace when code location is marked\n"
    "-xd <addr>      Display analysis backtrace when data location is marked\n"
    "-xr             Display analysis register state during code transversal\n";

// Each test gets a new folder with a fresh input file, so listings written by one test cannot be
// seen by another.
class ScrivletCommandLine : public ::testing::Test {
 protected:
  // The part of the name after the comma is the file type in hexadecimal, which the program goes
  // by. The value kept is the path returned by Write, so Run needs no folder.
  void SetUp() override { input = dir.Write("prog,ff8", fixtures::Assembled("aif_plain.bin")); }
  RunResult Run(std::vector<std::string> args) { return RunProgram(SCRIVLET_BIN, args); }
  // The complete text output when neither -d nor -a is given: a heading with the file name exactly
  // as it was passed, then an empty line.
  std::string TextDocument(const std::string& name) {
    return "; Scrivlet analysis of " + name + "\n\n";
  }
  TempDir dir;
  std::string input;
};

TEST_F(ScrivletCommandLine, UsageText) {
  RunResult r = Run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.err, "");
}

// Option errors still exit with 0: they show in the message on standard error and in the usage
// text that replaces the document.
TEST_F(ScrivletCommandLine, OptionsAndOptionErrors) {
  struct Row {
    std::vector<std::string> args;
    int status;
    bool usage;          // the usage text is printed instead of a document
    std::string error;   // standard error
  };
  const std::string in = input;
  // Unknown letters such as -q are ignored, but a known letter with a wrong suffix is an error.
  // Errors add up in the order of the arguments, and the usage text is printed once after them. A
  // bad target is reported only if none was chosen before: "-t q" fails alone but passes after "-t
  // arm7". With -v and no input file, the usage text appears without an error.
  const std::vector<Row> rows = {
      {{"-h", in}, 0, true, ""},
      {{in, "-h"}, 0, true, ""},
      {{"-q", "-Z", "-", in}, 0, false, ""},
      {{"-x", in}, 0, true, "Unknown -x option\r\n"},
      {{"-xz", in}, 0, true, "Unknown -x option\r\n"},
      {{"-l", in}, 0, true, "Unknown -l option\r\n"},
      {{"-lx", in}, 0, true, "Unknown -l option\r\n"},
      {{"-pq", in}, 0, true, "Unknown output formatting option\r\n"},
      {{"-t", "q", in}, 0, true, "Unknown target processor\r\n"},
      {{"-t", "arm", in}, 0, true, "Unknown target processor\r\n"},
      {{"-t", "arm7", "-t", "q", in}, 0, false, ""},
      {{"-x", "-lq", "-pz", in}, 0, true,
       "Unknown -x option\r\nUnknown -l option\r\nUnknown output formatting option\r\n"},
      {{in, "-t"}, 0, true, "Missing argument for option -t\r\n"},
      {{in, "-xc"}, 0, true, "Missing argument for option -xc\r\n"},
      {{in, "-p"}, 0, true, "Missing argument for option -p\r\n"},
      {{"-v"}, 0, true, ""},
      {{"-r", "-rq", "-s", "-ls", "-a", in}, 0, false, ""},
      {{in, "-o"}, 0, false, ""},  // -o standing last: standard output
  };
  for (const Row& row : rows) {
    // Joins the arguments so that a failure names the command line at fault.
    std::string trace;
    for (const std::string& a : row.args) trace += a + " ";
    SCOPED_TRACE(trace);
    RunResult r = Run(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.error);
    if (row.usage)
      EXPECT_EQ(r.out, kUsage);
    else
      EXPECT_EQ(r.out, TextDocument(in));
  }
}

// The statuses seen here are 0 for success, 2 for an output file that cannot be opened and 3 for
// an input that is missing or of an unknown type.
TEST_F(ScrivletCommandLine, ExitStatuses) {
  std::string out = dir.File("listing");
  RunResult r = Run({"-o", out, input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(TempDir::Read(out), TextDocument(input));

  // The parent folders do not exist, so opening the file fails.
  r = Run({"-o", dir.File("no/such/folder/listing"), input});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Unable to open output file '" + dir.File("no/such/folder/listing") + "'\r\n");

  std::string missing = dir.File("missing");
  // The output path still holds the listing of the first run. The empty file checked below shows
  // that the output is opened, and so truncated, before the input is found missing.
  r = Run({"-o", out, missing});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "File '" + missing + "' not found\r\n");
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(TempDir::Read(out), "");  // left empty

  // Type 123 is rejected before the heading is written, hence the empty standard output.
  r = Run({dir.Write("bad,123", "abcd")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Do not understand files of type &123\r\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(ScrivletCommandLine, TheLastInputNameAndOutputFormatCount) {
  std::string second = dir.Write("second,ffa", fixtures::Module());
  RunResult r = Run({input, second});
  EXPECT_EQ(r.out, TextDocument(second));
  r = Run({"-px", "-pt", input});
  EXPECT_EQ(r.out, TextDocument(input));
  r = Run({"-pt", "-px", input});
  // Searching backwards from position 0 can match only there, so this tests that the output begins
  // with the XML declaration.
  EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);
}

// The progress text is kept off standard output, so the document is the same as without -v.
TEST_F(ScrivletCommandLine, VerboseProgressGoesToStandardError) {
  RunResult r = Run({"-v", input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Analysing...\r\n");
  EXPECT_EQ(r.out, TextDocument(input));
}

// The format file is never created. The run reports this, falls back to plain text and still
// succeeds.
TEST_F(ScrivletCommandLine, AnUnreadableFormattingFileLeavesTextOutput) {
  RunResult r = Run({"-p", dir.File("no-format"), input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Error reading formatting file info (Unable to find Messagetrans file)\n\r\n");
  EXPECT_EQ(r.out, TextDocument(input));
}

TEST_F(ScrivletCommandLine, AFormattingFileSuppliesTheTags) {
  // Char44 gives the text for character code 44, the comma. The other characters of the path have
  // no text and vanish, so the whole path comes out as a single "<comma>". The unknown escape \q
  // vanishes as well, while \n and \t are converted.
  std::string format = dir.Write("Format",
                                 "# a user format\n"
                                 "FileType:&123\n"
                                 "TagStart:[\n"
                                 "TagEnd:]\n"
                                 "Char44:<comma>\n"
                                 "tag_DOC1:[doc by=%s of=%s %n %d %x]\\n\n"
                                 "tag_DOC2:[/doc %s%s]\\t\\q.\n");
  RunResult r = Run({"-p", format, input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The file name goes through the format's character texts (only the comma has one here);
  // conversions other than %s stand as written; a second %s without an argument is empty.
  EXPECT_EQ(r.out, "[doc by=Scrivlet of=<comma> %n %d %x]\n[/doc Scrivlet]\t.");
}

// The in-process entry leaves the chosen options in info after the run.
TEST(ScrivletOptions, TargetsAndRegisterNames) {
  TempDir dir;
  std::string in = dir.Write("prog,ffa", fixtures::Module());
  std::string out = dir.File("out");
  struct Row {
    std::vector<std::string> args;
    uint32_t target;
    uint32_t code32;
    bool apcs_names;
  };
  // Target names match loosely and in either case: "a79" gives ARM7 and "sa110" gives StrongARM.
  // An unknown later target leaves the earlier one in place, and -rr does not undo -ra.
  const std::vector<Row> rows = {
      {{"-t", "arm9"}, target_ARM9, 1, false},
      {{"-t", "a79"}, target_ARM7, 0, false},
      {{"-t", "ARM7"}, target_ARM7, 0, false},
      {{"-t", "StrongARM"}, target_StrongARM, 0, false},
      {{"-t", "xscale"}, target_XScale, 1, false},
      {{"-t", "sa110", "-t", "nothing"}, target_StrongARM, 0, false},
      {{"-ra"}, target_None, 0, true},
      {{"-ra", "-rr"}, target_None, 0, true},
      {{"-rr"}, target_None, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args.back());
    // Output goes to a file to keep the listing out of the test's own output.
    std::vector<std::string> words = {"scrivlet", "-o", out};
    words.insert(words.end(), row.args.begin(), row.args.end());
    words.push_back(in);
    // These pointers refer to the strings in words, so words must not change once they are taken.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStderr();
    EXPECT_EQ(ScrivletMain(static_cast<int>(argv.size()), argv.data()), 0);
    // Ends the capture and drops the text; a capture must end before the next one starts.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(info.target, row.target);
    EXPECT_EQ(info.code32, row.code32);
    EXPECT_EQ(reg == apcs_regnames, row.apcs_names);
  }
  // Trace addresses are read as hexadecimal with or without the 0x prefix, so "8004" becomes
  // 0x8004.
  std::vector<std::string> words = {"scrivlet", "-o", out, "-xc", "8004", "-xd", "0x9000",
                                    "-xr", "-s", "-ls", "-d", "-a", "-v", in};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ScrivletMain(static_cast<int>(argv.size()), argv.data()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.trace_code, 0x8004u);
  EXPECT_EQ(info.trace_data, 0x9000u);
  EXPECT_EQ(info.trace_regs, 1u);
  EXPECT_EQ(info.statistics, 1u);
  EXPECT_EQ(info.list_symbols, 1u);
  EXPECT_EQ(info.disassemble, 1u);
  EXPECT_EQ(info.assemble, 1u);
  EXPECT_EQ(info.verbose, 1u);
  EXPECT_EQ(info.asm_form, 0u);  // -d keeps the disassembly form
  EXPECT_EQ(info.out_type, 0xFFFu);
}

}  // namespace

#endif  // SCRIVLET_BIN
