// A soft line in a scene drawn for real on the OpenGL back-end, headless:
// its two ends pinned to the bones of two skin models, its rope a strip of
// sixteen vertex pairs whose effect places each pair at the point the line
// hands over in the vertex registers from c128 on. Once the line has
// settled, the rope shows at the pins and along the sagging middle, and
// not on the straight line between the pins. The frame goes to PNG for a
// person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "lm3dsoftline.h"

namespace
{
constexpr uint32_t kRope = 0xE6CC1Au;

// Vertex pair i stands at x = i, y = -1 and 1: the effect takes point i and
// spreads the pair a little up and down from it.
const char kRopeEffect[] = R"(
float4x4 Wvp : WorldViewProjection;
float4 Points[16] : register(c128);
vertex_input float3 Pos : POSITION;
glsl {
void vs()
{
    vec4 p = Points[clamp(int(Pos.x + 0.5), 0, 15)];
    gl_Position = Wvp * vec4(p.x, p.y + Pos.y * 0.05, p.z, 1.0);
}
void ps() { color0 = vec4(0.9, 0.8, 0.1, 1.0); }
}
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); CullMode = None; } }
)";

lm3dtest::FrameSpec Rope(const std::string& effect)
{
    lm3dtest::FrameSpec s;
    std::vector<float> positions;
    for (int i = 0; i < 16; ++i)
        for (float side : {-1.0f, 1.0f})
            positions.insert(positions.end(), {float(i), side, 0});
    s.positions = {positions};
    s.indices.clear();
    for (uint16_t i = 0; i < 15; ++i)
    {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
        s.indices.insert(s.indices.end(), {a, b, c, c, b, d});
    }
    s.subsets = {uint32_t(s.indices.size())};
    s.box = K3Box3{{0, -1, 0}, {15, 1, 0}};
    s.material = [effect](k3d::_SharedMtlAtom& atom, size_t) { atom.ShaderFile = effect.c_str(); };
    return s;
}

class SoftLineOnOpenGL : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        skins.Write(4);
    }
    lm3dtest::ModelFolder folder{"lm3dsoftlinegl"};
    lm3dtest::SkinFiles skins;
};
} // namespace

TEST_F(SoftLineOnOpenGL, TheRopeHangsAlongThePointsTheLineHandsToItsEffect)
{
    const std::string effect =
        folder.Write("rope.fx", std::vector<uint8_t>(kRopeEffect, kRopeEffect + sizeof kRopeEffect - 1));
    const std::string rope = folder.Write("rope.k3f", lm3dtest::FrameFile(Rope(effect)));
    Page("<scene name=s width=200 height=150>"
         "  <skinmodel name=left Skeleton=\"" +
         skins.skeleton +
         "\"/>"
         "  <skinmodel name=right Skeleton=\"" +
         skins.skeleton +
         "\" pos=\"1.5,0,0\"/>"
         "  <SoftLine name=l src=\"" +
         rope +
         "\"/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* line = Named<SoftLine>("l");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->get_FrameModel(), nullptr) << rope;
    Run("var s = find(\"s\"); var l = s.find(\"l\");"
        "s.camera.pos = \"0.75,-0.5,-3\"; s.camera.dir = \"0,0,1\"; s.camera.up = \"0,1,0\";"
        "l.bindto(0, s.find(\"left\"), \"lower\"); l.bindto(15, s.find(\"right\"), \"lower\");");
    // Settled: the line steps once a frame.
    for (int i = 0; i < 300; ++i)
        window->update();
    const Frame f = FrameAt(110000, "lm3d_softline_hanging");
    const auto& p = line->get_Points();
    ASSERT_EQ(p.size(), 16u);
    EXPECT_NEAR(p[0].x, 0, 0.05f);
    EXPECT_NEAR(p[15].x, 1.5f, 0.05f);
    ASSERT_LT(p[7].y, -0.3f) << "the middle sags";
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t colour;
    };
    const Probe probes[] = {
        {"the left pin", {p[1].x, p[1].y, p[1].z}, kRope},
        {"a quarter along", {p[4].x, p[4].y, p[4].z}, kRope},
        {"the sagging middle", {p[7].x, p[7].y, p[7].z}, kRope},
        {"three quarters along", {p[11].x, p[11].y, p[11].z}, kRope},
        {"the right pin", {p[14].x, p[14].y, p[14].z}, kRope},
        {"the straight line between the pins", {0.75f, 0, 0}, kBackground},
        {"below the middle", {p[7].x, p[7].y - 0.3f, p[7].z}, kBackground},
    };
    for (const Probe& probe : probes)
    {
        const uint32_t got = At(f, scene, probe.at);
        EXPECT_TRUE(lm3dgltest::Near(got, probe.colour, probe.colour == kBackground ? 8 : 40))
            << probe.what << ": " << std::hex << got;
    }
}
