// Animated models in a page, drawn for real on the OpenGL back-end: a
// "scene" holding frame models whose model files the test wrote. The door
// (a quad that slides along x over one second) plays once from the page's
// script: the first frame shows it where the file starts it, a frame one
// second later where it ends, and the loop's end has run its
// OnAniLoopsEnd. Its twin shares its mesh but not its animation, so it
// stays; a "scrfmodel" shows through the scene's script pass. The frames
// go to PNG for a person to look at.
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
constexpr uint32_t kBlue = 0x1010E0u;

class ModelPage : public lm3dgltest::PageOnOpenGL
{
protected:
    lm3dtest::ModelFolder folder{"lm3dmodelpage"};
};
} // namespace

TEST_F(ModelPage, AFrameModelOfThePageSlidesAsItsControllerPlaysIt)
{
    // Quads in one colour each, their material's texture white.
    const std::string white = folder.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
    auto file = [&](const std::string& name, FrameSpec quad)
    {
        quad.material = [colour = quad.material, white](k3d::_SharedMtlAtom& atom, size_t i)
        {
            colour(atom, i);
            atom.Mtl.dwTextureStage = 1;
            atom.TextFile[0] = white.c_str();
        };
        return folder.Write(name, lm3dtest::FrameFile(quad));
    };
    // A red door that slides two units right in a second, and a blue sign.
    const std::string door =
        file("door.k3f", lm3dtest::SlidingQuad(1000, 2, -2, -0.5f, 1, {0.88f, 0.06f, 0.06f, 1}));
    const std::string sign =
        file("sign.k3f", lm3dtest::SlidingQuad(1000, 0, 0, 0, 0.6f, {0.06f, 0.06f, 0.88f, 1}));
    Page("<scene name=s width=200 height=150>"
         "  <fmodel name=m Src=\"" +
         door +
         "\"/>"
         "  <fmodel name=twin pos=\"0,-1.2,0\"/>"
         "  <scrfmodel name=sign Src=\"" +
         sign +
         "\" pos=\"1.2,0.6,0\"/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    auto* m = Named<LM3D_FModel>("m");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->getParent(), scene);
    ASSERT_NE(m->get_Model(), nullptr) << door;
    ASSERT_NE(Named<LM3D_ScrFModel>("sign"), nullptr);
    // The camera five units before the quads; the door's loop played once
    // from now; its twin shares the door's mesh and is not started.
    Run("var s = find(\"s\"); var m = s.find(\"m\");"
        "s.camera.pos = \"0,0,-5\"; s.camera.dir = \"0,0,1\"; s.camera.up = \"0,1,0\";"
        "s.find(\"twin\").Src = m; m.AniCtrl.Loopes = 1; m.AniCtrl.Start();");
    m->lml("ended = 0; void OnAniLoopsEnd() { ended = this.AniCtrl.Position; }");

    const D3DXVECTOR3 left(-1.5f, 0, 0), right(0.5f, 0, 0), above(-1.5f, 1.2f, 0), twin(-1.5f, -1.2f, 0),
        signAt(1.5f, 0.9f, 0);
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t colour;
    };
    auto check = [&](const Frame& f, std::initializer_list<Probe> probes)
    {
        for (const Probe& p : probes)
        {
            const uint32_t got = At(f, scene, p.at);
            EXPECT_TRUE(lm3dgltest::Near(got, p.colour, p.colour == kBackground ? 8 : 40))
                << p.what << ": " << std::hex << got;
        }
    };
    const Frame start = FrameAt(100000, "lm3d_fmodel_page_start");
    check(start, {{"the door where the file starts it", left, kRed},
                  {"nothing right of it yet", right, kBackground},
                  {"nothing above it", above, kBackground},
                  {"the twin under it", twin, kRed},
                  {"the sign of the script pass", signAt, kBlue}});
    EXPECT_EQ(m->getOwnVar("ended")->to_long(), 0);

    const Frame end = FrameAt(101000, "lm3d_fmodel_page_end");
    check(end, {{"the door where the file ends it", right, kRed},
                {"nothing left where it was", left, kBackground},
                {"the twin where it was: its own animation", twin, kRed},
                {"the sign", signAt, kBlue}});
    EXPECT_EQ(m->getOwnVar("ended")->to_long(), 999) << "told in the frame the loop ended";
}
