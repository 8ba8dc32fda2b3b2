// The plug-in's entry: when the runtime loads lumo2ex it keeps the module
// instance and registers the script classes, in a fixed order, under the
// names scripts create them by.
#include "lumo2ex.h"

#include "dbmanage.h"
#include "dbmanage/dbworkspace.h"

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
    {"DBWorkSpaceItem", [] { return lumo2exPrototype<DBWorkSpaceItem>(__FILE__, __LINE__); }},
    {nullptr, nullptr},
};

void _initDll()
{
    for (const ClassRow& row : kClasses)
        if (row.name)
            script::ScrivoObject::addClass(row.name, row.make());
}

// Runs when the library is attached to the process; detaching does nothing.
struct LibraryEntry
{
    LibraryEntry()
    {
        g_hLumo2exInstance = reinterpret_cast<HINSTANCE>(&g_moduleTag);
        _initDll();
    }
} const libraryEntry;
} // namespace
