// A page of the new 3D classes read by the runtime's markup reader from
// the plug-in's own class table: the tags make the objects under their
// parents, attributes set their members in order, and a script drives
// them as a designer would.
#include <gtest/gtest.h>

#include "lm3ddispconf.h"
#include "lm3dhwchecker.h"
#include "lm3dlayer.h"
#include "lm3dlight.h"
#include "lm3dpostrender.h"
#include "lm3dscene.h"
#include "lm3dstart.h"
#include "lm3dtestwindow.h"
#include "scrivoobject.h"

namespace
{
class ScenePage : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override
    {
        Open();
        // The registrar goes in as a function pointer, so the plug-in's table feeds the runtime's
        // own class list. It has to run before a test hands over a page, because the tags are
        // resolved through that list.
        Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    }
    void TearDown() override
    {
        // A test whose window was not made skips this clearing and goes straight to the base
        // teardown.
        if (window)
        {
            window->_tidyVar();
            // Counts down from the end, so an item that leaves the list as it is deleted does not
            // shift the indices still to be visited. The fixture's first item and the window's D3D
            // object are passed over.
            for (int i = window->node_size(); i-- > 0;)
                if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                    if (child != first.get() && child != window->getD3D())
                        child->del();
        }
        lm3dtest::DeviceWindow::TearDown();
    }
    // Named items are found in the tree below the window.
    template <class T> T* Named(const char* name) { return dynamic_cast<T*>(window->find(name, 5)); }
    // Scripts here assign names such as h and ok without declaring them; they are read back as the
    // window's own variables.
    VREF Var(const char* name) { return window->getOwnVar(name); }
};
} // namespace

TEST_F(ScenePage, ThePageMakesTheObjectsAndItsScriptDrivesThem)
{
    window->scripttxt("<scene name=s FogEnable=1 MaxBlur=4 EnablePostRenderEff=1>"
                      "  <item3d name=m/>"
                      "  <light name=sun/>"
                      "</scene>"
                      "<layer3d name=l ClearZ=1 width=100 height=80/>"
                      "<rtexture name=r rtfmt=r5g6b5 dsfmt=unknown PaintChild=0/>"
                      "<PostRenderEff name=p MaxBlur=2 BlurNear=3.5/>"
                      "<DispConf name=c/>"
                      "<DisplayCardChk name=k/>"
                      "<StopScrScale name=stop/>"
                      "<DefScrScale name=def/>",
                      "scene.lml");
    // Named casts dynamically, so null means either that no item has the name or that its tag made
    // an object of another class. One assertion covers both.
    auto* s = Named<LM3D_Scene>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_Octree().fogEnable, 1);
    EXPECT_FLOAT_EQ(s->m_fMaxBlur, 4.0f);
    ASSERT_NE(s->get_PostEffect(), nullptr);
    auto* m = Named<LM3D_Movable>("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getParent(), s);
    EXPECT_NE(m->get_Node()->ownerNode, nullptr) << "in the scene's octree";
    ASSERT_NE(Named<LM3D_Lighting>("sun"), nullptr);
    auto* l = Named<LM3D_Layer>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_nClearZ, 1);
    auto* r = Named<LM3D_RenderTexture>("r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_RTFmt(), D3DFMT_R5G6B5);
    EXPECT_EQ(r->get_DSFmt(), D3DFMT_UNKNOWN);
    EXPECT_FALSE(r->m_bPaintChild);
    auto* p = Named<LM3D_PostRenderEff>("p");
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->m_fBlurNear, 3.5f);
    ASSERT_NE(Named<LM3D_DisplayConfig>("c"), nullptr);
    ASSERT_NE(Named<LM3D_HwChecker>("k"), nullptr);
    ASSERT_NE(Named<StopScale>("stop"), nullptr);
    ASSERT_NE(Named<DefScale>("def"), nullptr);

    // The light is looked up from the scene, as it is the scene's child. The config is given the
    // scene before its other calls, and the results land in plain variables for the checks below.
    window->scripttxt("var s = find(\"s\"); var sun = s.find(\"sun\"); var c = find(\"c\"); var r = find(\"r\");"
                      "var k = find(\"k\");"
                      "s.InitShadow(128); s.ShadowHeight = 100; h = s.ShadowHeight; col = s.ShadowColor;"
                      "s.ShadowLight = sun; c.SetPostEffObj(s); c.AntialiasingLv(2); c.EnableDBlur(1);"
                      "ok = c.CheckDepthBlur(); u = r.UITexture; rf = r.rtfmt; mem = k.GetInfo(\"Mem\");");
    EXPECT_DOUBLE_EQ(Var("h")->to_double(), 100);
    EXPECT_EQ(Var("col")->to_long(), 0x00CCCCCC);
    EXPECT_EQ(s->get_ShadowLight(), Named<LM3D_Lighting>("sun"));
    EXPECT_EQ(Named<LM3D_DisplayConfig>("c")->get_Scene(), s);
    EXPECT_FALSE(Named<LM3D_DisplayConfig>("c")->get_DepthBlur());
    EXPECT_EQ(Var("ok")->to_long(), 1);
    EXPECT_GT(Var("u")->to_long(), 0);
    // 23 is the numeric value of D3DFMT_R5G6B5, the format the rtfmt attribute named in the page.
    // The script reads the number back, not the text.
    EXPECT_EQ(Var("rf")->to_long(), 23);
    EXPECT_EQ(Var("mem")->to_long(), 262144);

    // A frame paints all of it.
    Paint();
    // The engine records its draw calls by name, so a non-empty list after Paint is enough to show
    // that drawing took place.
    EXPECT_NE(eng.callsOf("drawImageObject").size(), 0u) << "the layer queued its self-paint";
}
