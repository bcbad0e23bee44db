/*
 * Wraps dlopen and dlsym, handing out the raw dlopen handle as the opaque Library pointer.
 */
#include "platform/Library.h"

#include <dlfcn.h>

namespace platform {

Library* LoadLibrary(const char* path, std::string* error)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "unknown error";
    }
    return static_cast<Library*>(handle);
}

void* FindSymbol(Library* library, const char* name)
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    // Clears any earlier error, so a later dlerror reports only this lookup.
    dlerror();
    return dlsym(library, name);
}

} // namespace platform
