// A plug-in module for the framework tests: one component class, registered by static
// construction and bound when the test calls InitialiseModule.
#include "framework/Component.h"
#include "framework/Module.h"

namespace {

class PluginThing : public Component {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<PluginThing>, "PluginThing");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Initialise() override
    {
        ConsolePrintf("PluginThing size %d module %u app %s\n", GetInt("size", -1), ThisModule().module_index,
                      GetAppName());
        return 1;
    }
};

const bool s_classes_made = (MakeClassRecords({&PluginThing::Class}), true);

} // namespace
