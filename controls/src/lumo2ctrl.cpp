// The plug-in's start-up: when the runtime loads Lumo2Ctrl it registers one
// prototype of each control class, in a fixed order, under the names pages
// and scripts create them by.
#include "lumo2ctrl.h"

#include "lm2listctrl/lm2lctypesetter.h"
#include "lm2listctrl/lm2listctrl.h"
#include "lm2listctrl/lm2listctrlex.h"

namespace
{
struct ClassRow
{
    const char* name;
    script::ScrivoObject* (*make)();
};

// The order scripts and tests see the classes registered in.
const ClassRow kClasses[] = {
    {"LM2ListCtrl", [] { return lumo2ctrlPrototype<LM2ListCtrl>(__FILE__, __LINE__); }},
    {"LM2ListCtrlEx", [] { return lumo2ctrlPrototype<LM2ListCtrlEx>(__FILE__, __LINE__); }},
    {"LM2LCTypesetter", [] { return lumo2ctrlPrototype<LM2LCTypesetter>(__FILE__, __LINE__); }},
    {nullptr, nullptr},
};

void _initDll()
{
    for (const ClassRow& row : kClasses)
        if (row.name)
            script::ScrivoObject::addClass(row.name, row.make());
}

struct LibraryEntry
{
    LibraryEntry() { _initDll(); }
} const libraryEntry;
} // namespace
