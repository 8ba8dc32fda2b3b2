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

#include <cstddef>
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

using GetInstanceFn = InspectKit* (*)();

// The plug-in's export InspectKit::GetInstance, or null when the plug-in is
// not loaded. Valid while the runtime holds the plug-in.
inline GetInstanceFn FindExport()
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
    auto get = reinterpret_cast<GetInstanceFn>(dlsym(module, "_ZN10InspectKit11GetInstanceEv"));
    // The plug-in stays loaded: the runtime holds it.
    dlclose(module);
    return get;
}

// The service now, or null.
inline InspectKit* FindLoadedService()
{
    const GetInstanceFn get = FindExport();
    return get ? get() : nullptr;
}

// The loader's running counts of objects loaded and unloaded: while both
// stay the same, so does the set of modules in the process.
struct LoadCounts
{
    unsigned long long adds = 0, subs = 0;
    bool operator==(const LoadCounts&) const = default;
};

inline LoadCounts CurrentLoadCounts()
{
    LoadCounts counts;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t size, void* out) -> int
        {
            auto* c = static_cast<LoadCounts*>(out);
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs))
            {
                c->adds = info->dlpi_adds;
                c->subs = info->dlpi_subs;
            }
            // The counts are the same in every entry: the first is enough.
            return 1;
        },
        &counts);
    return counts;
}

// FindLoadedService for callers that ask every tick: the plug-in's export
// is looked up again only after the loader has loaded or unloaded
// something, so a plug-in loaded or unloaded later is still seen; the
// export itself is asked every time, since the service comes and goes with
// the drawing item. One per thread.
class ServiceFinder
{
public:
    InspectKit* Find()
    {
        const LoadCounts now = CurrentLoadCounts();
        // Without the counts (an older loader) every call looks again.
        if (!m_known || !(now == m_counts) || now.adds == 0)
        {
            m_get = FindExport();
            m_counts = now;
            m_known = true;
        }
        return m_get ? m_get() : nullptr;
    }

private:
    GetInstanceFn m_get = nullptr;
    LoadCounts m_counts;
    bool m_known = false;
};

// The service through this thread's own ServiceFinder: for the debug
// drawing asked for on every tick or drawing pass.
inline InspectKit* FindServiceCached()
{
    thread_local ServiceFinder finder;
    return finder.Find();
}
} // namespace inspectkit
