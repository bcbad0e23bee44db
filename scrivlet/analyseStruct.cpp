// Jump and branch tables, ASD debug tables and the disc record.
//
// A table's extent comes from the range check that guards its dispatch, or failing that from
// what its entries look like; every walk here stops at the end of the image and at the end of
// its own area, and a debug item that would not move the walk forward ends it.
#include "scrivlet/analyseStruct.h"

#include <algorithm>

#include "scrivlet/analyse.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"

namespace {

// Marks tables and records whose shape follows from a format or from the code that uses them. For
// a computed branch, FindCheckRange looks for the compare just before the dispatch, and the two
// table walkers use its answer as an entry limit while queuing each destination for analysis. For
// debug areas, AnalyseDebug steps from item to item and DebugItem marks the fields and says how
// far to move. Both rely on helpers that clip marks to the image and give harmless values outside
// it.
constexpr uint32_t NO_RANGE = 0xFFFFFFFF;
constexpr uint32_t COND_CC = 3, COND_LS = 9, COND_LT = 11, COND_LE = 13;

// The limit is exclusive. The 64-bit argument lets a sum past the top of memory fail the test
// instead of wrapping to a low address.
bool InImage(uint64_t address) { return address >= info.base && address < info.limit; }

void Mark(uint64_t address, uint64_t length, uint32_t datatype, uint32_t construct,
          bool first = false) {
  if (length == 0 || !InImage(address)) return;
  // Clipping happens before the casts, so neither the address nor the length can lose bits. The
  // value &100 added to the construct flags the start of a structure.
  uint64_t room = info.limit - address;
  if (length > room) length = room;
  MarkData(static_cast<uint32_t>(address), static_cast<uint32_t>(length), datatype,
           construct | (first ? 0x100u : 0u), false, false, false);
}

// Reads as 0 outside the image, so a count fetched from there gives an empty loop.
uint32_t Word(uint64_t address) {
  return InImage(address) ? ImageWord(static_cast<uint32_t>(address)) : 0;
}

// Returns the bytes the name takes up, which callers add to their position. The 4 given outside
// the image keeps such a walk moving.
uint32_t Name(uint64_t address) {
  return InImage(address) ? MarkDebugString(static_cast<uint32_t>(address)) : 4;
}

// ASD items: the fields after an item's first word. Returns the item's length, which a
// low-level symbol section and a file-information item work out for themselves.
uint64_t DebugItem(uint64_t p, uint32_t code, uint64_t length, uint64_t end) {
  constexpr uint32_t D = constr_DebugData;
  const uint64_t item_end = std::min(p + length, end);
  switch (code) {
    case 1: {  // section
      Mark(p + 4, 4, data_Byte, D);
      Mark(p + 8, 8, data_Address, D);
      Mark(p + 16, 8, data_Size, D);
      Mark(p + 24, 4, data_RelOffset, D);
      Mark(p + 28, 4, data_Word, D);
      // The low byte at +4 is the language. Non-zero is an ordinary section with its name at +32;
      // zero is a low-level one, where +32 holds a symbol count instead.
      if (Word(p + 4) & 0xFF) {
        Name(p + 32);
        return length;
      }
      // A low-level symbol section: its symbols and their string table follow.
      uint64_t symbols = Word(p + 32);
      Mark(p + 32, 4, data_Word, D);
      Mark(p + 36, 8 * symbols, data_Word, constr_DebugSymbolTable, true);
      // Symbols take 8 bytes each from +36, so with three of them the string table starts at +60.
      // Its length word counts itself, hence the 4 taken off when the text is marked.
      uint64_t strings = p + 36 + 8 * symbols;
      if (!InImage(strings)) return length + 8 * symbols;
      info.obj_strt = static_cast<uint32_t>(strings);
      uint32_t strings_length = Word(strings);
      Mark(strings, 4, data_Word, constr_DebugStringTable, true);
      if (strings_length > 4) Mark(strings + 4, strings_length - 4, data_String, constr_DebugStringTable);
      return length + 8 * symbols + strings_length;
    }
    case 2: {  // procedure
      Mark(p + 4, 12, data_Word, D);
      Mark(p + 16, 8, data_Address, D);
      Mark(p + 24, 8, data_Word, D);
      Name(p + 32);
      uint32_t start = Word(p + 16);
      if (InImage(start)) MarkFunction(start, 0, false);
      return length;
    }
    case 3: {  // end of procedure
      Mark(p + 4, 4, data_Word, D);
      Mark(p + 8, 4, data_Address, D);
      Mark(p + 12, 8, data_Word, D);
      uint64_t exits = Word(p + 16);
      // The count of exit addresses is limited to what the item can hold: an item of 28 bytes has
      // room for (28 - 20) / 4 = 2, whatever its count says.
      uint64_t room = item_end > p + 20 ? (item_end - p - 20) / 4 : 0;
      Mark(p + 20, 4 * std::min(exits, room), data_Address, D);
      return length;
    }
    case 4:  // variable
      Mark(p + 4, 12, data_Word, D);
      // The word at +12 is the storage class. Classes 1 and 2 live at a fixed address, while for
      // others this word is something like a register number or stack offset.
      Mark(p + 16, 4, (Word(p + 12) == 1 || Word(p + 12) == 2) ? data_Address : data_Word, D);
      Name(p + 20);
      return length;
    case 5:  // type
      Mark(p + 4, 4, data_Word, D);
      Name(p + 8);
      return length;
    case 6: {  // struct
      Mark(p + 4, 8, data_Word, D);
      uint32_t fields = Word(p + 4);
      uint64_t f = p + 12;
      for (uint32_t i = 0; i < fields && f < item_end; ++i) {
        Mark(f, 8, data_Word, D);
        f += 8 + Name(f + 8);
      }
      return length;
    }
    case 7: Mark(p + 4, 20, data_Word, D); return length;  // array
    case 8: Mark(p + 4, 8, data_Word, D); return length;   // subrange
    case 9: Mark(p + 4, 4, data_Word, D); return length;   // set
    case 10: {  // file information: entries up to a zero word
      // This item may have a length of 0 in its header, so the walk is bounded by the end of the
      // area and the length is worked out from the entries, including the closing zero word.
      uint64_t e = p + 4;
      while (e < end && InImage(e)) {
        if (Word(e) == 0) {
          Mark(e, 4, data_Word, D);
          return e + 4 - p;
        }
        Mark(e, 8, data_Word, D);
        uint64_t q = e + 8 + Name(e + 8);
        uint32_t fragments = Word(q);
        Mark(q, 4, data_Word, D);
        q += 4;
        for (uint32_t i = 0; i < fragments && q < end && InImage(q); ++i) {
          uint32_t size = Word(q);
          Mark(q, 12, data_Word, D);
          Mark(q + 12, 4, data_Address, D);
          Mark(q + 16, 4, data_Size, D);
          if (size > 20) Mark(q + 20, size - 20, data_Byte, D);
          // Fragments are padded to a word, so a size of 27 advances by 28. The minimum of 20, the
          // fixed part, keeps a zero size from looping on the spot.
          q += std::max<uint64_t>((uint64_t{size} + 3) & ~uint64_t{3}, 20);
        }
        e = q;
      }
      return e - p;
    }
    case 11: {  // contiguous enumeration
      Mark(p + 4, 12, data_Word, D);
      uint32_t names = Word(p + 8);
      uint64_t n = p + 16;
      for (uint32_t i = 0; i < names && n < item_end; ++i) n += Name(n);
      return length;
    }
    case 12:    // discontiguous enumeration
    case 13: {  // procedure declaration
      Mark(p + 4, 8, data_Word, D);
      uint32_t members = Word(p + 8);
      uint64_t n = p + 12;
      for (uint32_t i = 0; i < members && n < item_end; ++i) {
        Mark(n, 4, data_Word, D);
        n += 4 + Name(n + 4);
      }
      return length;
    }
    case 14:
    case 15:  // begin and end of naming scope
      Mark(p + 4, 4, data_Address, D);
      return length;
    case 16:  // bitfield
      Mark(p + 4, 8, data_Word, D);
      Mark(p + 12, 4, data_Byte, D);
      return length;
    default:
      if (length > 4) Mark(p + 4, length - 4, data_Word, D);
      return length;
  }
}

}  // namespace

uint32_t FindCheckRange(const AnalysisState* state) {
  const DecodedInstr& d = state->instr;
  if (d.cond == COND_AL || d.cond == COND_NV) return NO_RANGE;
  // A label here means the dispatch can be reached without passing the compare, so the compare
  // proves nothing about the index.
  if (state->use == nullptr || state->use->label) return NO_RANGE;
  if (state->addr <= info.base + 4 || !InImage(state->addr)) return NO_RANGE;
  // Works on a copy, so that evaluating the compare's operand leaves the caller's state untouched.
  AnalysisState check = *state;
  check.addr = state->addr - 4;
  Decode(check.addr, &check.instr);
  const DecodedInstr& c = check.instr;
  if (!c.valid || c.iclass != DP || (c.opcode != dp_TEQ && c.opcode != dp_CMP)) return NO_RANGE;
  // The compare must test the same register that indexes the table.
  if (c.rn != d.rm) return NO_RANGE;
  check.cur_cond = c.cond;
  bool known = true;
  uint32_t limit = CalcRm(&check, &known);
  if (!known) return NO_RANGE;
  switch (d.cond) {
    case COND_LS:
    // LS and LE let the limit itself through: CMP R0, #7 with LS allows 0 to 7, eight entries. CC
    // and LT exclude it, so CMP R0, #8 with CC also gives eight.
    case COND_LE: return limit + 1;
    case COND_CC:
    case COND_LT: return limit;
    default: return NO_RANGE;
  }
}

void AnalyseJumpTable(AnalysisState* state, uint32_t table) {
  const uint32_t range = FindCheckRange(state);
  uint32_t taken = 0;
  for (uint64_t a = table; InImage(a) && (range == NO_RANGE || taken < range); a += 4) {
    uint32_t at = static_cast<uint32_t>(a);
    const MemUse* m = UseOf(at);
    if (m == nullptr || m->is_data) break;
    uint32_t target = GetAddr(at);
    // Applied even when the range is known: an entry must be a non-zero, word-aligned address in
    // the image, or the table ends there.
    if (target == 0 || (target & 3) || !InImage(target)) break;
    MarkData(at, 4, data_Address, constr_JumpTable | (taken == 0 ? 0x100u : 0u), true, true,
             false);
    PushState(target, state);
    ++taken;
  }
}

void AnalyseBranchTable(AnalysisState* state) {
  const uint32_t range = FindCheckRange(state);
  uint32_t taken = 0;
  DecodedInstr d{};
  // PC reads as the instruction's address plus 8, so for an ADD at &8000 entry 0 is at &8008. The
  // word at &8004 is where a failed range check falls through.
  for (uint64_t a = uint64_t{state->addr} + 8; InImage(a) && (range == NO_RANGE || taken < range);
       a += 4) {
    uint32_t at = static_cast<uint32_t>(a);
    MemUse* m = UseOf(at);
    if (m->is_data) break;
    Decode(at, &d);
    if (!d.valid) break;
    // Without a known range, only instructions that end a sequence are accepted as entries, as
    // ordinary code may follow the table.
    if (range == NO_RANGE && !IsEndSequence(&d)) break;
    // A construct numbered above the branch table's is left in place.
    if (m->construct <= constr_BranchTable) {
      m->construct = constr_BranchTable;
      if (taken == 0) m->first = 1;
    }
    // The entries are code themselves, so the entry's own address is queued, where a jump table
    // queues the address it holds.
    PushState(at, state);
    ++taken;
  }
}

void AnalyseDebug(uint32_t start, uint32_t length) {
  if (length == 0 || !InImage(start)) return;
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, info.limit);
  for (uint64_t p = start; p < end && InImage(p + 3);) {
    uint32_t w = Word(p);
    // The low half is the item code and the high half its length: &00240002 is a procedure item of
    // 36 bytes.
    uint32_t code = w & 0xFFFF, item_length = w >> 16;
    if (item_length == 0 && code != 10) break;
    Mark(p, 4, data_Word, constr_DebugData, true);
    uint64_t step = DebugItem(p, code, item_length, end);
    if (step == 0) break;
    p += step;
  }
}

void AnalyseDiscRecord(uint32_t address, bool written) {
  auto mark = [&](uint32_t offset, uint32_t length, uint32_t datatype) {
    if (!InImage(uint64_t{address} + offset)) return;
    MarkData(address + offset, length, datatype, constr_None, false, !written, written);
  };
  // The whole record is marked as bytes first, then the word fields and the ten-character disc
  // name are marked over it.
  mark(0, 64, data_Byte);
  mark(12, 8, data_Word);
  mark(22, 10, data_String);
  mark(32, 8, data_Word);
}
