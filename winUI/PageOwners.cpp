// The front end's page owners. The pages are widgets the owner keeps for its whole life;
// the sheet only shows them between a machine's Initialise and its teardown.
#include "winUI/PageOwners.h"

#include <QApplication>
#include <QThread>

#include "winUI/CArchimedesDoc.h"
#include "winUI/OptionsPages.h"
#include "winUI/WinUIRecords.h"

namespace {

// Each pointer is set by its owner's constructor and cleared by its destructor. PageOwnerHold
// tests it through Instance() to decide whether to make an owner.
VideoPageOwner* s_video = nullptr;
AudioPageOwner* s_audio = nullptr;
InputPageOwner* s_input = nullptr;

} // namespace

PageOwner::~PageOwner()
{
    // m_bound points at some of these same pages, so only this list deletes them.
    for (OptionsPage* page : m_pages)
        delete page;
}

bool PageOwner::HasUi()
{
    // Qt widgets need a QApplication and may be made only on its thread, so a bare
    // QCoreApplication does not count. With no application the cast gives null and app->thread()
    // is not reached.
    const QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<const QApplication*>(app) != nullptr && QThread::currentThread() == app->thread();
}

int PageOwner::Initialise()
{
    // A "WinUI" that offers no Options sheet (its slot empty) takes no pages.
    auto* winui = FindRecordQuietly<WinUIRecord>("WinUI");
    if (winui != nullptr && winui->AddPropertyPage != nullptr)
        for (OptionsPage* page : m_pages)
            winui->AddPropertyPage(winui, page);
    return 1;
}

int PageOwner::Connect()
{
    // Only pages taken with a record name are listed here. Both input pages name
    // "DirectInputProperties", so they look up the same record.
    for (const Bound& bound : m_bound)
        bound.page->SetRecord(FindProperties(bound.record_name));
    return 1;
}

int PageOwner::Disconnect()
{
    // The pages outlive this call, so the record pointers are cleared before they could be used
    // after Disconnect.
    for (const Bound& bound : m_bound)
        bound.page->SetRecord(nullptr);
    return 1;
}

PropertiesRecord* PageOwner::FindProperties(const char* name)
{
    // A page whose component the model leaves out shows no record.
    return FindRecordQuietly<PropertiesRecord>(name);
}

// ---- General --------------------------------------------------------------------------

GeneralPageOwner::GeneralPageOwner() : m_page(Own<CGeneralProperties>()) {}

Component* GeneralPageOwner::Make()
{
    return new GeneralPageOwner;
}

// The General page takes three records where m_bound holds one name per page, so it is taken
// without a name and bound here.
int GeneralPageOwner::Connect()
{
    if (m_page != nullptr)
        m_page->SetRecords(FindProperties("WinUIProperties"), FindProperties("SysClockProperties"),
                           FindProperties("IocProperties"));
    return 1;
}

int GeneralPageOwner::Disconnect()
{
    if (m_page != nullptr)
        m_page->SetRecords(nullptr, nullptr, nullptr);
    return 1;
}

void InstallGeneralPageOwner()
{
    CArchimedesDoc::SetGeneralPageOwnerFactory(&GeneralPageOwner::Make);
}

// ---- Video ----------------------------------------------------------------------------

VideoPageOwner::VideoPageOwner() : m_page(Own<CVideoProperties>("DirectDrawProperties"))
{
    s_video = this;
}

VideoPageOwner::~VideoPageOwner()
{
    // If a later owner has replaced this one as the instance, its pointer must survive this
    // destructor.
    if (s_video == this)
        s_video = nullptr;
}

VideoPageOwner* VideoPageOwner::Instance()
{
    return s_video;
}

// ---- Audio ----------------------------------------------------------------------------

AudioPageOwner::AudioPageOwner() : m_page(Own<CAudioProperties>("DirectSoundProperties"))
{
    s_audio = this;
}

AudioPageOwner::~AudioPageOwner()
{
    if (s_audio == this)
        s_audio = nullptr;
}

AudioPageOwner* AudioPageOwner::Instance()
{
    return s_audio;
}

// ---- Input ----------------------------------------------------------------------------

InputPageOwner::InputPageOwner()
    : m_keyboard(Own<CKeyboardProperties>("DirectInputProperties")),
      m_joystick(Own<CJoystickProperties>("DirectInputProperties"))
{
    s_input = this;
}

InputPageOwner::~InputPageOwner()
{
    if (s_input == this)
        s_input = nullptr;
}

InputPageOwner* InputPageOwner::Instance()
{
    return s_input;
}
