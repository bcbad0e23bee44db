#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "SheetSupport.h"
#include "TestComponents.h"
#include "TestSupport.h"
#include "framework/Component.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/CPropertiesDlg.h"
#include "winUI/WinUIRecords.h"

namespace {

// A page as components make them: told of its first showing, of being left (which it
// may refuse) and of Apply.
class TestPage : public QWidget {
    Q_OBJECT
public:
    explicit TestPage(const QString& title, std::vector<std::string>* log) : m_log(log)
    {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Settings of " + title, this));
        layout->addStretch(1);
    }
    ~TestPage() override { Note("deleted"); }
    Q_INVOKABLE void initPage() { Note("init"); }
    Q_INVOKABLE bool leavePage()
    {
        Note("leave");
        return accept_leave;
    }
    Q_INVOKABLE void applyPage() { Note("apply"); }
    bool accept_leave = true;

private:
    void Note(const char* what) { m_log->push_back(windowTitle().toStdString() + ":" + what); }
    std::vector<std::string>* m_log;
};

// The page-owner pattern: a global component that adds its page at every Initialise.
class PageOwner : public Component {
public:
    PageOwner(const QString& title, std::vector<std::string>* log) : page(new TestPage(title, log)) {}
    ~PageOwner() override { delete page; }
    int Initialise() override
    {
        if (auto* winui = RecordCast<WinUIRecord>(FindInterface("WinUI", 0)))
            winui->AddPropertyPage(winui, page);
        return 1;
    }
    TestPage* page;
};

} // namespace

TEST(OptionsSheet, PagesComeWithEachStartAndAreNeverDeletedByTheSheet)
{
    TempFolder folder;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    folder.Write("Models/Test/model.cfg",
                 "[PhysicalBus]\nbuswidth = 32\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n[Arm7]\n");
    folder.Write("CV.cfg", "[SystemClock]\nAutoDetectProcSpeed = 0\n[Model]\nforceselect = 0\nName = \"Test\"\n");
    std::vector<std::string> log;
    {
        auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
        auto* frame = new CMainFrame(doc.get());
        PageOwner general("General", &log);
        PageOwner display("Display", &log);
        general.AddGlobal();
        display.AddGlobal();
        ASSERT_TRUE(doc->OnNewDocument());
        frame->show();
        ASSERT_TRUE(frame->View()->OnInitialUpdate());
        CPropertiesDlg* sheet = doc->Sheet();
        EXPECT_EQ(Titles(sheet), (std::vector<std::string>{"General", "Display"}));

        // The first page is initialised when shown; leaving it may be refused; Apply and
        // OK leave and apply every initialised page.
        display.page->accept_leave = false;
        WhenSheet steps([&](CPropertiesDlg* shown) {
            EXPECT_EQ(shown->windowTitle(), "Tessaly");
            shown->Tabs()->setCurrentIndex(1);
            shown->Tabs()->setCurrentIndex(0);  // Display refuses to be left
            EXPECT_EQ(shown->Tabs()->currentIndex(), 1);
            Screenshot(shown, "options_sheet");
            display.page->accept_leave = true;
            shown->ApplyButton()->click();
            shown->OkButton()->click();
        });
        frame->ActionFor(Command::Options)->trigger();
        EXPECT_EQ(log, (std::vector<std::string>{"General:init", "General:leave", "Display:init", "Display:leave",
                                                 "General:leave", "Display:leave", "General:apply", "Display:apply",
                                                 "General:leave", "Display:leave", "General:apply",
                                                 "Display:apply"}));
        log.clear();

        // A power cycle takes every page out and puts the same pages back, in order.
        frame->ActionFor(Command::PowerCycle)->trigger();
        EXPECT_EQ(Titles(sheet), (std::vector<std::string>{"General", "Display"}));
        EXPECT_EQ(sheet->GetPage(0), general.page);
        EXPECT_TRUE(log.empty());  // nothing deleted

        // Cancel applies nothing.
        WhenSheet cancel([](CPropertiesDlg* shown) { shown->CancelButton()->click(); });
        frame->ActionFor(Command::Options)->trigger();
        EXPECT_EQ(log, std::vector<std::string>{"General:init"});
        log.clear();

        EXPECT_TRUE(doc->CanCloseFrame());
        EXPECT_EQ(sheet->GetPageCount(), 0);
        EXPECT_EQ(general.page->parent(), nullptr);
        doc->OnCloseDocument();  // the sheet goes; the pages stay with their owners
        EXPECT_TRUE(log.empty());
        general.RemoveGlobal();
        display.RemoveGlobal();
        delete frame;
        doc.reset();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"Display:deleted", "General:deleted"}));
    std::filesystem::current_path(saved);
}

#include "SheetTest.moc"
