// A bare plug-in for the loader's refusal cases, built once per case: it does not link
// the component library, so it can export a version of its own, leave an export out or
// refuse to initialise. BoundIndex tells the test which module index it was offered.
#include <cstdint>

#include "framework/InterfaceRecord.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
uint32_t s_offered_index = 0xFFFFFFFF;
}

#ifdef PLUGIN_VERSION
PLUGIN_EXPORT uint32_t ModuleVersion()
{
    return PLUGIN_VERSION;
}
#endif

#ifdef PLUGIN_INITIALISE_RESULT
PLUGIN_EXPORT uint32_t InitialiseModule(ComponentManagerRecord*, uint32_t module_index)
{
    s_offered_index = module_index;
    return PLUGIN_INITIALISE_RESULT;
}
#endif

PLUGIN_EXPORT uint32_t BoundIndex()
{
    return s_offered_index;
}
