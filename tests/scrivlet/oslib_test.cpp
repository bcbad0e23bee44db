// The host versions of the RISC OS library calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "scrivlet/messagetrans.h"
#include "scrivlet/os.h"
#include "scrivlet/osfile.h"
#include "scrivlet/osfind.h"
#include "scrivlet/territory.h"
#include "tests/scrivlet/TempDir.h"

namespace {

TEST(ScrivletOsFile, UnameTranslatesRiscOsNamesOnly) {
  struct Row {
    const char* name;
    uint32_t load;
    const char* want;
  };
  // In a load word whose top twelve bits are set, bits 8 to 19 hold the file type, so 0xFFFFF800
  // gives ,FF8 and 0 gives no suffix. In the ADFS row the disc name is dropped, dots become
  // slashes, the slash becomes a dot and ^ becomes "..", which makes /a.b/../c.
  const Row rows[] = {
      {"$.Docs.Notes", 0xFFFFFF00, "/Docs/Notes,FFF"},
      {"$.Apps.!Edit", 0, "/Apps/!Edit"},
      {"ADFS::HardDisc4.$.a/b.^.c", 0, "/a.b/../c"},
      {"$", 0xFFFFF800, ",FF8"},
      {"notes/txt", 0, "notes/txt"},
      // A host path is returned as it stands: a typed load word adds no suffix to it.
      {"notes/txt", 0xFFFFAF00, "notes/txt"},
      {"/home/user/price$list", 0, "/home/user/price$list"},  // a host path with a "$"
      {"/tmp/$x.y", 0, "/tmp/$x.y"},
      {"/tmp/$x.y", 0xFFFFFD00, "/tmp/$x.y"},
      {"dir/$.x", 0xFFF00000, "dir/$.x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(uname(row.name, row.load), row.want);
  }
}

TEST(ScrivletOsFile, ReadStampedTakesTheTypeFromTheNameSuffix) {
  TempDir dir;
  struct Row {
    const char* name;
    int type;
    uint32_t stamp;
  };
  // Hex digits of either case are read, and the last comma counts, so a,b,ffa is FFA. Types FF8
  // and FD3 get load and exec 0x8000, the others 0. A suffix that is not a hex number gives type
  // -1 but still sets both stamps to 0.
  const Row rows[] = {
      {"prog,ff8", 0xFF8, 0x8000}, {"prog,FD3", 0xFD3, 0x8000}, {"prog,ffd", 0xFFD, 0},
      {"prog,xyz", -1, 0},         {"a,b,ffa", 0xFFA, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = dir.Write(row.name, "12345");
    // The starting values differ from the expected ones, so a result the call failed to write
    // would show up.
    uint32_t load = 1, exec = 1, length = 0;
    int type = 7;
    EXPECT_EQ(osfile_read_stamped(file.c_str(), &load, &exec, &length, nullptr, &type),
              osfile_IS_FILE);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(load, row.stamp);
    EXPECT_EQ(exec, row.stamp);
  }
}

TEST(ScrivletOsFile, ReadStampedWithoutSuffixLeavesStampsAndKnowsFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("odd,dir"));
  // The comma belongs to the folder, so the file has no suffix. Unlike ,xyz above, this leaves
  // load and exec as the caller set them.
  std::string file = dir.Write("odd,dir/plain", "abc");
  uint32_t load = 11, exec = 22, length = 0;
  int type = 7;
  EXPECT_EQ(osfile_read_stamped(file.c_str(), &load, &exec, &length, nullptr, &type),
            osfile_IS_FILE);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(load, 11u);
  EXPECT_EQ(exec, 22u);
  // Output pointers may be null when just the object type is wanted.
  EXPECT_EQ(osfile_read_stamped(dir.File("odd,dir").c_str(), nullptr, nullptr, nullptr, nullptr,
                                nullptr),
            osfile_IS_DIR);
  EXPECT_EQ(osfile_read_stamped(dir.File("missing").c_str(), nullptr, nullptr, nullptr, nullptr,
                                nullptr),
            osfile_NOT_FOUND);
}

TEST(ScrivletOsFile, LoadStampedReadsTheWholeFileOrFails) {
  TempDir dir;
  std::string full = dir.Write("full", "hello");
  std::string empty = dir.Write("empty", "");
  char buffer[8] = {};
  int type = 9, length = 0;
  // Here type receives the kind of object and not a RISC OS file type. The length counts the bytes
  // read, and the buffer is compared by that count.
  EXPECT_EQ(xosfile_load_stamped(full.c_str(), buffer, sizeof buffer, &type, nullptr, nullptr,
                                 &length),
            nullptr);
  EXPECT_EQ(type, osfile_IS_FILE);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  struct Row {
    std::string name;
    uint32_t buffer_size;
    uint32_t errnum;
    const char* text;
  };
  // Error 1 means that the file could not be opened, and 2 that it could not be read in full. A
  // folder gives 2, and so does an empty file.
  const Row rows[] = {
      {empty, 8, 2, "Unable to read file"},
      {full, 4, 2, "Unable to read file"},  // larger than the buffer
      {dir.File("missing"), 8, 1, "Unable to open file"},
      {dir.Path(), 8, 2, "Unable to read file"},  // a folder
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set again for each row, so that osfile_NOT_FOUND must come from the failing call itself.
    type = 9;
    os_error* e = xosfile_load_stamped(row.name.c_str(), buffer, row.buffer_size, &type, nullptr,
                                       nullptr, &length);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, row.errnum);
    EXPECT_STREQ(e->errmess, row.text);
    EXPECT_EQ(type, osfile_NOT_FOUND);
  }
}

TEST(ScrivletOsFile, SaveWithATypeAddsTheSuffixToARiscOsName) {
  TempDir dir;
  const char data[] = "listing";
  // The folder as a RISC OS name: "$" and its elements joined by ".".
  if (dir.Path().find('.') != std::string::npos) GTEST_SKIP() << "a \".\" in " << dir.Path();
  // For a folder /tmp/x this builds $/tmp/x/out and then $.tmp.x.out, which the library turns back
  // into /tmp/x/out.
  std::string riscos = "$" + dir.Path() + "/out";
  for (char& c : riscos) c = c == '/' ? '.' : c;
  std::string name = dir.File("out");
  // The end pointer is exclusive: data + 7 covers the seven letters without the terminator. The
  // load word carries type FAF, hence the suffix.
  EXPECT_EQ(xosfile_save(riscos.c_str(), 0xFFFFAF00, 0, data, data + 7), nullptr);
  EXPECT_EQ(TempDir::Read(name + ",FAF"), "listing");
  EXPECT_FALSE(std::filesystem::exists(name));
  // A host name is used as it stands, typed or not.
  EXPECT_EQ(xosfile_save(name.c_str(), 0xFFFFAF00, 0, data, data + 7), nullptr);
  EXPECT_EQ(TempDir::Read(name), "listing");
  // A shorter save must replace the old contents; writing over their start alone would leave
  // "listing".
  EXPECT_EQ(xosfile_save(name.c_str(), 0x8000, 0, data, data + 3), nullptr);
  EXPECT_EQ(TempDir::Read(name), "lis");
  os_error* e = xosfile_save(dir.File("no/such/dir").c_str(), 0, 0, data, data + 3);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->errnum, 0x10001u);
  EXPECT_STREQ(e->errmess, "Unable to save file");
}

TEST(ScrivletOsFile, CreateMakesAZeroFilledFile) {
  TempDir dir;
  std::string name = dir.File("blank");
  EXPECT_EQ(xosfile_create(name.c_str(), 0, 0, 100), nullptr);
  EXPECT_EQ(TempDir::Read(name), std::string(100, '\0'));
  os_error* e = xosfile_create(dir.File("no/such").c_str(), 0, 0, 4);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->errnum, 0x10001u);
  EXPECT_STREQ(e->errmess, "Unable to create file");
}

TEST(ScrivletOsFile, CreateDirAcceptsAnExistingFolder) {
  TempDir dir;
  std::string name = dir.File("sub");
  EXPECT_EQ(xosfile_create_dir(name.c_str()), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(name));
  // A second call succeeds, so callers need not look first. Parents are not created: with one
  // absent, the call fails and puts errno into the message.
  EXPECT_EQ(xosfile_create_dir(name.c_str()), nullptr);
  os_error* e = xosfile_create_dir(dir.File("no/such").c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->errnum, 0x10001u);
  EXPECT_STREQ(e->errmess, "Mkdir error 2");  // ENOENT
}

TEST(ScrivletOsFind, HandlesAreTakenFromTheTopAndFreed) {
  TempDir dir;
  std::string file = dir.Write("f", "data");
  // Handles index one table shared by the whole process and are given out from 255 downwards, so
  // this test relies on earlier ones having released theirs.
  int first = osfind_openinw(0x40, file.c_str());
  EXPECT_EQ(first, 255);
  ASSERT_NE(osfw2FILE(first), nullptr);
  EXPECT_EQ(std::fgetc(osfw2FILE(first)), 'd');
  // A failed host open still takes a handle, with no stream behind it.
  int missing = osfind_openinw(0x40, dir.File("missing").c_str());
  EXPECT_EQ(missing, 254);
  EXPECT_EQ(osfw2FILE(missing), nullptr);
  EXPECT_EQ(osfind_closew(missing), 0);
  // new_osfw finds a free handle without claiming it: the open that follows gets 254 as well.
  EXPECT_EQ(new_osfw(), 254);
  int out = osfind_openoutw(0x80, dir.File("new").c_str());
  EXPECT_EQ(out, 254);
  std::fputs("written", osfw2FILE(out));
  // The text is read back after the close, since until then it may still sit in the stream's
  // buffer.
  EXPECT_EQ(xosfind_closew(out), nullptr);
  EXPECT_EQ(TempDir::Read(dir.File("new")), "written");
  // Opening for update keeps the contents, so the first byte read is the "w" of "written".
  int up = osfind_openupw(0xC0, dir.File("new").c_str());
  ASSERT_NE(osfw2FILE(up), nullptr);
  EXPECT_EQ(std::fgetc(osfw2FILE(up)), 'w');
  osfind_closew(up);
  osfind_closew(first);
  EXPECT_EQ(osfw2FILE(-1), nullptr);
  EXPECT_EQ(osfw2FILE(256), nullptr);
}

TEST(ScrivletOsFind, AFullTableRefusesAnotherOpen) {
  std::vector<int> taken;
  // FILE2osfw does claim a handle, and one stream may fill many entries. Taking maxfiles of them
  // uses the table down to handle 0.
  for (int i = 0; i < maxfiles; ++i) taken.push_back(FILE2osfw(stdin));
  EXPECT_EQ(taken.back(), 0);
  EXPECT_EQ(new_osfw(), -1);
  EXPECT_EQ(FILE2osfw(stdin), -1);
  int handle = 5;
  // The error comes from the full table, and handle goes from 5 to -1, so that a stale number
  // cannot pass for a result.
  os_error* e = xosfind_openinw(0, "/dev/null", nullptr, &handle);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(handle, -1);
  // The table outlives the test, so the handles must go back; the next one free is then 255 again.
  for (int h : taken) free_osfw(h);
  EXPECT_EQ(new_osfw(), 255);
}

// Loads a MessageTrans file from text; the buffer outlives the descriptor.
struct Messages {
  // The order matters: the size comes first, then a buffer of that size, then the open that fills
  // it. A failure does not stop the constructor, so tests look at open_error before they use cb.
  explicit Messages(const std::string& text) {
    file = dir.Write("Messages", text);
    int flags = 0, size = 0;
    info_error = xmessagetrans_file_info(file.c_str(), &flags, &size);
    // At least one byte, so that data() has storage even for size 0. With the X fill, a terminator
    // found after a value must have been written by the open.
    buffer.assign(static_cast<size_t>(size > 0 ? size : 1), 'X');
    open_error = xmessagetrans_open_file(&cb, file.c_str(), buffer.data(), size);
    // Copied at once, so that the comparison does not depend on how long the library keeps its
    // error block.
    if (open_error != nullptr) saved = *open_error;
  }
  // Runs before the members are destroyed, so cb is closed while buffer still exists, after a
  // failed open too.
  ~Messages() { xmessagetrans_close_file(&cb); }
  TempDir dir;
  std::string file;
  std::vector<char> buffer;
  messagetrans_control_block cb{};
  os_error* info_error = nullptr;
  os_error* open_error = nullptr;
  os_error saved{};
};

TEST(ScrivletMessageTrans, LookupFindsTokensInFileOrder) {
  Messages m("# comment\nTitle:Listing\nEmpty:");
  ASSERT_EQ(m.open_error, nullptr);
  char buffer[4];
  int length = -1;
  // The copy is cut to fit: four bytes hold "Lis" and a terminator, and length counts the 3
  // characters copied. The returned pointer still leads to the full value.
  const char* value = messagetrans_lookup(&m.cb, "Title", buffer, sizeof buffer, nullptr,
                                          nullptr, nullptr, nullptr, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "Listing");
  EXPECT_STREQ(buffer, "Lis");
  EXPECT_EQ(length, 3);
  value = messagetrans_lookup(&m.cb, "Empty", nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                              &length);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(length, 0);
  const char* result = nullptr;
  os_error* e = xmessagetrans_lookup(&m.cb, "Missing", nullptr, 0, nullptr, nullptr, nullptr,
                                     nullptr, &result, &length);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->errnum, 0xAC2u);
  EXPECT_STREQ(e->errmess, "Token 'Missing' not found");
  EXPECT_EQ(messagetrans_lookup(&m.cb, "title", nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                &length),
            nullptr);  // case-sensitive
}

TEST(ScrivletMessageTrans, LineEndingsAndSkippedLines) {
  // Both \r\n and \n\r work as line ends, and blank lines and the line starting with a space are
  // skipped. A token runs up to its colon even across a newline, so "E\n" is the token for "five".
  // For the repeated A the first value wins.
  Messages m("A:one\r\n\r\n\n B:ignored\nC:three\n\rD:four\nE\n:five\nA:second\n");
  ASSERT_EQ(m.open_error, nullptr);
  struct Row {
    const char* token;
    const char* value;
  };
  const Row rows[] = {{"A", "one"}, {"C", "three"}, {"D", "four"}, {"E\n", "five"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.token);
    const char* value = messagetrans_lookup(&m.cb, row.token, nullptr, 0, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, row.value);
  }
  EXPECT_EQ(messagetrans_lookup(&m.cb, " B", nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
            nullptr);
}

TEST(ScrivletMessageTrans, SyntaxErrorsNameTheLine) {
  struct Row {
    const char* text;
    uint32_t errnum;
    const char* message;
  };
  // As a token may cross a newline, the third line fails because no colon follows before the end
  // of the file, and the error names the line where the token starts. A comment needs its newline
  // too. An empty file counts as unreadable, not as a syntax error.
  const Row rows[] = {
      {"A:1\nB:2\nno colon here\n", 0xAC0, "Messagetrans syntax error at line 3"},
      {"A:1\n# a comment without an end", 0xAC0, "Messagetrans syntax error at line 2"},
      {"", 0xAC1, "Unable to read Messagetrans file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Messages m(row.text);
    ASSERT_NE(m.open_error, nullptr);
    EXPECT_EQ(m.saved.errnum, row.errnum);
    EXPECT_STREQ(m.saved.errmess, row.message);
    EXPECT_EQ(m.cb.list, nullptr);
  }
}

TEST(ScrivletMessageTrans, MissingFileIsReported) {
  TempDir dir;
  int flags = 0, size = 0;
  os_error* e = xmessagetrans_file_info(dir.File("none").c_str(), &flags, &size);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->errnum, 0xAC1u);
  EXPECT_STREQ(e->errmess, "Unable to find Messagetrans file");
  char buffer[16];
  messagetrans_control_block cb{};
  // The same missing file gives the same error number as above, but the open speaks of reading
  // where the size call speaks of finding.
  e = xmessagetrans_open_file(&cb, dir.File("none").c_str(), buffer, sizeof buffer);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->errnum, 0xAC1u);
  EXPECT_STREQ(e->errmess, "Unable to read Messagetrans file");
  std::string file = dir.Write("five", "A:123");
  EXPECT_EQ(xmessagetrans_file_info(file.c_str(), &flags, &size), nullptr);
  EXPECT_EQ(flags, 1);
  // One byte more than the five in the file, which leaves room to terminate a last value that has
  // no newline.
  EXPECT_EQ(size, 6);
}

TEST(ScrivletOs, SwiNumbersAndNames) {
  struct Row {
    uint32_t number;
    const char* name;
  };
  // Bit 17 (0x20000) is the X bit and shows as a leading X: 0x12345 is User and 0x32345 is XUser.
  // The trailing space in the Socket_Read row is part of the expected name.
  const Row to_text[] = {
      {0x20007, "XOS_Word"},        {0x40083, "Font_ReadDefn"}, {0x12345, "User"},
      {0x32345, "XUser"},           {0x400C7, "Wimp_Poll"},     {0x41213, "Socket_Read "},
      {0x80684, "SharedCLibrary_LibInitModule32"},              {0x100, "OS_WriteI"},
  };
  for (const Row& row : to_text) {
    SCOPED_TRACE(row.name);
    char buffer[33];
    // The result is the space left, not counting the terminator as used: XOS_Word has 8 letters,
    // so 33 - 8 = 25.
    int left = os_swi_number_to_string(row.number, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, row.name);
    EXPECT_EQ(left, 33 - static_cast<int>(std::strlen(row.name)));
  }
  // Two names can share a number: Font_ReadIdentifier gives 0x40083, which the table above turns
  // into Font_ReadDefn. A name converted to a number and back may therefore change.
  const Row from_text[] = {
      {0x600C7, "XWimp_Poll"}, {0x40083, "Font_ReadIdentifier"}, {0x5, "OS_CLI"},
      {0x20000, "XOS_WriteC"},
  };
  for (const Row& row : from_text) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(os_swi_number_from_string(row.name), static_cast<int>(row.number));
  }
  // Zero is itself a valid number, OS_WriteC, so failure has to be shown by -1.
  int number = 0;
  os_error* e = xos_swi_number_from_string("OS_Nothing", &number);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(number, -1);
  EXPECT_EQ(e->errnum, 0x1E6u);
  EXPECT_STREQ(e->errmess, "Unknown SWI");
}

// Runs the date tests with the local zone at UTC.
class ScrivletTerritory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer from getenv. had_ keeps
    // an unset TZ apart from an empty one, so that TearDown can restore either.
    const char* tz = std::getenv("TZ");
    saved_ = tz != nullptr ? tz : "";
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; localtime_r is not required to do so itself.
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static std::string Convert(uint64_t centiseconds, const char* format, int size = 256) {
    uint8_t t[5];
    // The time is a five-byte little-endian count, lowest byte first; bits from 40 upwards are
    // dropped.
    for (int i = 0; i < 5; ++i) t[i] = static_cast<uint8_t>(centiseconds >> (8 * i));
    // Holds one byte more than the size passed on. The Z fill means that the terminator strlen
    // finds was written by the conversion.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 'Z');
    char* end = territory_convert_date_and_time(1, t, buffer.data(), size, format);
    EXPECT_EQ(end, buffer.data() + std::strlen(buffer.data()));
    return buffer.data();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(ScrivletTerritory, DateFormats) {
  // 2007-10-16 13:45:07.42 UTC in centiseconds since 1900.
  const uint64_t when = (1192542307ULL + 2208988800ULL) * 100 + 42;
  const uint64_t the22nd = (1192542307ULL + 6 * 86400 + 2208988800ULL) * 100;
  struct Row {
    uint64_t time;
    const char* format;
    const char* want;
  };
  // Tuesday is day 2, so weeks count from Monday, and 16 October is day 273 + 16 = 289. Unknown
  // codes such as %Q are copied as they stand, %% gives one percent sign, %0 ends the text, and a
  // lone % at the end is kept.
  const Row rows[] = {
      {0, "%DY-%M3-%CE%YR %24:%MI:%SE", "01-Jan-1900 00:00:00"},
      {when, "%DY-%M3-%CE%YR %24:%MI:%SE", "16-Oct-2007 13:45:07"},
      {when, "%W3 %WE %MO %MN %DN %WN %WK", "Tue Tuesday October 10 289 2 41"},
      {when, "%12.%MI%AM %CS cs, century %CE, %YR, %TZ", "01.45PM 42 cs, century 20, 07, GMT"},
      {when, "%DY%ST", "16th"},
      {the22nd, "%DY%ST", "22nd"},
      {when, "100%% %Q %CX %MZ", "100% %Q %CX %MZ"},
      {when, "%DY%0%MN", "16"},
      {when, "%DY %", "16 %"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(Convert(row.time, row.format), row.want);
  }
}

TEST_F(ScrivletTerritory, ShortBuffersAreNeverOverrun) {
  // The full date needs 12 bytes with its terminator. A buffer that is too small gets an empty
  // string and not a cut one, while %DY fits exactly into 3 bytes.
  EXPECT_EQ(Convert(0, "%DY-%M3-%CE%YR", 5), "");
  EXPECT_EQ(Convert(0, "%DY", 3), "01");
}

TEST(ScrivletTerritoryCollate, CaseFoldingByFlag) {
  // The last argument turns case folding on. As with strcmp, the sign of the result carries the
  // order, so the checks compare it with 0.
  EXPECT_EQ(territory_collate(1, "apple", "APPLE", 1), 0);
  EXPECT_LT(territory_collate(1, "apple", "banana", 1), 0);
  EXPECT_NE(territory_collate(1, "apple", "APPLE", 0), 0);
}

}  // namespace
