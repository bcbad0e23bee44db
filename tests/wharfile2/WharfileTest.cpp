// The host filing system driven as the RISC OS driver drives it (WharfileDriver.h):
// catalogue, directory, device and other operations on a mount without background
// ("HD") and on the same folder with background ("BG"), and the hostile-name table
// through every path operation.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <sched.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>

#include "WharfileDriver.h"

namespace {

enum : uint32_t {
    OPEN = 0, CLOSE = 1, READ = 2, WRITE = 3, GETLENGTH = 6, SETLENGTH = 7, FLUSH = 11, GETSTAMP = 35,
    SETSTAMP = 36,
    READCAT = 12, WRITECAT = 13, REMOVE = 15, RENAME = 16, MKDIR = 17, STARTDIR = 18, DIRNEXT = 19, CLOSEDIR = 20,
    DISKINFO = 21, STARTUP = 22, SHUTDOWN = 23, SELECTFILE = 24, CANONICALISE = 25, SELECTDEVICE = 26,
    GETDEVICENAME = 27, GETPARAM = 29, SETPARAM = 30, MISCOP = 31, GETPRINTERNAME = 32, ADDDEVICE = 37,
    REMOVEDEVICE = 38,
};

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

class WharfileTest : public WharfileDriverTest {
protected:
    // Runs `body` in a child process in a private mount namespace, once `mount_there` has
    // made the test's own mounts there (seen by the child alone); the child's exit status:
    // the body's result, NO_NAMESPACE when the namespace or a mount could not be made, -1
    // when the child did not exit.
    static constexpr int NO_NAMESPACE = 77;
    static int InPrivateMounts(const std::function<bool()>& mount_there, const std::function<int()>& body)
    {
        const pid_t child = fork();
        if (child == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                !mount_there())
                _exit(NO_NAMESPACE);
            _exit(body());
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    DriverResult Select(uint32_t channel, const std::string& path) { return Op(channel, SELECTFILE, {}, {{1, path}}); }
    // Selects the file and opens it; the handle, or 0 with the result's error.
    DriverResult Open(uint32_t channel, const std::string& path, uint32_t mode)
    {
        const DriverResult s = Select(channel, path);
        if (s.status != 0)
            return s;
        return Op(channel, OPEN, {0, mode});
    }
    std::string GetBuffer(uint32_t channel, uint32_t count)
    {
        Write(base + SELECT, channel);
        std::string bytes;
        for (uint32_t i = 0; i < count; i += 4) {
            const uint32_t word = Read(data + i);
            for (uint32_t b = 0; b < 4 && i + b < count; ++b)
                bytes.push_back(static_cast<char>(word >> (8 * b)));
        }
        return bytes;
    }
    std::string HostFile(const std::string& name)
    {
        std::ifstream in(top + "/mnt/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names in the mount folder that begin with the prefix.
    std::vector<std::string> Named(const std::string& prefix)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(top + "/mnt"))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    // Every name under the mount folder with its bytes and modification time.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top + "/mnt")) {
            const std::string path = entry.path().string();
            struct stat st {};
            lstat(path.c_str(), &st);
            std::string value = std::to_string(st.st_mode) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                std::to_string(st.st_mtim.tv_nsec);
            std::error_code ignored;
            if (entry.is_regular_file(ignored)) {
                std::ifstream in(path, std::ios::binary);
                value += ":" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            all[path] = value;
        }
        return all;
    }
    // The RISC OS names of a directory's entries, as startdir and dirnext give them.
    std::vector<std::string> Catalogue(uint32_t channel, const std::string& dir)
    {
        std::vector<std::string> names;
        DriverResult r = Op(channel, STARTDIR, {0, 0, 0, 0}, {{1, dir}});
        const uint32_t handle = r.args[1];
        while (r.status == 0 && r.args[1] != 0) {
            names.push_back(Text(Op(channel, READCAT, {0, 0x40}).args[2]));
            r = Op(channel, DIRNEXT, {0, handle});
        }
        return names;
    }
    static size_t OpenDescriptors()
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    }
};

TEST_F(WharfileTest, UnknownOperationsFailWithError3)
{
    BuildFs();
    EXPECT_NE(console.All().find("Wharfile host filing system 2.4\n"), std::string::npos);
    for (uint32_t op : {4u, 99u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(op);
        const DriverResult r = Op(1, op);
        EXPECT_EQ(r.status, 1u);
        EXPECT_EQ(r.error, 3u);
    }
}

TEST_F(WharfileTest, SelectFileAndReadCatOnBothMounts)
{
    BuildFs();
    struct stat st {};
    ASSERT_EQ(stat((top + "/mnt/Data,ffd").c_str(), &st), 0);
    // Centiseconds since 1900.
    const uint64_t time = (static_cast<uint64_t>(st.st_mtim.tv_sec) + 2208988800ull) * 100 +
                          static_cast<uint64_t>(st.st_mtim.tv_nsec) / 10000000;
    struct Row {
        const char* leaf;
        uint32_t attributes;
        uint32_t length;
        uint32_t type;
        const char* name;
        uint32_t block;
    };
    const Row rows[] = {
        {"Data", 14, 10, 0xFFD, "Data", 512},
        {"data", 14, 10, 0xFFD, "Data", 512},
        {"Notes", 14, 5, 0xFFF, "Notes", 512},
        {"Dir", 13, 0, 0xFFF, "Dir", 0},
        {"Locked", 5, 0, 0xFFF, "Locked", 0},
        {"Missing", 16, 0, 0, "Missing", 512},
    };
    for (const char* device : {"HD", "BG"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << device << " " << row.leaf);
            const DriverResult s = Select(3, std::string(":") + device + ".$." + row.leaf);
            EXPECT_EQ(s.status, 0u);
            EXPECT_TRUE(s.popped);
            const DriverResult r = Op(3, READCAT, {0, 0x1FF});
            ASSERT_EQ(r.status, 0u);
            EXPECT_EQ(r.args[1], 9u);
            EXPECT_EQ(r.args[2], row.attributes);
            EXPECT_EQ(r.args[3], row.length);
            if (row.attributes != 16) {
                EXPECT_EQ(r.args[4] >> 20, 0xFFFu);
                EXPECT_EQ((r.args[4] >> 8) & 0xFFF, row.type);
            }
            if (std::string(row.leaf) == "Data") {
                EXPECT_EQ(r.args[5], static_cast<uint32_t>(time));
                EXPECT_EQ(r.args[6], static_cast<uint32_t>(time));
                EXPECT_EQ(r.args[7], static_cast<uint32_t>(time >> 32));
            }
            EXPECT_EQ(Text(r.args[8]), row.name);
            EXPECT_EQ(Text(r.args[9]), device);
            EXPECT_EQ(r.args[10], row.block);
        }
        // Mask 0x7F: seven words.
        Select(3, std::string(":") + device + ".$.Data");
        EXPECT_EQ(Op(3, READCAT, {0, 0x7F}).args[1], 7u);
    }
    // A path that names no device.
    EXPECT_EQ(Select(3, ":XX.$.Data").error, 8u);
}

TEST_F(WharfileTest, DirectoriesEnumerateSortedWithoutRegardToCase)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string dir = std::string(":") + device + ".$.Dir";
        std::vector<std::string> names;
        DriverResult r = Op(4, STARTDIR, {0, 0, 0, 0}, {{1, dir}});
        ASSERT_EQ(r.status, 0u);
        const uint32_t handle = r.args[1];
        EXPECT_NE(handle, 0u);
        names.push_back(Text(Op(4, READCAT, {0, 0x40}).args[2]));
        for (int i = 0; i < 5; ++i) {
            r = Op(4, DIRNEXT, {0, handle});
            ASSERT_EQ(r.status, 0u);
            if (r.args[1] == 0)
                break;
            EXPECT_EQ(r.args[1], handle);
            names.push_back(Text(Op(4, READCAT, {0, 0x40}).args[2]));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "c"}));
        // The handle was freed at the end; closing it is no error; a further dirnext is.
        EXPECT_EQ(Op(4, CLOSEDIR, {0, handle}).status, 0u);
        EXPECT_EQ(Op(4, DIRNEXT, {0, handle}).error, 4u);
        // Skipping two entries starts at the third; skipping all gives 0 and no handle.
        r = Op(4, STARTDIR, {0, 0, 0, 2}, {{1, dir}});
        EXPECT_NE(r.args[1], 0u);
        EXPECT_EQ(Text(Op(4, READCAT, {0, 0x40}).args[2]), "c");
        EXPECT_EQ(Op(4, CLOSEDIR, {0, r.args[1]}).status, 0u);
        EXPECT_EQ(Op(4, STARTDIR, {0, 0, 0, 3}, {{1, dir}}).args[1], 0u);
        EXPECT_EQ(Op(4, STARTDIR, {0, 0, 0, 0}, {{1, std::string(":") + device + ".$.Empty"}}).args[1], 0u);
        // The handle numbers start again at 1: nothing leaked a slot.
        r = Op(4, STARTDIR, {0, 0, 0, 0}, {{1, dir}});
        EXPECT_EQ(r.args[1], 1u);
        EXPECT_EQ(Op(4, CLOSEDIR, {0, 1}).status, 0u);
        // Handles never handed out, and 300 (slot 0).
        EXPECT_EQ(Op(4, DIRNEXT, {0, 300}).error, 4u);
        EXPECT_EQ(Op(4, CLOSEDIR, {0, 300}).status, 0u);
        EXPECT_EQ(Op(4, STARTDIR, {0, 0, 0, 0}, {{1, std::string(":") + device + ".$.Nothing"}}).error, 4u);
    }
}

TEST_F(WharfileTest, CatalogueChangesReachTheHost)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        Put("mnt/Work,ffd", "work");
        // Typed load of 0xFFF: the primary extension "txt", time 2000-01-01.
        ASSERT_EQ(Select(5, d + "Work").status, 0u);
        DriverResult r = Op(5, WRITECAT, {0, 0x18, 0xFFFFFF49, 0x7947C800});
        EXPECT_EQ(r.status, 0u);
        EXPECT_TRUE(std::filesystem::exists(top + "/mnt/Work.txt"));
        struct stat st {};
        stat((top + "/mnt/Work.txt").c_str(), &st);
        EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
        // Rename never replaces; a fresh name works.
        // (the suffix ".txt" goes with the record: "Notes" becomes "Notes.txt", which exists)
        EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "Notes"}}).error, 11u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "Dir.Moved"}}).status, 0u);
        EXPECT_TRUE(std::filesystem::exists(top + "/mnt/Dir/Moved.txt"));
        // Remove it; removing a missing file gives 4.
        ASSERT_EQ(Select(5, d + "Dir.Moved").status, 0u);
        EXPECT_EQ(Op(5, REMOVE).status, 0u);
        EXPECT_FALSE(std::filesystem::exists(top + "/mnt/Dir/Moved.txt"));
        ASSERT_EQ(Select(5, d + "Dir.Moved").status, 0u);
        EXPECT_EQ(Op(5, REMOVE).error, 4u);
        // Directories: make, fail to make again, remove when empty only.
        EXPECT_EQ(Op(5, MKDIR, {}, {{1, d + "New"}}).status, 0u);
        EXPECT_TRUE(std::filesystem::is_directory(top + "/mnt/New"));
        EXPECT_EQ(Op(5, MKDIR, {}, {{1, d + "New"}}).error, 11u);
        Select(5, d + "Dir");
        EXPECT_EQ(Op(5, REMOVE).error, 14u);
        Select(5, d + "New");
        EXPECT_EQ(Op(5, REMOVE).status, 0u);
        EXPECT_FALSE(std::filesystem::exists(top + "/mnt/New"));
        // writecat on a missing file: 4.
        Select(5, d + "Missing");
        EXPECT_EQ(Op(5, WRITECAT, {0, 0x10, 0x8000}).error, 4u);
    }
}

TEST_F(WharfileTest, DeviceOperations)
{
    BuildFs();
    struct Row {
        const char* name;
        const char* canonical;  // "" and error 8 when not found
    };
    for (const Row& row : {Row{"0", "HD"}, Row{"1", "BG"}, Row{"hd", "HD"}, Row{"Bg", "BG"}, Row{"2", ""},
                           Row{"XX", ""}}) {
        SCOPED_TRACE(row.name);
        const DriverResult r = Op(6, CANONICALISE, {}, {{1, row.name}, {2, ""}});
        EXPECT_EQ(r.error, row.canonical[0] == '\0' ? 8u : 0u);
        EXPECT_EQ(Text(r.args[1]), row.canonical);
        EXPECT_EQ(Text(r.args[2]), "");
    }
    EXPECT_EQ(Text(Op(6, GETDEVICENAME, {0, 1}).args[1]), "BG");
    EXPECT_EQ(Op(6, GETDEVICENAME, {0, 2}).error, 8u);
    EXPECT_EQ(Op(6, GETPRINTERNAME, {0, 0}).error, 8u);
    EXPECT_EQ(Op(6, SELECTDEVICE, {}, {{1, "XX"}}).error, 8u);
    EXPECT_EQ(Op(6, GETPARAM, {0, 4}).error, 4u);  // no current device
    EXPECT_EQ(Op(6, SELECTDEVICE, {}, {{1, "HD"}}).status, 0u);
    EXPECT_EQ(Op(6, SETPARAM, {0, 4, 2}).status, 0u);
    EXPECT_EQ(Op(6, GETPARAM, {0, 4}).args[1], 2u);
    EXPECT_EQ(Op(6, GETPARAM, {0, 3}).error, 4u);
    // diskinfo against statvfs of the mount.
    struct statvfs info {};
    ASSERT_EQ(statvfs((top + "/mnt").c_str(), &info), 0);
    const DriverResult d = Op(6, DISKINFO);
    ASSERT_EQ(d.status, 0u);
    const uint64_t total = uint64_t{d.args[2]} << 32 | d.args[1];
    EXPECT_EQ(total, uint64_t{info.f_blocks} * info.f_frsize);
    // startup asks before quitting until shutdown; a reset forgets it.
    EXPECT_EQ(machine->QueryQuit(), 1);
    const DriverResult s = Op(6, STARTUP);
    EXPECT_EQ(s.args[1], 1u);
    EXPECT_EQ(s.args[2], 0u);
    EXPECT_EQ(machine->QueryQuit(), 0);
    Op(6, SHUTDOWN);
    EXPECT_EQ(machine->QueryQuit(), 1);
    Op(6, STARTUP);
    machine->Reset();
    Write(base + MASK, 1);
    EXPECT_EQ(machine->QueryQuit(), 1);
}

TEST_F(WharfileTest, AddDeviceOnlyInsideAConfiguredMount)
{
    BuildFs();
    struct Row {
        std::string name, path;
        uint32_t error;
    };
    const Row rows[] = {
        {"Sub", top + "/mnt/Dir", 0},
        {"sub", top + "/mnt/Dir", 11},  // the name exists
        {"Out", top + "/outside", 9},
        {"Out2", top + "/mnt/out", 9},  // a symlink out
        {"Sib", top + "/mnt2", 9},
        {"Up", top + "/mnt/../outside", 9},
        {"None", top + "/mnt/Nothing", 4},
        {std::string(256, 'n'), top + "/mnt/Dir", 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.substr(0, 20));
        EXPECT_EQ(Op(7, ADDDEVICE, {0, 0}, {{2, row.name}, {3, row.path}, {4, ""}}).error, row.error);
    }
    EXPECT_EQ(Text(Op(7, GETDEVICENAME, {0, 2}).args[1]), "Sub");
    EXPECT_EQ(Op(7, GETDEVICENAME, {0, 3}).error, 8u);
    Select(7, ":Sub.$.B");
    EXPECT_EQ(Op(7, READCAT, {0, 0x02}).args[2], 2u);
    EXPECT_EQ(Op(7, REMOVEDEVICE, {0, 1}, {{2, "SUB"}}).status, 0u);
    EXPECT_EQ(Op(7, GETDEVICENAME, {0, 2}).error, 8u);
    EXPECT_EQ(Op(7, REMOVEDEVICE, {0, 1}, {{2, "Sub"}}).error, 4u);
}

TEST_F(WharfileTest, MiscOpOpensTheHostFileAsOneArgument)
{
    const std::string bin = folder.Path() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string record = folder.Path() + "/opened.txt";
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" << record << "'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0755);
    Put("mnt/It's $(echo) a name,fff", "q");
    const std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    BuildFs();
    const DriverResult r = Op(8, MISCOP, {0, 0, 2}, {{1, ":BG.$.It's\xA0" "<(echo)\xA0" "a\xA0" "name"}});
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(r.status, 0u);
    std::ifstream in(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "[" + top + "/mnt/It's $(echo) a name,fff]\n");
    EXPECT_EQ(Op(8, MISCOP, {0, 0, 2}, {{1, ":BG.$.Missing"}}).error, 4u);
    EXPECT_EQ(Op(8, MISCOP, {0, 0, 7}, {{1, ":BG.$.Data"}}).error, 3u);
}

TEST_F(WharfileTest, HostileNamesFailInEveryPathOperation)
{
    BuildFs();
    const std::map<std::string, std::string> before = Outside();
    std::string long_path = ":HD.$";
    while (long_path.size() < 5000)
        long_path += ".abcdefghij";
    const std::vector<std::string> hostile = {
        "..", "//", "/etc", ":HD.$.//.x", ":HD.$.//.outside.secret", ":HD.$.//.mnt2.x", ":HD.$.//.mnt,fff",
        ":HD.$2.x", ":HD.$.a\x01" "b", ":HD.$." + std::string(256, 'a'), long_path, ":HD.$.out.secret",
        ":HD.$.outfile", ":BG.$.//.outside.secret", ":BG.$.out.secret",
    };
    for (const std::string& path : hostile) {
        SCOPED_TRACE(path.substr(0, 40));
        // selectfile finds nothing there (or refuses the path); whatever it selected
        // cannot then be changed.
        const DriverResult s = Select(9, path);
        if (s.status == 0) {
            EXPECT_EQ(Op(9, READCAT, {0, 0x01}).args[2], 0x10u);
            EXPECT_NE(Op(9, WRITECAT, {0, 0x18, 0xFFFFFD49, 0}).status, 0u);
            EXPECT_NE(Op(9, REMOVE).status, 0u);
        }
        EXPECT_NE(Op(9, MKDIR, {}, {{1, path}}).status, 0u);
        EXPECT_NE(Op(9, MKDIR, {}, {{1, path + ".sub"}}).status, 0u);
        EXPECT_NE(Op(9, STARTDIR, {0, 0, 0, 0}, {{1, path}}).status, 0u);
        EXPECT_NE(Op(9, MISCOP, {0, 0, 2}, {{1, path}}).status, 0u);
        ASSERT_EQ(Select(9, ":HD.$.Notes").status, 0u);
        EXPECT_NE(Op(9, RENAME, {}, {{1, path + ".sub"}}).status, 0u);
        EXPECT_NE(Op(9, ADDDEVICE, {0, 0}, {{2, "Evil"}, {3, path}, {4, ""}}).status, 0u);
    }
    EXPECT_TRUE(std::filesystem::exists(top + "/mnt/Notes.txt"));
    EXPECT_EQ(Outside(), before);
}

// A file open on one channel can be neither removed nor renamed from another (13, a
// sharing violation), on both mounts; it keeps its name and bytes, and once closed it
// can be renamed and removed.
TEST_F(WharfileTest, AnOpenFileIsNeitherRemovedNorRenamed)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        const DriverResult o = Open(6, d + "Data", 1);
        ASSERT_EQ(o.status, 0u);
        ASSERT_EQ(Select(5, d + "Data").status, 0u);
        EXPECT_EQ(Op(5, REMOVE).error, 13u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "Moved"}}).error, 13u);
        EXPECT_EQ(HostFile("Data,ffd"), "data bytes");
        EXPECT_FALSE(std::filesystem::exists(top + "/mnt/Moved.dat"));
        ASSERT_EQ(Op(6, CLOSE, {0, o.args[1]}).status, 0u);
        ASSERT_EQ(Select(5, d + "Data").status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "Moved"}}).status, 0u);
        EXPECT_EQ(HostFile("Moved.dat"), "data bytes");
        ASSERT_EQ(Select(5, d + "Moved").status, 0u);
        EXPECT_EQ(Op(5, REMOVE).status, 0u);
        EXPECT_FALSE(std::filesystem::exists(top + "/mnt/Moved.dat"));
        std::ofstream(top + "/mnt/Data,ffd", std::ios::binary) << "data bytes";
    }
}

// Names in the mount that lead out of it (symlinks to a file and a folder outside, with
// the host names a new file or a rename would take) are never written through: opening
// to create, renaming onto them and making a folder there all fail, on both mounts, and
// nothing outside the mount changes.
TEST_F(WharfileTest, NoNewNameIsMadeThroughALinkThatLeadsOut)
{
    std::filesystem::create_symlink("../outside/secret", top + "/mnt/Evil,fff");
    std::filesystem::create_symlink("../outside/secret", top + "/mnt/Moved,ffd");
    std::filesystem::create_symlink("../outside/made", top + "/mnt/Dangling,fff");
    std::filesystem::create_directory_symlink("../outside", top + "/mnt/Away");
    BuildFs();
    const std::map<std::string, std::string> before = Outside();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        for (const char* leaf : {"Evil", "Dangling"}) {
            SCOPED_TRACE(leaf);
            const DriverResult o = Open(9, d + leaf, 1);
            EXPECT_NE(o.status, 0u);
            if (o.status == 0)
                Op(9, CLOSE, {0, o.args[1]});
        }
        ASSERT_EQ(Select(9, d + "Data").status, 0u);
        EXPECT_NE(Op(9, RENAME, {}, {{1, d + "Moved"}}).status, 0u);
        EXPECT_NE(Op(9, MKDIR, {}, {{1, d + "Away"}}).status, 0u);
        EXPECT_NE(Op(9, MKDIR, {}, {{1, d + "Away.sub"}}).status, 0u);
        EXPECT_NE(Op(9, RENAME, {}, {{1, d + "Away.Data"}}).status, 0u);
        EXPECT_EQ(Outside(), before);
    }
    EXPECT_EQ(HostFile("Data,ffd"), "data bytes");
}

TEST_F(WharfileTest, ASecondStartWhileTheWorkerRunsIsRefused)
{
    BuildFs();
    // A background command waiting to be popped: a new start runs with the message.
    Write(base + SELECT, 10);
    Select(10, ":BG.$.Data");
    console.writes.clear();
    Write(base + ARG, SELECTFILE);
    Write(base + START, 1);
    EXPECT_EQ(Read(base + STATUS), 2u);
    // Until the message arrives the command is phase 2 or waiting: started again, it
    // either is refused (status 1, error 6) or runs; the console says so either way.
    Write(base + START, 1);
    EXPECT_NE(console.All().find("Wharfile: cmd sequence error\n"), std::string::npos);
    WaitUntil(
        [&] {
            Dispatch();
            return PoduleIrq() != 0;
        },
        std::chrono::milliseconds(1));
    while (Read(base + COMPLETION) != 0) {
    }
}

// Eight channels at once on the background mount, each looping selectfile, readcat,
// startdir, dirnext and closedir on shared names; the workers run side by side.
TEST_F(WharfileTest, EightChannelsShareNamesOnABackgroundMount)
{
    BuildFs();
    constexpr uint32_t CHANNELS = 8;
    uint32_t handles[CHANNELS] = {};
    // Starts one command on each channel, then collects every tag.
    const auto step = [&](auto arguments_of) {
        uint32_t background = 0;
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            Write(base + SELECT, 20 + c);
            std::vector<uint32_t> args = arguments_of(c);
            for (uint32_t i = 0; i < args.size(); ++i)
                Write(base + ARG + 4 * i, args[i]);
            Write(base + TAG, 20 + c);
            Write(base + START, 1);
            if (Read(base + STATUS) == 2)
                ++background;
        }
        WaitUntil(
            [&] {
                Dispatch();
                while (background > 0 && PoduleIrq() != 0) {
                    const uint32_t tag = Read(base + COMPLETION);
                    EXPECT_GE(tag, 20u);
                    --background;
                }
                return background == 0;
            },
            std::chrono::milliseconds(1));
        EXPECT_EQ(background, 0u);
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            Write(base + SELECT, 20 + c);
            EXPECT_EQ(Read(base + STATUS), 0u) << "channel " << 20 + c << " error " << Read(base + ERROR);
        }
    };
    // The paths sit in each channel's buffer at 0x1000 (data, 0x1100 (folder).
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        Write(base + SELECT, 20 + c);
        const std::string file = c % 2 == 0 ? ":BG.$.Data" : ":BG.$.Dir.B";
        const std::string dir = ":BG.$.Dir";
        for (size_t i = 0; i <= file.size(); ++i)
            Write(data + 0x1000 + static_cast<uint32_t>(i), i < file.size() ? file[i] : 0, 1);
        for (size_t i = 0; i <= dir.size(); ++i)
            Write(data + 0x1100 + static_cast<uint32_t>(i), i < dir.size() ? dir[i] : 0, 1);
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        step([](uint32_t) { return std::vector<uint32_t>{SELECTFILE, 0x1000, 0x1000 + 20}; });
        step([](uint32_t) { return std::vector<uint32_t>{READCAT, 0x03}; });
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            Write(base + SELECT, 20 + c);
            EXPECT_EQ(Read(base + ARG + 8), 14u);
            EXPECT_EQ(Read(base + ARG + 12), c % 2 == 0 ? 10u : 2u);
        }
        step([](uint32_t) { return std::vector<uint32_t>{STARTDIR, 0x1100, 0x1100 + 9, 1}; });
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            Write(base + SELECT, 20 + c);
            handles[c] = Read(base + ARG + 4);
            EXPECT_NE(handles[c], 0u);
        }
        step([&](uint32_t c) { return std::vector<uint32_t>{DIRNEXT, handles[c]}; });
        step([&](uint32_t c) { return std::vector<uint32_t>{CLOSEDIR, handles[c]}; });
    }
}

// Every operation that makes a name refuses (11) when any host object already answers to
// that RISC OS name: the exact name, another case, a typed suffix or a mapped extension,
// so that nothing it makes can hide an object the guest could see before. A rename that
// changes only the case of its own name goes ahead.
TEST_F(WharfileTest, NoNewNameHidesAnObjectThatAnswersToIt)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        Put("mnt/Work,ffd", "work");
        struct Row {
            const char* what;
            uint32_t op;
            const char* name;
        };
        const Row rows[] = {
            {"rename onto a mapped extension", RENAME, "Notes"},
            {"rename onto a typed suffix in another case", RENAME, "data"},
            {"rename onto a folder", RENAME, "DIR"},
            {"rename onto a typed suffix in another folder", RENAME, "Dir.b"},
            {"mkdir beside a typed suffix", MKDIR, "data"},
            {"mkdir beside a mapped extension", MKDIR, "notes"},
            {"mkdir onto a folder in another case", MKDIR, "dir"},
        };
        const std::map<std::string, std::string> before = Snapshot();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            if (row.op == RENAME) {
                ASSERT_EQ(Select(5, d + "Work").status, 0u);
            }
            const DriverResult r = Op(5, row.op, {}, {{1, d + row.name}});
            EXPECT_EQ(r.status, 1u);
            EXPECT_EQ(r.error, 11u);
            EXPECT_EQ(Snapshot(), before);
        }
        // A file made after selectfile found nothing: opening to create refuses, and
        // makes nothing beside it.
        for (const char* late : {"Late.txt", "Late,fff", "LATE"}) {
            SCOPED_TRACE(late);
            ASSERT_EQ(Select(5, d + "Late").status, 0u);
            Put(std::string("mnt/") + late, "late");
            const std::map<std::string, std::string> made = Snapshot();
            const DriverResult r = Op(5, OPEN, {0, 1});
            EXPECT_EQ(r.error, 11u);
            EXPECT_EQ(Snapshot(), made);
            std::filesystem::remove(top + "/mnt/" + late);
        }
        // The case of its own name: renamed.
        ASSERT_EQ(Select(5, d + "Work").status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "WORK"}}).status, 0u);
        EXPECT_EQ(Named("WORK"), (std::vector<std::string>{"WORK,ffd"}));
        EXPECT_TRUE(Named("Work").empty());
        std::filesystem::remove(top + "/mnt/WORK,ffd");
    }
}

// A mount marked read-only takes no change: every operation that would change the host
// answers RISC OS's protected-disc error (16) and the tree stays as it was, bytes and
// times; reading, listing and a read handle still work.
TEST_F(WharfileTest, AReadOnlyMountRefusesEveryChange)
{
    BuildFs("mount2 = \"RO '" + top + "/mnt' readonly,nobackground\"\nmount3 = \"RB '" + top +
            "/mnt' readonly,background\"\n");
    constexpr uint32_t PROTECTED = 16;
    for (const char* device : {"RO", "RB"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        const std::map<std::string, std::string> before = Snapshot();
        // A read handle: reads work, nothing through it changes the file.
        const DriverResult o = Open(6, d + "Data", 0);
        ASSERT_EQ(o.status, 0u);
        const uint32_t handle = o.args[1];
        EXPECT_EQ(Op(6, READ, {0, handle, 0, 100}).args[1], 10u);
        EXPECT_EQ(GetBuffer(6, 10), "data bytes");
        struct Row {
            const char* what;
            std::function<DriverResult()> run;
        };
        const Row rows[] = {
            {"open to write", [&] { return Open(7, d + "Data", 1); }},
            {"open to create (save)", [&] { return Open(7, d + "Saved", 1); }},
            {"write", [&] { return Op(6, WRITE, {0, handle, 0, 4}); }},
            {"set length", [&] { return Op(6, SETLENGTH, {0, handle, 2}); }},
            {"set stamp", [&] { return Op(6, SETSTAMP, {0, handle, 0xFFF12349, 0x7947C800}); }},
            {"remove", [&] { Select(7, d + "Data"); return Op(7, REMOVE); }},
            {"remove a folder", [&] { Select(7, d + "Empty"); return Op(7, REMOVE); }},
            {"rename", [&] { Select(7, d + "Data"); return Op(7, RENAME, {}, {{1, d + "Moved"}}); }},
            {"mkdir", [&] { return Op(7, MKDIR, {}, {{1, d + "New"}}); }},
            {"set attributes", [&] { Select(7, d + "Data"); return Op(7, WRITECAT, {0, 0x01, 0x03}); }},
            {"set type", [&] { Select(7, d + "Data"); return Op(7, WRITECAT, {0, 0x18, 0xFFF12349, 0x7947C800}); }},
            {"set load and exec", [&] { Select(7, d + "Notes"); return Op(7, WRITECAT, {0, 0x18, 0x8000, 0x8000}); }},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            const DriverResult r = row.run();
            EXPECT_EQ(r.status, 1u);
            EXPECT_EQ(r.error, PROTECTED);
            EXPECT_EQ(Snapshot(), before);
        }
        // Closing the last handle writes no type or time back.
        EXPECT_EQ(Op(6, CLOSE, {0, handle}).status, 0u);
        EXPECT_EQ(Snapshot(), before);
        // The catalogue shows every object without write access; listing still works.
        Select(7, d + "Data");
        EXPECT_EQ(Op(7, READCAT, {0, 0x01}).args[2], 6u);
        Select(7, d + "Dir");
        EXPECT_EQ(Op(7, READCAT, {0, 0x01}).args[2], 5u);
        const DriverResult dir = Op(7, STARTDIR, {0, 0, 0, 0}, {{1, d + "Dir"}});
        ASSERT_NE(dir.args[1], 0u);
        EXPECT_EQ(Op(7, CLOSEDIR, {0, dir.args[1]}).status, 0u);
    }
}

// A device the guest adds inside a read-only mount is read-only too (unless a writable
// mount of the model holds the folder as well): "adddevice" is no way round the mark.
TEST_F(WharfileTest, ADeviceAddedInsideAReadOnlyMountIsReadOnly)
{
    std::filesystem::create_directories(top + "/mnt2/Sub");
    Put("mnt2/Sub/Kept,fff", "kept");
    BuildFs("mount2 = \"RO '" + top + "/mnt2' readonly,nobackground\"\n");
    const std::map<std::string, std::string> before = Outside();
    ASSERT_EQ(Op(7, ADDDEVICE, {0, 0}, {{2, "Inner"}, {3, top + "/mnt2/Sub"}, {4, "writeable"}}).status, 0u);
    EXPECT_EQ(Op(7, MKDIR, {}, {{1, ":Inner.$.New"}}).error, 16u);
    EXPECT_EQ(Open(7, ":Inner.$.Made", 1).error, 16u);
    EXPECT_EQ(Open(7, ":Inner.$.Kept", 1).error, 16u);
    ASSERT_EQ(Select(7, ":Inner.$.Kept").status, 0u);
    EXPECT_EQ(Op(7, REMOVE).error, 16u);
    EXPECT_EQ(Outside(), before);
    // Inside a writable mount of the model a device added by the guest is writable.
    ASSERT_EQ(Op(7, ADDDEVICE, {0, 0}, {{2, "Sub"}, {3, top + "/mnt/Dir"}, {4, ""}}).status, 0u);
    EXPECT_EQ(Op(7, MKDIR, {}, {{1, ":Sub.$.New"}}).status, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(top + "/mnt/Dir/New"));
}

// A leaf the host cannot hold gives "too long" (15) in every operation that names it,
// never "bad name" (8): a file leaf of 252 to 255 bytes, which its type suffix takes
// past the host's 255, as well as any leaf of 256 bytes or more (no host name can
// answer to it, so even selectfile refuses it), and a path too long as a whole.
TEST_F(WharfileTest, EveryLeafTooLongForTheHostGivesTooLong)
{
    BuildFs();
    std::string long_path = ":HD.$";
    while (long_path.size() < 5000)
        long_path += ".abcdefghij";
    for (size_t length : {252u, 253u, 255u, 256u, 257u, 300u, 1000u, 5000u}) {
        const std::string leaf(length, 'q');
        for (const char* device : {"HD", "BG"}) {
            SCOPED_TRACE(testing::Message() << device << " " << length);
            const std::string path = std::string(":") + device + ".$." + leaf;
            const DriverResult s = Select(3, path);
            if (length <= 255) {
                ASSERT_EQ(s.status, 0u);
                EXPECT_EQ(Op(3, OPEN, {0, 1}).error, 15u);
            } else {
                EXPECT_EQ(s.error, 15u);
                EXPECT_EQ(Op(3, MKDIR, {}, {{1, path}}).error, 15u);
                EXPECT_EQ(Op(3, MKDIR, {}, {{1, path + ".sub"}}).error, 15u);
                EXPECT_EQ(Op(3, STARTDIR, {0, 0, 0, 0}, {{1, path}}).error, 15u);
            }
            // "Notes" carries its ".txt" to the new name.
            ASSERT_EQ(Select(3, std::string(":") + device + ".$.Notes").status, 0u);
            EXPECT_EQ(Op(3, RENAME, {}, {{1, path}}).error, 15u);
        }
    }
    EXPECT_EQ(Select(3, long_path).error, 15u);
    EXPECT_EQ(Op(3, MKDIR, {}, {{1, long_path}}).error, 15u);
    EXPECT_TRUE(Named("q").empty());
    EXPECT_TRUE(std::filesystem::exists(top + "/mnt/Notes.txt"));
}

// The guest may go on writing a channel's buffer while its background command runs (a
// processor writes it through the page pointer the bus handed it). Strings that end at
// the buffer's last byte, whose terminator a guest thread keeps rewriting: each command
// either refuses its string at the start (error 6) or works on the string as it was
// then, and never reads past the buffer (run under AddressSanitizer, a read past it
// stops the test).
TEST_F(WharfileTest, ARacingGuestCannotMakeAStringArgumentRunPastTheBuffer)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the guest thread races the copy on purpose (a guest on the emulation thread cannot)";
#endif
    BuildFs();
    constexpr uint32_t CHANNEL = 16;
    constexpr uint32_t LAST = 16384 - 1;  // the buffer's last byte
    Write(base + SELECT, CHANNEL);
    uint8_t* last_page = bus->WriteHook(bus, (data + 0x3000) >> 12);
    ASSERT_NE(last_page, nullptr);
    // The string's characters end just before the last byte, the racer's.
    const auto put_at_end = [&](const std::string& text) {
        const uint32_t at = LAST - static_cast<uint32_t>(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            Write(data + at + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]), 1);
        return at;
    };
    // One round of the four commands, each on a string that ends at the last byte. A
    // command that works must have worked on the whole string as written; otherwise it
    // refused the string at the start with error 6.
    enum Expect { WHOLE, CUT, EITHER };
    const auto tally = [](const DriverResult& r, Expect expect) {
        EXPECT_TRUE(r.popped || r.status == 1);
        if (r.status != 0 && r.error != 6)
            ADD_FAILURE() << "status " << r.status << " error " << r.error;
        if (expect != EITHER) {
            EXPECT_EQ(r.status, expect == WHOLE ? 0u : 1u);
        }
        return r.status == 0;
    };
    const auto round = [&](Expect expect) {
        // selectfile: Data, whatever the terminator does later.
        if (tally(Op(CHANNEL, SELECTFILE, {0, put_at_end(":BG.$.Data")}), expect)) {
            const DriverResult r = Op(CHANNEL, READCAT, {0, 0x03});
            EXPECT_EQ(r.args[2], 14u);
            EXPECT_EQ(r.args[3], 10u);
        }
        // startdir: the first entry of Dir.
        if (tally(Op(CHANNEL, STARTDIR, {0, put_at_end(":BG.$.Dir"), 0, 0}), expect)) {
            const uint32_t handle = Read(base + ARG + 4);
            EXPECT_NE(handle, 0u);
            EXPECT_EQ(Text(Op(CHANNEL, READCAT, {0, 0x40}).args[2]), "a");
            EXPECT_EQ(Op(CHANNEL, CLOSEDIR, {0, handle}).status, 0u);
        }
        // mkdir: Dir.New and nothing else.
        if (tally(Op(CHANNEL, MKDIR, {0, put_at_end(":BG.$.Dir.New")}), expect)) {
            EXPECT_TRUE(std::filesystem::is_directory(top + "/mnt/Dir/New"));
            EXPECT_EQ(Op(CHANNEL, SELECTFILE, {}, {{1, ":BG.$.Dir.New"}}).status, 0u);
            EXPECT_EQ(Op(CHANNEL, REMOVE).status, 0u);
        }
        // rename: Data to Moved, then back by a string the racer cannot reach.
        EXPECT_EQ(Op(CHANNEL, SELECTFILE, {}, {{1, ":BG.$.Data"}}).status, 0u);
        if (tally(Op(CHANNEL, RENAME, {0, put_at_end(":BG.$.Moved"), 0}), expect)) {
            EXPECT_TRUE(std::filesystem::exists(top + "/mnt/Moved,ffd"));
            EXPECT_EQ(Op(CHANNEL, SELECTFILE, {}, {{1, ":BG.$.Moved"}}).status, 0u);
            EXPECT_EQ(Op(CHANNEL, RENAME, {}, {{1, ":BG.$.Data"}}).status, 0u);
        }
    };
    // Still: a whole string works, a cut one is refused.
    last_page[LAST & 0xFFF] = 0;
    round(WHOLE);
    last_page[LAST & 0xFFF] = 'x';
    round(CUT);
    // The guest thread flips the terminator; stopped however the test ends.
    struct Racer {
        std::atomic<bool> stop{false};
        std::thread thread;
        ~Racer()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } racer;
    racer.thread = std::thread([&racer, last_page] {
        std::atomic_ref<uint8_t> terminator(last_page[LAST & 0xFFF]);
        while (!racer.stop.load(std::memory_order_relaxed)) {
            terminator.store('x', std::memory_order_relaxed);
            terminator.store(0, std::memory_order_relaxed);
        }
    });
    for (int n = 0; n < 150; ++n) {
        SCOPED_TRACE(n);
        round(EITHER);
    }
    racer.stop = true;
    racer.thread.join();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(top + "/mnt"))
        names.push_back(entry.path().filename().string());
    for (const auto& entry : std::filesystem::directory_iterator(top + "/mnt/Dir"))
        names.push_back("Dir/" + entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Data,ffd", "Dir", "Dir/B,fff", "Dir/a,fff", "Dir/c,fff", "Empty",
                                                "Locked", "Notes.txt", "out", "outfile"}));
}

} // namespace

TEST_F(WharfileTest, FilesOpenWriteReadAndClose)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        const std::string leaf = std::string("Fresh") + device;
        // Reading a missing file: 4, nothing made.
        EXPECT_EQ(Open(7, d + leaf, 0).error, 4u);
        EXPECT_TRUE(Named(leaf).empty());
        // Read and write creates it with the default type's suffix; the last close
        // names it by the type's primary extension.
        DriverResult r = Open(7, d + leaf, 1);
        ASSERT_EQ(r.status, 0u);
        const uint32_t handle = r.args[1];
        EXPECT_GE(handle, 1u);
        EXPECT_LE(handle, 255u);
        EXPECT_EQ(Named(leaf), (std::vector<std::string>{leaf + ",fff"}));
        PutBuffer(7, "hello, host");
        r = Op(7, WRITE, {0, handle, 0, 11});
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.args[1], 11u);
        // Writing 0 bytes succeeds with 0.
        r = Op(7, WRITE, {0, handle, 5, 0});
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.args[1], 0u);
        PutBuffer(7, "HOST");
        EXPECT_EQ(Op(7, WRITE, {0, handle, 7, 4}).args[1], 4u);
        EXPECT_EQ(Op(7, GETLENGTH, {0, handle}).args[1], 11u);
        EXPECT_EQ(Op(7, FLUSH, {0, handle}).status, 0u);
        EXPECT_EQ(HostFile(leaf + ",fff"), "hello, HOST");
        r = Op(7, READ, {0, handle, 2, 100});
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.args[1], 9u);
        EXPECT_EQ(GetBuffer(7, 9), "llo, HOST");
        // Past the end: 0 bytes.
        EXPECT_EQ(Op(7, READ, {0, handle, 50, 10}).args[1], 0u);
        EXPECT_EQ(Op(7, SETLENGTH, {0, handle, 5}).status, 0u);
        EXPECT_EQ(Op(7, GETLENGTH, {0, handle}).args[1], 5u);
        EXPECT_EQ(HostFile(leaf + ",fff"), "hello");
        EXPECT_EQ(Op(7, SETLENGTH, {0, handle, 20000}).status, 0u);
        // A read of 20,000 bytes gives at most 16,384.
        r = Op(7, READ, {0, handle, 0, 20000});
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.args[1], 16384u);
        EXPECT_EQ(Op(7, CLOSE, {0, handle}).status, 0u);
        EXPECT_EQ(Named(leaf), (std::vector<std::string>{leaf + ".txt"}));
        EXPECT_EQ(HostFile(leaf + ".txt").size(), 20000u);
        // The handle is gone: every handle operation gives 12.
        for (uint32_t op : {CLOSE, READ, WRITE, GETLENGTH, SETLENGTH, FLUSH, GETSTAMP, SETSTAMP}) {
            SCOPED_TRACE(op);
            EXPECT_EQ(Op(7, op, {0, handle, 0, 1}).error, 12u);
            EXPECT_EQ(Op(7, op, {0, 300, 0, 1}).error, 12u);
        }
        // A directory search handle is no file handle.
        r = Op(7, STARTDIR, {0, 0, 0, 0}, {{1, d + "Dir"}});
        ASSERT_NE(r.args[1], 0u);
        const uint32_t search = r.args[1];
        EXPECT_EQ(Op(7, READ, {0, search, 0, 10}).error, 12u);
        EXPECT_EQ(Op(7, CLOSE, {0, search}).error, 12u);
        EXPECT_EQ(Op(7, CLOSEDIR, {0, search}).status, 0u);
        // A directory does not open as a file.
        EXPECT_NE(Open(7, d + "Dir", 0).status, 0u);
    }
}

TEST_F(WharfileTest, OpenHandlesShareAsTheirModesAllow)
{
    BuildFs();
    struct Row {
        uint32_t first, second, error;
    };
    for (const char* device : {"HD", "BG"}) {
        for (const Row& row : {Row{0, 0, 0}, Row{0, 1, 13}, Row{1, 0, 13}, Row{1, 1, 13}}) {
            SCOPED_TRACE(testing::Message() << device << " " << row.first << " then " << row.second);
            const std::string path = std::string(":") + device + ".$.Data";
            const DriverResult a = Open(8, path, row.first);
            ASSERT_EQ(a.status, 0u);
            const DriverResult b = Open(9, path, row.second);
            EXPECT_EQ(b.error, row.error);
            if (b.status == 0) {
                EXPECT_EQ(Op(9, CLOSE, {0, b.args[1]}).status, 0u);
            }
            EXPECT_EQ(Op(8, CLOSE, {0, a.args[1]}).status, 0u);
            // All closed: a writer may open again.
            const DriverResult c = Open(9, path, 1);
            EXPECT_EQ(c.status, 0u);
            EXPECT_EQ(Op(9, CLOSE, {0, c.args[1]}).status, 0u);
        }
    }
    // Closed, it carries its type's primary extension; the bytes are untouched.
    EXPECT_EQ(HostFile("Data.dat"), "data bytes");
}

TEST_F(WharfileTest, HandlesRunOutAtTwoHundredAndFiftyFive)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string path = std::string(":") + device + ".$.Data";
        const size_t before = OpenDescriptors();
        std::vector<uint32_t> handles;
        for (int i = 0; i < 255; ++i) {
            const DriverResult r = Open(10, path, 0);
            ASSERT_EQ(r.status, 0u) << i;
            handles.push_back(r.args[1]);
        }
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(handles.front(), 1u);
        EXPECT_EQ(handles.back(), 255u);
        EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
        EXPECT_EQ(OpenDescriptors(), before + 255);
        const DriverResult full = Open(10, path, 0);
        EXPECT_EQ(full.status, 1u);
        EXPECT_EQ(full.error, 10u);
        EXPECT_EQ(OpenDescriptors(), before + 255);
        for (uint32_t handle : handles)
            ASSERT_EQ(Op(10, CLOSE, {0, handle}).status, 0u);
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST_F(WharfileTest, ALargeFileWrittenInPiecesReadsBackEqual)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string leaf = std::string("Large") + device;
        std::string bytes(100 * 1024, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        const DriverResult o = Open(11, std::string(":") + device + ".$." + leaf, 1);
        ASSERT_EQ(o.status, 0u);
        const uint32_t handle = o.args[1];
        // Pieces of uneven sizes, the largest the whole buffer.
        const size_t sizes[] = {1, 1000, 16384, 5000, 16383, 12000};
        size_t at = 0;
        for (size_t n = 0; at < bytes.size(); ++n) {
            const size_t size = std::min(sizes[n % 6], bytes.size() - at);
            PutBuffer(11, bytes.substr(at, size));
            const DriverResult w =
                Op(11, WRITE, {0, handle, static_cast<uint32_t>(at), static_cast<uint32_t>(size)});
            ASSERT_EQ(w.status, 0u);
            ASSERT_EQ(w.args[1], size);
            at += size;
        }
        EXPECT_EQ(Op(11, GETLENGTH, {0, handle}).args[1], bytes.size());
        std::string back;
        while (back.size() < bytes.size()) {
            const DriverResult r = Op(11, READ, {0, handle, static_cast<uint32_t>(back.size()), 16384});
            ASSERT_EQ(r.status, 0u);
            ASSERT_NE(r.args[1], 0u);
            back += GetBuffer(11, r.args[1]);
        }
        EXPECT_TRUE(back == bytes);
        EXPECT_EQ(Op(11, CLOSE, {0, handle}).status, 0u);
        EXPECT_TRUE(HostFile(leaf + ".txt") == bytes);
    }
}

TEST_F(WharfileTest, TypeAndTimeReachTheHostAfterTheLastClose)
{
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string leaf = std::string("Stamp") + device;
        Put("mnt/" + leaf + ",ffd", "stamp me");
        const std::string path = std::string(":") + device + ".$." + leaf;
        const DriverResult a = Open(12, path, 0);
        const DriverResult b = Open(13, path, 0);
        ASSERT_EQ(a.status, 0u);
        ASSERT_EQ(b.status, 0u);
        // Type 0x123, 2000-01-01; 0 and 0 changes nothing.
        EXPECT_EQ(Op(12, SETSTAMP, {0, a.args[1], 0xFFF12349, 0x7947C800}).status, 0u);
        EXPECT_EQ(Op(12, SETSTAMP, {0, a.args[1], 0, 0}).status, 0u);
        DriverResult s = Op(13, GETSTAMP, {0, b.args[1]});
        EXPECT_EQ(s.args[1], 0xFFF12349u);
        EXPECT_EQ(s.args[2], 0x7947C800u);
        // The first close leaves the host file as it is.
        EXPECT_EQ(Op(12, CLOSE, {0, a.args[1]}).status, 0u);
        EXPECT_EQ(Named(leaf), (std::vector<std::string>{leaf + ",ffd"}));
        EXPECT_EQ(Op(13, CLOSE, {0, b.args[1]}).status, 0u);
        EXPECT_EQ(Named(leaf), (std::vector<std::string>{leaf + ",123"}));
        struct stat st {};
        ASSERT_EQ(stat((top + "/mnt/" + leaf + ",123").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
        EXPECT_EQ(HostFile(leaf + ",123"), "stamp me");
    }
}

// A write past the file size limit fails as a whole (no short count) and leaves the
// file as it was before it, length and bytes. In a child, with SIGXFSZ ignored, on the mount without
// background; the channel's command (and its thread) is made before the fork, so the
// child starts no thread.
TEST_F(WharfileTest, AWritePastTheFileSizeLimitFails)
{
    BuildFs();
    const std::string before(4096, 'a');
    const DriverResult o = Open(14, ":HD.$.Limit", 1);
    ASSERT_EQ(o.status, 0u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        PutBuffer(14, before);
        const DriverResult first = Op(14, WRITE, {0, o.args[1], 0, 4096});
        if (first.status != 0 || first.args[1] != 4096)
            _exit(11);
        PutBuffer(14, std::string(16384, 'b'));
        const DriverResult past = Op(14, WRITE, {0, o.args[1], 4096, 16384});
        if (past.status != 1 || past.error == 0)
            _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing of the failed write stays: the length is the one before it.
    const std::string bytes = HostFile("Limit,fff");
    EXPECT_EQ(bytes.size(), before.size());
    EXPECT_TRUE(bytes == before);
    EXPECT_EQ(Op(14, CLOSE, {0, o.args[1]}).status, 0u);
}

// Lengths are 32-bit: a host file of 4 GB or more reads as 0xFFFFFFFF.
TEST_F(WharfileTest, LengthsFromFourGigabytesReadAsAllOnes)
{
    BuildFs();
    struct Row {
        const char* leaf;
        uint64_t size;
        uint32_t length;
    };
    const Row rows[] = {
        {"Below", 0xFFFFFFFFull, 0xFFFFFFFFu},
        {"At", 0x100000000ull, 0xFFFFFFFFu},
        {"Above", 0x140000000ull, 0xFFFFFFFFu},
        {"Small", 0xFFFFFFFEull, 0xFFFFFFFEu},
    };
    for (const Row& row : rows) {
        Put(std::string("mnt/") + row.leaf + ",ffd", "");
        std::filesystem::resize_file(top + "/mnt/" + row.leaf + ",ffd", row.size);
    }
    for (const char* device : {"HD", "BG"})
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << device << " " << row.leaf);
            const DriverResult o = Open(15, std::string(":") + device + ".$." + row.leaf, 0);
            ASSERT_EQ(o.status, 0u);
            EXPECT_EQ(Op(15, GETLENGTH, {0, o.args[1]}).args[1], row.length);
            EXPECT_EQ(Op(15, CLOSE, {0, o.args[1]}).status, 0u);
        }
}

// The host disc fills during writes (a 64 KB file system of its own: tmpfs in a private
// mount namespace, in a child that builds the machine there, on the mount without
// background): each failed write reports the error and leaves its file's length and
// bytes as they were before it, whether it appended or overwrote the end; the other
// file on that disc is untouched.
TEST_F(WharfileTest, AWriteThatFillsTheDiscLeavesTheFileAsItWas)
{
    std::filesystem::create_directories(top + "/mnt/Small");
    const auto small_disc = [&] { return mount("tmpfs", (top + "/mnt/Small").c_str(), "tmpfs", 0, "size=64k") == 0; };
    const int status = InPrivateMounts(small_disc, [&] {
        std::ofstream(top + "/mnt/Small/Other,fff") << "other bytes";
        BuildFs();
        if (bus == nullptr)
            return 9;
        const DriverResult o = Open(14, ":HD.$.Small.Big", 1);
        if (o.status != 0)
            return 10;
        std::string expected;
        int failures = 0;
        for (int n = 0; n < 20 && failures == 0; ++n) {
            const std::string piece(16384, static_cast<char>('A' + n));
            PutBuffer(14, piece);
            const DriverResult w =
                Op(14, WRITE, {0, o.args[1], static_cast<uint32_t>(expected.size()), 16384});
            if (w.status == 0) {
                if (w.args[1] != 16384)
                    return 11;
                expected += piece;
            } else if (w.error == 0) {
                return 12;
            } else {
                ++failures;
            }
            std::ifstream in(top + "/mnt/Small/Big,fff", std::ios::binary);
            if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != expected)
                return 13;
        }
        if (failures == 0 || expected.empty())
            return 14;
        // Overwriting the last 1000 bytes and running on past the end fails as well.
        PutBuffer(14, std::string(16384, 'z'));
        const DriverResult w =
            Op(14, WRITE, {0, o.args[1], static_cast<uint32_t>(expected.size() - 1000), 16384});
        if (w.status != 1 || w.error == 0)
            return 15;
        std::ifstream in(top + "/mnt/Small/Big,fff", std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) != expected)
            return 16;
        std::ifstream other(top + "/mnt/Small/Other,fff", std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(other), std::istreambuf_iterator<char>()) != "other bytes")
            return 17;
        return 0;
    });
    if (status == NO_NAMESPACE)
        GTEST_SKIP() << "no private mount namespace here (the file size limit test covers the rest)";
    EXPECT_EQ(status, 0);
}

// A name holding a character RISC OS reserves (: * # & @ % \ | " ^) is never made: the
// catalogue leaves such host names out (and would show "#" and "^" as "?" and ">"), so
// the guest could not see what it made, and a folder of the same name could then hide
// it. Opening to create, mkdir and rename refuse it as a bad name (8), on both mounts,
// and nothing is made on the host; a host name that holds one stays out of the
// catalogue.
TEST_F(WharfileTest, NoNameIsMadeWithACharacterRiscOsReserves)
{
    Put("mnt/Work,ffd", "work");
    Put("mnt/Held:it,fff", "held");
    BuildFs();
    const std::map<std::string, std::string> before = Snapshot();
    for (const char* device : {"HD", "BG"}) {
        const std::string d = std::string(":") + device + ".$.";
        for (const char reserved : std::string(":*#&@%\\|\"^")) {
            for (const std::string& name : {std::string("a") + reserved + "b", std::string("Dir.") + reserved}) {
                SCOPED_TRACE(testing::Message() << device << " " << name);
                ASSERT_EQ(Select(5, d + name).status, 0u);
                const DriverResult o = Op(5, OPEN, {0, 1});
                EXPECT_EQ(o.status, 1u);
                EXPECT_EQ(o.error, 8u);
                if (o.status == 0)
                    Op(5, CLOSE, {0, o.args[1]});
                EXPECT_EQ(Op(5, MKDIR, {}, {{1, d + name}}).error, 8u);
                ASSERT_EQ(Select(5, d + "Work").status, 0u);
                EXPECT_EQ(Op(5, RENAME, {}, {{1, d + name}}).error, 8u);
                EXPECT_EQ(Snapshot(), before);
            }
        }
        EXPECT_EQ(Catalogue(5, std::string(":") + device + ".$"),
                  (std::vector<std::string>{"Data", "Dir", "Empty", "Locked", "Notes", "Work"}));
    }
}

// Only the name being made is checked for a reserved character: inside a host folder
// whose own name holds one ("Fold#er", which the catalogue shows as "Fold?er"; "In^ner"
// beneath it, shown as "In>ner"), opening to create, mkdir and rename make their names,
// on both mounts and by either spelling of the folder; a reserved character in the new
// leaf is still refused (8). A host folder whose name has no RISC OS spelling
// ("Held:it", and the like with the other reserved characters) is not found, so nothing
// is made inside it: the guest could never reach what it made there. Opening to create,
// mkdir and rename into it answer not found (4) and the host is left as it was.
TEST_F(WharfileTest, NamesAreMadeInsideAFolderWhoseNameHoldsAReservedCharacter)
{
    std::filesystem::create_directories(top + "/mnt/Fold#er/In^ner");
    Put("mnt/Fold#er/x,fff", "x");
    Put("mnt/Fold#er/In^ner/x,fff", "inner x");
    const std::string unspellable = ":*&@%\\|\"";
    for (const char reserved : unspellable)
        std::filesystem::create_directories(top + "/mnt/Held" + reserved + "it");
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        for (const char reserved : unspellable) {
            const std::string folder = std::string("Held") + reserved + "it";
            SCOPED_TRACE(testing::Message() << device << " folder with no RISC OS spelling " << folder);
            const std::string d = std::string(":") + device + ".$." + folder + ".";
            const std::map<std::string, std::string> before = Snapshot();
            const DriverResult o = Open(5, d + "new", 1);
            EXPECT_EQ(o.status, 1u);
            EXPECT_EQ(o.error, 4u);
            if (o.status == 0)
                Op(5, CLOSE, {0, o.args[1]});
            EXPECT_EQ(Op(5, MKDIR, {}, {{1, d + "sub"}}).error, 4u);
            ASSERT_EQ(Select(5, std::string(":") + device + ".$.Fold#er.x").status, 0u);
            EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "y"}}).error, 4u);
            EXPECT_EQ(Snapshot(), before);
            EXPECT_TRUE(std::filesystem::is_empty(top + "/mnt/" + folder));
        }
    }
    struct Row {
        const char* folder;  // the guest's spelling
        const char* host;    // the host folder beneath the mount
    };
    const Row rows[] = {
        {"Fold#er", "Fold#er"},
        {"Fold?er", "Fold#er"},
        {"Fold#er.In^ner", "Fold#er/In^ner"},
        {"Fold?er.In>ner", "Fold#er/In^ner"},
        {"fold#ER.in^NER", "Fold#er/In^ner"},
    };
    for (const char* device : {"HD", "BG"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << device << " " << row.folder);
            const std::string d = std::string(":") + device + ".$." + row.folder + ".";
            const std::string host = top + "/mnt/" + row.host + "/";
            const DriverResult o = Open(5, d + "new", 1);
            EXPECT_EQ(o.status, 0u);
            EXPECT_EQ(o.error, 0u);
            if (o.status == 0) {
                EXPECT_EQ(Op(5, CLOSE, {0, o.args[1]}).status, 0u);
            }
            // Made as "new,fff", and typed by its last close with 0xFFF's extension.
            EXPECT_TRUE(std::filesystem::is_regular_file(host + "new.txt"));
            EXPECT_EQ(Op(5, MKDIR, {}, {{1, d + "sub"}}).error, 0u);
            EXPECT_TRUE(std::filesystem::is_directory(host + "sub"));
            ASSERT_EQ(Select(5, d + "x").status, 0u);
            EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "y"}}).error, 0u);
            EXPECT_TRUE(std::filesystem::is_regular_file(host + "y,fff"));
            EXPECT_FALSE(std::filesystem::exists(host + "x,fff"));
            // A reserved character in the name being made is still refused.
            const std::map<std::string, std::string> before = Snapshot();
            EXPECT_EQ(Open(5, d + "a:b", 1).error, 8u);
            EXPECT_EQ(Op(5, MKDIR, {}, {{1, d + "a:b"}}).error, 8u);
            ASSERT_EQ(Select(5, d + "new").status, 0u);
            EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "a:b"}}).error, 8u);
            EXPECT_EQ(Snapshot(), before);
            // Back as it was for the next row.
            std::filesystem::remove(host + "new.txt");
            std::filesystem::remove(host + "sub");
            if (std::filesystem::exists(host + "y,fff"))
                std::filesystem::rename(host + "y,fff", host + "x,fff");
        }
    }
    EXPECT_EQ(HostFile("Fold#er/x,fff"), "x");
    EXPECT_EQ(HostFile("Fold#er/In^ner/x,fff"), "inner x");
}

// A host name holding a character RISC OS keeps for paths and wildcards that has no
// other spelling ("Held:it,fff"; RISC OS refuses such a name before any filing system
// sees it) is left out of the catalogue and of every match: open, rename and remove
// answer not found (4) and the file stays as it is.
TEST_F(WharfileTest, AHostNameRiscOsCannotExpressIsNeverFound)
{
    Put("mnt/Held:it,fff", "held");
    BuildFs();
    const std::map<std::string, std::string> before = Snapshot();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const std::string d = std::string(":") + device + ".$.";
        EXPECT_EQ(Open(5, d + "Held:it", 0).error, 4u);
        ASSERT_EQ(Select(5, d + "Held:it").status, 0u);
        EXPECT_EQ(Op(5, READCAT, {0, 0x01}).args[2], 0x10u);  // nothing there
        EXPECT_EQ(Op(5, RENAME, {}, {{1, d + "Visible"}}).error, 4u);
        ASSERT_EQ(Select(5, d + "Held:it").status, 0u);
        EXPECT_EQ(Op(5, REMOVE).error, 4u);
        EXPECT_EQ(Snapshot(), before);
    }
}

// A folder with a file open beneath it is neither removed nor renamed (13), whichever
// way the file was opened: the same mount, the other mount of the same host folder, a
// folder link inside the mount; nor is the open file itself through another way to it.
// Renaming it would leave the open file's record naming a folder that is gone, and its
// last close would give the type to whatever then answers to that name. Once the file
// is closed the change goes ahead.
TEST_F(WharfileTest, AFolderHoldingAnOpenFileIsNeitherRemovedNorRenamed)
{
    std::filesystem::create_directories(top + "/mnt/Dir/Sub");
    Put("mnt/Dir/Sub/f,123", "deep");
    Put("mnt/Shared,123", "shared");
    std::filesystem::create_directory_symlink("Dir", top + "/mnt/DirLink");
    BuildFs();
    struct Row {
        const char* open;
        const char* change;
    };
    const Row rows[] = {
        {":HD.$.Dir.Sub.f", ":HD.$.Dir"},
        {":BG.$.Dir.Sub.f", ":BG.$.Dir"},
        {":HD.$.Dir.Sub.f", ":HD.$.Dir.Sub"},
        {":BG.$.Dir.Sub.f", ":HD.$.Dir"},
        {":HD.$.Dir.Sub.f", ":BG.$.Dir.Sub"},
        {":HD.$.DirLink.Sub.f", ":HD.$.Dir"},
        {":BG.$.DirLink.Sub.f", ":HD.$.Dir.Sub"},
        {":BG.$.Shared", ":HD.$.Shared"},
        {":HD.$.Shared", ":BG.$.Shared"},
    };
    for (const Row& row : rows) {
        for (uint32_t mode : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << row.open << " mode " << mode << ", " << row.change);
            const std::map<std::string, std::string> before = Snapshot();
            const DriverResult o = Open(6, row.open, mode);
            ASSERT_EQ(o.status, 0u);
            ASSERT_EQ(Select(5, row.change).status, 0u);
            EXPECT_EQ(Op(5, REMOVE).error, 13u);
            ASSERT_EQ(Select(5, row.change).status, 0u);
            EXPECT_EQ(Op(5, RENAME, {}, {{1, std::string(row.change) + "2"}}).error, 13u);
            EXPECT_EQ(Snapshot(), before);
            ASSERT_EQ(Op(6, CLOSE, {0, o.args[1]}).status, 0u);
            // Closed: renamed and back.
            ASSERT_EQ(Select(5, row.change).status, 0u);
            EXPECT_EQ(Op(5, RENAME, {}, {{1, std::string(row.change) + "2"}}).status, 0u);
            ASSERT_EQ(Select(5, std::string(row.change) + "2").status, 0u);
            EXPECT_EQ(Op(5, RENAME, {}, {{1, row.change}}).status, 0u);
        }
    }
    EXPECT_EQ(HostFile("Dir/Sub/f,123"), "deep");
    EXPECT_EQ(HostFile("Shared,123"), "shared");
}

// The open-file refusals hold with every handle in use and a file deep down, through
// every mount that reaches it: 254 handles on one file 40 folders deep, opened through
// the two mounts of the whole folder and a third mount of a folder 20 deep inside it,
// and one on a file of a fourth mount elsewhere. Every folder above the deep file, by
// each mount, and the open files themselves are neither removed nor renamed (13);
// folders that hold no open file (in each mount) are renamed and removed as usual; once
// the handles are closed, the folders above the deep file move again.
TEST_F(WharfileTest, OpenFileRefusalsHoldWithEveryHandleInUseDeepDown)
{
    std::string deep_host = top + "/mnt", deep;  // the folders d1 to d40, host and guest
    std::string inner;                              // d21 to d40, beneath the third mount
    for (int i = 1; i <= 40; ++i) {
        deep_host += "/d" + std::to_string(i);
        deep += ".d" + std::to_string(i);
        if (i == 20)
            std::filesystem::create_directories(deep_host + "/Side");
        if (i > 20)
            inner += ".d" + std::to_string(i);
    }
    std::filesystem::create_directories(deep_host);
    std::ofstream(deep_host + "/File,ffd") << "deep";
    std::filesystem::create_directories(top + "/mnt2/Sub");
    const std::string middle = deep_host.substr(0, deep_host.find("/d21"));
    BuildFs("mount2 = \"DP '" + middle + "' nobackground\"\nmount3 = \"XT '" + top + "/mnt2' background\"\n");
    const std::string via[] = {":HD.$" + deep + ".File", ":BG.$" + deep + ".File", ":DP.$" + inner + ".File"};
    std::vector<uint32_t> handles;
    for (int i = 0; i < 254; ++i) {
        const DriverResult o = Open(6, via[i % 3], 0);
        ASSERT_EQ(o.status, 0u) << i;
        handles.push_back(o.args[1]);
    }
    const DriverResult other = Open(6, ":XT.$.x", 0);
    ASSERT_EQ(other.status, 0u);
    handles.push_back(other.args[1]);
    EXPECT_EQ(Open(6, ":XT.$.x", 0).error, 10u);  // every handle is in use

    const std::string upper = ":HD.$" + deep.substr(0, deep.find(".d21"));  // d1 to d20
    const std::string refused[] = {
        ":HD.$.d1",
        ":BG.$.d1",
        ":HD.$.d1.d2",
        ":BG.$.d1.d2.d3",
        upper,                                       // the third mount's folder
        ":BG.$" + deep.substr(0, deep.rfind(".d")),  // d1 to d39
        ":HD.$" + deep,                              // the deep file's own folder
        ":DP.$.d21",
        ":DP.$" + inner,
        ":BG.$" + deep + ".File",
        ":DP.$" + inner + ".File",
        ":XT.$.x",
    };
    const std::map<std::string, std::string> before = Snapshot();
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Select(5, path).status, 0u);
        EXPECT_EQ(Op(5, REMOVE).error, 13u);
        ASSERT_EQ(Select(5, path).status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, path + "2"}}).error, 13u);
    }
    EXPECT_EQ(Snapshot(), before);

    // Folders that hold no open file: renamed and back, made and removed.
    for (const std::string& path : {std::string(":HD.$.Dir"), std::string(":BG.$.Empty"), std::string(":DP.$.Side"),
                                    std::string(":XT.$.Sub")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Select(5, path).status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, path + "2"}}).error, 0u);
        ASSERT_EQ(Select(5, path + "2").status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, path}}).error, 0u);
        EXPECT_EQ(Op(5, MKDIR, {}, {{1, path + ".New"}}).error, 0u);
        ASSERT_EQ(Select(5, path + ".New").status, 0u);
        EXPECT_EQ(Op(5, REMOVE).error, 0u);
    }

    for (uint32_t handle : handles)
        ASSERT_EQ(Op(6, CLOSE, {0, handle}).status, 0u);
    for (const std::string& path : {std::string(":HD.$.d1"), upper, ":DP.$" + inner, std::string(":XT.$.x")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Select(5, path).status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, path + "2"}}).error, 0u);
        ASSERT_EQ(Select(5, path + "2").status, 0u);
        EXPECT_EQ(Op(5, RENAME, {}, {{1, path}}).error, 0u);
    }
    // The last close gave it 0xFFD's primary extension.
    std::ifstream in(deep_host + "/File.dat");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "deep");
}

// A folder above an open file is neither removed nor renamed (13) when the file's folder
// can also be reached through a bind mount. A folder bound at a second place has one
// identity but a parent at each place, so a walk up that met it at one place says
// nothing of the other. Host tree A/X/Y/f2 and A/X/f1 (and Z/f), with A/X bound on Q
// inside the mount or as the folder of a second mount, or the mount folder itself bound
// on A/loop; in a child in a private mount namespace, opened in either order. Once the
// handles close, A is renamed and back.
TEST_F(WharfileTest, AFolderAboveAnOpenFileStaysWhenTheFileIsAlsoReachedThroughABindMount)
{
    for (const char* folder : {"/mnt/A/X/Y", "/mnt/Z", "/mnt/Q", "/mnt/A/loop", "/bound"})
        std::filesystem::create_directories(top + folder);
    Put("mnt/A/X/Y/f2,123", "f2");
    Put("mnt/A/X/f1,123", "f1");
    Put("mnt/Z/f,123", "f");
    struct Row {
        const char* what;
        const char* source;  // bound on the target, both beneath the top folder
        const char* target;
        std::vector<const char*> open;  // in this order
    };
    const Row rows[] = {
        {"A/X bound on Q", "/mnt/A/X", "/mnt/Q", {":HD.$.Q.f1", ":HD.$.A.X.Y.f2"}},
        {"A/X bound on Q, opened the other way round", "/mnt/A/X", "/mnt/Q", {":HD.$.A.X.Y.f2", ":HD.$.Q.f1"}},
        {"A/X bound on Q, on the other mount", "/mnt/A/X", "/mnt/Q", {":BG.$.Q.f1", ":HD.$.A.X.Y.f2"}},
        {"A/X as a second mount's folder", "/mnt/A/X", "/bound", {":XM.$.f1", ":HD.$.A.X.Y.f2"}},
        {"A/X as a second mount's folder, the other way round", "/mnt/A/X", "/bound", {":HD.$.A.X.Y.f2", ":XM.$.f1"}},
        {"the mount folder bound on A/loop", "/mnt", "/mnt/A/loop", {":HD.$.A.loop.Z.f"}},
        {"the mount folder bound on A/loop, a file of it open too", "/mnt", "/mnt/A/loop", {":HD.$.Z.f", ":HD.$.A.loop.Z.f"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto bind = [&] {
            return mount((top + row.source).c_str(), (top + row.target).c_str(), nullptr, MS_BIND, nullptr) == 0;
        };
        const int status = InPrivateMounts(bind, [&] {
            BuildFs("mount2 = \"XM '" + top + "/bound' nobackground\"\n");
            if (bus == nullptr)
                return 9;
            std::vector<uint32_t> handles;
            for (const char* path : row.open) {
                const DriverResult o = Open(6, path, 0);
                if (o.status != 0)
                    return 10;
                handles.push_back(o.args[1]);
            }
            if (Select(5, ":HD.$.A").status != 0 || Op(5, REMOVE).error != 13)
                return 11;
            if (Select(5, ":HD.$.A").status != 0 || Op(5, RENAME, {}, {{1, ":HD.$.A2"}}).error != 13)
                return 12;
            if (HostFile("A/X/Y/f2,123") != "f2" || HostFile("A/X/f1,123") != "f1")
                return 13;
            for (uint32_t handle : handles)
                if (Op(6, CLOSE, {0, handle}).status != 0)
                    return 14;
            if (Select(5, ":HD.$.A").status != 0 || Op(5, RENAME, {}, {{1, ":HD.$.A2"}}).error != 0)
                return 15;
            if (Select(5, ":HD.$.A2").status != 0 || Op(5, RENAME, {}, {{1, ":HD.$.A"}}).error != 0)
                return 16;
            return 0;
        });
        if (status == NO_NAMESPACE)
            GTEST_SKIP() << "no private mount namespace here to bind folders in";
        // 11 and 12: A was removed or renamed with a file open beneath it.
        EXPECT_EQ(status, 0);
        // Whatever the check found, the next row starts from the same tree.
        if (std::filesystem::exists(top + "/mnt/A2") && !std::filesystem::exists(top + "/mnt/A"))
            std::filesystem::rename(top + "/mnt/A2", top + "/mnt/A");
    }
    EXPECT_EQ(HostFile("A/X/Y/f2,123"), "f2");
    EXPECT_EQ(HostFile("A/X/f1,123"), "f1");
}

// The last close writes the type to the file that was open and to no other: when the
// host moves the file's folder away while it is open and a new folder of the old name
// holds a file of the same leaf, that file keeps its name and type.
TEST_F(WharfileTest, TheLastCloseTypesOnlyTheFileThatWasOpen)
{
    std::filesystem::create_directories(top + "/mnt/Box");
    Put("mnt/Box/Item,ffd", "old");
    BuildFs();
    for (const char* device : {"HD", "BG"}) {
        SCOPED_TRACE(device);
        const DriverResult o = Open(6, std::string(":") + device + ".$.Box.Item", 1);
        ASSERT_EQ(o.status, 0u);
        EXPECT_EQ(Op(6, SETSTAMP, {0, o.args[1], 0xFFF12349, 0x7947C800}).status, 0u);
        // Another host program moves the folder and makes a new one.
        std::filesystem::rename(top + "/mnt/Box", top + "/mnt/Moved");
        std::filesystem::create_directories(top + "/mnt/Box");
        Put("mnt/Box/Item,ffd", "new");
        const std::map<std::string, std::string> before = Snapshot();
        EXPECT_EQ(Op(6, CLOSE, {0, o.args[1]}).status, 0u);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(HostFile("Box/Item,ffd"), "new");
        std::filesystem::remove_all(top + "/mnt/Box");
        std::filesystem::rename(top + "/mnt/Moved", top + "/mnt/Box");
    }
}

// Positions are 32-bit: a write that would run past 4 GiB could never be read back, so
// it is refused before anything is written, with the error a full disc gives (6), and
// the file keeps its length and bytes; one that ends at 4 GiB goes ahead. On a sparse
// file.
TEST_F(WharfileTest, AWritePastFourGigabytesIsRefusedAsAFullDiscIs)
{
    BuildFs();
    struct Row {
        uint32_t position;
        uint32_t count;
        bool written;
        uint64_t length;  // the host file's length afterwards
    };
    const Row rows[] = {
        {0xFFFFFFF0u, 64, false, 0x100},
        {0xFFFFFFFFu, 2, false, 0x100},
        {0xFFFFC001u, 20000, false, 0x100},  // 16384 of it, one past
        {0xFFFFFFF0u, 16, true, 0x100000000ull},
        {0xFFFFFFFFu, 2, false, 0x100000000ull},
        {0xFFFFC000u, 20000, true, 0x100000000ull},  // 16384 of it, to the end
        {0xFFFFFFFFu, 0, true, 0x100000000ull},
    };
    for (const char* device : {"HD", "BG"}) {
        const std::string leaf = std::string("Sparse") + device;
        const std::string host = top + "/mnt/" + leaf + ",ffd";
        Put("mnt/" + leaf + ",ffd", "");
        std::filesystem::resize_file(host, 0x100);
        const DriverResult o = Open(7, std::string(":") + device + ".$." + leaf, 1);
        ASSERT_EQ(o.status, 0u);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << device << " " << std::hex << row.position << " " << row.count);
            PutBuffer(7, std::string(16384, 'w'));
            std::string tail_before(16, '\0');
            {
                std::ifstream in(host, std::ios::binary);
                in.seekg(-16, std::ios::end);
                in.read(tail_before.data(), 16);
            }
            const DriverResult w = Op(7, WRITE, {0, o.args[1], row.position, row.count});
            if (row.written) {
                EXPECT_EQ(w.status, 0u);
                EXPECT_EQ(w.args[1], std::min(row.count, 16384u));
            } else {
                EXPECT_EQ(w.status, 1u);
                EXPECT_EQ(w.error, 6u);
                std::string tail_after(16, '\0');
                std::ifstream in(host, std::ios::binary);
                in.seekg(-16, std::ios::end);
                in.read(tail_after.data(), 16);
                EXPECT_TRUE(tail_after == tail_before);
            }
            EXPECT_EQ(std::filesystem::file_size(host), row.length);
        }
        EXPECT_EQ(Op(7, CLOSE, {0, o.args[1]}).status, 0u);
        for (const auto& entry : std::filesystem::directory_iterator(top + "/mnt"))
            if (entry.path().filename().string().rfind(leaf, 0) == 0)
                std::filesystem::remove(entry.path());
    }
}

// The sharing rule holds for the host file itself, whichever way it is reached: through
// the two mounts of one host folder, a folder link or a file link inside the mount. Two
// readers share it; a writer shares it with nobody (13).
TEST_F(WharfileTest, EveryWayToOneHostFileSharesOneRule)
{
    Put("mnt/Shared,123", "shared");
    Put("mnt/Dir/s,123", "inside");
    std::filesystem::create_symlink("Shared,123", top + "/mnt/Link,123");
    std::filesystem::create_directory_symlink("Dir", top + "/mnt/DirLink");
    BuildFs();
    struct Way {
        const char* first;
        const char* second;
    };
    const Way ways[] = {
        {":HD.$.Shared", ":BG.$.Shared"},
        {":BG.$.Shared", ":HD.$.Shared"},
        {":HD.$.Dir.s", ":HD.$.DirLink.s"},
        {":BG.$.DirLink.s", ":HD.$.Dir.s"},
        {":HD.$.Shared", ":HD.$.Link"},
        {":BG.$.Link", ":HD.$.Shared"},
        {":HD.$.Link", ":BG.$.Link"},
    };
    struct Modes {
        uint32_t first, second, error;
    };
    for (const Way& way : ways) {
        for (const Modes& m : {Modes{0, 0, 0}, Modes{0, 1, 13}, Modes{1, 0, 13}, Modes{1, 1, 13}}) {
            SCOPED_TRACE(testing::Message() << way.first << " " << m.first << ", " << way.second << " " << m.second);
            const DriverResult a = Open(8, way.first, m.first);
            ASSERT_EQ(a.status, 0u);
            const DriverResult b = Open(9, way.second, m.second);
            EXPECT_EQ(b.error, m.error);
            if (b.status == 0) {
                EXPECT_EQ(Op(9, CLOSE, {0, b.args[1]}).status, 0u);
            }
            EXPECT_EQ(Op(8, CLOSE, {0, a.args[1]}).status, 0u);
            // All closed: a writer may open again either way.
            for (const char* path : {way.first, way.second}) {
                const DriverResult c = Open(9, path, 1);
                EXPECT_EQ(c.status, 0u);
                EXPECT_EQ(Op(9, CLOSE, {0, c.args[1]}).status, 0u);
            }
        }
    }
    EXPECT_EQ(HostFile("Shared,123"), "shared");
    EXPECT_EQ(HostFile("Dir/s,123"), "inside");
}
