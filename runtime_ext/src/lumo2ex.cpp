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

struct ClassRow
{
    const char* name;
    script::ScrivoObject* (*make)();
};

// The order scripts and tests see the classes registered in.
const ClassRow kClasses[] = {
    {"DbManage", [] { return lumo2exPrototype<DbManage>(__FILE__, __LINE__); }},
    {"DBViewList", [] { return lumo2exPrototype<CDBViewList>(__FILE__, __LINE__); }},
    {"DBWorkSpaceItem", [] { return lumo2exPrototype<DBWorkSpaceItem>(__FILE__, __LINE__); }},
    {"EthernetInFo", [] { return lumo2exPrototype<CEthernetInFo>(__FILE__, __LINE__); }},
    {"LM2TimePrcCtr", [] { return lumo2exPrototype<LM2TimePrcCtr>(__FILE__, __LINE__); }},
    {"ReadIni", [] { return lumo2exPrototype<CReadIni>(__FILE__, __LINE__); }},
};

void _initDll()
{
    for (const ClassRow& row : kClasses)
        script::ScrivoObject::addClass(row.name, row.make());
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
