// The plug-in's start: its names registered in their fixed order, each with
// a prototype of its class; "editormgr" a plain runtime item; making the
// drawing item's prototype does not make it the service.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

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
#include "start.h"
#include "strevtitem.h"
#include "strlist.h"
#include "timelinecmd.h"

namespace
{
struct Registration
{
    std::string name;
    script::ScrivoObject* prototype;
};
std::vector<Registration> g_registered;

void Record(const char* name, script::ScrivoObject* prototype)
{
    g_registered.push_back({name, prototype});
}
} // namespace

TEST(Start, TheNamesAreRegisteredInTheirOrderEachWithItsClass)
{
    g_registered.clear();
    InspectKitStart(&Record);
    // Names are case-sensitive as written.
    const char* const names[] = {"inspectkit", "histchart",  "strlist",     "simpcam",   "baseeditor",
                                 "DataDefine", "editormgr",  "InputEventDisp", "DataList", "MyScrollBar",
                                 "cmdexe",     "TimeLine",   "DataEdit",    "StrEvtItem", "SCamera",
                                 "RadMap",     "FileDlg"};
    const std::type_info* const types[] = {
        &typeid(InspectKitImp), &typeid(UIHistChart), &typeid(UIStrList),   &typeid(SimpCamera),
        &typeid(IDataControl),  &typeid(GmlDataDef),  &typeid(Item),        &typeid(InputEventDispObj),
        &typeid(UIListUI),      &typeid(UIScrollBar), &typeid(CmdExe),      &typeid(TimelineCmd),
        &typeid(DataEdit),      &typeid(StrEvtItem),  &typeid(SuperCamera), &typeid(LittleMap),
        &typeid(FileDialog)};
    ASSERT_EQ(g_registered.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(g_registered[i].name, names[i]);
        ASSERT_NE(g_registered[i].prototype, nullptr);
        EXPECT_EQ(typeid(*g_registered[i].prototype), *types[i]);
    }
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
    // The plain item answers as an item and nothing more.
    script::ScrivoObject* plain = g_registered[6].prototype;
    EXPECT_STREQ(plain->getClassName(), "Item");
    EXPECT_EQ(plain->script_memberTable(), &Item::scriptMemberTable());
    EXPECT_EQ(plain->script_callfunc(script::idOf("enable"), script::Argument(), nullptr).state(),
              script::CFUNRESULT::NORUN);
    // The start's prototypes stay with the engine; these ones are the test's.
    for (const Registration& r : g_registered)
        r.prototype->DeleteThis();
    g_registered.clear();
}
