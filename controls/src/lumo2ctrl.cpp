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
// The order scripts and tests see the classes registered in. The field
// binding has two prototypes, one under each of its names.
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<LM2Button>("LM2Button"),
    lumo2::pluginClass<LM2CheckBox>("LM2CheckBox"),
    lumo2::pluginClass<LM2Radio>("LM2Radio"),
    lumo2::pluginClass<LM2ListCtrl>("LM2ListCtrl"),
    lumo2::pluginClass<LM2ListCtrlEx>("LM2ListCtrlEx"),
    lumo2::pluginClass<LM2LCTypesetter>("LM2LCTypesetter"),
    lumo2::pluginClass<Lumo2DBRow>("Lumo2DBRow"),
    lumo2::pluginClass<Lumo2DBTable>("Lumo2DBTable"),
    lumo2::pluginClass<LM2PageCtrl>("LM2PageCtrl"),
    lumo2::pluginClass<LM2DbFieldConnect>("LM2DbFieldBinding"),
    lumo2::pluginClass<LM2WebCtrl>("LM2WebCtrl"),
    lumo2::pluginClass<MusicCtrl>("MusicCtrl"),
    lumo2::pluginClass<LM2NumShow>("LM2NumShow"),
    lumo2::pluginClass<LM2TrackCtrl>("LM2TrackCtrl"),
    lumo2::pluginClass<LM2DbFieldConnect>("LM2DbFieldConnect"),
    lumo2::pluginClass<LM2TreeContainer>("LM2TreeContainer"),
    lumo2::pluginClass<LM2TreeCtrl>("LM2TreeCtrl"),
    lumo2::pluginClass<CIcon>("Icon"),
    lumo2::pluginClass<CIconElement>("IconElement"),
    lumo2::pluginClass<CToolBar>("ToolBar"),
    lumo2::pluginClass<DragItem>("DragItem"),
};

void _initDll()
{
    Lumo2CtrlRegisterClasses(&script::ScrivoObject::addClass);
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
    lumo2::registerPluginClasses(kClasses, add);
}
