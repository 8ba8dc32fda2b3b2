// The plug-in's start: its script classes, registered in one fixed order.
#include "start.h"

#include <array>

#include "LittleMap/littlemap.h"
#include "inspectkitimp.h"
#include "item.h"

namespace
{
// The plug-in's seventeen names in their order; a class joins at its place
// as it is built. Still to come, by place: 2 "histchart", 3 "strlist",
// 4 "simpcam", 5 "baseeditor", 6 "DataDefine" before "editormgr";
// 8 "InputEventDisp", 9 "DataList", 10 "MyScrollBar", 11 "cmdexe",
// 12 "TimeLine", 13 "DataEdit", 14 "StrEvtItem", 15 "SCamera" before
// "RadMap"; 17 "FileDlg" after it.
const std::array<lumo2::PluginClass, 3> kClasses{
    lumo2::pluginClass<InspectKitImp>("inspectkit"),
    // The editor pages' manager: a plain item, no members of its own.
    lumo2::pluginClass<Item>("editormgr"),
    lumo2::pluginClass<LittleMap>("RadMap"),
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
