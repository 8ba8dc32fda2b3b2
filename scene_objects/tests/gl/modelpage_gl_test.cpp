// Animated models in a page, drawn for real on the OpenGL back-end: a
// "scene" holding an "fmodel" whose model file the test wrote (a quad that
// slides along x over one second), its animation started by the page's
// script. The first frame shows the quad where the file starts it, a frame
// one second later where it ends, and the loop's end has run the page's
// OnAniLoopsEnd. The frames go to PNG for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "texfixture.h"

namespace
{
using lm3dtest::FrameSpec;

constexpr uint32_t kRed = 0xE01010u;

class ModelPage : public lm3dgltest::PageOnOpenGL
{
protected:
    lm3dtest::ModelFolder folder{"lm3dmodelpage"};
};
} // namespace

TEST_F(ModelPage, AFrameModelOfThePageSlidesAsItsControllerPlaysIt)
{
    // A red quad, its material's texture white.
    const std::string white = folder.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
    FrameSpec quad = lm3dtest::SlidingQuad(1000, 2, -2, -0.5f, 1, {0.88f, 0.06f, 0.06f, 1});
    quad.material = [colour = quad.material, white](k3d::_SharedMtlAtom& atom, size_t i)
    {
        colour(atom, i);
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = white.c_str();
    };
    const std::string door = folder.Write("door.k3f", lm3dtest::FrameFile(quad));
    Page("<scene name=s width=200 height=150><fmodel name=m Src=\"" + door + "\"/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    auto* m = Named<LM3D_FModel>("m");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->getParent(), scene);
    ASSERT_NE(m->get_Model(), nullptr) << door;
    // The camera five units before the quad; the loop played once from
    // now.
    Run("var s = find(\"s\"); var m = s.find(\"m\");"
        "s.camera.pos = \"0,0,-5\"; s.camera.dir = \"0,0,1\"; s.camera.up = \"0,1,0\";"
        "m.AniCtrl.Loopes = 1; m.AniCtrl.Start();");
    m->lml("ended = 0; void OnAniLoopsEnd() { ended = this.AniCtrl.Position; }");

    const D3DXVECTOR3 left(-1.5f, 0, 0), right(0.5f, 0, 0), above(-1.5f, 1.2f, 0);
    const Frame start = FrameAt(100000, "lm3d_fmodel_page_start");
    EXPECT_TRUE(lm3dgltest::Near(At(start, scene, left), kRed, 40)) << std::hex << At(start, scene, left);
    EXPECT_TRUE(lm3dgltest::Near(At(start, scene, right), kBackground, 8))
        << std::hex << At(start, scene, right);
    EXPECT_TRUE(lm3dgltest::Near(At(start, scene, above), kBackground, 8))
        << std::hex << At(start, scene, above);
    EXPECT_EQ(m->getOwnVar("ended")->to_long(), 0);

    const Frame end = FrameAt(101000, "lm3d_fmodel_page_end");
    EXPECT_TRUE(lm3dgltest::Near(At(end, scene, right), kRed, 40)) << std::hex << At(end, scene, right);
    EXPECT_TRUE(lm3dgltest::Near(At(end, scene, left), kBackground, 8)) << std::hex << At(end, scene, left);
    EXPECT_EQ(m->getOwnVar("ended")->to_long(), 999) << "told in the frame the loop ended";
}
