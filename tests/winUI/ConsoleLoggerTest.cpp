#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <QPlainTextEdit>

#include "TestSupport.h"
#include "framework/Module.h"
#include "winUI/ConsoleLogger.h"

namespace {

// The logger bound as the module's console for one test; the module's console is put
// back afterwards.
struct LoggerFixture : testing::Test {
    LoggerFixture() : saved(ThisModule().console) {}
    ~LoggerFixture() override
    {
        logger.reset();
        ThisModule().console = saved;
    }
    ConsoleRecord* saved;
    std::unique_ptr<ConsoleLogger> logger = std::make_unique<ConsoleLogger>();
    TempFolder folder;
};

std::string StripStamps(const std::string& text)
{
    return std::regex_replace(text, std::regex("[0-9]+:[0-9]{3} "), "S ");
}

} // namespace

TEST_F(LoggerFixture, StampsEveryLineAfterTheFirstLineEnd)
{
    logger->SetTimestamps(1);
    struct Row { const char* write; const char* pending; };
    const Row rows[] = {
        {"first\n", "first\r\n"},              // nothing at line start yet: no stamp
        {"a\nb\nc\n", "S a\r\nS b\r\nS c\r\n"},  // one stamp per line
        {"", "S "},                            // an empty write at a line start
        {"part", "part"},                      // mid-line: no stamp
        {" end\n", " end\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.write);
        logger->Window()->Refresh();
        logger->Write(row.write);
        EXPECT_EQ(StripStamps(logger->Window()->PendingText()), row.pending);
    }
    // One call stamps each of its lines with the same time.
    logger->Window()->Refresh();
    logger->Write("x\ny\n");
    const std::string text = logger->Window()->PendingText();
    const std::smatch::string_type stamp = text.substr(0, text.find(' ') + 1);
    EXPECT_EQ(text, stamp + "x\r\n" + stamp + "y\r\n");
}

TEST_F(LoggerFixture, LogHasLineFeedsWindowHasLines)
{
    logger->Write("App directory: /x/\n");  // before the log exists: window only
    const std::string log = folder.Prefix() + "corvane.log";
    logger->SetLogFile(log.c_str());
    logger->Write("one\ntwo\n");
    EXPECT_EQ(logger->Window()->PendingText(), "App directory: /x/\r\none\r\ntwo\r\n");
    logger->Window()->Refresh();
    EXPECT_EQ(logger->Window()->Edit()->toPlainText().toStdString(), "App directory: /x/\none\ntwo\n");
    EXPECT_EQ(logger->Window()->PendingText(), "");
#ifndef CORVANE_TSAN  // showing a window starts Qt's own (uninstrumented) worker threads
    logger->Show();
    Screenshot(logger->Window(), "console");
#endif

    logger->CloseWindow();
    const std::string text = folder.Read("corvane.log");
    const std::regex form("Console opened at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
                          "[0-9]{4}\none\ntwo\nConsole closed at .{24}\n");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(18, 24).size(), 24u);
}

TEST_F(LoggerFixture, LongLogPathsAndUnopenablePaths)
{
    // A path far beyond 255 characters is used whole.
    std::string deep = folder.Prefix();
    for (int i = 0; i < 12; ++i)
        deep += std::string(30, static_cast<char>('a' + i)) + "/";
    std::filesystem::create_directories(deep);
    const std::string log = deep + "console.log";
    ASSERT_GT(log.size(), 400u);
    logger->SetLogFile(log.c_str());
    logger->Write("deep\n");
    EXPECT_TRUE(logger->Window()->LogOpen());
    logger->SetLogFile((folder.Prefix() + "no/such/folder/x.log").c_str());
    EXPECT_FALSE(logger->Window()->LogOpen());
    logger->Write("not logged\n");
    logger->CloseWindow();
    const std::string text = std::string(std::istreambuf_iterator<char>(std::ifstream(log).rdbuf()), {});
    EXPECT_NE(text.find("deep\n"), std::string::npos);
    EXPECT_EQ(text.find("not logged"), std::string::npos);
}

TEST_F(LoggerFixture, OverflowKeepsTheLogAndStopsTheWindowShortOfUnshownText)
{
    logger->SetLogFile((folder.Prefix() + "big.log").c_str());
    // Start the ring near its end, so the overflow wraps.
    logger->Write(std::string(32000, 'p').c_str());
    logger->Window()->Refresh();
    std::string line(99, 'x');
    line += '\n';
    std::string all;
    for (int i = 0; i < 400; ++i)
        all += line;
    logger->Write(all.c_str());  // 40000 bytes, 40400 once line ends are doubled
    const std::string pending = logger->Window()->PendingText();
    // The ring holds its length less the four-character gap.
    EXPECT_EQ(pending.size(), static_cast<size_t>(CConsoleDlg::RING_WRAP + 1 - 4));
    logger->Window()->Refresh();
    logger->Write("after\n");  // space again after the refresh
    EXPECT_EQ(logger->Window()->PendingText(), "after\r\n");
    logger->CloseWindow();
    const std::string text = folder.Read("big.log");
    EXPECT_NE(text.find(std::string(32000, 'p') + all + "after\n"), std::string::npos);
}

TEST_F(LoggerFixture, WriterBelowFourCharactersAfterAWrapStillStops)
{
    // The shown position sits at 2 after a wrap: the stop must see the gap across the end.
    logger->Write(std::string(CConsoleDlg::RING_WRAP + 1 - 4, 'a').c_str());
    logger->Window()->Refresh();
    logger->Write("bbbbbb");  // wraps: write position 2
    logger->Window()->Refresh();
    logger->Write(std::string(40000, 'c').c_str());
    const std::string pending = logger->Window()->PendingText();
    EXPECT_EQ(pending.size(), static_cast<size_t>(CConsoleDlg::RING_WRAP + 1 - 4));
    EXPECT_EQ(pending.find_first_not_of('c'), std::string::npos);
}

TEST_F(LoggerFixture, EditControlIsTrimmedFromTheFront)
{
    for (int i = 0; i < 40; ++i) {
        logger->Write((std::string(999, static_cast<char>('A' + i % 26)) + "\n").c_str());
        logger->Window()->Refresh();
    }
    const QString text = logger->Window()->Edit()->toPlainText();
    EXPECT_LT(text.size(), CConsoleDlg::EDIT_LIMIT + 1000);
    EXPECT_TRUE(text.endsWith(QString(999, QChar('N')) + "\n"));
}

TEST_F(LoggerFixture, UpdateTimeSetsTheRefreshInterval)
{
    EXPECT_EQ(logger->Window()->Interval(), 1000);
    logger->SetUpdateTime(250);
    EXPECT_EQ(logger->Window()->Interval(), 250);
    // The timer moves the text without being asked.
    logger->Write("timed\n");
    EXPECT_TRUE(ProcessUntil([&] { return logger->Window()->Edit()->toPlainText() == "timed\n"; }));
}

TEST_F(LoggerFixture, WritersOnManyThreadsLoseNothingInTheLog)
{
    logger->SetLogFile((folder.Prefix() + "race.log").c_str());
    logger->SetTimestamps(1);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                ConsolePrintf("writer %d line %d\n", t, i);
        });
    for (int i = 0; i < 50; ++i)
        logger->Window()->Refresh();
    for (std::thread& w : writers)
        w.join();
    logger->CloseWindow();
    const std::string text = folder.Read("race.log");
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 500; i += 97) {
            SCOPED_TRACE(i);
            EXPECT_NE(text.find("writer " + std::to_string(t) + " line " + std::to_string(i) + "\n"),
                      std::string::npos);
        }
    // Text after the window has closed does not touch it.
    logger->Write("late\n");
}
