// The host filing system's Options pages on a real Options sheet, bound to a real
// Wharfile component (built into this program) from a model file with mount keys and an
// "extensions.txt" in a temporary folder; the driver reads the live extension map back.
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QMetaType>

#include "PageSheet.h"
#include "WharfileDriver.h"
#include "wharfile2/CWharfileExtnProperties.h"
#include "wharfile2/CWharfileProperties.h"
#include "wharfile2/Wharfile.h"
#include "wharfile2/WharfileUi.h"

namespace {

// Runs before main. Wharfile::Class is registered by hand because the component is part of this
// program and no plug-in is loaded to do it.
const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), MakeClassRecords({&Wharfile::Class}), true);

// Command numbers for Op, which writes them to argument 0.
constexpr uint32_t SELECTFILE = 24, READCAT = 12;

// What a rewritten "extensions.txt" starts with, down to the blank line before the first type.
// With no types left the file is exactly this text.
const char* const HEADER = "# Mappings from RISC OS extensions to Windows extensions\n"
                           "# The first Windows extension is the default when creating\n"
                           "# new files from RISC OS\n"
                           "\nType  Extensions\n\n";

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// instead of passing by accident.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test writes its files, builds a machine with BuildWith or BuildStandard, and then works the
// pages through the sheet as a user would. Results are read from three places: the model's mount
// keys, "extensions.txt" and the component's live map, the last also through driver commands.
// Pages are pointers into the sheet and go null or stale when it loses them.
class WharfilePagesTest : public WharfileDriverTest {
protected:
    void SetUp() override
    {
        WharfileDriverTest::SetUp();
        // Replaces the file the base fixture wrote, which maps "dat"; here it must be unmapped, so
        // that Report.dat starts without a type of its own.
        std::ofstream(folder.File("extensions.txt")) << "fff : txt,text\n004 : q\n";
        Put("mnt/Report.dat", "report");
        sheet = std::make_unique<CPropertiesDlg>("Options");
        winui.sheet = sheet.get();
        // The sheet and the interface have to be there before a machine is built, since the pages
        // join the sheet during the build.
        manager.RegisterInterface(AsInterface(&winui.record), 1);
    }
    void TearDown() override
    {
        // The sheet gives its pages back before the machine (and the pages' owner) goes.
        winui.sheet = nullptr;
        sheet.reset();
        WharfileDriverTest::TearDown();
        // Withdrawn last, so the machine can still reach the interface while it is taken down.
        manager.WithdrawInterface(AsInterface(&winui.record));
    }
    // The machine with the mount keys; the component, or null.
    Wharfile* BuildWith(const std::string& keys)
    {
        WriteModel("[Wharfile]\n" + keys);
        Build();
        // The same mask setting as BuildFs makes, needed before Op waits for the card's interrupt.
        Write(base + MASK, 1);
        ComponentRecord* record = manager.FindComponent("Wharfile", 0);
        return record != nullptr ? static_cast<Wharfile*>(static_cast<Component*>(record->head.owner)) : nullptr;
    }
    Wharfile* BuildStandard()
    {
        // Four different cases: HD has options the page shows, Docs also has some it does not show
        // (readonly, defaulttype), Gone has none, and Env's path comes from an environment
        // variable. Tests that check Env's path set WHARFILE_PAGES_TOP before they build.
        return BuildWith("mount0 = \"HD '" + top + "/mnt' bootopt=3,showext\"\n"
                         "mount1 = \"Docs '" + top + "/mnt2' notypes,readonly,defaulttype=ffd\"\n"
                         "mount2 = \"Gone '" + top + "/mnt'\"\n"
                         "mount3 = \"Env '${WHARFILE_PAGES_TOP}/mnt'\"\n");
    }
    std::string Key(const std::string& key) { return store->GetString("Wharfile", key.c_str(), "<absent>"); }
    // Reads two keys more than the standard model has, so that a save writing too far would be
    // seen: mount4 and mount5 should stay "<absent>".
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        for (int n = 0; n < 6; ++n)
            keys.push_back(Key("mount" + std::to_string(n)));
        return keys;
    }
    // Relies on the mount page being the first tab. The cast gives null for a page of another
    // class, so a wrong order shows up as a failed assertion.
    CWharfileProperties* MountPage() { return qobject_cast<CWharfileProperties*>(sheet->GetPage(0)); }
    CWharfileExtnProperties* ExtensionPage() { return qobject_cast<CWharfileExtnProperties*>(sheet->GetPage(1)); }
    // Shows the sheet: the mount page starts.
    void Show()
    {
        // Tests show the sheet again after leaving it on the second tab, so the tab is set back
        // before showing.
        sheet->Tabs()->setCurrentIndex(0);
        sheet->show();
    }
    // The type readcat gives for a RISC OS path.
    uint32_t TypeOf(const std::string& path)
    {
        // No type has more than twelve bits, so the all-ones value for a failed selection cannot
        // be mistaken for one.
        if (Op(3, SELECTFILE, {}, {{1, path}}).status != 0)
            return 0xFFFFFFFF;
        // The type sits in bits 8 to 19 of argument 4: a word of 0xFFFFFD12 gives 0xFFD.
        return (Op(3, READCAT, {0, 0x1FF}).args[4] >> 8) & 0xFFF;
    }

    TestWinUI winui;
    std::unique_ptr<CPropertiesDlg> sheet;
};

TEST_F(WharfilePagesTest, PagesJoinTheSheetThroughWinUIAndFollowTheMachine)
{
    Wharfile* fs = BuildStandard();
    ASSERT_NE(fs, nullptr);
    // Kept for comparison with the owner after the machine is initialised again.
    auto* owner = static_cast<WharfileUi*>(Wharfile::PageOwner());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(winui.Titles(), (std::vector<std::string>{"Wharfile", "Wharfile Extensions"}));
    ASSERT_EQ(sheet->GetPageCount(), 2);
    EXPECT_EQ(MountPage(), owner->MountPage());
    EXPECT_EQ(ExtensionPage(), owner->ExtensionPage());
    EXPECT_EQ(sheet->Tabs()->tabText(0), "Wharfile");
    EXPECT_EQ(MountPage()->GetComponent(), fs);
    EXPECT_EQ(ExtensionPage()->GetComponent(), fs);

    // Initialised again (as a machine reset from the menu does): the same owner, no
    // second one, the same pages again.
    machine->Stop();
    // Disconnecting already unbinds the pages, before the component is finalised, so a page cannot
    // act on a component that is going away.
    machine->Disconnect();
    EXPECT_EQ(MountPage()->GetComponent(), nullptr);
    EXPECT_EQ(ExtensionPage()->GetComponent(), nullptr);
    machine->Finalise();
    // The sheet is emptied because initialising adds the pages once more. GetPage(0) is taken each
    // time, as the remaining pages move down.
    while (sheet->GetPageCount() > 0)
        sheet->RemovePage(sheet->GetPage(0));
    machine->Initialise();
    machine->Connect();
    EXPECT_EQ(Wharfile::PageOwner(), owner);
    // The list keeps every addition: two from the first start and two from this one. Entries 2 and
    // 3 must be the same page objects as 0 and 1.
    ASSERT_EQ(winui.added.size(), 4u);
    EXPECT_EQ(winui.added[2], winui.added[0]);
    EXPECT_EQ(winui.added[3], winui.added[1]);
    EXPECT_EQ(MountPage()->GetComponent(), fs);

    // The owner goes with its machine; the next machine makes a new one, so a power
    // cycle keeps the pages.
    while (sheet->GetPageCount() > 0)
        sheet->RemovePage(sheet->GetPage(0));
    Down();
    EXPECT_EQ(Wharfile::PageOwner(), nullptr);
    // Emptied, so that the titles below come from the new machine alone.
    winui.added.clear();
    fs = BuildStandard();
    ASSERT_NE(Wharfile::PageOwner(), nullptr);
    EXPECT_EQ(winui.Titles(), (std::vector<std::string>{"Wharfile", "Wharfile Extensions"}));
    EXPECT_EQ(MountPage()->GetComponent(), fs);

    // Without "WinUI" the pages go nowhere, and that is no failure: the console says
    // nothing of the record.
    sheet.reset();
    winui.sheet = nullptr;
    Down();
    manager.WithdrawInterface(AsInterface(&winui.record));
    // From here on an entry in the list would mean that a page was added without the interface.
    winui.added.clear();
    console.writes.clear();
    BuildStandard();
    EXPECT_NE(Wharfile::PageOwner(), nullptr);
    EXPECT_TRUE(winui.added.empty());
    EXPECT_EQ(console.All().find("WinUI"), std::string::npos) << console.All();

    // Both page classes can be made by name.
    for (const char* name : {"CWharfileProperties*", "CWharfileExtnProperties*"}) {
        SCOPED_TRACE(name);
        // The classes are looked up as pointer types, hence the asterisk in the names; the lookup
        // fails unless the type is registered.
        const QMetaObject* meta = QMetaType::fromName(name).metaObject();
        ASSERT_NE(meta, nullptr);
        // Qt makes the object through a constructor marked as invokable and gives null when there
        // is none that fits.
        std::unique_ptr<QObject> made(meta->newInstance());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->metaObject(), meta);
    }
}

TEST_F(WharfilePagesTest, MountPageStartsFromTheKeysAndSelectionFillsTheEdits)
{
    // Set before the build, so that the path is there to be expanded when the keys are read.
    setenv("WHARFILE_PAGES_TOP", top.c_str(), 1);
    ASSERT_NE(BuildStandard(), nullptr);
    Show();
    CWharfileProperties* page = MountPage();
    ASSERT_NE(page, nullptr);
    // Columns are name, path, boot, show extensions and no types. HD's bootopt=3 shows simply as
    // "yes", and Env appears with its path expanded. Docs' readonly option has no column.
    EXPECT_EQ(pages::RowsOf(page, "1084"), (pages::Rows{{"HD", top + "/mnt", "yes", "yes", "no"},
                                                        {"Docs", top + "/mnt2", "no", "no", "yes"},
                                                        {"Gone", top + "/mnt", "no", "no", "no"},
                                                        {"Env", top + "/mnt", "no", "no", "no"}}));
    auto* list = pages::Find<QTreeWidget>(page, "1084");
    const char* const headers[] = {"Mount", "Path", "Boot", "Show /ext", "Notypes"};
    const int widths[] = {60, 200, 30, 30, 30};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list->headerItem()->text(c), headers[c]);
        EXPECT_EQ(list->header()->sectionSize(c), widths[c]);
    }
    struct Box {
        const char* id;
        const char* text;
        bool shown;
    };
    // The last two boxes exist on the page but are neither visible nor enabled. The check on
    // visibility needs the sheet to be shown first.
    for (const Box& box : {Box{"1169", "Bootable", true}, Box{"1000", "No Types", true},
                           Box{"1012", "Show dos extensions", true}, Box{"1168", "Read Only", false},
                           Box{"1170", "Hidden", false}}) {
        SCOPED_TRACE(box.id);
        auto* check = pages::Find<QCheckBox>(page, box.id);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), box.text);
        EXPECT_EQ(check->isVisible(), box.shown);
        EXPECT_EQ(check->isEnabled(), box.shown);
    }
    for (const auto& [id, text] : std::vector<std::pair<const char*, const char*>>{
             {"1088", "..."}, {"1085", "Add"}, {"1086", "Remove"}})
        EXPECT_EQ(pages::Find<QAbstractButton>(page, id)->text(), text);

    struct Row {
        const char* name;
        std::string path;
        bool boot, showext, notypes;
    };
    // HD is the opposite of Docs in all three boxes, so the second selection proves that boxes are
    // both set and cleared.
    for (const Row& row : {Row{"Docs", top + "/mnt2", false, false, true}, Row{"HD", top + "/mnt", true, true, false}}) {
        SCOPED_TRACE(row.name);
        pages::Select(page, "1084", row.name);
        EXPECT_EQ(pages::Text(page, "1089"), row.name);
        EXPECT_EQ(pages::Text(page, "1087"), row.path);
        EXPECT_EQ(pages::Find<QCheckBox>(page, "1169")->isChecked(), row.boot);
        EXPECT_EQ(pages::Find<QCheckBox>(page, "1012")->isChecked(), row.showext);
        EXPECT_EQ(pages::Find<QCheckBox>(page, "1000")->isChecked(), row.notypes);
    }
    // Filling the edits and boxes from a selection must not count as a change by the user.
    EXPECT_FALSE(page->IsModified());
    pages::Screenshot(sheet.get(), "wharfile_mounts");
    // The environment belongs to the whole process, so the variable is taken out for the tests
    // that follow.
    unsetenv("WHARFILE_PAGES_TOP");
}

TEST_F(WharfilePagesTest, MountAddUpdatesARowOfTheSameNameOrAppendsOne)
{
    ASSERT_NE(BuildStandard(), nullptr);
    Show();
    CWharfileProperties* page = MountPage();
    ASSERT_NE(page, nullptr);
    // What each case is compared with: the rows as loaded, before any Add.
    const pages::Rows start = pages::RowsOf(page, "1084");
    struct Row {
        const char* name;
        const char* path;
        bool boot, showext, notypes;
        int changed;                    // the row Add writes, or -1
        std::vector<std::string> after;  // that row afterwards
        const char* refused_focus;       // the edit that keeps the focus after a refusal
    };
    // An empty name is taken from the path's last part, with or without a closing slash:
    // "/x/Projects/Disc/" gives Disc, while the path keeps its slash. Index 4 appends after the
    // four standard rows. A match in another case updates the row but keeps its spelling, so "hd"
    // writes to HD. Names with a space, dot or colon are refused, as is "/", which yields none; a
    // quote in the path is refused because saved keys put the path in single quotes.
    const Row rows[] = {
        {"", "/x/Projects/Disc", true, false, true, 4, {"Disc", "/x/Projects/Disc", "yes", "no", "yes"}, nullptr},
        {"", "/x/Projects/Disc/", false, true, false, 4, {"Disc", "/x/Projects/Disc/", "no", "yes", "no"}, nullptr},
        {"hd", "/y", false, true, false, 0, {"HD", "/y", "no", "yes", "no"}, nullptr},
        {"GONE", "/z", true, false, false, 2, {"Gone", "/z", "yes", "no", "no"}, nullptr},
        {"New", "", true, true, true, -1, {}, nullptr},
        {"", "/x/Data Files", false, false, false, -1, {}, "1089"},
        {"A.B", "/x", false, false, false, -1, {}, "1089"},
        {"A:B", "/x", false, false, false, -1, {}, "1089"},
        {"", "/", false, false, false, -1, {}, "1089"},
        {"Q", "/x/it's", false, false, false, -1, {}, "1087"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.path);
        // Loads the rows from the component again, so that no case sees what an earlier one added.
        page->initPage();
        pages::SetText(page, "1089", row.name);
        pages::SetText(page, "1087", row.path);
        pages::Find<QCheckBox>(page, "1169")->setChecked(row.boot);
        pages::Find<QCheckBox>(page, "1012")->setChecked(row.showext);
        pages::Find<QCheckBox>(page, "1000")->setChecked(row.notypes);
        pages::Click(page, "1085");
        EXPECT_EQ(pages::RowsOf(page, "1084"), pages::Changed(start, row.changed, row.after));
        // An Add that changes nothing must leave the page unmodified too, or closing the sheet
        // would rewrite the keys.
        EXPECT_EQ(page->IsModified(), row.changed >= 0);
        // An Add is turned down in two ways: bad input gives a message and puts the focus on the
        // edit at fault, while an empty path, as in the "New" case, is ignored without a word.
        if (row.refused_focus != nullptr) {
            EXPECT_NE(pages::TakeMessage(page), "");
            EXPECT_EQ(sheet->focusWidget(), pages::Find<QLineEdit>(page, row.refused_focus));
        } else {
            EXPECT_EQ(pages::TakeMessage(page), "");
        }
    }
}

TEST_F(WharfilePagesTest, MountPageIsModifiedByAddRemoveAndBootableOnly)
{
    ASSERT_NE(BuildStandard(), nullptr);
    Show();
    CWharfileProperties* page = MountPage();
    ASSERT_NE(page, nullptr);
    struct Row {
        const char* what;
        std::function<void()> act;
        bool modified;
    };
    // Of the boxes only Bootable marks the page when clicked. The other two only set what the next
    // Add will write.
    const Row rows[] = {
        {"click Bootable", [&] { pages::Click(page, "1169"); }, true},
        {"click No Types", [&] { pages::Click(page, "1000"); }, false},
        {"click Show dos extensions", [&] { pages::Click(page, "1012"); }, false},
        {"select a row", [&] { pages::Select(page, "1084", "Docs"); }, false},
        {"Remove without a selection", [&] { pages::Click(page, "1086"); }, false},
        {"Remove the selected row",
         [&] {
             pages::Select(page, "1084", "Docs");
             pages::Click(page, "1086");
         },
         true},
        {"Add",
         [&] {
             pages::SetText(page, "1087", "/x/New");
             pages::Click(page, "1085");
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the modified mark and the selection. Without it "Remove without a selection"
        // would act on the row chosen by the case before.
        page->initPage();
        row.act();
        EXPECT_EQ(page->IsModified(), row.modified);
    }
    // Remove takes exactly the selected row.
    page->initPage();
    pages::Select(page, "1084", "Gone");
    pages::Click(page, "1086");
    EXPECT_EQ(pages::RowsOf(page, "1084").size(), 3u);
    // Gone was row 2 of four; Env, behind it, has moved up into its place.
    EXPECT_EQ(pages::RowsOf(page, "1084")[2][0], "Env");
}

TEST_F(WharfilePagesTest, MountPageSavesTheKeysOnOk)
{
    setenv("WHARFILE_PAGES_TOP", top.c_str(), 1);
    ASSERT_NE(BuildStandard(), nullptr);
    // Compared as text later on, so even a rewrite with the same meaning but another spelling
    // would be noticed.
    const std::vector<std::string> before = Keys();
    // The stored key still has the variable, although the page shows the expanded path. An
    // unneeded save would lose it.
    EXPECT_EQ(before[3], "Env '${WHARFILE_PAGES_TOP}/mnt'");

    // A page left unmodified writes nothing (the keys keep their own spelling).
    Show();
    // Both ways of saving are tried here, leaving a page and pressing OK.
    sheet->Tabs()->setCurrentIndex(1);
    sheet->accept();
    EXPECT_EQ(Keys(), before);

    // Toggling "No Types" alone does not modify the page; the next Add saves it.
    Show();
    CWharfileProperties* page = MountPage();
    pages::Select(page, "1084", "Docs");
    pages::Click(page, "1000");  // off
    sheet->accept();
    EXPECT_EQ(Keys(), before);
    Show();
    // Selecting Docs refills the boxes from its row, where the toggle above left no trace. That is
    // why the saved key below still has "notypes".
    pages::Select(page, "1084", "Docs");
    pages::SetText(page, "1087", top + "/outside");
    pages::Click(page, "1169");  // on
    pages::Click(page, "1085");
    pages::Select(page, "1084", "Gone");
    pages::Click(page, "1086");
    pages::Select(page, "1084", "Env");
    pages::Click(page, "1086");
    // With the name empty, Add takes "mnt2" from the path. The boxes are set one by one because
    // they may still show an earlier selection.
    pages::SetText(page, "1089", "");
    pages::SetText(page, "1087", top + "/mnt2");
    pages::Find<QCheckBox>(page, "1169")->setChecked(false);
    pages::Find<QCheckBox>(page, "1012")->setChecked(true);
    pages::Find<QCheckBox>(page, "1000")->setChecked(false);
    pages::Click(page, "1085");
    sheet->accept();
    // HD keeps its bootopt=3, while Docs, which had none, gets 2 when Bootable is switched on.
    // Docs also keeps readonly and defaulttype, which the page does not show. Three rows are left
    // of four, so mount3 is emptied and the keys beyond stay absent.
    EXPECT_EQ(Keys(), (std::vector<std::string>{
                          "HD '" + top + "/mnt' bootopt=3,showext",
                          "Docs '" + top + "/outside' bootopt=2,readonly,notypes,defaulttype=ffd",
                          "mnt2 '" + top + "/mnt2' showext",
                          "",
                          "<absent>",
                          "<absent>",
                      }));

    // The keys load back as they were saved.
    Show();
    EXPECT_EQ(pages::RowsOf(page, "1084"), (pages::Rows{{"HD", top + "/mnt", "yes", "yes", "no"},
                                                        {"Docs", top + "/outside", "yes", "no", "yes"},
                                                        {"mnt2", top + "/mnt2", "no", "yes", "no"}}));
    // Leaving the page saves too; removing every row clears every key.
    for (const char* name : {"HD", "Docs", "mnt2"}) {
        pages::Select(page, "1084", name);
        pages::Click(page, "1086");
    }
    // Changing the tab is what saves here; the reject below comes after the keys were checked and
    // plays no part in it.
    sheet->Tabs()->setCurrentIndex(1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"", "", "", "", "<absent>", "<absent>"}));
    sheet->reject();
    unsetenv("WHARFILE_PAGES_TOP");
}

TEST_F(WharfilePagesTest, MountKeysOfNamesDifferingOnlyInCaseKeepTheirOwnDevices)
{
    // Different options on the two mounts show later which device each saved key was taken from.
    Wharfile* fs = BuildWith("mount0 = \"HD '" + top + "/mnt' bootopt=1\"\n"
                             "mount1 = \"hd '" + top + "/mnt2' nobackground\"\n");
    ASSERT_NE(fs, nullptr);
    Show();
    CWharfileProperties* page = MountPage();
    pages::Select(page, "1084", "hd");
    pages::SetText(page, "1087", top + "/outside");
    pages::Find<QCheckBox>(page, "1169")->setChecked(true);
    // Add updates the first row of that name without regard to case ("HD").
    pages::Click(page, "1085");
    EXPECT_EQ(pages::RowsOf(page, "1084"),
              (pages::Rows{{"HD", top + "/outside", "yes", "no", "no"}, {"hd", top + "/mnt2", "no", "no", "no"}}));
    sheet->accept();
    // HD takes the new path and was already bootable, so its option stays 1. The "nobackground" of
    // the row the edits were filled from does not come along.
    EXPECT_EQ(Key("mount0"), "HD '" + top + "/outside' bootopt=1");
    EXPECT_EQ(Key("mount1"), "hd '" + top + "/mnt2' nobackground");
    // With "HD" removed, "hd" keeps its own device (not the first of that name in any case).
    Show();
    pages::Select(page, "1084", "HD");
    pages::Click(page, "1086");
    sheet->accept();
    // Had the remaining row been matched without regard to case, the key would carry the bootopt=1
    // of the first device.
    EXPECT_EQ(Key("mount0"), "hd '" + top + "/mnt2' nobackground");
    EXPECT_EQ(Key("mount1"), "");
}

TEST_F(WharfilePagesTest, TheFolderBrowserFillsThePath)
{
    ASSERT_NE(BuildStandard(), nullptr);
    Show();
    CWharfileProperties* page = MountPage();
    // The browser opens in the folder already in the edit, which is checked through its directory
    // below.
    pages::SetText(page, "1087", top);
    pages::Click(page, "1088");
    // The click returns while the browser is open, so the test can find it as a child of the page
    // and work it from here.
    auto* browser = page->findChild<QFileDialog*>("SelectFolder");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->windowTitle(), "Select Folder to Mount");
    EXPECT_EQ(browser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(browser->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(browser->directory().absolutePath().toStdString(), top);
    browser->selectFile(QString::fromStdString(top + "/mnt2"));
    // QFileDialog makes its own accept protected. The call through the base class is allowed and,
    // being virtual, still runs the file dialog's version.
    static_cast<QDialog*>(browser)->accept();  // the dialog's own accept, as its button calls
    EXPECT_EQ(pages::Text(page, "1087"), top + "/mnt2");
    // Cancelled, the path stays.
    pages::Click(page, "1088");
    // Looked up anew, since the pointer from the first round belongs to a browser that has already
    // been closed.
    browser = page->findChild<QFileDialog*>("SelectFolder");
    ASSERT_NE(browser, nullptr);
    browser->reject();
    EXPECT_EQ(pages::Text(page, "1087"), top + "/mnt2");
}

TEST_F(WharfilePagesTest, ExtensionPageListsTypesInOrderWithPrimariesFirst)
{
    // Types are out of order on purpose, and one line has a space after its comma: the page must
    // sort by type and tidy the list.
    std::ofstream(folder.File("extensions.txt")) << "# comment\nfff : txt,text\nffd : dat, bin\n004 : q\n";
    ASSERT_NE(BuildStandard(), nullptr);
    Show();
    sheet->Tabs()->setCurrentIndex(1);
    CWharfileExtnProperties* page = ExtensionPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pages::RowsOf(page, "1090"), (pages::Rows{{"004", "q"}, {"ffd", "dat,bin"}, {"fff", "txt,text"}}));
    auto* list = pages::Find<QTreeWidget>(page, "1090");
    EXPECT_EQ(list->headerItem()->text(0), "Type");
    EXPECT_EQ(list->headerItem()->text(1), "Extensions");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(pages::Find<QAbstractButton>(page, "1091")->text(), "Add");
    EXPECT_EQ(pages::Find<QAbstractButton>(page, "1092")->text(), "Remove");
    pages::Select(page, "1090", "ffd");
    EXPECT_EQ(pages::Text(page, "1096"), "ffd");
    EXPECT_EQ(pages::Text(page, "1095"), "dat,bin");
    EXPECT_FALSE(page->IsModified());
    pages::Screenshot(sheet.get(), "wharfile_extensions");
}

TEST_F(WharfilePagesTest, ExtensionAddSplitsAndJoins)
{
    // Written before the build, which is when the component reads it. The page then has three
    // rows, so index 3 in the cases below means an appended one.
    std::ofstream(folder.File("extensions.txt")) << "fff : txt,text\nffd : dat, bin\n004 : q\n";
    ASSERT_NE(BuildStandard(), nullptr);
    Show();
    sheet->Tabs()->setCurrentIndex(1);
    CWharfileExtnProperties* page = ExtensionPage();
    ASSERT_NE(page, nullptr);
    const pages::Rows start = pages::RowsOf(page, "1090");
    struct Row {
        const char* type;
        const char* extensions;
        int changed;
        std::vector<std::string> after;
        bool refused;
    };
    // Types are read as hex of any length but must fit twelve bits: 0FFF is the existing fff, 1a
    // is padded to 01a, and 1000 and -1 are refused. Extensions are split at spaces, tabs and , ;
    // . : / characters, put in lower case and freed of repeats, so "X,x,y" becomes "x,y". An empty
    // type, or a list with nothing but separators, is ignored without a message.
    const Row rows[] = {
        {"FFD", "Dat; BIN.x", 1, {"ffd", "dat,bin,x"}, false},
        {"1a", "Foo", 3, {"01a", "foo"}, false},
        {"0FFF", "a/b:c\td , e", 2, {"fff", "a,b,c,d,e"}, false},
        {"abc", "X,x,y", 3, {"abc", "x,y"}, false},
        {"zzz", "a", -1, {}, true},
        {"1000", "a", -1, {}, true},
        {"-1", "a", -1, {}, true},
        {"", "a", -1, {}, false},
        {"abc", "", -1, {}, false},
        {"abc", " ,;.", -1, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.extensions);
        page->initPage();
        pages::SetText(page, "1096", row.type);
        pages::SetText(page, "1095", row.extensions);
        pages::Click(page, "1091");
        // 01a stands last although it sorts before ffd: Add appends, and the order by type returns
        // when the list is loaded again.
        EXPECT_EQ(pages::RowsOf(page, "1090"), pages::Changed(start, row.changed, row.after));
        EXPECT_EQ(page->IsModified(), row.changed >= 0);
        const std::string message = pages::TakeMessage(page);
        EXPECT_EQ(message.empty(), !row.refused);
        if (row.refused) {
            EXPECT_EQ(sheet->focusWidget(), pages::Find<QLineEdit>(page, "1096"));
        }
    }
    // Remove: the selected row only; nothing without a selection.
    page->initPage();
    // initPage has just cleared the selection, so this click has nothing to remove.
    pages::Click(page, "1092");
    EXPECT_FALSE(page->IsModified());
    pages::Select(page, "1090", "ffd");
    pages::Click(page, "1092");
    EXPECT_TRUE(page->IsModified());
    EXPECT_EQ(pages::RowsOf(page, "1090"), (pages::Rows{{"004", "q"}, {"fff", "txt,text"}}));
}

TEST_F(WharfilePagesTest, ExtensionPageRewritesTheFileAndTheLiveMapOnOk)
{
    Wharfile* fs = BuildStandard();
    ASSERT_NE(fs, nullptr);
    // Kept to show at the end that saving the extension page leaves the mount keys alone.
    const std::vector<std::string> keys = Keys();
    // In a RISC OS name the slash stands for the dot of the host's, so this is Report.dat. Without
    // a mapping the file falls back to the mount's default type.
    EXPECT_EQ(TypeOf(":Gone.$.Report/dat"), 0xFFFu);  // "dat" is not mapped yet
    Show();
    sheet->Tabs()->setCurrentIndex(1);
    CWharfileExtnProperties* page = ExtensionPage();
    pages::SetText(page, "1096", "FFD");
    pages::SetText(page, "1095", "Dat; BIN.x");
    pages::Click(page, "1091");
    pages::Select(page, "1090", "004");
    pages::Click(page, "1092");
    sheet->accept();
    // Other extensions follow the primary in the map's order (bucket by bucket).
    EXPECT_EQ(ReadFile(folder.File("extensions.txt")), std::string(HEADER) + "ffd : dat,x,bin\nfff : txt,text\n");
    // The new text is written under this name first and must have taken the place of the old file
    // by now.
    EXPECT_FALSE(std::filesystem::exists(folder.File("extensions.txt.new")));
    {
        // The map is read under its lock, shared because nothing is changed here. The block ends
        // before TypeOf, so that the lock is not held while a driver command runs.
        std::shared_lock lock(fs->MapLock());
        struct Row {
            const char* extension;
            uint32_t type;
        };
        // 0x1001 is the answer for an extension without a mapping, and lies above the highest
        // type, 0xFFF. It proves that "q" left the live map along with its row.
        for (const Row& row : {Row{"dat", 0xFFD}, Row{"BIN", 0xFFD}, Row{"x", 0xFFD}, Row{"txt", 0xFFF},
                               Row{"text", 0xFFF}, Row{"q", 0x1001}}) {
            SCOPED_TRACE(row.extension);
            EXPECT_EQ(fs->Extensions().Lookup(row.extension), row.type);
        }
        EXPECT_EQ(fs->Extensions().Primary(0xFFD), "dat");
        EXPECT_EQ(fs->Extensions().Primary(0x004), "");
    }
    // Once "dat" is mapped, the extension gives the type and is no longer part of the name, so the
    // file is found as plain Report on a mount without showext.
    EXPECT_EQ(TypeOf(":Gone.$.Report"), 0xFFDu);  // found through the mapped extension
    EXPECT_EQ(Keys(), keys);  // the mount page was not modified

    // Every row removed: the file keeps only its header, the map is empty.
    Show();
    sheet->Tabs()->setCurrentIndex(1);
    // These are the two types the first save left.
    for (const char* type : {"ffd", "fff"}) {
        pages::Select(page, "1090", type);
        pages::Click(page, "1092");
    }
    sheet->accept();
    // An empty list is still saved: the file is rewritten rather than left alone, and the live map
    // is emptied with it.
    EXPECT_EQ(ReadFile(folder.File("extensions.txt")), HEADER);
    std::shared_lock lock(fs->MapLock());
    EXPECT_EQ(fs->Extensions().Lookup("txt"), 0x1001u);
}

TEST_F(WharfilePagesTest, PagesWithoutAComponentWriteNothing)
{
    // The comment line serves as a marker: a rewrite builds its text from the map and would drop
    // it.
    std::ofstream(folder.File("extensions.txt")) << "# kept\nfff : txt\n";
    Wharfile* fs = BuildStandard();
    ASSERT_NE(fs, nullptr);
    const std::vector<std::string> keys = Keys();
    // Unbound pages of their own on the sheet, in front of the owner's.
    while (sheet->GetPageCount() > 0)
        sheet->RemovePage(sheet->GetPage(0));
    // Made here and not by the owner, so no component is bound to them.
    CWharfileProperties mounts;
    CWharfileExtnProperties extensions;
    sheet->AddPage(&mounts);
    sheet->AddPage(&extensions);
    Show();
    EXPECT_TRUE(pages::RowsOf(&mounts, "1084").empty());
    pages::SetText(&mounts, "1087", top + "/mnt2");
    // Adding works on the page's own list and needs no component, so both pages count as changed
    // when OK is pressed. Only the saving has to be skipped.
    pages::Click(&mounts, "1085");
    EXPECT_EQ(pages::RowsOf(&mounts, "1084").size(), 1u);
    sheet->Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(pages::RowsOf(&extensions, "1090").empty());
    pages::SetText(&extensions, "1096", "ffd");
    pages::SetText(&extensions, "1095", "dat");
    pages::Click(&extensions, "1091");
    sheet->accept();
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(ReadFile(folder.File("extensions.txt")), "# kept\nfff : txt\n");
    std::shared_lock lock(fs->MapLock());
    // The live map must be as the file had it: "dat", typed into the unbound page, is unknown, and
    // "txt" is still there.
    EXPECT_EQ(fs->Extensions().Lookup("dat"), 0x1001u);
    EXPECT_EQ(fs->Extensions().Lookup("txt"), 0xFFFu);
    // Both pages are locals and end with this function, before TearDown destroys the sheet, so the
    // sheet must let go of them first.
    sheet->RemovePage(&mounts);
    sheet->RemovePage(&extensions);
}

} // namespace
