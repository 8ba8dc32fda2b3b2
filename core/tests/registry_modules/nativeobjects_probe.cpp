// A second library ("nativeobjects_probe.dll"): registers and looks up native
// objects through the table it finds in the service registry.
#include <cstdint>

#include "qfxnativeobjects.h"
#include "xsharedatamap.h"

#define PROBE_API extern "C" __attribute__((visibility("default")))

PROBE_API uint64_t nativeprobe_registered_table()
{
    return xsharedatamap::instance()->get(qfx::kNativeObjectTableKey);
}

PROBE_API int64_t nativeprobe_add(uint64_t type, void* object)
{
    return qfx::NativeObjectTable::instance().add(type, object);
}

PROBE_API void* nativeprobe_find(int64_t handle, uint64_t type)
{
    return qfx::NativeObjectTable::instance().find(handle, type);
}
