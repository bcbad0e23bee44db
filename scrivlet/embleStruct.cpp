// The listing walker and the structure annotators.
#include "scrivlet/embleStruct.h"

#include <string>

#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/instructions.h"

namespace {

bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

int FileCoreDescriptor(uint32_t address) {
  static const char* const comments[4] = {
      "FileCore Descriptor: Filing System title", "FileCore Descriptor: Boot text",
      "FileCore Descriptor: DiscOp Entry", "FileCore Descriptor: MiscOp Entry"};
  EmbleBytes(address, "FileCore Descriptor: Flags and FS number");
  for (uint32_t i = 0; i < 4 && InImage(address + 4 * (i + 1)); ++i)
    EmbleAddr(address + 4 * (i + 1), 1, comments[i]);
  return 20;
}

int ScaleFactors(uint32_t address) {
  static const char* const comments[4] = {"Scale Factor: X multiplier",
                                          "Scale Factor: Y multiplier",
                                          "Scale Factor: X divisor", "Scale Factor: Y divisor"};
  for (uint32_t i = 0; i < 4 && InImage(address + 4 * i); ++i) {
    char empty[64] = "";
    EmbleLine(address + 4 * i, empty, comments[i]);
  }
  return 16;
}

int BranchTable(uint32_t address) {
  uint32_t a = address;
  for (uint32_t n = 0; InImage(a) && UseOf(a)->construct == constr_BranchTable; ++n, a += 4) {
    std::string prefix = "Branch Table Offset ";
    if (n < 10)
      prefix += std::to_string(n);
    else
      prefix += std::string(chars['&']) + HexText("%X", n);
    prefix += ", ";
    EmbleCode(a, UseOf(a), prefix.c_str());
  }
  return static_cast<int>(a - address);
}

int SharedCLibEntry(uint32_t address) {
  const MemUse* m = UseOf(address);
  std::string comment = constructs[constr_SharedCLib];
  if (m != nullptr && m->codeinfo < code__MAX) comment += codeinfo[m->codeinfo];
  EmbleText(address, Mnemonic(ListWord(address), address), comment.c_str());
  return 4;
}

// One position of the walk; returns the bytes listed.
int EmbleAt(uint32_t pos) {
  const MemUse* m = UseOf(pos);
  switch (m->construct) {
    case constr_StaticData: return EmbleExtention(pos);
    case constr_EndOfFile:
      if (info.asm_form) AssLine(pos, " ", "");
      return 4;
    case constr_ResourceFSFile: return EmbleResourceFS(pos);
    case constr_WimpBBox:
    case constr_WimpRedrawBlock:
    case constr_WimpOpenWindowBlock:
    case constr_WimpWindowStateBlock:
    case constr_WimpWindowBlock: return EmbleWimpWindow(pos, m->construct);
    case constr_WimpIconBlock: return EmbleWimpIcon(pos);
    case constr_WimpMenuBlock: return EmbleWimpMenu(pos);
    case constr_WimpMessageBlock: return EmbleWimpMessage(pos);
    case constr_ToolboxEventBlock: return EmbleToolboxEvent(pos);
    case constr_ToolboxIdBlock: return EmbleToolboxIDBlock(pos);
    case constr_ToolboxGadget: return EmbleToolboxGadget(pos);
    case constr_ToolboxShortCut: return EmbleToolboxShortCut(pos);
    case constr_FileCoreDescriptor: return FileCoreDescriptor(pos);
    case constr_SpriteArea: return EmbleSpriteArea(pos);
    case constr_ScaleFactors: return ScaleFactors(pos);
    case constr_ModeDescriptor: return EmbleModeDescriptor(pos);
    case constr_MessageTransMenu: return EmbleMessageTransMenu(pos);
    case constr_ColourPickerBlock: return EmbleColourPickerBlock(pos);
    case constr_ColourModelBlock: return EmbleColourModelBlock(pos);
    case constr_AIFHeader: return EmbleAifHeader(pos);
    case constr_ModuleHeader: return EmbleModuleHeader(pos);
    case constr_UtilityHeader: return EmbleUtilityHeader(pos);
    case constr_ChunkFileHeader: return EmbleChunkFileHeader(pos);
    case constr_ObjHead: return EmbleObjHeadChunk(pos);
    case constr_ObjAreaReloc: return EmbleObjAreaReloc(pos);
    case constr_ObjSymt: return EmbleObjSymt(pos);
    case constr_LibDiry:
    case constr_OflSymt: return EmbleLibDiryChunk(pos, m->construct);
    case constr_LibTime:
    case constr_OflTime: return EmbleLibTime(pos, m->construct);
    case constr_CommandTable: return EmbleModuleCommandTable(pos);
    case constr_ServiceTable: return EmbleModuleServiceTable(pos);
    case constr_SWITable: return EmbleModuleSwiTable(pos);
    case constr_BranchTable: return BranchTable(pos);
    case constr_JumpTable: return EmbleJumpTable(pos);
    case constr_DebugData: return EmbleDebugData(pos);
    case constr_DebugSymbolTable: return EmbleDebugSymt(pos);
    case constr_SCLStubChunk: return EmbleSclStub(pos);
    case constr_SCLLanguageBlock: return EmbleSclLang(pos);
    case constr_SharedCLib: return SharedCLibEntry(pos);
    case constr_ELFHeader: return EmbleElfHeader(pos);
    case constr_ProgramHeader: return EmbleElfProgramHeader(pos);
    case constr_SectionHeader: return EmbleElfSectionHeader(pos);
    case constr_StaticSymbolTable:
    case constr_DynamicSymbolTable: return EmbleElfSymbolTable(pos, m->construct);
    case constr_RelocationTable:
    case constr_RelocationATable: return EmbleElfRelocationTable(pos, m->construct);
    case constr_DynamicSection: return EmbleElfDynamic(pos);
    case constr_ARHeader: return EmbleArHeader(pos);
    case constr_ARSymbolTable: return EmbleArSymtab(pos);
    default:
      break;
  }
  return m->is_data ? EmbleData(pos, m) : EmbleCode(pos, m, nullptr);
}

}  // namespace

void Emble() {
  uint32_t pos = info.base;
  while (pos >= info.base && pos < info.limit) {
    const MemUse* m = UseOf(pos);
    if (m == nullptr) break;
    int listed;
    if ((pos & 3) != 0 && !(m->is_data && IsStringType(m->datatype))) {
      // Only strings start inside a word; list the rest of the word as bytes.
      listed = AssBytes(pos, 4 - (pos & 3), nullptr);
    } else {
      listed = EmbleAt(pos);
    }
    // An annotator may return 0 (or nonsense) for a damaged structure: always move on,
    // never backwards and never past the end of the address space.
    uint32_t step = listed > 0 ? static_cast<uint32_t>(listed) : 4 - (pos & 3);
    if (!info.asm_form) step = ((pos + step + 3) & ~3u) - pos;
    uint32_t next = pos + step;
    if (next <= pos) break;
    pos = next;
  }
}

// Structure annotators still to be written: each lists the structure's words one at a time
// as ordinary code or data.
int EmbleExtention(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleResourceFS(uint32_t address) { return EmblePlain(address); }       // stand-in
int EmbleWimpWindow(uint32_t address, uint32_t) { return EmblePlain(address); }  // stand-in
int EmbleWimpIcon(uint32_t address) { return EmblePlain(address); }         // stand-in
int EmbleWimpMenu(uint32_t address) { return EmblePlain(address); }         // stand-in
int EmbleWimpMessage(uint32_t address) { return EmblePlain(address); }      // stand-in
int EmbleToolboxEvent(uint32_t address) { return EmblePlain(address); }     // stand-in
int EmbleToolboxIDBlock(uint32_t address) { return EmblePlain(address); }   // stand-in
int EmbleToolboxGadget(uint32_t address) { return EmblePlain(address); }    // stand-in
int EmbleToolboxShortCut(uint32_t address) { return EmblePlain(address); }  // stand-in
int EmbleSpriteArea(uint32_t address) { return EmblePlain(address); }       // stand-in
int EmbleModeDescriptor(uint32_t address) { return EmblePlain(address); }   // stand-in
int EmbleMessageTransMenu(uint32_t address) { return EmblePlain(address); } // stand-in
int EmbleColourPickerBlock(uint32_t address) { return EmblePlain(address); }  // stand-in
int EmbleColourModelBlock(uint32_t address) { return EmblePlain(address); }   // stand-in
int EmbleJumpTable(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleDebugData(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleDebugSymt(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleSclStub(uint32_t address) { return EmblePlain(address); }          // stand-in
int EmbleSclLang(uint32_t address) { return EmblePlain(address); }          // stand-in
