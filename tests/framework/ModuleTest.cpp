/*
 * Loads a plug-in library, checks its entry points and lets it add a component class to this
 * program's manager. The manager record and the module index are handed over through the plug-in's
 * initialise entry, after which the class is found by name. A component made from it joins the
 * machine with settings from the model, and the Initialise broadcast makes it write the line
 * compared at the end.
 */
#include <gtest/gtest.h>

#include "Recording.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "platform/Library.h"

// A plug-in links its own copy of the component library: binding it as module 1 leaves
// this module's state alone, and the two meet only through the manager record.
TEST(Module, APluginKeepsItsOwnLibraryStateAndExportsOnlyTheModuleEntries)
{
    std::string error;
    platform::Library* plugin = platform::LoadLibrary(TEST_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    auto version = reinterpret_cast<uint32_t (*)()>(platform::FindSymbol(plugin, "ModuleVersion"));
    auto initialise = reinterpret_cast<uint32_t (*)(ComponentManagerRecord*, uint32_t)>(
        platform::FindSymbol(plugin, "InitialiseModule"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(initialise, nullptr);
    EXPECT_EQ(version(), 0x103u);
    EXPECT_EQ(platform::FindSymbol(plugin, "_Z10ThisModulev"), nullptr);  // library internals stay hidden
    EXPECT_EQ(platform::FindSymbol(plugin, "InitMFCDll"), nullptr);

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    ConfigStore model;
    model.SetInt("PluginThing", "size", 5, 0);
    Machine* machine = new Machine("Plug-in model");
    manager.SetCurrentMachine(machine);

    // Null before the plug-in is initialised, so the later find shows that the plug-in supplied
    // the class.
    EXPECT_EQ(manager.FindClass("PluginThing"), nullptr);
    EXPECT_EQ(initialise(manager.Record(), 1), 1u);
    EXPECT_EQ(ThisModule().module_index, 0u);
    EXPECT_EQ(ThisModule().manager, manager.Record());
    ASSERT_NE(manager.FindClass("PluginThing"), nullptr);

    ComponentRecord* thing = manager.CreateComponent("PluginThing");
    ASSERT_NE(thing, nullptr);
    machine->AddComponent(thing, 0, &model);
    manager.Broadcast(ComponentMessage::Initialise, 0, 0);
    // The 5 comes from the model, and module 1 is the index passed to the plug-in, while this side
    // still has index 0.
    EXPECT_EQ(console.All(), "PluginThing size 5 module 1 app Unknown\n");

    manager.SetCurrentMachine(nullptr);
    delete machine;
}
