// File kinds: the headers, tables and entry points of executables, modules, utilities,
// objects and archives; computed-branch tables; ASD debug items; SharedCLibrary stubs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyse.h"
#include "scrivlet/analyseCLib.h"
#include "scrivlet/analyseFile.h"
#include "scrivlet/analyseStruct.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/ObjectFixtures.h"
#include "tests/scrivlet/TempDir.h"
#include "tests/scrivlet/TraceFixture.h"

namespace {

using fixtures::Assembled;
using fixtures::PutWord;
using fixtures::SetWord;
using fixtures::WordAt;

// Runs whole files, or single analysis routines, over assembled fixtures and checks what the
// analysis records for each word of the image. The fixture class writes the bytes under a typed
// name, loads them, and calls Analyse with info.out set to a temporary file, so tests can read
// both the word records and the warnings. The later tests skip the loader and call AnalyseCode,
// AnalyseDebug or AnalyseModReloc on a prepared image. Both ways share the global info, so an
// image must be released before the next one is loaded. Expected addresses come from ELF symbols
// or from the layout that the object builders report.
std::map<std::string, uint32_t> Symbols(const std::string& stem) {
  return tracefix::ElfSymbols(Assembled(stem + ".elf"));
}

// Loads a file through the loader, as the program does, and runs the whole analysis with
// the warnings kept.
class ScrivletFileKinds : public ::testing::Test {
 protected:
  // The analysis keeps its state in the global info, so every test starts from InitInfo rather
  // than from what an earlier test left there.
  void SetUp() override { InitInfo(); }
  void TearDown() override {
    // Tests that loop over several files close info.out themselves and set it to null. The null
    // check keeps the same stream from being closed twice.
    if (info.out != nullptr) std::fclose(info.out);
    info.out = nullptr;
    FreeImage();
    InitInfo();
  }
  // Loads `bytes` under `name` (its suffix gives the type); returns the load result.
  int LoadFile(const std::string& bytes, const std::string& name) {
    std::string file = dir.Write(name, bytes);
    // Text that Load writes to stderr is captured, so a failed load can show it in the assertion
    // message.
    testing::internal::CaptureStderr();
    int result = Load(file.c_str());
    load_messages = testing::internal::GetCapturedStderr();
    // The stream is opened after Load and before Analyse, so it collects what the analysis writes.
    // It is opened even when the load fails, and whoever ends the test or the loop pass has to
    // close it.
    info.out = std::tmpfile();
    info.verbose = 1;
    return result;
  }
  void AnalyseFile(const std::string& bytes, const std::string& name) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's own
    // checks still run afterwards.
    ASSERT_EQ(LoadFile(bytes, name), load_OK) << load_messages;
    Analyse();
  }
  // The warnings written so far.
  std::string Warnings() const {
    std::string text;
    // Flushing and rewinding before the read makes each call return the text from its beginning.
    // Reading on to the end of the file leaves the position there, so later output is appended and
    // the method can be called repeatedly.
    std::fflush(info.out);
    std::rewind(info.out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, info.out)) > 0) text.append(buffer, n);
    return text;
  }
  // An address without a record gives a test failure and a blank record instead of a null
  // dereference, so the remaining checks of the test still run.
  static const MemUse& At(uint32_t address) {
    static const MemUse none{};
    const MemUse* m = UseOf(address);
    EXPECT_NE(m, nullptr) << std::hex << address;
    return m != nullptr ? *m : none;
  }
  TempDir dir;
  // Holds the stderr text of the latest LoadFile call only; each call replaces it.
  std::string load_messages;
};

// ---------------------------------------------------------------------------------------
// Executables

TEST_F(ScrivletFileKinds, AifHeaderEntriesAndRoles) {
  // Labels are read from the ELF build and looked up in the image loaded from the flat binary, so
  // both must be built for the same addresses. The map's operator[] yields 0 for a label that does
  // not exist, so the names here must match the assembled source exactly.
  auto sym = Symbols("aif_rw32");
  AnalyseFile(Assembled("aif_rw32.bin"), "prog,ff8");
  const uint32_t base = 0x8000;
  EXPECT_TRUE(At(base).entry);
  EXPECT_TRUE(At(base).is_code);
  EXPECT_EQ(At(base).construct, constr_AIFHeader);
  EXPECT_TRUE(At(base).first);
  struct Role {
    const char* label;
    uint32_t codeinfo;
  };
  // Each routine that the header branches to gets its own role number. Role 3 is absent from the
  // list because it is checked by address below.
  const Role roles[] = {{"reloc", 2}, {"zinit", 4}, {"entry", 5}};
  for (const Role& r : roles) {
    SCOPED_TRACE(r.label);
    EXPECT_TRUE(At(sym[r.label]).function);
    EXPECT_TRUE(At(sym[r.label]).is_code);
    EXPECT_EQ(At(sym[r.label]).codeinfo, r.codeinfo);
  }
  EXPECT_EQ(At(base + 64).codeinfo, 3u);  // debug initialisation
  // Eleven header words, offsets 20 to 60, must be data. The four at 20, 24, 28 and 32 must also
  // be typed as sizes; for the others only the construct and the data mark are checked.
  for (uint32_t offset = 20; offset <= 60; offset += 4) {
    SCOPED_TRACE(offset);
    EXPECT_TRUE(At(base + offset).is_data);
    EXPECT_EQ(At(base + offset).construct, constr_AIFHeader);
    if (offset <= 32) {
      EXPECT_EQ(At(base + offset).datatype, data_Size);
    }
  }
  EXPECT_NE(Warnings().find("WARNING: Contains self relocation code - not yet handled"),
            std::string::npos);
}

TEST_F(ScrivletFileKinds, AifReadWriteAreaAndAddressMode) {
  struct Case {
    const char* stem;
    uint32_t preset_code32;
    uint32_t code32;
    bool has_rw;
  };
  const Case cases[] = {
      {"aif_rw32", 0, 1, true},   // address mode 32 makes the image 32-bit code
      {"aif_norw", 0, 0, false},  // 26 leaves the option as it was
      {"aif_norw", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stem) + " preset " + std::to_string(c.preset_code32));
    auto sym = Symbols(c.stem);
    ASSERT_EQ(LoadFile(Assembled(std::string(c.stem) + ".bin"), "prog,ff8"), load_OK);
    // The preset has to go in between loading and analysing, which is why this test calls LoadFile
    // and Analyse separately. The two aif_norw rows differ only here: 0 must stay 0 and 1 must
    // stay 1.
    info.code32 = c.preset_code32;
    Analyse();
    EXPECT_EQ(info.code32, c.code32);
    uint32_t rw_words = 0;
    // The count runs over the whole image, so words marked outside the labelled area show up as an
    // excess over (rw_end - rw) / 4.
    for (uint32_t a = info.base; a < info.limit; a += 4) rw_words += At(a).rw_area;
    if (!c.has_rw) {
      EXPECT_EQ(rw_words, 0u);
    } else {
      EXPECT_EQ(rw_words, (sym["rw_end"] - sym["rw"]) / 4);
      EXPECT_EQ(At(sym["rw"]).construct, constr_RWAreaStart);
      // A word in the read/write area may stay unclassified only if it decodes as an instruction.
      // Whatever does not decode must have been marked as data.
      for (uint32_t a = sym["rw"]; a < sym["rw_end"]; a += 4) {
        DecodedInstr d{};
        Decode(a, &d);
        EXPECT_TRUE(d.valid || At(a).is_data) << std::hex << a;
      }
    }
    // Each row needs a fresh image and fresh options. Without the reset, the code32 value of one
    // row would still be set when the next file is loaded.
    fclose(info.out);
    info.out = nullptr;
    FreeImage();
    InitInfo();
  }
}

TEST_F(ScrivletFileKinds, ModuleHeaderAndItsTables) {
  auto sym = Symbols("module_tables");
  // The module image starts at address 0, so header offsets serve directly as addresses. The loop
  // that follows covers the seven words at 0 to 24.
  AnalyseFile(Assembled("module_tables.bin"), "Tables,ffa");
  // The header's offsets.
  for (uint32_t offset = 0; offset <= 24; offset += 4) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(At(offset).construct, constr_ModuleHeader);
    EXPECT_EQ(At(offset).datatype, data_Offset);
  }
  // Only the lowest bit of the field is compared, so the check holds whatever the other bits
  // contain.
  EXPECT_EQ(At(0).referenced & 1, 1);
  EXPECT_EQ(At(28).construct, constr_ModuleHeader);
  EXPECT_EQ(At(48).datatype, data_Offset);
  // Entry points and their roles.
  struct Entry {
    const char* label;
    uint32_t codeinfo;
  };
  // The seven labels are reached through different parts of the module: header words, the service
  // table, the command table and the SWI entries. Each must be an entry point, be traced as code
  // and carry the role of the place that led to it.
  const Entry entries[] = {{"init", 7},        {"service", 9},  {"fast", 10},
                           {"odd_code", 13},   {"help_code", 14}, {"swi_handler", 11},
                           {"swi_decode", 12}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.label);
    EXPECT_TRUE(At(sym[e.label]).entry);
    EXPECT_TRUE(At(sym[e.label]).is_code);
    EXPECT_EQ(At(sym[e.label]).codeinfo, e.codeinfo);
  }
  // The service table: flags, fast handler offset, service numbers up to the zero word.
  const uint32_t table = sym["service_table"];
  // The table is laid out as flags at 0, the offset at 4 and service numbers from 8 on. Only the
  // numbers are flagged as an array.
  EXPECT_EQ(At(table).construct, constr_ServiceTable);
  EXPECT_TRUE(At(table).first);
  EXPECT_EQ(At(table).referenced & 1, 1);
  EXPECT_EQ(At(table + 4).datatype, data_Offset);
  EXPECT_TRUE(At(table + 8).array);
  EXPECT_TRUE(At(table + 12).array);
  EXPECT_EQ(At(sym["table_end"]).construct, constr_ServiceTable);
  // The closing zero word still belongs to the table's construct, but it is not one of the array's
  // elements.
  EXPECT_FALSE(At(sym["table_end"]).array);
  // The command table: an odd-length keyword, its four words on the next word boundary.
  EXPECT_EQ(At(sym["commands"]).construct, constr_CommandTable);
  EXPECT_EQ(At(sym["commands"]).datatype, data_String);
  // The keyword with its terminator is rounded up to a multiple of four. A length of 5 to 8 bytes
  // gives 8, so the entry's words begin at commands + 8. Of these, the words at 0 and 8 must be
  // typed as offsets.
  const uint32_t odd = sym["odd_entry"];
  EXPECT_EQ(odd, sym["commands"] + 8);
  EXPECT_EQ(At(odd).datatype, data_Offset);
  EXPECT_EQ(At(odd).construct, constr_CommandTable);
  EXPECT_EQ(At(odd + 4).construct, constr_CommandTable);
  EXPECT_EQ(At(odd + 8).datatype, data_Offset);
  EXPECT_EQ(At(sym["odd_syntax"]).datatype, data_String);
  EXPECT_EQ(At(sym["odd_help"]).datatype, data_String);
  // The same field is an offset at odd_entry + 8. Without a message to point to, it must stay a
  // plain word and not be taken for a reference to address 0.
  EXPECT_EQ(At(sym["help_entry"] + 8).datatype, data_Word);  // no syntax message
  EXPECT_EQ(At(sym["cmd_end"]).construct, constr_CommandTable);
  // The SWI decoding table, the messages file and the flags word.
  EXPECT_EQ(At(sym["swi_table"]).construct, constr_SWITable);
  EXPECT_TRUE(At(sym["swi_table"]).first);
  EXPECT_EQ(At(sym["swi_table"] + 8).construct, constr_SWITable);
  EXPECT_EQ(At(sym["messages"]).datatype, data_String);
  EXPECT_EQ(At(sym["flags"]).construct, constr_ModuleFlags);
  // The search uses only the common start of the message, so it catches a wrongly reported ending
  // whatever table and address would follow in the text. The next test covers a table that does
  // get the warning.
  EXPECT_EQ(Warnings().find("Incorrectly terminated"), std::string::npos);
}

TEST_F(ScrivletFileKinds, RiscOs4ServiceHandlerAndABadSwiTable) {
  auto sym = Symbols("module_ro4");
  AnalyseFile(Assembled("module_ro4.bin"), "Old,ffa");
  // In the module above, the service label had role 9 and the separate fast handler had 10. Here
  // the service label itself has 10, and the word just before it must be recognised as an offset.
  EXPECT_EQ(At(sym["service"]).codeinfo, 10u);
  EXPECT_EQ(At(sym["service"] - 4).datatype, data_Offset);
  // The warning gives the address as eight upper-case hex digits after an ampersand, so a table at
  // 0x54 would be reported as &00000054.
  char expected[64];
  std::snprintf(expected, sizeof expected, "Incorrectly terminated SWI table at &%08X",
                sym["swi_table"]);
  EXPECT_NE(Warnings().find(expected), std::string::npos) << Warnings();
}

TEST_F(ScrivletFileKinds, UtilityHeader) {
  AnalyseFile(Assembled("utility.bin"), "Util,ffc");
  ASSERT_EQ(info.file_type, FILETYPE_UTILITY);
  // The first word is header and code at once: it carries the header construct and is also the
  // main entry, traced as an instruction. The header words after it are typed as data.
  EXPECT_EQ(At(0).construct, constr_UtilityHeader);
  EXPECT_TRUE(At(0).entry);
  EXPECT_EQ(At(0).codeinfo, code_MainEntry);
  EXPECT_TRUE(At(0).is_code);
  EXPECT_EQ(At(4).datatype, data_Word);
  EXPECT_EQ(At(12).datatype, data_Size);
  EXPECT_EQ(At(16).datatype, data_Size);
  EXPECT_EQ(At(20).construct, constr_UtilityHeader);
}

TEST_F(ScrivletFileKinds, EmbeddedFunctionName) {
  auto sym = Symbols("apcs_name");
  // The file name has no type suffix, unlike the names used for the other kinds, so the function
  // names have to be found without help from a file type.
  AnalyseFile(Assembled("apcs_name.bin"), "names");
  EXPECT_EQ(info.apcs, 1u);
  EXPECT_EQ(At(sym["name"]).datatype, data_Symbol);
  // The word at name + 8 is still symbol text, so the name reaches into a third word. The marker
  // word has a datatype of its own, which keeps it apart from the characters.
  EXPECT_EQ(At(sym["name"] + 8).datatype, data_Symbol);
  EXPECT_EQ(At(sym["marker"]).datatype, data_SymbolWord);
  EXPECT_TRUE(At(sym["function"]).function);
  EXPECT_TRUE(At(sym["function"] + 4).is_code);
  EXPECT_TRUE(At(sym["plain"]).is_code);  // MOV ip, sp; STMFD sp! starts a function
}

// ---------------------------------------------------------------------------------------
// Objects

objects::Area CodeArea(const std::string& name, std::vector<objects::Reloc> relocs = {}) {
  // Every code area in these tests holds the same 16 assembled bytes, with a second function at
  // offset 8. That is why offset 8 and the distance 16 recur in the checks below.
  return {name, objects::AREA_CODE, Assembled("aof_code.bin"), 0, relocs};
}

TEST_F(ScrivletFileKinds, AofAreasSymbolsAndRelocations) {
  using namespace objects;
  // A code area, a zero-initialised one that takes no room in the file, and a second code
  // area with a global symbol at offset 8.
  Aof aof = MakeAof({CodeArea("one", {{4, 0x00060000}}), {"zi", AREA_ZERO, "", 64},
                     CodeArea("two")},
                    {{"second", SYM_GLOBAL, 8, "two"}, {"local", 1, 8, "one"}});
  AnalyseFile(aof.bytes, "obj,ffd");
  ASSERT_EQ(info.file_type, FILETYPE_AOF);
  EXPECT_EQ(info.apcs, 1u);
  // The object is loaded at address 0, so the file offsets reported by the builder can be compared
  // directly with the addresses that the analysis stored.
  EXPECT_EQ(info.obj_head, aof.head);
  EXPECT_EQ(info.obj_symt, aof.symt);
  EXPECT_EQ(info.obj_strt, aof.strt);
  EXPECT_EQ(At(0).construct, constr_ChunkFileHeader);
  EXPECT_EQ(At(12).datatype, data_String);
  EXPECT_EQ(At(aof.head).construct, constr_ObjHead);
  EXPECT_EQ(At(aof.head + 24).datatype, data_RelOffset);
  EXPECT_EQ(At(aof.symt).construct, constr_ObjSymt);
  EXPECT_EQ(At(aof.strt).construct, constr_ObjStrt);
  EXPECT_EQ(At(aof.strt + 4).referenced & 1, 1);  // the first string's start

  // Index 2 is used because the zero-initialised area counts in the area list. The position is 16
  // bytes of code plus 8 bytes of relocation after area one, that is +24. Had the 64 bytes of "zi"
  // been counted as file contents, it would be +88.
  const uint32_t two = aof.area_at[2];
  EXPECT_EQ(two, aof.area_at[0] + 16 + 8);  // the second area follows the first's relocation
  // The symbol's value 8 is relative to its area, so the role must appear at two + 8 and not at
  // address 8.
  EXPECT_EQ(At(two + 8).codeinfo, code_AOFFunction);
  EXPECT_TRUE(At(two + 8).is_code);
  EXPECT_EQ(At(two).construct, constr_ObjAreaStart);
  EXPECT_EQ(At(aof.area_at[0]).construct, constr_ObjAreaStart);
  // Both code areas contain the same bytes and both have a symbol at offset 8. Only the symbol's
  // kind can explain why this word does not get the role.
  EXPECT_NE(At(aof.area_at[0] + 8).codeinfo, code_AOFFunction);  // a local symbol
  // The relocation: its entry, and the word it relocates.
  EXPECT_EQ(At(aof.area_at[0] + 16).construct, constr_ObjAreaReloc);
  // The relocation was given as offset 4, so the word at 4 within the area is the one that must
  // change its datatype.
  EXPECT_EQ(At(aof.area_at[0] + 4).datatype, data_LinkerReloc);
}

TEST_F(ScrivletFileKinds, AofUnknownChunkAndDebugArea) {
  using namespace objects;
  std::string debug;
  debug += DebugProcedure(0, "main");  // the test sets the start once the layout is known
  // The extra chunk's name is exactly eight bytes long, with a control character last, so there is
  // no room for a terminator.
  Aof aof = MakeAof({CodeArea("code"), {"dbg", AREA_DEBUG, debug}}, {},
                    {{"OBJ_<&>\x01", "xxxx"}});
  // The procedure starts at the code area's second function.
  SetWord(aof.bytes, aof.area_at[1] + 16, aof.area_at[0] + 8);
  AnalyseFile(aof.bytes, "obj,ffd");
  EXPECT_EQ(At(aof.area_at[1]).construct, constr_DebugData);
  EXPECT_TRUE(At(aof.area_at[1]).first);
  // The word 16 bytes into the debug item is the procedure's start. It was patched after MakeAof
  // because the address of the code area is known only once the object has been laid out.
  EXPECT_EQ(At(aof.area_at[1] + 16).datatype, data_Address);
  EXPECT_TRUE(At(aof.area_at[0] + 8).function);
  EXPECT_TRUE(At(aof.area_at[0] + 8).is_code);
  // The name is not terminated and not all text: it is written through the output's
  // character table, eight bytes at most.
  EXPECT_NE(Warnings().find("Unknown AOF chunk type 'OBJ_<&>"), std::string::npos) << Warnings();
  // The text is searched in two pieces, before and after the name's last byte. The test therefore
  // does not fix how the control character is written.
  EXPECT_NE(Warnings().find("' in chunk 4 at &"), std::string::npos) << Warnings();
}

TEST_F(ScrivletFileKinds, AlfDirectoriesAndMembers) {
  using namespace objects;
  Aof member = MakeAof({CodeArea("code")}, {{"second", SYM_GLOBAL, 8, "code"}});
  std::string alf = MakeAlf({"member.o"}, {member.bytes});
  AnalyseFile(alf, "lib,ffd");
  ASSERT_EQ(info.file_type, FILETYPE_ALF);
  // A chunk file has a 12-byte header and then 16-byte directory entries, each with its chunk's
  // offset at 8. Entry 4 therefore keeps its offset at 12 + 64 + 8 = 84.
  const uint32_t at = WordAt(alf, 12 + 4 * 16 + 8);  // the LIB_DATA chunk
  // The member is a complete object with offsets counted from its own start, so the position of
  // the data chunk has to be added to each of them.
  EXPECT_EQ(info.obj_head, at + member.head);
  EXPECT_EQ(At(at + member.area_at[0] + 8).codeinfo, code_AOFFunction);
  struct Chunk {
    int index;
    uint32_t construct;
  };
  // Index 4 is left out because it is the data chunk holding the member, which was checked above.
  const Chunk chunks[] = {{0, constr_LibDiry}, {1, constr_LibTime}, {2, constr_LibVrsn},
                          {3, constr_OflSymt}, {5, constr_OflTime}};
  for (const Chunk& c : chunks) {
    SCOPED_TRACE(c.index);
    uint32_t chunk = WordAt(alf, 12 + 16 * c.index + 8);
    EXPECT_EQ(At(chunk).construct, c.construct);
    EXPECT_TRUE(At(chunk).first);
  }
  // This is entry 0 of the chunk directory, whose offset word lies at 12 + 8 = 20. In the chunk it
  // leads to, the entry's length is at 4 and its name at 12.
  const uint32_t diry = WordAt(alf, 12 + 8);
  EXPECT_EQ(At(diry + 4).datatype, data_Size);
  EXPECT_EQ(At(diry + 12).datatype, data_String);
}

// Damaged objects: each is analysed without reading outside the image, and a walk that
// would not move forward ends.
TEST_F(ScrivletFileKinds, DamagedObjectsAreWalkedSafely) {
  using namespace objects;
  Aof aof = MakeAof({CodeArea("code", {{4, 0x00060000}})}, {{"second", SYM_GLOBAL, 8, "code"}});
  std::string alf = MakeAlf({"a.o", "b.o"}, {aof.bytes});
  const uint32_t diry = WordAt(alf, 12 + 8);
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
  };
  std::vector<Case> cases;
  // Each call changes one word in a fresh copy, so every damaged file differs from the good object
  // in a single place and the cases do not affect each other.
  auto aof_with = [&](size_t offset, uint32_t word) {
    std::string b = aof.bytes;
    SetWord(b, offset, word);
    return b;
  };
  auto alf_with = [&](size_t offset, uint32_t word) {
    std::string b = alf;
    SetWord(b, offset, word);
    return b;
  };
  // The cut lies six bytes after the start of the area chunk. As 6 is not a multiple of 4, the
  // file ends in the middle of a word if the chunk is word-aligned.
  cases.push_back({"truncated object", aof.bytes.substr(0, aof.area + 6), "o,ffd"});
  cases.push_back({"huge chunk count", aof_with(4, 0xFFFFFFFF), "o,ffd"});
  cases.push_back({"chunk offsets past the end", aof_with(12 + 16 + 8, 0x7FFFFFF0), "o,ffd"});
  cases.push_back({"huge area count", aof_with(aof.head + 8, 0xFFFFFFFF), "o,ffd"});
  // The area headers begin 24 bytes into the object header chunk. In the first one the size is at
  // 8 and the relocation count at 12, which gives the offsets used in this case and the next.
  cases.push_back({"huge area size", aof_with(aof.head + 24 + 8, 0xFFFFFFF0), "o,ffd"});
  cases.push_back({"huge relocation count", aof_with(aof.head + 24 + 12, 0xFFFFFFFF), "o,ffd"});
  cases.push_back({"huge symbol table", aof_with(12 + 32 + 12, 0xFFFFFFF0), "o,ffd"});
  cases.push_back({"string table past the end", aof_with(12 + 48 + 12, 0xFFFFFFFF), "o,ffd"});
  // With length 0 the next directory entry would be the same one again, so a walk that merely
  // added the length would never end.
  cases.push_back({"directory entry of length 0", alf_with(diry + 4, 0), "l,ffd"});
  // Added in 32 bits, 0xFFFFFFF0 equals -16, so the computed next entry would lie 16 bytes before
  // the current one.
  cases.push_back({"wrapping directory entry", alf_with(diry + 4, 0xFFFFFFF0), "l,ffd"});
  cases.push_back({"huge library chunk count", alf_with(4, 0xFFFFFFFF), "l,ffd"});
  cases.push_back({"truncated library", alf.substr(0, alf.size() / 2), "l,ffd"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(LoadFile(c.bytes, c.name), load_OK) << load_messages;
    // No expectation follows the call. A case passes when the damaged file loads and Analyse
    // returns.
    Analyse();
    std::fclose(info.out);
    info.out = nullptr;
    FreeImage();
    InitInfo();
  }
}

// ---------------------------------------------------------------------------------------
// ELF and ar

// The file offset of a section of an ELF file, found by its name.
uint32_t SectionOffset(const std::string& elf, const std::string& name) {
  // The fields are 16 bits wide but are read as words. In a little-endian ELF32 header, the entry
  // size at 46 is the upper half of the word at 44. The word at 48 holds the section count in its
  // lower half and the index of the name section in its upper half.
  uint32_t shoff = WordAt(elf, 32);
  uint32_t entsize = WordAt(elf, 44) >> 16, count = WordAt(elf, 48) & 0xFFFF;
  uint32_t names = WordAt(elf, shoff + (WordAt(elf, 48) >> 16) * entsize + 16);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t h = shoff + i * entsize;
    // The comparison includes the terminating zero, so ".text" does not match a longer name such
    // as ".text.init".
    if (elf.compare(names + WordAt(elf, h), name.size() + 1, name.c_str(), name.size() + 1) == 0)
      return WordAt(elf, h + 16);
  }
  ADD_FAILURE() << "no section " << name;
  return 0;
}

TEST_F(ScrivletFileKinds, ElfExecutable) {
  std::string elf = Assembled("elf_funcs.exe");
  auto sym = tracefix::ElfSymbols(elf);
  AnalyseFile(elf, "prog,e1f");
  EXPECT_EQ(info.apcs, 1u);
  EXPECT_EQ(info.code32, 1u);
  // Type 2 is an executable and type 1, in the next test, a relocatable object. The type decides
  // how symbol values are turned into addresses.
  EXPECT_EQ(info.elf_type, 2u);
  EXPECT_NE(info.elf_symtab, 0u);
  EXPECT_NE(info.elf_strtab, 0u);
  EXPECT_NE(info.elf_shstrtab, 0u);
  EXPECT_EQ(At(0x8000).construct, constr_ELFHeader);
  EXPECT_EQ(At(info.elf_shdrs).construct, constr_SectionHeader);
  // The program headers begin at 52, directly after the ELF32 header.
  EXPECT_EQ(At(0x8000 + 52).construct, constr_ProgramHeader);
  EXPECT_EQ(At(info.elf_symtab).construct, constr_StaticSymbolTable);
  // Symbol values of an executable are addresses as they stand.
  EXPECT_TRUE(At(sym["_start"]).entry);
  EXPECT_EQ(At(sym["_start"]).codeinfo, code_ELFEntry);
  EXPECT_EQ(At(sym["helper"]).codeinfo, code_StaticFunction);
  EXPECT_TRUE(At(sym["helper"]).function);
  EXPECT_FALSE(At(sym["$dollar"]).function);  // a mapping-symbol name is not a function
}

TEST_F(ScrivletFileKinds, ElfRelocatableObject) {
  std::string elf = Assembled("elf_funcs.o");
  auto sym = tracefix::ElfSymbols(elf);
  // In a relocatable object a symbol's value counts from its section, so the section's file offset
  // is added. With .text at 0x34 and helper at 8, the address checked would be 0x3C.
  uint32_t text = SectionOffset(elf, ".text");
  AnalyseFile(elf, "prog,e1f");
  EXPECT_EQ(info.elf_type, 1u);
  // Section-relative values become image addresses.
  EXPECT_EQ(At(text + sym["helper"]).codeinfo, code_StaticFunction);
  EXPECT_TRUE(At(text + sym["helper"]).function);
  EXPECT_FALSE(At(text + sym["$dollar"]).function);
  EXPECT_NE(info.elf_reloc, 0u);
}

TEST_F(ScrivletFileKinds, ArArchiveMembers) {
  std::string ar = Assembled("elf_funcs.a");
  std::string object = Assembled("elf_funcs.o");
  AnalyseFile(ar, "lib,ffd");
  ASSERT_EQ(info.file_type, FILETYPE_AR);
  EXPECT_EQ(At(0).construct, constr_ARHeader);
  // The symbol table member comes first, then the odd-sized text member with its pad byte,
  // then the object.
  const uint32_t symbols = 8 + 60;
  // The first member's data starts after the 8-byte archive signature and a 60-byte member header,
  // at 68.
  EXPECT_EQ(At(symbols).construct, constr_ARSymbolTable);
  // A member header begins with the name, so the place where the name is found is also the start
  // of the header.
  size_t member = ar.find("elf_funcs.o/");
  ASSERT_NE(member, std::string::npos);
  // Member headers lie on even offsets. The odd-sized member before this one is followed by a pad
  // byte, and a walk that skipped only its stated size would land one byte early.
  EXPECT_EQ(member % 2, 0u);
  EXPECT_EQ(At(static_cast<uint32_t>(member)).construct, constr_ARHeader);
  EXPECT_EQ(info.elf_header, member + 60);
  auto sym = tracefix::ElfSymbols(object);
  // Three parts add up to the address: the start of the member's data, the section's offset within
  // the object, and the symbol's value within the section.
  uint32_t helper = static_cast<uint32_t>(member + 60 + SectionOffset(object, ".text") +
                                          sym["helper"]);
  EXPECT_TRUE(At(helper).function);
  EXPECT_EQ(At(helper).codeinfo, code_StaticFunction);
}

TEST_F(ScrivletFileKinds, DamagedArchivesEndTheWalk) {
  std::string ar = Assembled("elf_funcs.a");
  // The strings stand for a negative size, a size above 4294967295 and a blank field. All are ten
  // characters wide, so the replacement leaves the rest of the archive in place.
  const char* sizes[] = {"-1        ", "9999999999", "          "};
  for (const char* size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes = ar;
    // The size field lies 48 bytes into a member header, and the first header follows the 8-byte
    // signature.
    bytes.replace(8 + 48, 10, size);
    ASSERT_EQ(LoadFile(bytes, "lib,ffd"), load_OK);
    Analyse();
    EXPECT_EQ(info.elf_header, 0u);  // the walk never reached the object
    std::fclose(info.out);
    info.out = nullptr;
    FreeImage();
    InitInfo();
  }
}

// ---------------------------------------------------------------------------------------
// Tables behind computed branches

using tracefix::TraceImage;

// The first call traces from the given address; AnalyseStack(0) then takes up the work that this
// trace left pending.
void TraceFrom(uint32_t address) {
  AnalyseCode(address, nullptr);
  AnalyseStack(0);
}

TEST(ScrivletTables, ABranchTableGuardedByItsRangeCheck) {
  TraceImage img("tables");
  TraceFrom(img.Sym("branch_dispatch"));
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The entries are branch instructions of one word each, so they must be marked as code as well
    // as table. Only the first one may carry the start mark.
    const MemUse& entry = *UseOf(img.Sym("branch_table") + 4 * i);
    EXPECT_EQ(entry.construct, constr_BranchTable);
    EXPECT_EQ(entry.first, i == 0);
    EXPECT_TRUE(entry.is_code);
  }
  // Neither the default case nor the code after the branches may be drawn into the table: the
  // range check limits it to indexes 0 to 3.
  EXPECT_NE(img.At("default").construct, constr_BranchTable);
  EXPECT_NE(img.At("after_branches").construct, constr_BranchTable);
  EXPECT_TRUE(img.At("case3").is_code);
}

TEST(ScrivletTables, JumpTables) {
  struct Case {
    const char* dispatch;
    const char* table;
    uint32_t entries;
    const char* after;
  };
  const Case cases[] = {
      {"jump_dispatch", "jump_table", 5, "jump_sixth"},  // LDRCC after CMP #5: five entries
      {"open_dispatch", "open_table", 2, "open_third"},  // no range: a zero word ends it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispatch);
    TraceImage img("tables");
    TraceFrom(img.Sym(c.dispatch));
    for (uint32_t i = 0; i < c.entries; ++i) {
      const MemUse& entry = *UseOf(img.Sym(c.table) + 4 * i);
      EXPECT_EQ(entry.construct, constr_JumpTable) << i;
      EXPECT_EQ(entry.datatype, data_Address) << i;
      // These entries are addresses that an instruction loads, unlike the executed entries of the
      // branch table, so they must be typed as data and marked as loaded.
      EXPECT_TRUE(entry.loaded) << i;
    }
    EXPECT_TRUE(img.At(c.table).first);
    // The label after the table is the first word that must stay out of it: the sixth for the
    // guarded table, the third for the open one.
    EXPECT_NE(img.At(c.after).construct, constr_JumpTable);
    EXPECT_TRUE(img.At("case1").is_code);
  }
}

// ---------------------------------------------------------------------------------------
// ASD debug items

TEST(ScrivletDebugTables, Items) {
  using namespace objects;
  const std::string code = Assembled("aof_code.bin");
  // The debug area follows the 16 bytes of code directly, so it begins at 0x8010 and the debug
  // items can refer to real instructions at base and base + 8.
  const uint32_t base = 0x8000, area = base + static_cast<uint32_t>(code.size());
  struct Case {
    const char* what;
    std::string items;
    std::vector<std::pair<uint32_t, uint32_t>> datatypes;  // offset in the area, datatype
    bool nothing_marked;
  };
  std::string section;  // a low-level symbol section: two symbols and their names
  {
    std::string body;
    PutWord(body, 0);  // language 0
    PutWord(body, base);
    PutWord(body, 0);
    PutWord(body, 16);
    PutWord(body, 0);
    PutWord(body, 0);
    PutWord(body, 0);
    PutWord(body, 2);  // symbols
    // The item is one leading word and eight body words, 36 bytes. The symbols appended after it
    // therefore start at 36, and two of them at 8 bytes each put the string table at 52 and its
    // text at 56.
    section = DebugItem(1, body);
    // Each symbol is a name offset and a value. Name offsets count from the string table's length
    // word, so the first name is at 4.
    PutWord(section, 4);
    PutWord(section, base);
    PutWord(section, 8);
    PutWord(section, base + 8);
    PutWord(section, 12);  // string table length
    section += "one\0two\0";
  }
  std::string file_info;  // one file of one fragment, then the zero word
  {
    std::string body;
    PutWord(body, 28);  // entry length
    PutWord(body, 0);   // date
    body += DebugName("c.main");
    PutWord(body, 1);   // fragments
    PutWord(body, 24);  // fragment size
    PutWord(body, 1);
    PutWord(body, 2);
    PutWord(body, base);
    PutWord(body, 16);
    PutWord(body, 0x01020304);
    PutWord(body, 0);
    // The item is given length 0, like the kind 5 item in the "length 0" row. Kind 10 must still
    // be walked, by the lengths and counts inside it, up to the zero word.
    file_info = DebugItem(10, body, 0);
  }
  std::string struct_huge;  // a struct claiming 2^32 - 1 fields
  {
    std::string body;
    // The claimed count is far beyond the few bytes that follow, so the walk has to be ended by
    // something other than the count.
    PutWord(body, 0xFFFFFFFF);
    PutWord(body, 0);
    PutWord(body, 0);
    PutWord(body, 0);
    body += DebugName("f");
    struct_huge = DebugItem(6, body);
  }
  const std::vector<Case> cases = {
      {"length 0", DebugItem(5, "", 0) + DebugProcedure(base + 8, "x"), {}, true},
      {"procedure", DebugProcedure(base + 8, "second"), {{16, data_Address}, {32, data_String}},
       false},
      {"low-level symbols", section, {{8, data_Address}, {36, data_Word}, {52, data_Word},
                                      {56, data_String}}, false},
      {"file information", file_info, {{20, data_Word}, {36, data_Address}, {44, data_Byte},
                                       {48, data_Word}}, false},
      {"struct with a huge field count", struct_huge, {{4, data_Word}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tracefix::LoadBytes(code + c.items, base);
    AnalyseDebug(area, static_cast<uint32_t>(c.items.size()));
    AnalyseStack(0);
    if (c.nothing_marked) {
      // The zero length must stop the walk at the first item. The well-formed procedure placed
      // behind it is then not reached, and the code it names stays untraced.
      for (uint32_t a = area; a < info.limit - 4; a += 4) EXPECT_FALSE(UseOf(a)->is_data) << a;
      EXPECT_FALSE(UseOf(base + 8)->is_code);
    } else {
      EXPECT_EQ(UseOf(area)->construct, constr_DebugData);
      EXPECT_TRUE(UseOf(area)->first);
    }
    for (const auto& [offset, datatype] : c.datatypes)
      EXPECT_EQ(UseOf(area + offset)->datatype, datatype) << offset;
    if (std::string(c.what) == "procedure") {
      EXPECT_TRUE(UseOf(base + 8)->function);
      EXPECT_TRUE(UseOf(base + 8)->is_code);
    }
    if (std::string(c.what) == "low-level symbols") {
      EXPECT_EQ(info.obj_strt, area + 52);
      EXPECT_EQ(UseOf(area + 36)->construct, constr_DebugSymbolTable);
      EXPECT_EQ(UseOf(area + 52)->construct, constr_DebugStringTable);
    }
    tracefix::Release();
  }
}

// ---------------------------------------------------------------------------------------
// SharedCLibrary

TEST(ScrivletSharedCLibrary, StubsRolesAndCalls) {
  TraceImage img("clib_stubs");
  img.Capture();
  TraceFrom(0x8000);
  EXPECT_EQ(info.apcs, 1u);
  EXPECT_EQ(info.code32, 1u);  // LibInitAPCS_32
  // The kernel chunk of 50 entries: the first 48 named, the last two unknown.
  const uint32_t kernel = img.Sym("kernel");
  // Roles run from 153 for entry 0 to 200 for entry 47. Entries 48 and 49 share 201, the role for
  // functions without a known name.
  for (uint32_t n = 0; n < 50; ++n) {
    const MemUse& m = *UseOf(kernel + 4 * n);
    EXPECT_TRUE(m.is_code) << n;
    EXPECT_TRUE(m.function) << n;
    EXPECT_EQ(m.construct, constr_SharedCLib) << n;
    EXPECT_EQ(m.codeinfo, n < 48 ? 153 + n : 201u) << n;
  }
  EXPECT_EQ(img.At("count").codeinfo, 224u);
  EXPECT_EQ(img.At("abort").codeinfo, 272u);
  EXPECT_EQ(img.At("stubs").construct, constr_SCLStubChunk);
  EXPECT_EQ(UseOf(img.Sym("stubs") + 4)->datatype, data_RelocAddress);
  // Two chunk descriptions of five words each fill the first 40 bytes, so the word that ends the
  // list is at stubs + 40.
  EXPECT_EQ(UseOf(img.Sym("stubs") + 40)->construct, constr_SCLStubChunk);  // the -1
  EXPECT_EQ(img.At("static").datatype, data_SCLStatic);
  // _count takes one inline word; abort under a condition leaves the path open;
  // _kernel_raise_error marks the error block at R0.
  EXPECT_TRUE(img.At("count_word").is_data);
  EXPECT_FALSE(img.At("count_word").is_code);
  EXPECT_TRUE(UseOf(img.Sym("count_word") + 4)->is_code);
  EXPECT_TRUE(img.At("after_abort").is_code);
  EXPECT_EQ(img.At("error").construct, constr_ErrorBlock);
}

TEST(ScrivletSharedCLibrary, TheStaticDataEndDecidesWhetherTheImageGrows) {
  struct Case {
    uint32_t numerator;  // the static data end, in halves of the image limit
    bool terminated;
    bool grows;
  };
  // Without its terminator the list is followed to the image end, and no further.
  const Case cases[] = {{3, true, true}, {6, true, false}, {6, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + (c.terminated ? "" : " unterminated"));
    TraceImage img("clib_apcsr");
    // The limit is saved before the trace because the trace itself may raise info.limit.
    const uint32_t limit = info.limit;
    // With a limit of 0x8200, numerator 3 gives an end of 0xC300 and 6 gives 0x18600. The product
    // is formed in 64 bits so that it cannot overflow, and the result is rounded down to a word
    // boundary.
    const uint32_t end = static_cast<uint32_t>(uint64_t{limit} * c.numerator / 2) & ~3u;
    // The image is patched in memory, by word index from the base, and this must happen before the
    // trace reads the stub list.
    info.words[(img.Sym("static_end") - info.base) / 4] = end;
    if (!c.terminated) info.words[(img.Sym("terminator") - info.base) / 4] = 0;
    TraceFrom(0x8000);
    EXPECT_EQ(info.apcs, 1u);
    EXPECT_EQ(info.code32, 0u);  // LibInitAPCS_R
    EXPECT_EQ(info.limit, c.grows ? end : limit);
    if (c.grows) {
      // A grown image ends exactly at the static data end. Its last word is the end marker and the
      // word before it is static data.
      EXPECT_EQ(UseOf(end - 8)->datatype, data_SCLStatic);
      EXPECT_EQ(UseOf(end - 4)->construct, constr_EndOfFile);
      EXPECT_EQ(img.At("vector").codeinfo, 202u);
    }
  }
}

TEST(ScrivletSharedCLibrary, AModuleWithoutARelocationTableKeepsTheDefaultOffset) {
  TraceImage img("module_ro4");
  img.Capture();
  info.file_type = FILETYPE_MODULE;
  // The offset is cleared first, so the 0x8000 found afterwards can only have been set by the
  // call.
  info.reloc_offset = 0;
  AnalyseModReloc();
  EXPECT_EQ(info.reloc_offset, 0x8000u);
  EXPECT_NE(img.Text().find("WARNING: C module relocation table not found, assuming &8000"),
            std::string::npos);
}

}  // namespace
