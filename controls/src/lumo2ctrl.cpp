// The plug-in's start-up: when the runtime loads Lumo2Ctrl it registers one
// prototype of each control class, in a fixed order, under the names pages
// and scripts create them by.
#include "lumo2ctrl.h"

#include "DragItem/dragitem.h"
#include "ToolBar/toolbar.h"
#include "dbmanage/lm2dbfieldconnect.h"
#include "dbmanage/lumo2dbrow.h"
#include "dbmanage/lumo2dbtable.h"
#include "icon/icon.h"
#include "icon/iconelement.h"
#include "lm2button/lm2button.h"
#include "lm2listctrl/lm2lctypesetter.h"
#include "lm2listctrl/lm2listctrl.h"
#include "lm2listctrl/lm2listctrlex.h"
#include "lm2numshow/lm2numshow.h"
#include "lm2pagectrl/lm2pagectrl.h"
#include "lm2trackctrl/lm2trackctrl.h"
#include "lm2treectrl/lm2treecontainer.h"
#include "lm2treectrl/lm2treectrl.h"
#include "lm2webctrl/lm2webctrl.h"
#include "musicctrl/musicctrl.h"

namespace
{
struct ClassRow
{
    const char* name;
    script::ScrivoObject* (*make)();
};

// The order scripts and tests see the classes registered in. The field
// binding has two prototypes, one under each of its names.
const ClassRow kClasses[] = {
    {"LM2Button", [] { return lumo2ctrlPrototype<LM2Button>(__FILE__, __LINE__); }},
    {"LM2CheckBox", [] { return lumo2ctrlPrototype<LM2CheckBox>(__FILE__, __LINE__); }},
    {"LM2Radio", [] { return lumo2ctrlPrototype<LM2Radio>(__FILE__, __LINE__); }},
    {"LM2ListCtrl", [] { return lumo2ctrlPrototype<LM2ListCtrl>(__FILE__, __LINE__); }},
    {"LM2ListCtrlEx", [] { return lumo2ctrlPrototype<LM2ListCtrlEx>(__FILE__, __LINE__); }},
    {"LM2LCTypesetter", [] { return lumo2ctrlPrototype<LM2LCTypesetter>(__FILE__, __LINE__); }},
    {"Lumo2DBRow", [] { return lumo2ctrlPrototype<Lumo2DBRow>(__FILE__, __LINE__); }},
    {"Lumo2DBTable", [] { return lumo2ctrlPrototype<Lumo2DBTable>(__FILE__, __LINE__); }},
    {"LM2PageCtrl", [] { return lumo2ctrlPrototype<LM2PageCtrl>(__FILE__, __LINE__); }},
    {"LM2DbFieldBinding", [] { return lumo2ctrlPrototype<LM2DbFieldConnect>(__FILE__, __LINE__); }},
    {"LM2WebCtrl", [] { return lumo2ctrlPrototype<LM2WebCtrl>(__FILE__, __LINE__); }},
    {"MusicCtrl", [] { return lumo2ctrlPrototype<MusicCtrl>(__FILE__, __LINE__); }},
    {"LM2NumShow", [] { return lumo2ctrlPrototype<LM2NumShow>(__FILE__, __LINE__); }},
    {"LM2TrackCtrl", [] { return lumo2ctrlPrototype<LM2TrackCtrl>(__FILE__, __LINE__); }},
    {"LM2DbFieldConnect", [] { return lumo2ctrlPrototype<LM2DbFieldConnect>(__FILE__, __LINE__); }},
    {"LM2TreeContainer", [] { return lumo2ctrlPrototype<LM2TreeContainer>(__FILE__, __LINE__); }},
    {"LM2TreeCtrl", [] { return lumo2ctrlPrototype<LM2TreeCtrl>(__FILE__, __LINE__); }},
    {"Icon", [] { return lumo2ctrlPrototype<CIcon>(__FILE__, __LINE__); }},
    {"IconElement", [] { return lumo2ctrlPrototype<CIconElement>(__FILE__, __LINE__); }},
    {"ToolBar", [] { return lumo2ctrlPrototype<CToolBar>(__FILE__, __LINE__); }},
    {"DragItem", [] { return lumo2ctrlPrototype<DragItem>(__FILE__, __LINE__); }},
};

void addToEngine(const char* name, script::ScrivoObject* prototype)
{
    script::ScrivoObject::addClass(name, prototype);
}

void _initDll()
{
    Lumo2CtrlRegisterClasses(addToEngine);
}

// Runs when the library is attached to the process, after the static
// initialisers of the other units; detaching does nothing.
struct LibraryEntry
{
    LibraryEntry() { _initDll(); }
} const libraryEntry;
} // namespace

void Lumo2CtrlRegisterClasses(Lumo2CtrlAddClass add)
{
    for (const ClassRow& row : kClasses)
        add(row.name, row.make());
}
