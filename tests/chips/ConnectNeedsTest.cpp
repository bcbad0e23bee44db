// What each component needs at Connect, as one table: with every record it needs, Connect
// succeeds; without any one of them, Connect fails, the console names the record and the
// component, and whatever Connect had claimed is given back (no interrupt line kept, no
// event left queued, no bus page leading to the component), so Disconnect afterwards
// (the machine's, later) finds nothing to undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "IocMachine.h"
#include "VideoSoundMachine.h"
#include "arm/Arm2.h"
#include "arm/ArmCache.h"
#include "arm/ArmCore.h"
#include "arm/FlatMemc.h"
#include "arm/Memc2.h"
#include "chips/ClockChip.h"
#include "chips/CmosRam.h"
#include "chips/I2CBus.h"
#include "chips/IDChip.h"
#include "chips/InterruptLine.h"
#include "chips/Ioc1.h"
#include "chips/IocI2CBus.h"
#include "chips/Iomd.h"
#include "chips/Iomd7500.h"
#include "chips/IomdDmaChannel.h"
#include "chips/KartKeyboard.h"
#include "chips/PS2Keyboard.h"
#include "chips/Renderer.h"
#include "chips/Vidc1.h"
#include "chips/Vidc20.h"
#include "chips/VideoMemoryWatcher.h"
#include "framework/SystemClock.h"

namespace {

using test_machine::Step;

class PlainCore : public ArmCore {};

// Every record a row may need, each from a double that shows what was claimed from it
// or from a real component.
class PeerMachine : public test_machine::TestMachine<> {
public:
    PeerMachine() : TestMachine("Connect test")
    {
        settings.SetInt("PhysicalBus", "buswidth", 26, 0);
        bus = Add(new PhysicalBus);
        scheduler = Add(new TestScheduler);
        irq = Add(new TestInterrupts);
        fiq = Add(new TestInterrupts);
        fiq->record.head.name = "FIQInterrupt";
        Add(new IocProcessorDouble);
        Add(new TestIocControl);
        Add(new TestRenderer);
        Add(new CmosRam);
        Add(new I2CBus);
        Add(new FlatMemc);
        Add(new SystemClock(&fake));
    }
    ~PeerMachine() { Down(); }

    // Takes every record of that name off the machine's list.
    void Withdraw(const char* name)
    {
        while (InterfaceRecord* record = Component::FindInterfaceQuietly(name, 0))
            machine->Interfaces().Remove(record);
    }

    // Every line claimed from the interrupt doubles was released.
    static bool AllReleased(TestInterrupts* lines)
    {
        std::vector<uint32_t> claims = lines->claims, releases = lines->releases;
        std::sort(claims.begin(), claims.end());
        std::sort(releases.begin(), releases.end());
        return claims == releases;
    }

    // Whether any page of the device's window still leads to it.
    bool Mapped(PhysicalBusDevice* device)
    {
        for (uint32_t page = device->FirstPage(); page < device->FirstPage() + device->PageCount(); ++page)
            for (BusDevice* d = bus->Head(page); d != nullptr; d = d->next)
                if (d == device->Device())
                    return true;
        return false;
    }

    FakeHostTime fake;
    PhysicalBus* bus = nullptr;
    TestScheduler* scheduler = nullptr;
    TestInterrupts* irq = nullptr;
    TestInterrupts* fiq = nullptr;
};

struct Row {
    const char* class_name;  // as the console names it; "Component" for a class-less part
    std::function<Component*(PeerMachine&)> make;
    std::vector<const char*> needs;
};

const Row ROWS[] = {
    {"KartKeyboard", [](PeerMachine& m) { return m.Add(new KartKeyboard); }, {"IRQInterrupt"}},
    {"PS2Keyboard", [](PeerMachine& m) { return m.Add(new PS2Keyboard); }, {"IRQInterrupt"}},
    {"IDChip", [](PeerMachine& m) { return m.Add(new IDChip); }, {"Scheduler", "IocControl"}},
    {"IocI2CBus", [](PeerMachine& m) { return m.Add(new IocI2CBus); }, {"IocControl"}},
    {"Ioc1", [](PeerMachine& m) { return m.Add(new Ioc1); }, {"Processor", "Scheduler"}},
    {"Iomd", [](PeerMachine& m) { return m.Add(new Iomd); }, {"Renderer", "Processor", "Scheduler"}},
    {"Iomd7500", [](PeerMachine& m) { return m.Add(new Iomd7500); }, {"Renderer", "Processor", "Scheduler"}},
    {"Component", [](PeerMachine& m) { return m.Add(new IomdDmaChannel("DMAChannel0", IrqLine::DMA_CHANNEL0)); },
     {"IRQInterrupt", "PhysicalBusMaster"}},
    {"ClockChip", [](PeerMachine& m) { return m.Add(new ClockChip); }, {"CmosRam", "I2CBus"}},
    {"Vidc1", [](PeerMachine& m) { return m.Add(new Vidc1); }, {"Renderer", "IRQInterrupt", "IocControl", "Scheduler"}},
    {"Vidc20", [](PeerMachine& m) { return m.Add(new Vidc20); },
     {"Renderer", "IRQInterrupt", "IocControl", "Scheduler"}},
    {"Component",
     [](PeerMachine& m) {
         m.Add(new Vidc1);
         return m.Add(new Renderer);
     },
     {"Vidc", "PhysicalBusMaster"}},
    {"Component", [](PeerMachine& m) { return m.Add(new VideoMemoryWatcher); }, {"PhysicalBus"}},
    {"ArmCache", [](PeerMachine& m) { return m.Add(new ArmCache(26)); }, {"PhysicalBusMaster", "Memc"}},
    {"Memc2",
     [](PeerMachine& m) {
         m.Add(new ArmCache(32));
         return m.Add(new Memc2);
     },
     {"PhysicalBusMaster", "ArmCache"}},
    {"FlatMemc", [](PeerMachine& m) { return m.Add(new FlatMemc); }, {"PhysicalBusMaster"}},
    {"Arm2", [](PeerMachine& m) { return m.Add(new Arm2); }, {"Scheduler"}},
    {"Component", [](PeerMachine& m) { return m.Add(new PlainCore); }, {"SystemClock"}},
};

TEST(ConnectNeeds, EveryRecordTheTableNamesIsNeededAndNothingElse)
{
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.class_name);
        {
            SCOPED_TRACE("every record present");
            PeerMachine m;
            Component* subject = row.make(m);
            m.StartTo(Step::Initialised);
            m.console.writes.clear();
            EXPECT_EQ(subject->Connect(), 1) << m.console.All();
            EXPECT_EQ(subject->Disconnect(), 1);
        }
        for (const char* need : row.needs) {
            SCOPED_TRACE(std::string("without ") + need);
            PeerMachine m;
            Component* subject = row.make(m);
            m.StartTo(Step::Initialised);
            m.Withdraw(need);
            m.console.writes.clear();

            EXPECT_EQ(subject->Connect(), 0);
            const std::string line = std::string(row.class_name) + " cannot connect: no " + need + " record\n";
            EXPECT_NE(m.console.All().find(line), std::string::npos) << m.console.All();
            EXPECT_TRUE(PeerMachine::AllReleased(m.irq));
            EXPECT_TRUE(PeerMachine::AllReleased(m.fiq));
            EXPECT_EQ(m.scheduler->event, nullptr) << "no event left queued";
            if (auto* device = dynamic_cast<PhysicalBusDevice*>(subject)) {
                EXPECT_FALSE(m.Mapped(device)) << "the window is given back";
            }
            // The machine's own Disconnect follows; it finds nothing left to undo.
            EXPECT_EQ(subject->Disconnect(), 1);
            EXPECT_TRUE(PeerMachine::AllReleased(m.irq));
        }
    }
}

} // namespace
