#include "game/map/mapdebugdraw.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "qfxdiskname.h"

namespace mapscene
{
namespace
{
InspectKit* g_testService = nullptr;

const char kPluginFile[] = "InspectKit.lpl";
// InspectKit::GetInstance().
const char kGetInstance[] = "_ZN10InspectKit11GetInstanceEv";

std::string LoadedPluginPath()
{
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) -> int
        {
            const char* path = info->dlpi_name;
            if (!path || !*path)
                return 0;
            const char* slash = std::strrchr(path, '/');
            if (strcasecmp(slash ? slash + 1 : path, kPluginFile) != 0)
                return 0;
            *static_cast<std::string*>(out) = path;
            return 1;
        },
        &found);
    return found;
}
} // namespace

InspectKit* DebugDrawService()
{
    if (g_testService)
        return g_testService;
    std::string name;
    if (!qfx::disk::FromDiskForm(LoadedPluginPath(), name) || name.empty())
        return nullptr;
    // Only ever the copy already in the process.
    void* module = qfx::disk::DlOpen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return nullptr;
    using GetInstanceFn = InspectKit* (*)();
    auto get = reinterpret_cast<GetInstanceFn>(dlsym(module, kGetInstance));
    InspectKit* service = get ? get() : nullptr;
    dlclose(module);
    return service;
}

void SetDebugDrawServiceForTest(InspectKit* service)
{
    g_testService = service;
}
} // namespace mapscene
