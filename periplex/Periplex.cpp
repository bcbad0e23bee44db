// Periplex, the disc controller plug-in: its component classes, registered with the
// emulator's manager when the loader binds the library (InitialiseModule).
#include "framework/Component.h"
#include "periplex/Floppy1772.h"
#include "periplex/FloppyController.h"
#include "periplex/IdeDisc.h"
#include "periplex/ImageFloppyDrive.h"
#include "periplex/IsaIoChip.h"

namespace {

const bool s_classes_made = (MakeClassRecords({&ImageFloppyDrive::Class, &Floppy1772::Class, &FloppyController::Class,
                                               &IsaIoChip::Class, &IsaIoChip37c665::Class, &IdeDisc::Class}),
                             true);

}  // namespace
