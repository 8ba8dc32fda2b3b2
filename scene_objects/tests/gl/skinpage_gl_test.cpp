// A page of a scene with a frame model and a playing skin model, read by
// the runtime's markup reader and drawn for real on the OpenGL back-end,
// headless, frame after frame on a fake clock: the green quad of the frame
// model and the orange strip of the skin model show at their probe pixels,
// and once the bend has played the strip's upper half lies to the side
// where it stood upright before. The frames are written as PNG
// (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "flatbind.h"
#include "frameshot.h"
#include "lm3danictrl.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "scrivoobject.h"
#include "system.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
// The strip is orange (red leads, green about half of it), the quad green,
// the window's background dark grey; lighting scales them, so the tests
// compare channels rather than exact values.
bool IsOrange(uint32_t rgb)
{
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    return r > 90 && g * 10 > r * 3 && g * 10 < r * 7 && b < 40;
}
bool IsGreen(uint32_t rgb)
{
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    return g > 90 && g > 2 * r && g > 2 * b;
}
bool IsBackground(uint32_t rgb)
{
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    return r < 60 && g < 60 && b < 60;
}

class SkinPageOnOpenGL : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        skins.Write(4);
    }
    // One frame of the runtime at the clock moved on by ms.
    void Advance(int ms)
    {
        MoveClock(ms);
        window->update();
        window->flip(nullptr);
    }
    ::Frame Shot(const std::string& name) { return Capture(name); }
    uint32_t At(const ::Frame& f, LM3D_Scene* scene, float x, float y)
    {
        return PageOnOpenGL::At(f, scene, D3DXVECTOR3(x, y, 0));
    }

    lm3dtest::SkinFiles skins;
};
} // namespace

TEST_F(SkinPageOnOpenGL, ThePageShowsBothModelsAndTheSkinModelsBendPlays)
{
    lm3dtest::ModelFolder folder("lm3d_skinpage");
    // The page's scene makes the device; the frame model's file needs it.
    window->scripttxt("<scene name=s/>", "skinpage.lml");
    auto* scene = dynamic_cast<LM3D_Scene*>(window->find("s", 1));
    ASSERT_NE(scene, nullptr);
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    const std::string quad = folder.Write(
        "quad.kfm", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(),
                                            lm3dtest::SlidingQuad(1000, 0, 1, 0.5f, 1, D3DCOLORVALUE{0.1f, 0.9f, 0.1f, 1})));
    scene->del();

    window->scripttxt(("<scene name=page>"
                       "  <fmodel name=f src=\"" + quad + "\"/>"
                       "  <skinmodel name=k Skeleton=\"" + skins.skeleton + "\" SkinCount=1 setSkin=\"" + skins.skin +
                       "\" Action=\"" + skins.bend + "\"/>"
                       "</scene>")
                          .c_str(),
                      "skinpage.lml");
    window->scripttxt("var s = find(\"page\"); var k = s.find(\"k\"); var c = k.AniCtrl; c.Loopes = 1; c.Start();"
                      "bones = k.BoneCount;");
    EXPECT_DOUBLE_EQ(window->getOwnVar("bones")->to_double(), 2);
    scene = dynamic_cast<LM3D_Scene*>(window->find("page", 1));
    ASSERT_NE(scene, nullptr);
    auto* skin = dynamic_cast<LM3D_SkinModel*>(scene->find("k", 1));
    auto* frame = dynamic_cast<LM3D_FModel*>(scene->find("f", 1));
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->get_FrameModel(), nullptr);
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(0.5f, 1, -5), D3DXVECTOR3(0.5f, 1, 0),
                                                   D3DXVECTOR3(0, 1, 0), 1);

    // At the start the strip stands upright.
    Advance(0);
    Advance(10);
    const ::Frame first = Shot("lm3d_skinpage_start");
    EXPECT_TRUE(IsOrange(At(first, scene, 0, 0.5f))) << std::hex << At(first, scene, 0, 0.5f) << ": the lower half";
    EXPECT_TRUE(IsOrange(At(first, scene, 0, 1.6f))) << std::hex << At(first, scene, 0, 1.6f) << ": the upper half";
    EXPECT_TRUE(IsBackground(At(first, scene, -0.6f, 1.0f))) << std::hex << At(first, scene, -0.6f, 1.0f);
    EXPECT_TRUE(IsGreen(At(first, scene, 1.5f, 1.0f))) << std::hex << At(first, scene, 1.5f, 1.0f) << ": the quad";

    // Past the bend's 800 ms: the upper half lies along -x from the joint.
    for (int i = 0; i < 10; ++i)
        Advance(100);
    const ::Frame bent = Shot("lm3d_skinpage_bent");
    EXPECT_TRUE(IsOrange(At(bent, scene, 0, 0.5f))) << std::hex << At(bent, scene, 0, 0.5f) << ": the lower half";
    EXPECT_TRUE(IsBackground(At(bent, scene, 0, 1.6f))) << std::hex << At(bent, scene, 0, 1.6f) << ": moved away";
    EXPECT_TRUE(IsOrange(At(bent, scene, -0.6f, 1.0f))) << std::hex << At(bent, scene, -0.6f, 1.0f) << ": lying there";
    EXPECT_TRUE(IsGreen(At(bent, scene, 1.5f, 1.0f))) << std::hex << At(bent, scene, 1.5f, 1.0f) << ": the quad";
}
