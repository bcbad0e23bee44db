/*
 * Drives the component manager through searches, listing, settings, search paths, application
 * queries, broadcasts and posted messages. Each fixture test starts with a bound manager and no
 * machine, and calls BuildMachine when it wants one, so many calls are checked both before and
 * after. Where both lists take part, the machine's entries come ahead of the global ones.
 * Components left in the machine's list die with the machine, so those on a test's stack are taken
 * out first, while global ones stay the test's own to free. The last test leaves the fixture aside
 * to watch the manager itself being destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Recording.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"

namespace {

// A component with a class of its own. Settings sections and FindComponent go by the class name,
// so a plain RecordingComponent, which has no class when built directly, could not stand in here.
class RamLike : public RecordingComponent {
public:
    static ComponentClass& Class()
    {
        // A local static is built on the first call, so the class exists by the time it is needed
        // whatever the order of static construction, and each later call returns the same record.
        static ComponentClass c(&MakeComponent<RamLike>, "TestRam");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
};

// Made during static construction, before any manager exists, as the emulator's
// registration unit does: every manager a test binds registers it.
const bool s_classes_made = (MakeClassRecords({&RamLike::Class}), true);

// Each test has its own manager (bound as module 0), console and machine.
class ManagerTest : public testing::Test {
protected:
    // The body runs before the members are destroyed, so the manager and console are still alive
    // while the machine destroys its components. The manager lets go of the machine first so that
    // it never holds a pointer to a deleted one. Without BuildMachine the pointer is null and
    // delete does nothing.
    ~ManagerTest() override
    {
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }

    // Call it at most once in a test: the pointer is overwritten, and the destructor frees only
    // the last machine.
    void BuildMachine(const char* name = "Test model")
    {
        machine = new Machine(name);
        manager.SetCurrentMachine(machine);
    }

    // A component of class TestRam listed in the machine as the model builder lists it.
    ComponentRecord* AddRam(uint32_t instance, ConfigStore* store)
    {
        // Creating leaves the component unlisted; AddComponent then ties it to an instance number
        // and a store, which may be null. From there the machine owns it, so callers do not
        // destroy the returned record.
        ComponentRecord* record = manager.CreateComponent("TestRam");
        machine->AddComponent(record, instance, store);
        return record;
    }

    // The searches are checked by the address of the record, so several records may share one
    // name. The text is not copied here and has to outlive the record.
    static InterfaceRecord Named(const char* name) { return {sizeof(InterfaceRecord), name, nullptr}; }

    // Members are built in this order and destroyed in reverse, so the guard is in place before
    // the manager binds itself and is still there when the manager goes.
    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    // Null until BuildMachine, which lets a test check the answers given without a machine first.
    Machine* machine = nullptr;
};

} // namespace

TEST_F(ManagerTest, RecordHasSixteenOperationsAfterItsHeadThenTheQuietSearch)
{
    ComponentManagerRecord* record = manager.Record();
    EXPECT_EQ(record->head.size, sizeof(ComponentManagerRecord));
    // Modules call the operations by their place in the record, so adding or moving one ahead of
    // the end would shift the rest. With 8-byte pointers the quiet search has to lie 128 bytes
    // after the head.
    EXPECT_EQ(offsetof(ComponentManagerRecord, FindInterfaceQuietly), sizeof(InterfaceRecord) + 16 * sizeof(void*));
    EXPECT_EQ(sizeof(ComponentManagerRecord), sizeof(InterfaceRecord) + 17 * sizeof(void*));
    EXPECT_STREQ(record->head.name, "ComponentManager");
    EXPECT_EQ(record->head.owner, &manager);
    EXPECT_EQ(ThisModule().manager, record);
    EXPECT_EQ(ComponentManager::FromRecord(record), &manager);
    // The copy keeps the same name and owner and differs in one operation, so the null answer
    // shows that FromRecord does not go by the owner pointer alone.
    ComponentManagerRecord copy = *record;
    copy.RegisterClass = nullptr;
    EXPECT_EQ(ComponentManager::FromRecord(&copy), nullptr);
    EXPECT_EQ(ComponentManager::FromRecord(nullptr), nullptr);
}

TEST_F(ManagerTest, FindInterfaceCountsMachineThenGlobalRecords)
{
    InterfaceRecord m0 = Named("A"), m1 = Named("A"), m2 = Named("B"), g0 = Named("A"), g1 = Named("C");
    // The last argument chooses the list: 1 is global and works before there is a machine, 0 is
    // the machine's own.
    manager.RegisterInterface(&g0, 1);
    manager.RegisterInterface(&g1, 1);
    BuildMachine();
    // The result is the record's number among those of the same name in the machine's list: the
    // second "A" gets 1, while "B" starts again at 0.
    EXPECT_EQ(manager.RegisterInterface(&m0, 0), 0);
    EXPECT_EQ(manager.RegisterInterface(&m1, 0), 1);
    EXPECT_EQ(manager.RegisterInterface(&m2, 0), 0);

    struct Row { bool with_machine; const char* name; uint32_t n; InterfaceRecord* found; };
    // With a machine, "A" counts m0 as 0, m1 as 1, then goes on into the global list for g0 as 2,
    // and 3 is past the end. Without one, g0 moves up to number 0. Lower-case "a" finds nothing,
    // since names are matched exactly.
    const Row rows[] = {
        {true, "A", 0, &m0},     {true, "A", 1, &m1},      {true, "A", 2, &g0},  {true, "A", 3, nullptr},
        {true, "C", 0, &g1},     {true, "B", 1, nullptr},  {true, "a", 0, nullptr}, {true, "Z", 0, nullptr},
        {false, "A", 0, &g0},    {false, "A", 1, nullptr}, {false, "C", 0, &g1}, {false, "B", 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.n) + (row.with_machine ? " machine" : ""));
        manager.SetCurrentMachine(row.with_machine ? machine : nullptr);
        console.writes.clear();
        EXPECT_EQ(manager.FindInterface(row.name, row.n), row.found);
        // Through the record as a module calls it.
        EXPECT_EQ(manager.Record()->FindInterface(manager.Record(), row.name, row.n), row.found);
        // Each row searches twice, once directly and once through the record, so a failure with a
        // machine leaves two messages. Without a machine the same failure is silent.
        std::vector<std::string> expected;
        if (row.found == nullptr && row.with_machine)
            expected.assign(2, "Failed to find interface " + std::string(row.name) + "\n");
        EXPECT_EQ(console.writes, expected);
    }
}

TEST_F(ManagerTest, RegisterInterfaceResults)
{
    InterfaceRecord a = Named("X"), b = Named("X"), c = Named("X"), g = Named("X");
    EXPECT_EQ(manager.RegisterInterface(&a, 0), -1);  // no machine: not kept
    EXPECT_EQ(manager.FindInterface("X", 0), nullptr);
    BuildMachine();
    EXPECT_EQ(manager.RegisterInterface(&a, 0), 0);
    EXPECT_EQ(manager.RegisterInterface(&b, 0), 1);
    EXPECT_EQ(manager.RegisterInterface(&c, 0), 2);
    // The global registration answers 1 although three machine records already have this name, so
    // its result is not the number to search with. FindInterface counts the machine's 0, 1 and 2
    // first and reaches g at 3.
    EXPECT_EQ(manager.RegisterInterface(&g, 1), 1);
    EXPECT_EQ(machine->Interfaces().Count(), 3);
    EXPECT_EQ(manager.FindInterface("X", 3), &g);
}

TEST_F(ManagerTest, FindComponentByClassAndOccurrence)
{
    EXPECT_EQ(manager.FindComponent("TestRam", 0), nullptr);  // no machine
    BuildMachine();
    ComponentRecord* first = AddRam(0, nullptr);
    auto* direct = new RecordingComponent;  // built by a parent: no class record
    EXPECT_EQ(direct->AddSubComponent(), 1u);
    ComponentRecord* second = AddRam(1, nullptr);
    ComponentRecord* global = manager.CreateComponent("TestRam");
    manager.AddGlobalComponent(global);

    // The component without a class sits between the two in the machine's list but is not counted,
    // so the second TestRam is occurrence 1. The global one follows as 2.
    EXPECT_EQ(manager.FindComponent("TestRam", 0), first);
    EXPECT_EQ(manager.FindComponent("TestRam", 1), second);
    EXPECT_EQ(manager.FindComponent("TestRam", 2), global);
    EXPECT_EQ(manager.FindComponent("TestRam", 3), nullptr);
    EXPECT_EQ(manager.FindComponent("testram", 0), nullptr);
    EXPECT_TRUE(console.writes.empty());  // no message for a failed component search

    // The machine does not own a global component, so the test takes it off the list, which also
    // frees its instance record, and then destroys it by message.
    manager.RemoveGlobalComponent(global);
    EXPECT_EQ(global->instance, nullptr);
    global->Message(global, ComponentMessage::Destroy, 0, 0);
}

TEST_F(ManagerTest, ListsAttachAndFreeInstanceRecords)
{
    ConfigStore app_settings;
    manager.SetAppSettings(&app_settings);
    // These live on the stack, so sub has to leave the machine's list before the fixture deletes
    // the machine, which would otherwise destroy it as one of its own.
    RecordingComponent sub, host;
    EXPECT_EQ(manager.AddComponent(sub.Record()), 0u);  // no machine
    EXPECT_EQ(manager.RemoveComponent(sub.Record()), 0u);
    EXPECT_EQ(sub.Record()->instance, nullptr);

    // The global list needs no machine. The instance record made on listing points at the
    // application's settings, which were set beforehand.
    EXPECT_EQ(manager.AddGlobalComponent(host.Record()), 1u);
    ASSERT_NE(host.Record()->instance, nullptr);
    EXPECT_EQ(host.Record()->instance->global, 1u);
    EXPECT_EQ(host.Record()->instance->instance_index, 0u);
    EXPECT_EQ(host.Record()->instance->settings, &app_settings);

    BuildMachine();
    EXPECT_EQ(manager.AddComponent(sub.Record()), 1u);
    ASSERT_NE(sub.Record()->instance, nullptr);
    EXPECT_EQ(sub.Record()->instance->global, 0u);
    // Listed without a store, the component has nowhere to read from and falls back to defaults.
    EXPECT_EQ(sub.Record()->instance->settings, nullptr);

    RecordingComponent stranger;
    // The result says that there is a machine, not that the component was found in its list.
    EXPECT_EQ(manager.RemoveComponent(stranger.Record()), 1u);  // not listed: list unchanged
    EXPECT_EQ(machine->Components().Count(), 1);
    EXPECT_EQ(manager.RemoveComponent(sub.Record()), 1u);
    EXPECT_EQ(machine->Components().Count(), 0);
    EXPECT_EQ(sub.Record()->instance, nullptr);
    EXPECT_EQ(manager.RemoveGlobalComponent(host.Record()), 1u);
    EXPECT_EQ(manager.GlobalComponents().Count(), 0);
    EXPECT_EQ(host.Record()->instance, nullptr);
}

TEST_F(ManagerTest, SettingsGoToTheSectionOfTheClassAndInstance)
{
    ConfigStore model, app;
    model.SetInt("TestRam", 0, "size", 1, 0);
    // Makes a second section of the same name, so the two instances have one each: size 1 in
    // occurrence 0 and size 2 in occurrence 1.
    model.AddSection("TestRam");
    model.SetInt("TestRam", 1, "size", 2, 0);
    app.SetString("TestRam", "name", "global", 0);
    manager.SetAppSettings(&app);

    ComponentRecord* global = manager.CreateComponent("TestRam");
    manager.AddGlobalComponent(global);
    auto* global_component = static_cast<Component*>(global->head.owner);
    // No machine: every component gets its defaults and its writes are dropped.
    EXPECT_STREQ(global_component->GetString("name", "dflt"), "dflt");
    model.Save();  // a plain store: nothing to write
    global_component->SetInt("dropped", 1);
    EXPECT_EQ(app.GetInt("TestRam", "dropped", -1), -1);

    BuildMachine();
    auto* first = static_cast<Component*>(AddRam(0, &model)->head.owner);
    auto* second = static_cast<Component*>(AddRam(1, &model)->head.owner);
    RecordingComponent sub;
    sub.AddSubComponent();

    struct Row { const char* who; Component* component; int32_t size; };
    // The instance number given on listing selects the occurrence of the class's section. The
    // sub-component has neither class nor store, so it gets the default of -1.
    const Row rows[] = {{"first", first, 1}, {"second", second, 2}, {"sub-component", &sub, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.who);
        EXPECT_EQ(row.component->GetInt("size", -1), row.size);
        EXPECT_EQ(row.component->GetInt("SIZE", -1), row.size);  // key case is ignored
        EXPECT_STREQ(row.component->GetString("size", "text"), "text");  // an integer key
    }
    EXPECT_STREQ(global_component->GetString("name", "dflt"), "global");

    // Writes follow the same route as reads: they land in occurrence 1, and occurrence 0 still has
    // no "speed".
    second->SetInt("speed", 7);
    second->SetString("file", "ram.bin");
    EXPECT_EQ(model.GetInt("TestRam", 1, "speed", 0), 7);
    EXPECT_STREQ(model.GetString("TestRam", 1, "file", ""), "ram.bin");
    EXPECT_EQ(model.GetInt("TestRam", 0, "speed", 0), 0);
    sub.SetInt("speed", 9);  // dropped: no class, no store
    EXPECT_EQ(model.GetInt("RecordingComponent", 0, "speed", 0), 0);
    // The same kind of write was dropped earlier; with a machine present it reaches the
    // application's store.
    global_component->SetInt("count", 3);
    EXPECT_EQ(app.GetInt("TestRam", 0, "count", 0), 3);

    // The sub-component is on this stack and ends before the fixture deletes the machine, so it
    // must not stay listed.
    sub.RemoveSubComponent();
    manager.RemoveGlobalComponent(global);
    global->Message(global, ComponentMessage::Destroy, 0, 0);
}

TEST_F(ManagerTest, SearchPath)
{
    struct Row { const char* app_folder; const char* model_folder; std::vector<std::string> path; };
    // The order is model folder, empty, application folder, empty. A folder that is not set gives
    // an empty string, so the places stay fixed and index 2 is the application folder in each row.
    const Row rows[] = {
        {nullptr, nullptr, {"", "", "", ""}},
        {"/home/user/corvane/", nullptr, {"", "", "/home/user/corvane/", ""}},
        {"/home/user/corvane/", "/home/user/corvane/Models/RiscPC/",
         {"/home/user/corvane/Models/RiscPC/", "", "/home/user/corvane/", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path[0] + "|" + row.path[2]);
        manager.SetAppFolder(row.app_folder);
        // The machine is made for the last row only, so the earlier rows run without one and their
        // order matters.
        if (row.model_folder != nullptr) {
            BuildMachine();
            machine->SetModelFolder(row.model_folder);
        }
        const char* const* path = manager.Record()->GetSearchPath(manager.Record(), 0);
        std::vector<std::string> got;
        // The list ends at a null pointer. Empty strings are entries and must not stop the walk.
        for (; *path != nullptr; ++path)
            got.push_back(*path);
        EXPECT_EQ(got, row.path);
        EXPECT_EQ(Component::GetSearchPath()[2], row.path[2]);
    }
}

TEST_F(ManagerTest, ApplicationQueries)
{
    ComponentManagerRecord* r = manager.Record();
    // The component argument is null for questions about the application. Without a machine the
    // model name is "None", and a key spelt in another case is unknown, so the caller's default
    // comes back.
    EXPECT_STREQ(r->GetString(r, nullptr, "ModelName", "Unknown"), "None");
    EXPECT_STREQ(r->GetString(r, nullptr, "modelname", "Unknown"), "Unknown");
    EXPECT_STREQ(r->GetString(r, nullptr, "Other", "given"), "given");
    EXPECT_EQ(r->GetInt(r, nullptr, "AppVersion", 0), 0);  // the emulator's manager answers it
    EXPECT_EQ(r->GetInt(r, nullptr, "Other", 12), 12);
    BuildMachine("Risc PC");
    EXPECT_STREQ(r->GetString(r, nullptr, "ModelName", "Unknown"), "Risc PC");
}

TEST_F(ManagerTest, CreateComponentMakesAnUnlistedComponent)
{
    EXPECT_EQ(manager.CreateComponent("NoSuchClass"), nullptr);
    EXPECT_EQ(manager.CreateComponent(nullptr), nullptr);
    ComponentRecord* made = manager.CreateComponent("TestRam");
    ASSERT_NE(made, nullptr);
    // A created component knows its class but has no instance record until it is listed. Until
    // then its maker has to list it or destroy it.
    EXPECT_EQ(made->component_class, RamLike::Class().Record());
    EXPECT_EQ(made->instance, nullptr);
    EXPECT_EQ(manager.GlobalComponents().Count(), 0);
    made->Message(made, ComponentMessage::Destroy, 0, 0);
}

TEST_F(ManagerTest, BroadcastReachesMachineThenGlobalComponentsAndLateChildren)
{
    std::vector<std::string> log;
    // Adds a child to the machine while the broadcast is still walking the machine's list, to show
    // that the walk takes in components added behind it.
    class Parent : public RecordingComponent {
    public:
        using RecordingComponent::RecordingComponent;
        int Initialise() override
        {
            Note("Initialise");
            child = new RecordingComponent("child", m_child_log);
            // Listing hands the child to the machine, so the parent does not delete it. It joins
            // the end of the list, after "last".
            child->AddSubComponent();
            return 1;
        }
        std::vector<std::string>* m_child_log = nullptr;
        RecordingComponent* child = nullptr;
    };
    EXPECT_EQ(manager.Broadcast(ComponentMessage::Start, 0, 0), 0u);  // no machine

    RecordingComponent global("global", &log);
    manager.AddGlobalComponent(global.Record());
    BuildMachine();
    auto* parent = new Parent("parent", &log);
    parent->m_child_log = &log;
    machine->AddComponent(parent->Record());
    auto* last = new RecordingComponent("last", &log);
    machine->AddComponent(last->Record());

    // The child was added during "parent:Initialise" and still gets the message, after "last" and
    // before the global component.
    EXPECT_EQ(manager.Broadcast(ComponentMessage::Initialise, 0, 0), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"parent:Initialise", "last:Initialise", "child:Initialise",
                                             "global:Initialise"}));
    log.clear();
    EXPECT_EQ(manager.Record()->Broadcast(manager.Record(), ComponentMessage::Message, 5, 6), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"parent:Message(5,6)", "last:Message(5,6)", "child:Message(5,6)",
                                             "global:Message(5,6)"}));
    log.clear();
    // The global component is on the stack and not the machine's, so it leaves no Destroy entry in
    // the log below.
    manager.RemoveGlobalComponent(global.Record());
    manager.SetCurrentMachine(nullptr);
    delete machine;  // destroys its components front first
    machine = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"parent:Destroy", "last:Destroy", "child:Destroy"}));
}

namespace {
// The queue is a plain function pointer and cannot capture a test's locals, so its calls are
// gathered here and cleared before use.
std::vector<std::string> s_queued;
uint32_t QueueForTest(ComponentRecord* target, uint32_t a, uint32_t b)
{
    s_queued.push_back(std::string(target->head.name) + " " + std::to_string(a) + " " + std::to_string(b));
    return 1;
}
} // namespace

TEST_F(ManagerTest, PostMessageFailsCleanlyUntilAQueueIsInstalled)
{
    std::vector<std::string> log;
    RecordingComponent component("c", &log);
    EXPECT_EQ(component.PostMessageToSelf(1, 2), 0u);
    EXPECT_TRUE(log.empty());  // never delivered directly

    s_queued.clear();
    ComponentManager::SetMessageQueue(&QueueForTest);
    EXPECT_EQ(component.PostMessageToSelf(3, 4), 1u);
    // The queue is set on the class, not on one manager, so it would stay in place for later tests
    // if it were not taken out here.
    ComponentManager::SetMessageQueue(nullptr);
    // The text starts with the record's head name, which is "Component" for any component, and not
    // with the "c" used in the log.
    EXPECT_EQ(s_queued, std::vector<std::string>{"Component 3 4"});
    EXPECT_EQ(component.PostMessageToSelf(5, 6), 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(ManagerTest, ClassesAreListedInRegistrationOrder)
{
    ComponentClass late(&MakeComponent<Component>, "RegisteredLate");
    PointerList<ComponentClassRecord>& classes = manager.Classes();
    // The fixture's manager has registered at least TestRam on binding, and the late class is
    // added at the end because a manager is already bound.
    ASSERT_GE(classes.Count(), 2);
    EXPECT_EQ(*classes.At(classes.Count() - 1), late.Record());
    EXPECT_EQ(manager.FindClass("RegisteredLate"), late.Record());
    EXPECT_EQ(manager.FindClass("registeredlate"), nullptr);
}

// Written without the fixture so that the manager can end in an inner scope while the guard and
// the component live on.
TEST(ManagerLifetime, DestroyingTheManagerUnbindsTheModule)
{
    ModuleGuard guard;
    RecordingComponent host;
    {
        TestManager manager;
        EXPECT_EQ(ThisModule().manager, manager.Record());
        manager.AddGlobalComponent(host.Record());
    }
    EXPECT_EQ(ThisModule().manager, nullptr);
    // Destroying the manager also frees the instance record of a component still in its global
    // list, and with no manager bound, AddGlobal then answers 0.
    EXPECT_EQ(host.Record()->instance, nullptr);
    EXPECT_EQ(host.AddGlobal(), 0u);
}
