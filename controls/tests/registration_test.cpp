// The plug-in's start-up: the script names it registers, their order and
// classes, the two prototypes of the field binding, the button numbers the
// prototypes take, and the classes the engine knows once the plug-in is
// loaded.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "dbmanage/lm2dbfieldconnect.h"
#include "dbmanage/lumo2dbrow.h"
#include "dbmanage/lumo2dbtable.h"
#include "icon/icon.h"
#include "icon/iconelement.h"
#include "DragItem/dragitem.h"
#include "ToolBar/toolbar.h"
#include "lm2button/lm2button.h"
#include "lm2listctrl/lm2lctypesetter.h"
#include "lm2listctrl/lm2listctrl.h"
#include "lm2numshow/lm2numshow.h"
#include "lm2pagectrl/lm2pagectrl.h"
#include "lm2trackctrl/lm2trackctrl.h"
#include "lm2treectrl/lm2treecontainer.h"
#include "lm2treectrl/lm2treectrl.h"
#include "lm2webctrl/lm2webctrl.h"
#include "lumo2ctrl.h"
#include "musicctrl/musicctrl.h"

namespace
{
// Every script name of the plug-in in registration order, with the class of
// its prototype (null: checked by the class name the prototype gives).
struct Expected
{
    const char* name;
    const std::type_info* type;
};
const Expected kOrder[] = {
    {"LM2Button", &typeid(LM2Button)},
    {"LM2CheckBox", &typeid(LM2CheckBox)},
    {"LM2Radio", &typeid(LM2Radio)},
    {"LM2ListCtrl", &typeid(LM2ListCtrl)},
    {"LM2ListCtrlEx", nullptr}, // its type is not exported: checked by its class name
    {"LM2LCTypesetter", &typeid(LM2LCTypesetter)},
    {"Lumo2DBRow", &typeid(Lumo2DBRow)},
    {"Lumo2DBTable", &typeid(Lumo2DBTable)},
    {"LM2PageCtrl", &typeid(LM2PageCtrl)},
    {"LM2DbFieldBinding", &typeid(LM2DbFieldConnect)},
    {"LM2WebCtrl", &typeid(LM2WebCtrl)},
    {"MusicCtrl", &typeid(MusicCtrl)},
    {"LM2NumShow", &typeid(LM2NumShow)},
    {"LM2TrackCtrl", &typeid(LM2TrackCtrl)},
    {"LM2DbFieldConnect", &typeid(LM2DbFieldConnect)},
    {"LM2TreeContainer", &typeid(LM2TreeContainer)},
    {"LM2TreeCtrl", &typeid(LM2TreeCtrl)},
    {"Icon", &typeid(CIcon)},
    {"IconElement", &typeid(CIconElement)},
    {"ToolBar", &typeid(CToolBar)},
    {"DragItem", &typeid(DragItem)},
};

struct Registered
{
    std::string name;
    script::VREF prototype;
};
std::vector<Registered> g_recorded;

void record(const char* name, script::ScrivoObject* prototype)
{
    g_recorded.push_back({name, script::VREF(prototype)});
}

TEST(Registration, EveryClassIsRegisteredInOrderWithAPrototypeOfItsOwnClass)
{
    g_recorded.clear();
    const int before = script::VREFT<LM2Button>(new LM2Button())->GetLM2ID();
    Lumo2CtrlRegisterClasses(record);

    std::vector<const Expected*> expected;
    for (const Expected& e : kOrder)
        expected.push_back(&e);
    ASSERT_EQ(g_recorded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i]->name);
        EXPECT_EQ(g_recorded[i].name, expected[i]->name);
        ASSERT_NE(g_recorded[i].prototype.get(), nullptr);
        if (expected[i]->type)
            EXPECT_EQ(typeid(*g_recorded[i].prototype.get()), *expected[i]->type);
        else
            EXPECT_STREQ(dynamic_cast<script::ScrivoObject*>(g_recorded[i].prototype.get())->getClassName(),
                         expected[i]->name);
    }

    // The field binding's two names have a prototype each.
    script::ScriptObject* binding = nullptr;
    script::ScriptObject* connect = nullptr;
    for (const Registered& r : g_recorded)
    {
        if (r.name == "LM2DbFieldBinding")
            binding = r.prototype.get();
        if (r.name == "LM2DbFieldConnect")
            connect = r.prototype.get();
    }
    EXPECT_NE(binding, connect);

    // The button, check box and radio prototypes take the next three button
    // numbers, in that order; the next button takes the one after.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dynamic_cast<LM2Button*>(g_recorded[static_cast<size_t>(i)].prototype.get())->GetLM2ID(),
                  before + 1 + i);
    script::VREFT<LM2Button> next(new LM2Button());
    EXPECT_EQ(next->GetLM2ID(), before + 4);

    g_recorded.clear();
}

TEST(Registration, TheLoadedPlugInHasRegisteredItsClassesWithTheEngine)
{
    for (const Expected& e : kOrder)
        EXPECT_TRUE(script::ScrivoObject::hasClass(e.name)) << e.name;

    // Both names of the field binding make objects of the one class; the
    // music control comes with its channels.
    for (const char* name : {"LM2DbFieldBinding", "LM2DbFieldConnect", "lm2dbfieldbinding"})
    {
        script::VREF made(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, name, nullptr));
        EXPECT_NE(dynamic_cast<LM2DbFieldConnect*>(made.get()), nullptr) << name;
    }
    script::VREF music(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "MusicCtrl", nullptr));
    auto* control = dynamic_cast<MusicCtrl*>(music.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->m_channels.size(), size_t(MusicCtrl::MUSICNUM));
    EXPECT_EQ(control->ISTHISCLASS(script::ScrivoObject::hascord("MusicCtrl")), 1);
    EXPECT_STREQ(control->getClassName(), "MusicCtrl");
}
} // namespace
