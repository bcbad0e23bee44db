// The Wharfile component's own state, built into this test program (not loaded): mount
// keys parsed and saved, "extensions.txt" read and rewritten, and the host error table.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "WharfileDriver.h"
#include "wharfile2/Wharfile.h"
#include "wharfile2/WharfileCommand.h"

namespace {

// The comma operator runs these calls in order during static initialisation, so the class records
// exist before a test builds its machine. The closing true gives the constant its value.
const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), MakeClassRecords({&Wharfile::Class}), true);

// SetUp lays down the files, a test may then write "extensions.txt", and BuildWith starts the
// machine, which reads both that file and the mount keys. Files and keys must therefore be in
// place before BuildWith is called. After it the tests call the component directly, without driver
// commands.
class WharfileComponentTest : public CardMachineTest {
protected:
    void SetUp() override
    {
        CardMachineTest::SetUp();
        std::ofstream(folder.File("wharfilerom.dat"), std::ios::binary) << "ROM!";
        // The space in the folder's name puts the quoting of paths in the mount keys to the test.
        std::filesystem::create_directories(folder.Path() + "/Data Files");
    }
    // `keys` holds whole lines for the model's Wharfile section, each with its newline; an empty
    // string leaves the section without keys. The result is null when the machine has no such
    // component, so callers assert on it before use.
    Wharfile* BuildWith(const std::string& keys)
    {
        WriteModel("[Wharfile]\n" + keys);
        Build();
        ComponentRecord* record = manager.FindComponent("Wharfile", 0);
        return record != nullptr ? static_cast<Wharfile*>(record->head.owner) : nullptr;
    }
    // The default tells a key that was never written ("<absent>") from one that was emptied ("").
    std::string Key(const char* key) { return store->GetString("Wharfile", key, "<absent>"); }
};

TEST_F(WharfileComponentTest, MountKeysLoadAndSave)
{
    const std::string path = folder.Path() + "/Data Files";
    Wharfile* fs = BuildWith("mount0 = \"D1 '" + path + "' readonly\"\n"
                             "mount2 = \"D3 '" + path + "'\"\n");
    ASSERT_NE(fs, nullptr);
    ASSERT_EQ(fs->Devices().Mounts().size(), 1u);  // mount1 is absent: mount2 is never read
    const DeviceRecord& d1 = *fs->Devices().Mounts()[0];
    EXPECT_EQ(d1.name, "D1");
    EXPECT_EQ(d1.host_path, path);
    EXPECT_EQ(d1.read_only, 1u);
    // Not named in the key: background on and type 0xFFF are what a mount gets without options.
    EXPECT_EQ(d1.background, 1u);
    EXPECT_EQ(d1.default_type, 0xFFFu);
    EXPECT_GE(d1.root_fd, 0);

    struct Row {
        const char* options;
        int32_t boot;
        uint32_t showext, background, notypes, default_type;
        const char* saved;
    };
    // Only some characters separate options: after a space "showext" is lost, while ':' works like
    // '=' and "NoTypes=" still lets "defaulttype" follow. Names match in any case. Options that
    // state the default leave the record as it was, and 1abc comes out as 0xABC, its low twelve
    // bits.
    const Row rows[] = {
        {"bootopt=2,showext,nobackground", 2, 1, 0, 0, 0xFFF, "bootopt=2,showext,nobackground"},
        {"bootopt=2 showext", 2, 0, 1, 0, 0xFFF, "bootopt=2"},
        {"BootOpt:3,NoTypes=defaulttype=ffd", 3, 0, 1, 1, 0xFFD, "bootopt=3,notypes,defaulttype=ffd"},
        {"hideext,types,background,writeable,visible", 0, 0, 1, 0, 0xFFF, ""},
        {"defaulttype=1abc", 0, 0, 1, 0, 0xABC, "defaulttype=abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        std::unique_ptr<DeviceRecord> d = fs->ParseMount(Wharfile::MOUNT_PERSISTENT, "N", path, row.options);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->boot_option, row.boot);
        EXPECT_EQ(d->showext, row.showext);
        EXPECT_EQ(d->background, row.background);
        EXPECT_EQ(d->notypes, row.notypes);
        EXPECT_EQ(d->default_type, row.default_type);
    }
    // Saving: persistent mounts densely from mount0, later keys emptied.
    fs->Devices().AddMount(fs->ParseMount(0, "Temp", path, ""));
    // Temp was added between D1 and D2 without MOUNT_PERSISTENT, so it takes no key and no number:
    // D2 is saved as mount1.
    fs->Devices().AddMount(fs->ParseMount(Wharfile::MOUNT_PERSISTENT, "D2", path, "bootopt=2,showext,nobackground"));
    fs->SaveMounts();
    EXPECT_EQ(Key("mount0"), "D1 '" + path + "' readonly");
    EXPECT_EQ(Key("mount1"), "D2 '" + path + "' bootopt=2,showext,nobackground");
    // The model's own mount2 (D3) is emptied although it was never loaded; left behind, it would
    // follow mount1 directly and be read at the next start.
    EXPECT_EQ(Key("mount2"), "");
    // A path that must exist and does not.
    EXPECT_EQ(fs->ParseMount(Wharfile::MOUNT_MUST_EXIST, "X", "/no/such/folder", ""), nullptr);
    // Without MOUNT_MUST_EXIST a missing folder still gives a record.
    EXPECT_NE(fs->ParseMount(0, "X", "/no/such/folder", ""), nullptr);
}

TEST_F(WharfileComponentTest, MountKeysWithoutAPathOrWithAnOpenQuoteAreSkipped)
{
    const std::string path = folder.Path() + "/Data Files";
    // A name alone, a quote that is never closed and a blank value each lose their own mount but
    // do not end the reading. Only an absent key does that, so mount3 is still reached.
    Wharfile* fs = BuildWith("mount0 = \"OnlyName\"\nmount1 = \"Q '" + path + "\"\nmount2 = \"   \"\n"
                             "mount3 = \"Ok '" + path + "'\"\n");
    ASSERT_NE(fs, nullptr);
    ASSERT_EQ(fs->Devices().Mounts().size(), 1u);
    EXPECT_EQ(fs->Devices().Mounts()[0]->name, "Ok");
}

TEST_F(WharfileComponentTest, ExtensionsFileReadAndRewritten)
{
    // The colon is optional, and comma, semicolon, slash and spaces separate extensions. The last
    // three lines are dropped because their types are not three hex digits: 1234 is too long, zzz
    // is not hex and fe is too short.
    std::ofstream(folder.File("extensions.txt")) << "# comment\nffd : dat, bin\nfff txt;text/TXT2\n"
                                                    "1234 : bad\nzzz : bad\nfe : bad\n";
    Wharfile* fs = BuildWith("");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->Extensions().Primary(0xFFD), "dat");
    // Lookups ignore case in both directions: BIN finds "bin", and txt2 finds "TXT2" below.
    EXPECT_EQ(fs->Extensions().Lookup("BIN"), 0xFFDu);
    EXPECT_EQ(fs->Extensions().Primary(0xFFF), "txt");
    EXPECT_EQ(fs->Extensions().Lookup("txt2"), 0xFFFu);
    EXPECT_EQ(fs->Extensions().Lookup("bad"), riscos_time::NO_TYPE);
    ASSERT_TRUE(fs->WriteExtensionsFile());
    std::ifstream in(folder.File("extensions.txt"));
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The rewrite comes from the map, not from the old text: the user's comment and the bad lines
    // are gone, separators become commas, and TXT2 keeps its spelling.
    EXPECT_EQ(written,
              "# Mappings from RISC OS extensions to Windows extensions\n"
              "# The first Windows extension is the default when creating\n"
              "# new files from RISC OS\n"
              "\nType  Extensions\n\n"
              "ffd : dat,bin\n"
              "fff : txt,text,TXT2\n");
    // A rewrite that cannot complete leaves the file whole.
    std::filesystem::create_directory(folder.File("extensions.txt.new"));
    fs->Extensions().AddPrimary(0x123, "new");
    // The folder occupies the name the new text is first written under, so the rewrite fails
    // before it touches the old file; the added type 123 must not show up there.
    EXPECT_FALSE(fs->WriteExtensionsFile());
    std::ifstream again(folder.File("extensions.txt"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), written);
}

TEST_F(WharfileComponentTest, HostErrorsMapToFilingSystemErrors)
{
    Wharfile* fs = BuildWith("");
    ASSERT_NE(fs, nullptr);
    WharfileShared shared;
    WharfileCommand command(fs, shared);
    struct Row {
        int error;
        uint32_t mapped;
    };
    // Several errno values share one code, such as ENOENT and ENOTDIR with 4. Code 6 is the
    // fallback for values without a mapping of their own, here EIO and ENOSPC.
    const Row rows[] = {
        {0, 0},          {ENOENT, 4},  {ENOTDIR, 4},  {EACCES, 9},      {EPERM, 9},        {EROFS, 16},
        {EXDEV, 9},      {ELOOP, 9},   {EMFILE, 10},  {ENFILE, 10},     {EEXIST, 11},      {EBUSY, 13},
        {ETXTBSY, 13},   {ENOTEMPTY, 14}, {ENAMETOOLONG, 15}, {EIO, 6}, {ENOSPC, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        // Cleared in each round, or a message from an earlier row would count for this one.
        console.writes.clear();
        EXPECT_EQ(command.ErrorFromErrno(row.error), row.mapped);
        const bool reported = console.All().find("Wharfile: Unmapped error") != std::string::npos;
        EXPECT_EQ(reported, row.mapped == 6);
    }
    console.writes.clear();
    command.ErrorFromErrno(EIO);
    // The number is printed in hex and the text is the system's own for EIO, which is 5 on Linux.
    EXPECT_EQ(console.All(), "Wharfile: Unmapped error 0x5: Input/output error\n");
}

// Printer devices as the driver sees them (no scheduler answers here: the test adds the
// devices as the host's printer list would).
class PrinterDeviceTest : public WharfileDriverTest {};

TEST_F(PrinterDeviceTest, PrintersAreDevicesButNoHostPaths)
{
    struct Row {
        const char* printer;
        const char* device;
    };
    // Each replaced character gives one underscore, so a space followed by a bracket gives two.
    // The backslash stays, and the byte outside ASCII is replaced.
    for (const Row& row : {Row{"Office-Laser.2", "Office_Laser_2"}, Row{"HP LaserJet (Office)", "HP_LaserJet__Office_"},
                           Row{"a\\b\xE9", "a\\b_"}}) {
        SCOPED_TRACE(row.printer);
        EXPECT_EQ(MountTable::PrinterDeviceName(row.printer), row.device);
    }
    // Long names are cut to 127 characters.
    EXPECT_EQ(MountTable::PrinterDeviceName(std::string(200, 'p')).size(), 127u);

    BuildFs();
    auto* fs = static_cast<Wharfile*>(manager.FindComponent("Wharfile", 0)->head.owner);
    fs->Devices().AddPrinter("Office-Laser.2");
    // Op puts the command number in argument 0, so the first 0 of the list is not sent; the second
    // is the printer's index. The result in argument 1 is an offset into the data window, which
    // Text reads.
    EXPECT_EQ(Text(Op(1, 32, {0, 0}).args[1]), "Office_Laser_2");  // getprintername
    // Index 1 lies past the only printer.
    EXPECT_EQ(Op(1, 32, {0, 1}).error, 8u);
    EXPECT_EQ(Op(1, 26, {}, {{1, "office_laser_2"}}).status, 0u);  // selectdevice
    // selectfile on the printer selects the printer itself.
    EXPECT_EQ(Op(1, 24, {}, {{1, ":Office_Laser_2.$.Job"}}).status, 0u);
    const DriverResult r = Op(1, 12, {0, 0x181});  // readcat: attributes, device, block size
    EXPECT_EQ(r.args[1], 3u);
    EXPECT_EQ(r.args[2], 0x0Eu);
    EXPECT_EQ(Text(r.args[3]), "Office_Laser_2");
    EXPECT_EQ(r.args[4], 512u);
    // No file operation reaches a printer's "path".
    EXPECT_EQ(Op(1, 17, {}, {{1, ":Office_Laser_2.$.Dir"}}).error, 8u);   // mkdir
    EXPECT_EQ(Op(1, 18, {0, 0, 0, 0}, {{1, ":Office_Laser_2.$"}}).error, 8u);  // startdir
    EXPECT_EQ(Op(1, 15).error, 4u);  // remove of the printer record
    // A printer's name used as a relative host path would have made a folder in the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists("Office-Laser.2"));
}

} // namespace
