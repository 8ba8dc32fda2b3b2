// The plug-in's start: its script classes, registered in one fixed order.
#include "start.h"

#include <array>

#include "Camera/supercamera.h"
#include "Editor/datacontrol.h"
#include "Editor/dataedit.h"
#include "Editor/gmldatadef.h"
#include "Editor/inputeventdisp.h"
#include "FileDlg/filedialog.h"
#include "LittleMap/littlemap.h"
#include "Ui/listui.h"
#include "Ui/scrollbar.h"
#include "cmdexe.h"
#include "editobj/simpcamera.h"
#include "histchart.h"
#include "inspectkitimp.h"
#include "item.h"
#include "strevtitem.h"
#include "strlist.h"
#include "timelinecmd.h"

namespace
{
// The plug-in's seventeen names in their order.
const std::array<lumo2::PluginClass, 17> kClasses{
    lumo2::pluginClass<InspectKitImp>("inspectkit"),
    lumo2::pluginClass<UIHistChart>("histchart"),
    lumo2::pluginClass<UIStrList>("strlist"),
    lumo2::pluginClass<SimpCamera>("simpcam"),
    lumo2::pluginClass<IDataControl>("baseeditor"),
    lumo2::pluginClass<GmlDataDef>("DataDefine"),
    // The editor pages' manager: a plain item, no members of its own.
    lumo2::pluginClass<Item>("editormgr"),
    lumo2::pluginClass<InputEventDispObj>("InputEventDisp"),
    lumo2::pluginClass<UIListUI>("DataList"),
    lumo2::pluginClass<UIScrollBar>("MyScrollBar"),
    lumo2::pluginClass<CmdExe>("cmdexe"),
    lumo2::pluginClass<TimelineCmd>("TimeLine"),
    lumo2::pluginClass<DataEdit>("DataEdit"),
    lumo2::pluginClass<StrEvtItem>("StrEvtItem"),
    lumo2::pluginClass<SuperCamera>("SCamera"),
    lumo2::pluginClass<LittleMap>("RadMap"),
    lumo2::pluginClass<FileDialog>("FileDlg"),
};
} // namespace

// Gives a view of kClasses, not a copy: the array has static storage, so the span outlives the
// call, and the caller must not free anything. Index 0 is "inspectkit" and index 16 "FileDlg".
std::span<const lumo2::PluginClass> InspectKitClasses()
{
    return kClasses;
}

// Hands the table to the registration helper together with the caller's add function. It is the
// same array that InspectKitClasses returns, so the list a caller reads and the classes registered
// cannot drift apart. A new class goes into kClasses, whose stated size must grow with it: an
// eighteenth entry in an array of 17 does not compile.
void InspectKitStart(lumo2::PluginAddClass add)
{
    lumo2::registerPluginClasses(kClasses, add);
}
