// Post-render effects on the recording null device: where each effect of
// the chain draws (temporary target or final target, the render flag, the
// last effect), the technique the surround mode picks, a missing shader,
// the quad, the temporary targets' count, the targets' sizes, a device
// reset, and the traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "k3dpostrender.h"
#include "k3dshadermgr.h"
#include "k3dtest.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;

namespace
{
// One technique writing where its "RTarget" says (none: no annotation).
std::string Effect(const std::string& annotation, int techniques = 1)
{
    // The vertex shader passes Pos on as the clip-space position with no matrix, so the quad's
    // vertices must already be in the -1 to 1 range. The sampler sits at register s0, the stage
    // where the chain binds the scene.
    std::string text = "vertex_input float3 Pos : POSITION0;\n"
                       "vertex_input float2 Uv : TEXCOORD0;\n"
                       "sampler2D Scene : register(s0);\n"
                       "glsl {\nvarying vec2 uv;\n"
                       "void vs() { gl_Position = vec4(Pos, 1.0); uv = Uv; }\n"
                       "void ps() { color0 = texture(Scene, uv); }\n}\n";
    // The techniques are named T0, T1 and so on and share one annotation and one pair of shaders,
    // so only the index recorded at the effect's begin tells them apart.
    for (int t = 0; t < techniques; ++t)
        text += "technique T" + std::to_string(t) + " " + annotation +
                " { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }\n";
    return text;
}

// A device, a folder of small effect files and a created post-render chain, built afresh for each
// use. Members are destroyed in reverse order, so post is released while the device it draws with
// still exists; keep d declared first.
struct Chain
{
    Chain() : dir("k3dpost")
    {
        // The shader manager's folder becomes the temporary one, which lets the tests pass bare
        // file names such as "to5.fx" to AddFx.
        d.device().GetShaderMgr()->m_strFolder = dir.path.string().c_str();
        Write("to5.fx", Effect("< int RTarget = 5; >"));
        Write("to6.fx", Effect("< int RTarget = 6; >"));
        Write("final.fx", Effect(""));
        // A negative RTarget names no temporary target. The effect counts as one for the final
        // image, so with the render flag off it draws nothing.
        Write("minus.fx", Effect("< int RTarget = -1; >"));
        Write("two.fx", Effect("", 2));
        post = k3d::_HlpCreatePostRenderEff(&d.device());
        EXPECT_EQ(post->Create(d.device().GetOptions().m_d3dpp), 1);
    }
    void Write(const std::string& name, const std::string& text)
    {
        dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The surface each draw of one frame went to, as "final", "tmp<i>" or
    // "scene"; the log is cleared first.
    std::vector<std::string> Frame()
    {
        // Taken before BeginDraw, because BeginDraw replaces render target 0 with the scene target
        // and EndDraw has to put this surface back.
        IDirect3DSurface9* final = d.device().GetRenderTarget(0)->GetD3DSurface();
        EXPECT_EQ(post->BeginDraw(), 1);
        d.ClearLog();
        EXPECT_EQ(post->EndDraw(), 1);
        std::vector<std::string> out;
        // BeginDraw bound the scene surface before the log was cleared, so that switch is not in
        // the log and the starting point has to be supplied here.
        const void* current = post->GetSceneRT()->get_RenderTarget()->GetD3DSurface();
        for (const D3D9NullCall& c : d.log())
        {
            // Only index 0 decides where an effect's image goes. The position and normal targets
            // use indices 1 and 2 and must not change the answer.
            if (c.kind == D3D9_CALL_SET_RENDERTARGET && c.index == 0)
                current = c.object;
            if (c.kind != D3D9_CALL_DRAW)
                continue;
            // A fan of two triangles takes four vertices, which is the whole full-screen quad.
            EXPECT_EQ(c.primitiveType, D3DPT_TRIANGLEFAN);
            EXPECT_EQ(c.primitiveCount, 2u);
            std::string where = "?";
            if (current == final)
                where = "final";
            // The count can include temporaries whose creation failed, so each entry is tested for
            // null before its surface is compared.
            for (int i = 0; i < post->GetTmpRTNum(); ++i)
                if (post->GetTmpRT(i) && current == post->GetTmpRT(i)->get_RenderTarget()->GetD3DSurface())
                    where = "tmp" + std::to_string(i);
            out.push_back(where);
        }
        EXPECT_EQ(d.device().GetRenderTarget(0)->GetD3DSurface(), final) << "the final target is back";
        return out;
    }
    // The technique index each effect began with.
    std::vector<UINT> Techniques()
    {
        // Reads the log that the last Frame() left behind. Frame() clears it only at its start, so
        // call this after the frame of interest and before anything else clears it.
        std::vector<UINT> out;
        for (const D3D9NullCall& c : d.log())
            if (c.kind == D3D9_CALL_EFFECT_BEGIN)
                out.push_back(c.index);
        return out;
    }
    BuiltDevice d;
    k3dtest::TempDir dir;
    REF<k3d::PostRenderEff> post;
};

using Where = std::vector<std::string>;

// RTarget 5 means temporary 0 and RTarget 6 temporary 1. An effect draws there unless it is the
// last of the chain, which goes to the final target whatever its annotation says. The render flag
// suppresses only the draws to the final target.
TEST(PostRenderEff, EachEffectDrawsWhereItsRTargetAndTheRenderFlagSay)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> effects;
        // Passed to SetTmpRTNum. With a count of 1, RTarget 6 asks for index 6 - 5 = 1, which does
        // not exist: the effect falls back to the final target and leaves one trace.
        int temporaries;
        bool render;
        Where want;
        size_t traces; // of a missing temporary target
    };
    // The two rows with a missing temporary target show that the trace does not depend on the
    // render flag: with the flag off nothing is drawn, yet the trace is still expected. In the row
    // with the missing file, final.fx never runs, because the chain ends at the first effect that
    // cannot be loaded.
    const Case cases[] = {
        {"no effects: nothing drawn", {}, 1, true, {}, 0},
        {"into temporary 0, then the final image", {"to5.fx", "final.fx"}, 1, true, {"tmp0", "final"}, 0},
        {"temporary 1 by stage 6", {"to6.fx", "final.fx"}, 2, true, {"tmp1", "final"}, 0},
        {"render flag off: temporaries only", {"to5.fx", "final.fx"}, 1, false, {"tmp0"}, 0},
        {"render flag off, nothing temporary", {"final.fx", "minus.fx"}, 1, false, {}, 0},
        {"the last writes the final target whatever it says",
         {"final.fx", "to5.fx"},
         1,
         true,
         {"final", "final"},
         0},
        {"a lone effect is the last", {"to5.fx"}, 1, true, {"final"}, 0},
        {"the same file twice runs twice",
         {"to5.fx", "to5.fx", "final.fx"},
         1,
         true,
         {"tmp0", "tmp0", "final"},
         0},
        {"a missing temporary target: the final one", {"to6.fx", "final.fx"}, 1, true, {"final", "final"}, 1},
        {"a missing temporary target, render flag off", {"to6.fx", "final.fx"}, 1, false, {}, 1},
        {"a missing file stops the chain", {"to5.fx", "missing.fx", "final.fx"}, 1, true, {"tmp0"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new chain per row, so that effects, target count and render flag cannot leak from one
        // case into the next.
        Chain chain;
        chain.post->SetTmpRTNum(c.temporaries);
        for (const char* fx : c.effects)
            chain.post->AddFx(fx);
        chain.post->set_Render(c.render);
        // Capturing starts after the set-up, so only traces of the frame itself are counted.
        k3dtest::TraceCapture trace;
        EXPECT_EQ(chain.Frame(), c.want);
        EXPECT_EQ(trace.Count("PostRenderEff::DoPostRender RTarget(6)"), c.traces);
        EXPECT_EQ(chain.d.states().GetAutoRestoreCount(), 0) << "every hold released";
    }
}

// The stage layout the effects rely on is 0 for the scene, 1 for positions, 2 for normals and 5
// plus the index for each temporary target. Stages 3 and 4 get no texture.
TEST(PostRenderEff, TheChainBindsItsInputsAndDrawsTheHalfPixelQuad)
{
    Chain chain;
    chain.post->UsePosRT(true);
    chain.post->UseNormRT(true);
    chain.post->SetTmpRTNum(2);
    chain.post->AddFx("final.fx");
    ASSERT_EQ(chain.Frame(), Where{"final"});

    std::vector<std::pair<DWORD, const void*>> textures;
    const D3D9NullCall* draw = nullptr;
    for (const D3D9NullCall& c : chain.d.log())
    {
        // Only bindings made before the first draw count as its inputs. A texture change after the
        // draw would otherwise replace the value the draw really used.
        if (c.kind == D3D9_CALL_SET_TEXTURE && !draw)
            textures.emplace_back(c.stage, c.texture);
        if (c.kind == D3D9_CALL_DRAW)
            draw = &c;
    }
    // Returns the last texture set on a stage, since a later call overrides an earlier one. Null
    // means either that the stage was never set or that it was last set to null; the checks on
    // stages 3 and 4 accept both.
    auto bound = [&](DWORD stage) -> const void*
    {
        const void* last = nullptr;
        for (auto& [s, t] : textures)
            if (s == stage)
                last = t;
        return last;
    };
    EXPECT_EQ(bound(0), chain.post->GetSceneRT()->get_Texture()->GetD3DTexture());
    EXPECT_EQ(bound(1), chain.post->GetPosRT()->get_Texture()->GetD3DTexture());
    EXPECT_EQ(bound(2), chain.post->GetNormRT()->get_Texture()->GetD3DTexture());
    EXPECT_EQ(bound(5), chain.post->GetTmpRT(0)->get_Texture()->GetD3DTexture());
    EXPECT_EQ(bound(6), chain.post->GetTmpRT(1)->get_Texture()->GetD3DTexture());
    EXPECT_EQ(bound(3), nullptr);
    EXPECT_EQ(bound(4), nullptr);

    ASSERT_NE(draw, nullptr);
    ASSERT_FALSE(draw->streams.empty());
    EXPECT_EQ(draw->streams[0].buffer, chain.post->GetQuad());
    // Five floats of 4 bytes each, x, y, z, u and v, make 20 bytes a vertex, and four vertices
    // make the 80 bytes checked below.
    EXPECT_EQ(draw->streams[0].stride, 20u);
    ASSERT_EQ(draw->vertices.size(), 80u);
    k3d::K3PostQuadVertex v[4];
    std::memcpy(v, draw->vertices.data(), sizeof v);
    // Clip space is 2 units wide, so on an 800-pixel target one pixel is 2/800 and half a pixel
    // 1/800. Direct3D 9 puts pixel centres at whole coordinates but texel centres at halves;
    // moving the quad half a pixel left and up lines them up, and without it a filtered copy would
    // blur.
    const float dx = -1.0f / 800, dy = 1.0f / 600;
    // The corners run bottom left, top left, top right, bottom right, the order a fan needs. The v
    // coordinate is 1 at the bottom because texture rows count downwards while clip-space y points
    // up.
    const k3d::K3PostQuadVertex want[4] = {{dx - 1, dy - 1, 0, 0, 1},
                                           {dx - 1, dy + 1, 0, 0, 0},
                                           {dx + 1, dy + 1, 0, 1, 0},
                                           {dx + 1, dy - 1, 0, 1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        // The positions are sums with a rounding error, hence the tolerant comparison. The texture
        // coordinates are exact 0 or 1 and are compared exactly.
        EXPECT_FLOAT_EQ(v[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i].y) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
        EXPECT_EQ(v[i].u, want[i].u) << i;
        EXPECT_EQ(v[i].v, want[i].v) << i;
    }

    // The chain's states hold for its draws only: the next draw gets the
    // defaults back.
    const std::vector<std::string> states = chain.d.TakeStates();
    // TakeStates lists the states as text, "R<state>=<value>" for a render state and
    // "S<stage>.<state>=<value>" for a sampler state, so the expected entries are built in the
    // same form.
    EXPECT_NE(std::find(states.begin(), states.end(),
                        "R" + std::to_string(D3DRS_CULLMODE) + "=" + std::to_string(D3DCULL_NONE)),
              states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "R" + std::to_string(D3DRS_ZENABLE) + "=0"),
              states.end());
    // Clamping keeps filters and neighbour lookups at the image's border from picking up texels of
    // the opposite edge.
    for (DWORD s = 0; s < 8; ++s)
        EXPECT_NE(std::find(states.begin(), states.end(),
                            "S" + std::to_string(s) + "." + std::to_string(D3DSAMP_ADDRESSU) + "=" +
                                std::to_string(D3DTADDRESS_CLAMP)),
                  states.end())
            << s;
}

// Mode 2 selects technique index 1 where the effect has one. "two.fx" has T0 and T1 and so begins
// with 1, while "final.fx" has only T0 and stays at 0. Modes 0 and 1 both use index 0.
TEST(PostRenderEff, SurroundModeTwoTakesTheSecondTechniqueOfEffectsThatHaveOne)
{
    struct Case
    {
        DWORD surround;
        std::vector<UINT> want; // of "two.fx", then "final.fx"
    };
    for (const Case& c : {Case{0, {0, 0}}, Case{1, {0, 0}}, Case{2, {1, 0}}})
    {
        SCOPED_TRACE(c.surround);
        Chain chain;
        chain.post->AddFx("two.fx");
        chain.post->AddFx("final.fx");
        chain.d.device().m_dwSurroundMode = c.surround;
        chain.Frame(); // the first frame compiles, which begins every technique once
        EXPECT_EQ(chain.Frame(), (Where{"final", "final"}));
        EXPECT_EQ(chain.Techniques(), c.want);
    }
}

TEST(PostRenderEff, TheTemporaryCountGrowsShrinksAndStopsAtAFailure)
{
    Chain chain;
    k3d::PostRenderEff& post = *chain.post;
    post.SetTmpRTNum(3);
    ASSERT_EQ(post.GetTmpRTNum(), 3);
    // The raw pointers are kept for comparison, to show that a change of the count leaves the
    // surviving targets as the same objects instead of making new ones.
    k3d::_RenderTexture* kept[3] = {post.GetTmpRT(0), post.GetTmpRT(1), post.GetTmpRT(2)};
    for (k3d::_RenderTexture* t : kept)
    {
        ASSERT_NE(t, nullptr);
        // The temporaries are plain colour targets without multisampling or a depth buffer, since
        // the effects only draw a flat quad into them and read them as textures.
        EXPECT_EQ(t->m_d3dpp.MultiSampleType, D3DMULTISAMPLE_NONE);
        EXPECT_FALSE(t->m_d3dpp.EnableAutoDepthStencil);
        EXPECT_EQ(t->get_DSBuffer(), nullptr);
        EXPECT_EQ(t->m_d3dpp.BackBufferWidth, 800u);
    }
    post.SetTmpRTNum(3);
    post.SetTmpRTNum(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post.GetTmpRT(i), kept[i]) << "the same count, and a negative one, change nothing";
    post.SetTmpRTNum(1);
    ASSERT_EQ(post.GetTmpRTNum(), 1);
    EXPECT_EQ(post.GetTmpRT(0), kept[0]) << "only the surplus goes";

    k3dtest::TraceCapture trace;
    // Going from 1 to 4 needs three new targets. The fault lets one texture creation through and
    // fails those after it, so index 1 exists while 2 and 3 stay null.
    D3D9NullInjectFaultAfter(D3D9_NULL_FAULT_CREATE_TEXTURE, 1, -1);
    post.SetTmpRTNum(4);
    // Ends the fault, so that the resize and the frame further down can create their textures
    // again.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 0);
    // The count is the requested 4 even though only two targets exist. Code that loops up to
    // GetTmpRTNum therefore has to check every GetTmpRT result for null.
    ASSERT_EQ(post.GetTmpRTNum(), 4);
    EXPECT_EQ(post.GetTmpRT(0), kept[0]);
    EXPECT_NE(post.GetTmpRT(1), nullptr);
    EXPECT_EQ(post.GetTmpRT(2), nullptr);
    EXPECT_EQ(post.GetTmpRT(3), nullptr);
    EXPECT_EQ(trace.Count("PostRenderEff::SetTmpRTNum( 4) 失败"), 1u);

    // Null entries are neither bound nor resized, and an effect aimed at
    // one draws the final image.
    post.AddFx("to6.fx");
    post.AddFx("final.fx");
    post.Resize(400, 300);
    EXPECT_EQ(post.GetTmpRT(1)->m_d3dpp.BackBufferWidth, 400u);
    EXPECT_EQ(chain.Frame(), (Where{"tmp1", "final"}));
    for (const D3D9NullCall& c : chain.d.log())
        EXPECT_FALSE(c.kind == D3D9_CALL_SET_TEXTURE && (c.stage == 7 || c.stage == 8));
}

// Each dimension is reduced on its own: a back buffer of 800x600 and a depth buffer of 640x700
// give 640x600. Direct3D 9 needs the depth surface to be at least as large as the render target it
// is used with.
TEST(PostRenderEff, TheSceneTargetTakesTheSmallerOfBackBufferAndDepthBuffer)
{
    Chain chain;
    IDirect3DDevice9* d3d = chain.d.d3d();
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(d3d->CreateDepthStencilSurface(640, 700, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &small,
                                             nullptr),
              D3D_OK);
    ASSERT_EQ(d3d->SetDepthStencilSurface(small), D3D_OK);
    // Creating again makes the chain look at the depth surface just bound; the target made by the
    // fixture was sized with the device's own one.
    ASSERT_EQ(chain.post->Create(chain.d.device().GetOptions().m_d3dpp), 1);
    EXPECT_EQ(chain.post->GetSceneRT()->m_d3dpp.BackBufferWidth, 640u);
    EXPECT_EQ(chain.post->GetSceneRT()->m_d3dpp.BackBufferHeight, 600u);
    EXPECT_FALSE(chain.post->GetSceneRT()->m_d3dpp.EnableAutoDepthStencil);
    D3DSURFACE_DESC desc{};
    // The level description comes from the texture itself, so this checks what was really
    // allocated and not just the parameters stored beside it.
    static_cast<IDirect3DTexture9*>(chain.post->GetSceneRT()->get_Texture()->GetD3DTexture())
        ->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 600u);
    small->Release();
}

TEST(PostRenderEff, PositionsAreG16R16FOrTheFallbackAndASwitchThatFailsStaysOff)
{
    Chain chain;
    k3d::PostRenderEff& post = *chain.post;
    ASSERT_EQ(post.UsePosRT(true), 1);
    EXPECT_EQ(post.GetPosRT()->m_d3dpp.BackBufferFormat, D3DFMT_G16R16F);
    ASSERT_EQ(post.UseNormRT(true), 1);
    EXPECT_EQ(post.GetNormRT()->m_d3dpp.BackBufferFormat,
              chain.d.device().GetOptions().m_d3dpp.BackBufferFormat);

    // One failed creation uses up the first choice, D3DFMT_G16R16F, and the second attempt
    // succeeds with D3DFMT_A8R8G8B8. Calling UsePosRT(true) while positions are already on makes
    // the target anew.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    ASSERT_EQ(post.UsePosRT(true), 1);
    EXPECT_EQ(post.GetPosRT()->m_d3dpp.BackBufferFormat, D3DFMT_A8R8G8B8) << "the fallback";

    // Two failures exhaust both formats. The call returns 0, the earlier target is gone as well,
    // and the flag is off, so flag and pointer agree.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 2);
    EXPECT_EQ(post.UsePosRT(true), 0);
    EXPECT_EQ(post.GetPosRT(), nullptr);
    EXPECT_FALSE(post.m_bUsePos);
    // The normal target has a single format, that of the back buffer, so one failure is enough to
    // leave it off.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    EXPECT_EQ(post.UseNormRT(true), 0);
    EXPECT_FALSE(post.m_bUseNorm);
    EXPECT_EQ(post.UseNormRT(false), 1);

    // Bound as render targets 1 and 2 while the scene is drawn, and given
    // back after.
    ASSERT_EQ(post.UsePosRT(true), 1);
    ASSERT_EQ(post.UseNormRT(true), 1);
    // Remembered before BeginDraw so that the end of the test can show the earlier binding of
    // target 1 coming back.
    k3d::_Surface* before1 = chain.d.device().GetRenderTarget(1);
    ASSERT_EQ(post.BeginDraw(), 1);
    EXPECT_EQ(chain.d.device().GetRenderTarget(0), post.GetSceneRT()->get_RenderTarget());
    EXPECT_EQ(chain.d.device().GetRenderTarget(1), post.GetPosRT()->get_RenderTarget());
    EXPECT_EQ(chain.d.device().GetRenderTarget(2), post.GetNormRT()->get_RenderTarget());
    ASSERT_EQ(post.EndDraw(), 1);
    EXPECT_EQ(chain.d.device().GetRenderTarget(1), before1);
    EXPECT_EQ(chain.d.device().GetRenderTarget(2), nullptr);
}

TEST(PostRenderEff, BeginDrawClearsWithTheColourOrNotAtAll)
{
    Chain chain;
    // Runs one whole frame and returns copies of the clears BeginDraw made. Unlike Frame(), it
    // empties the log before BeginDraw, because the clear happens there. EndDraw follows so that
    // the next call starts with the device's own target bound.
    auto clears = [&]
    {
        chain.d.ClearLog();
        EXPECT_EQ(chain.post->BeginDraw(), 1);
        std::vector<D3D9NullCall> out;
        for (const D3D9NullCall& c : chain.d.log())
            if (c.kind == D3D9_CALL_CLEAR)
                out.push_back(c);
        chain.post->EndDraw();
        return out;
    };
    // Starts at 1 so that the 0 read back can only come from get_ClearColor writing the default.
    DWORD colour = 1;
    EXPECT_TRUE(chain.post->get_ClearColor(colour));
    EXPECT_EQ(colour, 0u);
    chain.post->set_ClearColor(0xFF102030);
    std::vector<D3D9NullCall> c = clears();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].colour, 0xFF102030u);
    // The low three bits are Direct3D's clear flags for target, depth and stencil, 1, 2 and 4;
    // other bits of the device's mask must not reach the call.
    EXPECT_EQ(c[0].flags, chain.d.device().m_dwClearMask & 7u);
    EXPECT_EQ(c[0].z, 1.0f);
    chain.post->m_bClear = false;
    EXPECT_TRUE(clears().empty());
}

TEST(PostRenderEff, AfterAResetTheFirstBeginDrawRebuildsTheQuadAndResizesEveryTarget)
{
    Chain chain;
    k3d::PostRenderEff& post = *chain.post;
    post.UsePosRT(true);
    post.SetTmpRTNum(2);
    post.AddFx("final.fx");
    chain.Frame();
    ASSERT_NE(post.GetQuad(), nullptr);

    k3dtest::TraceCapture trace;
    // The device goes from lost, through ready for a reset, to normal. The first AutoResetDevice
    // therefore returns 0 and the second performs the reset and returns 1.
    ASSERT_TRUE(
        D3D9NullSetCooperativeLevels(chain.d.d3d(), {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3D_OK}));
    EXPECT_EQ(chain.d.device().AutoResetDevice(), 0);
    EXPECT_EQ(post.GetQuad(), nullptr) << "the lost device took the quad";
    // Changed between the two calls, so that the reset itself already uses 640x480 and the targets
    // have a new size to follow.
    chain.d.device().GetOptions().m_d3dpp.BackBufferWidth = 640;
    chain.d.device().GetOptions().m_d3dpp.BackBufferHeight = 480;
    EXPECT_EQ(chain.d.device().AutoResetDevice(), 1);
    // The reset alone rebuilds nothing here. The BeginDraw inside Frame() makes the quad and
    // resizes the targets before anything is drawn.
    EXPECT_EQ(chain.Frame(), Where{"final"});
    EXPECT_NE(post.GetQuad(), nullptr);
    EXPECT_EQ(trace.Count("PostRenderEff::Resize(640,480)"), 1u);
    for (k3d::_RenderTexture* t : {post.GetSceneRT(), post.GetPosRT(), post.GetTmpRT(0), post.GetTmpRT(1)})
    {
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DTexture9*>(t->get_Texture()->GetD3DTexture())->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 640u);
        EXPECT_EQ(desc.Height, 480u);
    }
    chain.Frame();
    // The shorter text matches a resize to any size, so a total of 1 rules out a repeat in the
    // second frame.
    EXPECT_EQ(trace.Count("PostRenderEff::Resize("), 1u) << "later frames resize nothing";
}

TEST(PostRenderEff, FinalCleanupReleasesEverythingAndLeavesTheChain)
{
    Chain chain;
    k3d::PostRenderEff& post = *chain.post;
    post.UsePosRT(true);
    post.SetTmpRTNum(2);
    post.AddFx("final.fx");
    chain.Frame();
    EXPECT_EQ(post.FinalCleanup(), 1);
    EXPECT_EQ(post.GetDevice(), nullptr);
    EXPECT_EQ(post.GetQuad(), nullptr);
    EXPECT_EQ(post.GetSceneRT(), nullptr);
    EXPECT_EQ(post.GetPosRT(), nullptr);
    EXPECT_FALSE(post.m_bUsePos);
    // The count survives the clean-up while its entries become null, the same state a failed
    // creation leaves.
    EXPECT_EQ(post.GetTmpRTNum(), 2);
    EXPECT_EQ(post.GetTmpRT(0), nullptr);
    // With the device pointer gone, both calls refuse with 0 and do not touch a device.
    EXPECT_EQ(post.BeginDraw(), 0);
    EXPECT_EQ(post.EndDraw(), 0);
    EXPECT_EQ(post.FinalCleanup(), 1) << "a second clean-up is harmless";
}
} // namespace

namespace
{
// Uses the device directly, because the Chain fixture calls Create and would make the scene
// target. A failed switch of the target is only traced: BeginDraw still returns 1, and target 0
// stays as it was before, during and after the frame.
TEST(PostRenderEff, WithoutASceneTargetBeginDrawTracesAndDrawsWhereTargetZeroIs)
{
    BuiltDevice d;
    REF<k3d::PostRenderEff> post = k3d::_HlpCreatePostRenderEff(&d.device());
    k3d::_Surface* before = d.device().GetRenderTarget(0);
    k3dtest::TraceCapture trace;
    EXPECT_EQ(post->BeginDraw(), 1) << "still cleared";
    EXPECT_EQ(trace.Count("PostRenderEff::BeginDraw SetRenderTargetErr"), 1u);
    EXPECT_EQ(d.device().GetRenderTarget(0), before);
    EXPECT_EQ(post->EndDraw(), 1);
    EXPECT_EQ(d.device().GetRenderTarget(0), before);
}

TEST(PostRenderEff, AMultisampledSceneIsResolvedIntoItsTextureBeforeTheChain)
{
    Chain chain;
    chain.d.device().GetOptions().m_d3dpp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    chain.post->DeleteObjects(); // the next frame makes the quad and takes the multisampling
    chain.post->AddFx("final.fx");
    // The reference is taken before BeginDraw and used after it, so the rebuild has to change the
    // scene target in place and keep the same object.
    k3d::_RenderTexture& scene = *chain.post->GetSceneRT();
    ASSERT_EQ(chain.post->BeginDraw(), 1);
    ASSERT_EQ(scene.m_d3dpp.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    chain.d.ClearLog();
    ASSERT_EQ(chain.post->EndDraw(), 1);
    // A Direct3D 9 texture cannot be multisampled, so the scene is drawn into a separate surface
    // and must be copied with StretchRect into the texture the effects sample.
    const void* samples = scene.get_RenderTarget()->GetD3DSurface();
    size_t resolves = 0, drawsBefore = 0, draws = 0;
    for (const D3D9NullCall& c : chain.d.log())
    {
        if (c.kind == D3D9_CALL_STRETCHRECT && c.source == samples)
        {
            ++resolves;
            // Records how many draws came before the resolve. A resolve made after the only effect
            // would leave 1 here, meaning the effect had read an old image.
            drawsBefore = draws;
            EXPECT_EQ(c.type, DWORD(D3DTEXF_POINT));
        }
        draws += c.kind == D3D9_CALL_DRAW;
    }
    EXPECT_EQ(resolves, 1u);
    EXPECT_EQ(drawsBefore, 0u) << "resolved before the effects read it";
    EXPECT_EQ(draws, 1u);
}
} // namespace
