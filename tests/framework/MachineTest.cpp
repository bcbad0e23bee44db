#include "framework/Machine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Recording.h"
#include "framework/ConfigStore.h"
#include "framework/SystemClock.h"
#include "framework/WatchRegistry.h"

namespace {

std::vector<std::string>* s_log = nullptr;

// A model component: logs its hooks with its class, instance and "size" setting.
template <const char* NAME>
class ModelPart : public RecordingComponent {
public:
    ModelPart() : RecordingComponent(NAME, s_log) {}
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<ModelPart>, NAME);
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Initialise() override
    {
        Note("Initialise " + std::to_string(Record()->instance->instance_index) + " size " +
             std::to_string(GetInt("size", -1)));
        return 1;
    }
};

constexpr char ALPHA[] = "Alpha";
constexpr char BETA[] = "Beta";
const bool s_classes_made = (MakeClassRecords({&ModelPart<ALPHA>::Class, &ModelPart<BETA>::Class}), true);

// A component that publishes a record in the machine and one in the global list, then
// answers `initialise_result`. With `posts` it also posts itself a message; with `leaves`
// it takes itself off the machine (RemoveSubComponent) before answering.
class Publisher : public RecordingComponent {
public:
    Publisher(std::string name, std::vector<std::string>* log, const char* record_name)
        : RecordingComponent(std::move(name), log)
    {
        machine_record = {sizeof(InterfaceRecord), record_name, this};
        global_record = {sizeof(InterfaceRecord), "GlobalThing", this};
    }
    int Initialise() override
    {
        Note("Initialise");
        PublishInterface(&machine_record);
        RegisterInterface(&global_record, 1);
        if (posts)
            PostMessageToSelf(1, 2);
        if (leaves)
            RemoveSubComponent();
        return initialise_result;
    }
    InterfaceRecord machine_record;
    InterfaceRecord global_record;
    bool posts = false;
    bool leaves = false;
};

// Lists a child during Initialise; takes it off and deletes it during Finalise.
class Parent : public RecordingComponent {
public:
    using RecordingComponent::RecordingComponent;
    int Initialise() override
    {
        Note("Initialise");
        child = new RecordingComponent("child", log);
        child->AddSubComponent();
        return 1;
    }
    int Finalise() override
    {
        Note("Finalise");
        child->RemoveSubComponent();
        delete child;
        child = nullptr;
        return 1;
    }
    std::vector<std::string>* log = nullptr;
    RecordingComponent* child = nullptr;
};

// The ways a parent lists a child it builds and takes it back. Each child publishes a
// machine record and a global record, posts itself a message and then refuses
// Initialise, unless the listing says otherwise.
enum class Listing {
    ADD_CHILD,               // AddChild at Initialise, RemoveChild at Finalise
    SUB_COMPONENT,           // AddSubComponent at Initialise, RemoveSubComponent and delete at Finalise
    KEPT,                    // made with the parent, listed at Initialise, unlisted at Finalise and
                             // deleted with the parent unless a machine still lists it
    LEFT_TO_MACHINE,         // AddSubComponent at Initialise and never taken back
    REFUSED_WITH_IT,         // AddChild at Initialise, then the parent refuses too; RemoveChild in
                             // its destructor
    ACCEPTED_REMOVE_CHILD,   // two children accept, the parent refuses after AddChild;
                             // RemoveChild on each in its destructor
    ACCEPTED_SUB_COMPONENT,  // the child accepts, the parent refuses after AddSubComponent;
                             // RemoveSubComponent and delete in its destructor
    CHILD_LEAVES,            // AddChild at Initialise; the child takes itself off the machine
                             // before refusing; RemoveChild at Finalise or in the destructor
    PARENT_LEAVES,           // no child: the parent takes itself off the machine and refuses
};

class FailingChildParent : public RecordingComponent {
public:
    // `made` counts the children it makes; it outlives the parent.
    FailingChildParent(Listing listing, std::vector<std::string>* log, int& made)
        : RecordingComponent("parent", log), m_listing(listing), m_child_log(log), m_made(made)
    {
        if (listing == Listing::KEPT)
            m_child = MakeChild();
    }
    ~FailingChildParent() override
    {
        switch (m_listing) {
        case Listing::KEPT:
            if (!m_listed)
                delete m_child;
            break;
        case Listing::ACCEPTED_REMOVE_CHILD:
            RemoveChild(m_second);
            [[fallthrough]];
        case Listing::REFUSED_WITH_IT:
        case Listing::CHILD_LEAVES:
            RemoveChild(m_child);
            break;
        case Listing::ACCEPTED_SUB_COMPONENT:
            m_child->RemoveSubComponent();
            delete m_child;
            break;
        default:
            break;
        }
    }
    int Initialise() override
    {
        Note("Initialise");
        switch (m_listing) {
        case Listing::ADD_CHILD: m_child = AddChild(MakeChild()); break;
        case Listing::REFUSED_WITH_IT: m_child = AddChild(MakeChild()); return 0;
        case Listing::SUB_COMPONENT:
        case Listing::LEFT_TO_MACHINE:
            m_child = MakeChild();
            m_child->AddSubComponent();
            break;
        case Listing::KEPT: m_listed = m_child->AddSubComponent() != 0; break;
        case Listing::ACCEPTED_REMOVE_CHILD:
            m_child = AddChild(MakeChild(1));
            m_second = AddChild(MakeChild(1));
            return 0;
        case Listing::ACCEPTED_SUB_COMPONENT:
            m_child = MakeChild(1);
            m_child->AddSubComponent();
            return 0;
        case Listing::CHILD_LEAVES:
            m_child = MakeChild();
            m_child->leaves = true;
            AddChild(m_child);
            break;
        case Listing::PARENT_LEAVES:
            RemoveSubComponent();
            return 0;
        }
        return 1;
    }
    int Finalise() override
    {
        Note("Finalise");
        switch (m_listing) {
        case Listing::ADD_CHILD: RemoveChild(m_child); break;
        case Listing::SUB_COMPONENT:
            m_child->RemoveSubComponent();
            delete m_child;
            m_child = nullptr;
            break;
        case Listing::KEPT: m_listed = m_child->RemoveSubComponent() == 0; break;
        case Listing::CHILD_LEAVES:
            RemoveChild(m_child);
            break;
        default:
            break;
        }
        return 1;
    }

private:
    Publisher* MakeChild(int initialise_result = 0)
    {
        ++m_made;
        auto* child = new Publisher("child", m_child_log, "ChildThing");
        child->initialise_result = initialise_result;
        child->posts = true;
        return child;
    }

    Listing m_listing;
    std::vector<std::string>* m_child_log;
    int& m_made;
    Publisher* m_child = nullptr;
    Publisher* m_second = nullptr;
    bool m_listed = false;
};

class MachineTest : public testing::Test {
protected:
    MachineTest()
    {
        s_log = &log;
        std::string pattern = testing::TempDir() + "machineXXXXXX";
        folder = std::string(mkdtemp(pattern.data())) + "/";
    }
    ~MachineTest() override
    {
        Drop();
        for (RecordingComponent* g : globals) {
            manager.RemoveGlobalComponent(g->Record());
            delete g;
        }
        s_log = nullptr;
        std::filesystem::remove_all(folder);
    }

    void Drop()
    {
        manager.SetCurrentMachine(nullptr);
        delete machine;
        machine = nullptr;
    }

    // An empty machine made current, with `count` recording components listed.
    void Make(std::initializer_list<const char*> names)
    {
        machine = new Machine("Test model");
        manager.SetCurrentMachine(machine);
        for (const char* name : names) {
            auto* c = new RecordingComponent(name, &log);
            parts.push_back(c);
            machine->AddComponent(c->Record());
        }
    }

    RecordingComponent* AddGlobal(const char* name)
    {
        auto* g = new RecordingComponent(name, &log);
        globals.push_back(g);
        manager.AddGlobalComponent(g->Record());
        return g;
    }

    // Writes a model file into the test's folder and loads it.
    void LoadModel(const std::string& text)
    {
        std::ofstream(folder + "model.cfg", std::ios::binary) << text;
        store = std::make_unique<ConfigFile>((folder + "model.cfg").c_str());
        ASSERT_EQ(store->Load(), 1);
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    std::vector<std::string> log;
    std::string folder;
    std::unique_ptr<ConfigFile> store;
    Machine* machine = nullptr;
    std::vector<RecordingComponent*> parts;
    std::vector<RecordingComponent*> globals;
};

} // namespace

TEST_F(MachineTest, BuildMakesOneComponentPerSectionAndSkipsUnknownClasses)
{
    LoadModel("[Alpha]\nsize = 1\n[Gamma]\nsize = 9\n[Beta]\n[Alpha]\nsize = 2\n");
    machine = BuildMachine(store.get(), "Two alphas");
    manager.SetCurrentMachine(machine);
    EXPECT_EQ(console.All(),
              "creating component Alpha: ok\n"
              "creating component Gamma: not found\n"
              "creating component Beta: ok\n"
              "creating component Alpha: ok\n");
    EXPECT_STREQ(machine->ModelName(), "Two alphas");
    EXPECT_STREQ(machine->ModelFolder(), "");
    ASSERT_EQ(machine->Components().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        InstanceRecord* instance = (*machine->Components().At(i))->instance;
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->global, 0u);
        EXPECT_EQ(instance->settings, store.get());
    }
    EXPECT_EQ(machine->FindComponent("Alpha", 1), *machine->Components().At(2));
    EXPECT_EQ(manager.FindComponent("Beta", 0), *machine->Components().At(1));

    EXPECT_EQ(machine->Initialise(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"Alpha:Initialise 0 size 1", "Beta:Initialise 0 size -1",
                                             "Alpha:Initialise 1 size 2"}));
    machine->SetModelFolder(folder.c_str());
    EXPECT_EQ(manager.GetSearchPath(0)[0], folder);
}

TEST_F(MachineTest, AModelOfUnknownClassesBuildsAnEmptyMachineWithoutAProcessor)
{
    LoadModel("[Nothing]\n[Nothing]\nkey = 1\n");
    machine = BuildMachine(store.get(), "Empty");
    manager.SetCurrentMachine(machine);
    EXPECT_EQ(console.All(), "creating component Nothing: not found\ncreating component Nothing: not found\n");
    EXPECT_EQ(machine->Components().Count(), 0);
    EXPECT_EQ(machine->Initialise(), 1);
    EXPECT_EQ(machine->Connect(), 1);
    EXPECT_EQ(machine->FindInterface("Processor", 0), nullptr);
    EXPECT_EQ(console.All(), "creating component Nothing: not found\ncreating component Nothing: not found\n");
}

TEST_F(MachineTest, AChildListedDuringInitialiseIsReachedInTheSamePassAndFinalisedBeforeItsParent)
{
    machine = new Machine("Family");
    manager.SetCurrentMachine(machine);
    auto* parent = new Parent("parent", &log);
    parent->log = &log;
    machine->AddComponent(parent->Record());
    auto* last = new RecordingComponent("last", &log);
    machine->AddComponent(last->Record());
    AddGlobal("global");

    machine->Initialise();
    machine->Connect();
    machine->Finalise();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "parent:Initialise", "last:Initialise", "child:Initialise", "global:Initialise",
                       "parent:Connect", "last:Connect", "child:Connect", "global:Connect",
                       "child:Finalise", "last:Finalise", "parent:Finalise", "child:Destroy",
                       "global:Finalise"}));
    EXPECT_EQ(machine->Components().Count(), 2);
}

// The second of three fails: it is destroyed with no other message, the records it
// published are gone, and the others keep their order.
TEST_F(MachineTest, AComponentThatFailsInitialiseIsDestroyedAndItsRecordsWithdrawn)
{
    machine = new Machine("Three");
    manager.SetCurrentMachine(machine);
    auto* first = new Publisher("first", &log, "Thing");
    auto* second = new Publisher("second", &log, "Thing");
    second->initialise_result = 0;
    auto* third = new Publisher("third", &log, "Thing");
    for (Publisher* p : {first, second, third})
        machine->AddComponent(p->Record());
    RecordingComponent* bad_global = AddGlobal("badglobal");
    bad_global->initialise_result = 0;
    globals.clear();  // destroyed by the machine's Initialise

    EXPECT_EQ(machine->Initialise(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:Initialise", "second:Initialise", "third:Initialise",
                                             "badglobal:Initialise", "second:Destroy", "badglobal:Destroy"}));
    ASSERT_EQ(machine->Components().Count(), 2);
    EXPECT_EQ(*machine->Components().At(0), first->Record());
    EXPECT_EQ(*machine->Components().At(1), third->Record());
    EXPECT_EQ(manager.GlobalComponents().Count(), 0);

    EXPECT_EQ(machine->FindInterface("Thing", 0), &first->machine_record);
    EXPECT_EQ(machine->FindInterface("Thing", 1), &third->machine_record);
    EXPECT_EQ(machine->FindInterface("Thing", 2), nullptr);
    EXPECT_EQ(manager.FindInterface("GlobalThing", 0), &first->global_record);
    EXPECT_EQ(manager.FindInterface("GlobalThing", 1), &third->global_record);
    EXPECT_EQ(manager.FindInterface("GlobalThing", 2), nullptr);

    log.clear();
    machine->Connect();
    machine->Disconnect();
    machine->Finalise();
    EXPECT_EQ(log, (std::vector<std::string>{"first:Connect", "third:Connect", "third:Disconnect",
                                             "first:Disconnect", "third:Finalise", "first:Finalise"}));
    Drop();
    // Records of destroyed components do not outlive them on the global list.
    EXPECT_EQ(manager.FindInterface("GlobalThing", 0), nullptr);
}

TEST_F(MachineTest, ForwardAndReversePassesWalkTheMachineThenTheGlobalList)
{
    Make({"m1", "m2", "m3"});
    AddGlobal("g1");
    AddGlobal("g2");
    struct Row {
        const char* what;
        int (*pass)(Machine& machine);
        std::vector<std::string> order;
    };
    const Row rows[] = {
        {"Start", [](Machine& m) { return m.Start(); }, {"m1", "m2", "m3", "g1", "g2"}},
        {"Stop", [](Machine& m) { return m.Stop(); }, {"m3", "m2", "m1", "g2", "g1"}},
        {"Disconnect", [](Machine& m) { return m.Disconnect(); }, {"m3", "m2", "m1", "g2", "g1"}},
        {"Finalise", [](Machine& m) { return m.Finalise(); }, {"m3", "m2", "m1", "g2", "g1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        EXPECT_EQ(row.pass(*machine), 1);
        std::vector<std::string> expected;
        for (const std::string& name : row.order)
            expected.push_back(name + ":" + row.what);
        EXPECT_EQ(log, expected);
    }
}

TEST_F(MachineTest, NoPostResetBeforeEveryComponentHadReset)
{
    Make({"m1", "m2"});
    AddGlobal("g1");
    EXPECT_EQ(machine->Reset(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"m1:Reset", "m2:Reset", "g1:Reset", "m1:PostReset", "m2:PostReset",
                                             "g1:PostReset"}));
}

TEST_F(MachineTest, QueryQuitAsksEveryoneAndAndsTheAnswers)
{
    Make({"m1", "m2", "m3"});
    RecordingComponent* g1 = AddGlobal("g1");
    EXPECT_EQ(machine->QueryQuit(), 1);
    parts[1]->result = 0;
    log.clear();
    EXPECT_EQ(machine->QueryQuit(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"m1:QueryQuit", "m2:QueryQuit", "m3:QueryQuit", "g1:QueryQuit"}));
    parts[1]->result = 1;
    g1->result = 0;
    EXPECT_EQ(machine->QueryQuit(), 0);
}

TEST_F(MachineTest, AFailedConnectPrintsFailedAndTheComponentStays)
{
    Make({"m1", "m2", "m3"});
    parts[0]->result = 0;
    parts[2]->result = 0;
    AddGlobal("g1")->result = 0;  // a global component's answer is not reported
    EXPECT_EQ(machine->Connect(), 1);
    EXPECT_EQ(console.All(), "Failed\nFailed\n");
    EXPECT_EQ(machine->Components().Count(), 3);
    log.clear();
    machine->Start();
    EXPECT_EQ(log.front(), "m1:Start");
}

TEST_F(MachineTest, FinaliseEmptiesTheMachinesRecordsAndTheMachineStartsAgain)
{
    machine = new Machine("Again");
    manager.SetCurrentMachine(machine);
    auto* publisher = new Publisher("p", &log, "Thing");
    machine->AddComponent(publisher->Record());
    InterfaceRecord host = {sizeof(InterfaceRecord), "Thing", nullptr};
    manager.RegisterInterface(&host, 1);

    machine->Initialise();
    EXPECT_EQ(manager.FindInterface("Thing", 0), &publisher->machine_record);
    machine->Disconnect();
    machine->Finalise();
    EXPECT_EQ(machine->Interfaces().Count(), 0);
    EXPECT_EQ(manager.FindInterface("Thing", 0), &host);
    EXPECT_EQ(machine->FindInterface("Thing", 0), &host);
    EXPECT_EQ(machine->FindInterface("Thing", 1), nullptr);

    // Started afresh: the record is published again under occurrence 0.
    EXPECT_EQ(machine->Initialise(), 1);
    EXPECT_EQ(machine->FindInterface("Thing", 0), &publisher->machine_record);
    EXPECT_EQ(machine->FindInterface("Thing", 1), &host);
    manager.WithdrawInterface(&host);
}

TEST_F(MachineTest, SaveSettingsWritesTheModelFileOnceWhenAComponentChangedIt)
{
    LoadModel("[Alpha]\nsize = 1\n[Alpha]\nsize = 2\n");
    machine = BuildMachine(store.get(), "Saved");
    manager.SetCurrentMachine(machine);
    auto* child = new RecordingComponent("child", &log);  // no settings store
    child->AddSubComponent();

    machine->SaveSettings();
    EXPECT_FALSE(store->IsModified());
    static_cast<Component*>((*machine->Components().At(1))->head.owner)->SetInt("size", 7);
    EXPECT_TRUE(store->IsModified());
    machine->SaveSettings();
    EXPECT_FALSE(store->IsModified());
    ConfigFile reread((folder + "model.cfg").c_str());
    ASSERT_EQ(reread.Load(), 1);
    EXPECT_EQ(reread.GetInt("Alpha", 0, "size", 0), 1);
    EXPECT_EQ(reread.GetInt("Alpha", 1, "size", 0), 7);
}

// The registry is a global component: the machine's Finalise reaches it after the
// machine's own components, and it forgets every watch before their owners go away.
TEST_F(MachineTest, TheWatchRegistryIsEmptyAfterFinalise)
{
    class Counter : public ModelPart<ALPHA> {
    public:
        int Connect() override
        {
            WatchRegistry::Instance()->AddUnsigned(this, "count", &count, 0);
            return 1;
        }
        std::atomic<uint32_t> count{3};
    };
    WatchRegistry registry;
    WatchRegistry::SetInstance(&registry);
    manager.AddGlobalComponent(registry.Record());
    Make({});
    auto* counter = new Counter;
    counter->Record()->component_class = counter->GetClass();
    machine->AddComponent(counter->Record());

    machine->Initialise();
    machine->Connect();
    ASSERT_NE(registry.FindEntry("Alpha:count"), nullptr);
    EXPECT_STREQ(registry.FindEntry("Alpha:count")->FormatValue(), "3");
    machine->Disconnect();
    machine->Finalise();
    EXPECT_EQ(registry.FindEntry("Alpha:count"), nullptr);
    EXPECT_EQ(registry.Count(), 0);
    manager.RemoveGlobalComponent(registry.Record());
}

// A child that refuses Initialise is its parent's still: the machine takes it out of
// the lifecycle (no further message, its records withdrawn, its posted messages dropped,
// the model refused) but frees it only when its parent gives it back or when the machine
// itself goes, so that it is freed exactly once whichever way its parent lists it,
// whether the machine is finalised and started again or deleted straight after the failed
// Initialise. A parent that refuses Initialise is destroyed and takes its child back as it
// goes: the child's records and messages go with it, whether the child refused or
// accepted. A component that took itself off the machine before refusing is destroyed
// once, by the machine unless a parent listed it.
TEST_F(MachineTest, AChildThatFailsInitialiseIsFreedOnceWhicheverWayItsParentListsIt)
{
    struct Row {
        const char* what;
        Listing listing;
        size_t refused_first;   // Refused() after the first Initialise
        size_t refused_again;   // and after the second
        int components;         // the machine's components after each Initialise
        long parent_finalises;  // when finalised and started again
    };
    const Row rows[] = {
        {"AddChild", Listing::ADD_CHILD, 1, 1, 2, 2},
        {"AddSubComponent", Listing::SUB_COMPONENT, 1, 1, 2, 2},
        {"kept across restarts", Listing::KEPT, 1, 1, 2, 2},
        {"left to the machine", Listing::LEFT_TO_MACHINE, 1, 1, 2, 2},
        {"refused with its parent", Listing::REFUSED_WITH_IT, 2, 0, 1, 0},
        {"two accepted, their refusing parent's RemoveChild", Listing::ACCEPTED_REMOVE_CHILD, 1, 0, 1, 0},
        {"accepted, its refusing parent's RemoveSubComponent and delete", Listing::ACCEPTED_SUB_COMPONENT, 1, 0, 1, 0},
        {"took itself off the machine", Listing::CHILD_LEAVES, 1, 1, 2, 2},
        {"no child, the parent took itself off the machine", Listing::PARENT_LEAVES, 1, 0, 1, 0},
    };
    // The messages the components post wait in a real clock's queue until dispatched.
    SystemClock clock;
    for (const Row& row : rows) {
        for (const bool restart : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (restart ? ", finalised and started again" : ", deleted at once"));
            log.clear();
            machine = new Machine("Family");
            manager.SetCurrentMachine(machine);
            int made = 0;
            machine->AddComponent((new FailingChildParent(row.listing, &log, made))->Record());
            auto* last = new RecordingComponent("last", &log);
            machine->AddComponent(last->Record());

            const int starts = restart ? 2 : 1;
            for (int start = 0; start < starts; ++start) {
                EXPECT_EQ(machine->Initialise(), 1);
                EXPECT_EQ(machine->Refused().size(), start == 0 ? row.refused_first : row.refused_again);
                EXPECT_EQ(machine->Components().Count(), row.components);
                EXPECT_EQ(machine->FindInterface("ChildThing", 0), nullptr);
                EXPECT_EQ(manager.FindInterface("GlobalThing", 0), nullptr);
                clock.DispatchMessages();
                if (!restart)
                    break;
                machine->Connect();
                machine->Reset();
                machine->Disconnect();
                machine->Finalise();
            }
            Drop();

            int destroyed = 0;
            for (const std::string& entry : log) {
                if (entry.rfind("child:", 0) != 0)
                    continue;
                EXPECT_TRUE(entry == "child:Initialise" || entry == "child:Destroy")
                    << entry << " after refusing or being freed";
                destroyed += entry == "child:Destroy" ? 1 : 0;
            }
            EXPECT_EQ(destroyed, made);
            EXPECT_EQ(std::count(log.begin(), log.end(), "parent:Destroy"), 1);
            EXPECT_EQ(std::count(log.begin(), log.end(), "parent:Finalise"), restart ? row.parent_finalises : 0);
        }
    }
}
