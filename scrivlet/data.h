// The analyser's shared records and name tables.
//
// Everything the analyser learns about one input file lives in three shapes: the global
// context `info`, one `MemUse` record per 32-bit word of the loaded image, and the
// `DecodedInstr` record the decoder fills for any word. The constant tables below are the
// vocabulary those records index. The program is single-threaded; every module reads and
// writes these records directly.
#pragma once

#include <cstdint>
#include <cstdio>

struct AnalysisState;  // the tracer's per-instruction state (analyse.h)

// ---------------------------------------------------------------------------------------
// Per-word analysis record. Record n describes the image word at info.base + 4n.
struct MemUse {
  // construct
  uint8_t construct;          // index into `constructs` (0 none)
  // access flags
  uint8_t first : 1;          // first word of that construct
  uint8_t loaded : 1;         // code reads this word
  uint8_t stored : 1;         // code writes this word
  uint8_t rw_area : 1;        // word lies in a read/write area
  uint8_t referenced : 4;     // bit n: byte n is the target of an address found in the image
  // class flags
  uint8_t surmised : 2;       // pass (0-3) that first classified the word
  uint8_t is_code : 1;
  uint8_t is_data : 1;
  uint8_t : 4;
  // role
  uint16_t codeinfo : 9;      // index into `codeinfo`
  uint16_t label : 1;         // target of a branch
  uint16_t entry : 1;         // entry point given by the file's structure
  uint16_t function : 1;      // starts a function
  uint16_t end_function : 1;  // returns from a function
  uint16_t ends : 1;          // the code path ends here unconditionally
  uint16_t exits : 1;         // ends the program
  uint16_t dynamic_branch : 1;
  // warning flags
  uint8_t guarded26 : 1;
  uint8_t guarded_arch : 1;
  uint8_t want_nop : 1;
  uint8_t swi_after_cdp : 1;
  uint8_t uses_banked : 1;
  uint8_t preserves_flags : 1;
  uint8_t alters_flags : 1;
  uint8_t cond_after_call : 1;
  // second warning flags
  uint8_t cond_mismatch : 1;
  uint8_t psr_in_address : 1;
  uint8_t pc_top_bit : 1;
  uint8_t : 5;
  // data word
  uint32_t datatype : 24;     // index into `datatypes`
  uint32_t bytes : 4;         // bit n: byte n accessed as a byte or halfword datum
  uint32_t array : 1;
  uint32_t : 3;
  // timing (only with a target processor)
  uint8_t cycles;             // cycles of the instruction traced just before this one
  uint8_t latency : 4;        // interlock stall cycles before this instruction
  uint8_t stall_reg : 4;      // register whose late result causes the stall
};

// ---------------------------------------------------------------------------------------
// Instruction classes of the decoder.
enum InstrClass : uint32_t {
  DP = 0,    // data processing
  PSR = 1,   // MRS/MSR
  DSP = 2,   // saturating and signed multiply forms
  Misc = 3,  // BX, BLX, CLZ, BKPT
  MUL = 4,   // multiply and long multiply
  SDS = 5,   // swap
  SDT = 6,   // single data transfer
  SDT2 = 7,  // halfword, signed byte and doubleword transfers
  BDT = 8,   // block transfer
  BRA = 9,   // branch
  CDO = 11,  // coprocessor data operation
  CDT = 12,  // coprocessor data transfer
  CRT = 13,  // coprocessor register transfer
  SWI = 14,
};

// Caution bits of DecodedInstr::cautions.
enum Caution : uint32_t {
  caution_WritebackPC = 1u << 0,
  caution_BaseInListWriteback = 1u << 1,
  caution_WritebackRdIsRn = 1u << 2,
  caution_WritebackRnIsRm = 1u << 3,
  caution_WritebackAndHat = 1u << 4,
  caution_WritebackPreload = 1u << 5,
  caution_RmIsPC = 1u << 6,
  caution_DoubleRd = 1u << 7,
  caution_CoprocUnindexedDown = 1u << 8,
  caution_PCByteTransfer = 1u << 9,
  caution_PCOperand = 1u << 10,
  caution_SameRegisters = 1u << 11,
  caution_StrongArmDoubleExec = 1u << 12,
  caution_MsrImmediateFields = 1u << 13,
  caution_SbzNotZero = 1u << 14,
  caution_SboNotOne = 1u << 15,
  caution_Unconditional = 1u << 16,
};

// Bits of DecodedInstr::operand.
enum OperandBits : uint8_t {
  operand_PsrWithPC = 1u << 0,
  operand_Shifted = 1u << 1,
  operand_ShiftByRegister = 1u << 2,
  operand_Immediate = 1u << 3,
  operand_Offset = 1u << 4,
  operand_Target = 1u << 5,
  operand_BadTarget = 1u << 6,
};

// One decoded word.
struct DecodedInstr {
  uint32_t cautions : 17;    // Caution bits
  uint32_t : 3;
  uint32_t valid : 1;        // the word decoded as an instruction
  uint32_t only26 : 1;       // 26-bit only (or condition NV)
  uint32_t : 10;
  uint8_t regs_used : 4;     // bit 0 Rd, 1 Rn, 2 Rm, 3 Rs
  uint8_t flags_set : 4;     // bit 0 V, 1 C, 2 Z, 3 N
  uint8_t operand;           // OperandBits
  uint32_t iclass;           // InstrClass
  uint32_t opcode;           // opcode within the class
  uint32_t arch;             // `architectures` index of the first architecture with it
  uint32_t cond;             // condition field 0-15
  uint32_t rd;               // Rd; for LDM/STM the register list
  uint32_t rn, rm, rs;
  uint32_t value;            // target, immediate, signed offset or SWI number
};

// ---------------------------------------------------------------------------------------
// Input kinds held in Info::file_type besides RISC OS file types.
constexpr uint32_t FILETYPE_AIF = 0xFF8;
constexpr uint32_t FILETYPE_MODULE = 0xFFA;
constexpr uint32_t FILETYPE_UTILITY = 0xFFC;
constexpr uint32_t FILETYPE_ELF = 0xE1F;
constexpr uint32_t FILETYPE_AOF = 0x10001;
constexpr uint32_t FILETYPE_ALF = 0x10002;
constexpr uint32_t FILETYPE_AR = 0x10003;
constexpr uint32_t FILETYPE_RAW = 0xFFFFFFFF;

// Output formats (Info::format).
enum Format : uint32_t { format_Text = 0, format_XML = 1, format_HTML = 2, format_File = 3 };

// Target processors (Info::target).
enum Target : uint32_t { target_None = 0, target_ARM7 = 1, target_ARM9 = 2, target_StrongARM = 3,
                         target_XScale = 4 };

// The global context of one run.
struct Info {
  uint32_t help;
  uint32_t verbose;
  uint32_t disassemble;
  uint32_t assemble;
  uint32_t force_apcs;
  uint32_t force_std;
  uint32_t statistics;
  uint32_t list_symbols;
  uint32_t format;           // Format
  uint32_t trace_code;       // -xc address, all ones when not given
  uint32_t trace_data;       // -xd address, all ones when not given
  uint32_t trace_regs;
  uint32_t apcs;             // APCS register names apply
  uint32_t code32;           // the image is 32-bit code
  uint32_t relocatable;      // data words are never taken as addresses
  uint32_t obj_head, obj_area, obj_symt, obj_strt;
  uint32_t elf_type, elf_header, elf_shdrs, elf_shentsize;
  uint32_t elf_symtab, elf_symtab_size, elf_dynsym, elf_dynsym_size;
  uint32_t elf_reloc, elf_reloc_size, elf_strtab, elf_shstrtab, elf_dynstr;
  const char* in_name;       // input file name
  uint32_t file_type;        // RISC OS file type or FILETYPE_AOF/ALF/AR/RAW
  uint32_t base;             // image address of the first loaded byte
  uint32_t exec;             // entry address
  uint32_t limit;            // base + size
  uint32_t reloc_offset;     // subtracted from "Relocated Address" words read as addresses
  uint32_t debug_item;
  uint32_t size;             // bytes in the code area (a whole number of words)
  uint32_t target;           // Target
  const char* out_name;      // -o file name, null for standard output
  uint32_t out_type;         // RISC OS file type of the output file
  FILE* out;                 // the output stream
  uint8_t* code;             // the code area, owned here
  uint32_t* words;           // the same area as little-endian words
  MemUse* memuse;            // size / 4 records, owned here
  uint32_t pass;             // analysis pass 0-3
  uint32_t warnings;
  uint32_t asm_form;         // addresses print in assembler form
  uint32_t labels_ready;     // the address stack holds the sorted label list
  uint32_t* addr_stack;
  int32_t addr_max;
  int32_t addr_top;          // -1 when empty
  AnalysisState** state_stack;
  int32_t state_max;
  int32_t state_top;         // -1 when empty
};

extern Info info;

// Sets every field of `info` to its starting value (all 0, except trace_code, trace_data,
// addr_top and state_top all ones and out_type 0xFFF). Does not release anything.
void InitInfo();

// ---------------------------------------------------------------------------------------
// Table bounds: each table has its null terminator at its bound.
enum : int {
  reg__MAX = 18,
  fpreg__MAX = 16,
  cond__MAX = 16,
  shift__MAX = 5,
  dpop__MAX = 16,
  psr__MAX = 32,
  bdt__MAX = 16,
  fpprec__MAX = 5,
  fpround__MAX = 4,
  fpopcode__MAX = 32,
  fprtops__MAX = 16,
  arch__MAX = 7,
  debug__MAX = 18,
  data__MAX = 23,
  constr__MAX = 78,
  tag__MAX = 69,
  code__MAX = 390,
  chars__MAX = 256,
};

// Architectures (DecodedInstr::arch).
enum Arch : uint32_t { arch_ARMv2, arch_ARMv3, arch_ARMv3M, arch_ARMv4, arch_ARMv4T, arch_ARMv5T,
                       arch_ARMv5TE };

// Data types (MemUse::datatype); a higher index takes precedence.
enum DataType : uint32_t {
  data_Word0 = 0, data_Word = 1, data_HalfWord = 2, data_Byte = 3, data_Time5 = 4,
  data_SCLStatic = 5, data_Float = 6, data_Double = 7, data_Extended = 8, data_Packed = 9,
  data_ExtPacked = 10, data_Size = 11, data_Offset = 12, data_RelOffset = 13, data_Address = 14,
  data_RelocAddress = 15, data_String = 16, data_BasicString = 17, data_InlineString = 18,
  data_Symbol = 19, data_SymbolWord = 20, data_Semaphore = 21, data_LinkerReloc = 22,
};

// Constructs (MemUse::construct); a higher index takes precedence.
enum Construct : uint32_t {
  constr_None, constr_StaticData, constr_EndOfFile, constr_RWAreaStart, constr_ResourceFSFile,
  constr_WimpMessageList, constr_WimpPollBlock, constr_WimpPollWord, constr_WimpBBox,
  constr_WimpWindowHandle, constr_WimpIconHandle, constr_WimpRedrawBlock,
  constr_WimpOpenWindowBlock, constr_WimpWindowStateBlock, constr_WimpWindowBlock,
  constr_WimpIconBlock, constr_WimpMenuBlock, constr_WimpMessageBlock, constr_ToolboxEventList,
  constr_ToolboxEventBlock, constr_ToolboxIdBlock, constr_ToolboxGadget, constr_ToolboxShortCut,
  constr_FSInfoBlock, constr_ImageFSInfoBlock, constr_FileCoreDescriptor,
  constr_FileCorePrivateWord, constr_ErrorBlock, constr_ErrorBuffer, constr_RegisterSaveBlock,
  constr_SpriteArea, constr_ScaleFactors, constr_VduVariableList, constr_ModeDescriptor,
  constr_SockAddr, constr_MessageTransDescriptor, constr_MessageTransMenu,
  constr_ColourPickerBlock, constr_ColourModelBlock, constr_AIFHeader, constr_ModuleHeader,
  constr_UtilityHeader, constr_ChunkFileHeader, constr_ObjHead, constr_ObjAreaStart,
  constr_ObjAreaReloc, constr_ObjIdfn, constr_ObjSymt, constr_ObjStrt, constr_LibDiry,
  constr_LibTime, constr_LibVrsn, constr_OflSymt, constr_OflTime, constr_CommandTable,
  constr_ServiceTable, constr_SWITable, constr_ModuleFlags, constr_BranchTable,
  constr_JumpTable, constr_DebugData, constr_DebugSymbolTable, constr_DebugStringTable,
  constr_SCLStubChunk, constr_SCLLanguageBlock, constr_SharedCLib, constr_ELFHeader,
  constr_ProgramHeader, constr_SectionHeader, constr_StaticSymbolTable,
  constr_DynamicSymbolTable, constr_StringTable, constr_RelocationTable,
  constr_RelocationATable, constr_HashTable, constr_DynamicSection, constr_ARHeader,
  constr_ARSymbolTable,
};
static_assert(constr_ARSymbolTable + 1 == constr__MAX);

// A few code roles (MemUse::codeinfo) named by the file-kind analysers and listings.
enum CodeInfo : uint32_t {
  code_None = 0,
  code_MainEntry = 5,
  code_AOFFunction = 25,
  code_ELFEntry = 26,
  code_StaticFunction = 27,
  code_DynamicFunction = 28,
  code_KernelFirst = 153,
  code_UnknownKernel = 201,
  code_CLibFirst = 202,
  code_UnknownCLib = 387,
  code_StackedPCv3 = 388,
  code_StackedPCv4 = 389,
};

// Output tag identifiers: each element has an opening (even) and closing (odd) text.
enum Tag : int {
  tag_DOC1, tag_DOC2, tag_DISS1, tag_DISS2, tag_DISSLINE1, tag_DISSLINE2, tag_ASM1, tag_ASM2,
  tag_ASMLINE1, tag_ASMLINE2, tag_STATS1, tag_STATS2, tag_STATSTITLE1, tag_STATSTITLE2,
  tag_STATSLINE1, tag_STATSLINE2, tag_STATSCOLUMNA1, tag_STATSCOLUMNA2, tag_STATSCOLUMNB1,
  tag_STATSCOLUMNB2, tag_STATSCOLUMNC1, tag_STATSCOLUMNC2, tag_WARNINGLINE1, tag_WARNINGLINE2,
  tag_ADDRESS1, tag_ADDRESS2, tag_LABEL1, tag_LABEL2, tag_ADDRLINK1, tag_ADDRLINK2, tag_CHARS1,
  tag_CHARS2, tag_CTRLCHAR1, tag_CTRLCHAR2, tag_MEMORY1, tag_MEMORY2, tag_INSTRUCTION1,
  tag_INSTRUCTION2, tag_OPCODE1, tag_OPCODE2, tag_DIRECTIVE1, tag_DIRECTIVE2, tag_CONDITION1,
  tag_CONDITION2, tag_MODIFIER1, tag_MODIFIER2, tag_REGISTER1, tag_REGISTER2, tag_REGLIST1,
  tag_REGLIST2, tag_SHIFT1, tag_SHIFT2, tag_SWI1, tag_SWI2, tag_NUMBER1, tag_NUMBER2,
  tag_STRING1, tag_STRING2, tag_COMMENTA1, tag_COMMENTA2, tag_COMMENTB1, tag_COMMENTB2,
  tag_COMMENTC1, tag_COMMENTC2, tag_COMMENTD1, tag_COMMENTD2, tag_COMMENTE1, tag_COMMENTE2,
  tag__COUNT,  // 68 identifiers; built-in tables hold one further empty text
};
static_assert(tag__COUNT + 1 == tag__MAX);

// ---------------------------------------------------------------------------------------
// Name tables. Each ends with a null entry at its bound.
extern const char* const regnames[reg__MAX + 1];
extern const char* const apcs_regnames[reg__MAX + 1];
extern const char* const fpreg[fpreg__MAX + 1];
extern const char* const op_conds[cond__MAX + 1];
extern const uint32_t condflags[cond__MAX];
extern const char* const op_shift[shift__MAX + 1];
extern const char* const op_codes[dpop__MAX + 1];
extern const char* const op_psr[psr__MAX + 1];
extern const char* const bdt_modes[bdt__MAX + 1];
extern const char* const fp_prec[fpprec__MAX + 1];
extern const uint32_t fp_prec_len[fpprec__MAX];
extern const char* const fp_round[fpround__MAX + 1];
extern const char* const fp_ops[fpopcode__MAX + 1];
extern const char* const fp_rtops[fprtops__MAX + 1];
extern const float fp_consts[8];
extern const char* const architectures[arch__MAX + 1];
extern const char* const debug_codes[debug__MAX + 1];
extern const char* const datatypes[data__MAX + 1];
extern const int32_t datasizes[data__MAX + 1];  // bytes per entry, then -1
extern const char* const constructs[constr__MAX + 1];
extern const char* const tag_names[tag__MAX + 1];
extern const char* const codeinfo[code__MAX + 1];

// Output vocabularies: tag tables (opening and closing texts by Tag) and character tables
// (output text of each byte value).
extern const char* const texttags[tag__MAX + 1];
extern const char* const xmltags[tag__MAX + 1];
extern const char* const htmltags[tag__MAX + 1];
extern const char* const textchars[chars__MAX + 1];
extern const char* const xmlchars[chars__MAX + 1];
extern const char* const htmlchars[chars__MAX + 1];

// The tables in use, chosen by the driver: register names, tags, characters.
extern const char* const* reg;
extern const char* const* tags;
extern const char* const* chars;
// Markup-scanning characters of the markup formats (the first character of each counts;
// entity_start may have a second).
extern const char* tag_start;
extern const char* tag_end;
extern const char* nontag_ignore;
extern const char* entity_start;
extern const char* entity_end;

// The address formatter used by the mnemonic code; the driver installs AddressLink.
using MakeAddressFn = const char* (*)(uint32_t address);
extern MakeAddressFn Mnem_MakeAddress;

// ---------------------------------------------------------------------------------------
// Address stack (32-bit values, listing side only). Grows by 16384 entries; a failed
// growth ends the program with status 1.
void PushAddr(uint32_t value);
// Pops the top value, or all ones when the stack is empty.
uint32_t PullAddr();
// Makes room for one more entry on the states stack (growing it as the address stack
// grows) and returns the index the next push takes; the tracer stores its state there.
int32_t ReserveState();
// Releases both stacks' storage and leaves them empty (states still on the states stack
// are not released one by one).
void FreeStacks();

// The MemUse record of an image address, or null outside the image.
MemUse* UseOf(uint32_t address);
// The word at an image address (0 outside the image); a "Relocated Address" word is
// returned minus info.reloc_offset. Unaligned addresses read the word that holds them.
uint32_t GetAddr(uint32_t address);
// True for the string data types.
bool IsStringType(uint32_t datatype);

// Checks that every table ends with its terminator at its bound; a failed check prints the
// failed condition and aborts.
void CheckData();
// One check of CheckData: `text` names the failed condition.
void CheckTable(const void* entry_at_bound, const char* text);
