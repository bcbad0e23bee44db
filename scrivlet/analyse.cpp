// The tracing engine.
//
// Tracing is depth first: the states an instruction pushes (a call's target, a return point)
// are traced before the path goes on, while a forward branch's target waits on the states
// stack. The trace visits states in the order a recursion would, but each path being traced is
// a frame on a heap vector, so a file of chained calls costs heap, never host stack, and
// past MAX_TRACE_DEPTH frames the pushed states stay queued instead of nesting deeper. String
// scans and marks are bounded by the image limit, and every address from the image is
// checked before its record is touched.
#include "scrivlet/analyse.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyseFile.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/decode.h"
#include "scrivlet/emble.h"

namespace {

AnalysisState s_pulled;  // PullState's buffer

bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

bool Unclassified(const MemUse* m) { return !m->is_code && !m->is_data; }

uint32_t RoundWord(uint32_t n) { return (n + 3) & ~3u; }

void CheckTraceData(uint32_t address) {
  if ((address & ~3u) == info.trace_data) Backtrace(backtrace_DATA);
}

// Surmised level of a word being classified now: the pass, unless it was classified in an
// earlier pass already.
void Surmise(MemUse* m) {
  if (Unclassified(m) || m->surmised > info.pass) m->surmised = info.pass;
}

// A pending state about to be traced: the checks AnalyseStack makes.
bool WantTrace(const AnalysisState* s) {
  const MemUse* m = UseOf(s->addr);
  if (m == nullptr) return false;
  if (m->is_data && s->addr != 0)
    Warning("Data found at %s, code label expected", AddressLink(s->addr));
  return !m->is_code;
}

// The most paths traced inside one another. Each is a frame of some 400 bytes, so a file of
// calls each into the next would otherwise cost a hundred times its own size in memory.
constexpr size_t MAX_TRACE_DEPTH = 65536;

// One path being traced.
struct Frame {
  AnalysisState st;
  uint32_t next;     // address of the next instruction
  int32_t mark;      // states stack depth before the current instruction
  bool draining;     // tracing the states the current instruction pushed
};

enum class StepResult { Stop, Continue, Drain };

bool IsB(const DecodedInstr& d) { return d.iclass == BRA && d.opcode == 0; }
bool IsBL(const DecodedInstr& d) { return d.iclass == BRA && d.opcode == 1; }

// Steps 1 to 7 of one instruction of the frame's path.
StepResult StepInstruction(Frame& f) {
  AnalysisState& st = f.st;
  uint32_t address = f.next;
  st.addr = address;
  st.use = UseOf(address);
  MemUse* m = st.use;
  if (m == nullptr) return StepResult::Stop;
  RegRecord cpsr = st.regs[REG_CPSR];
  Decode(address, &st.instr);
  const DecodedInstr& d = st.instr;

  if (m->is_data) {
    if (m->construct != constr_ObjAreaStart && address != 0)
      Warning("Data found at %s, code expected", AddressLink(address));
    bool loaded_address = m->loaded && m->datatype == data_Address;
    if (!d.valid || ImageWord(address) < 256 || loaded_address || m->is_code)
      return StepResult::Stop;
  }
  if (m->is_code) return StepResult::Stop;
  if (!d.valid) {
    Warning("Invalid instruction found at %s, code expected", AddressLink(address));
    return StepResult::Stop;
  }

  f.mark = info.state_top;
  uint32_t step = AnalyseInstruction(address, &st);
  m = st.use;  // the analysis may have grown the image, moving the records
  uint32_t next = address + step;
  f.next = next < address ? info.limit : next;  // a step past the top of memory ends the path
  if (info.trace_regs) TraceRegState(&st);

  // Flag bookkeeping.
  uint32_t cond = d.cond;
  if (m->function) {
    st.path_cond = COND_AL;
    st.guard26 = COND_NV;
    st.guard32 = COND_NV;
    st.after_call = 0;
    st.func_start = address;
  } else if (st.after_call && cond != COND_AL && (condflags[cond] & ~cpsr.value) != 0) {
    m->cond_after_call = 1;
  }
  if (cpsr.known != 0 && (cpsr.cond == COND_AL || cpsr.cond == cond) && cond != COND_AL &&
      cond != COND_NV)
    m->cond_mismatch = (condflags[cond] & ~cpsr.known) != 0 ? 1 : 0;
  if (m->label || d.flags_set) st.after_call = 0;

  // Path ends.
  bool exit = IsB(d) || m->dynamic_branch ||
              (d.iclass == DP && (d.regs_used & used_Rd) && d.rd == 15) ||
              (d.iclass == SDT && d.opcode == 1 && d.rd == 15) ||
              (d.iclass == BDT && d.opcode == 1 && (d.rd & 0x8000));
  if (exit && cond != COND_AL) {
    if (st.path_cond != COND_AL && st.path_cond == cond)
      m->ends = 1;
    else
      st.path_cond = cond ^ 1;
    for (uint32_t* guard : {&st.guard26, &st.guard32}) {
      if (*guard == cond)
        *guard = COND_NV;
      else if (*guard == (cond ^ 1))
        *guard = COND_AL;
    }
  } else if (m->label || d.flags_set || d.iclass == SWI || IsBL(d)) {
    st.path_cond = COND_AL;
    if (!st.mode_test) {
      st.guard26 = COND_NV;
      st.guard32 = COND_NV;
    }
  }

  if (m->end_function) {
    if (MemUse* fm = UseOf(st.func_start)) {
      if (st.flags_kept) fm->preserves_flags = 1;
      if (st.flags_changed) fm->alters_flags = 1;
    }
  }

  if (info.state_top > f.mark && (!IsB(d) || f.next > d.value)) return StepResult::Drain;
  return StepResult::Continue;
}

// Step 8: whether the path goes on after the instruction, and what a call leaves behind.
bool StepOn(Frame& f) {
  AnalysisState& st = f.st;
  st.use = UseOf(st.addr);  // the states traced since may have grown the image
  const MemUse* m = st.use;
  const DecodedInstr& d = st.instr;
  if (m->ends || f.next >= info.limit) return false;
  if (IsBL(d) || m->dynamic_branch) {
    ClearRegState(&st);
    uint32_t flags = 0;
    if (IsBL(d)) {
      const MemUse* callee = UseOf(d.value & ~3u);
      if (callee != nullptr && callee->is_code &&
          !(callee->preserves_flags && !callee->alters_flags))
        flags = 0x10000000;
    }
    st.regs[REG_CPSR].value = flags;
    st.after_call = 1;
  } else if (d.iclass == SWI) {
    st.after_call = 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// States

AnalysisState* NewState(AnalysisState* buffer, const AnalysisState* parent) {
  AnalysisState* s = buffer;
  if (s == nullptr) {
    s = static_cast<AnalysisState*>(std::malloc(sizeof(AnalysisState)));
    if (s == nullptr) {
      Error("Unable to allocate memory for analysis state");
      std::exit(4);
    }
  }
  AnalysisState fresh{};
  if (parent != nullptr) {
    std::memcpy(fresh.regs, parent->regs, sizeof fresh.regs);
    for (RegRecord& r : fresh.regs) r.ready = 0;
    fresh.guard26 = parent->guard26;
    fresh.guard32 = parent->guard32;
    fresh.func_start = parent->func_start;
    fresh.flags_kept = parent->flags_kept;
    fresh.flags_changed = parent->flags_changed;
  } else {
    for (RegRecord& r : fresh.regs) r = {COND_NV, 0, 0, 0};
    fresh.guard26 = COND_NV;
    fresh.guard32 = COND_NV;
    fresh.func_start = 0xFFFFFFFF;
  }
  fresh.path_cond = COND_AL;
  fresh.cur_cond = COND_AL;
  *s = fresh;
  return s;
}

void PushState(uint32_t address, const AnalysisState* parent) {
  if (address == 0 && info.exec != 0) return;
  if (address & 3) return;
  AnalysisState* s = NewState(nullptr, parent);
  s->addr = address;
  if (parent != nullptr && IsB(parent->instr)) {
    uint32_t cond = parent->instr.cond;
    for (uint32_t* guard : {&s->guard26, &s->guard32}) {
      if (cond == *guard)
        *guard = COND_AL;
      else if (cond == (*guard ^ 1) && cond != COND_AL)
        *guard = COND_NV;
    }
  }
  int32_t index = ReserveState();
  info.state_stack[index] = s;
  info.state_top = index;
  if (address == info.trace_code) Backtrace(backtrace_CODE);
}

void PushCall(uint32_t address) { PushState(address, nullptr); }

AnalysisState* PullState() {
  if (info.state_top < 0 || info.state_stack == nullptr) return nullptr;
  AnalysisState* s = info.state_stack[info.state_top--];
  s_pulled = *s;
  std::free(s);
  return &s_pulled;
}

void ClearRegState(AnalysisState* state) {
  for (RegRecord& r : state->regs) {
    r.cond = COND_NV;
    r.known = 0;
    r.value = 0;
  }
}

void TraceRegState(const AnalysisState* state) {
  if (info.out == nullptr) return;
  std::fprintf(info.out, "%08X : ", state->addr);
  if (info.target) std::fprintf(info.out, "%2d : ", state->cost);
  for (int r = 0; r < 16; ++r) {
    const RegRecord& rec = state->regs[r];
    if (rec.known && (rec.cond == COND_AL || rec.cond == state->instr.cond))
      std::fprintf(info.out, "%s=%08X ", reg[r], rec.value);
    else
      std::fprintf(info.out, "%s=???????? ", reg[r]);
    if (info.target) std::fprintf(info.out, "%d  ", rec.ready);
  }
  std::fputc('\n', info.out);
}

// ---------------------------------------------------------------------------------------
// Tracing

void AnalyseCode(uint32_t address, const AnalysisState* parent) {
  std::vector<Frame> frames;
  frames.emplace_back();
  NewState(&frames.back().st, parent);
  frames.back().next = address;

  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.draining) {
      if (info.state_top > f.mark) {
        AnalysisState* s = PullState();
        if (WantTrace(s)) {
          uint32_t start = s->addr;
          Frame child{};
          NewState(&child.st, s);
          child.next = start;
          frames.push_back(child);  // invalidates f
        }
        continue;
      }
      f.draining = false;
      if (!StepOn(f)) frames.pop_back();
      continue;
    }
    switch (StepInstruction(f)) {
      case StepResult::Stop: frames.pop_back(); break;
      case StepResult::Drain:
        if (frames.size() < MAX_TRACE_DEPTH) {
          f.draining = true;
          break;
        }
        // Too deep: the states this instruction pushed wait on the states stack, where a
        // frame lower down or the stack's own tracing takes them.
        [[fallthrough]];
      case StepResult::Continue:
        if (!StepOn(f)) frames.pop_back();
        break;
    }
  }
}

void AnalyseStack(uint32_t) {
  while (AnalysisState* s = PullState()) {
    if (!WantTrace(s)) continue;
    AnalysisState parent = *s;
    AnalyseCode(parent.addr, &parent);
  }
}

void Analyse() {
  ShowInfo("Analysing...");
  ForgetStringScans();

  info.pass = 0;
  switch (info.file_type) {
    case FILETYPE_UTILITY: AnalyseUtility(); break;
    case FILETYPE_AIF: AnalyseAIF(); break;
    case FILETYPE_MODULE: AnalyseModule(); break;
    case FILETYPE_ELF: AnalyseELF(); break;
    case FILETYPE_AOF: AnalyseAOF(); break;
    case FILETYPE_ALF: AnalyseALF(); break;
    case FILETYPE_AR: AnalyseAR(); break;
    default: AnalyseRAW(); break;
  }
  AnalyseStack(0);
  FindSymbols(info.base, info.limit);

  info.pass = 1;
  for (uint32_t a = info.base; a < info.limit && a >= info.base; a += 4) {
    const MemUse* m = UseOf(a);
    if (!Unclassified(m)) continue;
    uint32_t w = ImageWord(a);
    if ((w & ~0xBFFFu) == 0xE92D4000 ||
        (info.file_type == FILETYPE_MODULE && info.apcs && w == 0xEF020010))
      PushState(a, nullptr);
  }
  AnalyseStack(1);
  FindData(1);

  info.pass = 2;
  {
    bool run_open = false;
    uint32_t s = 0, r = 0;
    DecodedInstr d{};
    for (uint32_t a = info.limit - 4; info.limit >= info.base + 8 && a >= info.base + 4;
         a -= 4) {
      Decode(a, &d);
      const MemUse* m = UseOf(a);
      if (Unclassified(m) && d.valid) {
        if (IsEndSequence(&d)) {
          if (run_open) PushState(s, nullptr);
          run_open = true;
          s = r = a;
        } else if (d.cond == COND_AL) {
          s = a;
        }
      } else if (!(m->is_data && m->datatype == data_InlineString)) {
        const MemUse* before = UseOf(a - 4);
        if (run_open && s < r) {
          PushState(s, nullptr);
          run_open = false;
        } else if (m->is_code && !m->function && (ImageWord(a) & ~0x3FFFu) == 0xE92D4000 &&
                   before != nullptr && Unclassified(before) && d.valid) {
          run_open = true;
          s = r = a + 4;
        }
      }
      if (a < 4) break;
    }
  }
  AnalyseStack(2);
  FindData(2);

  info.pass = 3;
  AnalyseStack(3);
  FindData(3);
  while (AnalysisState* s = PullState()) (void)s;
  FreeStacks();
}

// ---------------------------------------------------------------------------------------
// Marking

uint8_t ImageByte(uint32_t address) {
  if (!InImage(address) || info.code == nullptr) return 0;
  return info.code[address - info.base];
}

void SetRef(uint32_t address) {
  if (MemUse* m = UseOf(address)) m->referenced |= 1u << (address & 3);
}

bool IsAddr(uint32_t value) { return !info.relocatable && InImage(value); }

void MarkData(uint32_t address, uint32_t length, uint32_t datatype, uint32_t construct,
              bool array, bool loaded, bool stored) {
  if (!InImage(address) || length > 0x1000000) return;
  uint64_t end = static_cast<uint64_t>(address) + length;
  if (end > info.limit) end = info.limit;
  bool first_flag = construct & 0x100;
  construct &= 0xFF;
  uint32_t unit = (datatype == data_HalfWord || datatype == data_Byte || IsStringType(datatype))
                      ? 1 : 4;
  bool set_datatype = false;
  for (uint64_t a64 = address; a64 < end; a64 += unit) {
    uint32_t a = static_cast<uint32_t>(a64);
    MemUse* m = UseOf(a);
    if (loaded) m->loaded = 1;
    if (stored) m->stored = 1;
    bool first_unit = a == address;
    if (first_unit || (a & 3) == 0) {
      if (!(m->is_data && m->datatype != 0 && m->construct > construct)) {
        Surmise(m);
        if (construct > m->construct) {
          m->construct = construct;
          if (first_unit) m->first = first_flag ? 1 : 0;
        } else if (first_unit && first_flag && construct == m->construct) {
          m->first = 1;
        }
        if (m->is_code) {
          Warning("Code found at %s, data expected", AddressLink(a & ~3u));
        } else {
          m->is_data = 1;
          if (datatype > m->datatype) m->datatype = datatype;
          if (array) m->array = 1;
          set_datatype = true;
          if (!info.relocatable && (m->datatype == data_Word0 || m->datatype == data_Word ||
                                    m->datatype == data_Address)) {
            uint32_t target = GetAddr(a & ~3u);
            if (InImage(target)) {
              m->datatype = data_Address;
              SetRef(target);
            }
          }
        }
      }
    }
    if (unit == 1 && m->is_data && set_datatype) m->bytes |= 1u << (a & 3);
    CheckTraceData(a);
  }
}

namespace {

// The last rejected scan: it ran from `from` to the byte at `to` that rejected it (or to
// the limit), so no byte in between is a terminator, a rejected byte or the second of two
// high bytes, and no CR from the fourth byte on could end a string. A scan starting in
// between is rejected at `to` as well (it counts fewer characters), and so is one starting
// lower that gets past the third byte. The sweeps ask at every word of a long unterminated
// run, upwards or downwards; without this each would rescan the rest of the run.
struct RejectedScan {
  uint32_t from, to;
};
RejectedScan s_rejected{};

// Accepted scans by their start, and complete MarkString calls by their arguments. Many
// instructions may point at one long string; each would otherwise scan and mark all of it
// again. A repeated MarkString call changes nothing while no word of the string has become
// code (AnalyseInstruction forgets the calls then); one that stopped at code is not kept,
// so that it warns again. Only strings of REMEMBERED_LENGTH bytes or more are kept: a
// shorter one costs no more to scan again, and the maps stay small beside the image.
constexpr uint32_t REMEMBERED_LENGTH = 64;
std::unordered_map<uint32_t, uint32_t> s_accepted;
std::unordered_map<uint64_t, uint32_t> s_marked;

// The image the remembered scans were made on.
struct ScannedImage {
  const uint8_t* code;
  uint32_t base, limit;
  bool operator==(const ScannedImage&) const = default;
};
ScannedImage s_scanned{};

// Forgets everything when the image is another one than last time.
void CheckScannedImage() {
  const ScannedImage now{info.code, info.base, info.limit};
  if (now == s_scanned) return;
  ForgetStringScans();
  s_scanned = now;
}

uint32_t Rejected(uint32_t from, uint64_t to) {
  s_rejected = {from, static_cast<uint32_t>(to)};
  return 0;
}

uint32_t Accepted(uint32_t from, uint32_t length) {
  if (length >= REMEMBERED_LENGTH) s_accepted[from] = length;
  return length;
}

}  // namespace

void ForgetStringScans() {
  s_rejected = {};
  s_accepted.clear();
  s_marked.clear();
  s_scanned = {};
}

void ForgetMarkedStrings() { s_marked.clear(); }

uint32_t MarkString(uint32_t address, uint32_t datatype, uint32_t construct, bool loaded,
                    bool stored) {
  if (!InImage(address)) return 0;
  CheckScannedImage();
  const bool keep = datatype <= 0xFFFF && construct <= 0x3FFF;
  const uint64_t key = uint64_t{address} << 32 | datatype << 16 | construct << 2 |
                       (loaded ? 2u : 0u) | (stored ? 1u : 0u);
  if (keep) {
    if (auto it = s_marked.find(key); it != s_marked.end()) return it->second;
  }
  // Measure.
  uint32_t type = datatype ? datatype : static_cast<uint32_t>(data_String);
  uint64_t i = address;
  uint32_t len = 0;
  while (i < info.limit) {
    uint8_t b = ImageByte(static_cast<uint32_t>(i));
    if (b == 27) {
      len += (i + 1 < info.limit) ? 2 : 1;
      i += 2;
      continue;
    }
    ++len;
    if (b == 0) break;
    if (datatype == 0 && b == 13 && len >= 3 &&
        (i == address || ImageByte(static_cast<uint32_t>(i - 1)) != 10) &&
        ImageByte(static_cast<uint32_t>(i + 1)) != 10) {
      type = data_BasicString;
      break;
    }
    ++i;
  }
  // Mark every word it touches.
  uint64_t end = static_cast<uint64_t>(address) + len;
  for (uint64_t w64 = address & ~3u; w64 < end; w64 += 4) {
    uint32_t w = static_cast<uint32_t>(w64);
    MemUse* m = UseOf(w);
    if (m == nullptr) break;
    if (m->is_code) {
      Warning("Code found at %s, string expected", AddressLink(w));
      return w > address ? w - address : 0;
    }
    if (!(m->is_data && m->datatype != 0 && m->construct > construct)) {
      Surmise(m);
      m->is_data = 1;
      m->datatype = type;
      if (construct > m->construct) m->construct = construct;
      m->array = 0;
      if (loaded) m->loaded = 1;
      if (stored) m->stored = 1;
      uint64_t from = w64 > address ? w64 : address;
      uint64_t to = end < w64 + 4 ? end : w64 + 4;
      for (uint64_t b = from; b < to; ++b) m->bytes |= 1u << (b & 3);
    }
    CheckTraceData(w);
  }
  if (keep && len >= REMEMBERED_LENGTH) s_marked[key] = len;
  return len;
}

uint32_t MarkErrorBlock(uint32_t address) {
  if (!InImage(address)) return 0;
  MarkData(address, 4, data_Word, constr_ErrorBlock | 0x100, false, true, false);
  uint32_t len = MarkString(address + 4, data_String, constr_ErrorBlock, false, false);
  return RoundWord(4 + len);
}

uint32_t MarkDebugString(uint32_t address) {
  if (!InImage(address)) return 4;
  uint32_t len = ImageByte(address);
  if (len != 0) MarkData(address + 1, len, data_String, constr_DebugData, false, false, false);
  return RoundWord(1 + len);
}

void MarkFunction(uint32_t address, uint32_t role, bool entry) {
  MemUse* m = UseOf(address);
  if (m == nullptr) return;
  m->function = 1;
  if (entry) m->entry = 1;
  if (role != 0 && !(m->is_code && m->codeinfo >= role)) m->codeinfo = role;
  PushState(address, nullptr);
}

void MarkLabel(uint32_t address, uint32_t role) {
  MemUse* m = UseOf(address);
  if (m == nullptr) return;
  m->label = 1;
  if (role != 0) m->codeinfo = role;
  PushState(address, nullptr);
}


uint32_t IsString(uint32_t address) {
  CheckScannedImage();
  const bool remembered = s_rejected.from < s_rejected.to;
  if (remembered && address >= s_rejected.from && address < s_rejected.to) return 0;
  if (auto it = s_accepted.find(address); it != s_accepted.end()) return it->second;
  const uint64_t known_from = remembered ? uint64_t{s_rejected.from} + 3 : UINT64_MAX;
  uint32_t count = 0;
  bool prev_high = false, any_high = false;
  uint64_t i = address;
  for (; i < info.limit && i >= info.base; ++i) {
    if (i >= known_from && i < s_rejected.to) return Rejected(address, s_rejected.to);
    uint8_t b = ImageByte(static_cast<uint32_t>(i));
    if (b == 0) {
      if (count > 2 || (count == 2 && !any_high)) return Accepted(address, count + 1);
      return Rejected(address, i);
    }
    if (b == 13 && count + 1 >= 4 && ImageByte(static_cast<uint32_t>(i - 1)) != 10 &&
        ImageByte(static_cast<uint32_t>(i + 1)) != 10)
      return Accepted(address, count + 1);
    if (b >= 128) {
      if (prev_high) return Rejected(address, i);
      prev_high = any_high = true;
    } else if (b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 126)) {
      prev_high = false;
    } else {
      return Rejected(address, i);
    }
    ++count;
  }
  return Rejected(address, i);
}

// ---------------------------------------------------------------------------------------
// Data recognition

namespace {

bool BytesAre(uint32_t address, const char* text, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (ImageByte(address + i) != static_cast<uint8_t>(text[i])) return false;
  return true;
}

bool AllBytes(uint32_t address, uint8_t value, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (ImageByte(address + i) != value) return false;
  return true;
}

// Pass 1 rules for an unclassified word; returns the bytes to step.
uint32_t FindData1(uint32_t a, uint32_t w) {
  uint32_t left = info.limit - a;
  if ((w == 0x20202020 || w == 0x30303030 || w == 0x32613161 /* "a1a2" */ ||
       w == 0x3A633A61 /* "a:c:" */) && left > 16) {
    if (AllBytes(a, ' ', 16) || AllBytes(a, '0', 16)) {
      MarkData(a, 16, data_Byte, 0, true, false, false);
      return 16;
    }
    if (left > 32 && BytesAre(a, "a1a2a3a4v1v2v3v4v5v6slfpipsplrpc", 32)) {
      MarkData(a, 32, data_Byte, 0, true, false, false);
      return 32;
    }
    if (left > 26 && BytesAre(a, "a:c:cc:f:h:i:ii:l:o:p:s:y", 26)) {
      return RoundWord(MarkString(a, data_String, 0, false, false));
    }
    return 4;
  }
  if (w == 0 || w == 0xFFFFFFFF) {
    MarkData(a, 4, data_Word, 0, false, false, false);
    return 4;
  }
  if (w == 0xEF000001 || w == 0xEF020001) {
    uint32_t n = IsString(a + 4);
    if (n != 0) {
      MarkData(a + 4, n, data_InlineString, 0, false, false, false);
      return 4 + RoundWord(n);
    }
  }
  return 4;
}

// Pass 2: the string at `a` and every further string after it. Returns the bytes to step.
uint32_t MarkStringRun(uint32_t a) {
  uint32_t p = a;
  for (;;) {
    uint32_t len = MarkString(p, 0, 0, false, false);
    if (len == 0) break;
    p += len;
    while (p < info.limit && ImageByte(p) == 0) ++p;
    if (p >= info.limit) break;
    const MemUse* m = UseOf(p);
    if ((p & 3) == 0 && !Unclassified(m)) break;
    if (IsString(p) == 0) break;
  }
  return RoundWord(p - a) == 0 ? 4 : RoundWord(p - a);
}

uint32_t FindData2(uint32_t a, uint32_t w) {
  const MemUse* m = UseOf(a);
  const MemUse* before = UseOf(a - 4);
  const MemUse* after = UseOf(a + 4);
  if (before != nullptr && before->is_data && before->datatype == data_Address && IsAddr(w)) {
    MarkData(a, 4, data_Address, 0, false, false, false);
    return 4;
  }
  if (IsString(a) != 0) return MarkStringRun(a);
  bool skip_decode = (before != nullptr && before->is_data && after != nullptr && after->is_data) ||
                     (m->referenced && w < 256);
  if (!skip_decode) {
    DecodedInstr d{};
    Decode(a, &d);
    if (d.valid) return 4;
  }
  MarkData(a, 4, data_Word, 0, false, false, false);
  return 4;
}

uint32_t FindData3(uint32_t a, uint32_t w) {
  MemUse* m = UseOf(a);
  const MemUse* before = UseOf(a - 4);
  const MemUse* after = UseOf(a + 4);
  if (m->rw_area) {
    MarkData(a, 4, data_Word, 0, false, false, false);
  } else if (IsAddr(w)) {
    MarkData(a, 4, data_Address, 0, false, false, false);
  } else if (w < 256) {
    MarkData(a, 4, data_Word, 0, false, false, false);
  } else if (m->referenced && !m->loaded && !m->stored && before != nullptr &&
             !Unclassified(before) && after != nullptr && after->is_data &&
             after->datatype == data_String && !after->referenced) {
    return MarkErrorBlock(a);
  }
  return 4;
}

// Pass 2: a zero or all-ones word closes the unclassified run before it back to its first
// referenced word.
void CloseDataRun(uint32_t a) {
  uint32_t b = a - 4;
  for (; b >= info.base + 4 && b < a; b -= 4) {
    const MemUse* m = UseOf(b);
    if (m->referenced && !m->is_code) {
      MarkData(b, a - b, data_Word, 0, false, false, false);
      return;
    }
    if (!Unclassified(m)) return;
  }
}

}  // namespace

void FindData(uint32_t pass) {
  if (info.limit < info.base + 8) return;
  for (uint32_t a = info.base + 4; a < info.limit && a >= info.base + 4;) {
    MemUse* m = UseOf(a);
    uint32_t w = ImageWord(a);
    uint32_t step = 4;
    if (Unclassified(m)) {
      if (pass == 1)
        step = FindData1(a, w);
      else if (pass == 2)
        step = FindData2(a, w);
      else
        step = FindData3(a, w);
    }
    if (m->construct == 0 && !m->is_code &&
        !(m->is_data && m->datatype != data_Word0 && m->datatype != data_Word &&
          m->datatype != data_Byte)) {
      uint32_t n = m->referenced ? IsString(a) : 0;
      if (n >= 5) {
        step = RoundWord(MarkString(a, 0, 0, false, false));
        if (step == 0) step = 4;
      } else if (pass == 2 && (w == 0 || w == 0xFFFFFFFF)) {
        CloseDataRun(a);
      } else if (pass == 3) {
        const MemUse* before = UseOf(a - 4);
        if (before != nullptr && before->is_data && before->array &&
            before->construct != constr_RWAreaStart &&
            !(before->datatype == data_Address && !IsAddr(w))) {
          m->is_data = 1;
          m->construct = before->construct;
          m->datatype = before->datatype;
          m->bytes = before->bytes;
          m->array = 1;
          m->surmised = 3;
        }
      }
    }
    if (step < 4) step = 4;
    if (a + step < a) break;
    a += step;
  }
  if (pass == 3) {
    for (uint32_t b = info.limit - 8; b >= info.base && b < info.limit; b -= 4) {
      const MemUse* m = UseOf(b);
      const MemUse* next = UseOf(b + 4);
      if (Unclassified(m) && next->is_data && (ImageWord(b) >> 28) != COND_AL)
        MarkData(b, 4, data_Word, 0, false, false, false);
      if (b < 4) break;
    }
  }
}
