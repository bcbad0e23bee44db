// The analyser's driver: command line, run order and message channels; image loading and
// the expander run.
#include "scrivlet/Scrivlet.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scrivlet/analyse.h"
#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"
#include "scrivlet/messagetrans.h"
#include "scrivlet/osfile.h"

extern char** environ;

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

namespace {
// The signals that end the program at once: an interrupt, a request to terminate (kill,
// timeout) and a closed terminal. Each removes what the run has made before the program
// ends by it.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the ending signals back while a temporary file or the expander is made or given
// up and recorded for their handler, so that none arrives between the two.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : kEndingSignals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &m_saved);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &m_saved, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  // The mask in force before.
  const sigset_t& Saved() const { return m_saved; }

 private:
  sigset_t m_saved;
};

// The -o file's temporary twin while the document is being written, so that an abnormal
// end removes it and leaves the named file as it was.
char s_out_temp[4096];
volatile std::sig_atomic_t s_out_temp_live = 0;

void DiscardOutputTemp() {
  if (s_out_temp_live) {
    s_out_temp_live = 0;
    unlink(s_out_temp);
  }
}
}  // namespace

[[noreturn]] void Backtrace(int reason) {
  DiscardOutputTemp();
  if (reason != backtrace_CODE && reason != backtrace_DATA) {
    // A signal that ends the program: end at once, by the signal. Its handler runs with it
    // blocked, so it is unblocked before it is raised again.
    std::signal(reason, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, reason);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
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

// ---------------------------------------------------------------------------------------
// Command line and run order

namespace {

const char* const s_usage[] = {
    "Scrivlet 0.62 (16-Oct-2007)",
    "",
    "Analyses and annotates RISC OS executable and object files, identifying code and data "
    "structures, unpredictable and 26bit only instructions, and potential performance issues "
    "on later cores.",
    "",
    "Usage: Scrivlet [options] infile",
    "",
    "-h              Display this information",
    "-v              Verbose output",
    "-d              Produce disassembly style output",
    "-a              Produce ObjAsm style output",
    "-r[a|r]         Force APCS or standard register names",
    "-s              Print statistics",
    "-t <target>     Target processor for performance analysis",
    "                <target> = ARM7 | ARM9 | StrongARM | XScale",
    "-p<t|h|x>       Output format in Text (default), HTML or XML.",
    "-p <filename>   If no option letter is supplied the format is taken from a",
    "                messagetrans format file in the next argument",
    "-o <filename>   Send output to file instead of stdout",
    "-ls             List embedded symbols",
    "-xc <addr>      Display analysis backtrace when code location is marked",
    "-xd <addr>      Display analysis backtrace when data location is marked",
    "-xr             Display analysis register state during code transversal",
};

// The expander's temporary file while it exists, and the expander while it runs, so that
// an ending signal leaves neither behind.
char s_temp_file[4096];
volatile std::sig_atomic_t s_temp_live = 0;
volatile std::sig_atomic_t s_expander_pid = 0;

void OnEndingSignal(int signal_number) {
  // The expander first: left running, it would write its output over the removed file. It
  // gets the same signal, which it does not ignore, as the program did not, and is then
  // continued: a stopped process acts on no signal but SIGKILL, so the wait would last until
  // someone else continued it.
  if (const pid_t expander = s_expander_pid; expander > 0) {
    kill(expander, signal_number);
    kill(expander, SIGCONT);
    while (waitpid(expander, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (s_temp_live) unlink(s_temp_file);
  Backtrace(signal_number);  // removes an unfinished -o document too
}

// Routes the ending signals to OnEndingSignal, all three held back while it runs. A signal
// ignored when the program started (as under nohup) stays ignored.
void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = &OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// Installs a built-in output format: its tables, file type and markup characters (the
// markup formats scan "<", ">", "&" and ";"), in place of any loaded formatting file.
void UseBuiltInFormat(uint32_t format, uint32_t out_type, const char* const* tag_table,
                      const char* const* char_table) {
  FreeFormatting();
  info.format = format;
  info.out_type = out_type;
  tags = tag_table;
  chars = char_table;
  const bool markup = format != format_Text;
  tag_start = markup ? "<" : "";
  tag_end = markup ? ">" : "";
  nontag_ignore = "";
  entity_start = markup ? "&" : "";
  entity_end = markup ? ";" : "";
}

// Resets every global the run reads, so that one process may run the program more than once.
void StartRun(int argc) {
  InitInfo();
  info.help = argc <= 1 ? 1 : 0;
  reg = regnames;
  chars = textchars;
  tags = texttags;
  tag_start = tag_end = nontag_ignore = entity_start = entity_end = "";
  Mnem_MakeAddress = AddressLink;
}

// The target named by a -t argument, or 0.
uint32_t TargetOf(const char* name) {
  switch (name[0]) {
    case 'S': case 's': return target_StrongARM;
    case 'X': case 'x': return target_XScale;
    case 'A': case 'a':
      if (std::strchr(name + 1, '7') != nullptr) return target_ARM7;
      if (std::strchr(name + 1, '9') != nullptr) return target_ARM9;
      return 0;
    default: return 0;
  }
}

// Reads the options into info; returns false when an option error was reported.
bool ReadOptions(int argc, char** argv) {
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      info.in_name = arg;
      continue;
    }
    // The argument an option takes, or null (an option error) when it stands last.
    auto next = [&]() -> const char* {
      if (i + 1 < argc) return argv[++i];
      Error("Missing argument for option %s", arg);
      ok = false;
      return nullptr;
    };
    switch (arg[1]) {
      case 'h': info.help = 1; break;
      case 'v': info.verbose = 1; break;
      case 'd': info.disassemble = 1; break;
      case 'a': info.assemble = 1; break;
      case 'l':
        if (arg[2] == 's') {
          info.list_symbols = 1;
        } else {
          Error("Unknown -l option");
          ok = false;
        }
        break;
      case 'o':
        // Standing last, -o has no name to take: an option error rather than a quiet
        // switch to standard output.
        if (const char* name = next()) info.out_name = name;
        break;
      case 'p':
        switch (arg[2]) {
          case 't': UseBuiltInFormat(format_Text, 0xFFF, texttags, textchars); break;
          case 'h': UseBuiltInFormat(format_HTML, 0xFAF, htmltags, htmlchars); break;
          case 'x': UseBuiltInFormat(format_XML, 0xF80, xmltags, xmlchars); break;
          case 0:
            if (const char* file = next()) LoadFormatting(file);
            break;
          default:
            Error("Unknown output formatting option");
            ok = false;
            break;
        }
        break;
      case 'r':
        if (arg[2] == 'a') {
          info.force_apcs = 1;
          info.apcs = 1;
          reg = apcs_regnames;
        } else if (arg[2] == 'r') {
          info.force_std = 1;
        }
        break;
      case 's': info.statistics = 1; break;
      case 't':
        if (const char* name = next()) {
          uint32_t target = TargetOf(name);
          if (target != 0) {
            info.target = target;
            if (target == target_XScale || target == target_ARM9) info.code32 = 1;
          }
          if (info.target == 0) {
            Error("Unknown target processor");
            ok = false;
          }
        }
        break;
      case 'x':
        if (arg[2] == 'c') {
          if (const char* a = next()) info.trace_code = static_cast<uint32_t>(std::strtoul(a, nullptr, 16));
        } else if (arg[2] == 'd') {
          if (const char* a = next()) info.trace_data = static_cast<uint32_t>(std::strtoul(a, nullptr, 16));
        } else if (arg[2] == 'r') {
          info.trace_regs = 1;
        } else {
          Error("Unknown -x option");
          ok = false;
        }
        break;
      default:
        break;  // other letters, and a lone "-", are ignored
    }
  }
  return ok;
}

// The output document. With -o it is written to a new temporary file beside the named
// one and renamed over it only when the run ends normally, so that a run that fails leaves
// an existing file untouched and creates none. A named file that exists and is not a
// regular file (a device, a pipe) is written directly: there is nothing to replace.
struct Output {
  std::string target;  // the file renamed over; empty when writing directly
  mode_t mode = 0;     // the permissions the finished file gets
};
Output s_output;

// Opens the output for info.out_name; returns 0, or the error number after reporting it.
int OpenOutput() {
  const char* name = info.out_name;
  s_output = Output{};
  auto fail = [&](int error) {
    Error("Unable to open output file '%s' (%s)", name, std::strerror(error));
    return error;
  };
  std::string target = name;
  struct stat st {};
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file the link names, and keep the link.
    if (char* resolved = realpath(name, nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    struct stat in {};
    if (info.in_name != nullptr && stat(uname(info.in_name, 0), &in) == 0 &&
        in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
      Error("Unable to open output file '%s' (it is the input file)", name);
      return EEXIST;
    }
    if (access(target.c_str(), W_OK) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) {
      info.out = std::fopen(target.c_str(), "wb");
      return info.out != nullptr ? 0 : fail(errno);
    }
    s_output.mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return fail(errno);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    s_output.mode = 0666 & ~mask;
  }
  const size_t slash = target.rfind('/');
  std::string temp = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  temp += ".scrivlet-XXXXXX";
  if (temp.size() >= sizeof s_out_temp) return fail(ENAMETOOLONG);
  int fd = -1;
  int error = 0;
  {
    EndingSignalsHeld held;  // recorded for the signal handler as it is made
    fd = mkstemp(temp.data());
    error = errno;
    if (fd >= 0) {
      std::memcpy(s_out_temp, temp.c_str(), temp.size() + 1);
      s_out_temp_live = 1;
    }
  }
  if (fd < 0) return fail(error);
  info.out = fdopen(fd, "wb");
  if (info.out == nullptr) {
    const int error = errno;
    close(fd);
    DiscardOutputTemp();
    return fail(error);
  }
  s_output.target = target;
  return 0;
}

// Ends the output. `keep`: the run ended normally, so the document replaces the named file;
// otherwise a temporary file is removed and the named file stays as it was. Returns false
// after reporting a document that could not be written.
bool CloseOutput(bool keep) {
  std::FILE* out = info.out;
  info.out = nullptr;
  if (out == nullptr) return true;
  int error = 0;
  if (std::fflush(out) != 0) error = errno;
  if (error == 0 && std::ferror(out)) error = EIO;
  if (out == stdout) {
    if (error != 0) Error("Unable to write to standard output (%s)", std::strerror(error));
    return error == 0;
  }
  if (keep && !s_output.target.empty() && error == 0 && fchmod(fileno(out), s_output.mode) != 0)
    error = errno;
  if (std::fclose(out) != 0 && error == 0) error = errno;
  {
    EndingSignalsHeld held;  // renamed and given up at once
    if (keep && !s_output.target.empty() && error == 0 &&
        std::rename(s_out_temp, s_output.target.c_str()) != 0)
      error = errno;
    if (error == 0 && keep && !s_output.target.empty()) s_out_temp_live = 0;
    DiscardOutputTemp();
  }
  if (error != 0 && keep)
    Error("Unable to write output file '%s' (%s)", info.out_name, std::strerror(error));
  return error == 0;
}

}  // namespace

bool Syntax() {
  for (const char* line : s_usage) std::printf("%s\n", line);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int ScrivletMain(int argc, char** argv) {
  StartRun(argc);
  CheckData();
  bool options_ok = ReadOptions(argc, argv);
  if (info.help || info.in_name == nullptr || !options_ok) {
    errno = 0;
    const bool shown = Syntax();
    const int error = errno != 0 ? errno : EIO;
    FreeFormatting();
    // A usage text that could not be written is a failure, as a listing would be.
    if (!shown) Error("Unable to write to standard output (%s)", std::strerror(error));
    // An option error has a status of its own; the usage asked for (or no input) is no error.
    if (!options_ok) return 5;
    return shown ? 0 : 2;
  }
  // exit() from deep inside the analysis (a stack that cannot grow, no memory for a state)
  // must not leave an unfinished document behind.
  static const bool s_exit_hook = std::atexit(DiscardOutputTemp) == 0;
  (void)s_exit_hook;
  // Before anything is made, so that whatever is made is removed again.
  CatchEndingSignals();
  if (info.out_name != nullptr) {
    if (OpenOutput() != 0) {
      FreeFormatting();
      return 2;
    }
  } else {
    info.out = stdout;
  }
  if (Load(info.in_name) != load_OK) {
    CloseOutput(false);
    FreeFormatting();
    FreeImage();
    return 3;
  }
  std::string name = DocumentText(info.in_name);
  std::fputs(FormatTag(tags[tag_DOC1], PROGRAM_NAME, name.c_str()).c_str(), info.out);
  if (!info.disassemble) info.asm_form = 1;
  Analyse();
  if (info.apcs && !info.force_std) reg = apcs_regnames;
  if (info.disassemble) Dissemble();
  if (info.assemble) Assemble();
  if (info.list_symbols) ListSymbols();
  if (info.statistics) Statistics();
  std::fputs(FormatTag(tags[tag_DOC2], PROGRAM_NAME).c_str(), info.out);
  const bool written = CloseOutput(true);
  if (written && info.out_name != nullptr)
    osfile_set_type(info.out_name, static_cast<int>(info.out_type));
  FreeFormatting();
  FreeImage();
  return written ? 0 : 2;
}

// ---------------------------------------------------------------------------------------
// Formatting files

namespace {

char** s_loaded_tags = nullptr;
char** s_loaded_chars = nullptr;
char* s_markup[5] = {};

// Expands the escapes of a tag text: \\ \n \r \t; a backslash before anything else gives
// nothing for the pair.
std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '\\') {
      out += *p;
      continue;
    }
    if (p[1] == 0) break;
    ++p;
    switch (*p) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: break;
    }
  }
  return out;
}

char s_empty[1] = "";

}  // namespace

int LoadToken(messagetrans_control_block* cb, const char* key, char** out, bool escapes) {
  *out = s_empty;
  const char* value = messagetrans_lookup(cb, key, nullptr, 0, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  if (value == nullptr || value[0] == 0) return 0;
  std::string text = escapes ? Unescape(value) : std::string(value);
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    Error("Unable to allocate memory for format token %s", key);
    return -1;
  }
  std::memcpy(copy, text.c_str(), text.size() + 1);
  *out = copy;
  return 1;
}

int LoadFormatting(const char* file_name) {
  FreeFormatting();
  // One spare empty entry and a terminator, as the built-in tables have.
  s_loaded_chars = static_cast<char**>(std::calloc(chars__MAX + 1, sizeof(char*)));
  s_loaded_tags = static_cast<char**>(std::calloc(tag__MAX + 1, sizeof(char*)));
  // Any failure leaves text output, whatever format came before.
  auto fail = [&]() {
    std::free(s_loaded_chars);
    std::free(s_loaded_tags);
    s_loaded_chars = nullptr;
    s_loaded_tags = nullptr;
    info.format = format_Text;
    info.out_type = 0xFFF;
    tags = texttags;
    chars = textchars;
    tag_start = tag_end = nontag_ignore = entity_start = entity_end = "";
    return 0;
  };
  if (s_loaded_chars == nullptr || s_loaded_tags == nullptr) {
    Error("Unable to allocate memory for formatting arrays");
    return fail();
  }
  int flags = 0, size = 0;
  if (os_error* e = xmessagetrans_file_info(file_name, &flags, &size)) {
    Error("Error reading formatting file info (%s)\n", e->errmess);
    return fail();
  }
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) {
    Error("Unable to allocate memory for formatting file");
    return fail();
  }
  messagetrans_control_block cb{};
  if (os_error* e = xmessagetrans_open_file(&cb, file_name, buffer, size)) {
    Error("Error reading formatting file (%s)\n", e->errmess);
    std::free(buffer);
    return fail();
  }
  char* text = nullptr;
  LoadToken(&cb, "FileType", &text, false);
  unsigned type = 0;
  if (std::sscanf(text, "&%X", &type) == 1) info.out_type = type;
  if (text != s_empty) std::free(text);
  static const char* const markup_keys[5] = {"EntityStart", "EntityEnd", "NonTagIgnore",
                                             "TagStart", "TagEnd"};
  for (int i = 0; i < 3; ++i) LoadToken(&cb, markup_keys[i], &s_markup[i], false);
  for (int c = 0; c < chars__MAX; ++c) {
    char key[16];
    std::snprintf(key, sizeof key, "Char%d", c);
    LoadToken(&cb, key, &s_loaded_chars[c], false);
  }
  for (int i = 3; i < 5; ++i) LoadToken(&cb, markup_keys[i], &s_markup[i], false);
  for (int t = 0; t < tag__COUNT; ++t) LoadToken(&cb, tag_names[t], &s_loaded_tags[t], true);
  s_loaded_tags[tag__COUNT] = s_empty;
  xmessagetrans_close_file(&cb);
  std::free(buffer);
  entity_start = s_markup[0];
  entity_end = s_markup[1];
  nontag_ignore = s_markup[2];
  tag_start = s_markup[3];
  tag_end = s_markup[4];
  tags = s_loaded_tags;
  chars = s_loaded_chars;
  info.format = format_File;
  return 1;
}

void FreeFormatting() {
  if (s_loaded_tags == nullptr && s_loaded_chars == nullptr) return;
  auto release = [](char*& text) {
    if (text != nullptr && text != s_empty) std::free(text);
    text = nullptr;
  };
  for (int c = 0; c < chars__MAX; ++c) release(s_loaded_chars[c]);
  for (int t = 0; t < tag__MAX; ++t) release(s_loaded_tags[t]);
  for (char*& text : s_markup) release(text);
  std::free(s_loaded_chars);
  std::free(s_loaded_tags);
  s_loaded_chars = nullptr;
  s_loaded_tags = nullptr;
  if (info.format == format_File) {
    info.format = format_Text;
    info.out_type = 0xFFF;
  }
  tags = texttags;
  chars = textchars;
  tag_start = tag_end = nontag_ignore = entity_start = entity_end = "";
}

// ---------------------------------------------------------------------------------------
// Image loading

namespace {

// The largest input accepted: the image, its end word and a base of 0x8000 stay inside the
// 32-bit address space with room to spare.
constexpr uint32_t MAX_INPUT = 0x7FFF0000;

// Word n of the code area, 0 past its end.
uint32_t Word(uint32_t n) { return n < info.size / 4 ? info.words[n] : 0; }

int AllocateMemUse() {
  const uint32_t records = info.size / 4;
  info.memuse = static_cast<MemUse*>(std::calloc(records, sizeof(MemUse)));
  if (info.memuse == nullptr) {
    Error("Unable to allocate %d bytes for workspace", static_cast<int>(info.size * 4));
    return load_NoWorkspace;
  }
  info.memuse[records - 1].construct = constr_EndOfFile;
  return load_OK;
}

// Decides the kind of the loaded bytes; returns a load result and whether the image is
// compressed.
int Recognise(bool& compressed) {
  compressed = false;
  info.base = info.exec = 0;
  info.limit = info.size;
  uint32_t type = info.file_type;
  if (type == 0xFD3) type = info.file_type = FILETYPE_AIF;
  if (type == FILETYPE_AIF) {
    // The image base must leave the image inside the address space, and be a word address:
    // every word of the analysis lies at base + 4n.
    const bool valid = (Word(3) >> 24) == 0xEB && Word(4) == 0xEF000011 && Word(14) == 0 &&
                       Word(15) == 0 && (Word(10) & 3) == 0 &&
                       static_cast<uint64_t>(Word(10)) + info.size < 0x100000000ULL;
    if (valid) {
      info.base = info.exec = Word(10);
      compressed = (Word(0) >> 24) == 0xEB;
    } else {
      info.file_type = FILETYPE_RAW;
      info.base = info.exec = 0x8000;
    }
  } else if (type == FILETYPE_MODULE) {
    info.relocatable = 1;
    compressed = (Word(1) & 0x80000000u) != 0;
  } else if (type == FILETYPE_UTILITY) {
    info.relocatable = 1;
    if (!(info.size >= 12 && Word(1) == 0x79766748 && Word(2) == 0x216C6776))
      info.file_type = FILETYPE_RAW;
  } else if (type == 0xE1F || type == 0xFFD || type == 0xFFF) {
    if (Word(0) == 0xC3CBC6C5) {
      info.relocatable = 1;
      if (info.size > 12 && Word(3) == 0x5F42494C) {
        info.file_type = FILETYPE_ALF;
      } else if (info.size > 12 && Word(3) == 0x5F4A424F) {
        info.file_type = FILETYPE_AOF;
      } else {
        Error("Unknown chunk file format %08X%08X", Word(4), Word(3));
        return load_Unknown;
      }
    } else if (Word(0) == 0x464C457F) {
      uint32_t e_type = info.size > 16 ? (info.code[16] | info.code[17] << 8) : 0;
      if (e_type == 1 || e_type == 3) {
        info.exec = 24;
        info.relocatable = 1;
      } else if (e_type == 2 || e_type == 4) {
        info.base = 0x8000;
        info.exec = 0x8018;
      } else {
        Error("Cannot handle type %d ELF files", static_cast<int>(e_type));
        return load_Unknown;
      }
      info.file_type = FILETYPE_ELF;
    } else if (info.size >= 8 && std::memcmp(info.code, "!<arch>\n", 8) == 0) {
      info.file_type = FILETYPE_AR;
      info.relocatable = 1;
    } else {
      Error("Cannot handle non AOF/ALF/ELF/AR data files");
      return load_Unknown;
    }
  } else if (type != FILETYPE_RAW) {
    Error("Do not understand files of type &%03X", type);
    return load_Unknown;
  }
  info.limit = info.base + info.size;
  if (info.file_type == FILETYPE_RAW && (Word(0) >> 24) == 0xEA && info.size >= 12 &&
      Word((info.size - 12) / 4) == 0x20636372)
    compressed = true;
  return load_OK;
}

// Loads `name`; `expanded_type` is the type of the compressed input whose expansion `name`
// holds (none for the input itself): the expander's temporary file has no type suffix, and
// its image is analysed as the kind the input is (a squeezed AIF's expansion as an AIF at
// its base, exactly as the same program never squeezed).
constexpr int NOT_EXPANDED = -2;

int LoadImage(const char* name, int expanded_type) {
  uint32_t length = 0;
  int file_type = -1;
  int object = osfile_read_stamped(name, nullptr, nullptr, &length, nullptr, &file_type);
  if (expanded_type != NOT_EXPANDED) file_type = expanded_type;
  if (object == osfile_NOT_FOUND) {
    Error("File '%s' not found", name);
    return load_NotFound;
  }
  if (object != osfile_IS_FILE) {
    Error("'%s' is not a file", name);
    return load_NotFile;
  }
  FreeImage();
  info.relocatable = 0;
  info.file_type = static_cast<uint32_t>(file_type);
  if (length > MAX_INPUT) {
    Error("Unable to allocate %u bytes to load code", length);
    return load_NoMemory;
  }
  info.size = ((length + 3) & ~3u) + 4;
  info.code = static_cast<uint8_t*>(std::calloc(info.size, 1));
  if (info.code == nullptr) {
    Error("Unable to allocate %d bytes to load code", static_cast<int>(info.size));
    info.size = 0;
    return load_NoMemory;
  }
  info.words = reinterpret_cast<uint32_t*>(info.code);
  if (length > 0 &&
      osfile_load_stamped(name, info.code, info.size - 4, nullptr, nullptr, nullptr) !=
          osfile_IS_FILE) {
    FreeImage();
    return load_NotFound;
  }
  const int input_type = file_type;
  bool compressed = false;
  if (int result = Recognise(compressed); result != load_OK) {
    FreeImage();
    return result;
  }
  // The expander's output is loaded as it stands, even if it still looks compressed.
  if (compressed && expanded_type == NOT_EXPANDED) {
    ShowInfo("Unsqueezing...");
    FreeImage();
    std::string temp_name;
    const int expander = Unsqueeze(name, temp_name);
    int result = load_NotExpanded;
    if (expander == 0) {
      // A failed expansion is reported, never analysed as an empty image: the expander
      // leaves its output empty when it refuses the file (an expanded image holds at least
      // its 128-byte header).
      struct stat st {};
      if (stat(temp_name.c_str(), &st) == 0 && st.st_size > 0)
        result = LoadImage(temp_name.c_str(), input_type);
      else
        Error("Unable to expand '%s' (the expander 'Unwindle' wrote nothing)", name);
    }
    {
      EndingSignalsHeld held;  // given up for the signal handler as it is removed
      s_temp_live = 0;
      if (!temp_name.empty()) std::remove(temp_name.c_str());
    }
    return result;
  }
  if (int result = AllocateMemUse(); result != load_OK) {
    FreeImage();
    return result;
  }
  return load_OK;
}

}  // namespace

int Load(const char* name) { return LoadImage(name, NOT_EXPANDED); }

void FreeImage() {
  std::free(info.code);
  std::free(info.memuse);
  info.code = nullptr;
  info.words = nullptr;
  info.memuse = nullptr;
  info.size = 0;
  info.base = info.limit = info.exec = 0;
}

int Unsqueeze(const char* in_name, std::string& temp_name) {
  temp_name.clear();
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && dir[0] == '/') ? dir : "/tmp";
  path += "/scrvXXXXXX";
  int fd = -1;
  int error = 0;
  {
    EndingSignalsHeld held;  // recorded for the signal handler as it is made
    fd = mkstemp(path.data());
    error = errno;
    if (fd >= 0 && path.size() < sizeof s_temp_file) {
      std::memcpy(s_temp_file, path.c_str(), path.size() + 1);
      s_temp_live = 1;
    }
  }
  if (fd < 0) {
    Error("Unable to expand '%s' (no temporary file for the expander: %s)", in_name,
          std::strerror(error));
    return error;
  }
  close(fd);
  temp_name = path;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The expander's own output goes to standard error, never into the document.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  static const char expander[] = "Unwindle";
  char* args[] = {const_cast<char*>(expander), const_cast<char*>(in_name), temp_name.data(),
                  nullptr};
  std::fflush(nullptr);
  pid_t pid = 0;
  int status = 0;
  {
    EndingSignalsHeld held;  // recorded for the signal handler as it starts
    // The expander starts with the program's own signal mask, not the held one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &held.Saved());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    status = posix_spawnp(&pid, expander, &actions, &attributes, args, environ);
    posix_spawnattr_destroy(&attributes);
    if (status == 0) s_expander_pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    Error("Unable to expand '%s' (the expander '%s' could not be run: %s)", in_name, expander,
          std::strerror(status));
    return status;
  }
  // Waits for the end without collecting the process, gives it up for the signal handler,
  // and only then collects it, so that the handler never signals a process number that has
  // been reused.
  siginfo_t ended {};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int wait_status = 0;
  pid_t waited = 0;
  {
    EndingSignalsHeld held;
    s_expander_pid = 0;
    while ((waited = waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    error = errno;
  }
  if (waited < 0) {
    Error("Unable to expand '%s' (the expander '%s' could not be waited for: %s)", in_name,
          expander, std::strerror(error));
    return error;
  }
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return 0;
  if (WIFSIGNALED(wait_status)) {
    Error("Unable to expand '%s' (the expander '%s' was ended by signal %d)", in_name, expander,
          WTERMSIG(wait_status));
    return -1;
  }
  Error("Unable to expand '%s' (the expander '%s' ended with status %d)", in_name, expander,
        WEXITSTATUS(wait_status));
  return -1;
}

int Extend(uint32_t new_size) {
  new_size = (new_size + 3) & ~3u;
  if (info.size > new_size) return 1;
  if (static_cast<uint64_t>(info.base) + new_size >= 0x100000000ULL || new_size < 4) {
    Error("Unable to extend code area to %u bytes", new_size);
    return 0;
  }
  const uint32_t old_records = info.size / 4;
  const uint32_t new_records = new_size / 4;
  if (old_records > 0) info.memuse[old_records - 1].construct = constr_None;
  auto* code = static_cast<uint8_t*>(std::realloc(info.code, new_size));
  if (code == nullptr) {
    Error("Unable to extend code area to %d bytes", static_cast<int>(new_size));
    if (old_records > 0) info.memuse[old_records - 1].construct = constr_EndOfFile;
    return 0;
  }
  std::memset(code + info.size, 0, new_size - info.size);
  info.code = code;
  info.words = reinterpret_cast<uint32_t*>(code);
  auto* memuse = static_cast<MemUse*>(std::realloc(info.memuse, sizeof(MemUse) * new_records));
  if (memuse == nullptr) {
    Error("Unable to extend memuse area to %d bytes",
          static_cast<int>(sizeof(MemUse) * new_records));
    if (old_records > 0) info.memuse[old_records - 1].construct = constr_EndOfFile;
    return 0;
  }
  std::memset(static_cast<void*>(memuse + old_records), 0,
              sizeof(MemUse) * (new_records - old_records));
  info.memuse = memuse;
  info.limit += new_size - info.size;
  info.size = new_size;
  info.memuse[new_records - 1].construct = constr_EndOfFile;
  return 1;
}

// ---------------------------------------------------------------------------------------
// Statistics

namespace {

// A tag text as the statistics write it: through FormatTag, so that a formatting file's
// conversions stand as written.
std::string StatsTag(int tag) { return FormatTag(tags[tag], nullptr); }

}  // namespace

void StatsPercent(const char* label, uint32_t value, uint32_t total) {
  std::fputs(StatsTag(tag_STATSLINE1).c_str(), info.out);
  std::fputs(StatsTag(tag_STATSCOLUMNA1).c_str(), info.out);
  if (info.format != format_Text) {
    while (*label == ' ') {
      std::fputs(chars[' '], info.out);
      ++label;
    }
  }
  const float percent = total == 0 ? 0.0f : static_cast<float>(value) * 100.0f /
                                                 static_cast<float>(total);
  std::fprintf(info.out, "%s%s%s%7d%s  %s%5.1f%s%s%s\n", label,
               StatsTag(tag_STATSCOLUMNA2).c_str(), StatsTag(tag_STATSCOLUMNB1).c_str(),
               static_cast<int>(value), StatsTag(tag_STATSCOLUMNB2).c_str(),
               StatsTag(tag_STATSCOLUMNC1).c_str(), static_cast<double>(percent), chars['%'],
               StatsTag(tag_STATSCOLUMNC2).c_str(), StatsTag(tag_STATSLINE2).c_str());
}

void Statistics() {
  ShowInfo("Statistics...");
  uint32_t n = 0, code = 0, surmised = 0, psr = 0, later = 0, only26 = 0, unpredictable = 0;
  uint32_t data = 0, surmised_data = 0, unidentified = 0;
  uint64_t cycles = 0, latency = 0;
  DecodedInstr d{};
  // Every word but the padding word after the file.
  for (uint64_t a = info.base; a + 4 < info.limit; a += 4) {
    const MemUse* m = UseOf(static_cast<uint32_t>(a));
    ++n;
    if (m->is_code) {
      ++code;
      if (m->surmised) ++surmised;
      if (m->construct == constr_SharedCLib) continue;
      Decode(static_cast<uint32_t>(a), &d);
      if (d.operand & operand_PsrWithPC) ++psr;
      if (d.arch > arch_ARMv2 && !m->guarded_arch) ++later;
      if (d.only26 && !m->guarded26) ++only26;
      if (d.cautions) ++unpredictable;
      cycles += m->cycles;
      latency += m->latency;
    } else if (m->is_data) {
      ++data;
      if (m->surmised) ++surmised_data;
    } else {
      ++unidentified;
    }
  }
  std::fprintf(info.out, "\n%s%sStatistics%s\n", StatsTag(tag_STATS1).c_str(),
               StatsTag(tag_STATSTITLE1).c_str(), StatsTag(tag_STATSTITLE2).c_str());
  StatsPercent("Size in words  ", n, n);
  StatsPercent("Code           ", code, n);
  StatsPercent("  surmised     ", surmised, code);
  StatsPercent("  uses PSR     ", psr, code);
  StatsPercent("  not ARM2/3   ", later, code);
  StatsPercent("  not 32 bit   ", only26, code);
  StatsPercent("  unpredictable", unpredictable, code);
  StatsPercent("Data           ", data, n);
  StatsPercent("  surmised     ", surmised_data, data);
  StatsPercent("Warnings       ", info.warnings, data);
  StatsPercent("Unidentified   ", unidentified, n);
  if (info.target) {
    const uint32_t total = static_cast<uint32_t>(cycles + latency);
    StatsPercent("Total cycles   ", total, total);
    StatsPercent("  latencies    ", static_cast<uint32_t>(latency), total);
  }
  std::fprintf(info.out, "%s\n", StatsTag(tag_STATS2).c_str());
}
