// Post-render effects on the OpenGL back-end, headless: a scene of known
// colours drawn into the scene target, inverted by a first effect into a
// temporary target and shown by a second; and a scene whose pixel shader
// writes a second colour into the position target, which an effect then
// shows. Every frame is written as PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3dpostrender.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "texfixture.h"

namespace
{
// The rectangles and probe points below are worked out for this size: (100, 75) is the middle of
// the frame.
constexpr int kWidth = 200;
constexpr int kHeight = 150;

// An effect over the full-screen quad with the pixel body given.
std::string PostEffect(const std::string& annotation, const std::string& pixel)
{
    // The samplers' registers are the contract with the chain: s0 holds the scene, s1 the position
    // target and s5 the temporary target that an effect annotated RTarget = 5 has written. The
    // annotation goes between the technique's name and its body, so an empty string leaves a plain
    // technique.
    return "vertex_input float3 Pos : POSITION0;\n"
           "vertex_input float2 Uv : TEXCOORD0;\n"
           "sampler2D Scene : register(s0);\n"
           "sampler2D Positions : register(s1);\n"
           "sampler2D Tmp0 : register(s5);\n"
           "glsl {\nvarying vec2 uv;\n"
           "void vs() { gl_Position = vec4(Pos, 1.0); uv = Uv; }\n"
           "void ps() { " +
           pixel +
           " }\n}\n"
           "technique Main " +
           annotation +
           " { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }\n";
}

// The layout must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, four floats and then a 32-bit colour,
// because DrawPrimitiveUP reads the array with this struct's size as its stride.
struct ScreenVertex
{
    float x, y, z, rhw;
    uint32_t colour;
};

// A rectangle of pixels in one colour, drawn pre-transformed.
void FillRect(k3d::_Device& dev, float x0, float y0, float x1, float y1, uint32_t colour)
{
    const ScreenVertex v[6] = {{x0, y0, 0, 1, colour}, {x1, y0, 0, 1, colour}, {x1, y1, 0, 1, colour},
                               {x0, y0, 0, 1, colour}, {x1, y1, 0, 1, colour}, {x0, y1, 0, 1, colour}};
    // With lighting, culling and the depth test off, the vertex colour arrives unchanged, whatever
    // the winding or the depth left in the buffer.
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev.set_FVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex)), D3D_OK);
}

// The wanted colour is 0x00RRGGBB, without the alpha that the drawing colours carry.
struct Probe
{
    const char* what;
    UINT x, y;
    uint32_t want;
};

void ExpectProbes(const Frame& frame, std::initializer_list<Probe> probes)
{
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(k3dtest::NearColour(frame.Rgb(p.x, p.y), p.want, 12)) << std::hex << frame.Rgb(p.x, p.y);
    }
}

// Members are destroyed in reverse order, so the chain is released before the device it was
// created on. Without a device post stays null, hence each test checks d.built first.
struct GLChain
{
    GLChain() : d(kWidth, kHeight), dir("k3dpostgl")
    {
        if (!d.built)
            return;
        // Effects are looked up by bare name in this folder, the same one Write puts them in.
        d.device().GetShaderMgr()->m_strFolder = dir.path.string().c_str();
        post = k3d::_HlpCreatePostRenderEff(&d.device());
    }
    void Write(const std::string& name, const std::string& text)
    {
        dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // One frame: the scene drawn by draw(), the chain, the present; the
    // frame read back and written as PNG.
    template <class Draw> Frame Run(const std::string& suffix, Draw draw)
    {
        k3d::_Device& dev = d.device();
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        // This grey is not among the colours the probes want, so a chain that leaves the back
        // buffer untouched fails them.
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
        EXPECT_EQ(post->BeginDraw(), 1);
        draw(dev);
        EXPECT_EQ(post->EndDraw(), 1);
        EXPECT_EQ(dev.EndDraw(), D3D_OK);
        EXPECT_EQ(dev.Present(), D3D_OK);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }
    k3dtest::GLBuiltDevice d;
    k3dtest::TempDir dir;
    REF<k3d::PostRenderEff> post;
};
} // namespace

TEST(PostRenderEffGL, AFirstEffectInvertsIntoATemporaryTargetAndASecondShowsIt)
{
    GLChain c;
    if (!c.d.built)
        GTEST_SKIP() << "no OpenGL device here: " << c.d.reason;
    c.Write("invert.fx",
            PostEffect("< int RTarget = 5; >", "color0 = vec4(vec3(1.0) - texture(Scene, uv).rgb, 1.0);"));
    c.Write("show.fx", PostEffect("", "color0 = texture(Tmp0, uv);"));
    ASSERT_EQ(c.post->Create(c.d.device().GetOptions().m_d3dpp), 1);
    // The inverting effect needs this one temporary target to draw into.
    c.post->SetTmpRTNum(1);
    c.post->AddFx("invert.fx");
    c.post->AddFx("show.fx");
    // The green fills whatever the rectangles leave free and comes out inverted as magenta,
    // 0x00FF00FF.
    c.post->set_ClearColor(0xFF00FF00);
    const Frame frame = c.Run("inverted",
                              [](k3d::_Device& dev)
                              {
                                  FillRect(dev, 0, 0, 100, 75, 0xFFFF0000);
                                  FillRect(dev, 100, 75, 200, 150, 0xFF0000FF);
                                  FillRect(dev, 20, 100, 60, 140, 0xFF404040);
                              });
    // Inversion is 255 minus each channel: the dark grey 0x40 is 64, giving 191 or 0xBF. Pixels
    // (99, 74) and (100, 75) are the last of the red rectangle and the first of the blue one, so a
    // shift by one pixel in any direction spoils one of them.
    ExpectProbes(frame, {{"red top left, inverted", 50, 37, 0x0000FFFF},
                         {"green top right, inverted", 150, 37, 0x00FF00FF},
                         {"blue bottom right, inverted", 150, 112, 0x00FFFF00},
                         {"dark grey square, inverted", 40, 120, 0x00BFBFBF},
                         {"green bottom left, inverted", 80, 112, 0x00FF00FF},
                         {"edge pixel of the red rectangle", 99, 74, 0x0000FFFF},
                         {"first pixel of the blue one", 100, 75, 0x00FFFF00}});
}

TEST(PostRenderEffGL, ThePositionTargetReceivesTheScenesSecondColour)
{
    GLChain c;
    if (!c.d.built)
        GTEST_SKIP() << "no OpenGL device here: " << c.d.reason;
    // Only red and green are read, since the position target may be G16R16F, which has no other
    // channels.
    c.Write("positions.fx", PostEffect("", "color0 = vec4(texture(Positions, uv).rg, 0.0, 1.0);"));
    ASSERT_EQ(c.post->Create(c.d.device().GetOptions().m_d3dpp), 1);
    ASSERT_EQ(c.post->UsePosRT(true), 1);
    const D3DFORMAT format = c.post->GetPosRT()->m_d3dpp.BackBufferFormat;
    EXPECT_TRUE(format == D3DFMT_G16R16F || format == D3DFMT_A8R8G8B8) << format;
    c.post->AddFx("positions.fx");

    // The scene: the right half written by a shader with two outputs.
    REF<k3d::_Shader> scene(new k3d::_Shader(&c.d.device()));
    // The kind and the source text have to be set before RestoreObjects, which builds the effect
    // from them.
    scene->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
    // The first output is white and the second is not, so a frame showing the scene target instead
    // of the position target would fail the probe.
    scene->m_strSource =
        "vertex_input float3 Pos : POSITION0;\n"
        "glsl {\nvoid vs() { gl_Position = vec4(Pos, 1.0); }\n"
        "void ps() { color0 = vec4(1.0, 1.0, 1.0, 1.0); color1 = vec4(0.25, 0.75, 0.5, 1.0); }\n}\n"
        "technique Main { pass { VertexShader = compile vs_3_0 vs(); "
        "PixelShader = compile ps_3_0 ps(); CullMode = None; ZEnable = false; } }\n";
    ASSERT_EQ(scene->RestoreObjects(), 1);
    k3d::_Technique* t = scene->get_Technique(0);
    ASSERT_NE(t, nullptr);
    c.post->set_ClearColor(0xFF000000);
    const Frame frame = c.Run(
        "positions",
        [&](k3d::_Device& dev)
        {
            // These are clip-space corners that the vertex shader passes through: x from 0 to 1 is
            // the right half, pixels 100 to 199. Three floats make the stride of 12 used below.
            const float half[6][3] = {{0, 1, 0}, {1, 1, 0}, {1, -1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -1, 0}};
            dev.set_FVF(D3DFVF_XYZ);
            const UINT passes = t->Begin(&dev);
            // A failed assertion here leaves only the lambda; Run still ends the frame and
            // captures it.
            ASSERT_EQ(passes, 1u);
            t->m_pEffect->BeginPass(0);
            EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, half, 12), D3D_OK);
            t->m_pEffect->EndPass();
            t->End(&dev);
        });
    // 0.25 and 0.75 of red and green; the left half kept its clear.
    ExpectProbes(frame, {{"second colour, right half", 150, 75, 0x0040BF00},
                         {"cleared, left half", 50, 75, 0x00000000}});
}
