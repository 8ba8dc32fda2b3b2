// Picking in a page drawn for real on the OpenGL back-end: the page's
// script loads "HitSelect.dll", makes "MgrPicking" in a scene holding a
// red quad partly in front of a larger blue one, and registers both with
// gml handlers. The mouse is moved through the window layer's injection;
// each hover pick must notify the model whose colour the frame shows at
// the pointer, and the background must leave. The frame goes to PNG for a
// person to look at.
#include <gtest/gtest.h>

#include <string>

#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "texfixture.h"
#include "winheadless.h"

namespace
{
constexpr uint32_t kRed = 0xE01010u;
constexpr uint32_t kBlue = 0x1010E0u;

class PickPage : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        setPluginFolder(qfxGetProgramFolder().c_str());
    }
    void TearDown() override
    {
        setPluginFolder(nullptr);
        PageOnOpenGL::TearDown();
    }
    // The pointer moved to the window's pixel through the window layer,
    // and its messages taken as the main loop takes them.
    void MoveMouse(int x, int y)
    {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        platform_win::InjectMouseMove(origin.x + x, origin.y + y);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    std::string Log()
    {
        VREF v = Var("log");
        return v ? std::string(v->to_string().str()) : std::string();
    }

    lm3dtest::ModelFolder folder{"hitselectpage"};
};
} // namespace

TEST_F(PickPage, EachHoverPickNotifiesTheModelThePixelShows)
{
    // Quads in one colour each, their material's texture white.
    const std::string white = folder.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
    auto file = [&](const std::string& name, lm3dtest::FrameSpec quad)
    {
        quad.material = [colour = quad.material, white](k3d::_SharedMtlAtom& atom, size_t i)
        {
            colour(atom, i);
            atom.Mtl.dwTextureStage = 1;
            atom.TextFile[0] = white.c_str();
        };
        return folder.Write(name, lm3dtest::FrameFile(quad));
    };
    const std::string red = file("red.k3f", lm3dtest::SlidingQuad(1000, 0, -0.5f, -0.5f, 1, {0.88f, 0.06f, 0.06f, 1}));
    const std::string blue = file("blue.k3f", lm3dtest::SlidingQuad(1000, 0, -1, -1, 2.5f, {0.06f, 0.06f, 0.88f, 1}));
    // The plug-in loaded by the game's script before its page; the red quad
    // one unit nearer the camera than the blue one; the manager a tag of
    // the scene, so that PickInit's 0 handles take the scene's camera and
    // the window's eye.
    Run("log = \"\"; void rec(t) { log = log + t + \";\"; }"
        "loaded = load(\"HitSelect.dll\");");
    Page("<scene name=s width=200 height=150>"
         "  <fmodel name=red pos=\"0,0,-1\" Src=\"" + red + "\"/>"
         "  <fmodel name=blue Src=\"" + blue + "\"/>"
         "  <HitSelect name=MgrPicking/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(Named<LM3D_FModel>("red")->get_Model(), nullptr) << red;
    ASSERT_NE(Named<LM3D_FModel>("blue")->get_Model(), nullptr) << blue;
    Run("var s = find(\"s\");"
        "s.camera.pos = \"0,0,-5\"; s.camera.dir = \"0,0,1\"; s.camera.up = \"0,1,0\";"
        "var mgr = s.find(\"MgrPicking\");"
        "inited = mgr.PickInit(1000, 0, 0, 200, 150, 0, 0);"
        "mgr.PickSwitchState(1);");
    const char* handlers =
        "void PickOnMouseEnter(p, m, h) { rec(\"enter \" + name); }"
        "void PickOnMouseLeave(p, m, o) { rec(\"leave \" + o.name); }"
        "void PickOnMouseMove(p, m, h) { rec(\"move \" + name); }";
    for (const char* name : {"red", "blue"})
    {
        Named<LM3D_FModel>(name)->lml(handlers);
        scene->scripttxt((std::string("find(\"MgrPicking\").PickAddObj(find(\"") + name + "\"), 2);").c_str());
    }
    auto* mgrItem = dynamic_cast<Item*>(window->find("MgrPicking", 5));
    ASSERT_NE(mgrItem, nullptr);
    EXPECT_STREQ(mgrItem->getClassName(), "CVaHitSelect");

    const Frame frame = FrameAt(100000, "hitselect_page");
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t colour;
        const char* told;
    } probes[] = {
        {"the red quad", {0.2f, 0.2f, -1}, kRed, "enter red;"},
        {"where red hides blue", {-0.4f, -0.4f, -1}, kRed, "move red;"},
        {"the blue quad's visible part", {1.2f, 1.2f, 0}, kBlue, "leave red;enter blue;"},
        {"the background", {-1.5f, 0, 0}, kBackground, "leave blue;"},
    };
    int64_t t = 100000;
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(p.what);
        const D3DXVECTOR3 px = Screen(scene, p.at);
        const uint32_t shown = frame.Rgb(UINT(px.x), UINT(px.y));
        EXPECT_TRUE(lm3dgltest::Near(shown, p.colour, p.colour == kBackground ? 8 : 40)) << std::hex << shown;
        Run("log = \"\";");
        MoveMouse(int(px.x), int(px.y));
        // The window takes the pointer's place in its frame.
        window->update();
        // The game world's hover pick, run by the manager's next frame.
        Run("find(\"s\").find(\"MgrPicking\").PickTryPicking(1, 0);");
        t += 40;
        FrameAt(t, "hitselect_page_after");
        EXPECT_EQ(Log(), p.told);
    }
}
