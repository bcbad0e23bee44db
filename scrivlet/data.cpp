// The analyser's records, name tables and output vocabularies.
#include "scrivlet/data.h"

#include <cstdlib>
#include <cstring>

#include "scrivlet/analyse.h"
#include "scrivlet/os.h"
#include "scrivlet/Scrivlet.h"

Info info;

// The pointer itself can be changed while the names stay constant. apcs_regnames has the same
// length and order, so either table can stand here without any change to the index.
const char* const* reg = regnames;
// Change this together with chars: some entries of htmlchars contain SPAN markup and entities,
// which make sense only inside the document that htmltags opens.
const char* const* tags = texttags;
const char* const* chars = textchars;
const char* tag_start = "";
const char* tag_end = "";
const char* nontag_ignore = "";
const char* entity_start = "";
const char* entity_end = "";
// Null until something assigns it, so it has to be set or tested before a call is made through it.
MakeAddressFn Mnem_MakeAddress = nullptr;

// Puts info back to its starting state. The assignment overwrites the stack pointers without
// freeing them, so if stacks are held, FreeStacks has to run first.
void InitInfo() {
  info = Info{};
  // The settings from here on differ from a fresh Info on purpose, so they must follow the
  // assignment, which would otherwise wipe them.
  info.trace_code = 0xFFFFFFFF;
  info.trace_data = 0xFFFFFFFF;
  info.out_type = 0xFFF;
  // A top is the index of the last used entry, not a count. An empty stack is therefore -1; a top
  // of 0 would claim one entry.
  info.addr_top = -1;
  info.state_top = -1;
  ForgetStringScans();
}

// ---------------------------------------------------------------------------------------
// Name tables

const char* const regnames[reg__MAX + 1] = {
    "R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12",
    "R13", "R14", "PC", "CPSR", "SPSR", nullptr};

// Row for row the same registers as regnames under their procedure call standard names: index 13
// is R13 there and sp here, and 16 and 17 are the status registers in both.
const char* const apcs_regnames[reg__MAX + 1] = {
    "a1", "a2", "a3", "a4", "v1", "v2", "v3", "v4", "v5", "v6", "sl", "fp", "ip",
    "sp", "lr", "pc", "cpsr", "spsr", nullptr};

// The eight names appear twice so that a four-bit field can be used unmasked: index 10 gives F2,
// just as index 2 does.
const char* const fpreg[fpreg__MAX + 1] = {
    "F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", nullptr};

// Indexed by the top four bits of an ARM instruction: 0x1A000000 >> 28 is 1, giving NE. Row 14
// (always) is empty text because that condition is normally written without a suffix; it is not
// the end of the table, which is the null.
const char* const op_conds[cond__MAX + 1] = {
    "EQ", "NE", "CS", "CC", "MI", "PL", "VS", "VC",
    "HI", "LS", "GE", "LT", "GT", "LE", "", "NV", nullptr};

// PSR flag bits each condition reads.
const uint32_t condflags[cond__MAX] = {
    0x40000000, 0x40000000, 0x20000000, 0x20000000, 0x80000000, 0x80000000,
    0x10000000, 0x10000000, 0x60000000, 0x60000000, 0x90000000, 0x90000000,
    0xD0000000, 0xD0000000, 0, 0xF0000000};

// Rows 0 to 3 follow the two-bit shift type of the instruction. RRX has no type code of its own,
// since ARM encodes it as ROR by an immediate 0, so a decoder has to pick row 4 explicitly.
const char* const op_shift[shift__MAX + 1] = {"LSL", "LSR", "ASR", "ROR", "RRX", nullptr};

// Indexed by bits 24 to 21 of a data processing instruction. For 0xE3A00000 those bits are 1101,
// or 13, which gives MOV. Rows 8 to 11 are the operations that only set flags and have no
// destination register.
const char* const op_codes[dpop__MAX + 1] = {
    "AND", "EOR", "SUB", "RSB", "ADD", "ADC", "SBC", "RSC",
    "TST", "TEQ", "CMP", "CMN", "ORR", "MOV", "BIC", "MVN", nullptr};

// Index = field mask (c 1, x 2, s 4, f 8) * 2 + SPSR bit.
const char* const op_psr[psr__MAX + 1] = {
    "CPSR", "SPSR", "CPSR_c", "SPSR_c", "CPSR_x", "SPSR_x", "CPSR_cx", "SPSR_cx",
    "CPSR_s", "SPSR_s", "CPSR_cs", "SPSR_cs", "CPSR_xs", "SPSR_xs", "CPSR_cxs", "SPSR_cxs",
    "CPSR_f", "SPSR_f", "CPSR_cf", "SPSR_cf", "CPSR_xf", "SPSR_xf", "CPSR_cxf", "SPSR_cxf",
    "CPSR_sf", "SPSR_sf", "CPSR_csf", "SPSR_csf", "CPSR_xsf", "SPSR_xsf", "CPSR_cxsf",
    "SPSR_cxsf", nullptr};

// Index = 8 when the base is R13, + 4 for a load, + P * 2 + U.
const char* const bdt_modes[bdt__MAX + 1] = {
    "DA", "IA", "DB", "IB", "DA", "IA", "DB", "IB",
    "ED", "EA", "FD", "FA", "FA", "FD", "EA", "ED", nullptr};

// The precision letters share their index with fp_prec_len, so a row added to one needs a row in
// the other.
const char* const fp_prec[fpprec__MAX + 1] = {"S", "D", "E", "P", "EP", nullptr};
// Bytes in memory for each precision, agreeing with the five floating point rows of datasizes.
// There is no terminator here, so the index must stay below fpprec__MAX.
const uint32_t fp_prec_len[fpprec__MAX] = {4, 8, 12, 12, 16};
// Row 0 is a single space, not empty text, so this mode still takes up one character.
const char* const fp_round[fpround__MAX + 1] = {" ", "P", "M", "Z", nullptr};

// Two halves of 16: rows 0 to 15 take two operands, rows 16 to 31 take one. The opcode field is
// four bits, so a one-operand instruction adds 16: opcode 4 is DVF in the first half and SQT, row
// 20, in the second. Unassigned codes hold empty text so that the first null is still the end.
const char* const fp_ops[fpopcode__MAX + 1] = {
    "ADF", "MUF", "SUF", "RSF", "DVF", "RDF", "POW", "RPW",
    "RMF", "FML", "FDV", "FRD", "POL", "", "", "",
    "MVF", "MNF", "ABS", "RND", "SQT", "LOG", "LGN", "EXP",
    "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "URD", "NRM", nullptr};

// Indexed by bits 23 to 20 of a register transfer instruction, the lowest being the load bit. The
// compares always have that bit set, which is why CMF, CNF, CMFE and CNFE sit on the odd rows 9,
// 11, 13 and 15 with empty rows between them.
const char* const fp_rtops[fprtops__MAX + 1] = {
    "FLT", "FIX", "WFS", "RFS", "WFC", "RFC", "", "",
    "", "CMF", "", "CNF", "", "CMFE", "", "CNFE", nullptr};

// Values of the eight immediate operands of the floating point instructions, picked by a three-bit
// field. The last two break the run of whole numbers: 6 means 0.5 and 7 means 10.
const float fp_consts[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 0.5f, 10.0f};

const char* const architectures[arch__MAX + 1] = {
    "ARMv2", "ARMv3", "ARMv3M", "ARMv4", "ARMv4T", "ARMv5T", "ARMv5TE", nullptr};

// The first and last text rows both read (Unknown), so code 0 and a code mapped to the last row
// still print something.
const char* const debug_codes[debug__MAX + 1] = {
    "(Unknown)", "Section", "Procedure Definition", "End Procedure", "Variable", "Type",
    "Struct", "Array", "Subrange", "Set", "File Information", "Contiguous Enumeration",
    "Discontiguous Enumeration", "Procedure Declaration", "Begin Naming Scope",
    "End Naming Scope", "Bitfield", "(Unknown)", nullptr};

// Rows run parallel to datasizes and follow the data_ values. A new type needs a row at the same
// place in both tables, and the string kinds must stay next to each other for IsStringType.
const char* const datatypes[data__MAX + 1] = {
    "Word", "Word", "Half word", "Byte accessed", "5 byte Time", "SCL static data", "Float",
    "Double", "Extended Float", "Packed Float", "Extended Packed Float", "Size", "Offset",
    "Relative Offset", "Address", "Relocated Address", "String", "BASIC string",
    "Inline string", "Symbol", "Symbol Word", "Semaphore", "Linker Relocated Data", nullptr};

// Size in bytes of each data type. 0 marks the four string kinds, whose length depends on their
// content, so 0 cannot also mark the end; that is why the last entry is -1. A caller that steps
// through memory by this size must handle 0 itself or it will not advance.
const int32_t datasizes[data__MAX + 1] = {
    4, 4, 2, 1, 1, 4, 4, 8, 12, 12, 16, 4, 4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, -1};

// Each non-empty name ends in a space so that further text can follow it directly. The first two
// rows are empty and must stay, because they keep the later rows at their index.
const char* const constructs[constr__MAX + 1] = {
    "", "", "End Of File ", "Read/Write Area Start ", "ResourceFS File ", "Wimp Message List ",
    "Wimp Poll Block ", "Wimp Poll Word ", "Wimp Bounding Box ", "Wimp Window Handle ",
    "Wimp Icon Handle ", "Wimp Redraw Block ", "Wimp Open Window Block ",
    "Wimp Window State Block ", "Wimp Window Block ", "Wimp Icon Block ", "Wimp Menu Block ",
    "Wimp Message Block ", "Toolbox Event List ", "Toolbox Event Block ",
    "Toolbox Object ID Block ", "Toolbox Gadget ", "Toolbox ShortCut ",
    "Filing System Info Block ", "Image Filing System Info Block ", "FileCore Descriptor Block ",
    "FileCore Private Word ", "Error Block ", "Error Buffer ", "Regsiter Save Block ",
    "Sprite Area ", "Scale Factors ", "VDU Variable List ", "Mode Descriptor ", "SockAddr ",
    "MessageTrans Descriptor ", "MessageTrans Menu ", "Colour Picker Block ",
    "Colour Model Block ", "AIF Header ", "Module Header ", "Transient Utility Header ",
    "Chunk File Header ", "OBJ_HEAD ", "OBJ_AREA Start ", "OBJ_AREA Relocation Data ",
    "OBJ_IDFN ", "OBJ_SYMT ", "OBJ_STRT ", "LIB_DIRY ", "LIB_TIME ", "LIB_VRSN ", "OFL_SYMT ",
    "OFL_TIME ", "Command Table ", "Service Table ", "SWI Table ", "Module flags ",
    "Branch Table ", "Jump Table ", "Debug Data ", "Debug Symbol Table ", "Debug String Table ",
    "SharedCLib Stub Chunk ", "SharedCLib Language Block ", "SharedCLib ", "ELF Header ",
    "Program Header ", "Section Header ", "Static Symbol Table ", "Dynamic Symbol Table ",
    "String Table ", "Relocation Table ", "RelocationA Table ", "Hash Table ",
    "Dynamic Section ", "AR Header ", "AR Symbol Table ",
    nullptr};

// Elements come in pairs, the opening at an even index and the closing at the next odd one:
// ADDRESS has 12 pairs before it, so it uses 24 and 25. texttags, xmltags and htmltags follow this
// order, and a new element needs its pair at the same place in all four tables.
const char* const tag_names[tag__MAX + 1] = {
    "tag_DOC1", "tag_DOC2", "tag_DISS1", "tag_DISS2", "tag_DISSLINE1", "tag_DISSLINE2",
    "tag_ASM1", "tag_ASM2", "tag_ASMLINE1", "tag_ASMLINE2", "tag_STATS1", "tag_STATS2",
    "tag_STATSTITLE1", "tag_STATSTITLE2", "tag_STATSLINE1", "tag_STATSLINE2",
    "tag_STATSCOLUMNA1", "tag_STATSCOLUMNA2", "tag_STATSCOLUMNB1", "tag_STATSCOLUMNB2",
    "tag_STATSCOLUMNC1", "tag_STATSCOLUMNC2", "tag_WARNINGLINE1", "tag_WARNINGLINE2",
    "tag_ADDRESS1", "tag_ADDRESS2", "tag_LABEL1", "tag_LABEL2", "tag_ADDRLINK1",
    "tag_ADDRLINK2", "tag_CHARS1", "tag_CHARS2", "tag_CTRLCHAR1", "tag_CTRLCHAR2",
    "tag_MEMORY1", "tag_MEMORY2", "tag_INSTRUCTION1", "tag_INSTRUCTION2", "tag_OPCODE1",
    "tag_OPCODE2", "tag_DIRECTIVE1", "tag_DIRECTIVE2", "tag_CONDITION1", "tag_CONDITION2",
    "tag_MODIFIER1", "tag_MODIFIER2", "tag_REGISTER1", "tag_REGISTER2", "tag_REGLIST1",
    "tag_REGLIST2", "tag_SHIFT1", "tag_SHIFT2", "tag_SWI1", "tag_SWI2", "tag_NUMBER1",
    "tag_NUMBER2", "tag_STRING1", "tag_STRING2", "tag_COMMENTA1", "tag_COMMENTA2",
    "tag_COMMENTB1", "tag_COMMENTB2", "tag_COMMENTC1", "tag_COMMENTC2", "tag_COMMENTD1",
    "tag_COMMENTD2", "tag_COMMENTE1", "tag_COMMENTE2", "", nullptr};

// Code roles: file-structure and SWI roles, then the SharedCLibrary kernel and C library
// entries in entry-table order, each with a fallback row.
const char* const codeinfo[code__MAX + 1] = {
    "", "Decompression code", "Self relocation code", "Debug initialisation instruction",
    "Zero initialisation code", "Main entry point", "Start code", "Initialisation code",
    "Finalisation code", "Service call handler code", "RO4 Service call handler",
    "SWI handler code", "SWI decoding code", "Command code", "Command help code", "InitProc",
    "Finialise Proc", "TrapProc", "UncaughtTrapProc", "EventProc", "FastEventProc", "UnwindProc",
    "NameProc", "C Signal handler", "Device Vector routine", "AOF function", "ELF entry point",
    "Static function", "Dynamic function", "Hardware Vector routine",
    "Branch through zero hardware vector", "Undefined instruction hardware vector",
    "SWI hardware vector", "Prefetch abort hardware vector", "Data abort hardware vector",
    "Address exception hardware vector", "IRQ hardware vector", "FIQ hardware vector",
    "Software Vector routine", "UserV", "ErrorV", "IrqV", "WrchV", "RdchV", "CLIV", "ByteV",
    "WordV", "FileV", "ArgsV", "BGetV", "BPutV", "GBPBV", "FindV", "ReadLineV", "FSCV", "EventV",
    "Software Vector 17", "Software Vector 18", "Software Vector 19", "InsV", "RemV", "CnpV",
    "UKVDU23V", "UKSWIV", "UKPLOTV", "MouseV", "VDUXV", "TickerV", "UpcallV",
    "ChangeEnvironmentV", "SpriteV", "DrawV", "EconetV", "ColourV", "PaletteV", "SerialV",
    "Environment handler", "MemoryLimit handler", "Undefined instruction handler",
    "Prefetch abort handler", "Data abort handler", "Address exception handler",
    "Other exceptions handler", "Error handler", "CallBack handler", "BreakPoint handler",
    "Escape handler", "Event handler", "Exit handler", "Unused SWI handler",
    "Exception registers", "Application space", "Currently active object", "UpCall handler",
    "Transient CallBack routine", "Dynamic Area handler ", "Call After routine",
    "Call Every routine", "Keyboard handler", "Code Variable Write", "Code Variable Read",
    "Device Driver routine", "Buffer Data Enter routine", "Buffer Owner Changed routine",
    "FSEntry_Open", "FSEntry_GetBytes", "FSEntry_PutBytes", "FSEntry_Args", "FSEntry_Close",
    "FSEntry_File", "FSEntry_Func", "FSEntry_GBPB", "ImageEntry_Open", "ImageEntry_GetBytes",
    "ImageEntry_PutBytes", "ImageEntry_Args", "ImageEntry_Close", "ImageEntry_File",
    "ImageEntry_Func", "FileCore_DiscOp", "FileCore_MiscOp", "ResourceFS Starting",
    "Filter Manager Pre-Filter", "Filter Manager Post-Filter", "Wimp Drag Draw Box routine ",
    "Wimp Drag Remove Box routine ", "Wimp Drag Move Box routine ", "Wimp Filter Generic",
    "Wimp Pre-Filter", "Wimp Post-Filter", "Wimp Rectange Copy Filter",
    "Wimp Get Retangle Filter", "Sound Channel Handler", "Sound Linear Handler",
    "Sound Scheduler", "Sound Voice Generator Fill", "Sound Voice Generator Update",
    "Sound Voice Generator Gate On", "Sound Voice Generator Gate Off",
    "Sound Voice Generator Instantiate", "Sound Voice Generator Free",
    "Sound Voice Generator Install", "ColourTrans Transfer Function", "Territory SWI handler",
    "OS_HeapSort sort routine", "Desktop FreeSpace routine", "DMA Enable Device routine",
    "DMA Disable Device routine", "DMA Start routine", "DMA Complete routine",
    "DMA Sync routine", "DragAnObject Plotter", "PDumper Handler ", "_kernel_init",
    "_kernel_exit", "_kernel_setreturncode", "_kernel_exittraphandler", "_kernel_unwind",
    "_kernel_procname", "_kernel_language", "_kernel_command_string", "_kernel_hostos",
    "_kernel_swi", "_kernel_osbyte", "_kernel_osrdch", "_kernel_oswrch", "_kernel_osbget",
    "_kernel_osbput", "_kernel_osgbpb", "_kernel_osword", "_kernel_osfind", "_kernel_osfile",
    "_kernel_osargs", "_kernel_oscli", "_kernel_last_oserror", "_kernel_system",
    "_kernel_getenv", "_kernel_setenv", "_kernel_register_allocs", "_kernel_alloc",
    "_kernel_stkovf_split_0frame", "_kernel_stkovf_split", "_kernel_stkovf_copyargs",
    "_kernel_stkovf_copy0args", "_kernel_udiv", "_kernel_urem", "_kernel_udiv10", "_kernel_sdiv",
    "_kernel_srem", "_kernel_sdiv10", "_kernel_fpavailable", "_kernel_moduleinit",
    "_kernel_irqs_on", "_kernel_irqs_off", "_kernel_irqs_disabled", "_kernel_entermodule",
    "_kernel_escape_seen", "_kernel_current_stack_chunk", "_kernel_swi_c",
    "_kernel_register_slotextend", "_kernel_raise_error", "(Unknown kernel function)",
    "TrapHandler", "UncaughtTrapHandler", "EventHandler", "UnhandledEventHandler",
    "x$stack_overflow", "x$stack_overflow_1", "x$udivide", "x$uremainder", "x$divide",
    "x$divtest", "x$remainder", "x$multiply", "_rd1chk", "_rd2chk", "_rd4chk", "_wr1chk",
    "_wr2chk", "_wr4chk", "_main", "_exit", "_clib_initialise", "_backtrace", "_count",
    "_count1", "_stfp", "_ldfp", "_printf", "_fprintf", "_sprintf", "clock", "difftime",
    "mktime", "time", "asctime", "ctime", "gmtime", "localtime", "strftime", "memcpy", "memmove",
    "strcpy", "strncpy", "strcat", "strncat", "memcmp", "strcmp", "strncmp", "memchr", "strchr",
    "strcspn", "strpbrk", "strrchr", "strspn", "strstr", "strtok", "memset", "strerror",
    "strlen", "atof", "atoi", "atol", "strtod", "strtol", "strtoul", "rand", "srand", "calloc",
    "free", "malloc", "realloc", "abort", "atexit", "exit", "getenv", "system", "bsearch",
    "qsort", "abs", "div", "labs", "ldiv", "remove", "rename", "tmpfile", "_old_tmpnam",
    "fclose", "fflush", "fopen", "freopen", "setbuf", "setvbuf", "printf", "fprintf", "sprintf",
    "scanf", "fscanf", "sscanf", "vprintf", "vfprintf", "vsprintf", "_vprintf", "fgetc", "fgets",
    "fputc", "fputs", "__filbuf", "getc", "getchar", "gets", "__flsbuf", "putc", "putchar",
    "puts", "ungetc", "fread", "fwrite", "fgetpos", "fseek", "fsetpos", "ftell", "rewind",
    "clearerr", "feof", "ferror", "perror", "__ignore_signal_handler", "__error_signal_marker",
    "__default_signal_handler", "signal", "raise", "setjmp", "longjmp", "acos", "asin", "atan",
    "atan2", "cos", "sin", "tan", "cosh", "sinh", "tanh", "exp", "frexp", "ldexp", "log",
    "log10", "modf", "pow", "sqrt", "ceil", "fabs", "floor", "fmod", "setlocale", "isalnum",
    "isalpha", "iscntrl", "isdigit", "isgraph", "islower", "isprint", "ispunct", "isspace",
    "isupper", "isxdigit", "tolower", "toupper", "__assert", "_memcpy", "_memset", "localeconv",
    "mblen", "mbtowc", "wctomb", "mbstowcs", "wcstombs", "strxfrm", "strcoll",
    "_clib_finalisemodule", "_clib_version", "finalise", "tmpnam", "_swi", "_swix",
    "(Uknown CLib function)", "from stacked PC - ARMv3", "from stacked PC - ARMv4",
    nullptr};

// ---------------------------------------------------------------------------------------
// Tag tables: opening and closing text of each element, one further empty text, the null.

const char* const texttags[tag__MAX + 1] = {
    "; %s analysis of %s\n\n", "",                                       // DOC
    "", "",                                                              // DISS
    "", "",                                                              // DISSLINE
    "", "",                                                              // ASM
    "", "",                                                              // ASMLINE
    "---------------------------------\n", "---------------------------------\n",  // STATS
    "", "\n---------------------------------",                           // STATSTITLE
    "", "",                                                              // STATSLINE
    "", "",                                                              // STATSCOLUMNA
    " : ", "",                                                           // STATSCOLUMNB
    "", "",                                                              // STATSCOLUMNC
    "; ", "",                                                            // WARNINGLINE
    "", "",                                                              // ADDRESS
    "", "",                                                              // LABEL
    "", "",                                                              // ADDRLINK
    "", "",                                                              // CHARS
    "", "",                                                              // CTRLCHAR
    "", "",                                                              // MEMORY
    "", "",                                                              // INSTRUCTION
    "", "",                                                              // OPCODE
    "", "",                                                              // DIRECTIVE
    "", "",                                                              // CONDITION
    "", "",                                                              // MODIFIER
    "", "",                                                              // REGISTER
    "", "",                                                              // REGLIST
    "", "",                                                              // SHIFT
    "", "",                                                              // SWI
    "", "",                                                              // NUMBER
    "", "",                                                              // STRING
    "; ", "",                                                            // COMMENTA
    ";~ ", "",                                                           // COMMENTB
    ";~~ ", "",                                                          // COMMENTC
    ";~~~ ", "",                                                         // COMMENTD
    ";? ", "",                                                           // COMMENTE
    "", nullptr};

// The texts with conversions are printf formats, and their arguments must match in type and order.
// The document opening takes two strings, as in the other two tables, but only here does the
// closing take one as well. The first string becomes the root element's name, which in a valid
// document has to equal the DOCTYPE name. The address elements take a string prefix and an
// unsigned number printed as eight hex digits.
const char* const xmltags[tag__MAX + 1] = {
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<!DOCTYPE Scrivlet SYSTEM \"Scrivlet.dtd\">\n"
    "<%s filename=\"%s\">\n", "</%s>",
    "<Disassembly>", "</Disassembly>",
    "<DissLine>", "</DissLine>",
    "<Assembly>", "</Assembly>",
    "<AsmLine>", "</AsmLine>",
    "<Stats>", "</Stats>",
    "<StatsTitle>", "</StatsTitle>",
    "<StatsLine>", "</StatsLine>",
    "<StatsColumn column=\"1\">", "</StatsColumn>",
    "<StatsColumn column=\"2\">", "</StatsColumn>",
    "<StatsColumn column=\"3\">", "</StatsColumn>",
    "<Warning>", "</Warning>",
    "<Address address=\"%s%08X\">", "</Address>",
    "<Label address=\"%s%08X\">", "</Label>",
    "<AddrLink address=\"%s%08X\">", "</AddrLink>",
    "<Chars>", "</Chars>",
    "<CtrlChar>", "</CtrlChar>",
    "<Memory>", "</Memory>",
    "<Instruction>", "</Instruction>",
    "<OpCode>", "</OpCode>",
    "<Directive>", "</Directive>",
    "<Condition>", "</Condition>",
    "<Modifier>", "</Modifier>",
    "<Register>", "</Register>",
    "<RegisterList>", "</RegisterList>",
    "<Shift>", "</Shift>",
    "<SWI>", "</SWI>",
    "<Number>", "</Number>",
    "<String>", "</String>",
    "<Comment>", "</Comment>",
    "<Comment surmised=\"1\">", "</Comment>",
    "<Comment surmised=\"2\">", "</Comment>",
    "<Comment surmised=\"3\">", "</Comment>",
    "<Comment unidentified=\"1\">", "</Comment>",
    "", nullptr};

// Leaves the style rule open after the #, so the literal that follows must supply the six colour
// digits and the closing brace. SPAN_CLASS("b") "00007F; }\n" joins into SPAN.b { color: #00007F;
// }. The argument has to be a string literal, because the joining is done by the compiler.
#define SPAN_CLASS(c) "SPAN." c " { color: #"
// The opening text is a printf format, so a percent sign added to the styles would have to be
// doubled. The class letters used by the spans below must match the style rules. ADDRESS and LABEL
// write the anchor name and ADDRLINK writes the link to it, so the prefix and the %08X form have
// to stay alike in all three, or links would miss their targets.
const char* const htmltags[tag__MAX + 1] = {
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n"
    "<HTML>\n"
    "<HEAD>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">\n"
    "<META NAME=\"Generator\" CONTENT=\"%s\">\n"
    "<TITLE>%s</TITLE>\n"
    "<style type=\"text/css\">\n"
    "<!--\n"
    "body { background-color: #FFFFFF; color: #000000; }\n"
    "DIV.code { font-family: monospace; white-space: pre; }\n"
    "A:link { color: #BF3F00; }\n"
    "A:visited { color: #BF3F00; }\n"
    "A.active { color: #BF0000; }\n"
    "A.a { color: #3F3F3F; }\n"
    "A.l { color: #BF0000; }\n"
    "TABLE { border-style: outset; border-width: 1px; }\n"
    "TH { border-style: inset; border-width: 1px; padding: 5px; text-align: center; "
    "font-size: large; font-weight: bold; }\n"
    "TD { border-style: inset;  border-width: 1px; padding: 5px; text-align: right; }\n"
    "TD.rh { text-align: left; font-weight: bold; }\n"
    "DIV.w { background-color: #FFFF00; color: #FF0000; }\n"
    SPAN_CLASS("b") "00007F; }\n"
    SPAN_CLASS("x") "FF0000; }\n"
    SPAN_CLASS("t") "FF7F00; }\n"
    SPAN_CLASS("m") "5F5F5F; }\n"
    SPAN_CLASS("d") "3F00BF; }\n"
    SPAN_CLASS("n") "00007F; }\n"
    SPAN_CLASS("f") "7F007F; }\n"
    SPAN_CLASS("r") "003FBF; }\n"
    SPAN_CLASS("h") "003F00; }\n"
    SPAN_CLASS("i") "7F7F00; }\n"
    SPAN_CLASS("u") "007F7F; }\n"
    SPAN_CLASS("s") "007F00; }\n"
    SPAN_CLASS("ca") "00BF00; }\n"
    SPAN_CLASS("cb") "7FBF00; }\n"
    SPAN_CLASS("cc") "BFBF00; }\n"
    SPAN_CLASS("cd") "BF7F00; }\n"
    SPAN_CLASS("ce") "FF0000; }\n"
    "-->\n"
    "</style>\n"
    "</HEAD>\n",
    // An empty DIV keeps the body valid when no listing was asked for: strict HTML 4.01
    // wants at least one block in it.
    "\n<DIV></DIV>\n</BODY>\n</HTML>\n",
    "<DIV class=\"code\">", "</DIV><HR>",                        // DISS
    "", "",                                                      // DISSLINE
    "<DIV class=\"code\">", "</DIV><HR>",                        // ASM
    "", "",                                                      // ASMLINE
    "<TABLE>\n", "</TABLE>",                                     // STATS
    "<TR><TH COLSPAN=3>", "</TH></TR>",                          // STATSTITLE
    "<TR>", "</TR>",                                             // STATSLINE
    "<TD class=\"rh\">", "</TD>",                                // STATSCOLUMNA
    "<TD>", "</TD>",                                             // STATSCOLUMNB
    "<TD>", "</TD>",                                             // STATSCOLUMNC
    "<DIV class=\"w\">", "</DIV>",                               // WARNINGLINE
    "<A NAME=\"%s%08X\" class=\"a\">", "</A>",                   // ADDRESS
    "<A NAME=\"%s%08X\" class=\"l\">", "</A>",                   // LABEL
    "<A HREF=\"#%s%08X\">", "</A>",                              // ADDRLINK
    "<SPAN class=\"b\">", "</SPAN>",                             // CHARS
    "<SPAN class=\"x\">", "</SPAN>",                             // CTRLCHAR
    "<SPAN class=\"m\">", "</SPAN>",                             // MEMORY
    "", "",                                                      // INSTRUCTION
    "", "",                                                      // OPCODE
    "<SPAN class=\"d\">", "</SPAN>",                             // DIRECTIVE
    "<SPAN class=\"n\">", "</SPAN>",                             // CONDITION
    "<SPAN class=\"f\">", "</SPAN>",                             // MODIFIER
    "<SPAN class=\"r\">", "</SPAN>",                             // REGISTER
    "", "",                                                      // REGLIST
    "<SPAN class=\"h\">", "</SPAN>",                             // SHIFT
    "<SPAN class=\"i\">", "</SPAN>",                             // SWI
    "<SPAN class=\"u\">", "</SPAN>",                             // NUMBER
    "<SPAN class=\"s\">", "</SPAN>",                             // STRING
    "<SPAN class=\"ca\">; ", "</SPAN>",                          // COMMENTA
    "<SPAN class=\"cb\">;~ ", "</SPAN>",                         // COMMENTB
    "<SPAN class=\"cc\">;~~ ", "</SPAN>",                        // COMMENTC
    "<SPAN class=\"cd\">;~~~ ", "</SPAN>",                       // COMMENTD
    "<SPAN class=\"ce\">;? ", "</SPAN>",                         // COMMENTE
    "", nullptr};
#undef SPAN_CLASS

// ---------------------------------------------------------------------------------------
// Character tables: the output text of each byte value, built at compile time.

namespace {

// Room for one character's text with its terminator. The longest is the highlighted span in
// HtmlChars, at 24 characters plus the zero. A longer text would write past its row, which the
// compiler rejects because the tables are evaluated as constants.
constexpr int CHAR_TEXT = 28;
// One fixed-width row for each byte value. The texts are stored inside the object so that
// constexpr functions can build and return it by value.
struct CharTexts {
  char text[chars__MAX][CHAR_TEXT];
};

// Copies a text and its terminator, written as a plain loop so that it can run during constant
// evaluation. The caller must make sure that the text fits in CHAR_TEXT.
constexpr void Put(char* out, const char* text) {
  int n = 0;
  while (text[n] != 0) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

// Builds the plain text form, in which each byte becomes exactly one character, so columns stay
// aligned. The braces zero the whole object, which is what terminates a row when only its first
// character is written.
constexpr CharTexts TextChars() {
  CharTexts t{};
  for (int c = 0; c < chars__MAX; ++c) {
    // Control codes, DEL, the range 128 to 159 and the no-break space at 160 become dots. Bytes
    // from 161 up pass through unchanged as Latin-1.
    bool dot = c < 32 || (c >= 127 && c <= 160);
    t.text[c][0] = dot ? '.' : static_cast<char>(c);
  }
  return t;
}

// Builds the XML form. Markup characters become entities, while bytes from 128 up are output raw
// and depend on the iso-8859-1 encoding declared in the opening text of xmltags.
constexpr CharTexts XmlChars() {
  CharTexts t{};
  for (int c = 0; c < chars__MAX; ++c) {
    // XML 1.0 does not allow most control codes even as references, so each is shown by the letter
    // 64 above it: 7 becomes G and 0 becomes @. The letter alone looks like ordinary text, so the
    // difference has to come from markup around it.
    if (c < 32)
      t.text[c][0] = static_cast<char>(c + 64);
    else if (c == '&')
      Put(t.text[c], "&amp;");
    else if (c == '\'')
      Put(t.text[c], "&apos;");
    else if (c == '<')
      Put(t.text[c], "&lt;");
    else if (c == '>')
      Put(t.text[c], "&gt;");
    else if (c == 127)
      t.text[c][0] = '?';
    else
      t.text[c][0] = static_cast<char>(c);
  }
  return t;
}

// Builds the HTML form. Unlike the XML form, it escapes bytes from 160 up as numeric references
// and marks 127 to 159 with a span of its own. The order of the branches matters only in that the
// ranges at the end come after the single characters.
constexpr CharTexts HtmlChars() {
  CharTexts t{};
  for (int c = 0; c < chars__MAX; ++c) {
    char* out = t.text[c];
    // Uses the same letters as XmlChars: 10 becomes J. No span is added here, in contrast to the
    // range from 127 to 159.
    if (c < 32) {
      out[0] = static_cast<char>(c + 64);
    } else if (c == ' ') {
      // Ordinary spaces in a row would collapse to one wherever the white-space: pre style does
      // not apply.
      Put(out, "&nbsp;");
    } else if (c == '&') {
      Put(out, "&amp;");
    } else if (c == '<') {
      Put(out, "&lt;");
    } else if (c == '>') {
      Put(out, "&gt;");
    } else if (c >= 127 && c <= 159) {
      // The question mark is a placeholder at offset 16, straight after the 16 characters of the
      // opening span. Any change to that tag's length needs the same change to the offset on the
      // next line.
      Put(out, "<SPAN class=\"t\">?</SPAN>");
      // Maps 128 to 159 onto @ to _, so 133 shows as E. Byte 127 keeps the question mark.
      if (c != 127) out[16] = static_cast<char>(c - 64);
    } else if (c >= 160) {
      // The zeros reserve places for the decimal digits at offsets 2 to 4. Values here run from
      // 160 to 255, so there are always three digits: 233 gives 2, 3 and 3, making &#233;.
      Put(out, "&#000;");
      out[2] = static_cast<char>('0' + c / 100);
      out[3] = static_cast<char>('0' + c / 10 % 10);
      out[4] = static_cast<char>('0' + c % 10);
    } else {
      out[0] = static_cast<char>(c);
    }
  }
  return t;
}

// These objects last for the whole run, so the tables below can hold pointers into them. Being
// constexpr, they are ready before any start-up code runs.
constexpr CharTexts s_textchars = TextChars();
constexpr CharTexts s_xmlchars = XmlChars();
constexpr CharTexts s_htmlchars = HtmlChars();

}  // namespace

// Lists four consecutive row pointers; each macro after it repeats the one before four times,
// reaching 256. The index is put in parentheses because it arrives as an expression such as (n) +
// 4.
#define CT4(t, n) t.text[n], t.text[(n) + 1], t.text[(n) + 2], t.text[(n) + 3]
#define CT16(t, n) CT4(t, n), CT4(t, (n) + 4), CT4(t, (n) + 8), CT4(t, (n) + 12)
#define CT64(t, n) CT16(t, n), CT16(t, (n) + 16), CT16(t, (n) + 32), CT16(t, (n) + 48)
#define CT256(t) CT64(t, 0), CT64(t, 64), CT64(t, 128), CT64(t, 192)
// Presents the fixed-width rows as an ordinary null-terminated table, the shape that chars points
// to. Index it with an unsigned byte: a negative char value would read before the start.
const char* const textchars[chars__MAX + 1] = {CT256(s_textchars), nullptr};
const char* const xmlchars[chars__MAX + 1] = {CT256(s_xmlchars), nullptr};
const char* const htmlchars[chars__MAX + 1] = {CT256(s_htmlchars), nullptr};
#undef CT256
#undef CT64
#undef CT16
#undef CT4

// ---------------------------------------------------------------------------------------
// Stacks

namespace {
// Counted in entries, not bytes; both stacks grow by this fixed step.
constexpr int32_t STACK_GROWTH = 16384;
}

// Puts a value on the address stack, growing it first when full. Growth can move the array, so a
// pointer into info.addr_stack must not be kept across a call. The label list uses this same
// stack, so pushing or pulling while that list is in use would change it.
void PushAddr(uint32_t value) {
  // The test asks whether the next index fits. At the start the top is -1 and the capacity 0, so 0
  // >= 0 allocates 16384 entries; the next growth comes when the top is 16383. The first realloc
  // gets a null pointer and then acts like malloc.
  if (info.addr_top + 1 >= info.addr_max) {
    int32_t capacity = info.addr_max + STACK_GROWTH;
    void* grown = std::realloc(info.addr_stack, sizeof(uint32_t) * static_cast<size_t>(capacity));
    if (grown == nullptr) {
      Error("Unable to extend address stack to %d entries", capacity);
      // Ends the program here, so the store below never runs with a null or undersized array.
      std::exit(1);
    }
    info.addr_stack = static_cast<uint32_t*>(grown);
    info.addr_max = capacity;
  }
  info.addr_stack[++info.addr_top] = value;
}

// Takes the last pushed value, or returns 0xFFFFFFFF when the stack is empty. A pushed 0xFFFFFFFF
// looks the same as empty, so a loop that ends on this value would stop at it. Capacity is kept
// for later pushes.
uint32_t PullAddr() {
  if (info.addr_top < 0) return 0xFFFFFFFF;
  return info.addr_stack[info.addr_top--];
}

// Makes room for one more state pointer and returns its index without claiming it. The caller has
// to store the pointer there and raise info.state_top itself; a second call before that returns
// the same index. Slots gained by growth have undefined content until written.
int32_t ReserveState() {
  if (info.state_top + 1 >= info.state_max) {
    int32_t capacity = info.state_max + STACK_GROWTH;
    void* grown = std::realloc(info.state_stack,
                               sizeof(AnalysisState*) * static_cast<size_t>(capacity));
    if (grown == nullptr) {
      Error("Unable to extend states stack to %d entries", capacity);
      std::exit(1);
    }
    info.state_stack = static_cast<AnalysisState**>(grown);
    info.state_max = capacity;
  }
  // With an empty stack this is 0, the slot that the first state will take.
  return info.state_top + 1;
}

// Returns both arrays and leaves the stacks empty but usable, since the next push starts again
// from a null pointer and zero capacity. A repeated call has no effect, because freeing null does
// nothing.
void FreeStacks() {
  std::free(info.addr_stack);
  info.addr_stack = nullptr;
  info.addr_max = 0;
  info.addr_top = -1;
  // Releases only the array of pointers. The AnalysisState objects they refer to are not freed
  // here, so their owner must deal with them before the pointers are lost.
  std::free(info.state_stack);
  info.state_stack = nullptr;
  info.state_max = 0;
  info.state_top = -1;
}

// ---------------------------------------------------------------------------------------
// Image access

MemUse* UseOf(uint32_t address) {
  // The limit is exclusive, and the range test comes first because the unsigned subtraction below
  // would wrap for an address under the base.
  if (address < info.base || address >= info.limit || info.memuse == nullptr) return nullptr;
  // There is one record per four-byte word, so all addresses within a word share it: with base
  // 0x8000, address 0x8006 gives 6 >> 2, record 1.
  return &info.memuse[(address - info.base) >> 2];
}

// Reads the word that contains an address, dropping the two low bits without rotating the value.
// It returns 0 outside the image or when no words are loaded, so a caller that must tell this from
// a stored 0 has to check the range itself.
uint32_t GetAddr(uint32_t address) {
  if (address < info.base || address >= info.limit || info.words == nullptr) return 0;
  uint32_t index = (address - info.base) >> 2;
  uint32_t word = info.words[index];
  // Only a word marked as data and typed as a relocated address is adjusted; code or unclassified
  // words come back as stored. With an offset of 0x1000, a stored 0x9000 reads as 0x8000. The
  // result for a given address can therefore change once its record is classified.
  if (info.memuse != nullptr && info.memuse[index].is_data &&
      info.memuse[index].datatype == data_RelocAddress)
    word -= info.reloc_offset;
  return word;
}

// Depends on the string kinds being consecutive in the enumeration. The range covers String, BASIC
// string, Inline string and Symbol, the rows with size 0 in datasizes; Symbol Word comes next and
// is outside it.
bool IsStringType(uint32_t datatype) {
  return datatype >= data_String && datatype <= data_Symbol;
}

// ---------------------------------------------------------------------------------------
// Start-up check

void CheckTable(const void* entry_at_bound, const char* text) {
  // Null is the good case, meaning the terminator is at the bound. The test looks at that one slot
  // and says nothing about the rows before it.
  if (entry_at_bound == nullptr) return;
  std::fprintf(stderr, "Assertion failed: %s\n", text);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// Stringizing uses the argument as written, so a failure prints !op_conds[cond__MAX] with the
// bound's name, not its value.
#define CHECK_TABLE(cond) CheckTable(cond, "!" #cond)
// Tests the end of each table and aborts at the first that has text there. Some bounds are plain
// numbers, so a change in length needs a change here too: a nineteenth register name would fill
// regnames[18] and stop the program. A new null-terminated table should get its own line.
void CheckData() {
  CHECK_TABLE(regnames[18]);
  CHECK_TABLE(apcs_regnames[18]);
  CHECK_TABLE(fpreg[16]);
  CHECK_TABLE(op_conds[cond__MAX]);
  CHECK_TABLE(op_shift[5]);
  CHECK_TABLE(op_codes[16]);
  CHECK_TABLE(op_psr[32]);
  CHECK_TABLE(bdt_modes[16]);
  CHECK_TABLE(fp_prec[5]);
  CHECK_TABLE(fp_round[4]);
  CHECK_TABLE(fp_ops[fpopcode__MAX]);
  CHECK_TABLE(fp_rtops[fprtops__MAX]);
  CHECK_TABLE(architectures[arch__MAX]);
  CHECK_TABLE(tag_names[tag__MAX]);
  CHECK_TABLE(texttags[tag__MAX]);
  CHECK_TABLE(xmltags[tag__MAX]);
  CHECK_TABLE(htmltags[tag__MAX]);
  CHECK_TABLE(textchars[256]);
  CHECK_TABLE(xmlchars[256]);
  CHECK_TABLE(htmlchars[256]);
  CHECK_TABLE(constructs[constr__MAX]);
  CHECK_TABLE(datatypes[data__MAX]);
  CHECK_TABLE(codeinfo[code__MAX]);
  CHECK_TABLE(debug_codes[debug__MAX]);
  // The rows of this table are structures, so the name member is tested in place of the row
  // itself.
  CHECK_TABLE(swi_names[swi__MAX].name);
}
#undef CHECK_TABLE
