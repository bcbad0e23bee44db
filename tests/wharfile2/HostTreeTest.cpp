// Host files confined to their mount, in a real temporary tree:
//   top/mnt/          the mount: Data,ffd  Notes.txt  Dir/File,fff  and symlinks
//                     inlink -> Data,ffd, indir -> Dir (inside), out -> ../outside,
//                     outfile -> ../outside/secret, abs -> <top>/outside/secret
//   top/mnt2/x        a sibling whose name extends the mount's
//   top/mnt,fff       a sibling that reads as the mount folder with a type suffix
//   top/outside/secret
// Hostile RISC OS paths get no host path or find nothing, and whatever is done with
// them afterwards (stamping, renaming, opening) leaves everything outside the mount
// byte for byte and time for time as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "wharfile2/HostNames.h"
#include "wharfile2/HostTree.h"

namespace fs = std::filesystem;
using namespace riscos_time;

namespace {

constexpr uint64_t Y2000 = EPOCH_1970 + 946684800ull * 10000000;

class HostTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "treeXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        top = pattern;
        fs::create_directories(top + "/mnt/Dir");
        fs::create_directories(top + "/mnt2");
        fs::create_directories(top + "/outside");
        Put("mnt/Data,ffd", "data bytes");
        Put("mnt/Notes.txt", "notes");
        Put("mnt/Dir/File,fff", "file in dir");
        Put("mnt2/x", "sibling");
        Put("mnt,fff", "typed sibling");
        Put("outside/secret", "secret bytes");
        fs::create_symlink("Data,ffd", top + "/mnt/inlink");
        fs::create_directory_symlink("Dir", top + "/mnt/indir");
        fs::create_directory_symlink("../outside", top + "/mnt/out");
        fs::create_symlink("../outside/secret", top + "/mnt/outfile");
        fs::create_symlink(top + "/outside/secret", top + "/mnt/abs");
        // Outside everything has an old time, so a change would show.
        for (const char* p : {"mnt2/x", "mnt,fff", "outside/secret", "mnt2", "outside"})
            SetOld(p);
        SetOld("mnt");
        outside = Snapshot();
        device.name = "HD";
        device.host_path = top + "/mnt";
        ASSERT_TRUE(device.OpenRoot());
        map.AddPrimary(0xFFF, "txt");
    }
    void TearDown() override
    {
        EXPECT_EQ(Snapshot(), outside);
        device.CloseRoot();
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }

    void Put(const std::string& name, const std::string& bytes) { std::ofstream(top + "/" + name) << bytes; }
    void SetOld(const std::string& name)
    {
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, (top + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Every name outside the mount with its bytes and modification time.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            const std::string path = entry.path().string();
            // The mount and everything in it may change.
            if (path == top + "/mnt" || path.rfind(top + "/mnt/", 0) == 0)
                continue;
            struct stat st {};
            lstat(path.c_str(), &st);
            std::string value = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
            if (entry.is_regular_file()) {
                std::ifstream in(path);
                value += ":" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            all[path] = value;
        }
        return all;
    }
    std::optional<HostPath> Translate(const std::string& guest, bool* too_long = nullptr)
    {
        return host_names::GuestPathToHost(
            guest,
            [&](const std::string& name) -> DeviceRecord* {
                return host_names::SameNameIgnoringCase(name, device.name) ? &device : nullptr;
            },
            too_long);
    }

    std::string top;
    std::map<std::string, std::string> outside;
    DeviceRecord device;
    ExtensionMap map;
};

TEST_F(HostTreeTest, HostilePathsReachNothingOutsideTheMount)
{
    const std::string long_leaf = ":HD.$." + std::string(256, 'a');
    std::string long_path = ":HD.$";
    while (long_path.size() < 5000)
        long_path += ".abcdefghij";
    struct Row {
        std::string guest;
        bool translates;  // has a host path (then it must find nothing)
        bool too_long = false;  // refused as too long for the host
    };
    const Row rows[] = {
        {"..", false},
        {"//", false},
        {"/etc", false},
        {"/etc/passwd", false},
        {":HD.$.//.x", false},
        {":HD.$.//", false},
        {":HD.$.//.outside.secret", false},
        {":HD.$.//.mnt2.x", false},
        {":HD.$.//.mnt,fff", false},
        {":HD.$./", false},
        {":HD.$.a.//.//.outside", false},
        {":HD.$2.x", false},
        {":HD.$2", false},
        {":HD.$$.x", false},
        {":HD.$..x", false},
        {":HD.$.x.", false},
        {":HD.$.$.x", false},
        {":HD.$.x$", false},
        {":HD.", false},
        {":HD", false},
        {":HD.x", false},
        {":.$.x", false},
        {"", false},
        {":HD.$.a\x01" "b", false},
        {std::string(":HD.$.a\0b", 9), false},
        {":HD.$.a\x1F", false},
        {":HD.$.\x7F", false},
        {long_leaf, false, true},
        {long_path, false, true},
        {":HD.$.out.secret", true},
        {":HD.$.OUT.secret", true},
        {":HD.$.outfile", true},
        {":HD.$.abs", true},
        {":HD.$.out", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.guest.size() > 80 ? row.guest.substr(0, 40) + "..." : row.guest);
        bool too_long = !row.too_long;
        const std::optional<HostPath> path = Translate(row.guest, &too_long);
        ASSERT_EQ(path.has_value(), row.translates);
        EXPECT_EQ(too_long, row.too_long);
        if (!path)
            continue;
        OpenFileRecord record;
        EXPECT_FALSE(host_tree::FindHostFile(*path, map, &record));
        EXPECT_EQ(record.flags & FileFlag::Exists, 0u);
        // Whatever a later command does with the record stays inside.
        for (uint32_t load : {0xFFFFFD49u, 0x8000u}) {
            record.load = load;
            record.exec = 0x7947C800;
            host_tree::ApplyTypeAndStamp(&record, map);
        }
        for (const std::string& relative : {path->relative, path->relative + "/x"}) {
            const int fd = host_tree::OpenBeneath(device.root_fd, relative, O_RDWR);
            EXPECT_LT(fd, 0) << relative;
            if (fd >= 0)
                close(fd);
        }
    }
    // The 255-byte leaf is the longest that translates; a leaf of 256 bytes or more is
    // too long, and so is one that becomes longer than 255 as host UTF-8.
    EXPECT_TRUE(Translate(":HD.$." + std::string(255, 'a')).has_value());
    for (const std::string& leaf : {std::string(256, 'a'), std::string(128, '\xE9'), std::string(2000, 'b')}) {
        bool too_long = false;
        EXPECT_FALSE(Translate(":HD.$.Dir." + leaf + ".x", &too_long).has_value());
        EXPECT_TRUE(too_long);
    }
}

TEST_F(HostTreeTest, BothWaysOfOpeningStayBeneathTheMount)
{
    struct Row {
        const char* relative;
        bool beneath;  // opens with openat2
        bool walk;     // opens with the component walk
    };
    const Row rows[] = {
        {"", true, true},
        {"Data,ffd", true, true},
        {"Dir/File,fff", true, true},
        {"inlink", true, false},  // the walk follows no symlink
        {"indir/File,fff", true, false},
        {"out/secret", false, false},
        {"outfile", false, false},
        {"abs", false, false},
        {"../outside/secret", false, false},
        {"Dir/../../outside/secret", false, false},
        {"/etc/passwd", false, false},
        {"Dir//File,fff", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relative);
        for (bool walk : {false, true}) {
            const int fd = walk ? host_tree::WalkBeneath(device.root_fd, row.relative, O_RDONLY)
                                : host_tree::OpenBeneath(device.root_fd, row.relative, O_RDONLY);
            EXPECT_EQ(fd >= 0, walk ? row.walk : row.beneath) << (walk ? "walk" : "openat2");
            if (fd >= 0)
                close(fd);
        }
    }
}

TEST_F(HostTreeTest, TheRootMatchesOnlyTheMountFolder)
{
    SetOld("mnt");
    const std::optional<HostPath> path = Translate(":HD.$");
    ASSERT_TRUE(path.has_value());
    OpenFileRecord record;
    ASSERT_TRUE(host_tree::FindHostFile(*path, map, &record));
    EXPECT_EQ(record.flags & (FileFlag::Exists | FileFlag::IsDirectory), FileFlag::Exists | FileFlag::IsDirectory);
    EXPECT_EQ(record.leaf, "");
    EXPECT_EQ(record.suffix, "");  // not the ",fff" of the sibling
    EXPECT_EQ(record.folder, "");
    // The mount folder is never renamed or stamped.
    record.load = 0xFFFFFD49;
    EXPECT_FALSE(host_tree::ApplyTypeAndStamp(&record, map));
    record.load = 0x8000;
    EXPECT_FALSE(host_tree::ApplyTypeAndStamp(&record, map));
    struct stat st {};
    ASSERT_EQ(stat((top + "/mnt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

// FolderWithin answers, folder by folder, whether each lies beneath the ancestor (a
// folder of the mount), however the folder was reached: through a folder link, from 150
// folders down, from outside the mount and from the host's root. Each walk ends at the
// ancestor, at the mount's root, at the host's root or at a folder an earlier walk of
// the same check found outside; the answers are the same asked in either order, asked
// twice, and with no mount root to stop at.
TEST_F(HostTreeTest, FolderWithinAnswersForEveryFolderInAnyOrder)
{
    std::string deep_in = "mnt/Dir/a", deep_out = "mnt/Other";
    for (int i = 0; i < 150; ++i) {
        deep_in += "/l" + std::to_string(i);
        deep_out += "/l" + std::to_string(i);
    }
    fs::create_directories(top + "/" + deep_in);
    fs::create_directories(top + "/" + deep_out);
    struct Row {
        std::string folder;  // beneath the top folder; "/" is the host's root
        bool within;
    };
    const Row rows[] = {
        {deep_in, true},   {deep_out, false},     {"mnt/Dir", true},  {"mnt/indir/a", true},
        {"mnt", false},    {"mnt/Other", false},  {"mnt2", false},    {"outside", false},
        {"/", false},      {"mnt/Dir/a", true},   {"mnt/out", false}, {deep_in.substr(0, deep_in.find("/l20/")), true},
    };
    const std::optional<host_tree::FolderPlace> root = host_tree::PlaceOf(device.root_fd);
    ASSERT_TRUE(root.has_value());
    const std::optional<host_tree::FileId> dir = host_tree::IdentityBeneath(device.root_fd, "Dir");
    ASSERT_TRUE(dir.has_value());
    for (const std::optional<host_tree::FolderPlace>& stop : {root, std::optional<host_tree::FolderPlace>()}) {
        for (bool backwards : {false, true}) {
            host_tree::FolderWithin within(*dir, stop);
            for (size_t i = 0; i < std::size(rows); ++i) {
                const Row& row = rows[backwards ? std::size(rows) - 1 - i : i];
                SCOPED_TRACE(testing::Message() << row.folder << (backwards ? " backwards" : "")
                                                << (stop ? "" : " no stop"));
                const std::string path = row.folder == "/" ? row.folder : top + "/" + row.folder;
                const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(within(fd), row.within);
                EXPECT_EQ(within(fd), row.within);
                close(fd);
            }
        }
    }
}

TEST_F(HostTreeTest, NamesMatchSuffixFirstThenExactlyThenIgnoringCase)
{
    struct Row {
        const char* guest;
        bool found;
        const char* folder;
        const char* leaf;
        const char* suffix;
        uint32_t type;
        uint32_t length;
    };
    const Row rows[] = {
        {":HD.$.Data", true, "", "Data", ",ffd", 0xFFD, 10},
        {":HD.$.DATA", true, "", "Data", ",ffd", 0xFFD, 10},
        {":HD.$.Notes", true, "", "Notes", ".txt", 0xFFF, 5},
        {":HD.$.Notes/txt", true, "", "Notes", ".txt", 0xFFF, 5},
        {":HD.$.dir.file", true, "Dir", "File", ",fff", 0xFFF, 11},
        {":HD.$.indir.File", true, "indir", "File", ",fff", 0xFFF, 11},  // a symlink inside
        {":HD.$.inlink", true, "", "inlink", "", 0xABC, 10},
        {":HD.$.Dir", true, "", "Dir", "", 0xABC, 0},
        {":HD.$.New", false, "", "New", ",abc", 0, 0},
        {":HD.$.Dir.New/txt", false, "Dir", "New.txt", ",abc", 0, 0},
        {":HD.$.NoDir.New", false, "NoDir", "New", ",abc", 0, 0},
    };
    device.default_type = 0xABC;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.guest);
        const std::optional<HostPath> path = Translate(row.guest);
        ASSERT_TRUE(path.has_value());
        OpenFileRecord record;
        EXPECT_EQ(host_tree::FindHostFile(*path, map, &record), row.found);
        EXPECT_EQ(record.folder, row.folder);
        EXPECT_EQ(record.leaf, row.leaf);
        EXPECT_EQ(record.suffix, row.suffix);
        EXPECT_EQ(record.device, &device);
        if (row.found) {
            EXPECT_EQ(record.type, row.type);
            if (row.length != 0) {
                EXPECT_EQ(record.length, row.length);
            }
        } else {
            EXPECT_EQ(record.flags, 0u);
        }
    }
    // The listing leaves out the symlinks that lead out.
    const auto entries = host_tree::ListFolder(device, "");
    ASSERT_TRUE(entries.has_value());
    std::string names;
    for (const HostEntry& e : *entries)
        names += e.name + " ";
    EXPECT_EQ(names, "Data,ffd Dir Notes.txt indir inlink ");
}

TEST_F(HostTreeTest, TypeAndStampMoveTheFileWithoutReplacing)
{
    struct Row {
        const char* what;
        uint32_t load, exec;
        std::vector<std::string> already;  // names made in the mount first
        const char* expect_name;           // the data file's name afterwards
        bool stamped;
    };
    const Row rows[] = {
        {"typed 0xFFF: the primary extension", 0xFFFFFF49, 0x7947C800, {}, "Data.txt", true},
        {"primary taken: the type suffix", 0xFFFFFF49, 0x7947C800, {"Data.txt"}, "Data,fff", true},
        {"both taken: stays", 0xFFFFFF49, 0x7947C800, {"Data.txt", "Data,fff"}, "Data,ffd", true},
        {"typed 0xFFD: unchanged name", 0xFFFFFD49, 0x7947C800, {}, "Data,ffd", true},
        {"untyped: address suffix", 0x8000, 0x8004, {}, "Data,8000-8004", false},
        {"untyped, taken: stays", 0x8000, 0x8004, {"Data,8000-8004"}, "Data,ffd", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& e : fs::directory_iterator(top + "/mnt"))
            if (e.path().filename().string().rfind("Data", 0) == 0)
                fs::remove(e.path());
        Put("mnt/Data,ffd", "data bytes");
        SetOld("mnt/Data,ffd");
        OpenFileRecord record;
        ASSERT_TRUE(host_tree::FindHostFile(*Translate(":HD.$.Data"), map, &record));
        ASSERT_EQ(record.HostName(), "Data,ffd");
        for (const std::string& name : row.already)
            Put("mnt/" + name, "other " + name);
        record.load = row.load;
        record.exec = row.exec;
        // Nothing happens while a handle is open.
        record.open_count = 1;
        EXPECT_FALSE(host_tree::ApplyTypeAndStamp(&record, map));
        EXPECT_TRUE(fs::exists(top + "/mnt/Data,ffd"));
        record.open_count = 0;
        EXPECT_TRUE(host_tree::ApplyTypeAndStamp(&record, map));
        EXPECT_EQ(record.HostName(), row.expect_name);
        std::ifstream in(top + "/mnt/" + row.expect_name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "data bytes");
        for (const std::string& name : row.already) {
            std::ifstream other(top + "/mnt/" + name);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), std::istreambuf_iterator<char>()),
                      "other " + name);
        }
        struct stat st {};
        ASSERT_EQ(stat((top + "/mnt/" + row.expect_name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, row.stamped ? 946684800 : 1000000000);
    }
}

TEST_F(HostTreeTest, ShowextAndNotypesKeepTheName)
{
    Put("mnt/Report.txt", "report");
    struct Row {
        uint32_t showext, notypes;
        uint32_t load;
        const char* expect;
    };
    const Row rows[] = {
        {1, 0, 0xFFFFFF49, "Report.txt"},      // the extension already says 0xFFF
        {1, 0, 0xFFFFFD49, "Report.txt,ffd"},  // it says something else
        {0, 1, 0xFFFFFD49, "Report.txt"},      // no types in names at all
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expect);
        device.showext = row.showext;
        device.notypes = row.notypes;
        OpenFileRecord record;
        ASSERT_TRUE(host_tree::FindHostFile(*Translate(":HD.$.Report/txt"), map, &record));
        EXPECT_EQ(record.leaf, "Report.txt");
        record.load = row.load;
        record.exec = 0x7947C800;
        EXPECT_TRUE(host_tree::ApplyTypeAndStamp(&record, map));
        EXPECT_EQ(record.HostName(), row.expect);
        EXPECT_TRUE(fs::exists(top + "/mnt/" + row.expect));
        // Back to the plain name for the next row.
        if (std::string(row.expect) != "Report.txt")
            fs::rename(top + "/mnt/" + row.expect, top + "/mnt/Report.txt");
    }
}

} // namespace
