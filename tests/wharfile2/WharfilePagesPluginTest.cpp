// The Options pages from the plug-in as the real loader binds it (InitialiseModule, then
// InitMFCDll): under a QApplication both pages reach a real Options sheet through
// "WinUI" and edit the plug-in's component; in a program without one no page is made.
#include <cstdlib>

#include "PageSheet.h"
#include "WharfileDriver.h"

namespace {

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), true);

class WharfilePagesPluginTest : public WharfileDriverTest {
protected:
    void Start(bool with_application)
    {
        if (with_application) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            application = std::make_unique<QApplication>(argc, argv);
            sheet = std::make_unique<CPropertiesDlg>("Options");
            winui.sheet = sheet.get();
        }
        WharfileDriverTest::SetUp();  // loads the plug-in
        manager.RegisterInterface(AsInterface(&winui.record), 1);
        WriteModel("[Wharfile]\nmount0 = \"HD '" + top + "/mnt' showext\"\n");
        Build();
    }
    void SetUp() override {}
    void TearDown() override
    {
        winui.sheet = nullptr;
        sheet.reset();
        WharfileDriverTest::TearDown();
        manager.WithdrawInterface(AsInterface(&winui.record));
    }
    ~WharfilePagesPluginTest() override
    {
        // Machine and pages are gone; the application goes last.
        application.reset();
    }

    int argc = 1;
    char name[16] = "pages";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    TestWinUI winui;
    std::unique_ptr<CPropertiesDlg> sheet;
};

TEST_F(WharfilePagesPluginTest, NoPagesInAProgramWithoutAnApplication)
{
    Start(false);
    EXPECT_TRUE(winui.added.empty());
    EXPECT_EQ(console.All().find("Failed to find interface WinUI"), std::string::npos) << console.All();
}

TEST_F(WharfilePagesPluginTest, PagesFromThePlugInJoinTheSheetAndSave)
{
    Start(true);
    EXPECT_EQ(winui.Titles(), (std::vector<std::string>{"Wharfile", "Wharfile Extensions"}));
    ASSERT_EQ(sheet->GetPageCount(), 2);
    sheet->show();
    QWidget* mounts = sheet->GetPage(0);
    EXPECT_EQ(pages::RowsOf(mounts, "1084"), (pages::Rows{{"HD", top + "/mnt", "no", "yes", "no"}}));
    sheet->Tabs()->setCurrentIndex(1);
    QWidget* extensions = sheet->GetPage(1);
    EXPECT_EQ(pages::RowsOf(extensions, "1090"), (pages::Rows{{"ffd", "dat,bin"}, {"fff", "txt"}}));
    pages::SetText(extensions, "1096", "abc");
    pages::SetText(extensions, "1095", "Foo");
    pages::Click(extensions, "1091");
    sheet->accept();
    std::ifstream in(folder.File("extensions.txt"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nabc : foo\nffd : dat,bin\nfff : txt\n"), std::string::npos) << text;
    // The live map of the plug-in's component: Notes.foo is typed 0xABC now.
    Put("mnt/Notes.foo", "foo");
    Write(base + MASK, 1);
    ASSERT_EQ(Op(3, 24, {}, {{1, ":HD.$.Notes/foo"}}).status, 0u);
    EXPECT_EQ((Op(3, 12, {0, 0x1FF}).args[4] >> 8) & 0xFFF, 0xABCu);
}

} // namespace
