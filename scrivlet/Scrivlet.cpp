// The analyser's driver: command line, run order and message channels; image loading and
// the expander run.
#include "scrivlet/Scrivlet.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "scrivlet/data.h"

void Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\r\n", stderr);
}

void ShowInfo(const char* text) {
  if (info.verbose) std::fprintf(stderr, "%s\r\n", text);
}

void Warning(const char* format, ...) {
  ++info.warnings;
  if (!(info.verbose || info.disassemble) || info.out == nullptr) return;
  std::fputs(tags[tag_WARNINGLINE1], info.out);
  va_list args;
  va_start(args, format);
  std::vfprintf(info.out, format, args);
  va_end(args);
  std::fputs(tags[tag_WARNINGLINE2], info.out);
  std::fputc('\n', info.out);
}

[[noreturn]] void Backtrace(int reason) {
  if (reason != backtrace_CODE && reason != backtrace_DATA) {
    // The interrupt signal: end at once, as the signal would.
    std::signal(reason, SIG_DFL);
    std::raise(reason);
    std::_Exit(128 + reason);
  }
  uint32_t address = reason == backtrace_CODE ? info.trace_code : info.trace_data;
  std::fprintf(stderr, "\n=============== %s analysis of address &%08X triggered ===============\n\n",
               reason == backtrace_CODE ? "Code" : "Data", address);
  if (const MemUse* m = UseOf(address)) {
    std::fprintf(stderr, "Is code        : %d\n", m->is_code);
    std::fprintf(stderr, "Is data        : %d\n", m->is_data);
    std::fprintf(stderr, "Surmised       : %d\n", m->surmised);
    std::fprintf(stderr, "R/W area       : %d\n", m->rw_area);
    std::fprintf(stderr, "Referenced     : %d\n", m->referenced);
    std::fprintf(stderr, "Loaded         : %d\n", m->loaded);
    std::fprintf(stderr, "Stored         : %d\n", m->stored);
    std::fprintf(stderr, "Construct      : %s\n",
                 m->construct < constr__MAX ? constructs[m->construct] : "");
    if (m->is_code) {
      std::fprintf(stderr, "Code info      : %s\n",
                   m->codeinfo < code__MAX ? codeinfo[m->codeinfo] : "");
      std::fprintf(stderr, "Label          : %d\n", m->label);
      std::fprintf(stderr, "Entry          : %d\n", m->entry);
      std::fprintf(stderr, "Function       : %d\n", m->function);
      std::fprintf(stderr, "End function   : %d\n", m->end_function);
      std::fprintf(stderr, "Ends           : %d\n", m->ends);
      std::fprintf(stderr, "Exits          : %d\n", m->exits);
      std::fprintf(stderr, "Dynamic branch : %d\n", m->dynamic_branch);
      std::fprintf(stderr, "Guarded 26bit  : %d\n", m->guarded26);
      std::fprintf(stderr, "Guarded 32bit  : %d\n", m->guarded_arch);
      std::fprintf(stderr, "No Op          : %d\n", m->want_nop);
      std::fprintf(stderr, "No SWI         : %d\n", m->swi_after_cdp);
      std::fprintf(stderr, "No banked      : %d\n", m->uses_banked);
      std::fprintf(stderr, "Flag presrving : %d\n", m->preserves_flags);
      std::fprintf(stderr, "Flag altering  : %d\n", m->alters_flags);
      std::fprintf(stderr, "Flag warning   : %d\n", m->cond_after_call);
      std::fprintf(stderr, "Cond warning   : %d\n", m->cond_mismatch);
    } else if (m->is_data) {
      std::fprintf(stderr, "Data type      : %s\n",
                   m->datatype < data__MAX ? datatypes[m->datatype] : "");
      std::fprintf(stderr, "Bytes          : %d%d%d%d\n", (m->bytes >> 3) & 1,
                   (m->bytes >> 2) & 1, (m->bytes >> 1) & 1, m->bytes & 1);
      std::fprintf(stderr, "Array          : %d\n", m->array);
    }
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  std::abort();
}
