// RISC OS names, types and times of host files: the time arithmetic, the extension map
// and its hash order, the suffix forms both ways, the character tables and the
// translation of RISC OS paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/hostservice/RiscOsTime.h"
#include "wharfile2/HostNames.h"

using namespace riscos_time;

namespace {

// Host times count units of 100 ns, so seconds are scaled by 10,000,000; the ull suffix keeps the
// product, about 9.5e15, in 64 bits.
constexpr uint64_t Y2000 = EPOCH_1970 + 946684800ull * 10000000;  // host time of 2000-01-01

// One centisecond is 100,000 host units, so 99,999 past the 1900 epoch still gives 0 and 100,000
// gives 1. Times before 1900 clamp to 0 instead of wrapping round in the unsigned subtraction.
TEST(RiscOsTimeTest, HostTimesConvertToCentisecondsSince1900)
{
    struct Row {
        uint64_t host;
        uint64_t time;
    };
    const Row rows[] = {
        {EPOCH_1900, 0},
        {EPOCH_1900 + 99999, 0},       // rounds down
        {EPOCH_1900 + 100000, 1},
        {Y2000, 0x497947C800ull},
        {EPOCH_1900 - 1, 0},           // before 1900
        {0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(FromHostTime(row.host), row.time);
    }
    // The way back is exact here because Y2000 is a whole number of centiseconds: 36,524 days of
    // 8,640,000 each make 0x497947C800.
    EXPECT_EQ(ToHostTime(0x497947C800ull), Y2000);
    // Linux times map onto the same count.
    const timespec t = TimespecFromHostTime(Y2000 + 1234567);
    EXPECT_EQ(t.tv_sec, 946684800);
    // The 1,234,567 units left after the whole seconds are 100 ns each, hence 123,456,700 ns.
    EXPECT_EQ(t.tv_nsec, 123456700);
    EXPECT_EQ(HostTimeFromTimespec(t), Y2000 + 1234567);
    // 1900 lies before the timespec epoch, so its seconds are negative; the round trip shows that
    // the sign survives the unsigned host count.
    const timespec before_1970 = TimespecFromHostTime(EPOCH_1900);
    EXPECT_EQ(HostTimeFromTimespec(before_1970), EPOCH_1900);
    // 20,000,000,000 seconds is some 634 years before 1970, which an unsigned count from 1601
    // cannot hold, so the result clamps to 0.
    EXPECT_EQ(HostTimeFromTimespec(timespec{-20000000000, 0}), 0u);  // before 1601
}

// A typed load word has its top twelve bits set, then twelve bits of type, then the top byte of
// the 40-bit time; the exec word holds the low 32 bits. Type 0xFFF with time 0x497947C800
// therefore gives 0xFFFFFF49 and 0x7947C800.
TEST(RiscOsTimeTest, TypedLoadAndExecCarryTypeAndTime)
{
    EXPECT_EQ(TypedLoad(0xFFF, 0x497947C800ull), 0xFFFFFF49u);
    EXPECT_EQ(TypedExec(0x497947C800ull), 0x7947C800u);
    EXPECT_EQ(TypedLoad(0x1FFD, 0x12345678ABull), 0xFFFFFD12u);  // type masked to 12 bits
    EXPECT_TRUE(IsTypedLoad(0xFFF00000));
    // All twelve top bits must be set: 0xFFE00000 has bit 20 clear, so it counts as a plain load
    // address.
    EXPECT_FALSE(IsTypedLoad(0xFFE00000));
    EXPECT_FALSE(IsTypedLoad(0x8000));
    EXPECT_EQ(TypeOfLoad(0xFFFFFD12), 0xFFDu);
    // The low byte of the load word, 0x12, goes back above the 32 bits of the exec word.
    EXPECT_EQ(TimeOfLoad(0xFFFFFD12, 0x345678AB), 0x12345678ABull);
}

TEST(FileTypeMapTest, HashOrderNewestFirstAndCaseIgnored)
{
    struct Row {
        const char* extension;
        uint32_t bucket;
    };
    // Both cases of a letter must hash alike, accented Latin-1 letters included, or a lookup in
    // the other case would search the wrong bucket. "notes" and "\xE9" share bucket 3, which gives
    // the order check below a collision between different extensions.
    for (const Row& row : {Row{"txt", 22}, Row{"TXT", 22}, Row{"a", 42}, Row{"notes", 3}, Row{"\xE9", 3},
                           Row{"\xC9", 3}, Row{"", 0}}) {
        SCOPED_TRACE(row.extension);
        EXPECT_EQ(FileTypeMap::Hash(row.extension), row.bucket);
    }
    FileTypeMap map;
    map.Add("txt", 1);
    map.Add("a", 2);
    map.Add("notes", 3);
    map.Add("\xE9", 4);
    map.Add("TXT", 5);
    std::vector<std::string> order;
    map.ForEach([&](const std::string& e, uint32_t t) { order.push_back(e + "=" + std::to_string(t)); });
    // Buckets are walked in ascending order, 3, 22, 42, and within one the latest addition comes
    // first. "TXT" does not replace "txt" but sits in front of it.
    EXPECT_EQ(order, (std::vector<std::string>{"\xE9=4", "notes=3", "TXT=5", "txt=1", "a=2"}));
    EXPECT_EQ(map.Lookup("Txt"), 5u);
    EXPECT_EQ(map.Lookup("\xC9"), 4u);  // Latin-1 capital E acute
    EXPECT_EQ(map.Lookup("tx"), NO_TYPE);
    // Remove takes out one entry, the newest match, so the older "txt" with type 1 shows through
    // again until a second Remove; the third finds nothing and returns false.
    EXPECT_TRUE(map.Remove("tXt"));
    EXPECT_EQ(map.Lookup("txt"), 1u);
    EXPECT_TRUE(map.Remove("txt"));
    EXPECT_FALSE(map.Remove("txt"));
    EXPECT_EQ(map.Lookup("txt"), NO_TYPE);
    map.Clear();
    EXPECT_EQ(map.Lookup("a"), NO_TYPE);
}

TEST(ExtensionMapTest, PrimaryExtensionsFollowTheMap)
{
    ExtensionMap map;
    map.AddPrimary(0xFFF, "txt");
    map.AddExtension(0xFFF, "text");
    map.AddPrimary(0x1FEB, "obey");  // masked to 0xFEB
    // AddExtension left the primary alone: "text" now looks up to 0xFFF, but the type still
    // answers with "txt".
    EXPECT_EQ(map.Primary(0xFFF), "txt");
    EXPECT_EQ(map.Primary(0xFEB), "obey");
    // AddPrimary also enters the extension for lookup, under the type already masked to 12 bits.
    EXPECT_EQ(map.Lookup("obey"), 0xFEBu);
    EXPECT_EQ(map.Lookup("TEXT"), 0xFFFu);
    // Removing a non-primary keeps the primary; removing the primary (any case) clears it.
    map.RemoveExtension(0xFFF, "text");
    EXPECT_EQ(map.Primary(0xFFF), "txt");
    EXPECT_EQ(map.Lookup("text"), NO_TYPE);
    map.RemoveExtension(0xFFF, "TXT");
    EXPECT_EQ(map.Primary(0xFFF), "");
    EXPECT_EQ(map.Lookup("txt"), NO_TYPE);
    map.RemoveExtension(0xABC, "none");  // a type without a primary keeps none
    EXPECT_EQ(map.Primary(0xABC), "");
    map.ClearExtensions();
    EXPECT_EQ(map.Primary(0xFEB), "");
    EXPECT_EQ(map.Lookup("obey"), NO_TYPE);
}

TEST(HostNamesTest, SuffixFormsBothWays)
{
    using namespace host_names;
    EXPECT_EQ(TypeSuffix(0xFFD), ",ffd");
    // Types are padded to three hex digits, while the two addresses of the other form are written
    // without padding.
    EXPECT_EQ(TypeSuffix(5), ",005");
    EXPECT_EQ(TypeSuffix(0x1ABC), ",abc");
    EXPECT_EQ(AddressSuffix(0x8000, 0x8000), ",8000-8000");
    EXPECT_EQ(AddressSuffix(0, 0xFFFFFFFF), ",0-ffffffff");
    // Read back from host names.
    DeviceRecord device;
    ExtensionMap map;
    for (uint32_t type : {0u, 5u, 0xFFDu, 0xFFFu}) {
        OpenFileRecord record;
        host_names::HostEntryToGuest({"F" + TypeSuffix(type), false, false, Y2000, 1}, device, map, &record);
        EXPECT_EQ(record.type, type);
        EXPECT_EQ(record.suffix, TypeSuffix(type));
    }
    // The suffix is split at the hyphen and both halves are read as hex; the pairs cover zero and
    // the largest 32-bit value on either side of it.
    for (auto [load, exec] : {std::pair{0x8000u, 0x8000u}, std::pair{0u, 0xFFFFFFFFu}, std::pair{0x1234u, 0u}}) {
        OpenFileRecord record;
        host_names::HostEntryToGuest({"F" + AddressSuffix(load, exec), false, false, Y2000, 1}, device, map, &record);
        EXPECT_EQ(record.load, load);
        EXPECT_EQ(record.exec, exec);
        EXPECT_EQ(record.leaf, "F");
    }
}

TEST(HostNamesTest, HostEntriesBecomeRiscOsFiles)
{
    using namespace FileFlag;
    constexpr uint32_t STAMPED = Exists | LoadValid | ExecValid | Stamped;
    // One host name under the device's two settings. leaf and suffix are the two parts of the host
    // name, while riscos is the leaf after character translation, so "Notes.txt" kept whole
    // becomes "Notes/txt".
    struct Row {
        const char* name;
        uint32_t notypes, showext;
        const char* leaf;
        const char* suffix;
        const char* riscos;
        uint32_t type;  // UINT32_MAX: not checked (address suffix)
        uint32_t flags;
    };
    // The number after a comma is read leniently, then masked to 12 bits: 12345 gives 0x345, a
    // leading space and 0x are accepted, and -1 gives 0xFFF. Trailing characters, as in "ffd-x",
    // leave the whole name as the leaf. HasSuffix marks comma forms, not extensions. With notypes
    // set the comma form is ignored, yet the extension still gives the type.
    const Row rows[] = {
        {"File", 0, 0, "File", "", "File", 0xABC, STAMPED},
        {"Data,ffd", 0, 0, "Data", ",ffd", "Data", 0xFFD, STAMPED | HasSuffix | TypeKnown},
        {"Prog,8000-8000", 0, 0, "Prog", ",8000-8000", "Prog", UINT32_MAX, Exists | HasSuffix | LoadValid | ExecValid},
        {"Notes.txt", 0, 0, "Notes", ".txt", "Notes", 0xFFF, STAMPED | TypeKnown},
        {"Notes.txt", 0, 1, "Notes.txt", "", "Notes/txt", 0xFFF, STAMPED | TypeKnown},
        {"Notes.txt", 1, 0, "Notes.txt", "", "Notes/txt", 0xFFF, STAMPED | TypeKnown},
        {"Data,ffd", 1, 0, "Data,ffd", "", "Data,ffd", 0xABC, STAMPED},
        {"x y#z", 0, 0, "x y#z", "", "x\xA0y?z", 0xABC, STAMPED},
        {"a$b^c", 0, 0, "a$b^c", "", "a<b>c", 0xABC, STAMPED},
        {"Report,final", 0, 0, "Report,final", "", "Report,final", 0xABC, STAMPED},
        {"Report,", 0, 0, "Report,", "", "Report,", 0xABC, STAMPED},
        {"Data,ffd-", 0, 0, "Data,ffd-", "", "Data,ffd-", 0xABC, STAMPED},
        {"Data,ffd-x", 0, 0, "Data,ffd-x", "", "Data,ffd-x", 0xABC, STAMPED},
        {"a,12345", 0, 0, "a", ",12345", "a", 0x345, STAMPED | HasSuffix | TypeKnown},
        {"a, 0xfe", 0, 0, "a", ", 0xfe", "a", 0xFE, STAMPED | HasSuffix | TypeKnown},
        {"a,-1", 0, 0, "a", ",-1", "a", 0xFFF, STAMPED | HasSuffix | TypeKnown},
        {"a,ffd.txt", 0, 0, "a,ffd", ".txt", "a,ffd", 0xFFF, STAMPED | TypeKnown},
        {"arc.tar.gz", 0, 0, "arc.tar.gz", "", "arc/tar/gz", 0xABC, STAMPED},
        {"Caf\xC3\xA9", 0, 0, "Caf\xC3\xA9", "", "Caf\xE9", 0xABC, STAMPED},
    };
    DeviceRecord device;
    // 0xABC differs from every type the rows get from a suffix or an extension, so a fall back to
    // the default cannot pass for a match.
    device.default_type = 0xABC;
    ExtensionMap map;
    map.AddPrimary(0xFFF, "txt");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " notypes " << row.notypes << " showext " << row.showext);
        device.notypes = row.notypes;
        device.showext = row.showext;
        OpenFileRecord record;
        host_names::HostEntryToGuest({row.name, false, false, Y2000, 0x123456789ull}, device, map, &record);
        EXPECT_EQ(record.leaf, row.leaf);
        EXPECT_EQ(record.suffix, row.suffix);
        EXPECT_EQ(record.riscos_name, row.riscos);
        EXPECT_EQ(record.flags, row.flags);
        // The length keeps the low 32 bits of the host size: 0x123456789 becomes 0x23456789.
        EXPECT_EQ(record.length, 0x23456789u);
        // With an address suffix, load and exec come from the name and hold no type or time, so
        // these checks do not apply.
        if (row.type != UINT32_MAX) {
            EXPECT_EQ(record.type, row.type);
            EXPECT_EQ(record.load, TypedLoad(row.type, 0x497947C800ull));
            EXPECT_EQ(record.exec, 0x7947C800u);
            EXPECT_EQ(record.time, 0x497947C800ull);
        }
    }
    // Attributes.
    device.notypes = device.showext = 0;
    OpenFileRecord record;
    host_names::HostEntryToGuest({"Dir", true, true, Y2000, 0}, device, map, &record);
    // A directory is stamped with type and time like a file, but without TypeKnown, since its type
    // is the default.
    EXPECT_EQ(record.flags, STAMPED | IsDirectory | ReadOnly);
    // 2000-01-01 with the default type 0xFFF.
    device.default_type = 0xFFF;
    host_names::HostEntryToGuest({"Plain", false, false, Y2000, 0}, device, map, &record);
    EXPECT_EQ(record.load, 0xFFFFFF49u);
    EXPECT_EQ(record.exec, 0x7947C800u);
}

TEST(HostNamesTest, NamesRiscOsCannotExpressAreLeftOut)
{
    struct Row {
        const char* host;
        const char* guest;  // null: left out
    };
    // A name must decode as strict UTF-8 to characters within Latin-1, and hold no control
    // character or character special in RISC OS paths. A space becomes the hard space 0xA0,
    // because a space cannot stand in a RISC OS name.
    const Row rows[] = {
        {"plain", "plain"},
        {"x y", "x\xA0y"},
        {"\xC2\xA0lead", "\xA0lead"},
        {"Caf\xC3\xA9", "Caf\xE9"},
        {"a\\b", nullptr},
        {"a:b", nullptr},
        {"a*b", nullptr},
        {"a|b", nullptr},
        {"a\"b", nullptr},
        {"a&b", nullptr},
        {"tab\there", nullptr},
        {"del\x7F", nullptr},
        {"\xFF", nullptr},              // not UTF-8
        {"\xC3", nullptr},              // cut short
        {"\xC0\xAE", nullptr},          // overlong "."
        {"\xE2\x82\xAC", nullptr},      // beyond Latin-1
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        const std::optional<std::string> guest = host_names::HostNameToGuest(row.host);
        // This has to stop the test on a mismatch: going on with an unexpected name would compare
        // it with a null pointer.
        ASSERT_EQ(guest.has_value(), row.guest != nullptr);
        if (guest) {
            EXPECT_EQ(*guest, row.guest);
        }
    }
}

TEST(HostNamesTest, RiscOsPathsTranslateBeneathTheMount)
{
    DeviceRecord hd;
    hd.name = "HD";
    hd.host_path = "/F";
    // A null result means the path names no known device, and the translation then gives no host
    // path, as in the ":XX" row.
    const host_names::DeviceSelector select = [&](const std::string& name) -> DeviceRecord* {
        return name == "HD" ? &hd : nullptr;
    };
    struct Row {
        const char* guest;
        const char* relative;  // null: no host path
        const char* folder;
        const char* leaf;
        bool reserved;
    };
    // Dots and any further "$" become "/", and "/" becomes ".", so "File/txt" turns into
    // "File.txt". The characters ?, < and > become #, $ and ^. A hard space inside a name becomes
    // a plain space, but at either end it stays a hard space in UTF-8. The last "/" divides folder
    // from leaf.
    const Row rows[] = {
        {":HD.$.Dir.File/txt", "Dir/File.txt", "Dir", "File.txt", false},
        {":HD.$", "", "", "", false},
        {":HD.$.x?y<z>", "x#y$z^", "", "x#y$z^", false},
        {":HD.$.a\xA0" "b", "a b", "", "a b", false},
        {":HD.$.\xA0" "a\xA0" "b\xA0", "\xC2\xA0" "a b\xC2\xA0", "", "\xC2\xA0" "a b\xC2\xA0", false},
        {":HD.$.\xA0", "\xC2\xA0", "", "\xC2\xA0", false},
        {":HD.$.Caf\xE9", "Caf\xC3\xA9", "", "Caf\xC3\xA9", false},
        {":HD.$.a$b", "a/b", "a", "b", false},
        {":HD.$.a.b.c", "a/b/c", "a/b", "c", false},
        {":HD.$.a:b", "a:b", "", "a:b", true},
        {":HD.$.r#c", "r#c", "", "r#c", true},
        {":HD.$.up^.x", "up^/x", "up^", "x", false},  // only the leaf, the name to be made, counts
        {":HD.$.a:b.c#d.e", "a:b/c#d/e", "a:b/c#d", "e", false},
        {":HD.$.a:b.c#d", "a:b/c#d", "a:b", "c#d", true},
        {":HD.$.a.*", "a/*", "a", "*", true},
        {":XX.$.a", nullptr, nullptr, nullptr, false},
        {"HD.$.a", nullptr, nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.guest);
        const std::optional<HostPath> path = host_names::GuestPathToHost(row.guest, select);
        ASSERT_EQ(path.has_value(), row.relative != nullptr);
        if (!path)
            continue;
        EXPECT_EQ(path->device, &hd);
        // The relative path leaves out the mount folder "/F", so the device itself gives the empty
        // string.
        EXPECT_EQ(path->relative, row.relative);
        EXPECT_EQ(path->folder, row.folder);
        EXPECT_EQ(path->reserved, row.reserved);
        EXPECT_EQ(path->leaf, row.leaf);
    }
}

} // namespace
