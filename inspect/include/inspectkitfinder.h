#pragma once
// Finding the debug-drawing service of the InspectKit plug-in at run time,
// for libraries that draw through it without linking it: the plug-in's
// export InspectKit::GetInstance is looked up in the copy of
// "InspectKit.lpl" already loaded in the process (never loaded here) and
// asked for the service. Null without the plug-in, or while it has no
// drawing item. Header only: each library compiles its own copy.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "qfxdiskname.h"

class InspectKit;

namespace inspectkit
{
// The path of the loaded plug-in as the loader reports it, empty when it
// is not loaded. The system's file names were written for a
// case-insensitive file system.
inline std::string LoadedPluginPath()
{
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int
        {
            const char* path = info->dlpi_name;
            if (!path || !*path)
                return 0;
            const char* slash = std::strrchr(path, '/');
            if (strcasecmp(slash ? slash + 1 : path, "InspectKit.lpl") != 0)
                return 0;
            *static_cast<std::string*>(out) = path;
            return 1;
        },
        &found);
    return found;
}

// The service now, or null.
inline InspectKit* FindLoadedService()
{
    // The loader reports the name as it is on disk; the file-name layer
    // takes the system's form.
    std::string name;
    if (!qfx::disk::FromDiskForm(LoadedPluginPath(), name) || name.empty())
        return nullptr;
    // NOLOAD: only ever the copy already in the process.
    void* module = qfx::disk::DlOpen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return nullptr;
    using GetInstanceFn = InspectKit* (*)();
    // InspectKit::GetInstance(), by its symbol.
    auto get = reinterpret_cast<GetInstanceFn>(dlsym(module, "_ZN10InspectKit11GetInstanceEv"));
    InspectKit* service = get ? get() : nullptr;
    // The plug-in stays loaded: the runtime holds it.
    dlclose(module);
    return service;
}
} // namespace inspectkit
