/*
 * Checks the settings store and its file form: how text is read into sections and keys, how values
 * and their flags are written back, and when Load and Save change anything. File tests work in a
 * temporary folder and gather the reader's messages from a console. Since Save writes nothing for
 * an unmodified store, text is checked by loading one file, copying its contents through a visitor
 * into a second, and saving that. The last tests use a plain store without a file, and the writer
 * on a memory stream.
 */
#include "framework/ConfigStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Recording.h"

namespace {

// Reads in binary so that line ends are compared as they are. A file that cannot be opened gives
// an empty string, so a test that depends on the contents checks for that.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces what was there. The stream closes on return, so the bytes are in the file before a test
// loads it.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A temporary folder for the test's files, and a console that catches the reader's
// messages.
class ConfigFileTest : public testing::Test {
protected:
    ConfigFileTest()
    {
        // mkdtemp writes the chosen letters over the six X's, so the pattern has to be a buffer it
        // can change.
        std::string pattern = testing::TempDir() + "cfgXXXXXX";
        m_folder = mkdtemp(pattern.data());
    }
    // The quotes keep a folder name with blanks together as one argument.
    ~ConfigFileTest() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Loads the bytes into a new ConfigFile and returns what Save writes of it.
    std::string LoadAndWrite(const std::string& input, ConfigFile& file)
    {
        WriteFile(file.Path(), input);
        // Expected to be 1 for faulty text as well: bad lines are reported and counted but do not
        // make the load fail.
        EXPECT_EQ(file.Load(), 1);
        // A second file, because the loaded one counts as unmodified and its Save would write
        // nothing. The caller's file keeps its error counts for later checks.
        ConfigFile out(Path("out.cfg").c_str());
        CopyInto(file, out);
        out.Save();
        return ReadFile(out.Path());
    }

    // Copies every section and key (with its flags) into another store.
    static void CopyInto(const ConfigStore& from, ConfigStore& to)
    {
        // Runs as the source's visitor: each section is opened in the target first, and the keys
        // that follow go into it.
        struct Copier : ConfigVisitor {
            ConfigStore& to;
            std::string section;
            uint32_t occurrence = 0;
            explicit Copier(ConfigStore& t) : to(t) {}
            void VisitSection(const char* name, uint32_t) override
            {
                section = name;
                // Uses the number given by the target instead of the source's. Repeated names then
                // stay apart; with no number kept, the keys of a second [Ram] would end up in the
                // first.
                occurrence = to.AddSection(name);
            }
            void VisitString(const char* key, const char* value, uint32_t flags) override
            {
                to.SetString(section.c_str(), occurrence, key, value, static_cast<int32_t>(flags));
            }
            void VisitInt(const char* key, uint32_t value, uint32_t flags) override
            {
                // Values are visited unsigned but set signed. The cast keeps the bits, so
                // 0xFFFFFFFB becomes -5.
                to.SetInt(section.c_str(), occurrence, key, static_cast<int32_t>(value), static_cast<int32_t>(flags));
            }
        } copier(to);
        from.Enumerate(copier);
    }

    ModuleGuard guard;
    RecordingConsole console;

private:
    std::string m_folder;
};

} // namespace

TEST_F(ConfigFileTest, GoldenFileRoundTripsByteForByte)
{
    const std::string golden = ReadFile(CORVANE_FRAMEWORK_DATA "/golden.cfg");
    // A missing data file reads as empty, and the comparison at the end would say little about the
    // cause.
    ASSERT_FALSE(golden.empty());
    ConfigFile file(CORVANE_FRAMEWORK_DATA "/golden.cfg");
    ASSERT_EQ(file.Load(), 1);
    EXPECT_TRUE(console.writes.empty());
    EXPECT_EQ(file.IsLoaded(), 1);
    EXPECT_FALSE(file.IsModified());

    // Values as components read them.
    EXPECT_STREQ(file.GetString("", "orphan", "?"), "before any header");
    EXPECT_STREQ(file.GetString("WinUI", "Title", "?"), "Corvane: a [test] = model");
    EXPECT_EQ(file.GetInt("WinUI", "Negative", 0), -5);
    EXPECT_EQ(static_cast<uint32_t>(file.GetInt("WinUI", "HighBit", 0)), 0x80000000u);
    // A unit is multiplied in on reading: 4 << 20 is 4194304. The second section named Ram is
    // reached by its occurrence, 1.
    EXPECT_EQ(file.GetInt("Ram", 0, "size", 0), 4 << 20);
    EXPECT_EQ(file.GetInt("Ram", 1, "size", 0), 2 << 20);
    EXPECT_EQ(file.GetInt("Ram", 1, "base", 0), 0x14000000);
    EXPECT_EQ(file.GetInt("Rom", "n", 0), 0x4000);
    EXPECT_EQ(file.GetInt("Rom", "Big", 0), 1 << 30);
    // Unnamed sections are numbered like others of one name: "orphan" is read from the first and
    // "Late" from the second.
    EXPECT_EQ(file.GetInt("", 1, "Late", 0), 1);
    // A key with an empty string is still there, so the default "?" must not appear.
    EXPECT_STREQ(file.GetString("Rom", "Empty", "?"), "");

    ConfigFile out(Path("golden.cfg").c_str());
    CopyInto(file, out);
    ASSERT_EQ(out.Save(), 1);
    EXPECT_EQ(ReadFile(out.Path()), golden);
}

TEST_F(ConfigFileTest, ReaderForms)
{
    const std::string long_name(300, 'n');
    const std::string long_line = "a = 1" + std::string(1018, ' ') + "zz = 3\n+5 bad\n";
    struct Row {
        const char* what;
        std::string input;
        // What the writer makes of the values: each section begins with a blank line, and
        // comments, blanks and trailing text from the input are gone.
        std::string written;
        // One message for each bad line, which is dropped while reading goes on. A header without
        // its closing bracket is the exception and ends the reading, so "b" and [T] after it are
        // lost.
        std::vector<std::string> messages;
    };
    // Numbers are held in 32 bits. 5G is 5 << 30, or 0x140000000, whose low 32 bits are
    // 0x40000000, written as 1Gb. Digits too large to hold saturate instead: 99999999999 becomes
    // 0xffffffff, which decimal form shows as -1, and the negative one stops at -2147483648. A
    // leading 0 means octal, so 010 is 8, and 08 stops at the 8 and gives 0. Lower-case 0x is kept
    // as the form to write, while 0X is read as hex and written as decimal.
    const Row rows[] = {
        {"unit M", "[S]\nSize = 2M\n", "\n[S]\nSize = 2Mb\n", {}},
        {"hex kept", "[S]\nbase = 0x3400000\n", "\n[S]\nbase = 0x3400000\n", {}},
        {"hex with unit", "[S]\nn = 0x10K\n", "\n[S]\nn = 0x10Kb\n", {}},
        {"upper X is hex but written decimal", "[S]\nn = 0X1F\n", "\n[S]\nn = 31\n", {}},
        {"octal", "[S]\nn = 010\n", "\n[S]\nn = 8\n", {}},
        {"octal stops at 8", "[S]\nn = 08\n", "\n[S]\nn = 0\n", {}},
        {"b skipped", "[S]\nn = 1b\n", "\n[S]\nn = 1\n", {}},
        {"G shifts out bits", "[S]\nn = 5G\n", "\n[S]\nn = 1Gb\n", {}},
        {"unit letters in either case", "[S]\nn = 3kB\nm = 1m\n", "\n[S]\nn = 3Kb\nm = 1Mb\n", {}},
        {"beyond 32 bits saturates", "[S]\nn = 99999999999\nh = 0x1FFFFFFFF\n", "\n[S]\nn = -1\nh = 0xffffffff\n", {}},
        {"no blanks around =", "[S]\nkey=5\n", "\n[S]\nkey = 5\n", {}},
        {"trailing text ignored", "[S]\nn = 12 apples\ns = \"v\" tail\n", "\n[S]\nn = 12\ns = \"v\"\n", {}},
        {"negative read back", "[S]\nn = -1\nm = -2147483648\n", "\n[S]\nn = -1\nm = -2147483648\n", {}},
        {"negative beyond 32 bits", "[S]\nn = -99999999999\n", "\n[S]\nn = -2147483648\n", {}},
        {"bad values", "[S]\na = +5\nb = abc\nc = -x\nd =\n", "\n[S]\n",
         {"missing value at line 2", "missing value at line 3", "missing value at line 4",
          "missing value at line 5"}},
        {"no equals sign", "# comment\n[S]\nkey 5\n; x\n", "\n[S]\n", {"missing = at line 1", "missing = at line 3",
                                                                        "missing = at line 4"}},
        {"unterminated string", "[S]\ns = \"open\nt = \"ok\"\n", "\n[S]\nt = \"ok\"\n",
         {"missing \" in string entry at line 2"}},
        {"string ends at a quote", "[S]\ns = \"a\"b\"\n", "\n[S]\ns = \"a\"\n", {}},
        {"string keeps blanks and brackets", "[S]\ns = \" [x] = y \"\n", "\n[S]\ns = \" [x] = y \"\n", {}},
        {"keys before any header", "k = 1\n\n[S]\nj = 2\n", "\n[]\nk = 1\n\n[S]\nj = 2\n", {}},
        {"header without ] ends reading", "[S]\na = 1\n[Broken\nb = 2\n[T]\n", "\n[S]\na = 1\n",
         {"Invalid section name at line 3"}},
        {"text after ] ignored, blanks kept", "[ A b ] trailing\nk = 1\n", "\n[ A b ]\nk = 1\n", {}},
        {"empty header", "[]\nk = 1\n", "\n[]\nk = 1\n", {}},
        {"long section name cut", "[" + long_name + "]\n", "\n[" + long_name.substr(0, 255) + "]\n", {}},
        {"key names ignore case", "[S]\nSize = 1\nSIZE = 2\n", "\n[S]\nSize = 2\n", {}},
        {"same section twice", "[R]\nn = 1\n[R]\nn = 2\n", "\n[R]\nn = 1\n\n[R]\nn = 2\n", {}},
        {"CRLF line ends", "[S]\r\nk = 5\r\ns = \"v\"\r\n\r\nh = 0x1fK\r\n", "\n[S]\nk = 5\ns = \"v\"\nh = 0x1fKb\n", {}},
        {"long lines are read in pieces", "[S]\n" + long_line, "\n[S]\na = 1\nzz = 3\n",
         {"missing = at line 4"}},
        {"blank lines and indentation", "\n   \n\t[S]\n   k = 1\n", "\n[S]\nk = 1\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One console serves the whole table, so messages of an earlier row have to go first.
        console.writes.clear();
        ConfigFile file(Path("in.cfg").c_str());
        EXPECT_EQ(LoadAndWrite(row.input, file), row.written);
        EXPECT_EQ(console.writes, row.messages);
        // Loading fills the store but does not count as a change, or the next Save would rewrite a
        // file nobody edited.
        EXPECT_FALSE(file.IsModified());
        // The errors counted, and the line of the first one (the number its message ends in).
        EXPECT_EQ(file.ErrorCount(), static_cast<int>(row.messages.size()));
        const std::string first = row.messages.empty() ? std::string() : row.messages.front();
        EXPECT_EQ(file.FirstErrorLine(), first.empty() ? 0 : std::stoi(first.substr(first.rfind(' ') + 1)));
    }
}

TEST_F(ConfigFileTest, ValuesAsRead)
{
    WriteFile(Path("v.cfg"), "[Ram]\nSize = 2M\n[Ram]\nsize = 010\nname = \"x\"\n");
    ConfigFile file(Path("v.cfg").c_str());
    ASSERT_EQ(file.Load(), 1);
    // 2M is 2 * 1048576. The key was written "Size", and case is ignored for keys though not for
    // section names.
    EXPECT_EQ(file.GetInt("Ram", 0, "size", 0), 2097152);
    EXPECT_EQ(file.GetInt("Ram", 1, "size", 0), 8);
    EXPECT_EQ(file.GetInt("Ram", 2, "size", -1), -1);
    EXPECT_EQ(file.GetInt("ram", 0, "size", -1), -1);  // section names are exact
    EXPECT_STREQ(file.GetString("Ram", 1, "size", "dflt"), "dflt");  // an integer
    EXPECT_EQ(file.GetInt("Ram", 1, "name", -1), -1);  // a string
}

TEST_F(ConfigFileTest, SaveWritesOnlyWhenModified)
{
    const std::string path = Path("s.cfg");
    WriteFile(path, "[S]\nk = 1\n");
    ConfigFile file(path.c_str());
    EXPECT_EQ(file.IsLoaded(), 0);
    ASSERT_EQ(file.Load(), 1);
    // 0 also means a failed save; IsModified tells them apart, as it stays true after a failure.
    EXPECT_EQ(file.Save(), 0);  // nothing changed: the file is left alone
    EXPECT_EQ(ReadFile(path), "[S]\nk = 1\n");

    file.SetInt("S", "k", 1, 0);  // the same value still marks the store
    EXPECT_TRUE(file.IsModified());
    EXPECT_EQ(file.Save(), 1);
    // The saved file is in the writer's form, which begins with a blank line, and not a patched
    // copy of the old text.
    EXPECT_EQ(ReadFile(path), "\n[S]\nk = 1\n");
    EXPECT_FALSE(file.IsModified());
}

TEST_F(ConfigFileTest, NegativeValueSavedAndReadBack)
{
    const std::string path = Path("n.cfg");
    {
        ConfigFile file(path.c_str());
        file.SetInt("SystemClock", "Offset", -5, 0);
        // Without flags, a value is written as signed decimal: 0xFFFFFFF0 becomes -16, and the
        // same bits come back on reading.
        file.SetInt("SystemClock", "Top", static_cast<int32_t>(0xFFFFFFF0u), 0);
        ASSERT_EQ(file.Save(), 1);
        // A successful Save makes the store count as loaded, even though no file was ever read.
        EXPECT_EQ(file.IsLoaded(), 1);
    }
    EXPECT_EQ(ReadFile(path), "\n[SystemClock]\nOffset = -5\nTop = -16\n");
    ConfigFile again(path.c_str());
    ASSERT_EQ(again.Load(), 1);
    EXPECT_TRUE(console.writes.empty());
    EXPECT_EQ(again.GetInt("SystemClock", "Offset", 0), -5);
    EXPECT_EQ(static_cast<uint32_t>(again.GetInt("SystemClock", "Top", 0)), 0xFFFFFFF0u);
}

TEST_F(ConfigFileTest, FailuresLeaveTheStoreAsItWas)
{
    ConfigFile missing(Path("absent.cfg").c_str());
    missing.SetInt("S", "k", 1, 0);
    EXPECT_EQ(missing.Load(), 0);
    EXPECT_EQ(missing.IsLoaded(), 0);
    // The failed load neither clears the key set before it nor forgets that it is unsaved.
    EXPECT_TRUE(missing.IsModified());
    EXPECT_EQ(missing.GetInt("S", "k", 0), 1);

    // The folder in the path does not exist, so there is nowhere to write the file.
    ConfigFile unwritable(Path("no/such/folder.cfg").c_str());
    unwritable.SetInt("S", "k", 1, 0);
    EXPECT_EQ(unwritable.Save(), 0);
    EXPECT_TRUE(unwritable.IsModified());
    EXPECT_EQ(unwritable.IsLoaded(), 0);
}

TEST_F(ConfigFileTest, AFailedSaveKeepsTheOldFile)
{
    // The disc fills while the new file is written: the old settings stay whole.
    const std::string old_bytes = "[Model]\nName = \"old\"\n" + std::string(4000, '#') + "\n";
    WriteFile(Path("full.cfg"), old_bytes);
    ConfigFile file(Path("full.cfg").c_str());
    // Each key takes over 60 bytes, so 400 of them come to more than 24000, well past the limit of
    // 8192 set below.
    for (int i = 0; i < 400; ++i)
        file.SetString("Big", ("Key" + std::to_string(i)).c_str(), std::string(60, 'x').c_str(), 0);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that Save can report.
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit only; with the hard limit left as it was, the old value can be put
    // back without special rights.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept for later so that the limit and signal handler are restored before anything is checked.
    // Both apply to the whole process and would affect the test's own output and later tests.
    const int saved_result = file.Save();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(saved_result, 0);
    EXPECT_TRUE(file.IsModified());
    EXPECT_EQ(ReadFile(Path("full.cfg")), old_bytes);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path("")))
        ++entries;
    // The one entry is full.cfg itself.
    EXPECT_EQ(entries, 1);
}

TEST_F(ConfigFileTest, SaveThroughALinkReplacesTheFileAndKeepsItsPermissions)
{
    WriteFile(Path("real.cfg"), "[Model]\nName = \"old\"\n");
    ASSERT_EQ(chmod(Path("real.cfg").c_str(), 0640), 0);
    // The target is relative, so it is looked up in the link's own folder.
    ASSERT_EQ(symlink("real.cfg", Path("link.cfg").c_str()), 0);
    ConfigFile file(Path("link.cfg").c_str());
    ASSERT_EQ(file.Load(), 1);
    file.SetString("Model", "Name", "new", 0);
    ASSERT_EQ(file.Save(), 1);

    struct stat link_stat;
    // lstat describes the link itself where stat would follow it, so this shows that Save did not
    // put a plain file in the link's place.
    ASSERT_EQ(lstat(Path("link.cfg").c_str(), &link_stat), 0);
    EXPECT_TRUE(S_ISLNK(link_stat.st_mode));
    struct stat real_stat;
    ASSERT_EQ(stat(Path("real.cfg").c_str(), &real_stat), 0);
    EXPECT_EQ(real_stat.st_mode & 0777, 0640u);
    // Opened by its real name, to show that the new text went to the file behind the link.
    ConfigFile again(Path("real.cfg").c_str());
    ASSERT_EQ(again.Load(), 1);
    EXPECT_STREQ(again.GetString("Model", "Name", ""), "new");
}

TEST_F(ConfigFileTest, LoadAddsToTheStore)
{
    const std::string path = Path("twice.cfg");
    WriteFile(path, "[S]\nk = 1\n");
    ConfigFile file(path.c_str());
    file.Load();
    WriteFile(path, "[S]\nk = 2\n");
    file.Load();
    // A second load does not refresh the store: it appends another [S], so the old value stays in
    // occurrence 0 and the new one is in occurrence 1. To read a file afresh, use a new store.
    EXPECT_EQ(file.GetInt("S", 0, "k", 0), 1);
    EXPECT_EQ(file.GetInt("S", 1, "k", 0), 2);
}

TEST(ConfigStore, SettersFindOrAppendSections)
{
    ConfigStore store;
    EXPECT_FALSE(store.IsModified());
    store.SetInt("Ram", 3, "size", 1, 0);  // no such occurrence: a new section, number 0
    EXPECT_EQ(store.GetInt("Ram", 0, "size", -1), 1);
    // The number 3 only failed to match; it is not kept, and no empty sections are made to fill
    // the gap.
    EXPECT_EQ(store.GetInt("Ram", 3, "size", -1), -1);
    EXPECT_TRUE(store.IsModified());
    // Returns the new section's number among those of its name, ready to be passed to the setters.
    EXPECT_EQ(store.AddSection("Ram"), 1u);
    EXPECT_EQ(store.AddSection("Ram"), 2u);
    store.SetString("Ram", 2, "file", "b", 0);
    EXPECT_STREQ(store.GetString("Ram", 2, "file", ""), "b");
    // A plain store has no file: it counts as loaded from the start, and Save and Load do nothing
    // and answer 0.
    EXPECT_EQ(store.IsLoaded(), 1);
    EXPECT_EQ(store.Save(), 0);
    EXPECT_EQ(store.Load(), 0);
}

TEST(ConfigStore, FlagsAndTypes)
{
    // Turns each visit into text with the flags after a slash, so order, type, value and flags can
    // be compared at once.
    struct Collect : ConfigVisitor {
        std::vector<std::string> seen;
        void VisitSection(const char* name, uint32_t occurrence) override
        {
            seen.push_back("[" + std::string(name) + "]" + std::to_string(occurrence));
        }
        void VisitString(const char* key, const char* value, uint32_t flags) override
        {
            seen.push_back(std::string(key) + "=\"" + value + "\"/" + std::to_string(flags));
        }
        void VisitInt(const char* key, uint32_t value, uint32_t flags) override
        {
            seen.push_back(std::string(key) + "=" + std::to_string(value) + "/" + std::to_string(flags));
        }
    };
    ConfigStore store;
    store.SetInt("S", "a", 0x4000, ConfigFlags::Hex | ConfigFlags::Kilo);
    store.SetInt("S", "a", 0x8000, -1);  // negative flags keep the key's flags
    store.SetInt("S", "b", 7, -1);       // a new key starts with 0
    store.SetInt("S", "c", 1, 0);
    store.SetString("S", "c", "now text", -1);  // a type change
    store.SetString("S", "A", "renamed?", 0);   // same key, first spelling kept
    store.SetInt("S", "a", 9, 0);
    Collect collect;
    store.Enumerate(collect);
    // "a" ends as 9 with flags 0 because the last call passed 0, which replaces the flags. A
    // change of type keeps a key in its place: "c" was an integer, became text, and still comes
    // third.
    EXPECT_EQ(collect.seen, (std::vector<std::string>{"[S]0", "a=9/0", "b=7/0", "c=\"now text\"/0"}));
    EXPECT_EQ(store.GetInt("S", "c", -1), -1);
    EXPECT_STREQ(store.GetString("S", "c", ""), "now text");
    // A null section or key is treated as not found and gives the default.
    EXPECT_EQ(store.GetInt(nullptr, "a", -2), -2);
    EXPECT_STREQ(store.GetString("S", nullptr, "d"), "d");
}

TEST(ConfigWriter, FormsOfEachValue)
{
    struct Row { uint32_t value; uint32_t flags; const char* line; };
    // A unit shifts the value down as unsigned: 0xFFFFFC00 >> 10 is 4194303 and not -1, whereas a
    // plain 0xFFFFFFFB is written signed as -5. Hex goes together with a unit: 0x4000 >> 10 is 16,
    // written 0x10Kb.
    const Row rows[] = {
        {5, 0, "k = 5\n"},
        {0xFFFFFFFB, 0, "k = -5\n"},
        {0x3400000, ConfigFlags::Hex, "k = 0x3400000\n"},
        {0xFFFFFFFF, ConfigFlags::Hex, "k = 0xffffffff\n"},
        {0x200000, ConfigFlags::Mega, "k = 2Mb\n"},
        {0x200400, ConfigFlags::Mega, "k = 2Mb\n"},  // bits below the unit are dropped
        {0xFFFFFC00, ConfigFlags::Kilo, "k = 4194303Kb\n"},
        {0x40000000, ConfigFlags::Giga, "k = 1Gb\n"},
        {0x4000, ConfigFlags::Kilo | ConfigFlags::Hex, "k = 0x10Kb\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ConfigWriter writer(out);
        writer.VisitInt("k", row.value, row.flags);
        // The memory stream sets text and size for certain only when flushed or closed, so this
        // comes before the comparison. The buffer then belongs to the test, which frees it.
        std::fclose(out);
        EXPECT_STREQ(text, row.line);
        free(text);
    }
}
