// WharfileUi: the owner of the host filing system's two Options pages, the mount page
// (CWharfileProperties) and the extension page (CWharfileExtnProperties). It has no
// class record: the first Wharfile Initialise after AllowPages made it lists it on the
// machine (Wharfile::AllowPageOwner), and it goes with the machine.
//
//   Initialise  adds the mount page, then the extension page, through "WinUI"
//               AddPropertyPage when the front end publishes it
//   Connect     gives both pages the machine's first "Wharfile" component
//   Disconnect  takes it from them again
//
// Threads: the user-interface thread only (the pages are widgets).
#pragma once

#include "framework/Component.h"

class CWharfileProperties;
class CWharfileExtnProperties;
class Wharfile;

class WharfileUi : public Component {
public:
    // Makes both pages (a QApplication must exist).
    WharfileUi();
    // Deletes both pages; the next Wharfile Initialise may make another owner.
    ~WharfileUi() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;

    CWharfileProperties* MountPage() const { return m_mounts; }
    CWharfileExtnProperties* ExtensionPage() const { return m_extensions; }

    // The plug-in's user-interface set-up: registers the page classes so they can be
    // made by name, and, when the process has a QApplication, allows the page owner.
    // True when it was allowed.
    static bool AllowPages();

private:
    void Bind(Wharfile* component);

    CWharfileProperties* m_mounts;
    CWharfileExtnProperties* m_extensions;
};
