// Periplex, the disc controller plug-in: its component classes, registered with the
// emulator's manager when the loader binds the library (InitialiseModule).
#include "framework/Component.h"
#include "periplex/Floppy1772.h"
#include "periplex/ImageFloppyDrive.h"

namespace {

const bool s_classes_made = (MakeClassRecords({&ImageFloppyDrive::Class, &Floppy1772::Class}), true);

}  // namespace
