// The track camera through the runtime on frames drawn for real on the
// OpenGL back-end, headless: a page places a "TrackCam" in a scene, loads a
// rule table written by the test and follows a quad model. The probe
// pixels are those the rule's direction, distance and field of view
// predict (a camera 5 behind the point 1.5 above the model, looking along
// +z): the model below the frame's centre, the background at the centre
// and beside the model; after the model moves, the camera has followed and
// the model is at the same pixels. Frames go to PNG for a person to look
// at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/trackcam/supercamera.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"

namespace
{
using lm3dtest::FrameSpec;

const char kFlatFx[] = R"(/*xml
<effect>
	<technique Name="techFlat" Priority="0"/>
</effect>
*/
float4x4 WorldViewProjection : WorldViewProjection;

vertex_input float3 Pos0 : POSITION0;

glsl {
void vs_main()
{
    gl_Position = WorldViewProjection * vec4(Pos0, 1.0);
}

void ps_main()
{
    color0 = vec4(0.2, 0.4, 0.6, 1.0);
}
}

technique techFlat
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
    }
}
)";

FrameSpec Quad(const std::string& shader)
{
    FrameSpec s;
    s.positions = {{-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-1, -1, -0.1f}, {1, 1, 0.1f}};
    s.uvAndColour = true;
    s.material = [shader](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.ShaderFile = shader.c_str();
    };
    return s;
}

class TrackCamDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("TrackCam", new SuperCamera());
            return true;
        }();
        (void)registered;
    }
    // The pixel the rule's camera puts a world point at: eye 5 behind the
    // followed point along +z, up +y, a 40 degree field of view.
    static D3DXVECTOR2 Predicted(const D3DXVECTOR3& modelAt, const D3DXVECTOR3& world)
    {
        const D3DXVECTOR3 focus = modelAt + D3DXVECTOR3(0, 1.5f, 0);
        const D3DXVECTOR3 rel = world - (focus - D3DXVECTOR3(0, 0, 5));
        const float t = std::tan(40.0f * 3.14159f / 180 / 2);
        const float ndcX = rel.x / rel.z / (t * float(kWidth) / float(kHeight));
        const float ndcY = rel.y / rel.z / t;
        return D3DXVECTOR2((ndcX + 1) * 0.5f * kWidth, (1 - ndcY) * 0.5f * kHeight);
    }
    static uint32_t Pixel(const Frame& f, const D3DXVECTOR2& p)
    {
        const bool inside = p.x >= 0 && p.x < kWidth && p.y >= 0 && p.y < kHeight;
        EXPECT_TRUE(inside) << p.x << " " << p.y;
        return inside ? f.Rgb(UINT(p.x), UINT(p.y)) : 0xff000000u;
    }
    lm3dtest::ModelFolder folder{"trackcam_gl"};
};
} // namespace

TEST_F(TrackCamDrawn, TheFollowedModelStandsWhereTheRulePutsIt)
{
    {
        std::ofstream(folder.Path("flat.fx")) << kFlatFx;
        std::ofstream(folder.Path("cams.csv"), std::ios::binary)
            << "id,name,dist,angles,fov\r\n0,second header\r\n1,follow,5,0;0;0,40\r\n2,wide,5,0;0;0,80\r\n";
    }
    const std::string quad = folder.Write("quad.k3f", lm3dtest::FrameFile(Quad(folder.Path("flat.fx"))));
    Page("<scene name=s width=200 height=150><fmodel name=q Src=\"" + quad + "\"/><TrackCam name=tc/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* tc = Named<SuperCamera>("tc");
    ASSERT_NE(tc, nullptr);
    Run("var t = find(\"tc\"); t.loadcamera(\"" + folder.Path("cams.csv") + "\"); t.SetCam(1, 0); t.settarget(find(\"q\"));");
    ASSERT_EQ(tc->Rules().size(), 2u);
    ASSERT_NE(tc->Target(), nullptr);

    // The approach closes nine tenths a frame: settled after a dozen.
    int64_t t = 100000;
    for (int i = 0; i < 12; ++i)
        FrameAt(t += 16, "trackcam_settling");
    const Frame settled = FrameAt(t += 16, "trackcam_follow");
    const D3DXVECTOR3 origin(0, 0, 0);
    EXPECT_TRUE(lm3dgltest::Near(Pixel(settled, Predicted(origin, {0, 0, 0})), 0x336699u, 12));
    EXPECT_TRUE(lm3dgltest::Near(Pixel(settled, Predicted(origin, {0.6f, 0.6f, 0})), 0x336699u, 12));
    // The point looked at, 0.5 above the quad's top, and beside the quad.
    EXPECT_TRUE(lm3dgltest::Near(Pixel(settled, Predicted(origin, {0, 1.5f, 0})), kBackground, 8));
    EXPECT_TRUE(lm3dgltest::Near(Pixel(settled, Predicted(origin, {1.5f, 0, 0})), kBackground, 8));
    EXPECT_TRUE(lm3dgltest::Near(Pixel(settled, Predicted(origin, {-1.5f, 0, 0})), kBackground, 8));

    // The model moves; the camera follows it.
    Run("find(\"q\").pos = \"3,0,2\";");
    for (int i = 0; i < 12; ++i)
        FrameAt(t += 16, "trackcam_following");
    const Frame followed = FrameAt(t += 16, "trackcam_followed");
    const D3DXVECTOR3 moved(3, 0, 2);
    EXPECT_TRUE(lm3dgltest::Near(Pixel(followed, Predicted(moved, moved)), 0x336699u, 12));
    EXPECT_TRUE(lm3dgltest::Near(Pixel(followed, Predicted(moved, moved + D3DXVECTOR3(1.5f, 0, 0))), kBackground, 8));
    EXPECT_TRUE(lm3dgltest::Near(Pixel(followed, Predicted(moved, moved - D3DXVECTOR3(1.5f, 0, 0))), kBackground, 8));
}
