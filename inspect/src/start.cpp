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
#include "editobj/simpcamera.h"
#include "inspectkitimp.h"
#include "item.h"

namespace
{
// The plug-in's seventeen names in their order; a class joins at its place
// as it is built. Still to come, by place: 2 "histchart", 3 "strlist"
// before "simpcam"; 9 "DataList", 10 "MyScrollBar", 11 "cmdexe",
// 12 "TimeLine" before "DataEdit"; 14 "StrEvtItem", 15 "SCamera" before
// "RadMap"; 17 "FileDlg" after it.
const std::array<lumo2::PluginClass, 12> kClasses{
    lumo2::pluginClass<InspectKitImp>("inspectkit"),
    lumo2::pluginClass<SimpCamera>("simpcam"),
    lumo2::pluginClass<IDataControl>("baseeditor"),
    lumo2::pluginClass<GmlDataDef>("DataDefine"),
    // The editor pages' manager: a plain item, no members of its own.
    lumo2::pluginClass<Item>("editormgr"),
    lumo2::pluginClass<InputEventDispObj>("InputEventDisp"),
    lumo2::pluginClass<UIListUI>("DataList"),
    lumo2::pluginClass<UIScrollBar>("MyScrollBar"),
    lumo2::pluginClass<DataEdit>("DataEdit"),
    lumo2::pluginClass<SuperCamera>("SCamera"),
    lumo2::pluginClass<LittleMap>("RadMap"),
    lumo2::pluginClass<FileDialog>("FileDlg"),
};
} // namespace

std::span<const lumo2::PluginClass> InspectKitClasses()
{
    return kClasses;
}

void InspectKitStart(lumo2::PluginAddClass add)
{
    lumo2::registerPluginClasses(kClasses, add);
}
