// The plug-in loader over real libraries that CMake builds into LOADER_APP_FOLDER's
// Plugins folder: one per version, export and refusal case, next to a folder with no
// library, a file that is no library, a plain file and a hidden folder.
#include "framework/WinComponentManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Recording.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "platform/Library.h"

namespace {

const std::string APP = LOADER_APP_FOLDER;

std::string Library(const std::string& name)
{
    return APP + "Plugins/" + name + "/" + name + ".so";
}

// The module index a bare test plug-in was last offered by InitialiseModule.
uint32_t OfferedIndex(const std::string& name)
{
    platform::Library* library = platform::LoadLibrary(Library(name).c_str());
    if (library == nullptr)
        return 0xDEAD;
    auto bound_index = reinterpret_cast<uint32_t (*)()>(platform::FindSymbol(library, "BoundIndex"));
    return bound_index != nullptr ? bound_index() : 0xDEAD;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LoaderTest : public testing::Test {
protected:
    ModuleGuard guard;
    WinComponentManager manager;
    RecordingConsole console;
};

} // namespace

TEST_F(LoaderTest, ScanGivesEveryPluginFolderOneConsoleLineAndBindsOnlyTheGoodOnes)
{
    manager.SetAppFolder(APP.c_str());
    manager.ScanPlugins();
    std::vector<std::string> lines = Lines(console.All());
    ASSERT_EQ(console.All().back(), '\n');

    // The good plug-in's InitMFCDll runs after its line is complete and tells its index.
    auto good = std::find(lines.begin(), lines.end(), "Loading Plugin 'Good': ok");
    ASSERT_NE(good, lines.end());
    ASSERT_NE(good + 1, lines.end());
    const std::string mfc_prefix = "Good InitMFCDll module ";
    ASSERT_EQ((good + 1)->substr(0, mfc_prefix.size()), mfc_prefix);
    const uint32_t good_index = static_cast<uint32_t>(std::stoul((good + 1)->substr(mfc_prefix.size())));
    lines.erase(good + 1);

    struct Row {
        const char* folder;
        const char* text;
    };
    const Row rows[] = {
        {"Good", "ok"},
        {"Newer", "version 2.5 newer than application"},
        {"Old", "version 0.3 too old"},
        {"Minor", "ok"},
        {"HighBits", "ok"},
        {"NoVersion", "version 0.0 too old"},
        {"NoInitialise", "failed to initialise code module"},
        {"Refuses", "module refused to initialise"},
        {"Empty", "failed to find code module"},
        {"Broken", "failed to load code module"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        std::string expected = std::string("Loading Plugin '") + row.folder + "': " + row.text;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1);
    }
    // Nothing for the plain file or the hidden folder.
    EXPECT_EQ(lines.size(), std::size(rows));

    // Three modules bound, numbered 1 to 3 in load order, each with its own folder.
    EXPECT_EQ(manager.ModuleCount(), 4u);
    const uint32_t minor_index = OfferedIndex("Minor");
    const uint32_t high_index = OfferedIndex("HighBits");
    EXPECT_EQ((std::set<uint32_t>{good_index, minor_index, high_index}), (std::set<uint32_t>{1, 2, 3}));
    EXPECT_STREQ(manager.ModuleFolder(good_index), (APP + "Plugins/Good/").c_str());
    EXPECT_STREQ(manager.ModuleFolder(minor_index), (APP + "Plugins/Minor/").c_str());
    EXPECT_STREQ(manager.ModuleFolder(high_index), (APP + "Plugins/HighBits/").c_str());
    EXPECT_EQ(manager.ModuleFolder(4), nullptr);
    EXPECT_NE(manager.FindClass("GoodThing"), nullptr);
}

// A module that is not bound takes no index: the next one gets the index it was offered.
TEST_F(LoaderTest, FailedModulesTakeNoIndex)
{
    manager.SetAppFolder(APP.c_str());
    EXPECT_EQ(manager.LoadModule(Library("Refuses").c_str()), 0);
    EXPECT_EQ(OfferedIndex("Refuses"), 1u);
    EXPECT_EQ(manager.LoadModule(Library("Minor").c_str()), 1);
    EXPECT_EQ(OfferedIndex("Minor"), 1u);
    EXPECT_EQ(manager.LoadModule(Library("Missing").c_str()), 0);
    EXPECT_EQ(manager.LoadModule(Library("NoInitialise").c_str()), 0);
    EXPECT_EQ(manager.LoadModule(Library("HighBits").c_str()), 1);
    EXPECT_EQ(OfferedIndex("HighBits"), 2u);
    EXPECT_EQ(console.All(),
              "module refused to initialise\nok\nfailed to load code module\nfailed to initialise code module\nok\n");
    EXPECT_EQ(manager.ModuleCount(), 3u);
    EXPECT_STREQ(manager.ModuleFolder(1), (APP + "Plugins/Minor/").c_str());
    EXPECT_STREQ(manager.ModuleFolder(2), (APP + "Plugins/HighBits/").c_str());
    EXPECT_EQ(manager.ModuleFolder(3), nullptr);
}

// The plug-in's class is created by name from a model file; its component sees the
// plug-in's own module index and search path, while this module's state is untouched.
TEST_F(LoaderTest, APluginSeesItsOwnIndexAndSearchPathAndKeepsItsOwnLibraryState)
{
    manager.SetAppFolder(APP.c_str());
    ASSERT_EQ(manager.LoadModule(Library("Good").c_str()), 1);
    EXPECT_EQ(console.All(), "ok\nGood InitMFCDll module 1\n");
    EXPECT_EQ(ThisModule().module_index, 0u);
    EXPECT_EQ(ThisModule().manager, manager.Record());
    EXPECT_EQ(ThisModule().console, console.Record());

    std::string pattern = testing::TempDir() + "modelXXXXXX";
    const std::string model = std::string(mkdtemp(pattern.data())) + "/";
    std::ofstream(model + "model.cfg") << "[GoodThing]\nsize = 5\n";
    ConfigFile store((model + "model.cfg").c_str());
    ASSERT_EQ(store.Load(), 1);
    console.writes.clear();
    Machine* machine = BuildMachine(&store, "Plug-in model");
    machine->SetModelFolder(model.c_str());
    manager.SetCurrentMachine(machine);
    machine->Initialise();
    EXPECT_EQ(console.All(), "creating component GoodThing: ok\n"
                             "GoodThing module 1 size 5 app Corvane 0x320100 path [" +
                                 model + "][" + APP + "Plugins/Good/][" + APP + "][]\n");
    machine->Finalise();
    manager.SetCurrentMachine(nullptr);
    delete machine;
    std::filesystem::remove_all(model);
}

TEST_F(LoaderTest, ManagerRecordApplicationQueriesAndSearchPath)
{
    InterfaceRecord* found = manager.FindInterface("WinComponentManager", 0);
    ASSERT_EQ(found, AsInterface(manager.LoaderRecord()));
    auto* record = RecordCast<WinComponentManagerRecord>(found);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->LoadModule(record, Library("Broken").c_str()), 0);
    // A bare name is a file in the current folder, never one of the host's libraries.
    EXPECT_EQ(record->LoadModule(record, "libc.so.6"), 0);
    EXPECT_EQ(console.All(), "failed to load code module\nfailed to load code module\n");

    EXPECT_STREQ(manager.GetString(nullptr, "AppName", "Unknown"), "Corvane");
    EXPECT_STREQ(manager.Record()->GetString(manager.Record(), nullptr, "AppName", "Unknown"), "Corvane");
    EXPECT_EQ(manager.GetInt(nullptr, "AppVersion", 0), 0x320100);
    EXPECT_EQ(manager.GetInt(nullptr, "appversion", 7), 7);
    EXPECT_STREQ(manager.GetString(nullptr, "ModelName", "Unknown"), "None");
    EXPECT_STREQ(manager.GetString(nullptr, "Other", "Default"), "Default");

    manager.SetAppFolder(APP.c_str());
    const char* const* path = manager.GetSearchPath(0);
    EXPECT_STREQ(path[0], "");
    EXPECT_STREQ(path[1], APP.c_str());
    EXPECT_STREQ(path[2], APP.c_str());
    EXPECT_STREQ(path[3], "");
    EXPECT_EQ(path[4], nullptr);
    EXPECT_STREQ(manager.GetSearchPath(9)[1], "");  // names no module
}

TEST_F(LoaderTest, AMissingPluginsFolderLoadsNothingAndSaysNothing)
{
    std::string pattern = testing::TempDir() + "appXXXXXX";
    const std::string app = std::string(mkdtemp(pattern.data())) + "/";
    manager.SetAppFolder(app.c_str());
    manager.ScanPlugins();
    EXPECT_EQ(console.All(), "");
    EXPECT_EQ(manager.ModuleCount(), 1u);
    std::filesystem::remove_all(app);
}
