// The component base's peer helpers: Connect's required and optional lookups, the
// give-back on a missing record, and the one way children are listed and removed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Recording.h"
#include "framework/Machine.h"

namespace {

// A record a peer serves: a count of the claims made on it.
struct CounterRecord {
    // The head comes first, so a pointer to it is also a pointer to the whole record. Publish
    // registers the head and RecordCast gets back to the CounterRecord.
    InterfaceRecord head;
    int claims;
};

// Claims one count on "Counter" (found by the base's own Connect, as a bus device's
// base maps its window), then looks up the records of `lookups`; Disconnect gives the
// claim back.
class PeerUser : public Component {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<PeerUser>, "PeerUser");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }

    // The claim is made before the peer lookups, so a failed lookup has something to give back.
    // FindPeers fills the three members, and when a required one is missing it calls Disconnect
    // and returns 0. An absent Counter only means that no claim is made.
    int Connect() override
    {
        m_counter = RecordCast<CounterRecord>(FindInterface("Counter", 0));
        if (m_counter != nullptr)
            ++m_counter->claims;
        return FindPeers({Required(m_first, first_name), Optional(m_second, second_name),
                          Required(m_third, third_name, third_n)});
    }
    // Clearing m_counter stops a second call from giving the same claim back twice. The call
    // itself is counted either way.
    int Disconnect() override
    {
        ++disconnects;
        if (m_counter != nullptr)
            --m_counter->claims;
        m_counter = nullptr;
        return 1;
    }

    const char* first_name = "Alpha";
    const char* second_name = "Beta";
    const char* third_name = "Gamma";
    // Picks among records of the same name, counting from 0.
    uint32_t third_n = 0;
    int disconnects = 0;
    CounterRecord* m_counter = nullptr;
    CounterRecord* m_first = nullptr;
    CounterRecord* m_second = nullptr;
    CounterRecord* m_third = nullptr;
};

const bool s_classes_made = (MakeClassRecords({&PeerUser::Class}), true);

class PeerLookupTest : public testing::Test {
protected:
    PeerLookupTest()
    {
        machine = new Machine("Peers");
        manager.SetCurrentMachine(machine);
    }
    // Runs before the members are destroyed, so the machine is gone before the records it points
    // to are freed.
    ~PeerLookupTest() override
    {
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }

    // A record of that name published on the machine.
    CounterRecord* Publish(const char* name, uint32_t size = sizeof(CounterRecord))
    {
        // Each record has its own allocation, so the head pointer held by the machine stays valid
        // when the vector grows. The size argument only changes what the head declares; the object
        // is always a full CounterRecord.
        records.push_back(std::make_unique<CounterRecord>(CounterRecord{{size, name, nullptr}, 0}));
        machine->RegisterInterface(&records.back()->head);
        return records.back().get();
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    Machine* machine = nullptr;
    std::vector<std::unique_ptr<CounterRecord>> records;
    PeerUser user;
};

} // namespace

TEST_F(PeerLookupTest, EveryRecordFoundIsKeptAndConnectSucceeds)
{
    CounterRecord* counter = Publish("Counter");
    CounterRecord* alpha = Publish("Alpha");
    CounterRecord* beta = Publish("Beta");
    Publish("Gamma");
    CounterRecord* gamma1 = Publish("Gamma");
    // Asks for the second of the two Gamma records, so a lookup that ignored the index would
    // return the wrong one.
    user.third_n = 1;
    EXPECT_EQ(user.Connect(), 1);
    EXPECT_EQ(user.m_first, alpha);
    EXPECT_EQ(user.m_second, beta);
    EXPECT_EQ(user.m_third, gamma1);
    EXPECT_EQ(counter->claims, 1);
    EXPECT_EQ(user.disconnects, 0);
    EXPECT_EQ(console.All(), "");
}

TEST_F(PeerLookupTest, AMissingRequiredRecordFailsConnectNamingItAndGivesEverythingBack)
{
    // Each required peer is tried both absent and too short, which makes four rows.
    struct Row {
        const char* missing;   // the one required record left unpublished
        bool short_record;     // published, but too short to be the type
    };
    static const Row ROWS[] = {{"Alpha", false}, {"Gamma", false}, {"Alpha", true}, {"Gamma", true}};
    for (const Row& row : ROWS) {
        SCOPED_TRACE(std::string(row.missing) + (row.short_record ? " too short" : " absent"));
        // The machine's list is emptied before the records are freed, or it would hold dangling
        // pointers.
        machine->Interfaces().Clear();
        records.clear();
        console.writes.clear();
        user.disconnects = 0;
        CounterRecord* counter = Publish("Counter");
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            if (std::string(name) != row.missing)
                Publish(name);
        // Declares only the size of the head, less than a CounterRecord, so the name is found but
        // the record is refused as that type.
        if (row.short_record)
            Publish(row.missing, sizeof(InterfaceRecord));
        // Non-null starting values prove that a failed Connect writes null to all three, including
        // the peers that were found, such as Beta.
        user.m_first = user.m_second = user.m_third = counter;  // stale values from before

        EXPECT_EQ(user.Connect(), 0);
        EXPECT_EQ(counter->claims, 0) << "the claim made before the lookup is given back";
        EXPECT_EQ(user.disconnects, 1);
        EXPECT_EQ(user.m_first, nullptr);
        EXPECT_EQ(user.m_second, nullptr);
        EXPECT_EQ(user.m_third, nullptr);
        // An absent Alpha gives two lines, the failed find and then the refusal. A short Alpha is
        // found by name, so only the refusal is written.
        const std::string expected = std::string(row.short_record ? "" : "Failed to find interface ") +
                                     (row.short_record ? "" : std::string(row.missing) + "\n") +
                                     "PeerUser cannot connect: no " + row.missing + " record\n";
        EXPECT_EQ(console.All(), expected);
    }
}

// The lookup does not stop at the first missing peer: Gamma is still tried and named after Alpha.
// The Counter line comes first because Connect looks for it before calling FindPeers.
TEST_F(PeerLookupTest, EveryMissingRequiredRecordIsNamed)
{
    Publish("Beta");
    EXPECT_EQ(user.Connect(), 0);
    EXPECT_EQ(console.All(), "Failed to find interface Counter\n"
                             "Failed to find interface Alpha\n"
                             "PeerUser cannot connect: no Alpha record\n"
                             "Failed to find interface Gamma\n"
                             "PeerUser cannot connect: no Gamma record\n");
}

TEST_F(PeerLookupTest, AnAbsentOptionalRecordIsNullAndWritesNothing)
{
    Publish("Counter");
    Publish("Alpha");
    Publish("Gamma");
    // A stale pointer, to show that an absent optional peer is set to null and not left as it was.
    user.m_second = records.front().get();
    EXPECT_EQ(user.Connect(), 1);
    EXPECT_EQ(user.m_second, nullptr);
    EXPECT_NE(user.m_first, nullptr);
    EXPECT_NE(user.m_third, nullptr);
    EXPECT_EQ(console.All(), "");
}

TEST_F(PeerLookupTest, FindInterfaceQuietlyFindsAsFindInterfaceWithoutALine)
{
    CounterRecord* beta = Publish("Beta");
    EXPECT_EQ(Component::FindInterfaceQuietly("Beta", 0), &beta->head);
    // Only one Beta is published, so index 1 is past the last.
    EXPECT_EQ(Component::FindInterfaceQuietly("Beta", 1), nullptr);
    EXPECT_EQ(Component::FindInterfaceQuietly("Delta", 0), nullptr);
    EXPECT_EQ(console.All(), "");
    EXPECT_EQ(Component::FindInterface("Delta", 0), nullptr);
    EXPECT_EQ(console.All(), "Failed to find interface Delta\n");
}

// A child counts its deletions, so a test sees whether RemoveChild deleted it.
class Child : public RecordingComponent {
public:
    explicit Child(int* deleted) : m_deleted(deleted) {}
    // Writes through the pointer, so the counter must outlive the child.
    ~Child() override { ++*m_deleted; }
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<PeerUser>, "PeerChild");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }

private:
    int* m_deleted;
};

TEST_F(PeerLookupTest, AChildIsListedUnderItsClassAndRemovedAndDeleted)
{
    int deleted = 0;
    auto* child = new Child(&deleted);
    EXPECT_EQ(Component::AddChild(child), child);
    EXPECT_EQ(child->Record()->component_class, Child::Class().Record());
    ASSERT_EQ(machine->Components().Count(), 1);
    EXPECT_EQ(*machine->Components().At(0), child->Record());
    EXPECT_NE(child->Record()->instance, nullptr);

    // RemoveChild takes the caller's pointer by reference and sets it to null, which makes the
    // repeated call below harmless.
    Component::RemoveChild(child);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(machine->Components().Count(), 0);
    Component::RemoveChild(child);  // already null: nothing
    EXPECT_EQ(deleted, 1);
}

TEST_F(PeerLookupTest, AChildNeverListedIsDeletedAndAListedOneNoMachineCanTakeIsLeftToIt)
{
    int deleted = 0;
    // With no current machine, AddChild leaves the record's instance null, and RemoveChild then
    // deletes the child itself.
    manager.SetCurrentMachine(nullptr);
    auto* unlisted = new Child(&deleted);
    Component::AddChild(unlisted);  // no machine: not listed
    EXPECT_EQ(unlisted->Record()->instance, nullptr);
    Component::RemoveChild(unlisted);
    EXPECT_EQ(deleted, 1);

    manager.SetCurrentMachine(machine);
    auto* listed = new Child(&deleted);
    Component::AddChild(listed);
    manager.SetCurrentMachine(nullptr);
    // RemoveChild clears listed even though the child lives on, so this copy is the way back to
    // it.
    Child* kept = listed;
    Component::RemoveChild(listed);
    EXPECT_EQ(listed, nullptr);
    EXPECT_EQ(deleted, 1) << "still on the machine's list: the machine destroys it";
    EXPECT_EQ(machine->Components().Count(), 1);
    // With its machine current again, the child can be taken off the list and deleted, which
    // brings the count to 2.
    manager.SetCurrentMachine(machine);
    Component::RemoveChild(kept);
    EXPECT_EQ(deleted, 2);
}
