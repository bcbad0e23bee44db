// SWI dispatch, the marks every SWI analyser uses, and the SWIs of the other modules.
//
// Every list or table walked here ends at the image end as well as at its own terminator,
// and steps strictly forward: a ResourceFS entry that points back at itself ends the list.
#include "scrivlet/analyseSWI.h"

#include <algorithm>

#include "scrivlet/analyse.h"
#include "scrivlet/analyseCLib.h"
#include "scrivlet/analyseFile.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/analyseStruct.h"
#include "scrivlet/analyseSWI_OS.h"
#include "scrivlet/analyseSWI_Wimp.h"
#include "scrivlet/decode.h"

// ---------------------------------------------------------------------------------------
// Marks

bool SwiInImage(uint64_t address) { return address >= info.base && address < info.limit; }

// Gives 0 for an address outside the image, so a walk that stops on a zero word stops there too.
// The address is 64-bit so that a sum such as `e + 4` near the top of the address space fails the
// range test instead of wrapping round to a low address.
uint32_t SwiWord(uint64_t address) {
  return SwiInImage(address) ? ImageWord(static_cast<uint32_t>(address)) : 0;
}

// Accepts whatever known value the register holds, so it suits counts, flags and reason codes.
// SwiAddr is for pointers: it gives 0 both for an unknown register and for a value outside the
// image, which is why callers test it against 0 before using it.
bool SwiValue(const AnalysisState* state, uint32_t reg, uint32_t* value) {
  return FindValue(state, reg, value) != 0;
}

uint32_t SwiAddr(const AnalysisState* state, uint32_t reg) { return FindAddr(state, reg); }

void StringAt(uint64_t address, bool read) {
  if (SwiInImage(address))
    MarkString(static_cast<uint32_t>(address), data_String, constr_None, read, false);
}

void TextAt(uint64_t address) {
  if (SwiInImage(address)) MarkString(static_cast<uint32_t>(address), 0, constr_None, true, false);
}

// Marks a block, cut to what lies inside the image. With a limit of 0x9000, an address of 0x8FF0
// and a length of 64, only 16 bytes are marked. A zero length or a start outside the image marks
// nothing, so callers may pass words fetched from the image without checking them first.
void BlockAt(uint64_t address, uint64_t length, uint32_t datatype, uint32_t construct,
             uint32_t flags) {
  if (length == 0 || !SwiInImage(address)) return;
  // The cut has to come before the narrowing cast below, or a length beyond 32 bits would be
  // truncated to an unrelated small one.
  length = std::min<uint64_t>(length, info.limit - address);
  MarkData(static_cast<uint32_t>(address), static_cast<uint32_t>(length), datatype, construct,
           flags & SWI_A, flags & SWI_R, flags & SWI_W);
}

void SwiString(const AnalysisState* state, uint32_t reg) {
  if (uint32_t a = SwiAddr(state, reg)) StringAt(a);
}

void SwiText(const AnalysisState* state, uint32_t reg) {
  if (uint32_t a = SwiAddr(state, reg)) TextAt(a);
}

void SwiBlock(const AnalysisState* state, uint32_t reg, uint64_t length, uint32_t datatype,
              uint32_t construct, uint32_t flags) {
  if (uint32_t a = SwiAddr(state, reg)) BlockAt(a, length, datatype, construct, flags);
}

// For blocks whose length is in another register. Both registers must be known: without the length
// nothing is marked, not even the first byte.
void SwiBlockReg(const AnalysisState* state, uint32_t reg, uint32_t length_reg,
                 uint32_t datatype, uint32_t construct, uint32_t flags) {
  uint32_t length = 0;
  if (SwiValue(state, length_reg, &length)) SwiBlock(state, reg, length, datatype, construct, flags);
}

// The address is that of the code itself. Where an image word holds a pointer to the routine, the
// caller fetches it with SwiWord first; a pointer to outside the image is then dropped here.
void CodeAt(uint64_t address, uint32_t role) {
  if (SwiInImage(address)) MarkFunction(static_cast<uint32_t>(address), role, false);
}

void SwiCode(const AnalysisState* state, uint32_t reg, uint32_t role) {
  if (uint32_t a = SwiAddr(state, reg)) CodeAt(a, role);
}

void SwiError(const AnalysisState* state, uint32_t reg) {
  if (uint32_t a = SwiAddr(state, reg)) MarkErrorBlock(a);
}

// Adds to the flags that AnalyseSWI puts in the CPSR record before it calls an analyser and
// carries past the register reset afterwards. It therefore works only from inside an analyser:
// flags set before the dispatch are overwritten.
void SwiFlags(AnalysisState* state, uint32_t flags) { state->regs[REG_CPSR].value |= flags; }

// Records whether control fails to come back from this SWI. Only an unconditional, non-X call can
// end the path: a conditional one may be skipped, and an X form hands the error back to the
// caller. `ends` is written either way, so an earlier 1 can be cleared, but `exits` is touched
// only when the caller asks for it.
void SwiEnds(AnalysisState* state, bool x_form, bool exits) {
  MemUse* m = state->use;
  if (m == nullptr) return;
  const bool ends = state->instr.cond == COND_AL && !x_form;
  m->ends = ends ? 1 : 0;
  if (exits) m->exits = ends ? 1 : 0;
}

// A mode descriptor is 20 fixed bytes, then 8-byte pairs, then a word of 0xFFFFFFFF. With one pair
// the marks cover 20 + 8 + 4 = 32 bytes. If the image ends before the terminator, the last BlockAt
// is out of range and marks nothing.
void AnalyseModeDescriptor(uint32_t address) {
  if (!SwiInImage(address)) return;
  BlockAt(address, 20, data_Word, constr_ModeDescriptor | SWI_FIRST, SWI_A | SWI_R);
  uint64_t a = uint64_t{address} + 20;
  // The range test is needed here as well as the terminator test, because SwiWord gives 0 outside
  // the image and 0 does not end this list.
  for (; SwiInImage(a) && SwiWord(a) != 0xFFFFFFFF; a += 8)
    BlockAt(a, 8, data_Word, constr_ModeDescriptor, SWI_A | SWI_R);
  BlockAt(a, 4, data_Word, constr_ModeDescriptor, SWI_A | SWI_R);
}

void SwiModeDescriptor(const AnalysisState* state, uint32_t reg) {
  uint32_t a = SwiAddr(state, reg);
  // Values up to 256 are not followed as pointers, even if the image covers those addresses. The
  // test also takes care of the 0 that stands for an unknown register.
  if (a > 256) AnalyseModeDescriptor(a);
}

// Marks each word of a zero-terminated list separately, with SWI_FIRST on the first one only. The
// terminating zero is left unmarked, so an empty list gets no marks at all.
void WordListAt(uint64_t address, uint32_t construct) {
  for (uint64_t a = address; SwiInImage(a) && SwiWord(a) != 0; a += 4)
    BlockAt(a, 4, data_Word, construct | (a == address ? SWI_FIRST : 0), SWI_A | SWI_R);
}

// ---------------------------------------------------------------------------------------
// Dispatch

namespace {

using ChunkAnalyser = void (*)(AnalysisState*, uint32_t);

struct ChunkRange {
  uint32_t first, last;
  ChunkAnalyser analyser;
};

// Both ends of a range are inclusive. The ranges do not overlap, so their order is free; keep it
// that way, because the search in AnalyseSWI does not stop at a match and the last of two
// overlapping ranges would win.
const ChunkRange kChunks[] = {
    {0x40080, 0x400BF, AnalyseSWI_Font},
    {0x400C0, 0x400FF, AnalyseSWI_Wimp},
    {0x40140, 0x401FF, AnalyseSWI_Sound},
    {0x40240, 0x4027F, AnalyseSWI_FileCore},
    {0x40540, 0x4057F, AnalyseSWI_FileCore},
    {0x40780, 0x407BF, AnalyseSWI_FileCore},
    {0x40980, 0x409BF, AnalyseSWI_FileCore},
    {0x41FC0, 0x41FFF, AnalyseSWI_FileCore},
    {0x40280, 0x402BF, AnalyseSWI_Podule},
    {0x40740, 0x4077F, AnalyseSWI_ColourTrans},
    {0x40F80, 0x40FBF, AnalyseSWI_FilerAction},
    {0x41200, 0x4123F, AnalyseSWI_Socket},
    {0x41500, 0x4153F, AnalyseSWI_MessageTrans},
    {0x41B40, 0x41B7F, AnalyseSWI_ResourceFS},
    {0x42640, 0x4267F, AnalyseSWI_Filter},
    {0x42740, 0x4277F, AnalyseSWI_DeviceFS},
    {0x42940, 0x4297F, AnalyseSWI_Buffer},
    {0x43040, 0x4307F, AnalyseSWI_Territory},
    {0x44EC0, 0x44EFF, AnalyseSWI_Toolbox},
    {0x82880, 0x8293F, AnalyseSWI_Toolbox},
    {0x82980, 0x82B7F, AnalyseSWI_Toolbox},
    {0x82BC0, 0x82C3F, AnalyseSWI_Toolbox},
    {0x46140, 0x4617F, AnalyseSWI_DMAManager},
    {0x47700, 0x4773F, AnalyseSWI_ColourPicker},
    {0x49980, 0x499BF, AnalyseSWI_JPEG},
    {0x4A500, 0x4A53F, AnalyseSWI_JPEG},
    {0x80140, 0x8017F, AnalyseSWI_PDriver},
    {0x80680, 0x806BF, AnalyseSWI_CLib},
};

}  // namespace

// Runs the analyser for the SWI number while the register records still describe the values going
// in, and only then resets them, so marking must be finished before ClearRegState. Bit 17, the X
// bit, is removed for the lookup: 0x61506 is treated as 0x41506. Only the OS analyser can report
// inline data, so the result is 0 for the rest.
uint32_t AnalyseSWI(AnalysisState* state) {
  const uint32_t number = state->instr.value;
  const uint32_t n = number & ~0x20000u;
  state->regs[REG_CPSR].value = (number & 0x20000u) ? SWI_FLAG_V : 0;  // X form: V on error
  uint32_t inline_bytes = 0;
  // The OS analyser gets the number with its X bit still in place, while the chunk analysers get
  // it stripped. Numbers from 256 to 511 match neither branch: they mark nothing, but still go
  // through the register reset and the costing below.
  if (n < 256) {
    inline_bytes = AnalyseSWI_OS(state, number);
  } else if (n >= 512) {
    // Numbers from 512 up that fall in no listed range keep this default.
    ChunkAnalyser analyser = AnalyseSWI_Misc;
    for (const ChunkRange& c : kChunks)
      if (n >= c.first && n <= c.last) analyser = c.analyser;
    analyser(state, n);
  }
  state->use = UseOf(state->addr);
  // Saved before the reset and put back after it, so that V for an X form and whatever SwiFlags
  // added are still there for the instructions that follow.
  const uint32_t flags = state->regs[REG_CPSR].value;
  ClearRegState(state);
  state->regs[REG_CPSR].value = flags;
  if (state->hazards & HAZARD_AFTER_CDP) state->use->swi_after_cdp = 1;
  state->cost = Cycles(6, 6, 7, 11);
  return inline_bytes;
}

// ---------------------------------------------------------------------------------------
// Sockets, podules, JPEG

void AnalyseSWI_Socket(AnalysisState* st, uint32_t n) {
  switch (n) {
    case 0x41201: case 0x41203: case 0x41204: case 0x4120E: case 0x4120F: case 0x4121B:
    case 0x4121F: case 0x41220:
      SwiBlockReg(st, 1, 2, data_Word, constr_SockAddr | SWI_FIRST, SWI_A | SWI_W);
      break;
    case 0x41205: case 0x41206: case 0x41207: case 0x4121C: case 0x4121D: case 0x41213:
      SwiBlockReg(st, 1, 2, data_Byte, 0, SWI_A | SWI_W);
      break;
    case 0x41208: case 0x41209: case 0x4120A: case 0x4121E: case 0x41214:
      SwiBlockReg(st, 1, 2, data_Byte, 0, SWI_A | SWI_R);
      break;
    case 0x4120C: SwiBlockReg(st, 3, 4, data_Byte, 0, SWI_A | SWI_W); break;
    case 0x4120D: SwiBlockReg(st, 3, 4, data_Byte, 0, SWI_A | SWI_R); break;
    // R0 counts descriptors, one bit each, so the three sets at R1 to R3 take R0 / 8 bytes: 256
    // descriptors give 32 bytes per set. The sets are marked as both read and written because the
    // call replaces them with its results. The 8 bytes at R4 do not depend on R0 and are marked
    // even when it is unknown.
    case 0x41211: {  // Socket_Select
      uint32_t bits = 0;
      if (SwiValue(st, 0, &bits))
        for (uint32_t r = 1; r <= 3; ++r)
          SwiBlock(st, r, bits / 8, data_Word, 0, SWI_A | SWI_R | SWI_W);
      SwiBlock(st, 4, 8, data_Word, 0, SWI_A | SWI_R);
      break;
    }
    // The request number carries the size of its argument in bits 16 to 23. For 0xC0206911,
    // shifting gives 0xC020 and masking gives 0x20, so 32 bytes at R2 are marked. A request with
    // zero there marks nothing.
    case 0x41212: {  // Socket_Ioctl
      uint32_t request = 0;
      if (SwiValue(st, 1, &request))
        SwiBlock(st, 2, (request >> 16) & 0xFF, data_Word, constr_SockAddr | SWI_FIRST,
                 SWI_A | SWI_W);
      break;
    }
    case 0x41215: SwiBlock(st, 1, 64, data_Word, 0, SWI_A | SWI_R); break;
    case 0x41216:    // Socket_Readv
    // R1 points at R2 pairs of (address, length). The pairs are only read by either call, but the
    // buffers differ: Readv fills them and Writev reads them. A count that is too large does no
    // harm, since the loop also ends at the image end.
    case 0x41217: {  // Socket_Writev
      uint32_t count = 0, v = SwiAddr(st, 1);
      if (v == 0 || !SwiValue(st, 2, &count)) break;
      uint64_t e = v;
      for (uint32_t i = 0; i < count && SwiInImage(e); ++i, e += 8) {
        BlockAt(e, 8, data_Word, 0, SWI_A | SWI_R);
        uint32_t buffer = SwiWord(e);
        if (SwiInImage(buffer))
          BlockAt(buffer, SwiWord(e + 4), data_Byte, 0,
                  SWI_A | (n == 0x41216 ? SWI_W : SWI_R));
      }
      break;
    }
    default: break;
  }
}

void AnalyseSWI_Podule(AnalysisState* st, uint32_t n) {
  switch (n) {
    case 0x40281: SwiBlock(st, 1, 16, data_Byte, 0, SWI_A | SWI_W); break;
    case 0x40284: case 0x40287: SwiBlockReg(st, 2, 1, data_Byte, 0, SWI_A | SWI_W); break;
    case 0x40285: case 0x40288: SwiBlockReg(st, 2, 1, data_Byte, 0, SWI_A | SWI_R); break;
    // The roles are swapped compared with the cases above: here R1 is the address and R2 the
    // length, there R2 is the address and R1 the length.
    case 0x4028D: SwiBlockReg(st, 1, 2, data_Byte, 0, SWI_A | SWI_W); break;
    default: break;
  }
}

void AnalyseSWI_JPEG(AnalysisState* st, uint32_t n) {
  uint32_t flags = 0;
  const uint32_t scale = constr_ScaleFactors | SWI_FIRST;
  switch (n) {
    case 0x49980: SwiBlockReg(st, 1, 2, data_Byte, 0, SWI_A | SWI_R); break;
    case 0x49981: SwiString(st, 1); break;
    case 0x49982:
      SwiBlockReg(st, 0, 4, data_Byte, 0, SWI_A | SWI_R);
      SwiBlock(st, 3, 16, data_Word, scale, SWI_R);
      break;
    case 0x49983:
      SwiString(st, 0);
      SwiBlock(st, 3, 16, data_Word, scale, SWI_R);
      break;
    case 0x49984:
      SwiBlockReg(st, 0, 3, data_Byte, 0, SWI_A | SWI_R);
      if (SwiValue(st, 1, &flags))
        SwiBlock(st, 2, (flags & 1) ? 20 : 28, data_Word, 0, SWI_A | SWI_R);
      break;
    case 0x49985:
      SwiString(st, 0);
      if (SwiValue(st, 1, &flags))
        SwiBlock(st, 2, (flags & 1) ? 20 : 28, data_Word, 0, SWI_A | SWI_R);
      break;
    case 0x4A500:
      SwiBlockReg(st, 0, 1, data_Byte, 0, SWI_A | SWI_R);
      SwiBlock(st, 2, 24, data_Word, 0, SWI_R);
      SwiBlockReg(st, 3, 4, data_Byte, 0, SWI_A | SWI_R);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------
// ResourceFS, FilerAction, DMA, territories, buffers, DeviceFS

void AnalyseSWI_ResourceFS(AnalysisState* st, uint32_t n) {
  if (n != 0x41B40) return;  // ResourceFS_RegisterFiles
  uint32_t list = SwiAddr(st, 0);
  if (list == 0) return;
  uint64_t e = list;
  const uint32_t F = constr_ResourceFSFile;
  while (SwiInImage(e)) {
    uint32_t next = SwiWord(e);
    if (next == 0) break;
    BlockAt(e, 20, data_Word, F | SWI_FIRST);
    uint64_t name = e + 20;
    uint32_t length = SwiInImage(name)
                          ? MarkString(static_cast<uint32_t>(name), data_String, F, true, false)
                          : 0;
    uint64_t size_word = (name + length + 3) & ~uint64_t{3};
    BlockAt(size_word, 4, data_Word, F);
    // The comparison guards the unsigned subtraction: an offset too small to reach past the size
    // word would otherwise give an enormous length.
    if (e + next > size_word + 4) BlockAt(size_word + 4, e + next - size_word - 4, data_Word0, F);
    // The next entry lies further on, or the list ends (an offset below 4 would not move).
    if (next < 4) return;
    e += next;
  }
  // Marks the zero word that ends the list. When the walk ran off the image instead, `e` is out of
  // range and this does nothing.
  BlockAt(e, 4, data_Word, F | SWI_FIRST);
}

void AnalyseSWI_FilerAction(AnalysisState* st, uint32_t n) {
  if (n == 0x40F80 || n == 0x40F81) {
    SwiString(st, 1);
  } else if (n == 0x40F82) {
    uint32_t operation = 0;
    // R1 decides what R2 points at, so nothing is marked without it. Operations 2, 5 and 8 pass
    // this test but still mark nothing.
    if (!SwiValue(st, 1, &operation) || operation > 9 || SwiAddr(st, 2) == 0) return;
    if (operation <= 1 || operation == 6 || operation == 7 || operation == 9)
      SwiString(st, 2);
    else if (operation == 3 || operation == 4)
      SwiBlock(st, 2, 4, data_Word, 0, SWI_R);
  }
}

namespace {

// A scatter list of (address, length) pairs covering `total` bytes.
void ScatterList(uint64_t list, uint64_t total, uint32_t flags) {
  for (uint64_t p = list; SwiInImage(p); p += 8) {
    BlockAt(p, 8, data_Word, 0, SWI_A | SWI_R);
    uint32_t address = SwiWord(p), length = SwiWord(p + 4);
    BlockAt(address, length, data_Byte, 0, SWI_A | flags);
    // Testing before subtracting keeps `total` from wrapping. For a total of 0x3000 and lengths
    // 0x1000 and 0x2000, the first pair leaves 0x2000 and the second ends the walk. A total of 0
    // would still mark one pair, so callers rule it out beforehand.
    if (length >= total) break;
    total -= length;
  }
}

}  // namespace

void AnalyseSWI_DMAManager(AnalysisState* st, uint32_t n) {
  if (n == 0x46140) {  // DMA_RegisterChannel
    uint32_t routines = SwiAddr(st, 4);
    if (routines == 0) return;
    BlockAt(routines, 20, data_Address, 0, SWI_R);
    // The table holds pointers, so each word is fetched before it is marked as code. The five
    // routines get the roles 146 to 150 in table order.
    for (uint32_t i = 0; i < 5; ++i) CodeAt(SwiWord(uint64_t{routines} + 4 * i), 146 + i);
  } else if (n == 0x46142) {  // DMA_QueueTransfer
    uint32_t flags = 0, list = SwiAddr(st, 3), length = 0;
    if (!SwiValue(st, 0, &flags) || list == 0) return;
    if (!(flags & 2)) {
      // Here R4 is a total in bytes, and ScatterList stops once the pairs cover it. Passing 0
      // marks the buffers as addressed but neither read nor written, as the direction is not
      // worked out.
      if (SwiValue(st, 4, &length) && length != 0) ScatterList(list, length, 0);
    } else if (SwiValue(st, 5, &length) && length != 0) {
      uint64_t p = list;
      for (uint32_t i = 0; i < length && SwiInImage(p); ++i, p += 8) {
        BlockAt(p, 8, data_Word, 0, SWI_A | SWI_R);
        BlockAt(SwiWord(p), SwiWord(p + 4), data_Byte, 0, SWI_A);
      }
    }
  }
}

void AnalyseSWI_Territory(AnalysisState* st, uint32_t n) {
  switch (n) {
    case 0x43041: {
      uint32_t table = SwiAddr(st, 1);
      if (table == 0) break;
      // The 172 bytes are the 43 pointers followed by the loop below; change the two numbers
      // together. All the routines share role 143.
      BlockAt(table, 172, data_Address, 0, SWI_A | SWI_R);
      for (uint32_t i = 0; i < 43; ++i) CodeAt(SwiWord(uint64_t{table} + 4 * i), 143);
      break;
    }
    case 0x43043: case 0x43045: SwiBlockReg(st, 1, 2, data_String, 0, SWI_A | SWI_W); break;
    case 0x43044: SwiFlags(st, SWI_FLAG_C); break;
    case 0x43047: SwiBlock(st, 0, 5, data_Time5, 0, SWI_R); break;
    case 0x43049: case 0x4304F:
      SwiBlock(st, 1, 5, data_Time5, 0, SWI_R);
      SwiBlock(st, 2, 36, data_Word, 0, SWI_W);
      break;
    // The reverse of the case above: the 36-byte block at R2 is read and the 5-byte time at R1 is
    // written.
    case 0x43051:
      SwiBlock(st, 1, 5, data_Time5, 0, SWI_W);
      SwiBlock(st, 2, 36, data_Word, 0, SWI_R);
      break;
    // Takes one more string, in R4, and otherwise uses its registers just like the cases it falls
    // into: a time at R1 and an output buffer at R2 whose length is in R3.
    case 0x4304B:
      SwiString(st, 4);
      [[fallthrough]];
    case 0x4304C: case 0x4304D: case 0x4304E:
      SwiBlock(st, 1, 5, data_Time5, 0, SWI_R);
      SwiBlockReg(st, 2, 3, data_String, 0, SWI_A | SWI_W);
      break;
    case 0x43050:
      SwiString(st, 2);
      SwiBlock(st, 3, 36, data_Word, 0, SWI_R);
      break;
    case 0x4305D:
      SwiString(st, 1);
      SwiString(st, 2);
      break;
    case 0x4305F:
      SwiBlock(st, 1, 5, data_Time5, 0, SWI_R);
      SwiBlock(st, 2, 48, data_String, 0, SWI_A | SWI_W);
      break;
    case 0x43060: SwiString(st, 1); break;
    case 0x43061:
      SwiBlockReg(st, 2, 3, data_String, 0, SWI_W);
      SwiString(st, 1);
      break;
    default: break;
  }
}

void AnalyseSWI_Buffer(AnalysisState* st, uint32_t n) {
  if (n == 0x42942) {
    uint32_t start = SwiAddr(st, 1), end = SwiAddr(st, 2);
    // R2 is the end address, not a length, and the byte it points at is not included. An unknown
    // end comes back as 0 and fails the comparison, which also keeps the subtraction from
    // wrapping.
    if (start != 0 && end > start) BlockAt(start, end - start, data_Byte, 0, SWI_A);
  } else if (n == 0x42945) {
    SwiCode(st, 1, 102);
    SwiCode(st, 2, 103);
  }
}

void AnalyseSWI_DeviceFS(AnalysisState* st, uint32_t n) {
  // Walks the device list at R1, shared by two of the SWIs below. An entry whose first word is 0
  // ends the list and is not marked; in the others that word is used as the address of the name.
  auto devices = [&]() {
    uint32_t list = SwiAddr(st, 1);
    if (list == 0) return;
    for (uint64_t e = list; SwiInImage(e) && SwiWord(e) != 0; e += 24) {
      BlockAt(e, 24, data_Word, 0, SWI_R);
      StringAt(SwiWord(e));
    }
  };
  if (n == 0x42740) {
    SwiCode(st, 2, 101);
    SwiString(st, 5);
    devices();
  } else if (n == 0x42742) {
    devices();
  } else if (n == 0x42743) {
    SwiString(st, 2);
  }
}

// ---------------------------------------------------------------------------------------
// Sound, printer drivers, MessageTrans, ColourTrans, fonts

void AnalyseSWI_Sound(AnalysisState* st, uint32_t n) {
  uint32_t r0 = 0;
  switch (n) {
    case 0x40140:
      SwiCode(st, 3, 132);
      SwiCode(st, 4, 134);
      break;
    case 0x40145:
      if (SwiValue(st, 0, &r0) && r0 == 1) SwiCode(st, 2, 133);
      break;
    case 0x4018A: SwiString(st, 1); break;
    case 0x40183: {  // Sound_InstallVoice
      uint32_t generator = 0;
      // R0 is either a small reason code or the generator's address itself. From 4 up it is taken
      // as an address; when it is unknown SwiAddr gives 0 and the case ends at the test below.
      // Code 1 has the generator in R2 and a name in R3, code 3 has just the name, and codes 0 and
      // 2 mark nothing.
      if (!SwiValue(st, 0, &r0) || r0 >= 4) {
        generator = SwiAddr(st, 0);
      } else if (r0 == 1) {
        SwiString(st, 3);
        generator = SwiAddr(st, 2);
      } else if (r0 == 3) {
        SwiString(st, 3);
      }
      if (generator == 0) break;
      // The first seven words are entry points that are themselves instructions, so their own
      // addresses are marked, with roles 135 to 141. No pointer is fetched, unlike the routine
      // tables for DMA and territories.
      for (uint32_t i = 0; i < 7; ++i) CodeAt(uint64_t{generator} + 4 * i, 135 + i);
      BlockAt(uint64_t{generator} + 28, 4, data_Word);
      uint32_t name = SwiWord(uint64_t{generator} + 28) & 0xFF;
      // The name is given as an offset from the start of the generator, not as an address; 0 means
      // there is none.
      if (name != 0) StringAt(uint64_t{generator} + name, false);
      break;
    }
    default: break;
  }
}

void AnalyseSWI_PDriver(AnalysisState* st, uint32_t n) {
  uint32_t r0 = 0;
  switch (n) {
    case 0x80141: SwiString(st, 4); break;
    case 0x80145: case 0x80153: case 0x80155: SwiString(st, 1); break;
    case 0x8014B:
      SwiBlock(st, 1, 16, data_Word, 0, SWI_R);
      SwiBlock(st, 2, 16, data_Word, 0, SWI_R);
      SwiBlock(st, 3, 8, data_Word, 0, SWI_R);
      break;
    case 0x8014C: case 0x8014D: SwiBlock(st, 1, 16, data_Word, 0, SWI_W); break;
    case 0x80152: SwiError(st, 1); break;
    case 0x8015A:
      // R0 is a reason code that decides what R1 and R2 hold, so with R0 unknown nothing can be
      // marked. Values other than the four below are ignored.
      if (!SwiValue(st, 0, &r0)) break;
      if (r0 == 0) {
        SwiString(st, 2);
        SwiString(st, 1);
      } else if (r0 == 1) {
        SwiString(st, 1);
      } else if (r0 == 2) {
        SwiBlockReg(st, 1, 2, data_String, 0, SWI_A | SWI_R);
      } else if (r0 == 0x80000000) {
        SwiCode(st, 1, 152);
      }
      break;
    case 0x8015C:
      SwiBlock(st, 3, 256, data_Byte, 0, SWI_W);
      SwiBlock(st, 4, 256, data_Byte, 0, SWI_W);
      break;
    default: break;
  }
}

namespace {

// MessageTrans_MakeMenus definitions from an address.
void MessageTransMenus(uint64_t p) {
  // Menus follow one another until a zero byte stands where a title should be. Each is a title
  // string, 6 bytes, then items made of a string, padding to a word and 12 bytes. With a title of
  // length 5 at 0x8000, the 6 bytes start at 0x8005 and the first item at 0x800B, unaligned. If
  // its string has length 6, its 12 bytes start at (0x8011 + 3) & ~3 = 0x8014 and the next item at
  // 0x8020.
  const uint32_t M = constr_MessageTransMenu;
  while (SwiInImage(p)) {
    if (ImageByte(static_cast<uint32_t>(p)) == 0) {
      // The terminator is marked as a word only if it is aligned and all four bytes are zero;
      // otherwise the bytes after it may belong to something else.
      if ((p & 3) == 0 && SwiWord(p) == 0) BlockAt(p, 4, data_Word, M, SWI_R);
      return;
    }
    uint32_t title = MarkString(static_cast<uint32_t>(p), data_String, M, true, false);
    if (title == 0) return;
    uint64_t header = p + title;
    BlockAt(header, 6, data_Byte, M, SWI_R);
    // The address is capped at the limit before the narrowing cast, and the range test then keeps
    // the store from happening for a header that reaches the image end.
    if (MemUse* next = UseOf(static_cast<uint32_t>(std::min<uint64_t>(header + 6, info.limit)));
        next != nullptr && SwiInImage(header + 6))
      next->bytes = 0;
    uint64_t item = header + 6;
    for (;;) {
      if (!SwiInImage(item)) return;
      uint32_t length = MarkString(static_cast<uint32_t>(item), data_String, M, true, false);
      if (length == 0) return;
      uint64_t body = (item + length + 3) & ~uint64_t{3};
      if (!SwiInImage(body)) return;
      BlockAt(body, 12, data_Word, M, SWI_R);
      // Moved on before the last-item test, so that after the break `item` is already past the
      // final item, where the next title or the terminator stands.
      item = body + 12;
      // Bit 7 of the first byte after the padding flags the last item of a menu.
      if (ImageByte(static_cast<uint32_t>(body)) & 0x80) break;
    }
    p = item;
  }
}

}  // namespace

void AnalyseSWI_MessageTrans(AnalysisState* st, uint32_t n) {
  const uint32_t descriptor = constr_MessageTransDescriptor | SWI_FIRST;
  switch (n) {
    case 0x41500: SwiString(st, 1); break;
    case 0x41501:
      SwiBlock(st, 0, 16, data_Word, descriptor, SWI_W);
      SwiString(st, 1);
      break;
    case 0x41502: case 0x41507:
      for (uint32_t r = 4; r <= 7; ++r) SwiString(st, r);
      SwiString(st, 1);
      SwiBlockReg(st, 2, 3, data_String, 0, SWI_A | SWI_W);
      SwiBlock(st, 0, 16, data_Word, descriptor, SWI_W);
      break;
    case 0x41503:
      SwiBlock(st, 0, 16, data_Word, descriptor, SWI_W);
      if (uint32_t menus = SwiAddr(st, 1)) MessageTransMenus(menus);
      SwiBlockReg(st, 2, 3, data_String, 0, SWI_A | SWI_W);
      break;
    case 0x41504: SwiBlock(st, 0, 16, data_Word, descriptor, SWI_W); break;
    case 0x41505:
      SwiString(st, 1);
      SwiBlockReg(st, 2, 3, data_String, 0, SWI_A | SWI_W);
      SwiBlock(st, 0, 16, data_Word, descriptor, SWI_W);
      break;
    case 0x41506:  // MessageTrans_ErrorLookup
      // This call always returns an error, so its plain form does not come back to the next
      // instruction. The X bit has to be read from the instruction, because `n` has had it
      // removed. `exits` is left as it was.
      SwiEnds(st, (st->instr.value & 0x20000u) != 0, false);
      SwiBlock(st, 1, 16, data_Word, descriptor, SWI_W);
      SwiBlockReg(st, 2, 3, data_String, 0, SWI_A | SWI_W);
      for (uint32_t r = 4; r <= 7; ++r) SwiString(st, r);
      SwiError(st, 0);
      break;
    case 0x41508: SwiError(st, 0); break;
    default: break;
  }
}

void AnalyseSWI_ColourTrans(AnalysisState* st, uint32_t n) {
  uint32_t r0 = 0, r5 = 0, a = 0;
  switch (n) {
    case 0x40740: case 0x40763:
      SwiModeDescriptor(st, 0);
      // Bit 2 of R5 says that R7 holds a routine; without it, or with R5 unknown, R7 is not
      // followed.
      if (SwiValue(st, 5, &r5) && (r5 & 4)) SwiCode(st, 7, 142);
      if ((a = SwiAddr(st, 0)) > 256) AnalyseSpriteArea(a);
      break;
    case 0x40741:
      if ((a = SwiAddr(st, 0)) > 256) AnalyseSpriteArea(a);
      break;
    case 0x40745: case 0x40746: case 0x4074A: case 0x4074B: SwiModeDescriptor(st, 1); break;
    case 0x40754:
      if (SwiValue(st, 0, &r0)) {
        // The product is formed in 64 bits: a count of 0x40000000 would wrap to a length of 0 in
        // 32 bits, whereas here BlockAt cuts it to the image.
        SwiBlock(st, 1, 4 * uint64_t{r0}, data_Word, 0, SWI_A | SWI_R);
        SwiBlock(st, 2, 4 * uint64_t{r0}, data_Word, 0, SWI_A | SWI_W);
      }
      break;
    case 0x4075C: case 0x4075D:
      if ((a = SwiAddr(st, 0)) > 256) {
        // R0 may point at either kind of block, and a first word of 1 is what marks a mode
        // descriptor. Anything else is analysed as a sprite area.
        if (SwiWord(a) == 1)
          AnalyseModeDescriptor(a);
        else
          AnalyseSpriteArea(a);
      }
      SwiBlockReg(st, 2, 3, data_Word, 0, SWI_A | SWI_W);
      break;
    default: break;
  }
}

void AnalyseSWI_Font(AnalysisState* st, uint32_t n) {
  uint32_t r2 = 0;
  switch (n) {
    case 0x40081: case 0x40085: case 0x4008D: case 0x40096: case 0x40097: case 0x40099:
    case 0x4009A: case 0x400A6:
      SwiString(st, 1);
      break;
    case 0x40086: case 0x400A1:  // Font_Paint, Font_ScanString
      SwiString(st, 1);
      // R5 and R6 are used only when their bits in R2 are set: bit 5 for eight words at R5, bit 6
      // for six words at R6. With R2 unknown neither is marked, as the registers may hold
      // leftovers.
      if (SwiValue(st, 2, &r2)) {
        if (r2 & (1u << 5)) SwiBlock(st, 5, 32, data_Word, 0, SWI_A | SWI_R);
        if (r2 & (1u << 6)) SwiBlock(st, 6, 24, data_Word, 0, SWI_A | SWI_R);
      }
      break;
    case 0x40091:  // Font_ListFonts
      SwiBlockReg(st, 1, 3, data_Byte, 0, SWI_A | SWI_W);
      if (SwiValue(st, 2, &r2)) {
        if (r2 & (1u << 17)) SwiBlockReg(st, 4, 5, data_Byte, 0, SWI_A | SWI_W);
        if (r2 & (1u << 21)) SwiString(st, 6);
      }
      break;
    case 0x40094: case 0x40098: SwiBlock(st, 1, 16, data_Byte, 0, SWI_A | SWI_W); break;
    case 0x40095: {  // Font_SetThresholds: the bytes up to the 255 that ends them
      uint32_t a = SwiAddr(st, 1);
      if (a == 0) break;
      // Marked byte by byte because the length is known only once the 255 is found. The 255 is
      // included, so 2, 5, 9, 255 gives four marks. Without one the walk stops after 16 bytes.
      for (uint64_t b = a; b < uint64_t{a} + 16 && SwiInImage(b); ++b) {
        BlockAt(b, 1, data_Byte, 0, SWI_A | SWI_W);
        if (ImageByte(static_cast<uint32_t>(b)) == 255) break;
      }
      break;
    }
    case 0x4009D: case 0x400A5: SwiBlockReg(st, 1, 2, data_Byte, 0, SWI_A | SWI_W); break;
    case 0x400A0:
      if (uint32_t menu = SwiAddr(st, 1)) AnalyseWimpMenu(menu);
      SwiBlockReg(st, 3, 4, data_Byte, 0, SWI_A | SWI_W);
      break;
    case 0x400A7:
      SwiString(st, 0);
      SwiString(st, 1);
      SwiBlockReg(st, 2, 3, data_Byte, 0, SWI_A | SWI_W);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------
// FileCore

namespace {

// The range test matters most for DiscOp, whose address is unpacked from R1 and has not been
// through SwiAddr.
void DiscRecord(uint64_t address, bool written) {
  if (SwiInImage(address)) AnalyseDiscRecord(static_cast<uint32_t>(address), written);
}

void DiscOp(AnalysisState* st) {
  uint32_t r1 = 0, r4 = 0;
  if (!SwiValue(st, 1, &r1)) return;
  // The top 24 bits of R1 hold the disc record's address shifted left by 6, and the low byte holds
  // the operation and its options. A record at 0x8120 with operation 1 gives 0x204801; clearing
  // the low byte and shifting right by 6 gives 0x8120 again. Only word-aligned addresses can be
  // packed this way.
  DiscRecord((r1 & ~0xFFu) >> 6, false);
  uint32_t operation = r1 & 15;
  if (operation != 1 && operation != 2 && operation != 9) return;
  uint32_t buffer = SwiAddr(st, 3);
  if (buffer == 0 || !SwiValue(st, 4, &r4)) return;
  // The direction is seen from memory: operation 2 writes to the disc and so reads the buffer,
  // while 1 and 9 fill it.
  uint32_t flags = operation == 2 ? SWI_R : SWI_W;
  // Bit 5 of R1 makes R3 a scatter list instead of the buffer itself, with R4 as the total over
  // all its pieces.
  if (!(r1 & (1u << 5)))
    BlockAt(buffer, r4, data_Byte, 0, SWI_A | flags);
  else if (r4 != 0)
    ScatterList(buffer, r4, flags);
}

void MiscOp(AnalysisState* st) {
  uint32_t r0 = 0;
  if (!SwiValue(st, 0, &r0)) return;
  if (r0 == 0) {
    SwiBlockReg(st, 3, 4, data_Byte, 0, SWI_A | SWI_W);
    if (uint32_t record = SwiAddr(st, 5)) DiscRecord(record, true);
  } else if (r0 == 4) {
    SwiString(st, 1);
  }
}

}  // namespace

void AnalyseSWI_FileCore(AnalysisState* st, uint32_t n) {
  switch (n) {
    case 0x40240: case 0x4024D: case 0x40540: case 0x4054A: case 0x40780: case 0x40980:
    case 0x4098D: case 0x41FC0: case 0x41FCA:
      DiscOp(st);
      break;
    case 0x40245: case 0x40545: case 0x40785: case 0x40985: case 0x41FC5:
      if (uint32_t record = SwiAddr(st, 1)) DiscRecord(record, true);
      SwiString(st, 0);
      break;
    case 0x4024C: case 0x40549: case 0x4098C: case 0x41FC6: MiscOp(st); break;
    case 0x40243: case 0x40252: case 0x40543: case 0x4054B: case 0x40783: case 0x40983:
    case 0x40992: case 0x41FC3: case 0x41FCB:
      SwiString(st, 0);
      break;
    case 0x40544: SwiBlock(st, 0, 4096, data_Byte, 0, SWI_A | SWI_R); break;
    case 0x40541: {  // FileCore_Create
      if (uint32_t c = SwiAddr(st, 0)) {
        const uint32_t D = constr_FileCoreDescriptor;
        // The descriptor is 20 bytes: four single bytes, then four words. The words at 4 and 8
        // lead to strings, those at 12 and 16 to routines with roles 119 and 120.
        BlockAt(c, 4, data_Byte, D | SWI_FIRST);
        BlockAt(uint64_t{c} + 4, 16, data_Offset, D);
        StringAt(SwiWord(uint64_t{c} + 4), false);
        StringAt(SwiWord(uint64_t{c} + 8), false);
        CodeAt(SwiWord(uint64_t{c} + 12), 119);
        CodeAt(SwiWord(uint64_t{c} + 16), 120);
      }
      SwiBlock(st, 2, 4, data_Word, constr_FileCorePrivateWord);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------------------
// Others

void AnalyseSWI_Misc(AnalysisState* st, uint32_t n) {
  uint32_t r0 = 0;
  // Read once for all the cases. An unknown R0 leaves `r0` at 0, which is also a valid value, so
  // the cases must test `r0_known` before they rely on it.
  const bool r0_known = SwiValue(st, 0, &r0);
  switch (n) {
    case 0x240: SwiBlockReg(st, 1, 2, data_Byte, 0, SWI_A | SWI_R); break;
    case 0x42400:
      if (uint32_t area = SwiAddr(st, 1)) AnalyseSpriteArea(area);
      SwiString(st, 2);
      SwiBlock(st, 3, 16, data_Word, 0, SWI_R);
      // Bits 4 and 5 of R0 form a two-bit field, and only the value 2 makes R4 a pointer: 0x20 >>
      // 4 is 2, so the block is marked, while 0x10 or 0x30 leaves R4 alone.
      if (r0_known && ((r0 >> 4) & 3) == 2) SwiBlock(st, 4, 16, data_Word, 0, SWI_R);
      break;
    case 0x42681: SwiBlockReg(st, 1, 2, data_Word, 0, SWI_A | SWI_R); break;
    case 0x42746: case 0x42747: SwiFlags(st, SWI_FLAG_C); break;
    case 0x444C0: case 0x444C1: SwiCode(st, 1, 145); break;
    case 0x44782:
      SwiString(st, 1);
      if (r0_known && r0 != 0) SwiString(st, 2);
      break;
    case 0x45540: case 0x45541:
      SwiBlock(st, 3, 24, data_Word, 0, SWI_R);
      SwiBlock(st, 4, 16, data_Word, 0, n == 0x45540 ? SWI_R : SWI_W);
      SwiBlockReg(st, 1, 2, data_Word, 0, SWI_A | SWI_R);
      break;
    case 0x45542: SwiBlockReg(st, 1, 2, data_Word, 0, SWI_A | SWI_R); break;
    case 0x49C40:  // DragAnObject_Start
      if (r0_known) {
        if (r0 & (1u << 16)) {
          SwiCode(st, 1, 151);
          SwiBlock(st, 3, 40, data_Word, 0, SWI_R);
          if (((r0 >> 4) & 3) == 2) SwiBlock(st, 4, 16, data_Word, 0, SWI_R);
        } else {
          SwiBlock(st, 3, 40, data_Word, 0, SWI_R);
        }
      }
      SwiBlock(st, 3, 16, data_Word, 0, SWI_R);
      SwiString(st, 1);
      if (r0_known && r0 != 0) SwiString(st, 2);
      break;
    default: break;
  }
}
