// The plug-in's user-interface entry point, called by the loader after
// InitialiseModule: the Options pages may be made from now on (under a QApplication).
#include "framework/Module.h"
#include "wharfile2/WharfileUi.h"

CORVANE_EXPORT void InitMFCDll()
{
    WharfileUi::AllowPages();
}
