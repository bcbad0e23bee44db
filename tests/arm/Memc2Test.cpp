// The MMU against hand-built level 1 and level 2 tables in guest RAM.
#include "arm/Memc2.h"

#include <gtest/gtest.h>

#include "MemoryMachine.h"
#include "arm/FlatMemc.h"

namespace {

// The level 1 table has one 4-byte entry per megabyte: 4096 entries, 16 KB.
constexpr uint32_t TTB = 0x4000;      // level 1 table: 0x4000-0x7FFF
constexpr uint32_t COARSE = 0x8000;   // level 2 tables from here, 1 KB each
constexpr uint32_t DOMAIN = 3;        // the domain most descriptors use

// Level 1 descriptors.
uint32_t Section(uint32_t base, uint32_t domain, uint32_t ap)
{
    // The section base keeps bits 31-20 and the low bits 2 mark the kind. Section(0x12300000, 3,
    // 3) is 0x12300000 | 0xC00 | 0x60 | 2 = 0x12300C62.
    return (base & 0xFFF00000) | (ap << 10) | (domain << 5) | 2;
}
uint32_t Coarse(uint32_t table, uint32_t domain)
{
    // A level 2 table is 1 KB aligned, so the low ten address bits are free for the domain and
    // kind: Coarse(0x8000, 3) = 0x8061.
    return (table & 0xFFFFFC00) | (domain << 5) | 1;
}
// Level 2 descriptors with one AP per subpage.
uint32_t SmallPage(uint32_t base, uint32_t ap0, uint32_t ap1, uint32_t ap2, uint32_t ap3)
{
    // The AP of subpage n lies at bits 4 + 2n. SmallPage(0x00042000, 3, 0, 2, 1) gives 0x400 |
    // 0x200 | 0 | 0x30 | 2, so 0x00042632.
    return (base & 0xFFFFF000) | (ap3 << 10) | (ap2 << 8) | (ap1 << 6) | (ap0 << 4) | 2;
}
uint32_t LargePage(uint32_t base, uint32_t ap0, uint32_t ap1, uint32_t ap2, uint32_t ap3)
{
    // Same AP layout as a small page, but the base keeps only bits 31-16 and the kind is 1.
    return (base & 0xFFFF0000) | (ap3 << 10) | (ap2 << 8) | (ap1 << 6) | (ap0 << 4) | 1;
}

// Fixture with RAM, the MMU and a cache. Tests write descriptors straight into the RAM's host
// memory, then call Enable, and translate virtual page numbers (address bits 31-12) with a
// separate 12-bit offset. A refused translation returns -1 and leaves its cause in the FSR and its
// address in the FAR.
class Memc2Test : public testing::Test {
protected:
    void SetUp() override
    {
        ram = m.Add(new Ram(0, 0x10000));
        memc = m.Add(new Memc2);
        cache = m.Add(new ArmCache(32));
        m.Start();
        memc->SetTTB(TTB);
        memc->SetDomains(Access(DOMAIN, 1));  // domain 3 client, the rest no access
    }

    // Each domain has two bits in the access register: Access(3, 1) = 1 << 6 = 0x40.
    static uint32_t Access(uint32_t domain, uint32_t value) { return value << (2 * domain); }

    void SetL1(uint32_t megabyte, uint32_t descriptor)
    {
        // The index is the top 12 bits of the virtual address, so entry 5 serves pages 0x00500 to
        // 0x005FF.
        reinterpret_cast<uint32_t*>(ram->Memory() + TTB)[megabyte] = descriptor;
    }
    void SetL2(uint32_t table, uint32_t index, uint32_t descriptor)
    {
        reinterpret_cast<uint32_t*>(ram->Memory() + table)[index] = descriptor;
    }
    // Control bit 0 turns the MMU on; extra adds other bits, such as S (0x100) and R (0x200).
    void Enable(uint32_t extra = 0) { memc->SetControl(1 | extra); }

    MemoryMachine m;
    Ram* ram = nullptr;
    Memc2* memc = nullptr;
    ArmCache* cache = nullptr;
};

TEST(Memc2Off, MmuOffIsIdentityWithinTheBusWidthAndNeverFaults)
{
    MemoryMachine m(26);
    auto* memc = m.Add(new Memc2);
    m.Add(new ArmCache(32));
    m.Start();
    // A nonzero FSR set beforehand would reveal a translation that wrote or cleared it.
    memc->SetFSR(0x12);
    for (uint32_t privileged : {0u, 1u})
        for (uint32_t write : {0u, 1u}) {
            // A 26-bit bus leaves 14 bits of page number, so 0xFFFFF becomes 0x3FFF.
            EXPECT_EQ(memc->Translate(0xFFFFF, 0xFFF, privileged, write), 0x3FFF);
            EXPECT_EQ(memc->Translate(0x1234, 0, privileged, write), 0x1234);
        }
    EXPECT_EQ(memc->GetFSR(), 0x12u);
    auto* record = m.Find<MemcRecord>("Memc");
    ASSERT_NE(record, nullptr);
    // The record's entry point must wrap the same way: 0x4321 & 0x3FFF = 0x0321.
    EXPECT_EQ(record->Translate(record, 0x4321, 0, 0, 0), 0x0321);
}

TEST_F(Memc2Test, EveryDescriptorKind)
{
    SetL1(0x005, Section(0x12300000, DOMAIN, 3));
    SetL1(0x006, Coarse(COARSE, DOMAIN));
    SetL2(COARSE, 0x07, SmallPage(0x0ABCD000, 3, 3, 3, 3));
    SetL2(COARSE, 0x0B, LargePage(0x0ABC0000, 3, 3, 3, 3));
    SetL2(COARSE, 0x09, 0);                      // fault
    // Kind 3 at level 2 is refused with the same status as an empty entry, even with its AP bits
    // all set.
    SetL2(COARSE, 0x0A, 0x0ABCD000 | 0xFF0 | 3); // tiny page
    SetL1(0x007, DOMAIN << 5);                   // fault
    SetL1(0x008, 0x12300000 | (DOMAIN << 5) | 3);  // fine table
    Enable();
    struct Row {
        const char* what;
        uint32_t v;
        // A section keeps the low 8 bits of the page number: 0x00542 gives 0x12300 | 0x42 =
        // 0x12342. A large page keeps the low 4: 0x0060B gives 0x0ABC0 | 0xB = 0x0ABCB.
        int32_t page;  // -1: fault
        uint32_t fsr;
    } rows[] = {
        {"section", 0x00542, 0x12342, 0},
        {"small page", 0x00607, 0x0ABCD, 0},
        {"large page", 0x0060B, 0x0ABCB, 0},
        {"level 2 fault", 0x00609, -1, (DOMAIN << 4) | 7},
        {"tiny page", 0x0060A, -1, (DOMAIN << 4) | 7},
        {"level 1 fault: domain field holds the access value", 0x00700, -1, (1 << 4) | 5},
        {"fine table", 0x00800, -1, (DOMAIN << 4) | 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, so that a fault from the row before cannot be taken for this
        // one's.
        memc->SetFSR(0);
        EXPECT_EQ(memc->Translate(row.v, 0x10, 1, 0), row.page);
        EXPECT_EQ(memc->GetFSR(), row.fsr);
    }
}

TEST_F(Memc2Test, LargePageSubpageComesFromVirtualAddressBits15To14)
{
    SetL1(0x006, Coarse(COARSE, DOMAIN));
    for (uint32_t i = 0x10; i < 0x20; ++i)  // a large page repeats over 16 entries
        SetL2(COARSE, i, LargePage(0x00770000, 3, 0, 2, 3));
    Enable();
    struct Row {
        // Bits 3-2 of the page number pick the AP: 0x00614 gives subpage 1 with AP 0, refused, and
        // 0x00618 gives subpage 2 with AP 2, user read only.
        uint32_t v;
        bool user_read, user_write;
    } rows[] = {{0x00610, true, true}, {0x00613, true, true}, {0x00614, false, false},
                {0x00618, true, false}, {0x0061C, true, true}, {0x0061F, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        const int32_t expected_page = static_cast<int32_t>(0x00770 | (row.v & 0xF));
        // Offset 0xFFC would pick subpage 3, which allows everything, if offset bits 11-10 were
        // used by mistake; the refused rows would then fail.
        EXPECT_EQ(memc->Translate(row.v, 0xFFC, 0, 0), row.user_read ? expected_page : -1);
        EXPECT_EQ(memc->Translate(row.v, 0xFFC, 0, 1), row.user_write ? expected_page : -1);
    }
}

TEST_F(Memc2Test, SmallPageSubpagesComeFromOffsetBits11To10)
{
    SetL1(0x006, Coarse(COARSE, DOMAIN));
    SetL2(COARSE, 0x01, SmallPage(0x00042000, 3, 0, 2, 1));
    Enable();
    struct Row {
        // The offset picks the AP: 0x3FF is the last byte of subpage 0 and 0x400 the first of
        // subpage 1. Offset 0xC00 reaches AP 1, which gives the user nothing.
        uint32_t offset;
        bool user_read, user_write;
        uint32_t fsr;
    } rows[] = {{0x000, true, true, 0},    {0x3FF, true, true, 0},      {0x400, false, false, 0x3F},
                {0x7FF, false, false, 0x3F}, {0x800, true, false, 0x3F}, {0xC00, false, false, 0x3F}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        memc->SetFSR(0);
        EXPECT_EQ(memc->Translate(0x00601, row.offset, 0, 0), row.user_read ? 0x42 : -1);
        EXPECT_EQ(memc->Translate(0x00601, row.offset, 0, 1), row.user_write ? 0x42 : -1);
        // Checked after both accesses: at 0x800 the read passes and the write then leaves 0x3F,
        // domain 3 with status 15.
        EXPECT_EQ(memc->GetFSR(), row.fsr);
    }
}

TEST_F(Memc2Test, EveryDomainAccessValue)
{
    SetL1(0x001, Section(0x00100000, 5, 0));  // AP 0: only a manager passes
    SetL1(0x002, Coarse(COARSE, 5));
    SetL2(COARSE, 0x00, SmallPage(0x00200000, 0, 0, 0, 0));
    Enable();
    struct Row {
        uint32_t access;
        // The high digit is domain 5; the low digit is 9 or 0xB for a domain fault and 0xD or 0xF
        // for a permission fault, section first. Access value 2 is refused just as 0 is, and 3
        // skips the AP check.
        uint32_t section_fsr, page_fsr;  // 0: allowed
    } rows[] = {{0, 0x59, 0x5B}, {1, 0x5D, 0x5F}, {2, 0x59, 0x5B}, {3, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.access);
        memc->SetDomains(Access(5, row.access) | Access(DOMAIN, 1));
        memc->SetFSR(0);
        EXPECT_EQ(memc->Translate(0x00100, 0, 0, 1), row.section_fsr == 0 ? 0x00100 : -1);
        EXPECT_EQ(memc->GetFSR(), row.section_fsr);
        memc->SetFSR(0);
        EXPECT_EQ(memc->Translate(0x00200, 0, 0, 1), row.page_fsr == 0 ? 0x00200 : -1);
        EXPECT_EQ(memc->GetFSR(), row.page_fsr);
    }
}

TEST_F(Memc2Test, PermissionMatrixWithSAndR)
{
    // What each AP allows, by S and R, as "rw", "r-" or "--".
    struct Row {
        uint32_t ap;
        uint32_t s, r;
        const char* privileged;
        const char* user;
    } rows[] = {
        {0, 0, 0, "--", "--"}, {0, 1, 0, "r-", "--"}, {0, 0, 1, "r-", "r-"}, {0, 1, 1, "r-", "--"},
        {1, 0, 0, "rw", "--"}, {1, 1, 0, "rw", "--"}, {1, 0, 1, "rw", "--"}, {1, 1, 1, "rw", "--"},
        {2, 0, 0, "rw", "r-"}, {2, 1, 0, "rw", "r-"}, {2, 0, 1, "rw", "r-"}, {2, 1, 1, "rw", "r-"},
        {3, 0, 0, "rw", "rw"}, {3, 1, 0, "rw", "rw"}, {3, 0, 1, "rw", "rw"}, {3, 1, 1, "rw", "rw"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "AP " << row.ap << " S " << row.s << " R " << row.r);
        SetL1(0x001, Section(0x00300000, DOMAIN, row.ap));
        SetL1(0x002, Coarse(COARSE, DOMAIN));
        SetL2(COARSE, 0x00, SmallPage(0x00400000, row.ap, row.ap, row.ap, row.ap));
        memc->SetControl(1 | (row.s << 8) | (row.r << 9));
        // Rewriting descriptors in host memory and changing only S and R flush nothing by
        // themselves, so each row drops the tables by hand.
        cache->FlushAllTables();
        for (uint32_t privileged : {1u, 0u}) {
            const char* allowed = privileged == 1 ? row.privileged : row.user;
            for (uint32_t write : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << (privileged ? "privileged " : "user ") << (write ? "write" : "read"));
                // The string is indexed by the write flag: character 0 is the read right,
                // character 1 the write right.
                const bool ok = allowed[write] != '-';
                memc->SetFSR(0);
                EXPECT_EQ(memc->Translate(0x00100, 0x20, privileged, write), ok ? 0x00300 : -1);
                EXPECT_EQ(memc->GetFSR(), ok ? 0u : (DOMAIN << 4) | 13);
                memc->SetFSR(0);
                EXPECT_EQ(memc->Translate(0x00200, 0x20, privileged, write), ok ? 0x00400 : -1);
                EXPECT_EQ(memc->GetFSR(), ok ? 0u : (DOMAIN << 4) | 15);
            }
        }
    }
    // Any privileged argument other than 1 is a user access.
    memc->SetControl(1);
    // AP 1 admits only privileged accesses, so a refusal shows that 2 was treated as user; AP 2 or
    // 3 would let the read pass either way.
    SetL1(0x001, Section(0x00300000, DOMAIN, 1));
    EXPECT_EQ(memc->Translate(0x00100, 0, 2, 0), -1);
}

TEST_F(Memc2Test, FaultAddressAndStatusRegisters)
{
    SetL1(0x001, Section(0x00300000, DOMAIN, 1));
    Enable();
    EXPECT_EQ(memc->Translate(0x00123, 0x5A7, 0, 0), -1);
    // The FAR joins page and offset: 0x00123 << 12 | 0x5A7.
    EXPECT_EQ(memc->GetFAR(), 0x001235A7u) << "the offset as passed";
    EXPECT_EQ(memc->GetFSR(), (DOMAIN << 4) | 13);

    memc->SetFAR(0x89ABCDEF);
    EXPECT_EQ(memc->GetFAR(), 0x89ABCDECu) << "a written FAR loses bits 1-0";
    memc->SetFSR(0xFFFFFFF5);
    // Only the low byte of a written FSR is kept.
    EXPECT_EQ(memc->GetFSR(), 0xF5u);

    // Probe answers the same and leaves both registers alone.
    EXPECT_EQ(memc->Probe(0x00177, 0x10, 0, 1), -1);
    EXPECT_EQ(memc->GetFAR(), 0x89ABCDECu);
    EXPECT_EQ(memc->GetFSR(), 0xF5u);
    // The same page passes as privileged under AP 1: 0x00300 | 0x77 = 0x00377.
    EXPECT_EQ(memc->Probe(0x00177, 0x10, 1, 1), 0x00377);
    // Repeating the refused access through Translate shows that this call, unlike Probe, records
    // the fault address.
    EXPECT_EQ(memc->Translate(0x00177, 0x10, 0, 1), -1);
    EXPECT_EQ(memc->GetFAR(), 0x00177010u);
}

TEST_F(Memc2Test, RegisterWritesFlushTheTlbByTheirRules)
{
    // Reads a word through the slow path so that the page gets a host entry in the read table;
    // later checks see a flush as the loss of that entry.
    auto link = [&](uint32_t v) {
        uint32_t word = 0;
        ASSERT_EQ(cache->ReadWordSlow(v, 0, &word), 1u);
        ASSERT_GT(ReadPageTable()[v], PAGE_HOST_LIMIT);
    };
    auto linked = [&](uint32_t v) { return ReadPageTable()[v] > PAGE_HOST_LIMIT; };

    link(1);
    // The fixture wrote 0x40, so this value is a real change.
    memc->SetDomains(0xFFFFFFFF);
    EXPECT_FALSE(linked(1)) << "a new DACR flushes";
    link(1);
    memc->SetDomains(0xFFFFFFFF);
    EXPECT_TRUE(linked(1)) << "the same DACR again does nothing";

    memc->SetTTB(TTB);
    EXPECT_FALSE(linked(1)) << "the TTB always flushes";

    link(1);
    // Only bits 8 and 9 change here; the MMU stays off.
    memc->SetControl(0x300);
    EXPECT_TRUE(linked(1)) << "S and R alone flush nothing";
    EXPECT_EQ(memc->GetControl(), 0x300u);

    link(2);
    // The argument is a byte address, not a page number: 0x2FFF lies in page 2, so page 1 keeps
    // its entry.
    memc->FlushTLBEntry(0x2FFF);
    EXPECT_FALSE(linked(2));
    EXPECT_TRUE(linked(1));
    memc->FlushCache();
    EXPECT_TRUE(linked(1));

    // Once the MMU is on, link needs a valid descriptor for page 1, or its read would be refused.
    SetL1(0, Section(0, DOMAIN, 3));  // the first megabyte maps to itself
    memc->SetControl(0x301);
    EXPECT_FALSE(linked(1)) << "enabling the MMU flushes";
    link(1);
    // This drops S but keeps the enable bit, so the entry survives with the MMU on as well.
    memc->SetControl(0x201);
    EXPECT_TRUE(linked(1));
    memc->FlushTLB();
    EXPECT_FALSE(linked(1));
    link(1);
    memc->SetControl(0);
    EXPECT_FALSE(linked(1)) << "disabling it flushes too";
}

TEST_F(Memc2Test, ResetTurnsTheMmuOffAndKeepsTheFaultRegisters)
{
    Enable(0x100);
    memc->SetFSR(0x35);
    memc->SetFAR(0x1000);
    // Reset restores the TTB and control register but leaves FSR, FAR and the domain register as
    // they were.
    m.machine->Reset();
    EXPECT_EQ(memc->GetTTB(), 0x10000000u);
    EXPECT_EQ(memc->GetControl(), 0u);
    EXPECT_EQ(memc->Translate(0x12345, 0, 0, 1), 0x12345);
    EXPECT_EQ(memc->GetFSR(), 0x35u);
    EXPECT_EQ(memc->GetFAR(), 0x1000u);
    EXPECT_EQ(memc->GetDomains(), Access(DOMAIN, 1));
}

TEST_F(Memc2Test, AbortedSlowPathRecordsTheFaultAndPeekDoesNot)
{
    SetL1(0, Section(0, DOMAIN, 2));  // user read-only
    Enable();
    // The slow path takes its privilege from the selected tables, so this makes the accesses below
    // user ones.
    ArmCache::SelectUserTables();
    uint32_t word = 0;
    EXPECT_EQ(cache->ReadWordSlow(3, 0x40, &word), 1u);
    EXPECT_EQ(cache->WriteWordSlow(3, 0x44, 1), 0u);
    EXPECT_EQ(memc->GetFSR(), (DOMAIN << 4) | 13);
    EXPECT_EQ(memc->GetFAR(), 0x3044u);
    // A refused write must not leave a host entry, or later writes to the page would skip the
    // check.
    EXPECT_EQ(WritePageTable()[3], PAGE_UNRESOLVED);

    memc->SetFSR(0);
    auto* record = m.Find<ArmCacheRecord>("ArmCache");
    // AP 2 would allow a user read of this page, so the refusal comes from probing it as a write.
    EXPECT_EQ(record->PeekWord(record, 0x5000), ArmCache::PEEK_UNTRANSLATED) << "probed as a user write";
    EXPECT_EQ(memc->GetFSR(), 0u);
    ArmCache::SelectPrivilegedTables();
}

TEST(Memc2Lifecycle, ANewMachineDoesNotInheritThePreviousMachinesDomains)
{
    // The decoded domain access values are process-wide: a machine built after another
    // must see its own DACR (0 at construction), not the one the last machine wrote.
    {
        // The inner scope destroys the first machine before the second is built.
        MemoryMachine first;
        first.Add(new Ram(0, 0x10000));
        auto* memc = first.Add(new Memc2);
        first.Add(new ArmCache(32));
        first.Start();
        memc->SetDomains(0xFFFFFFFF);  // every domain a manager
    }
    MemoryMachine m;
    auto* ram = m.Add(new Ram(0, 0x10000));
    auto* memc = m.Add(new Memc2);
    m.Add(new ArmCache(32));
    m.Start();
    // Domain 0 with AP 0: a manager would pass, while a domain without access is refused before AP
    // matters.
    reinterpret_cast<uint32_t*>(ram->Memory() + TTB)[0] = Section(0, 0, 0);
    memc->SetTTB(TTB);
    memc->SetControl(1);
    // Writing the value already held does no work, so this call cannot be relied on to replace
    // stale decoded values; they must be right from construction.
    memc->SetDomains(0);  // unchanged: no access anywhere
    EXPECT_EQ(memc->Translate(0x00000, 0, 1, 0), -1);
    // Status 9 tells the domain fault from a permission fault, which would read 0x0D.
    EXPECT_EQ(memc->GetFSR(), 0x09u) << "a domain fault in domain 0";
}

TEST(FlatMemc, IdentityWithinTheBusWidthAndNeverRefuses)
{
    MemoryMachine m(26);
    auto* flat = m.Add(new FlatMemc);
    m.Start();
    auto* record = m.Find<MemcRecord>("Memc");
    ASSERT_NE(record, nullptr);
    for (uint32_t privileged : {0u, 1u})
        for (uint32_t write : {0u, 1u}) {
            EXPECT_EQ(record->Translate(record, 0x3FFF, 0, privileged, write), 0x3FFF);
            // Probe wraps like Translate: 0x4001 & 0x3FFF = 1.
            EXPECT_EQ(record->Probe(record, 0x4001, 0, privileged, write), 1);
        }
    EXPECT_EQ(flat->Translate(0xFFFFF, 0xFFF, 0, 1), 0x3FFF);
}

} // namespace
