// Wharfile2, the host services plug-in: its component classes, registered with the
// emulator's manager when the loader binds the library.
#include "framework/Component.h"
#include "wharfile2/HostServicePodule.h"
#include "wharfile2/Wharfile.h"

namespace {

const bool s_classes_made = (MakeClassRecords({&Wharfile::Class, &HostServicePodule::Class}), true);

} // namespace
