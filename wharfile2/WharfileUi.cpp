#include "wharfile2/WharfileUi.h"

#include <QApplication>

#include "framework/WinUIRecord.h"
#include "wharfile2/CWharfileExtnProperties.h"
#include "wharfile2/CWharfileProperties.h"
#include "wharfile2/Wharfile.h"

namespace {

bool HaveApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Widgets exist only under a QApplication: without one (a program or test without
// the front end) no owner is made.
Component* MakeOwner()
{
    return HaveApplication() ? new WharfileUi : nullptr;
}

} // namespace

WharfileUi::WharfileUi() : m_mounts(new CWharfileProperties), m_extensions(new CWharfileExtnProperties) {}

WharfileUi::~WharfileUi()
{
    delete m_mounts;
    delete m_extensions;
    Wharfile::PageOwnerGone(this);
}

bool WharfileUi::AllowPages()
{
    qRegisterMetaType<CWharfileProperties*>();
    qRegisterMetaType<CWharfileExtnProperties*>();
    if (!HaveApplication())
        return false;
    Wharfile::AllowPageOwner(&MakeOwner);
    return true;
}

int WharfileUi::Initialise()
{
    // Without the front end's record the pages have no sheet to join: not a failure.
    if (auto* winui = FindRecordQuietly<WinUIRecord>("WinUI")) {
        winui->AddPropertyPage(winui, m_mounts);
        winui->AddPropertyPage(winui, m_extensions);
    }
    return 1;
}

int WharfileUi::Connect()
{
    ComponentRecord* record = FindComponent("Wharfile", 0);
    // Only this module's class: a "Wharfile" of another module is not ours to reach into.
    if (record != nullptr && record->component_class == Wharfile::Class().Record())
        Bind(static_cast<Wharfile*>(static_cast<Component*>(record->head.owner)));
    return 1;
}

int WharfileUi::Disconnect()
{
    Bind(nullptr);
    return 1;
}

void WharfileUi::Bind(Wharfile* component)
{
    m_mounts->SetComponent(component);
    m_extensions->SetComponent(component);
}
