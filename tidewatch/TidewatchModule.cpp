// Tidewatch, the host clock plug-in: its component class, registered with the
// emulator's manager when the loader binds the library.
#include "framework/Component.h"
#include "tidewatch/Tidewatch.h"

namespace {

const bool s_classes_made = (MakeClassRecords({&Tidewatch::Class}), true);

} // namespace
