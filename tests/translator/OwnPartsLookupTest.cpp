// FindComponent finds the components that a model's sections built, never a part that a
// component built and listed for itself. Such a part is listed under its class, so that
// its watches and messages name it, but it belongs to its parent: a lookup by class passes
// it by (the n of the lookup does not count it) and its settings reads give the defaults,
// even with a section of its class in the model's store. Machines are built from model
// files in a temporary folder, as the front end builds them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chips/Iomd.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/Ram.h"
#include "tools/armrun/ArmRunClasses.h"
#include "tools/support/TempFolder.h"
#include "tools/support/TestMachine.h"

namespace {

using test_machine::Step;

const bool s_classes_made = (MakeArmRunClasses(), MakeClassRecords({&Iomd::Class}), true);

// A machine built from `model`, written as model.cfg into a temporary folder.
class ModelMachine : public test_machine::TestMachine<> {
public:
    explicit ModelMachine(const std::string& model) : TestMachine("Model", false)
    {
        const std::string file = folder.Prefix() + "model.cfg";
        std::ofstream(file) << model;
        store = std::make_unique<ConfigFile>(file.c_str());
        loaded = store->Load() == 1;
        Adopt(BuildMachine(store.get(), "Model"));
        machine->SetModelFolder(folder.Prefix().c_str());
        built = machine->Components().Count();
    }
    ~ModelMachine() { Down(); }  // the machine goes before its store

    // What the components listed during Initialise, behind the model's own.
    std::vector<ComponentRecord*> Listed() const
    {
        std::vector<ComponentRecord*> listed;
        for (int i = built; i < machine->Components().Count(); ++i)
            listed.push_back(*machine->Components().At(i));
        return listed;
    }
    static const char* ClassOf(const ComponentRecord* record)
    {
        return record->component_class != nullptr ? record->component_class->class_name : "";
    }
    template <typename T>
    static T* Owner(ComponentRecord* record)
    {
        return record != nullptr ? static_cast<T*>(static_cast<Component*>(record->head.owner)) : nullptr;
    }

    TempFolder folder{"parts"};
    std::unique_ptr<ConfigFile> store;
    bool loaded = false;
    int built = 0;
};

const char* const OWN_PART_CLASSES[] = {"ArmCache", "DynCache", "Memc2", "Arm3Coprocessor", "Arm3Core"};

} // namespace

TEST(OwnPartsLookup, NoProcessorClassHasItsOwnPartsFoundByClass)
{
    ASSERT_TRUE(s_classes_made);
    struct Row {
        const char* cpu;
        bool wide;                         // a 32-bit bus; else 26 bits with FlatMemc
        std::vector<std::string> classed;  // the classes of the parts it lists, in order
    };
    const Row rows[] = {
        {"Arm2", false, {"ArmCache"}},
        {"Arm3", false, {"Arm3Coprocessor", "ArmCache", "Arm3Core"}},
        {"Arm7", true, {"Memc2", "ArmCache"}},
        {"StrongArm", true, {"Memc2", "ArmCache"}},
        {"JITArm2", false, {"DynCache"}},
        {"JITArm3", false, {"Arm3Coprocessor", "DynCache", "Arm3Core"}},
        {"JITArm7", true, {"Memc2", "DynCache"}},
        {"JITStrongArm", true, {"Memc2", "DynCache"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cpu);
        ModelMachine m(std::string("[PhysicalBus]\nwidth = ") + (row.wide ? "32" : "26") +
                       "\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n[SystemClock]\nAutoDetectProcSpeed = 0\n\n[" +
                       row.cpu + "]\n\n" + (row.wide ? "" : "[FlatMemc]\n"));
        ASSERT_TRUE(m.loaded);
        ASSERT_EQ(m.built, row.wide ? 4 : 5);
        ComponentRecord* processor = *m.machine->Components().At(3);
        ComponentRecord* ram = *m.machine->Components().At(1);
        // A section of each part's class in the model's store, which no part may read.
        for (const char* part : OWN_PART_CLASSES)
            m.store->SetInt(part, 0, "probe", 5, 0);

        m.StartTo(Step::Connected);
        EXPECT_TRUE(m.machine->Refused().empty()) << m.console.All();
        EXPECT_EQ(m.console.All().find("Failed\n"), std::string::npos) << m.console.All();

        // The parts are listed, those with a class of their own under it.
        std::vector<std::string> classed;
        for (ComponentRecord* part : m.Listed())
            if (*ModelMachine::ClassOf(part) != '\0')
                classed.emplace_back(ModelMachine::ClassOf(part));
        EXPECT_EQ(classed, row.classed);

        EXPECT_EQ(m.manager.FindComponent(row.cpu, 0), processor);
        EXPECT_EQ(m.machine->FindComponent(row.cpu, 0), processor);
        EXPECT_EQ(m.manager.FindComponent("Ram", 0), ram);
        EXPECT_EQ(m.manager.FindComponent("Ram", 1), nullptr);
        for (const char* part : OWN_PART_CLASSES) {
            SCOPED_TRACE(part);
            EXPECT_EQ(m.manager.FindComponent(part, 0), nullptr);
            EXPECT_EQ(m.machine->FindComponent(part, 0), nullptr);
        }
        for (ComponentRecord* part : m.Listed()) {
            SCOPED_TRACE(ModelMachine::Owner<Component>(part)->Name());
            EXPECT_EQ(m.manager.GetInt(part, "probe", -1), -1);
            EXPECT_STREQ(m.manager.GetString(part, "probe", "none"), "none");
        }
        EXPECT_EQ(m.manager.GetInt(ram, "size", -1), 0x100000);
    }
}

// The IOMD builds its video RAM as a child Ram: the model's own [Ram] sections keep their
// numbers, the child is none of them and reads none of their settings, on the first start
// and on a start after Finalise.
TEST(OwnPartsLookup, TheModelsRamSectionsKeepTheirNumbersBesideTheIomdsVideoRam)
{
    ASSERT_TRUE(s_classes_made);
    const std::string head = "[PhysicalBus]\nwidth = 32\n\n"
                             "[Ram]\nbase = 0x10000000\nsize = 0x100000\n\n"
                             "[Iomd]\nvram = 0x200000\n\n";
    const std::string tail = "[SystemClock]\nAutoDetectProcSpeed = 0\n";
    const std::string second_ram = "[Ram]\nbase = 0x14000000\nsize = 0x400000\n\n";
    for (const bool second : {true, false}) {
        SCOPED_TRACE(second ? "two [Ram] sections" : "one [Ram] section");
        ModelMachine m(head + (second ? second_ram : "") + tail);
        ASSERT_TRUE(m.loaded);
        ComponentRecord* ram0 = *m.machine->Components().At(1);
        ComponentRecord* ram1 = second ? *m.machine->Components().At(3) : nullptr;
        auto* iomd = ModelMachine::Owner<Iomd>(m.manager.FindComponent("Iomd", 0));
        ASSERT_NE(iomd, nullptr);

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "first start" : "started again");
            m.StartTo(Step::Initialised);
            EXPECT_TRUE(m.machine->Refused().empty()) << m.console.All();
            ASSERT_NE(iomd->Vram(), nullptr);
            ComponentRecord* vram = iomd->Vram()->Record();
            ASSERT_NE(vram->instance, nullptr) << "the video RAM is listed";
            EXPECT_STREQ(ModelMachine::ClassOf(vram), "Ram");

            EXPECT_EQ(m.manager.FindComponent("Ram", 0), ram0);
            EXPECT_EQ(m.manager.FindComponent("Ram", 1), ram1);
            EXPECT_EQ(m.manager.FindComponent("Ram", 2), nullptr);
            EXPECT_EQ(m.machine->FindComponent("Ram", 1), ram1);
            EXPECT_EQ(m.machine->FindComponent("Ram", 2), nullptr);
            EXPECT_EQ(ModelMachine::Owner<Ram>(ram0)->Size(), 0x100000u);
            if (second) {
                EXPECT_EQ(ModelMachine::Owner<Ram>(ram1)->Size(), 0x400000u);
            }

            // The child has what its parent built it with and reads no [Ram] section.
            EXPECT_EQ(iomd->Vram()->Size(), 0x200000u);
            EXPECT_EQ(iomd->Vram()->Base(), Iomd::VRAM_BASE);
            EXPECT_EQ(m.manager.GetInt(vram, "size", -1), -1);
            EXPECT_EQ(m.manager.GetInt(vram, "base", -1), -1);
            EXPECT_EQ(m.manager.GetInt(ram0, "size", -1), 0x100000);
            m.StopTo(Step::Built);
        }
    }
}
