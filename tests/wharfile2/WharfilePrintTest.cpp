// Printing through the host filing system on a private CUPS scheduler
// (PrintScheduler.h): the scheduler's printers as devices, a guest print through
// "open", "write" and "close" arriving byte for byte as one job, refused jobs with their
// spool files kept, and "miscop" 1 printing a host file on the default printer.
#include <cups/cups.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "PrintScheduler.h"
#include "WharfileDriver.h"

namespace {

enum : uint32_t {
    OPEN = 0, CLOSE = 1, WRITE = 3, GETLENGTH = 6, FLUSH = 11, READCAT = 12, DIRNEXT = 19, CLOSEDIR = 20,
    SELECTFILE = 24, SELECTDEVICE = 26,
    MISCOP = 31, GETPRINTERNAME = 32, GETSTAMP = 35, SETSTAMP = 36,
};

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

const char* const OFFICE = "Office-Laser.2";
// Shell syntax in a queue name: CUPS takes it, and it must stay a name.
const char* const LAB = "Lab$(id)&;|*";

class PrintTest : public WharfileDriverTest {
protected:
    void SetUp() override
    {
        WharfileDriverTest::SetUp();
        std::string why;
        if (!scheduler.Start(&why))
            GTEST_SKIP() << "no private print scheduler: " << why;
        spool = folder.Path() + "/spool";
        mkdir(spool.c_str(), 0700);
        const char* tmpdir = getenv("TMPDIR");
        old_tmpdir = tmpdir != nullptr ? tmpdir : "";
        had_tmpdir = tmpdir != nullptr;
        setenv("TMPDIR", spool.c_str(), 1);
        setenv("CUPS_SERVER", scheduler.Socket().c_str(), 1);
        cupsSetServer(nullptr);  // this thread's libcups reads CUPS_SERVER again
    }
    void TearDown() override
    {
        WharfileDriverTest::TearDown();
        if (had_tmpdir)
            setenv("TMPDIR", old_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Queues on the scheduler (the first the default), then the machine.
    void Up(const std::vector<std::string>& queues)
    {
        std::string output;
        for (const std::string& queue : queues)
            ASSERT_TRUE(scheduler.AddQueue(queue, &output)) << output;
        ASSERT_TRUE(scheduler.Admin("lpadmin", {"-d", queues[0]}, &output)) << output;
        BuildFs();
    }
    void Admin(const std::string& program, const std::vector<std::string>& args)
    {
        std::string output;
        ASSERT_TRUE(scheduler.Admin(program, args, &output)) << output;
    }
    // Selects a file on the printer device and opens it; the result of the open.
    DriverResult OpenPrinter(uint32_t channel, const std::string& device)
    {
        const DriverResult s = Op(channel, SELECTFILE, {}, {{1, ":" + device + ".$.Job"}});
        EXPECT_EQ(s.status, 0u) << s.error;
        return Op(channel, OPEN, {0, 1});
    }
    // Writes the bytes at a file position through buffer offset 0.
    DriverResult WriteAt(uint32_t channel, uint32_t handle, uint32_t position, const std::string& bytes)
    {
        PutBuffer(channel, bytes);
        return Op(channel, WRITE, {0, handle, position, static_cast<uint32_t>(bytes.size())});
    }
    std::vector<std::string> SpoolFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(spool))
            names.push_back(entry.path().string());
        return names;
    }
    int JobsOn(const std::string& queue)
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(count, jobs);
        return count;
    }
    // The path after "kept as " in the console's text.
    std::string KeptSpoolFile()
    {
        const std::string text = console.All();
        const size_t at = text.find("kept as ");
        if (at == std::string::npos)
            return "";
        const size_t end = text.find('\n', at);
        return text.substr(at + 8, end == std::string::npos ? end : end - at - 8);
    }

    PrintScheduler scheduler;
    std::string spool;
    std::string old_tmpdir;
    bool had_tmpdir = false;
};

TEST_F(PrintTest, TheSchedulersPrintersAreDevices)
{
    Up({OFFICE, LAB});
    std::set<std::string> names;
    for (uint32_t i = 0; i < 4; ++i) {
        const DriverResult r = Op(1, GETPRINTERNAME, {0, i});
        if (r.status != 0) {
            EXPECT_EQ(r.error, 8u);
            break;
        }
        names.insert(Text(r.args[1]));
    }
    EXPECT_EQ(names, (std::set<std::string>{"Office_Laser_2", "Lab__id_____"}));
    EXPECT_EQ(Op(1, SELECTDEVICE, {}, {{1, "office_laser_2"}}).status, 0u);
    EXPECT_EQ(Op(1, SELECTDEVICE, {}, {{1, "lab__ID_____"}}).status, 0u);
    EXPECT_EQ(Op(1, SELECTDEVICE, {}, {{1, LAB}}).error, 8u);  // the host's name is no device name
    ASSERT_EQ(Op(1, SELECTFILE, {}, {{1, ":Office_Laser_2.$.Job"}}).status, 0u);
    const DriverResult r = Op(1, READCAT, {0, 0x81});
    EXPECT_EQ(r.args[2], 0x0Eu);
    EXPECT_EQ(Text(r.args[3]), "Office_Laser_2");
}

TEST_F(PrintTest, AGuestPrintArrivesByteForByteAsOneJob)
{
    Up({OFFICE, LAB});
    struct Row {
        const char* queue;
        const char* device;
    };
    uint32_t channel = 2;
    for (const Row& row : {Row{OFFICE, "Office_Laser_2"}, Row{LAB, "Lab__id_____"}}) {
        SCOPED_TRACE(row.queue);
        std::string bytes(40000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 256 + channel) & 0xFF);
        const DriverResult open = OpenPrinter(channel, row.device);
        ASSERT_EQ(open.status, 0u) << open.error << console.All();
        const uint32_t handle = open.args[1];
        // The spool file: made in the temporary folder, "prn" first, for us alone.
        const std::vector<std::string> spooled = SpoolFiles();
        ASSERT_EQ(spooled.size(), 1u);
        EXPECT_EQ(std::filesystem::path(spooled[0]).filename().string().rfind("prn", 0), 0u);
        struct stat st {};
        ASSERT_EQ(lstat(spooled[0].c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Three writes: two whole buffers and the rest.
        for (uint32_t at : {0u, 16384u, 32768u}) {
            const DriverResult w = WriteAt(channel, handle, at, bytes.substr(at, 16384));
            ASSERT_EQ(w.status, 0u) << w.error;
            EXPECT_EQ(w.args[1], std::min<uint32_t>(16384, 40000 - at));
        }
        EXPECT_EQ(Op(channel, GETLENGTH, {0, handle}).args[1], 40000u);
        EXPECT_EQ(Op(channel, FLUSH, {0, handle}).status, 0u);
        EXPECT_EQ(Op(channel, SETSTAMP, {0, handle, 0xFFFFFD49, 0}).status, 0u);
        const DriverResult stamp = Op(channel, GETSTAMP, {0, handle});
        EXPECT_EQ(stamp.args[1], 0u);
        EXPECT_EQ(stamp.args[2], 0u);
        const DriverResult close = Op(channel, CLOSE, {0, handle});
        ASSERT_EQ(close.status, 0u) << close.error << console.All();
        EXPECT_TRUE(SpoolFiles().empty());
        EXPECT_EQ(Op(channel, WRITE, {0, handle, 0, 1}).error, 12u);
        std::string printed, title;
        ASSERT_TRUE(scheduler.WaitForCapture(row.queue, &printed, &title)) << scheduler.Log();
        EXPECT_EQ(printed.size(), bytes.size());
        EXPECT_TRUE(printed == bytes);
        EXPECT_EQ(title, "Bramblin Spool Job");
        EXPECT_EQ(JobsOn(row.queue), 1);
        ++channel;
    }
}

TEST_F(PrintTest, AnEmptySpoolSendsNoJobAndAnUnclosedOneGoesWithTheMachine)
{
    Up({OFFICE});
    const DriverResult open = OpenPrinter(4, "Office_Laser_2");
    ASSERT_EQ(open.status, 0u) << open.error;
    EXPECT_EQ(SpoolFiles().size(), 1u);
    // A printer handle is no directory search.
    EXPECT_EQ(Op(4, DIRNEXT, {0, open.args[1]}).error, 4u);
    EXPECT_EQ(Op(4, CLOSEDIR, {0, open.args[1]}).error, 12u);
    EXPECT_EQ(Op(4, CLOSE, {0, open.args[1]}).status, 0u);
    EXPECT_TRUE(SpoolFiles().empty());
    EXPECT_EQ(JobsOn(OFFICE), 0);
    // A print the guest never closed: no job, and no spool file left behind.
    const DriverResult unclosed = OpenPrinter(4, "Office_Laser_2");
    ASSERT_EQ(unclosed.status, 0u) << unclosed.error;
    ASSERT_EQ(WriteAt(4, unclosed.args[1], 0, "never sent").status, 0u);
    Down();
    EXPECT_TRUE(SpoolFiles().empty());
    EXPECT_EQ(JobsOn(OFFICE), 0);
}

TEST_F(PrintTest, ARefusedJobGivesError6AndKeepsItsSpoolFile)
{
    Up({"Refuse-1", "Refuse-2", "Refuse-3"});
    struct Row {
        const char* queue;
        const char* device;
        std::vector<std::string> admin;  // a program and its arguments
        bool before_open;
    };
    const Row rows[] = {
        {"Refuse-1", "Refuse_1", {"cupsreject", "-r", "closed for the test", "Refuse-1"}, false},
        {"Refuse-2", "Refuse_2", {"lpadmin", "-x", "Refuse-2"}, false},
        {"Refuse-3", "Refuse_3", {"lpadmin", "-x", "Refuse-3"}, true},
    };
    uint32_t channel = 5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.queue);
        console.writes.clear();
        const std::vector<std::string> args(row.admin.begin() + 1, row.admin.end());
        if (row.before_open) {
            Admin(row.admin[0], args);
            const DriverResult open = OpenPrinter(channel, row.device);
            EXPECT_EQ(open.status, 1u);
            EXPECT_EQ(open.error, 6u);
            EXPECT_NE(console.All().find(std::string("Wharfile: no printer ") + row.queue), std::string::npos)
                << console.All();
            EXPECT_TRUE(SpoolFiles().empty());
            continue;
        }
        const DriverResult open = OpenPrinter(channel, row.device);
        ASSERT_EQ(open.status, 0u) << open.error << console.All();
        const std::string bytes = std::string("refused job on ") + row.queue + "\n";
        ASSERT_EQ(WriteAt(channel, open.args[1], 0, bytes).status, 0u);
        Admin(row.admin[0], args);
        const DriverResult close = Op(channel, CLOSE, {0, open.args[1]});
        EXPECT_EQ(close.status, 1u);
        EXPECT_EQ(close.error, 6u);
        const std::string text = console.All();
        EXPECT_NE(text.find(std::string("Wharfile: printer ") + row.queue + " refused the job: "), std::string::npos)
            << text;
        // The spool file stays, named in the line, with what the guest printed.
        const std::string kept = KeptSpoolFile();
        ASSERT_EQ(SpoolFiles(), std::vector<std::string>{kept}) << text;
        EXPECT_EQ(PrintScheduler::Contents(kept), bytes);
        struct stat st {};
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::filesystem::remove(kept);
        // The handle is gone all the same.
        EXPECT_EQ(Op(channel, CLOSE, {0, open.args[1]}).error, 12u);
        ++channel;
    }
    EXPECT_EQ(JobsOn("Refuse-1"), 0);
    EXPECT_FALSE(std::filesystem::exists(scheduler.Capture("Refuse-1")));
}

TEST_F(PrintTest, MiscOp1PrintsAHostFileOnTheDefaultPrinter)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(static_cast<char>(i * 13));
    Put("mnt/It's $(echo) a name,fff", bytes);
    Up({OFFICE, LAB});
    const DriverResult r = Op(8, MISCOP, {0, 0, 1}, {{1, ":BG.$.It's\xA0" "<(echo)\xA0" "a\xA0" "name"}});
    ASSERT_EQ(r.status, 0u) << r.error << console.All();
    std::string printed, title;
    ASSERT_TRUE(scheduler.WaitForCapture(OFFICE, &printed, &title)) << scheduler.Log();
    EXPECT_TRUE(printed == bytes);
    EXPECT_EQ(title, "It's $(echo) a name");
    EXPECT_EQ(JobsOn(LAB), 0);

    struct Row {
        const char* path;
        uint32_t error;
    };
    for (const Row& row : {Row{":BG.$.Missing", 4}, Row{":BG.$.Dir", 9}, Row{":HD.$", 9}, Row{":HD.$.outfile", 4},
                           Row{":HD.$.out.secret", 4}}) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Op(8, MISCOP, {0, 0, 1}, {{1, row.path}}).error, row.error);
    }
    // Without a default printer nothing is printed, and the guest hears of it.
    Admin("lpadmin", {"-x", OFFICE});
    console.writes.clear();
    const DriverResult none = Op(8, MISCOP, {0, 0, 1}, {{1, ":HD.$.Notes"}});
    EXPECT_EQ(none.status, 1u);
    EXPECT_EQ(none.error, 6u);
    EXPECT_NE(console.All().find("Wharfile: cannot print Notes.txt on the default printer: "), std::string::npos)
        << console.All();
    EXPECT_EQ(JobsOn(LAB), 0);
}

} // namespace
