// What a component needs at Connect, checked row by row from a table: with every record
// it needs, Connect succeeds; without any one of them, Connect fails, the console names
// the record, and whatever Connect had claimed is given back (no interrupt line kept, no
// event left queued, no bus page leading to the component), so Disconnect afterwards (the
// machine's, later) finds nothing to undo. Without any one of the records it only uses
// when they are there, Connect succeeds and writes nothing. The chip tests and the
// plug-ins' tests each keep a table of their components.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "IocMachine.h"
#include "VideoSoundMachine.h"
#include "arm/FlatMemc.h"
#include "chips/CmosRam.h"
#include "chips/I2CBus.h"
#include "chips/KeyboardBase.h"
#include "framework/PhysicalBusDevice.h"
#include "framework/SystemClock.h"
#include "tools/support/TempFolder.h"

namespace connect_needs {

// "KeyboardLeds", as the front end's input publishes it.
class TestLeds : public Component {
public:
    TestLeds()
    {
        record.head = {sizeof record, "KeyboardLeds", this};
        record.SetLeds = [](KeyboardLedsRecord*, uint32_t) {};
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    KeyboardLedsRecord record{};
};

// Every record a row may need or use, each from a double that shows what was claimed
// from it or from a real component. The model folder is a temporary folder of its own.
class PeerMachine : public test_machine::TestMachine<> {
public:
    PeerMachine() : TestMachine("Connect test")
    {
        settings.SetInt("PhysicalBus", "buswidth", 26, 0);
        bus = Add(new PhysicalBus);
        scheduler = Add(new TestScheduler);
        scheduler->record.GetFrequency = [](SchedulerRecord*) -> uint32_t { return 2000000; };
        irq = Add(new TestInterrupts);
        fiq = Add(new TestInterrupts);
        fiq->record.head.name = "FIQInterrupt";
        Add(new IocProcessorDouble);
        Add(new TestIocControl);
        Add(new TestRenderer);
        Add(new LoggingSoundRenderer);
        Add(new TestLeds);
        Add(new CmosRam);
        Add(new I2CBus);
        Add(new FlatMemc);
        Add(new SystemClock(&fake));
        machine->SetModelFolder(folder.Prefix().c_str());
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

    TempFolder folder{"corvane-connect"};
    FakeHostTime fake;
    PhysicalBus* bus = nullptr;
    TestScheduler* scheduler = nullptr;
    TestInterrupts* irq = nullptr;
    TestInterrupts* fiq = nullptr;
};

struct Row {
    // As the console names it; null for a part without a class of its own, whose line is
    // then checked from "cannot connect" on.
    const char* class_name;
    // Adds the component (after any peer of its own) and gives it back.
    std::function<Component*(PeerMachine&)> make;
    std::vector<const char*> needs;
    std::vector<const char*> uses = {};  // used when there, not needed
};

inline void Check(const Row& row)
{
    {
        SCOPED_TRACE("every record present");
        PeerMachine m;
        Component* subject = row.make(m);
        m.StartTo(test_machine::Step::Initialised);
        m.console.writes.clear();
        EXPECT_EQ(subject->Connect(), 1) << m.console.All();
        EXPECT_EQ(subject->Disconnect(), 1);
        EXPECT_TRUE(PeerMachine::AllReleased(m.irq));
        EXPECT_TRUE(PeerMachine::AllReleased(m.fiq));
    }
    for (const char* need : row.needs) {
        SCOPED_TRACE(std::string("without ") + need);
        PeerMachine m;
        Component* subject = row.make(m);
        m.StartTo(test_machine::Step::Initialised);
        ASSERT_NE(Component::FindInterfaceQuietly(need, 0), nullptr) << "the machine has no " << need << " to withdraw";
        m.Withdraw(need);
        m.console.writes.clear();

        EXPECT_EQ(subject->Connect(), 0);
        const std::string line = std::string("cannot connect: no ") + need + " record\n";
        if (row.class_name != nullptr) {
            EXPECT_NE(m.console.All().find(row.class_name + (" " + line)), std::string::npos) << m.console.All();
        } else {
            EXPECT_NE(m.console.All().find(line), std::string::npos) << m.console.All();
        }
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
    for (const char* use : row.uses) {
        SCOPED_TRACE(std::string("without the optional ") + use);
        PeerMachine m;
        Component* subject = row.make(m);
        m.StartTo(test_machine::Step::Initialised);
        ASSERT_NE(Component::FindInterfaceQuietly(use, 0), nullptr) << "the machine has no " << use << " to withdraw";
        m.Withdraw(use);
        m.console.writes.clear();

        EXPECT_EQ(subject->Connect(), 1) << m.console.All();
        EXPECT_EQ(m.console.All(), "");
        EXPECT_EQ(subject->Disconnect(), 1);
        EXPECT_TRUE(PeerMachine::AllReleased(m.irq));
        EXPECT_TRUE(PeerMachine::AllReleased(m.fiq));
    }
}

} // namespace connect_needs
