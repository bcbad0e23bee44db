// Corvane: the emulator program. SIGTERM and SIGINT are caught first of all; the classes
// are registered before the manager binds the program as module 0; start-up will make the
// General Options page's owner; then the application runs.
#include "framework/WinComponentManager.h"
#include "winUI/CArchimedesApp.h"
#include "winUI/CorvaneClasses.h"
#include "winUI/PageOwners.h"

int main(int argc, char** argv)
{
    CArchimedesApp::CatchEndSignals();
    MakeCorvaneClasses();
    InstallGeneralPageOwner();
    static WinComponentManager manager;
    CArchimedesApp app(argc, argv);
    if (!app.InitInstance(manager))
        return app.ExitStatus();
    return app.Run();
}
