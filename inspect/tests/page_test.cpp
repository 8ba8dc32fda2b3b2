// A tool page read by the runtime's markup reader with the plug-in's class
// table registered: the drawing item in a scene becomes the service once
// the tree has updated and draws what a library submits; a script switches
// it off; the little map and the plain "editormgr" item take their
// attributes.
#include <gtest/gtest.h>

#include "LittleMap/littlemap.h"
#include "inspecttest.h"
#include "start.h"

namespace
{
class ToolPage : public inspecttest::SceneWindow
{
protected:
    void SetUp() override
    {
        SceneWindow::SetUp();
        InspectKitStart(&script::ScrivoObject::addClass);
    }
    void TearDown() override
    {
        if (window)
        {
            window->_tidyVar();
            for (const char* name : {"s", "e"})
                if (Item* i = window->find(name, 0))
                    i->del();
        }
        SceneWindow::TearDown();
    }
    template <class T> T* Named(const char* name) { return dynamic_cast<T*>(window->find(name, 5)); }
};
} // namespace

TEST_F(ToolPage, ThePagesDrawingItemDrawsWhatALibrarySubmitsUntilTheScriptSwitchesItOff)
{
    window->scripttxt("<scene name=s width=640 height=480>"
                      "  <inspectkit name=k initlinenum(500) lineclass(Wire)/>"
                      "</scene>"
                      "<editormgr name=e>"
                      "  <RadMap name=m WorldSize(100,50) width=100 height=50/>"
                      "</editormgr>",
                      "tools.lml");
    auto* k = Named<InspectKitImp>("k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->get_InitLineNum(), 500);
    EXPECT_STREQ(k->get_LineClass(), "Wire");
    auto* s = Named<LM3D_Scene>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(k->getParent(), s);

    // The tree's first update creates it: from then on it is the service.
    s->update();
    InspectKit* kit = InspectKit::GetInstance();
    ASSERT_EQ(kit, static_cast<InspectKit*>(k));
    kit->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 0xFFFF0000u);
    ClearLog();
    Paint();
    ASSERT_EQ(DrawnLines().size(), 1u);
    EXPECT_EQ(DrawnLines()[0].color, 0xFFFF0000u);

    window->scripttxt("var k = find(\"k\", 5); k.enable(0);");
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);

    auto* e = Named<Item>("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(typeid(*e), typeid(Item));
    auto* m = Named<LittleMap>("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getParent(), e);
    EXPECT_EQ(m->get_WorldSize().x, 100);
    EXPECT_EQ(m->get_WorldSize().z, 50);
    EXPECT_EQ(m->get_MapSize().x, 100);
    EXPECT_EQ(m->get_MapSize().z, 50);
}
