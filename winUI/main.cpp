// Corvane: the emulator program. The classes are registered before the manager binds
// the program as module 0; then the application runs.
#include "framework/WinComponentManager.h"
#include "winUI/CArchimedesApp.h"
#include "winUI/CorvaneClasses.h"

int main(int argc, char** argv)
{
    MakeCorvaneClasses();
    static WinComponentManager manager;
    CArchimedesApp app(argc, argv);
    if (!app.InitInstance(manager))
        return app.ExitStatus();
    return app.Run();
}
