/*
 * Checks the status bar's panes on a made-up clock and the system status window through its real
 * buttons. The bar tests raise counters, call TickAt with chosen times and read the slot texts
 * back, so the expected rates follow from the numbers given. FrameCounter and WindowFullScreen
 * outlive a test, so the fixture resets them. The last test registers counters by name, watches
 * them, tears down and registers again on the same object.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeWidget>

#include "TestSupport.h"
#include "framework/Component.h"
#include "winUI/StatusBar.h"
#include "winUI/SystemStatus.h"
#include "winUI/ViewFlags.h"

namespace {

constexpr uint64_t FREQUENCY = 1000000;  // a fake counter in microseconds

struct Bar : testing::Test {
    Bar()
    {
        window.setStatusBar(bar);
        window.resize(400, 80);
        executed.store(0);
        ticks.store(0);
        FrameCounter.store(0);
    }
    // Left at 2, this would freeze the panes of the next test.
    ~Bar() override { WindowFullScreen.store(0); }
    QMainWindow window;
    // Members are built in declaration order, so window must stand above the bar that takes it as
    // parent. The window owns the bar and deletes it.
    CArchimedesStatusBar* bar = new CArchimedesStatusBar(&window);
    std::atomic<int32_t> executed{0};
    std::atomic<int32_t> ticks{0};
};

} // namespace

TEST_F(Bar, EmulatorPanesShowTheirRatesOnAFakeClock)
{
    // Added as start-up adds them: system speed, frame rate, instruction rate.
    EXPECT_EQ(bar->AddPane(new SysPane(&ticks), true), 9);
    EXPECT_EQ(bar->AddPane(new FpsPane, true), 8);
    EXPECT_EQ(bar->AddPane(new MipsPane(&executed), true), 7);
    bar->TickAt(0, FREQUENCY);  // nothing elapsed since the counter's start: no update
    EXPECT_EQ(bar->SlotText(7), "");

    // The counts are added since the row before, while at is absolute. In the second row 1,000,000
    // instructions in 0.5 s give 2.00 and 12 frames give 24. The 5 frames held back by the 0.4 ms
    // row count in the last one, about a second later, hence Fps: 5.
    struct Row { uint64_t at; int32_t executed; int32_t ticks; uint32_t frames; const char* mips; const char* fps;
                 const char* sys; };
    const Row rows[] = {
        {1000000, 24000000, 2000000, 50, "Mips: 24.00", "Fps: 50", "Sys: 24.0"},
        {1500000, 1000000, 500000, 12, "Mips: 2.00", "Fps: 24", "Sys: 12.0"},
        {1500400, 5, 5, 5, nullptr, nullptr, nullptr},  // 0.4 ms: nothing moves, nothing is zeroed
        {2500400, 0, 0, 0, "Mips: 0.00", "Fps: 5", "Sys: 0.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        executed += row.executed;
        ticks += row.ticks;
        FrameCounter += row.frames;
        const QString before[3] = {bar->SlotText(7), bar->SlotText(8), bar->SlotText(9)};
        bar->TickAt(row.at, FREQUENCY);
        if (row.mips == nullptr) {
            EXPECT_EQ(bar->SlotText(7), before[0]);
            EXPECT_EQ(executed.load(), 5);
            continue;
        }
        EXPECT_EQ(bar->SlotText(7).toStdString(), row.mips);
        EXPECT_EQ(bar->SlotText(8).toStdString(), row.fps);
        EXPECT_EQ(bar->SlotText(9).toStdString(), row.sys);
        // An update takes the counts it shows, so the next row starts from zero.
        EXPECT_EQ(executed.load(), 0);
        EXPECT_EQ(FrameCounter.load(), 0u);
    }
    window.show();
    Screenshot(&window, "status_bar");
}

TEST_F(Bar, FullScreenFreezesThePanesUntilItEnds)
{
    bar->AddPane(new MipsPane(&executed), true);
    bar->TickAt(1000, FREQUENCY);
    WindowFullScreen.store(2);
    executed += 3000000;
    // A frozen tick must leave both the count and the start of the interval alone. Had it moved
    // the start to 2 s, 3,000,000 instructions over 1.001 s would read 3.00 below.
    bar->TickAt(2000000, FREQUENCY);
    EXPECT_EQ(executed.load(), 3000000);
    WindowFullScreen.store(0);
    bar->TickAt(3001000, FREQUENCY);  // averages over the whole three seconds
    EXPECT_EQ(bar->SlotText(9).toStdString(), "Mips: 1.00");
}

TEST_F(Bar, SlotsRunOutWithoutReachingTheMessageArea)
{
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Slots run from 9 for the first pane down to 1 for the ninth; 0 is not handed out.
        EXPECT_EQ(bar->AddPane(new StatusPane(59000 + i, 20), true), 9 - i);
    }
    auto* extra = new StatusPane(59100, 20);
    EXPECT_EQ(bar->AddPane(extra, true), -1);
    EXPECT_EQ(bar->AddPane(extra, false), -1);
    // A refused pane stays with the caller.
    delete extra;
    EXPECT_EQ(bar->PaneCount(), 9);
}

TEST_F(Bar, PanesJoinTheGlobalListAndLeaveItBeforeDeletion)
{
    auto& globals = TestManager()->GlobalComponents();
    const int before = globals.Count();
    {
        QMainWindow other;
        auto* own = new CArchimedesStatusBar(&other);
        auto* pane = new FpsPane;
        own->AddPane(pane, true);
        EXPECT_EQ(globals.Count(), before + 1);
        EXPECT_EQ(*globals.At(before), pane->Record());
        pane->PostUpdate();  // queued; the bar goes before it is delivered
    }
    EXPECT_EQ(globals.Count(), before);
    // An update still queued for the deleted pane would be delivered here.
    QApplication::processEvents();
}

TEST(SystemStatusWindow, WatchRowsFollowTheRegistry)
{
    SystemStatus status;
    std::atomic<uint32_t> blits{7};
    std::atomic<uint32_t> resets{5};
    Component owner;
    status.AddUnsigned(&owner, "blits", &blits, 0);
    status.AddUnsigned(&owner, "resets", &resets, WatchFlags::ResetOnRead);
    status.Activate();
    QComboBox* names = status.Window()->Names();
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->itemText(0), "Unnamed:blits");
    EXPECT_TRUE(status.Window()->RefreshTimerRunning());

    // Add and Remove act on the combo box's selection, through the real buttons.
    auto* add = status.Window()->findChild<QPushButton*>("Add");
    auto* remove = status.Window()->findChild<QPushButton*>("Remove");
    QTreeWidget* rows = status.Window()->Rows();
    names->setCurrentIndex(0);
    add->click();
    add->click();  // the same name twice: two rows
    names->setCurrentIndex(1);
    add->click();
    ASSERT_EQ(rows->topLevelItemCount(), 3);
    // Called directly, so the test need not wait for the timer. ResetOnRead makes this read show
    // the 5 and leave the counter at 0.
    status.Window()->RefreshValues();
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "7");
    EXPECT_EQ(rows->topLevelItem(2)->text(1), "5");
    EXPECT_EQ(resets.load(), 0u);
    names->setCurrentIndex(0);
    remove->click();
    EXPECT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(status.WatchList(), (std::vector<std::string>{"Unnamed:blits", "Unnamed:resets"}));
    status.SelectWatch("Unnamed:nothing");  // unknown names change nothing
    status.DeselectWatch("unnamed:blits");  // exact, with regard to case
    EXPECT_EQ(rows->topLevelItemCount(), 2);
    status.Show();
    Screenshot(status.Window(), "system_status");

    // Teardown: the timer stops, the entries and their rows go, the names stay.
    status.Deactivate();
    EXPECT_FALSE(status.Window()->RefreshTimerRunning());
    status.Finalise();
    EXPECT_EQ(rows->topLevelItemCount(), 0);
    remove->click();
    EXPECT_EQ(status.WatchList().size(), 2u);
    // The next machine registers one of the names again: it gets its row back.
    std::atomic<uint32_t> blits2{9};
    status.AddUnsigned(&owner, "blits", &blits2, 0);
    status.Activate();
    // The watch list still holds both names, but only blits is registered again, so one row
    // returns.
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    status.Window()->RefreshValues();
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "9");
    // status is declared first and so destroyed last; its entries must go before the counters they
    // point to.
    status.Finalise();
}
