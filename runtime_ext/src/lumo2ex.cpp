// The plug-in's entry: when the runtime loads lumo2ex it keeps the module
// instance and registers the script classes, in a fixed order, under the
// names scripts create them by.
#include "lumo2ex.h"

#include "dbedit/dbedit.h"
#include "dbmanage.h"
#include "dbmanage/dbworkspace.h"
#include "dbviewlist/dbviewlist.h"
#include "ethernet/ethernetinfo.h"
#include "lm2timeprcctr/lm2timeprcctr.h"
#include "readini/readini.h"

HINSTANCE g_hLumo2exInstance = nullptr;

namespace
{
char g_moduleTag;

// The order scripts and tests see the classes registered in.
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<DbManage>("DbManage"),
    lumo2::pluginClass<CDBViewList>("DBViewList"),
    lumo2::pluginClass<DBWorkSpaceItem>("DBWorkSpaceItem"),
    lumo2::pluginClass<CEthernetInFo>("EthernetInFo"),
    lumo2::pluginClass<LM2TimePrcCtr>("LM2TimePrcCtr"),
    lumo2::pluginClass<CReadIni>("ReadIni"),
};

void _initDll()
{
    lumo2::registerPluginClasses(kClasses);
}

// Runs when the library is attached to the process; detaching does nothing.
struct LibraryEntry
{
    LibraryEntry()
    {
        g_hLumo2exInstance = reinterpret_cast<HINSTANCE>(&g_moduleTag);
        DbEditRegisterTemplate(g_hLumo2exInstance);
        _initDll();
    }
} const libraryEntry;
} // namespace
