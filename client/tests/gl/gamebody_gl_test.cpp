// The game body drawn for real on the OpenGL back-end, headless: a page's
// scene holds a CGameBody on a fixture frame model (an orange upright
// quad) with a position manager and a test physics body that carries the
// model. "SETBODYID" places the body (its OnSetBodyId), then the position
// manager moves it; probe pixels show the quad's colour where the camera
// projects the body and the background where it stood before. Each frame
// goes to PNG for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"
#include "pluginclasses.h"
#include "posbody.h"
#include "start/kscclasses.h"
#include "texfixture.h"

namespace
{
using lm3dtest::FrameSpec;

constexpr uint32_t kOrange = 0xFFE08020u;

// A 1 x 1 quad upright at z 0, x from -0.5 to 0.5 and y from 0 to 1, lit by
// its own colour so that the texture shows as it is.
FrameSpec Quad(const std::string& texture)
{
    FrameSpec s;
    s.positions = {{-0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 1, 0, 0.5f, 1, 0}};
    s.uv = {0, 1, 1, 1, 0, 0, 1, 0};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-0.5f, 0, -0.1f}, {0.5f, 1, 0.1f}};
    s.uvAndColour = true;
    s.material = [texture](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.Emissive = {1, 1, 1, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = texture.c_str();
    };
    return s;
}

class GameBodyDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
        script::ScrivoObject::addClass("PosTestBody", new postest::PosTestBody());
    }

    lm3dtest::ModelFolder folder{"ksc_gamebody_gl"};
};
} // namespace

TEST_F(GameBodyDrawn, TheBodyShowsWhereItsBindingPlacedItThenWhereItsPositionManagerMovedIt)
{
    const std::string colour = folder.Write("orange.tga", k3dtest::SolidTga(4, 4, kOrange));
    const std::string quad = folder.Write("body.k3f", lm3dtest::FrameFile(Quad(colour)));
    Page("<scene name=s width=200 height=150>"
         "  <CGameBody name=body Src=\"" +
         quad +
         "\">"
         "    <lml>void OnSetBodyId() { pos = \"-2,0,0\"; }</lml>"
         "    <PosTestBody name=PhyBody/>"
         "    <KsPosmgr name=POSMGR/>"
         "  </CGameBody>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* body = Named<CGameBody>("body");
    auto* physics = Named<postest::PosTestBody>("PhyBody");
    ASSERT_TRUE(scene && body && physics);
    ASSERT_NE(body->GetRenderAble(), nullptr) << "the fixture model loaded";
    // The physics stand-in carries the model, as the physics body does.
    physics->onMoved = [body](const D3DXVECTOR3& p) { body->set_Pos(K3Vector3(p.x, p.y, p.z)); };
    Run("var s = find(\"s\"); s.camera.pos = \"0,0.5,8\"; s.camera.dir = \"0,0,-1\"; s.camera.up = \"0,1,0\";"
        "var body = find(\"body\"); var pm = body.find(\"POSMGR\"); pm.setphysics(body.find(\"PhyBody\"));");

    // Placed by its binding: a role id, then SETBODYID without loaded rows
    // keeps it and runs the body's OnSetBodyId.
    Run("body.SetMyRid(8); body.SETBODYID();");
    EXPECT_EQ(body->GetRoleId(), 8);
    const D3DXVECTOR3 left(-2, 0.5f, 0), right(2, 0.5f, 0);
    const Frame placed = FrameAt(100000, "gamebody_placed_by_binding");
    EXPECT_TRUE(lm3dgltest::Near(At(placed, scene, left), kOrange & 0xFFFFFFu, 24))
        << std::hex << At(placed, scene, left) << ": the body where its binding placed it";
    EXPECT_TRUE(lm3dgltest::Near(At(placed, scene, right), kBackground, 8))
        << std::hex << At(placed, scene, right);
    EXPECT_FLOAT_EQ(body->Data().pos.x, -2.0f) << "the body data follows the model";

    Run("pm.SetPosImm(2, 0, 0);");
    const Frame moved = FrameAt(100100, "gamebody_moved_by_posmgr");
    EXPECT_TRUE(lm3dgltest::Near(At(moved, scene, right), kOrange & 0xFFFFFFu, 24))
        << std::hex << At(moved, scene, right) << ": the body where its position manager moved it";
    EXPECT_TRUE(lm3dgltest::Near(At(moved, scene, left), kBackground, 8))
        << std::hex << At(moved, scene, left);
    EXPECT_FLOAT_EQ(body->Data().pos.x, 2.0f);
}
