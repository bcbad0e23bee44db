// The host filing system's rename of a folder while files are open elsewhere. Renaming
// or removing a folder first makes sure no open file lies beneath it, under the handle
// table's lock, so the emulation thread (and every other channel) waits for that check.
// The plug-in is loaded as the program loads it, into a machine with the IOC and the
// host command card, and driven through "PhysicalBusMaster" as the driver in the card's
// ROM drives it, on a mount without background (the check runs inside the start write).
// One rename of an unrelated folder is timed with no handle open, with one, and with the
// 255 a machine can have, all on one file 40 folders deep: the check walks up from that
// file's folder once, however many handles it holds.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chips/ChipClasses.h"
#include "framework/ConfigStore.h"
#include "framework/HostTime.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/SystemClock.h"
#include "framework/WinComponentManager.h"
#include "tools/armrun/ArmRunClasses.h"
#include "tools/support/TempFolder.h"
#include "tools/support/TestMachine.h"

namespace {

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

// A host clock that stands still: the card needs the scheduler, not the passing of time.
class StillHost : public HostTime {
public:
    uint64_t Cycles() override { return 1000000000000ull; }
    uint64_t Counter() override { return 123456789; }
    uint64_t CounterFrequency() override { return 1000000; }
    bool TimerRange(int32_t*, int32_t*) override { return false; }
    bool TimerWait(uint32_t) override { return false; }
    void Sleep(uint32_t) override {}
};

// Operation numbers and the card's registers in the IOC space of slot 0.
enum : uint32_t { OPEN = 0, CLOSE = 1, RENAME = 16, SELECTFILE = 24 };
constexpr uint32_t IOC_BASE = 0x3240000;  // slot 0's IOC space
constexpr uint32_t MEMC_BASE = 0x3000000;  // slot 0's MEMC space (the data window)
constexpr uint32_t SELECT = 0x2000, MASK = 0x2008, START = 0x2018, STATUS = 0x201C, ERROR = 0x2020,
                   TAG = 0x2024, ARG = 0x2028;
constexpr uint32_t STRINGS = 0x1000;
constexpr int DEPTH = 40;

class WharfileMachine : public test_machine::TestMachine<WinComponentManager> {
public:
    WharfileMachine() : TestMachine("Wharfile bench", false)
    {
        manager.SetAppSettings(&app);
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
        ok = s_classes_made && manager.LoadModule(WHARFILE2_PLUGIN) == 1;
        const std::string top = folder.Path();
        std::ofstream(top + "/wharfilerom.dat", std::ios::binary) << "ROM!";
        std::filesystem::create_directories(top + "/mnt/Other");
        deep = "";
        std::string host = top + "/mnt";
        for (int i = 1; i <= DEPTH; ++i) {
            const std::string name = "d" + std::to_string(i);
            host += "/" + name;
            deep += "." + name;
        }
        std::filesystem::create_directories(host);
        std::ofstream(host + "/File,ffd") << "deep file";
        std::ofstream(top + "/model.cfg") << "[PhysicalBus]\nbuswidth = 26\n\n"
                                             "[Ram]\nbase = 0\nsize = 0x100000\n\n"
                                             "[Arm2]\n\n[FlatMemc]\n\n[Ioc1]\n\n"
                                             "[Wharfile]\nmount0 = \"HD '"
                                          << top << "/mnt' nobackground\"\n";
        store = std::make_unique<ConfigFile>((top + "/model.cfg").c_str());
        ok = ok && store->Load() != 0;
        if (!ok)
            return;
        Adopt(BuildMachine(store.get(), "Wharfile bench"));
        machine->SetModelFolder((top + "/").c_str());
        AddGlobal(&clock);
        StartTo(test_machine::Step::Started);
        bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        ok = bus != nullptr;
        if (ok)
            Write(IOC_BASE + MASK, 1);
    }
    ~WharfileMachine() { Down(); }

    void Write(uint32_t address, uint32_t value, uint32_t width = 4)
    {
        const uint32_t page = address >> 12, offset = address & 0xFFF;
        if (width == 4)
            bus->RawWriteWord(bus, page, offset, value);
        else
            bus->RawWriteByte(bus, page, offset, value);
    }
    uint32_t Read(uint32_t address) { return bus->RawReadWord(bus, address >> 12, address & 0xFFF); }

    // Runs one operation on the channel (inline: the mount has no background); the
    // error, and argument 1 in `result`.
    uint32_t Op(uint32_t channel, uint32_t op, std::vector<uint32_t> args = {}, const std::string& text = "",
                uint32_t* result = nullptr)
    {
        Write(IOC_BASE + SELECT, channel);
        if (!text.empty()) {
            for (size_t i = 0; i <= text.size(); ++i)
                Write(MEMC_BASE + STRINGS + static_cast<uint32_t>(i),
                      i < text.size() ? static_cast<uint8_t>(text[i]) : 0, 1);
            if (args.size() < 2)
                args.resize(2);
            args[1] = STRINGS;
        }
        Write(IOC_BASE + ARG, op);
        for (uint32_t i = 1; i < args.size(); ++i)
            Write(IOC_BASE + ARG + 4 * i, args[i]);
        Write(IOC_BASE + TAG, 0x7A00 + channel);
        Write(IOC_BASE + START, 1);
        if (Read(IOC_BASE + STATUS) == 2)
            return 0xFFFFFFFF;  // went to the background: not what is measured here
        if (result != nullptr)
            *result = Read(IOC_BASE + ARG + 4);
        return Read(IOC_BASE + ERROR);
    }

    bool ok = false;
    std::string deep;  // the deep file's folders as a RISC OS path after "$"
    TempFolder folder{"wharfile-bench"};
    ConfigStore app;
    StillHost host;
    SystemClock clock{&host};
    std::unique_ptr<ConfigFile> store;
    PhysicalBusMasterRecord* bus = nullptr;
};

// Renames ":HD.$.Other" to ":HD.$.Other2" and back, one rename an iteration (the
// selection of the folder is not timed), with state.range(0) handles open for reading on
// one file 40 folders deep.
void RenameAnUnrelatedFolder(benchmark::State& state)
{
    const auto handles = static_cast<uint32_t>(state.range(0));
    WharfileMachine m;
    if (!m.ok) {
        state.SkipWithError("the host filing system could not be built");
        return;
    }
    std::vector<uint32_t> open;
    for (uint32_t i = 0; i < handles; ++i) {
        uint32_t handle = 0;
        if (m.Op(1, SELECTFILE, {}, ":HD.$" + m.deep + ".File") != 0 || m.Op(1, OPEN, {0, 0}, "", &handle) != 0) {
            state.SkipWithError("a handle could not be opened");
            return;
        }
        open.push_back(handle);
    }
    const std::pair<const char*, const char*> names[2] = {{":HD.$.Other", ":HD.$.Other2"},
                                                          {":HD.$.Other2", ":HD.$.Other"}};
    uint64_t n = 0;
    for (auto _ : state) {
        const auto& [from, to] = names[n++ % 2];
        state.PauseTiming();
        const uint32_t selected = m.Op(2, SELECTFILE, {}, from);
        state.ResumeTiming();
        if (selected != 0 || m.Op(2, RENAME, {}, to) != 0) {
            state.SkipWithError("the rename failed");
            break;
        }
    }
    for (uint32_t handle : open)
        m.Op(1, CLOSE, {0, handle});
    state.counters["handles"] = handles;
}
BENCHMARK(RenameAnUnrelatedFolder)->Arg(0)->Arg(1)->Arg(255)->Unit(benchmark::kMicrosecond);

} // namespace
