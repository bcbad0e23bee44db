// SharedCLibrary analysis.
//
// Stub lists come from the program, so their walk ends at the image end as well as at the -1
// that should end them, and the image grows over static data past its end only up to twice
// the size it had when it was loaded, however many descriptors ask for more.
#include "scrivlet/analyseCLib.h"

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyse.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"

namespace {

constexpr uint32_t DEFAULT_RELOC_OFFSET = 0x8000;

bool InImage(uint64_t address) { return address >= info.base && address < info.limit; }

// The image the stub analysis last grew, and its limit before the first growth: the bound
// on all growth of that image.
struct GrownImage {
  const uint8_t* code;
  uint32_t limit;
  uint32_t loaded_limit;
};
GrownImage s_grown{};

uint32_t LoadedLimit() {
  if (s_grown.code == info.code && s_grown.limit == info.limit) return s_grown.loaded_limit;
  return info.limit;
}

// Extends the image to reach `end` when it lies past the image but below twice its limit.
void ExtendTo(uint32_t end) {
  const uint32_t loaded = LoadedLimit();
  if (end <= info.limit || uint64_t{end} >= 2 * uint64_t{loaded}) return;
  if (Extend(end - info.base)) s_grown = {info.code, info.limit, loaded};
}

// The words up to a stub chunk's two addresses, marked and read.
void StubPair(uint32_t at, uint32_t* first, uint32_t* second) {
  MarkData(at, 8, data_RelocAddress, constr_SCLStubChunk, false, false, false);
  *first = GetAddr(at);
  *second = GetAddr(at + 4);
}

}  // namespace

void AnalyseSWI_CLib(AnalysisState* state, uint32_t number) {
  switch (number) {
    case 0x80680:  // SharedCLibrary_LibInitAPCS_A
    case 0x80681:  // SharedCLibrary_LibInitAPCS_R
      info.apcs = 1;
      break;
    case 0x80682:  // SharedCLibrary_LibInitModule
      info.apcs = 1;
      if (info.file_type == FILETYPE_MODULE) AnalyseModReloc();
      break;
    case 0x80683:  // SharedCLibrary_LibInitAPCS_32
      info.apcs = 1;
      info.code32 = 1;
      break;
    case 0x80684:  // SharedCLibrary_LibInitModule32
      info.apcs = 1;
      info.code32 = 1;
      if (info.file_type == FILETYPE_MODULE) AnalyseModReloc();
      break;
    default: return;
  }
  uint32_t list = FindAddr(state, 0);
  if (list != 0) AnalyseSclStub(list, state);
  state->use = UseOf(state->addr);  // the stub list may have grown the image
}

void AnalyseSclStub(uint32_t list, AnalysisState*) {
  for (uint64_t s = list; InImage(s); s += 20) {
    uint32_t at = static_cast<uint32_t>(s);
    uint32_t id = ImageWord(at);
    if (id != 0xFFFFFFFF && id > 16) break;
    MarkData(at, 4, data_Word, constr_SCLStubChunk | 0x100, false, false, false);
    if (id == 0xFFFFFFFF) break;

    // The entry vector: each word becomes the library function it stands for.
    uint32_t start = 0, end = 0;
    StubPair(at + 4, &start, &end);
    ExtendTo(end);
    uint32_t n = 0;
    uint64_t from = start < info.base ? info.base : start;
    for (uint64_t a = from; a < end && InImage(a); a += 4, ++n) {
      MemUse* m = UseOf(static_cast<uint32_t>(a));
      m->is_code = 1;
      m->is_data = 0;
      m->datatype = 0;
      m->function = 1;
      m->construct = constr_SharedCLib;
      if (id == 2)
        m->codeinfo = n < code_UnknownCLib - code_CLibFirst ? code_CLibFirst + n : code_UnknownCLib;
      else if (id == 1)
        m->codeinfo = n < code_UnknownKernel - code_KernelFirst ? code_KernelFirst + n
                                                                : code_UnknownKernel;
      else
        m->codeinfo = 0;
    }

    // The static data.
    uint32_t data_start = 0, data_end = 0;
    StubPair(at + 12, &data_start, &data_end);
    ExtendTo(data_end);
    if (data_start != 0) SetRef(data_start);
    if (data_end != 0) SetRef(data_end);
    if (data_start != 0 && data_end > data_start)
      MarkData(data_start, data_end - data_start, data_SCLStatic, constr_None, false, false,
               false);
  }
}

void AnalyseModReloc() {
  info.reloc_offset = DEFAULT_RELOC_OFFSET;
  // The table ends with the last non-zero word, -1; the relocation code before it starts
  // with a branch.
  uint32_t terminator = 0, code = 0;
  bool found = false;
  if (info.limit >= info.base + 4) {
    uint32_t a = info.limit - 4;
    while (a > info.base && ImageWord(a) == 0) a -= 4;
    if (ImageWord(a) == 0xFFFFFFFF) {
      terminator = a;
      for (uint32_t b = a; b > info.base;) {
        b -= 4;
        if ((ImageWord(b) >> 24) == 0xEA) {
          code = b;
          found = true;
          break;
        }
      }
    }
  }
  if (!found) {
    Warning("WARNING: C module relocation table not found, assuming %s%X", chars['&'],
            DEFAULT_RELOC_OFFSET);
    return;
  }
  MarkData(code + 4, terminator - (code + 4), data_Address, constr_None, true, true, false);
  MarkData(terminator, 4, data_Word, constr_None, false, false, false);
  info.reloc_offset = ImageWord(code + 8);
  for (uint32_t r = code + 12; r < terminator; r += 4) {
    uint32_t place = info.base + ImageWord(r);
    if (!InImage(place)) continue;
    MarkData(place & ~3u, 4, data_RelocAddress, constr_None, false, true, true);
    SetRef(place);
    SetRef(ImageWord(place) - info.reloc_offset);
  }
}

uint32_t AnalyseSclFunc(AnalysisState* state, uint32_t role) {
  switch (role) {
    case 153:  // _kernel_init
      AnalyseSclKernelInit(state, false);
      break;
    case 154:  // _kernel_exit
    case 221:  // _exit
    case 272:  // abort
      if (state->instr.cond == COND_AL && state->use != nullptr) {
        state->use->ends = 1;
        state->use->exits = 1;
      }
      break;
    case 191:  // _kernel_moduleinit
    case 195:  // _kernel_entermodule
      AnalyseSclKernelInit(state, true);
      break;
    case 200:  // _kernel_raise_error
      if (uint32_t r0 = FindAddr(state, 0)) MarkErrorBlock(r0);
      break;
    case 220:  // _main
      if (uint32_t r1 = FindAddr(state, 1)) MarkFunction(r1, 0, false);
      break;
    case 222:  // _clib_initialise
      AnalyseSclCLibInit(state->addr);
      break;
    case 224:  // _count
      MarkData(state->addr + 4, 4, data_Word, constr_None, false, true, true);
      return 4;
    case 225:  // _count1
      MarkData(state->addr + 4, 8, data_Word, constr_None, false, true, true);
      return 8;
    case 330:  // signal
      if (uint32_t r1 = FindAddr(state, 1)) MarkFunction(r1, 23, false);
      break;
    default: break;
  }
  return 0;
}

void AnalyseSclKernelInit(AnalysisState* state, bool module) {
  const uint32_t call = state->addr;
  // An error block placed after the call by the C62 compiler.
  if (ImageWord(call + 12) == 0x800E90 && ImageWord(call + 16) == 0x00323643)
    MarkErrorBlock(call + 12);
  uint32_t k = FindAddr(state, 0);
  if (k == 0) return;
  if (const MemUse* first = UseOf(GetAddr(k + 4)); first != nullptr &&
                                                   first->construct == constr_SCLLanguageBlock)
    return;
  MarkData(k, module ? 16 : 12, data_Address, constr_None, false, false, false);

  // The language description blocks.
  const uint32_t end = GetAddr(k + 8);
  for (uint64_t a = GetAddr(k + 4); a < end && InImage(a);) {
    uint32_t at = static_cast<uint32_t>(a);
    uint32_t size = ImageWord(at);
    if (size == 0) break;
    MarkData(at, 4, data_Word, constr_SCLLanguageBlock | 0x100, false, false, false);
    MarkData(at + 4, 12, data_RelocAddress, constr_SCLLanguageBlock, false, false, false);
    for (uint32_t i = 1; i <= 3; ++i) SetRef(GetAddr(at + 4 * i));
    MarkString(GetAddr(at + 12), data_String, constr_None, false, false);
    // The procedures: InitProc to NameProc, in that order; further words have no name.
    for (uint64_t offset = 16; offset < size && InImage(a + offset); offset += 4) {
      uint32_t word = static_cast<uint32_t>(a + offset);
      MarkData(word, 4, data_RelocAddress, constr_SCLLanguageBlock, false, false, false);
      uint32_t target = GetAddr(word);
      const MemUse* t = UseOf(target);
      if (target == 0 || t == nullptr) continue;  // no procedure
      uint32_t index = static_cast<uint32_t>((offset - 16) / 4);
      uint32_t role = index < 8 && t->codeinfo == 0 ? 15 + index : 0;
      MarkFunction(target, role, false);
    }
    a += size;
  }
  if (module) {
    uint32_t data = GetAddr(k + 8), data_end = GetAddr(k + 12);
    if (InImage(data_end) && data_end > data)
      MarkData(data, data_end - data, data_Word, constr_None, true, false, false);
  }
}

void AnalyseSclCLibInit(uint32_t call) {
  DecodedInstr d{};
  uint64_t a = uint64_t{call} + 4;
  for (; InImage(a); a += 4) {
    uint32_t at = static_cast<uint32_t>(a);
    Decode(at, &d);
    if (!d.valid) break;
    bool load = (d.iclass == SDT || d.iclass == SDT2) && d.opcode == 1;
    bool writes_pc = d.iclass == BRA || ((d.regs_used & used_Rd) && d.rd == 15 &&
                                         (d.iclass == DP || load));
    if (writes_pc || (d.iclass == BDT && d.opcode == 1 && (d.rd & 0x8000))) break;
    if (d.iclass != BDT && (d.regs_used & used_Rd) && d.rd == 0 && (d.operand & operand_Target)) {
      uint32_t target = load ? GetAddr(d.value) : d.value;
      if (InImage(target)) MarkFunction(target, 0, false);
    }
  }
  if (InImage(a + 4) && (ImageWord(static_cast<uint32_t>(a + 4)) >> 16) == 0xE28F)
    PushCall(static_cast<uint32_t>(a + 4));
}
