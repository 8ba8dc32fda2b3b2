// The plug-in's start-up: when the runtime loads Lumo2Ctrl it registers one
// prototype of each control class, in a fixed order, under the names pages
// and scripts create them by.
#include "lumo2ctrl.h"

#include "icon/icon.h"
#include "icon/iconelement.h"
#include "lm2treectrl/lm2treecontainer.h"
#include "lm2treectrl/lm2treectrl.h"

namespace
{
struct ClassRow
{
    const char* name;
    script::ScrivoObject* (*make)();
};

// The order scripts and tests see the classes registered in.
const ClassRow kClasses[] = {
    {"LM2TreeContainer", [] { return lumo2ctrlPrototype<LM2TreeContainer>(__FILE__, __LINE__); }},
    {"LM2TreeCtrl", [] { return lumo2ctrlPrototype<LM2TreeCtrl>(__FILE__, __LINE__); }},
    {"Icon", [] { return lumo2ctrlPrototype<CIcon>(__FILE__, __LINE__); }},
    {"IconElement", [] { return lumo2ctrlPrototype<CIconElement>(__FILE__, __LINE__); }},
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
