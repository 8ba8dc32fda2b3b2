// The screen flash on frames drawn for real on the OpenGL back-end,
// headless: a quad in one colour whose shader reads the device's screen
// factors (negative and exposure, the scene's post-effect values), flashed
// by a ScrEffectMgr of the page. Probe pixels show the colour before, its
// inverse during the negative phase and a brighter one at the peak; the
// frames go to PNG for a person to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/map/screffectmgr.h"
#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"

namespace
{
using lm3dtest::FrameSpec;

// The quad's colour, turned by the screen factors as the game's screen
// shaders turn it.
const char kFlashFx[] = R"(/*xml
<effect>
	<technique Name="techFlash" Priority="0"/>
</effect>
*/
float4x4 WorldViewProjection : WorldViewProjection;
float Negative : ScreenNegative;
float Exposure : ScreenExp;

vertex_input float3 Pos0 : POSITION0;

glsl {
void vs_main()
{
    gl_Position = WorldViewProjection * vec4(Pos0, 1.0);
}

void ps_main()
{
    vec3 base = vec3(0.2, 0.4, 0.6);
    vec3 c = mix(base, vec3(1.0) - base, Negative);
    color0 = vec4(min(c * (1.0 + Exposure), vec3(1.0)), 1.0);
}
}

technique techFlash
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

class FlashDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("ScrEffectMgr", new ScrEffectMgr());
            return true;
        }();
        (void)registered;
    }
    void TearDown() override
    {
        LM3D_Scene::set_ScrNegative(0);
        LM3D_Scene::set_ScrExp(0);
        PageOnOpenGL::TearDown();
    }
    lm3dtest::ModelFolder folder{"screenflash_gl"};
};
} // namespace

TEST_F(FlashDrawn, TheSceneTurnsNegativeThenBrightensAtThePeak)
{
    {
        std::ofstream(folder.Path("flash.fx")) << kFlashFx;
    }
    const std::string quad = folder.Write("quad.k3f", lm3dtest::FrameFile(Quad(folder.Path("flash.fx"))));
    Page("<scene name=s width=200 height=150><fmodel name=q Src=\"" + quad + "\"/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    Run("var s = find(\"s\"); s.camera.pos = \"0,0,-5\"; s.camera.dir = \"0,0,1\"; s.camera.up = \"0,1,0\";");
    const D3DXVECTOR3 centre(0, 0, 0);

    const Frame before = FrameAt(100000, "screenflash_before");
    const uint32_t plain = At(before, scene, centre);
    EXPECT_TRUE(lm3dgltest::Near(plain, 0x336699u, 12)) << std::hex << plain;

    Run("flash = new ScrEffectMgr; flash.SetScrEffect(find(\"s\")); flash.NegativeTime(100); flash.SetExp(1);"
        "flash.SetFlashDValue(200, 0, 1); flash.SetFlashLValue(400, 1, 0); flash.StartFlash();");
    auto* flash = dynamic_cast<ScrEffectMgr*>(Var("flash").get());
    ASSERT_NE(flash, nullptr);
    ASSERT_TRUE(flash->Active());

    const Frame negative = FrameAt(100050, "screenflash_negative");
    const uint32_t inverted = At(negative, scene, centre);
    EXPECT_EQ(flash->Phase(), 0);
    EXPECT_TRUE(lm3dgltest::Near(inverted, 0xCC9966u, 12)) << std::hex << inverted;
    // Outside the quad the background is left alone: only the scene's
    // shaders read the factors.
    EXPECT_TRUE(lm3dgltest::Near(negative.Rgb(2, 2), kBackground, 8)) << std::hex << negative.Rgb(2, 2);

    // Past the negative phase, then past the rising one: the peak.
    FrameAt(100200, "screenflash_rising");
    EXPECT_EQ(flash->Phase(), 1);
    const Frame peak = FrameAt(100450, "screenflash_peak");
    EXPECT_EQ(flash->Phase(), 3);
    const uint32_t bright = At(peak, scene, centre);
    EXPECT_TRUE(lm3dgltest::Near(bright, 0x66CCFFu, 12)) << std::hex << bright;
    for (int shift : {16, 8, 0})
        EXPECT_GT(int((bright >> shift) & 255), int((plain >> shift) & 255)) << shift;

    // Faded back and idle: the plain colour again.
    const Frame after = FrameAt(101000, "screenflash_after");
    EXPECT_FALSE(flash->Active());
    EXPECT_TRUE(lm3dgltest::Near(At(after, scene, centre), 0x336699u, 12));
}
