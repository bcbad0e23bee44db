// Whole machines with expansion cards: built by BuildMachine from a model file written
// into a temporary folder (armrun's classes with the IOC, the cards from plug-ins that
// the real loader loads), driven through "PhysicalBusMaster" at the slot's addresses as
// the driver in the card's ROM would. The system clock is a global component on a fake
// host whose cycle counter moves only when the test says so. A test file makes armrun's
// and the chips' classes (MakeArmRunClasses, MakeChipClasses) in a static initialiser,
// before the fixture's manager exists.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../framework/FakeHostTime.h"
#include "chips/ChipClasses.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/SystemClock.h"
#include "framework/WinComponentManager.h"
#include "tools/armrun/ArmRunClasses.h"
#include "tools/support/TempFolder.h"
#include "tools/support/TestMachine.h"

// Records which physical pages the cards told the bus to drop, as "A <page>" / "B <page>".
struct PageListener {
    PageListener()
    {
        record = {};
        record.head = {sizeof record, "", this};
        record.NotifyA = [](BusListenerRecord* r, uint32_t page) { Self(r)->Note('A', page); };
        record.NotifyB = [](BusListenerRecord* r, uint32_t page) { Self(r)->Note('B', page); };
    }
    static PageListener* Self(BusListenerRecord* r) { return static_cast<PageListener*>(r->head.owner); }
    void Note(char which, uint32_t page)
    {
        char text[32];
        snprintf(text, sizeof text, "%c %x", which, page);
        seen.emplace_back(text);
    }
    BusListenerRecord record;
    std::vector<std::string> seen;
};

class CardMachineTest : public testing::Test, public test_machine::TestMachine<WinComponentManager> {
protected:
    CardMachineTest() : TestMachine("Card test", false) {}

    static constexpr uint32_t IOC_IRQ_B_STATUS = 0x3200020;
    static constexpr uint64_t CYCLES_PER_TICK = 250;  // 500 MHz host, 2 MHz ticks

    void SetUp() override
    {
        manager.SetAppSettings(&app);
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
    }
    void TearDown() override { Down(); }

    // Loads a plug-in through the real loader; the loader's console line is dropped.
    void Load(const char* library)
    {
        ASSERT_EQ(manager.LoadModule(library), 1) << console.All();
        console.writes.clear();
    }

    // The base of every model: armrun's ARM2 machine with the IOC; `cards` follows.
    void WriteModel(const std::string& cards)
    {
        std::ofstream(folder.File("model.cfg")) << "[PhysicalBus]\nbuswidth = 26\n\n"
                                                   "[Ram]\nbase = 0\nsize = 0x100000\n\n"
                                                   "[Arm2]\n\n[FlatMemc]\n\n[Ioc1]\n\n"
                                                << cards;
    }
    // Builds the written model and runs Initialise, Connect, Reset and Start.
    void Build()
    {
        store = std::make_unique<ConfigFile>(folder.File("model.cfg").c_str());
        ASSERT_NE(store->Load(), 0);
        Adopt(BuildMachine(store.get(), "Card test"));
        machine->SetModelFolder((folder.Path() + "/").c_str());
        AddGlobal(&clock);
        StartTo(test_machine::Step::Started);
        bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        ASSERT_NE(bus, nullptr);
    }
    void Down()
    {
        if (bus != nullptr)
            bus->ClearListener(bus, &listener.record);
        bus = nullptr;
        TestMachine::Down();
    }
    void Listen() { bus->SetListener(bus, &listener.record); }

    void Write(uint32_t address, uint32_t value, uint32_t width = 4)
    {
        const uint32_t page = address >> 12, offset = address & 0xFFF;
        if (width == 4)
            bus->RawWriteWord(bus, page, offset, value);
        else if (width == 2)
            bus->RawWriteHalf(bus, page, offset, value);
        else
            bus->RawWriteByte(bus, page, offset, value);
    }
    uint32_t Read(uint32_t address, uint32_t width = 4)
    {
        const uint32_t page = address >> 12, offset = address & 0xFFF;
        if (width == 4)
            return bus->RawReadWord(bus, page, offset);
        if (width == 2)
            return bus->RawReadHalf(bus, page, offset);
        return bus->RawReadByte(bus, page, offset);
    }
    // The card interrupt (IRQ line 13) as the IOC's IRQ B status shows it.
    uint32_t PoduleIrq() { return (Read(IOC_IRQ_B_STATUS, 1) >> 5) & 1; }

    // Lets emulated time pass, runs what fell due and delivers posted messages.
    void Pass(uint64_t ticks)
    {
        host.cycles += ticks * CYCLES_PER_TICK;
        clock.RunEvents(clock.Slice());
        clock.DispatchMessages();
    }
    void Dispatch() { clock.DispatchMessages(); }

    ConfigStore app;
    FakeHostTime host;
    SystemClock clock{&host};
    TempFolder folder{"card"};
    std::unique_ptr<ConfigFile> store;
    PhysicalBusMasterRecord* bus = nullptr;
    PageListener listener;
};
