// The particle fire drawn on the OpenGL device with "particle_fire.fx", a
// white texture and the default settings, seen from the front: a warm
// flame stands on its emitter, taller than it is wide, with nothing below
// the emitter, beside it or far above it; the instanced and the replicated
// paths draw the same frame, and the 3D variant draws a flame as well.
#include <gtest/gtest.h>

#include <cmath>

#include "frameshot.h"
#include "glbuilt.h"
#include "glfixtures.h"
#include "k3deye.h"
#include "k3dparticlefire.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtexture.h"
#include "k3measure.h"

namespace
{
constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr uint32_t kBackground = 0x00101418u;

struct FireScene
{
    explicit FireScene(k3dtest::GLBuiltDevice& d) : dev(d.device())
    {
        clock = new k3dtest::TestClock();
        dev.set_MgrTimer(clock);
        clock->Release();
        clock->now = 100000;
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        camera->SetPosLookAtUp({0, 0.6f, -2.5f}, {0, 0.6f, 0}, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.1f, 100);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
    }
    ~FireScene()
    {
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
        dev.set_MgrTimer(nullptr);
    }
    Frame Shoot(k3dtest::GLBuiltDevice& d, k3d::_PFireModel& model, const char* suffix)
    {
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        if (dev.AutoResetDevice() != 1 || dev.BeginDraw() != D3D_OK)
            return frame;
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        k3d::_RenderArgument arg;
        EXPECT_EQ(model.DrawSubset(&dev, K3Matrix4::IDENTITY, arg), 1);
        d.d3d()->SetStreamSource(0, nullptr, 0, 0);
        d.d3d()->SetStreamSource(1, nullptr, 0, 0);
        dev.set_VertexDeclaration(nullptr);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }
    uint32_t Probe(const Frame& frame, const K3Vector3& at)
    {
        D3DXVECTOR3 screen;
        EXPECT_EQ(dev.Trans2Screen(&screen, at), 1);
        return frame.Rgb(UINT(screen.x), UINT(screen.y));
    }
    k3d::_Device& dev;
    k3dtest::TestClock* clock = nullptr;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
};

int Red(uint32_t rgb)
{
    return int((rgb >> 16) & 0xFF);
}
int Green(uint32_t rgb)
{
    return int((rgb >> 8) & 0xFF);
}
int Blue(uint32_t rgb)
{
    return int(rgb & 0xFF);
}

// The pixels brighter than the background, and the box around them.
struct Lit
{
    int count = 0;
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
};
Lit LitPixels(const Frame& frame)
{
    Lit lit;
    for (UINT y = 0; y < UINT(kHeight); ++y)
        for (UINT x = 0; x < UINT(kWidth); ++x)
            if (Red(frame.Rgb(x, y)) > Red(kBackground) + 24)
            {
                ++lit.count;
                lit.left = std::min(lit.left, int(x));
                lit.right = std::max(lit.right, int(x));
                lit.top = std::min(lit.top, int(y));
                lit.bottom = std::max(lit.bottom, int(y));
            }
    return lit;
}

// A warm colour: red leads, blue trails.
bool Warm(uint32_t rgb)
{
    return Red(rgb) > 120 && Red(rgb) >= Green(rgb) && Green(rgb) >= Blue(rgb);
}
} // namespace

TEST(PFireGL, AWarmFlameStandsOnItsEmitterByBothPaths)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    FireScene scene(d);
    __srand(1234);
    std::srand(1234);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    k3d::_ParticleFire& fire = model->m_Fire;
    fire.m_pTexture = k3dtest::WhiteTexture(d.device());
    ASSERT_EQ(fire.m_Particles.size(), 128u);

    const Frame instanced = scene.Shoot(d, *model, "_instanced");
    ASSERT_FALSE(instanced.pixels.empty());
    EXPECT_EQ(fire.m_bInstancing, 1);
    const DWORD version = d.device().m_Caps.VertexShaderVersion;
    d.device().m_Caps.VertexShaderVersion = 0xFFFE0200u;
    fire.DeleteObjects();
    const Frame replicated = scene.Shoot(d, *model, "_replicated");
    EXPECT_EQ(fire.m_bInstancing, 0);
    d.device().m_Caps.VertexShaderVersion = version;
    ASSERT_FALSE(replicated.pixels.empty());

    // The flame's core, just above the emitter, is bright and warm.
    const uint32_t core = scene.Probe(instanced, {0, 0.25f, 0});
    EXPECT_TRUE(Warm(core)) << std::hex << core;
    // Below the emitter, beside the flame and far above it: nothing.
    for (const K3Vector3& away : {K3Vector3(0, -0.25f, 0), K3Vector3(-1.0f, 0.3f, 0),
                                  K3Vector3(1.0f, 0.3f, 0), K3Vector3(0, 2.0f, 0)})
        EXPECT_TRUE(k3dtest::NearColour(scene.Probe(instanced, away), kBackground, 6))
            << away.x << " " << away.y << " " << std::hex << scene.Probe(instanced, away);

    // A flame: taller than wide, its foot at the emitter.
    const Lit lit = LitPixels(instanced);
    ASSERT_GT(lit.count, 200);
    EXPECT_GT(lit.bottom - lit.top, lit.right - lit.left);
    D3DXVECTOR3 foot;
    ASSERT_EQ(scene.dev.Trans2Screen(&foot, K3Vector3(0, 0, 0)), 1);
    EXPECT_NEAR(lit.bottom, foot.y, 8);
    EXPECT_NEAR((lit.left + lit.right) * 0.5, foot.x, 12);

    int differing = 0;
    for (size_t i = 0; i < instanced.pixels.size(); ++i)
        if (!k3dtest::NearColour(instanced.pixels[i] & 0xFFFFFF, replicated.pixels[i] & 0xFFFFFF, 4))
            ++differing;
    EXPECT_LE(differing, 16);

    // The 3D fire rises in world axes: still a warm flame on its emitter.
    fire.m_b3DFire = 1;
    fire.m_fAddSpeed = 0.2f;
    fire.InitObjects();
    const Frame threeD = scene.Shoot(d, *model, "_3d");
    ASSERT_FALSE(threeD.pixels.empty());
    const Lit lit3 = LitPixels(threeD);
    EXPECT_GT(lit3.count, 200);
    EXPECT_TRUE(Warm(scene.Probe(threeD, {0, 0.25f, 0}))) << std::hex << scene.Probe(threeD, {0, 0.25f, 0});
    EXPECT_TRUE(k3dtest::NearColour(scene.Probe(threeD, {0, -0.25f, 0}), kBackground, 6));
}

// Two animation cells, white then black: a particle shows the black cell
// once it has burnt half its life, so the flame's old upper part goes dark
// and the flame ends lower than with one white cell.
TEST(PFireGL, TheFrameFollowsThePartOfTheLifeBurnt)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    FireScene scene(d);
    __srand(99);
    std::srand(99);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    k3d::_ParticleFire& fire = model->m_Fire;
    fire.m_pTexture = k3dtest::WhiteTexture(d.device());
    const Frame one = scene.Shoot(d, *model, "_one_cell");

    REF<k3d::_Texture> cells(new k3d::_Texture(&d.device()));
    ASSERT_EQ(cells->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
    auto* texture = static_cast<IDirect3DTexture9*>(cells->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    ASSERT_TRUE(texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)));
    static_cast<uint32_t*>(locked.pBits)[0] = 0xFFFFFFFFu;
    static_cast<uint32_t*>(locked.pBits)[1] = 0xFF000000u;
    texture->UnlockRect(0);
    fire.m_pTexture = cells;
    fire.m_dwXCount = 2;
    fire.DeleteObjects();
    const Frame two = scene.Shoot(d, *model, "_two_cells");
    ASSERT_FALSE(one.pixels.empty());
    ASSERT_FALSE(two.pixels.empty());

    const Lit litOne = LitPixels(one), litTwo = LitPixels(two);
    ASSERT_GT(litTwo.count, 100);
    EXPECT_LT(litTwo.count, litOne.count);
    EXPECT_GT(litTwo.top, litOne.top + 4);
    // The young foot is lit in both.
    EXPECT_TRUE(Warm(scene.Probe(two, {0, 0.1f, 0}))) << std::hex << scene.Probe(two, {0, 0.1f, 0});
}

TEST(PFireGL, TheFireEffectCompilesInBothVariants)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_ShaderMgr* shaders = d.device().GetShaderMgr();
    ASSERT_TRUE(shaders);
    const uint32_t index = shaders->RegisterFX("particle_fire.fx");
    for (k3d::E_MODEL_FLAG flags : {k3d::MODEL_FLAG_NONE, k3d::MODEL_FLAG_TWEEN})
    {
        k3d::_Shader* shader = shaders->GetServer(k3d::MODEL_TYPE_NORMAL, flags, 0, index, 0);
        ASSERT_TRUE(shader) << flags;
        EXPECT_TRUE(shader->m_pEffect) << flags;
        EXPECT_TRUE(shader->get_Technique(0)) << flags;
    }
}
