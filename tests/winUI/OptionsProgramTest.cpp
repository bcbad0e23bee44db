// The Options sheet of the program as it runs: the demo machine from a copy of the run
// folder with the program's own host components, each of which makes its page owner;
// start-up makes the General page owner. The pages come with each start, their records
// are bound while the machine is connected, and OK saves what the pages set.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "RunFolderCopy.h"
#include "SheetSupport.h"
#include "TestSupport.h"
#include "framework/Component.h"
#include "framework/ConfigStore.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/CPropertiesDlg.h"
#include "winUI/OptionsPages.h"
#include "winUI/PageOwners.h"

namespace {

PropertiesRecord* Published(const char* name)
{
    return RecordCast<PropertiesRecord>(Component::FindInterface(name, 0));
}

} // namespace

TEST(OptionsProgram, OwnersAddTheirPagesAndBindTheRecordsOfTheRunningMachine)
{
    RunFolderCopy folder;
    InstallGeneralPageOwner();
    MessageBoxCapture boxes;
    auto doc = std::make_unique<CArchimedesDoc>(*TestManager());
    auto* frame = new CMainFrame(doc.get());
    ASSERT_TRUE(doc->OnNewDocument());
    frame->show();
    ASSERT_TRUE(frame->View()->OnInitialUpdate());
    CPropertiesDlg* sheet = doc->Sheet();
    const std::vector<std::string> titles = {"General", "Display", "Audio", "Keyboard/Mouse", "Joystick"};

    // One owner of each kind, its pages in the sheet in broadcast order.
    VideoPageOwner* video = VideoPageOwner::Instance();
    AudioPageOwner* audio = AudioPageOwner::Instance();
    InputPageOwner* input = InputPageOwner::Instance();
    ASSERT_TRUE(video != nullptr && audio != nullptr && input != nullptr);
    ASSERT_EQ(Titles(sheet), titles);
    auto* general = qobject_cast<CGeneralProperties*>(sheet->GetPage(0));
    ASSERT_NE(general, nullptr);
    const QPointer<QWidget> general_page = general;
    const std::vector<QWidget*> pages = {general, video->Page(), audio->Page(), input->KeyboardPage(),
                                         input->JoystickPage()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sheet->GetPage(i), pages[i]) << i;

    // Connect bound the providers' records.
    const auto expect_bound = [&] {
        EXPECT_EQ(general->WinUIRecord(), Published("WinUIProperties"));
        EXPECT_EQ(general->ClockRecord(), Published("SysClockProperties"));
        EXPECT_EQ(general->IocRecord(), Published("IocProperties"));
        EXPECT_EQ(video->Page()->Record(), Published("DirectDrawProperties"));
        EXPECT_EQ(audio->Page()->Record(), Published("DirectSoundProperties"));
        EXPECT_EQ(input->KeyboardPage()->Record(), Published("DirectInputProperties"));
        EXPECT_EQ(input->JoystickPage()->Record(), Published("DirectInputProperties"));
        for (PropertiesRecord* record : {general->WinUIRecord(), general->ClockRecord(), general->IocRecord(),
                                         video->Page()->Record(), audio->Page()->Record(),
                                         input->JoystickPage()->Record()})
            EXPECT_NE(record, nullptr);
    };
    expect_bound();

    // Cancel saves nothing.
    const std::string settings = folder.Read("CV.cfg");
    WhenSheet cancel([&](CPropertiesDlg* shown) {
        shown->Tabs()->setCurrentWidget(input->JoystickPage());
        qobject_cast<QCheckBox*>(input->JoystickPage()->Control(1097))->click();
        shown->CancelButton()->click();
    });
    frame->ActionFor(Command::Options)->trigger();
    EXPECT_EQ(folder.Read("CV.cfg"), settings);

    // A threshold of 150 keeps the sheet open; 50 goes through, and OK saves the settings
    // file with what the pages set.
    bool stayed_open = false;
    WhenSheet ok([&](CPropertiesDlg* shown) {
        shown->Tabs()->setCurrentWidget(video->Page());
        video->Page()->Control(1073)->findChild<QToolButton*>("up")->click();
        shown->Tabs()->setCurrentWidget(input->JoystickPage());
        Screenshot(shown, "options_program");
        auto* threshold = qobject_cast<QLineEdit*>(input->JoystickPage()->Control(1099));
        threshold->setText("150");
        shown->OkButton()->click();
        stayed_open = shown->isVisible() && shown->Tabs()->currentWidget() == input->JoystickPage();
        threshold->setText("50");
        shown->OkButton()->click();
    });
    frame->ActionFor(Command::Options)->trigger();
    EXPECT_TRUE(stayed_open);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please enter an integer between 0 and 100."});
    ConfigFile saved((folder.Prefix() + "CV.cfg").c_str());
    ASSERT_NE(saved.Load(), 0);
    EXPECT_EQ(saved.GetInt("DirectXInput", "JoystickThreshold", -1), 50 * 127 / 100);
    EXPECT_EQ(saved.GetInt("DirectDrawRenderer", "FrameSkip", -1), 1);

    // A power cycle takes the pages out and puts the same ones back, bound to the new
    // machine's records.
    frame->ActionFor(Command::PowerCycle)->trigger();
    ASSERT_EQ(Titles(sheet), titles);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sheet->GetPage(i), pages[i]) << i;
    expect_bound();

    // The teardown of the quit clears every record and empties the sheet.
    EXPECT_TRUE(doc->CanCloseFrame());
    EXPECT_EQ(sheet->GetPageCount(), 0);
    EXPECT_EQ(general->WinUIRecord(), nullptr);
    EXPECT_EQ(general->ClockRecord(), nullptr);
    EXPECT_EQ(general->IocRecord(), nullptr);
    EXPECT_EQ(video->Page()->Record(), nullptr);
    EXPECT_EQ(audio->Page()->Record(), nullptr);
    EXPECT_EQ(input->KeyboardPage()->Record(), nullptr);
    EXPECT_EQ(input->JoystickPage()->Record(), nullptr);

    // Closing the document deletes the General owner and its page; the view's host
    // components take their owners with them.
    doc->OnCloseDocument();
    EXPECT_TRUE(general_page.isNull());
    const QPointer<QWidget> joystick_page = input->JoystickPage();
    delete frame;
    EXPECT_EQ(VideoPageOwner::Instance(), nullptr);
    EXPECT_EQ(AudioPageOwner::Instance(), nullptr);
    EXPECT_EQ(InputPageOwner::Instance(), nullptr);
    EXPECT_TRUE(joystick_page.isNull());
    doc.reset();
    CArchimedesDoc::SetGeneralPageOwnerFactory(nullptr);
}
