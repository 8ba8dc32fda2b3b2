#pragma once
// RowStore's two services, captured once when the library is loaded (other
// tests publish fakes under the same names), and their publication again.
#include <cstdint>

#include "qfxmodule.h"
#include "sqldbcommandinterface.h"
#include "sqldbsetinterface.h"
#include "xsharedatamap.h"

namespace sqltest
{
struct RowStoreServices
{
    CSQLDBSetInterface* set = nullptr;
    CSQLDBCommandInterface* command = nullptr;
    // The dates RowStore published, held so they stay reachable once fakes
    // take their places in the registry.
    uint64_t setDate = 0;
    uint64_t commandDate = 0;
};

inline const RowStoreServices& rowStoreServices()
{
    static const RowStoreServices services = []
    {
        RowStoreServices found;
        if (!LoadLibraryBesideProgram("RowStore.dll"))
            return found;
        xsharedatamap* map = xsharedatamap::instance();
        found.set = reinterpret_cast<CSQLDBSetInterface*>(uintptr_t(map->get("_system_instance_save_CSQLDBSetInterface")));
        found.command =
            reinterpret_cast<CSQLDBCommandInterface*>(uintptr_t(map->get("_system_instance_save_CSQLDBCommandInterface")));
        found.setDate = map->get("_system_instance_save_time_CSQLDBSetInterface");
        found.commandDate = map->get("_system_instance_save_time_CSQLDBCommandInterface");
        return found;
    }();
    return services;
}

// Puts RowStore's services back in the registry under their names.
inline void publishRowStore()
{
    const RowStoreServices& found = rowStoreServices();
    xsharedatamap* map = xsharedatamap::instance();
    map->set("_system_instance_save_CSQLDBSetInterface", uintptr_t(found.set));
    map->set("_system_instance_save_time_CSQLDBSetInterface", found.setDate);
    map->set("_system_instance_save_CSQLDBCommandInterface", uintptr_t(found.command));
    map->set("_system_instance_save_time_CSQLDBCommandInterface", found.commandDate);
}
} // namespace sqltest
