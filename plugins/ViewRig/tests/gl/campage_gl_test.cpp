// The game camera in a page drawn for real on the OpenGL back-end: the
// page's script loads "ViewRig.dll" and "InspectKit.lpl", makes
// "MgrCamera" in a scene over a grey ground with a character whose body is
// a red frame model, and drives it as the game does (SetTgt, SetMode 0,
// Yaw, Pitch, Stretch, ProcessInput "GetYaw"), its "OnCamUpdateEnd"
// counting the reported changes. The frames show the body where the camera
// puts it, mirrored after a half turn, and the enabled limit box in
// magenta. Each frame goes to PNG for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "qfxmodule.h"
#include "qfxnativeobjects.h"
#include "runtimestart.h"
#include "sbox.h"
#include "texfixture.h"
#include "viewrig.h"

namespace
{
constexpr uint32_t kRed = 0xE01010u;
constexpr uint32_t kGrey = 0x707070u;
constexpr uint32_t kMagenta = 0xFF00FFu;

// A quad drawn from both sides, in one colour: four corners.
lm3dtest::FrameSpec Quad(std::vector<float> corners, D3DCOLORVALUE colour, const std::string& texture)
{
    lm3dtest::FrameSpec s;
    s.positions = {std::move(corners)};
    s.uvAndColour = true;
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (size_t i = 0; i < 12; ++i)
    {
        lo[i % 3] = std::min(lo[i % 3], s.positions[0][i]);
        hi[i % 3] = std::max(hi[i % 3], s.positions[0][i]);
    }
    s.box = K3Box3{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    s.material = [colour, texture](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = colour;
        atom.Mtl.Emissive = colour;
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = texture.c_str();
    };
    return s;
}

class CamPage : public lm3dgltest::PageOnOpenGL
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
    long Long(const char* name)
    {
        VREF v = Var(name);
        return v ? v->to_long() : -999;
    }
    // A variable of the manager, where its handlers keep theirs.
    std::string MgrVar(const char* name)
    {
        auto* mgr = dynamic_cast<script::ScrivoObject*>(window->find("MgrCamera", 5));
        VREF v = mgr ? mgr->getVar(name) : VREF();
        return v ? std::string(v->to_string().str()) : std::string("?");
    }
    // Whether a pixel within one of the point's is near the colour: a line
    // is one pixel wide and may fall on either side of the point.
    bool NearAround(const Frame& f, const D3DXVECTOR3& s, uint32_t colour)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int x = int(s.x) + dx, y = int(s.y) + dy;
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight &&
                    lm3dgltest::Near(f.Rgb(UINT(x), UINT(y)), colour, 40))
                    return true;
            }
        return false;
    }

    lm3dtest::ModelFolder folder{"viewrigpage"};
};
} // namespace

TEST_F(CamPage, TheFreeCameraShowsTheBodyWhereItLooksAndTheEnabledLimitBox)
{
    const std::string white = folder.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
    // The body: 1.2 wide and 2 high, reaching further to +x than to -x, so
    // that a half turn shows it mirrored.
    const std::string body = folder.Write(
        "body.k3f", lm3dtest::FrameFile(Quad({-0.3f, 0, 0, 0.9f, 0, 0, -0.3f, 2, 0, 0.9f, 2, 0},
                                             {0.88f, 0.06f, 0.06f, 1}, white)));
    const std::string ground = folder.Write(
        "ground.k3f", lm3dtest::FrameFile(Quad({-30, 0, -30, 30, 0, -30, -30, 0, 30, 30, 0, 30},
                                               {0.44f, 0.44f, 0.44f, 1}, white)));
    Run("loaded = load(\"ViewRig.dll\"); kit = load(\"InspectKit.lpl\");");
    Page("<scene name=s width=200 height=150>"
         "  <fmodel name=ground Src=\"" + ground + "\"/>"
         "  <Item name=hero><fmodel name=body Src=\"" + body + "\"/></Item>"
         "  <inspectkit name=k/>"
         "  <MgrCam name=MgrCamera/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(Named<LM3D_FModel>("body")->get_Model(), nullptr) << body;
    auto* mgrItem = dynamic_cast<Item*>(window->find("MgrCamera", 5));
    ASSERT_NE(mgrItem, nullptr);
    EXPECT_STREQ(mgrItem->getClassName(), "CMgrCam");

    // Two limit boxes as the game's native code hands them over, by handle.
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, -1.3f, 1.0f, 0);
    const SBox shown(at, D3DXVECTOR3(0.3f, 0.3f, 0.3f));
    D3DXMatrixTranslation(&at, 1.3f, 1.0f, 0);
    const SBox hidden(at, D3DXVECTOR3(0.3f, 0.3f, 0.3f));
    VViewRig::SBoxArray shownArray{&shown, 1}, hiddenArray{&hidden, 1};
    qfx::NativeCallHandle shownHandle(VViewRig::kSBoxArrayType, &shownArray);
    qfx::NativeCallHandle hiddenHandle(VViewRig::kSBoxArrayType, &hiddenArray);

    Run("var s = find(\"s\");"
        "var hero = s.find(\"hero\");"
        "hero.bodyact = hero.find(\"body\");"
        "var mgr = s.find(\"MgrCamera\");"
        "mgr.regprc(\"OnCamUpdateEnd\", \"frames = frames + 1; changes = changes + args[0];\");"
        "mgr.frames = 0; mgr.changes = 0;"
        "tgt = mgr.SetTgt(s.camera);"
        "free = mgr.SetMode(0, hero, 1, 1, 1, 1);"
        "mgr.Yaw(0); mgr.Pitch(0); mgr.Stretch(0);"
        "yaw = mgr.ProcessInput(\"GetYaw\");"
        "mode = mgr.GetMode();"
        "mgr.AddLimitStatic(1, " + std::to_string(shownHandle.handle()) + ", 1);"
        "mgr.AddLimitStatic(2, " + std::to_string(hiddenHandle.handle()) + ", 1);"
        "mgr.SwitchLimitStatic(1, 1);"
        "mgr.SetDebugRendering(1);");
    EXPECT_EQ(Long("mode"), 0);
    VREF yaw = Var("yaw");
    ASSERT_TRUE(yaw);
    EXPECT_NEAR(yaw->to_double(), -std::numbers::pi / 2, 1e-5) << "facing the body's -z";

    // The eye 5 from the focus 1.4 above the body, 0.1 rad above it.
    int64_t t = 100000;
    Frame front = FrameAt(t, "viewrig_front");
    const D3DXVECTOR3 eye = scene->get_Camera()->get_Pos();
    EXPECT_NEAR(eye.z, 5 * std::cos(0.1f), 1e-3);
    EXPECT_NEAR(eye.y, 1.4f + 5 * std::sin(0.1f), 1e-3);
    const D3DXVECTOR3 centre = Screen(scene, D3DXVECTOR3(0, 1.4f, 0));
    EXPECT_NEAR(centre.x, kWidth / 2.0f, 1);
    EXPECT_NEAR(centre.y, kHeight / 2.0f, 1);
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t colour;
    } probes[] = {
        {"the focus, at the frame's centre", {0, 1.4f, 0}, kRed},
        {"the body's knee", {0.1f, 0.5f, 0}, kRed},
        {"its wide side", {0.7f, 1.0f, 0}, kRed},
        {"above its head", {0.1f, 2.4f, 0}, kBackground},
        {"the ground behind it", {-2, 0, -4}, kGrey},
    };
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(lm3dgltest::Near(At(front, scene, p.at), p.colour, 40)) << std::hex << At(front, scene, p.at);
    }
    const D3DXVECTOR3 wideFront = Screen(scene, D3DXVECTOR3(0.7f, 1.0f, 0));
    EXPECT_GT(std::fabs(wideFront.x - kWidth / 2.0f), 10) << "off the centre";

    // The enabled box in magenta on its edges, the disabled one nowhere.
    auto edgeProbes = [&](const SBox& box, const Frame& f, bool expect)
    {
        std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> sides;
        box.getSides(sides);
        int found = 0;
        for (const auto& [a, b] : sides)
        {
            const D3DXVECTOR3 mid = Screen(scene, (a + b) * 0.5f);
            if (mid.x < 1 || mid.y < 1 || mid.x >= kWidth - 1 || mid.y >= kHeight - 1)
                continue;
            found += NearAround(f, mid, kMagenta) ? 1 : 0;
        }
        if (expect)
            EXPECT_GE(found, 6) << "of twelve edges";
        else
            EXPECT_EQ(found, 0);
    };
    edgeProbes(shown, front, true);
    edgeProbes(hidden, front, false);
    // SetMode placed the camera and took that pose as reported: the frames
    // after it report no change.
    EXPECT_EQ(MgrVar("frames"), "2");
    EXPECT_EQ(MgrVar("changes"), "0");

    // A half turn: the camera behind the body, the wide side mirrored.
    Run("find(\"s\").find(\"MgrCamera\").Yaw(3.14159265);");
    t += 40;
    Frame back = FrameAt(t, "viewrig_back");
    EXPECT_NEAR(scene->get_Camera()->get_Pos().z, -5 * std::cos(0.1f), 1e-3);
    const D3DXVECTOR3 wideBack = Screen(scene, D3DXVECTOR3(0.7f, 1.0f, 0));
    EXPECT_NEAR(wideBack.x, kWidth - wideFront.x, 1.5f) << "mirrored";
    EXPECT_NEAR(wideBack.y, wideFront.y, 1.5f);
    EXPECT_TRUE(lm3dgltest::Near(At(back, scene, D3DXVECTOR3(0.7f, 1.0f, 0)), kRed, 40));
    EXPECT_TRUE(lm3dgltest::Near(At(back, scene, D3DXVECTOR3(0, 1.4f, 0)), kRed, 40));
    EXPECT_FALSE(lm3dgltest::Near(At(back, scene, D3DXVECTOR3(-0.7f, 1.0f, 0)), kRed, 40)) << "the narrow side";
    edgeProbes(shown, back, true);
    edgeProbes(hidden, back, false);
    // One change reported for the turn, then frames standing still.
    EXPECT_EQ(MgrVar("frames"), "4");
    EXPECT_EQ(MgrVar("changes"), "1");
    t += 40;
    FrameAt(t, "viewrig_still");
    EXPECT_EQ(MgrVar("frames"), "6");
    EXPECT_EQ(MgrVar("changes"), "1");
}
