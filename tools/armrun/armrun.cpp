// armrun: runs a raw ARM program on one processor class.
//
//   armrun --cpu CLASS [--ram MB] [--load ADDR] [--max N] [--crc ADDR:LEN] IMAGE
//   armrun -h | --help
//
// It writes a model file into a temporary folder (a PhysicalBus of width 26 for the
// 26-bit processors and 32 otherwise, MB megabytes of Ram at physical address 0, the
// SystemClock, the processor, and FlatMemc for the processors that bring no MMU of
// their own), builds the machine from it as the front end does, copies IMAGE into RAM
// at ADDR, resets the machine and runs it until the program executes SWI 0x11 or at
// least N instructions have run. Then it prints the registers of the current mode, the status
// word, optionally the CRC-32 of a range of physical memory, and the instruction count,
// the time and the speed of the run; on a translating processor (the JIT classes) that
// line also gives how many of the instructions ran in translated code ("translated=").
//
// Exit status: 0 the program reached SWI 0x11 (or -h asked for the usage text), 2 it hit
// the instruction limit ("stopped after N instructions" on standard error), 1 any error,
// with a one-line message on standard error naming the file or option and the reason.
//
// Counting: every instruction costs one unit of the processor's budget, and a core asks
// the "SystemClock" record for the next budget when a batch end finds it spent. armrun puts a counting step in
// front of that record's RunEvents, so the count is exact; the limit is checked there,
// and a stop is honoured at the end of the batch, so a limited run stops within one
// batch (20 instructions) past N.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "arm/ArmProcessor.h"
#include "arm/VMAccess.h"
#include "framework/ConfigStore.h"
#include "framework/Console.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/ProcessorRecord.h"
#include "framework/Scheduler.h"
#include "framework/WinComponentManager.h"
#include "tools/armrun/ArmRunClasses.h"
#include "tools/support/TempFolder.h"
#include "translator/ArmCompiler.h"
#include "translator/JitProcessors.h"

namespace {

constexpr uint32_t EXIT_SWI = 0x11;

struct Options {
    std::string cpu;
    uint32_t ram_mb = 16;
    uint32_t load = 0;
    uint64_t max = 0;  // 0: no limit
    bool crc = false;
    uint32_t crc_address = 0;
    uint32_t crc_length = 0;
    std::string image;
};

const char USAGE[] =
    "usage: armrun --cpu CLASS [--ram MB] [--load ADDR] [--max N] [--crc ADDR:LEN] IMAGE\n"
    "       armrun -h | --help\n"
    "Runs the raw ARM program IMAGE on one processor class until it executes SWI 0x11, then\n"
    "prints the registers, the status word, the CRC-32 of a range of memory (--crc) and the\n"
    "instruction count and speed (on a translating processor also the instructions run in\n"
    "translated code).\n"
    "  --cpu CLASS      the processor class (Arm2, Arm3, Arm7, StrongArm, ...)\n"
    "  --ram MB         RAM at address 0, a power of two from 1 to 1024 (default 16)\n"
    "  --load ADDR      the word-aligned address the image is copied to (default 0); the\n"
    "                   processor starts at address 0 after reset\n"
    "  --max N          stop once at least N instructions have run: the run stops between\n"
    "                   blocks of instructions, so a few more may run (the count printed\n"
    "                   is the number that ran)\n"
    "  --crc ADDR:LEN   print the CRC-32 of LEN bytes of memory from ADDR\n"
    "Numbers are decimal or 0x-prefixed hexadecimal.\n"
    "Exit status: 0 the program reached SWI 0x11; 1 an error (a message on standard error);\n"
    "2 stopped by --max, after at least N instructions, without reaching it.\n";

// A whole unsigned number, decimal or 0x-prefixed hexadecimal, that fits `limit`.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t limit)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > limit)
        return std::nullopt;
    return value;
}

// The guest instructions a translating processor ran in translated code; nothing for an
// interpreting one.
std::optional<uint64_t> TranslatedInstructions(ArmProcessor* processor)
{
    auto* jit = dynamic_cast<JitParts*>(processor);
    const ArmCompiler* compiler = jit != nullptr ? jit->compiler : nullptr;
    if (compiler == nullptr)
        return std::nullopt;
    return compiler->Work().instructions;
}

bool Fail(const std::string& message)
{
    std::fprintf(stderr, "armrun: %s\n", message.c_str());
    return false;
}

// -h or --help anywhere asks for the usage text.
bool WantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
}

bool ParseArguments(int argc, char** argv, Options& options)
{
    bool have_cpu = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                Fail(arg + " needs " + what);
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--cpu") {
            auto v = value("a processor class name");
            if (!v || v->empty())
                return v ? Fail("--cpu needs a processor class name") : false;
            options.cpu = *v;
            have_cpu = true;
        } else if (arg == "--ram") {
            auto v = value("a size in megabytes");
            if (!v)
                return false;
            auto mb = ParseNumber(*v, 1024);
            if (!mb || *mb == 0 || (*mb & (*mb - 1)) != 0)
                return Fail("--ram needs a power of two from 1 to 1024 megabytes, not \"" + *v + "\"");
            options.ram_mb = static_cast<uint32_t>(*mb);
        } else if (arg == "--load") {
            auto v = value("an address");
            if (!v)
                return false;
            auto address = ParseNumber(*v, 0xFFFFFFFF);
            if (!address)
                return Fail("--load needs an address, not \"" + *v + "\"");
            // Instructions are fetched whole words: an image off the word grid is never
            // fetched as written.
            if ((*address & 3) != 0)
                return Fail("--load needs a word-aligned address, not \"" + *v + "\"");
            options.load = static_cast<uint32_t>(*address);
        } else if (arg == "--max") {
            auto v = value("an instruction count");
            if (!v)
                return false;
            auto max = ParseNumber(*v, UINT64_MAX / 2);
            if (!max || *max == 0)
                return Fail("--max needs a positive instruction count, not \"" + *v + "\"");
            options.max = *max;
        } else if (arg == "--crc") {
            auto v = value("ADDR:LEN");
            if (!v)
                return false;
            const size_t colon = v->find(':');
            auto address = colon == std::string::npos ? std::nullopt : ParseNumber(v->substr(0, colon), 0xFFFFFFFF);
            auto length = colon == std::string::npos ? std::nullopt : ParseNumber(v->substr(colon + 1), 0xFFFFFFFF);
            if (!address || !length)
                return Fail("--crc needs ADDR:LEN, not \"" + *v + "\"");
            options.crc = true;
            options.crc_address = static_cast<uint32_t>(*address);
            options.crc_length = static_cast<uint32_t>(*length);
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option " + arg);
        } else if (!options.image.empty()) {
            return Fail("more than one image: " + options.image + " and " + arg);
        } else {
            options.image = arg;
        }
    }
    if (!have_cpu)
        return Fail("--cpu CLASS is required");
    if (options.image.empty())
        return Fail("no image given");
    return true;
}

// The processors without an MMU of their own (the 26-bit ARM2 and ARM3 and their
// translating twins) get a 26-bit bus and FlatMemc; every other class a 32-bit bus.
bool Is26Bit(const std::string& cpu)
{
    auto ends_with = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return cpu.size() >= n && cpu.compare(cpu.size() - n, n, tail) == 0;
    };
    return ends_with("Arm2") || ends_with("Arm3");
}

// Keeps what the machine prints, to show it when the build fails.
class BufferConsole : public Console {
public:
    void Write(const char* text) override { m_text += text; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// What the counting step and the SWI hook share with the run.
struct RunState {
    SystemClockRecord* clock = nullptr;
    int32_t (*RunEvents)(SystemClockRecord*, int32_t) = nullptr;  // the clock's own
    ProcessorRecord* processor = nullptr;
    ArmStatusRecord* status = nullptr;
    VMAccess2Record* memory = nullptr;
    uint64_t max = 0;
    int64_t budget = 0;    // the budget the processor was last handed
    int64_t executed = 0;  // instructions run before it
    bool limit_hit = false;
    bool reached_swi = false;
    uint32_t regs[16] = {};
    uint32_t psr = 0;
};
RunState s_run;

// The 32-bit status word: flags in 31-28, I in 7, F in 6, the mode in 4-0.
uint32_t StatusWord(ArmStatusRecord* status)
{
    auto flag = [&](uint32_t index) { return status->GetFlag(status, index); };
    return (flag(2) << 31) | (flag(1) << 30) | (flag(0) << 29) | (flag(3) << 28) | (flag(4) << 7) |
           (flag(5) << 6) | (flag(6) & 0x1F);
}

int32_t CountingRunEvents(SystemClockRecord* record, int32_t left)
{
    RunState& r = s_run;
    // The budget runs below 0 by up to a batch; the next budget does not carry that.
    r.executed += r.budget - left;
    int32_t next = r.RunEvents(record, left);
    if (r.max != 0) {
        const int64_t remaining = static_cast<int64_t>(r.max) - r.executed;
        if (remaining <= 0) {
            r.limit_hit = true;
            r.processor->RequestStop(r.processor);
        } else if (remaining - 1 < next) {
            // The batch that crosses zero ends at or just past the limit.
            next = static_cast<int32_t>(remaining - 1);
        }
    }
    r.budget = next;
    return next;
}

// SWI 0x11 ends the run; any other SWI is taken as usual.
uint32_t SwiHook(ArmExceptionHook*)
{
    RunState& r = s_run;
    const uint32_t pc = r.status->GetRegister(r.status, 15) - 8;
    uint32_t instruction = 0;
    if (r.memory == nullptr || r.memory->ReadWord(r.memory, pc, &instruction) == 0)
        return 0;
    if ((instruction & 0xFFFFFF) != EXIT_SWI)
        return 0;
    for (uint32_t i = 0; i < 15; ++i)
        r.regs[i] = r.status->GetRegister(r.status, i);
    r.regs[15] = pc;
    r.psr = StatusWord(r.status);
    r.reached_swi = true;
    r.processor->RequestStop(r.processor);
    // End the batch with the SWI, so that nothing after it runs.
    static_cast<ArmProcessor*>(r.processor->head.owner)->state->SetSignal(ArmSignal::END_BATCH, 1);
    return 1;
}

std::string ModelText(const Options& options, uint32_t width)
{
    char ram_size[32];
    std::snprintf(ram_size, sizeof ram_size, "0x%" PRIx64, uint64_t{options.ram_mb} << 20);
    std::string text = "[PhysicalBus]\nbuswidth = " + std::to_string(width) + "\n\n";
    text += "[Ram]\nbase = 0\nsize = " + std::string(ram_size) + "\n\n";
    text += "[SystemClock]\nAutoDetectProcSpeed = 0\n\n";
    text += "[" + options.cpu + "]\n\n";
    if (width == 26)
        text += "[FlatMemc]\n\n";
    return text;
}

class Runner {
public:
    explicit Runner(const Options& options) : m_options(options) {}
    ~Runner() { TearDown(); }

    // 0, 1 or 2, as the exit status.
    int Run()
    {
        std::vector<uint8_t> image;
        if (!ReadImage(image) || !Build() || !Load(image))
            return 1;
        return Execute();
    }

private:
    // Reads the whole image; refuses a folder, an empty file and one that does not fit in
    // the RAM above the load address.
    bool ReadImage(std::vector<uint8_t>& image)
    {
        const std::string& name = m_options.image;
        const uint64_t ram_bytes = uint64_t{m_options.ram_mb} << 20;
        if (m_options.load >= ram_bytes)
            return Fail("the load address " + Hex(m_options.load) + " lies beyond " + std::to_string(m_options.ram_mb) +
                        " MB of RAM");
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Fail("cannot read the image " + name + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            return Fail("cannot read the image " + name + ": " + std::strerror(EISDIR));
        }
        // At most one byte more than fits, so that a device without end is refused too.
        const uint64_t room = ram_bytes - m_options.load;
        image.clear();
        uint8_t chunk[65536];
        int error = 0;
        while (image.size() <= room) {
            const ssize_t got = ::read(fd, chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, room + 1 - image.size())));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                error = errno;
            if (got <= 0)
                break;
            image.insert(image.end(), chunk, chunk + got);
        }
        ::close(fd);
        if (error != 0)
            return Fail("cannot read the image " + name + ": " + std::strerror(error));
        if (image.empty())
            return Fail("the image " + name + " is empty");
        if (image.size() > room)
            return Fail("the image " + name + " (" + (S_ISREG(st.st_mode) ? std::to_string(st.st_size) + " bytes" : "more than " + std::to_string(room) + " bytes") +
                        " at " + Hex(m_options.load) + ") does not fit in " + std::to_string(m_options.ram_mb) + " MB of RAM");
        return true;
    }

    bool Build()
    {
        ComponentClassRecord* cpu_class = Component::FindClass(m_options.cpu.c_str());
        if (cpu_class == nullptr)
            return Fail("no component class named " + m_options.cpu + "; the processor classes are " +
                        ProcessorClassNames());
        if (!IsProcessorClass(cpu_class))
            return Fail(m_options.cpu + " is not an ARM processor; the processor classes are " + ProcessorClassNames());
        m_width = Is26Bit(m_options.cpu) ? 26 : 32;
        if ((uint64_t{m_options.ram_mb} << 20) > (uint64_t{1} << m_width))
            return Fail(std::to_string(m_options.ram_mb) + " MB of RAM do not fit on a " + std::to_string(m_width) +
                        "-bit bus");
        if (m_options.crc && uint64_t{m_options.crc_address} + m_options.crc_length > (uint64_t{1} << m_width))
            return Fail("the CRC range lies beyond the " + std::to_string(m_width) + "-bit bus");
        if (m_folder.Path().empty())
            return Fail("cannot make a temporary folder");
        const std::string model = m_folder.Path() + "/model.cfg";
        {
            std::ofstream out(model);
            out << ModelText(m_options, m_width);
            if (!out)
                return Fail("cannot write " + model);
        }
        m_store = std::make_unique<ConfigFile>(model.c_str());
        if (m_store->Load() == 0)
            return Fail("cannot read " + model);
        m_machine = BuildMachine(m_store.get(), "armrun");
        m_machine->SetModelFolder((m_folder.Path() + "/").c_str());
        m_manager.SetCurrentMachine(m_machine);
        const int32_t sections = m_width == 26 ? 5 : 4;
        if (m_machine->Components().Count() != sections)
            return BuildFailed("some components were not created");
        m_machine->Initialise();
        m_initialised = true;
        m_machine->Connect();
        m_connected = true;
        if (SomethingFailed(m_console.Text()))
            return BuildFailed("a component failed");
        s_run.processor = RecordCast<ProcessorRecord>(m_machine->FindInterface("Processor", 0));
        s_run.status = RecordCast<ArmStatusRecord>(m_machine->FindInterface("ArmStatus", 0));
        s_run.clock = RecordCast<SystemClockRecord>(m_machine->FindInterface("SystemClock", 0));
        s_run.memory = RecordCast<VMAccess2Record>(m_machine->FindInterface("VMAccess2", 0));
        m_bus = RecordCast<PhysicalBusMasterRecord>(m_machine->FindInterface("PhysicalBusMaster", 0));
        if (s_run.processor == nullptr || s_run.status == nullptr)
            return BuildFailed(m_options.cpu + " is not an ARM processor; the processor classes are " +
                               ProcessorClassNames());
        if (s_run.clock == nullptr || s_run.memory == nullptr || m_bus == nullptr)
            return BuildFailed("the machine lacks its clock, memory access or bus");
        return true;
    }

    // Whether the class makes ARM processors: one is made and destroyed again outside any
    // machine, which does no more than allocate.
    static bool IsProcessorClass(ComponentClassRecord* record)
    {
        ComponentRecord* made = record->Create(record);
        if (made == nullptr)
            return false;
        auto* component = static_cast<Component*>(made->head.owner);
        const bool processor = dynamic_cast<ArmProcessor*>(component) != nullptr;
        delete component;
        return processor;
    }

    // The registered processor classes, in alphabetical order and comma-separated.
    std::string ProcessorClassNames()
    {
        std::vector<std::string> found;
        PointerList<ComponentClassRecord>& classes = m_manager.Classes();
        for (int i = 0; i < classes.Count(); ++i) {
            if (IsProcessorClass(*classes.At(i)))
                found.emplace_back((*classes.At(i))->class_name);
        }
        std::sort(found.begin(), found.end());
        std::string names;
        for (const std::string& name : found)
            names += (names.empty() ? "" : ", ") + name;
        return names;
    }

    // A component that did not connect ("Failed"), or a device that could not be set up
    // ("Failed to map ...", "Failed to allocate ..."); optional look-ups that found
    // nothing do not count.
    static bool SomethingFailed(const std::string& text)
    {
        size_t line = 0;
        while (line < text.size()) {
            size_t end = text.find('\n', line);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view l(text.data() + line, end - line);
            if (l.starts_with("Failed") && !l.starts_with("Failed to find interface"))
                return true;
            line = end + 1;
        }
        return false;
    }

    bool BuildFailed(const std::string& why)
    {
        std::fprintf(stderr, "%s", m_console.Text().c_str());
        return Fail("the machine does not build: " + why);
    }

    bool Load(const std::vector<uint8_t>& image)
    {
        m_machine->Reset();
        for (size_t i = 0; i < image.size(); ++i) {
            const uint32_t a = m_options.load + static_cast<uint32_t>(i);
            m_bus->RawWriteByte(m_bus, a >> 12, a & 0xFFF, image[i]);
        }
        return true;
    }

    int Execute()
    {
        RunState& r = s_run;
        auto* processor = static_cast<ArmProcessor*>(r.processor->head.owner);
        ArmState& s = *processor->state;
        r.max = m_options.max;
        r.budget = s.cycle_budget;
        r.executed = 0;
        r.RunEvents = r.clock->RunEvents;
        r.clock->RunEvents = &CountingRunEvents;
        m_hook = ArmExceptionHook{{sizeof(ArmExceptionHook), "armrun", nullptr}, nullptr, &SwiHook};
        r.status->AddHook(r.status, ArmVector::SWI, &m_hook);
        m_hooked = true;

        m_machine->Start();
        const auto begin = std::chrono::steady_clock::now();
        while (!r.reached_swi && !r.limit_hit)
            r.processor->Run(r.processor);
        const auto end = std::chrono::steady_clock::now();
        m_machine->Stop();
        const uint64_t executed = static_cast<uint64_t>(r.executed + r.budget - s.cycle_budget);

        if (!r.reached_swi) {
            // The next instruction to execute: R15 runs one word ahead of it while the
            // pipeline holds valid words.
            for (uint32_t i = 0; i < 16; ++i)
                r.regs[i] = r.status->GetRegister(r.status, i);
            if (s.signals[ArmSignal::PIPELINE] != 1)
                r.regs[15] -= 4;
            r.psr = StatusWord(r.status);
        }
        for (uint32_t i = 0; i < 16; ++i)
            std::printf("%sr%u=%08x", i == 0 ? "" : " ", i, r.regs[i]);
        std::printf("\npsr=%08x\n", r.psr);
        if (m_options.crc)
            std::printf("crc=%08x\n", Crc());
        const double seconds = std::chrono::duration<double>(end - begin).count();
        const double mips = seconds > 0 ? static_cast<double>(executed) / seconds / 1e6 : 0.0;
        std::printf("instructions=%" PRIu64 " seconds=%.6f mips=%.2f", executed, seconds, mips);
        if (const std::optional<uint64_t> translated = TranslatedInstructions(processor))
            std::printf(" translated=%" PRIu64, *translated);
        std::printf("\n");
        std::fflush(stdout);
        if (!r.reached_swi)
            std::fprintf(stderr, "armrun: stopped after %" PRIu64 " instructions (--max %" PRIu64 ")\n", executed,
                         m_options.max);
        return r.reached_swi ? 0 : 2;
    }

    uint32_t Crc()
    {
        uLong crc = crc32(0L, Z_NULL, 0);
        uint8_t chunk[4096];
        uint32_t done = 0;
        while (done < m_options.crc_length) {
            const uint32_t n = std::min<uint32_t>(sizeof chunk, m_options.crc_length - done);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t a = m_options.crc_address + done + i;
                chunk[i] = m_bus->RawReadByte(m_bus, a >> 12, a & 0xFFF);
            }
            crc = crc32(crc, chunk, n);
            done += n;
        }
        return static_cast<uint32_t>(crc);
    }

    void TearDown()
    {
        if (m_machine == nullptr)
            return;
        if (m_hooked)
            s_run.status->RemoveHook(s_run.status, ArmVector::SWI, &m_hook);
        if (s_run.clock != nullptr && s_run.RunEvents != nullptr)
            s_run.clock->RunEvents = s_run.RunEvents;
        if (m_connected)
            m_machine->Disconnect();
        if (m_initialised)
            m_machine->Finalise();
        m_manager.SetCurrentMachine(nullptr);
        delete m_machine;
        m_machine = nullptr;
    }

    static std::string Hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", value);
        return text;
    }

    const Options& m_options;
    WinComponentManager m_manager;
    BufferConsole m_console;
    TempFolder m_folder{"armrun"};
    std::unique_ptr<ConfigFile> m_store;
    Machine* m_machine = nullptr;
    PhysicalBusMasterRecord* m_bus = nullptr;
    ArmExceptionHook m_hook{};
    uint32_t m_width = 32;
    bool m_initialised = false;
    bool m_connected = false;
    bool m_hooked = false;
};

// Writes the usage text to standard output: 0, or 1 with the system's reason on standard
// error when standard output does not take it (a full device).
int PrintUsage()
{
    errno = 0;
    if (std::fputs(USAGE, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "armrun: Unable to write to standard output (%s)\n", std::strerror(error));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (WantsHelp(argc, argv))
        return PrintUsage();
    Options options;
    if (!ParseArguments(argc, argv, options))
        return 1;
    MakeArmRunClasses();
    Runner runner(options);
    return runner.Run();
}
