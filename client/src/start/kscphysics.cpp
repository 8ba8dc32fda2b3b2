// The physics plug-in binding.
#include "kscphysics.h"

#include <dlfcn.h>

#include "qfxdiskname.h"
#include "qfxmodule.h"

namespace ksc
{
namespace
{
// Looks up the physics manager in a plug-in at run time and keeps the pointer that PhyMgr hands
// out.
CPhyMgrObj* g_pPhyMgr = nullptr;
} // namespace

CPhyMgrObj* PhyMgr()
{
    return g_pPhyMgr;
}

CPhyMgrObj* findPhyMgr(const std::string& folder, bool* loaded)
{
    if (loaded)
        *loaded = false;
    const std::string path = qfxResolveModule(folder, "MotionKit2.lpl");
    // The plug-in stays loaded for the life of the process.
    void* module = path.empty() ? nullptr : qfx::disk::DlOpen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    // Set before the export is looked up, so a null result with loaded true means the library
    // opened but gave no manager.
    if (loaded)
        *loaded = true;
    using GetPhyMgrFn = CPhyMgrObj* (*)();
    auto get = reinterpret_cast<GetPhyMgrFn>(qfxGetProcAddress(module, "GetPhyMgr"));
    return get ? get() : nullptr;
}
} // namespace ksc

bool _loadPhyMgr()
{
    bool loaded = false;
    // Only a non-null result is stored, so a failed repeat call keeps the earlier manager.
    if (CPhyMgrObj* mgr = ksc::findPhyMgr(qfxGetProgramFolder(), &loaded))
        ksc::g_pPhyMgr = mgr;
    return loaded;
}
