// OS SWIs.
#include "scrivlet/analyseSWI_OS.h"

#include "scrivlet/analyse.h"
#include "scrivlet/analyseFile.h"
#include "scrivlet/analyseSWI.h"
#include "scrivlet/decode.h"

namespace {

// SWI_A marks a block as an array. These pairs add the direction as the SWI sees it: AR is input
// the SWI reads, AW is output it fills, ARW is data it changes in place.
constexpr uint32_t AR = SWI_A | SWI_R, AW = SWI_A | SWI_W, ARW = SWI_A | SWI_R | SWI_W;

uint8_t Byte(uint32_t address) { return ImageByte(address); }

// R0 picks the operation and R1 points at its parameter block, so both must be known before a
// layout can be chosen. Reasons up to 22 without a case leave the block unmarked.
void OsWord(AnalysisState* st) {
  uint32_t r0 = 0;
  const uint32_t b = SwiAddr(st, 1);
  if (!SwiValue(st, 0, &r0) || r0 > 22 || b == 0) return;
  // Widened before the addition so that a block at the very top of the address space gives an
  // address past the image, not a wrap to 0.
  const uint64_t b1 = uint64_t{b} + 1;
  switch (r0) {
    case 0:
      BlockAt(b, 4, data_Byte, 0, SWI_R);
      SwiFlags(st, SWI_FLAG_C);
      break;
    case 1: case 3: BlockAt(b, 5, data_Time5, 0, SWI_W); break;
    case 2: case 4: BlockAt(b, 5, data_Time5, 0, SWI_R); break;
    case 9:
      BlockAt(b, 4, data_Byte, 0, SWI_R);
      BlockAt(uint64_t{b} + 4, 1, data_Byte, 0, SWI_W);
      break;
    case 10:
      BlockAt(b, 1, data_Byte, 0, SWI_R);
      BlockAt(b1, 8, data_Byte, 0, AW);
      break;
    case 11:
      BlockAt(b, 1, data_Byte, 0, SWI_W);
      BlockAt(b1, 4, data_Byte, 0, AR);
      break;
    case 12:
      BlockAt(b, 1, data_Byte, 0, SWI_R);
      BlockAt(b1, 4, data_Byte, 0, AW);
      break;
    case 13: BlockAt(b, 8, data_Byte, 0, SWI_R); break;
    case 14: {
      // The layout depends on a second reason held in the block's first byte. It is read from the
      // image, so it is the stored value, not one the program writes there at run time.
      uint8_t reason = Byte(b);
      BlockAt(b, 1, data_Byte, 0, SWI_R);
      if (reason == 0) {
        BlockAt(b, 24, data_Byte, 0, AW);
      } else if (reason == 1) {
        BlockAt(b, 7, data_Byte, 0, AW);
      } else if (reason == 2) {
        // Reason 2 uses the block both ways: seven input bytes follow the reason byte, and the
        // result then covers 24 bytes from the start of the block, over the input.
        BlockAt(b1, 7, data_Byte, 0, AR);
        BlockAt(b, 24, data_Byte, 0, AW);
      } else if (reason == 3) {
        BlockAt(b, 5, data_Time5, 0, AW);
      }
      break;
    }
    case 15: {
      uint8_t reason = Byte(b);
      BlockAt(b, 1, data_Byte, 0, SWI_R);
      if (reason == 8) {
        StringAt(b1);
      } else if (reason == 15 || reason == 24) {
        StringAt(b1);
        SwiFlags(st, SWI_FLAG_C);
      }
      break;
    }
    case 21: {
      uint8_t reason = Byte(b);
      BlockAt(b, 1, data_Byte, 0, SWI_R);
      if (reason == 0)
        BlockAt(b1, 9, data_Byte, 0, SWI_R);
      else if (reason == 1)
        BlockAt(b1, 8, data_Byte, 0, SWI_R);
      else if (reason == 2)
        BlockAt(b1, 2, data_Byte, 0, SWI_R);
      else if (reason >= 3 && reason <= 6)
        BlockAt(b1, 4, data_Byte);
      break;
    }
    case 22: BlockAt(b, 5, data_Byte, 0, SWI_R); break;
    default: break;
  }
}

// The name in R1 is marked even when R0 is unknown, because it does not depend on the reason. What
// R4 and R5 hold does depend on it, so they wait for a known R0.
void OsFile(AnalysisState* st) {
  uint32_t r0 = 0;
  SwiString(st, 1);
  if (!SwiValue(st, 0, &r0)) return;
  if ((r0 >= 12 && r0 <= 15) || r0 == 21 || r0 == 22) SwiText(st, 4);
  if (r0 == 0 || r0 == 10) {
    uint32_t start = SwiAddr(st, 4), end = SwiAddr(st, 5);
    // R4 is the start and R5 the exclusive end: 0x8000 and 0x8100 mark 0x100 bytes. An end that is
    // unknown or outside the image reads as 0, so the comparison rejects it together with empty
    // and reversed ranges.
    if (start != 0 && end > start) BlockAt(start, end - start, data_Byte, 0, SWI_R);
  }
}

// R0 gives the direction of the transfer and where its length comes from: a register for reasons 1
// to 4 and 9 to 12, a fixed 12 bytes for 5 to 7, and a count of entries for 8.
void OsGBPB(AnalysisState* st) {
  uint32_t r0 = 0;
  if (!SwiValue(st, 0, &r0) || r0 >= 13) return;
  if (r0 >= 1) SwiFlags(st, SWI_FLAG_C);
  uint32_t count = 0;
  switch (r0) {
    case 1: case 2: SwiBlockReg(st, 2, 3, data_Byte, 0, AR); break;
    case 3: case 4: SwiBlockReg(st, 2, 3, data_Byte, 0, AW); break;
    case 5: case 6: case 7: SwiBlock(st, 2, 12, data_Byte, 0, AW); break;
    case 8:
      // R3 counts entries, not bytes, and each takes 11 bytes, so a count of 3 marks 33. The
      // product is formed in 64 bits so that a large count cannot wrap to a small length.
      if (SwiValue(st, 3, &count)) SwiBlock(st, 2, 11 * uint64_t{count}, data_Byte, 0, AW);
      break;
    case 9: case 10: case 11: case 12:
      SwiString(st, 1);
      SwiBlockReg(st, 2, 5, data_Byte, 0, AW);
      SwiString(st, 6);
      break;
    default: break;
  }
}

void OsModule(AnalysisState* st) {
  uint32_t r0 = 0;
  // Without a known reason nothing is marked, since R1 and R2 are treated as strings for some
  // reasons only.
  if (!SwiValue(st, 0, &r0) || r0 >= 19) return;
  switch (r0) {
    case 0: case 1: case 3: case 4: case 14: case 16: case 17: case 18: SwiString(st, 1); break;
    case 2:
      SwiString(st, 2);
      SwiString(st, 1);
      break;
    case 15:
      SwiString(st, 1);
      SwiString(st, 2);
      break;
    default: break;
  }
}

// A filing system information block at an address.
void FSInfoBlock(uint32_t block) {
  // The words of the block are offsets from the image base, not addresses, so each target is found
  // by adding this base.
  const uint32_t b = info.base;
  // Bit 17 of the word at +32 tells whether the block has a twelfth word at +44. It has to be
  // tested before the walk because it sets the loop's limit.
  const uint32_t size = (SwiWord(uint64_t{block} + 32) & (1u << 17)) ? 48 : 44;
  const uint32_t F = constr_FSInfoBlock;
  for (uint32_t k = 0; k < size; k += 4) {
    const uint64_t at = uint64_t{block} + k;
    if (!SwiInImage(at)) break;
    const uint32_t word = SwiWord(at);
    const uint32_t first = k == 0 ? SWI_FIRST : 0;
    // The words at +32 and +44 are plain values. A zero word elsewhere is an absent entry; marking
    // it as an offset would place a string or routine at the image base.
    if (k == 32 || k == 44 || word == 0) {
      BlockAt(at, 4, data_Word, F | first);
      continue;
    }
    BlockAt(at, 4, data_Offset, F | first);
    const uint64_t target = uint64_t{b} + word;
    if (k == 0 || k == 4) {
      StringAt(target);
    } else {
      // Indexed by word number: +8 to +28 give roles 104 to 109, then +36 and +40 give 110 and
      // 111. The zeros stand at words handled above. The table has no entry for +44, so that word
      // must keep being caught by the earlier test.
      static const uint32_t roles[11] = {0, 0, 104, 105, 106, 107, 108, 109, 0, 110, 111};
      CodeAt(target, roles[k / 4]);
    }
  }
}

void ImageFSInfoBlock(uint32_t block) {
  const uint32_t F = constr_ImageFSInfoBlock;
  for (uint32_t k = 0; k < 36; k += 4) {
    const uint64_t at = uint64_t{block} + k;
    if (!SwiInImage(at)) break;
    const uint32_t word = SwiWord(at);
    // The first two words are plain values and the seven after them are routine offsets, with
    // roles running from 112 at +8 to 118 at +32. A zero offset stays a plain word and gets no
    // routine.
    if (k >= 8 && word != 0) {
      BlockAt(at, 4, data_Offset, F);
      CodeAt(uint64_t{info.base} + word, 112 + (k - 8) / 4);
    } else {
      BlockAt(at, 4, data_Word, F | (k == 0 ? SWI_FIRST : 0));
    }
  }
}

// R0 decides which registers hold names, buffers or blocks, so an unknown or higher reason marks
// nothing.
void OsFSControl(AnalysisState* st) {
  uint32_t r0 = 0, value = 0;
  if (!SwiValue(st, 0, &r0) || r0 >= 58) return;
  switch (r0) {
    case 0: case 1: case 4: case 5: case 6: case 7: case 8: case 9: case 16: case 27: case 28:
    case 32: case 38: case 39: case 42: case 47: case 48: case 49: case 51: case 57:
      SwiString(st, 1);
      break;
    case 31: SwiText(st, 1); break;
    case 2:
      SwiString(st, 3);
      SwiString(st, 1);
      break;
    case 11:
      SwiString(st, 1);
      SwiString(st, 3);
      break;
    case 12:
      // R2 is an offset from the image base here, so it is read with SwiValue; SwiAddr would test
      // the bare offset as an address. The sum is checked in 64 bits first, which makes the 32-bit
      // addition in the call unable to wrap.
      if (SwiValue(st, 2, &value) && SwiInImage(uint64_t{info.base} + value))
        FSInfoBlock(info.base + value);
      break;
    case 17: case 24: case 25: case 50:
      SwiString(st, 1);
      SwiString(st, 2);
      break;
    case 20: case 30: SwiBlock(st, 2, 4, data_Word); break;
    case 26: {
      uint32_t r3 = 0, r8 = SwiAddr(st, 8);
      // Bit 13 of R3 says that R8 is in use. It points at two words, an address and a length, and
      // the buffer they describe is marked through them as well.
      if (SwiValue(st, 3, &r3) && (r3 & (1u << 13)) && r8 != 0) {
        BlockAt(r8, 4, data_Address);
        BlockAt(uint64_t{r8} + 4, 4, data_Word);
        BlockAt(SwiWord(r8), SwiWord(uint64_t{r8} + 4), data_Byte);
      }
      SwiString(st, 1);
      SwiString(st, 2);
      break;
    }
    case 33: SwiBlockReg(st, 2, 3, data_Byte, 0, SWI_A); break;
    case 35:
      if (SwiValue(st, 2, &value) && SwiInImage(uint64_t{info.base} + value))
        ImageFSInfoBlock(info.base + value);
      break;
    case 37: {
      uint32_t r5 = 0;
      SwiText(st, 1);
      // A zero or unknown R5 means there is no usable length for R2, while the strings in R3 and
      // R4 are marked in either case.
      if (SwiValue(st, 5, &r5) && r5 != 0) SwiBlock(st, 2, r5, data_Byte, 0, SWI_A);
      SwiString(st, 3);
      SwiString(st, 4);
      break;
    }
    case 41: case 56:
      SwiString(st, 1);
      SwiBlockReg(st, 2, 5, data_Word, 0, SWI_A);
      break;
    case 46:
      SwiString(st, 1);
      SwiBlockReg(st, 2, 5, data_Byte, 0, SWI_A);
      break;
    case 52:
      SwiString(st, 1);
      SwiBlockReg(st, 3, 4, data_Byte, 0, SWI_A);
      break;
    case 53:
      SwiString(st, 1);
      SwiString(st, 2);
      SwiString(st, 3);
      SwiString(st, 6);
      break;
    case 54:
      SwiString(st, 2);
      SwiString(st, 3);
      SwiBlockReg(st, 1, 5, data_Byte, 0, SWI_A);
      break;
    default: break;
  }
}

// A sprite name: a string when one shorter than 13 characters stands there, else 12 bytes.
void SpriteName(const AnalysisState* st, uint32_t reg) {
  uint32_t a = SwiAddr(st, reg);
  if (a == 0) return;
  // A length of 1 to 13 from IsString is accepted as a string. The nonzero test must come first,
  // since 0 means no string was found. Otherwise the name is taken as a fixed 12-byte field, which
  // need not have a terminator.
  uint32_t length = IsString(a);
  if (length != 0 && length - 1 < 13)
    StringAt(a);
  else
    BlockAt(a, 12, data_String, 0, SWI_A);
}

void OsSpriteOp(AnalysisState* st) {
  uint32_t r0 = 0, r3 = 0;
  if (!SwiValue(st, 0, &r0)) return;
  // The low byte is the operation and the bits above it modify the call, so the switch uses the
  // low byte while later tests go back to the whole of R0.
  const uint32_t reason = r0 & 0xFF;
  const uint32_t scale = constr_ScaleFactors | SWI_FIRST;
  switch (reason) {
    case 2: case 3: case 10: case 11: case 12: SwiString(st, 2); break;
    case 13: SwiBlockReg(st, 2, 3, data_Byte, 0, AW); break;
    case 15:
      SwiModeDescriptor(st, 6);
      SpriteName(st, 2);
      break;
    case 26: case 27: SpriteName(st, 3); break;
    case 35:
      if (r0 & (1u << 8)) SwiString(st, 3);
      break;
    case 36:
      SwiBlock(st, 6, 16, data_Word, scale, SWI_R);
      SwiBlock(st, 7, 4, data_Byte, 0, AR);
      break;
    case 50: case 51: case 52: case 53: SwiBlock(st, 6, 16, data_Word, scale, SWI_R); break;
    case 55: case 56:
      // Bit 0 of R3 selects the shorter form of the block at R6: five words when set, seven when
      // clear.
      if (SwiValue(st, 3, &r3)) SwiBlock(st, 6, (r3 & 1) ? 20 : 28, data_Word, 0, AR);
      break;
    default: break;
  }
  // This tests the whole of R0, not the reason: 0x102 has reason 2 but still passes. SwiAddr gives
  // 0 for an R1 that is not an image address, and the area is then left alone.
  if (r0 > 7)
    if (uint32_t area = SwiAddr(st, 1)) AnalyseSpriteArea(area);
}

void OsChangeEnvironment(AnalysisState* st) {
  uint32_t handler = 0;
  if (!SwiValue(st, 0, &handler) || handler > 16) {
    // With no known handler number the routine can still be marked, under the general role 76.
    SwiCode(st, 1, 76);
    return;
  }
  const uint32_t save = constr_RegisterSaveBlock | SWI_FIRST;
  switch (handler) {
    case 1: case 2: case 3: case 4: case 5: case 9: case 10: case 11: case 12: case 16:
      // A handler's role is 77 plus its number, so handler 1 gives 78 and handler 16 gives 93.
      // Handlers 6, 7 and 8 follow the same rule below but also have a buffer in R3. The SWIs in
      // AnalyseSWI_OS that install one handler directly use the same role numbers, so keep the two
      // in step.
      SwiCode(st, 1, 77 + handler);
      break;
    case 6:
      SwiBlock(st, 3, 256, data_Word, constr_ErrorBuffer | SWI_FIRST);
      SwiCode(st, 1, 83);
      break;
    case 7:
      SwiBlock(st, 3, 64, data_Word, save);
      SwiCode(st, 1, 84);
      break;
    case 8:
      SwiBlock(st, 3, 64, data_Word, save);
      SwiCode(st, 1, 85);
      break;
    case 13: SwiBlock(st, 1, 64, data_Word, save); break;
    default: break;
  }
}

// OS_SetVarVal: the value block by the variable's type.
void OsSetVarVal(AnalysisState* st) {
  // The name in R0 is marked first because it needs none of the other registers. The value needs
  // its address, a nonzero length and a type, as the type decides how its bytes are shown.
  uint32_t r2 = 0, type = 0;
  const uint32_t value = SwiAddr(st, 1);
  SwiText(st, 0);
  if (value == 0 || !SwiValue(st, 2, &r2) || r2 == 0 || !SwiValue(st, 4, &type)) return;
  switch (type) {
    case 0: case 2: case 3: BlockAt(value, r2, data_Word0, 0, SWI_R); break;
    case 1: BlockAt(value, r2, data_Word, 0, SWI_R); break;
    case 4: BlockAt(value, r2, data_String, 0, SWI_R); break;
    case 16:
      // Type 16 has two entry points one word apart, so the size is fixed at 8 bytes and R2 is not
      // used for it.
      BlockAt(value, 8, data_Address, 0, AR);
      CodeAt(value, 99);
      CodeAt(uint64_t{value} + 4, 100);
      break;
    default: BlockAt(value, r2, data_Byte, 0, SWI_R); break;
  }
}

// OS_HeapSort: the array of R0 words at R1, its sort routine and the objects it points at.
void OsHeapSort(AnalysisState* st, bool whole_r1) {
  uint32_t count = 0, r1 = 0, r5 = 0;
  if (!SwiValue(st, 0, &count) || !SwiValue(st, 1, &r1)) return;
  // Unless the caller says R1 is a whole address, its top three bits are flags and must be
  // removed: 0x40008000 means an array at 0x8000.
  const uint32_t array = whole_r1 ? r1 : r1 & ~0xE0000000u;
  if (SwiInImage(array)) BlockAt(array, 4 * uint64_t{count}, data_Word, 0, ARW);
  // Values 0 to 5 in R2 are not taken as a sort routine's address. An unknown R2 reads as 0 and is
  // skipped by the same test.
  if (SwiAddr(st, 2) > 5) SwiCode(st, 2, 144);
  if ((r1 & (1u << 30)) && SwiValue(st, 5, &r5)) SwiBlock(st, 4, uint64_t{count} * r5, data_Word);
}

// 12-byte memory map entries from R0 up to a word -1.
void MemMapEntries(AnalysisState* st, uint32_t flags) {
  uint32_t list = SwiAddr(st, 0);
  if (list == 0) return;
  // The image test is what ends a list with no -1 word: SwiWord gives 0 outside the image, which
  // would never match. The 64-bit cursor keeps the address from wrapping back into the image.
  for (uint64_t e = list; SwiInImage(e) && SwiWord(e) != 0xFFFFFFFF; e += 12)
    BlockAt(e, 12, data_Word, 0, flags);
}

void VduVariables(AnalysisState* st) {
  uint32_t list = SwiAddr(st, 0);
  uint64_t count = 0;
  if (list != 0) {
    // The list runs up to a -1 word, which is left unmarked, or to the end of the image. The first
    // word alone carries SWI_FIRST, so the list forms one construct.
    for (uint64_t a = list; SwiInImage(a) && SwiWord(a) != 0xFFFFFFFF; a += 4, ++count)
      BlockAt(a, 4, data_Word, constr_VduVariableList | (count == 0 ? SWI_FIRST : 0), AR);
  }
  // The SWI writes one word for each variable requested, so the length of the input list sizes the
  // output: three variables give 12 bytes at R1. With an unknown list the count stays 0.
  SwiBlock(st, 1, 4 * count, data_Word, 0, AW);
}

}  // namespace

// Marks what the registers point at for one SWI and returns the bytes of inline data after it,
// which is nonzero for OS_WriteS alone. Larger SWIs have their own helpers, which read R0 again
// for themselves.
uint32_t AnalyseSWI_OS(AnalysisState* st, uint32_t number) {
  // Bit 17 is the X bit. Clearing it lets both forms share a case; x_form keeps the difference for
  // OS_GenerateError, where it matters.
  const uint32_t n = number & ~0x20000u;
  const bool x_form = (number & 0x20000u) != 0;
  uint32_t r0 = 0, r1 = 0;
  const bool r0_known = SwiValue(st, 0, &r0);
  switch (n) {
    case 1: {  // OS_WriteS
      // The string lies in the code straight after the 4-byte SWI instruction, not at a register's
      // address.
      const uint64_t text = uint64_t{st->addr} + 4;
      if (!SwiInImage(text)) return 0;
      uint32_t length =
          MarkString(static_cast<uint32_t>(text), data_InlineString, constr_None, true, false);
      // Code resumes on a word boundary, so the length is rounded up: 5 gives 8, and 8 stays 8.
      return (length + 3) & ~3u;
    }
    case 2: case 5: case 37: SwiText(st, 0); break;
    case 4: case 10: case 38: case 44: case 52: case 58: case 65: SwiFlags(st, SWI_FLAG_C); break;
    case 6:
      if (r0_known && (r0 == 138 || r0 == 145 || r0 == 152 || r0 == 153))
        SwiFlags(st, SWI_FLAG_C);
      break;
    case 7: OsWord(st); break;
    case 8: OsFile(st); break;
    case 9:
      if (r0_known && r0 == 7) SwiBlockReg(st, 2, 5, data_Byte, 0, SWI_A);
      break;
    case 12: OsGBPB(st); break;
    case 13:
      if (r0_known && r0 >= 64 && r0 <= 255) {
        SwiString(st, 1);
        // The low two bits of R0 tell whether R2 holds a second string: 69 leaves 1, so it does,
        // while 68 leaves 0, so it does not.
        if ((r0 & 3) == 1 || (r0 & 3) == 2) SwiString(st, 2);
      }
      break;
    case 14: {  // OS_ReadLine
      uint32_t length = 0;
      if (r0_known && SwiValue(st, 1, &length))
        BlockAt(r0 & ~0xC0000000u, length, data_String, 0, AW);
      SwiFlags(st, SWI_FLAG_C);
      break;
    }
    case 125:
      SwiBlockReg(st, 0, 1, data_String, 0, AW);
      SwiFlags(st, SWI_FLAG_C);
      break;
    case 15:
      SwiCode(st, 0, 83);
      SwiBlock(st, 1, 256, data_Word, constr_ErrorBuffer | SWI_FIRST);
      SwiCode(st, 2, 86);
      SwiCode(st, 3, 87);
      break;
    // The false argument makes the X form end the flow too, unlike OS_GenerateError below, whose X
    // form returns to the caller.
    case 17: case 106: SwiEnds(st, false, true); break;
    case 80:
      SwiEnds(st, false, true);
      SwiString(st, 3);
      break;
    case 18:
      SwiCode(st, 0, 88);
      SwiCode(st, 4, 78);
      SwiCode(st, 5, 79);
      SwiCode(st, 6, 80);
      SwiCode(st, 7, 81);
      break;
    case 21:
      SwiBlock(st, 0, 64, data_Word, constr_RegisterSaveBlock | SWI_FIRST);
      SwiCode(st, 1, 84);
      break;
    case 24:
      SwiBlock(st, 0, 64, data_Word, constr_RegisterSaveBlock | SWI_FIRST);
      SwiCode(st, 1, 85);
      break;
    case 25: SwiCode(st, 0, 89); break;
    case 29:
      if (r0_known && r0 == 0) SwiBlockReg(st, 1, 3, data_Word, 0, SWI_A);
      break;
    case 30: OsModule(st); break;
    case 31: case 32: case 71:  // OS_Claim, OS_Release, OS_AddToVector
      // Vectors 0 to 36 have roles 39 to 75, so vector 9 gives 48. Role 38 is the general one for
      // an unknown or higher vector.
      SwiCode(st, 1, r0_known && r0 <= 36 ? 39 + r0 : 38);
      break;
    case 33: case 57: SwiString(st, 1); break;
    case 35: {
      uint32_t length = 0;
      SwiText(st, 0);
      // The top three bits of R2 are flags; left in, they would turn a small buffer into one
      // reaching the end of the image.
      if (SwiValue(st, 2, &length)) SwiBlock(st, 1, length & ~0xE0000000u, data_Byte, 0, AW);
      break;
    }
    case 36: OsSetVarVal(st); break;
    case 39: {
      uint32_t length = 0;
      SwiFlags(st, SWI_FLAG_C);
      SwiText(st, 0);
      if (SwiValue(st, 2, &length)) SwiBlock(st, 1, length & ~0xE0000000u, data_Byte, 0, AW);
      break;
    }
    case 40: case 56: SwiBlockReg(st, 1, 2, data_String, 0, SWI_W); break;
    case 41: OsFSControl(st); break;
    case 43:  // OS_GenerateError
      SwiEnds(st, x_form, false);
      SwiError(st, 0);
      break;
    case 45:
      SwiString(st, 0);
      SwiBlockReg(st, 1, 2, data_String, 0, SWI_W);
      break;
    case 46: OsSpriteOp(st); break;
    case 48:
      if (SwiValue(st, 1, &r1) && r1 == 96) SwiCode(st, 2, 121);
      break;
    case 49: VduVariables(st); break;
    case 53: case 63:
      SwiModeDescriptor(st, 0);
      SwiFlags(st, SWI_FLAG_C);
      break;
    case 59: SwiCode(st, 1, 96); break;
    case 60: case 61: SwiCode(st, 1, 97); break;
    case 62: SwiCode(st, 0, 98); break;
    case 64: OsChangeEnvironment(st); break;
    case 67: case 126:
      // OS SWI 67 carries a flag in the top bit of R0 that has to be removed to reach the string,
      // while 126 uses all 32 bits as the address.
      if (r0_known) StringAt(n == 67 ? r0 & ~0x80000000u : r0);
      SwiBlockReg(st, 1, 2, data_Byte, 0, AW);
      SwiBlockReg(st, 3, 4, data_Byte, 0, AR);
      break;
    case 68:
      SwiString(st, 0);
      SwiString(st, 2);
      break;
    case 70: SwiBlockReg(st, 0, 1, data_String, 0, AW); break;
    case 72:
      SwiString(st, 0);
      SwiBlock(st, 1, 5, data_Time5, 0, AR);
      break;
    case 73:
      SwiString(st, 0);
      SwiString(st, 1);
      SwiBlockReg(st, 2, 3, data_Byte, 0, AW);
      break;
    case 75: case 76: SwiCode(st, 1, 24); break;
    case 77: SwiBlockReg(st, 0, 1, data_Word, 0, AW); break;
    case 79: OsHeapSort(st, false); break;
    // Same sort as 79, but R1 is used as a full 32-bit address, with no bits removed.
    case 127: OsHeapSort(st, true); break;
    case 82: case 96: MemMapEntries(st, ARW); break;
    case 83: MemMapEntries(st, AR); break;
    case 84: case 95: SwiCode(st, 0, 94); break;
    case 87:
      if (r0_known && (r0 == 3 || r0 == 4)) SwiFlags(st, SWI_FLAG_C);
      break;
    case 89: SwiFlags(st, SWI_FLAG_C | SWI_FLAG_Z); break;
    case 101:  // OS_ScreenMode
      if (r0_known && (r0 & 0xFF) == 0) SwiModeDescriptor(st, 1);
      if (r0_known && (r0 & 0xFF) == 2) SwiBlockReg(st, 6, 7, data_Word, 0, AR);
      break;
    case 102:
      if (r0_known && r0 == 0) {
        SwiCode(st, 6, 95);
        SwiString(st, 8);
      }
      break;
    case 104: {
      uint32_t count = 0;
      if (r0_known && r0 == 0 && SwiValue(st, 2, &count))
        SwiBlock(st, 1, 12 * uint64_t{count}, data_Word, 0, AW);
      break;
    }
    case 105: {  // OS_ClaimProcessorVector
      if (!r0_known) {
        SwiCode(st, 1, 29);
        break;
      }
      const uint32_t vector = r0 & 0xFF;
      const uint32_t role = vector <= 7 ? 30 + vector : 29;
      SwiCode(st, 1, role);
      // Vectors 0 to 7 have roles 30 to 37 and the rest share 29. With bit 8 of R0 clear, R2 is a
      // routine for the same vector: 0x102 marks R1 alone with role 32, while 2 marks both R1 and
      // R2.
      if (!(r0 & 0x100)) SwiCode(st, 2, role);
      break;
    }
    case 192: case 193:
      if (n == 193) SwiString(st, 3);
      SwiBlock(st, 0, 5, data_Time5, 0, SWI_R);
      SwiBlockReg(st, 1, 2, data_String, 0, SWI_W);
      break;
    case 233: case 234:
      SwiBlock(st, 0, 8, data_Word, 0, SWI_W);
      SwiBlockReg(st, 1, 2, data_String, 0, SWI_W);
      break;
    default:
      // These conversions share one shape, an output buffer at R1 with its size in R2. 233 and 234
      // are left out of the range because they also write 8 bytes at R0 and have their own case.
      if ((n >= 208 && n <= 232) || n == 235 || n == 236)
        SwiBlockReg(st, 1, 2, data_String, 0, SWI_W);
      break;
  }
  return 0;
}
