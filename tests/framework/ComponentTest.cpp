/*
 * Checks the library's side of the contract: how classes wait for a manager and register with it,
 * how a component's record dispatches messages to its hooks, and how component operations reach
 * the manager. FakeManager stands in for a manager by filling a record with functions that write
 * each call down as text and give fixed answers. InitialiseModule binds such a record to the
 * module, after which components call through it. Tests that need classes to wait, or operations
 * to run with no manager, unbind the module first under a guard.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Recording.h"

namespace {

// For classes that are only registered and never asked to create a component.
Component* MakeNothing()
{
    return nullptr;
}

// A manager record that records each call as text and answers fixed values, for the
// library's side of the contract.
struct FakeManager {
    // Has to stay the first member, because Of turns a pointer to the record back into the
    // FakeManager around it. The braces set each operation to null, and FindInterfaceQuietly is
    // not filled in below, so a test that reaches it has to set it.
    ComponentManagerRecord record{};
    std::vector<ComponentClassRecord*> registered;
    std::vector<std::string> calls;
    // Null makes the search for "Console" fail, as with a manager that has no console.
    InterfaceRecord* console = nullptr;
    const char* const* search_path = nullptr;

    static FakeManager& Of(ComponentManagerRecord* r) { return *reinterpret_cast<FakeManager*>(r); }
    // Lets a call with a null argument, such as an application query without a component, be
    // compared as text.
    static std::string Str(const char* s) { return s != nullptr ? s : "null"; }

    FakeManager()
    {
        record.head = {sizeof record, "ComponentManager", this};
        // The functions capture nothing, which lets them convert to plain function pointers, so
        // they reach their state through the record they are given. Classes go to a list of their
        // own and leave no text in calls.
        record.RegisterClass = [](ComponentManagerRecord* r, ComponentClassRecord* c) -> uint32_t {
            Of(r).registered.push_back(c);
            return 1;
        };
        record.RegisterInterface = [](ComponentManagerRecord* r, InterfaceRecord* i, uint32_t g) -> int32_t {
            Of(r).calls.push_back("RegisterInterface " + Str(i->name) + " " + std::to_string(g));
            // 7 here, and 99 and "answer" below, differ from the defaults the tests pass in, so a
            // result that matches must have come through the manager.
            return 7;
        };
        record.FindInterface = [](ComponentManagerRecord* r, const char* name, uint32_t n) -> InterfaceRecord* {
            Of(r).calls.push_back("FindInterface " + Str(name) + " " + std::to_string(n));
            return std::strcmp(name, "Console") == 0 ? Of(r).console : nullptr;
        };
        record.FindComponent = [](ComponentManagerRecord* r, const char* name, uint32_t n) -> ComponentRecord* {
            Of(r).calls.push_back("FindComponent " + Str(name) + " " + std::to_string(n));
            return nullptr;
        };
        record.AddComponent = [](ComponentManagerRecord* r, ComponentRecord* c, uint32_t w) -> uint32_t {
            Of(r).calls.push_back("AddComponent " + Str(c->head.name) + " " + std::to_string(w));
            return 1;
        };
        record.RemoveComponent = [](ComponentManagerRecord* r, ComponentRecord* c) -> uint32_t {
            Of(r).calls.push_back("RemoveComponent " + Str(c->head.name));
            return 1;
        };
        record.AddGlobalComponent = [](ComponentManagerRecord* r, ComponentRecord* c) -> uint32_t {
            Of(r).calls.push_back("AddGlobalComponent " + Str(c->head.name));
            return 1;
        };
        record.RemoveGlobalComponent = [](ComponentManagerRecord* r, ComponentRecord* c) -> uint32_t {
            Of(r).calls.push_back("RemoveGlobalComponent " + Str(c->head.name));
            return 1;
        };
        record.SetString = [](ComponentManagerRecord* r, ComponentRecord* c, const char* k, const char* v) {
            Of(r).calls.push_back("SetString " + Str(c->head.name) + " " + Str(k) + " " + Str(v));
        };
        record.GetString = [](ComponentManagerRecord* r, ComponentRecord* c, const char* k,
                              const char* d) -> const char* {
            // The component is null for questions about the application, so its name is read only
            // after a check. SetString and SetInt have no such check and need a component.
            Of(r).calls.push_back("GetString " + Str(c != nullptr ? c->head.name : nullptr) + " " + Str(k) + " " +
                                  Str(d));
            return "answer";
        };
        record.SetInt = [](ComponentManagerRecord* r, ComponentRecord* c, const char* k, int32_t v) {
            Of(r).calls.push_back("SetInt " + Str(c->head.name) + " " + Str(k) + " " + std::to_string(v));
        };
        record.GetInt = [](ComponentManagerRecord* r, ComponentRecord* c, const char* k, int32_t d) -> int32_t {
            Of(r).calls.push_back("GetInt " + Str(c != nullptr ? c->head.name : nullptr) + " " + Str(k) + " " +
                                  std::to_string(d));
            return 99;
        };
        record.GetSearchPath = [](ComponentManagerRecord* r, uint32_t index) -> const char* const* {
            Of(r).calls.push_back("GetSearchPath " + std::to_string(index));
            return Of(r).search_path;
        };
        record.Broadcast = [](ComponentManagerRecord* r, uint32_t m, uint32_t a, uint32_t b) -> uint32_t {
            Of(r).calls.push_back("Broadcast " + std::to_string(m) + " " + std::to_string(a) + " " +
                                  std::to_string(b));
            return 1;
        };
        record.PostMessage = [](ComponentManagerRecord* r, ComponentRecord* c, uint32_t a, uint32_t b) -> uint32_t {
            Of(r).calls.push_back("PostMessage " + Str(c->head.name) + " " + std::to_string(a) + " " +
                                  std::to_string(b));
            return 1;
        };
        record.FindClass = [](ComponentManagerRecord* r, const char* name) -> ComponentClassRecord* {
            Of(r).calls.push_back("FindClass " + Str(name));
            return nullptr;
        };
    }
};

// Follows the module's chain from its head, which is the class made last, so the result runs from
// newest to oldest.
std::vector<ComponentClassRecord*> PendingRecords()
{
    std::vector<ComponentClassRecord*> pending;
    for (ComponentClass* c = ThisModule().pending; c != nullptr; c = c->NextPending())
        pending.push_back(c->Record());
    return pending;
}

} // namespace

TEST(ComponentClass, MadeBeforeBindingWaitsAndRegistersNewestFirst)
{
    ModuleGuard guard;
    // With a manager bound, the classes below would register at once and never join the pending
    // chain.
    ModuleGuard::Unbind();
    ComponentClass a(&MakeNothing, "A"), b(&MakeNothing, "B"), c(&MakeNothing, "C");
    std::vector<ComponentClassRecord*> pending = PendingRecords();
    // Other classes of the test program may be waiting too, so only the first three places are
    // known. This stops the test before it reads past the end.
    ASSERT_GE(pending.size(), 3u);
    EXPECT_EQ(pending[0], c.Record());
    EXPECT_EQ(pending[1], b.Record());
    EXPECT_EQ(pending[2], a.Record());

    FakeManager fake;
    ConsoleRecord console_record{};
    console_record.head = {sizeof console_record, "Console", nullptr};
    // The console has to be in place before InitialiseModule, which searches for it while binding.
    fake.console = AsInterface(&console_record);
    EXPECT_EQ(InitialiseModule(&fake.record, 5), 1u);
    EXPECT_EQ(ThisModule().manager, &fake.record);
    EXPECT_EQ(ThisModule().module_index, 5u);
    EXPECT_EQ(ThisModule().console, &console_record);
    ASSERT_EQ(fake.registered.size(), pending.size());
    EXPECT_EQ(fake.registered, pending);  // the whole list, newest first
    EXPECT_EQ(fake.calls.back(), "FindInterface Console 0");
    EXPECT_EQ(PendingRecords(), pending);  // the list is kept

    // Made after binding: registered at once, never pending.
    ComponentClass d(&MakeNothing, "D");
    // PendingRecords is compared again because a class registered at once must not also join the
    // chain, or the next binding would register it as well.
    EXPECT_EQ(fake.registered.back(), d.Record());
    EXPECT_EQ(PendingRecords(), pending);

    // Binding again registers every pending record again with the new manager.
    FakeManager second;
    EXPECT_EQ(InitialiseModule(&second.record, 2), 1u);
    EXPECT_EQ(second.registered, pending);
    EXPECT_EQ(ThisModule().module_index, 2u);
    // The console of the first manager must not be kept, since its record belongs to a manager no
    // longer bound.
    EXPECT_EQ(ThisModule().console, nullptr);  // the second manager has no console
}

TEST(ComponentClass, RecordAndCreate)
{
    ModuleGuard guard;
    ModuleGuard::Unbind();
    ComponentClass recording(&MakeComponent<RecordingComponent>, "Recording");
    ComponentClassRecord* record = recording.Record();
    EXPECT_EQ(record->head.size, sizeof(ComponentClassRecord));
    EXPECT_STREQ(record->head.name, "ComponentClass");
    EXPECT_EQ(record->head.owner, &recording);
    EXPECT_STREQ(record->class_name, "Recording");
    EXPECT_EQ(record->reserved, 0u);

    // Create puts its own class record into the component it makes, which is how a component
    // without a GetClass of its own still gets a class. The instance stays null until the
    // component is listed.
    ComponentRecord* made = record->Create(record);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->component_class, record);
    EXPECT_EQ(made->instance, nullptr);
    EXPECT_STREQ(made->head.name, "Component");
    EXPECT_EQ(made->head.size, sizeof(ComponentRecord));
    // The record is part of the component, so nothing may use it after this message.
    made->Message(made, ComponentMessage::Destroy, 0, 0);
}

TEST(ComponentClass, FirstRegistrationOfANameWins)
{
    ModuleGuard guard;
    ModuleGuard::Unbind();
    // Queued: the one made last registers first and so wins.
    ComponentClass older(&MakeComponent<RecordingComponent>, "QueuedTwice");
    // The chain is newest first, so binding registers this one before the older. A search by name
    // stops at the first match, which makes the later class the winner.
    ComponentClass newer(&MakeComponent<Component>, "QueuedTwice");
    TestManager manager;
    EXPECT_EQ(manager.FindClass("QueuedTwice"), newer.Record());
    // Registered at once: the first made wins.
    ComponentClass first(&MakeComponent<RecordingComponent>, "AtOnceTwice");
    // With the manager bound, registration follows the order of making, so here the earlier class
    // keeps the name.
    ComponentClass second(&MakeComponent<Component>, "AtOnceTwice");
    EXPECT_EQ(manager.FindClass("AtOnceTwice"), first.Record());
    ComponentRecord* made = manager.CreateComponent("AtOnceTwice");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->component_class, first.Record());
    // The record alone does not tell which factory ran. The two classes make different types, and
    // only the first one's is a RecordingComponent.
    EXPECT_NE(dynamic_cast<RecordingComponent*>(static_cast<Component*>(made->head.owner)), nullptr);
    made->Message(made, ComponentMessage::Destroy, 0, 0);
}

TEST(ComponentClass, MakeClassRecordsMakesThemInListedOrder)
{
    ModuleGuard guard;
    ModuleGuard::Unbind();
    // Static because functions of a local struct cannot use the test's ordinary locals. It keeps
    // its contents between runs, hence the clear below.
    static std::vector<std::string> order;
    // The name is noted on each call, but the class is built only on the first. The calls made in
    // the last checks add to the list again, after it has been compared.
    struct Second { static ComponentClass& Class() { order.push_back("Second"); static ComponentClass c(&MakeNothing, "Second"); return c; } };
    struct First { static ComponentClass& Class() { order.push_back("First"); static ComponentClass c(&MakeNothing, "First"); return c; } };
    order.clear();
    MakeClassRecords({&First::Class, &Second::Class});
    EXPECT_EQ(order, (std::vector<std::string>{"First", "Second"}));
    std::vector<ComponentClassRecord*> pending = PendingRecords();
    ASSERT_GE(pending.size(), 2u);
    // Made second, so it is first in the chain.
    EXPECT_EQ(pending[0], Second::Class().Record());
    EXPECT_EQ(pending[1], First::Class().Record());
}

TEST(Component, RecordIsFilledByTheBase)
{
    Component component;
    ComponentRecord* record = component.Record();
    EXPECT_EQ(record->head.size, sizeof(ComponentRecord));
    EXPECT_STREQ(record->head.name, "Component");
    EXPECT_EQ(record->head.owner, &component);
    EXPECT_EQ(record->component_class, nullptr);
    EXPECT_EQ(record->instance, nullptr);
    // The base has no class of its own, so a component built directly keeps a null class.
    EXPECT_EQ(component.GetClass(), nullptr);
}

TEST(Component, DispatchReachesTheHookOfEveryMessage)
{
    struct Row { uint32_t message; const char* hook; int result; };
    // The lifecycle hooks answer 42, which has to come back unchanged. Message has a hook but
    // answers 0, and its two arguments must arrive as 3 and 4. Numbers without a hook answer 0 and
    // call nothing, up to the largest unsigned value. Destroy is left to the next test because it
    // would delete this component, which is on the stack.
    const Row rows[] = {
        {ComponentMessage::Initialise, "Initialise", 42}, {ComponentMessage::Finalise, "Finalise", 42},
        {ComponentMessage::Connect, "Connect", 42},       {ComponentMessage::Disconnect, "Disconnect", 42},
        {ComponentMessage::Start, "Start", 42},           {ComponentMessage::Stop, "Stop", 42},
        {ComponentMessage::Reset, "Reset", 42},           {ComponentMessage::PostReset, "PostReset", 42},
        {ComponentMessage::QueryQuit, "QueryQuit", 42},   {ComponentMessage::Message, "Message(3,4)", 0},
        {11, nullptr, 0},                                 {0x7FFFFFFF, nullptr, 0},
        {0xFFFFFFFF, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        std::vector<std::string> log;
        RecordingComponent component("c", &log);
        // Initialise takes its answer from a field of its own, so both are set for the table to
        // expect one number.
        component.result = component.initialise_result = 42;
        // Through the record, as the manager sends it.
        ComponentRecord* record = component.Record();
        EXPECT_EQ(record->Message(record, row.message, 3, 4), row.result);
        if (row.hook != nullptr)
            EXPECT_EQ(log, std::vector<std::string>{std::string("c:") + row.hook});
        else
            EXPECT_TRUE(log.empty());
    }
}

TEST(Component, DestroyDeletesTheComponent)
{
    std::vector<std::string> log;
    // On the heap because Destroy deletes it. The log is declared first and outlives it, so the
    // entry made on destruction can still be read.
    auto* component = new RecordingComponent("c", &log);
    EXPECT_EQ(component->Dispatch(ComponentMessage::Destroy, 0, 0), 0);
    EXPECT_EQ(log, std::vector<std::string>{"c:Destroy"});
}

TEST(Component, TheBaseAnswersOneToEveryLifecycleMessage)
{
    Component component;
    // The lifecycle numbers only. Destroy is left out because the component is on the stack, and
    // Message is checked apart because it answers 0.
    for (uint32_t message : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(component.Dispatch(message, 0, 0), 1);
    }
    EXPECT_EQ(component.Dispatch(ComponentMessage::Message, 1, 2), 0);
}

TEST(Component, OperationsForwardToTheManagerRecord)
{
    ModuleGuard guard;
    FakeManager fake;
    // The test compares this pointer itself, so the path has to come back as the manager's own
    // list and not as a copy.
    const char* const path[] = {"/m/", "", nullptr};
    fake.search_path = path;
    InitialiseModule(&fake.record, 3);
    // Binding searched for the console and left a line in calls. It is cleared so that the calls
    // match the rows one to one.
    fake.calls.clear();

    Component component;
    InterfaceRecord published{sizeof(InterfaceRecord), "Thing", &component};
    struct Row { std::string expected; int64_t result; int64_t want; };
    // The operations run while this table is built. Braced lists are evaluated from left to right,
    // so the call of row i is the i-th text recorded. PublishInterface is a registration with 0,
    // GetSearchPath passes the module index of 3 given above, and the application queries pass a
    // null component. Pointer and text results are turned into 1 for a match so that they fit the
    // number column.
    const Row rows[] = {
        {"RegisterInterface Thing 0", component.PublishInterface(&published), 7},
        {"RegisterInterface Thing 1", component.RegisterInterface(&published, 1), 7},
        {"FindInterface Thing 1", component.FindInterface("Thing", 1) == nullptr, 1},
        {"FindComponent Ram 2", component.FindComponent("Ram", 2) == nullptr, 1},
        {"AddComponent Component 0", component.AddSubComponent(), 1},
        {"RemoveComponent Component", component.RemoveSubComponent(), 1},
        {"AddGlobalComponent Component", component.AddGlobal(), 1},
        {"RemoveGlobalComponent Component", component.RemoveGlobal(), 1},
        {"GetString Component size dflt", std::string(component.GetString("size", "dflt")) == "answer", 1},
        {"GetInt Component size -4", component.GetInt("size", -4), 99},
        {"GetSearchPath 3", component.GetSearchPath() == path, 1},
        {"GetString null AppName Unknown", std::string(component.GetAppName()) == "answer", 1},
        {"GetInt null AppVersion 0", component.GetAppVersion(), 99},
        {"Broadcast 6 1 2", component.Broadcast(6, 1, 2), 1},
        {"PostMessage Component 8 9", component.PostMessageToSelf(8, 9), 1},
        {"FindClass Ram", component.FindClass("Ram") == nullptr, 1},
    };
    // Stops the test if a row made no call or more than one, since the pairing by index would then
    // be wrong or run past the end.
    ASSERT_EQ(fake.calls.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].expected);
        EXPECT_EQ(fake.calls[i], rows[i].expected);
        EXPECT_EQ(rows[i].result, rows[i].want);
    }
    fake.calls.clear();
    // The setters return nothing, so they have no place in the table.
    component.SetString("k", "v");
    component.SetInt("n", -3);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"SetString Component k v", "SetInt Component n -3"}));
}

TEST(Component, OperationsBeforeBindingAnswerAsWithNoMachine)
{
    ModuleGuard guard;
    ModuleGuard::Unbind();
    Component component;
    InterfaceRecord published{sizeof(InterfaceRecord), "Thing", &component};
    // Without a manager, each operation answers by itself: -1 for a registration, null for a
    // search, 0 for listing, and the caller's default for a setting. Writes are dropped without a
    // sign.
    EXPECT_EQ(component.PublishInterface(&published), -1);
    EXPECT_EQ(component.FindInterface("Thing", 0), nullptr);
    EXPECT_EQ(component.FindComponent("Ram", 0), nullptr);
    EXPECT_EQ(component.AddSubComponent(), 0u);
    EXPECT_EQ(component.AddGlobal(), 0u);
    EXPECT_STREQ(component.GetString("k", "dflt"), "dflt");
    EXPECT_EQ(component.GetInt("k", 5), 5);
    component.SetInt("k", 1);
    // The list itself is not null but holds just its ending null, so callers can walk it without a
    // check.
    EXPECT_EQ(component.GetSearchPath()[0], nullptr);
    EXPECT_STREQ(component.GetAppName(), "Unknown");
    EXPECT_EQ(component.GetAppVersion(), 0);
    EXPECT_EQ(component.Broadcast(0, 0, 0), 0u);
    EXPECT_EQ(component.PostMessageToSelf(1, 2), 0u);
    EXPECT_EQ(component.FindClass("Ram"), nullptr);
}

TEST(Module, VersionIsOnePointThree)
{
    // The major number is in the second byte and the minor in the lowest: 0x103 is 1 and 3.
    EXPECT_EQ(ModuleVersion(), 0x103u);
}
