// A particle system drawn on the OpenGL device with "particle.fx": four
// white particles stand as quads at their places through the instanced
// path (vertex shader 3.0) and through the replicated one, and the two
// frames agree; a particle past its life is not shown.
#include <gtest/gtest.h>

#include <cmath>

#include "frameshot.h"
#include "glbuilt.h"
#include "glfixtures.h"
#include "k3deye.h"
#include "k3dparticle.h"
#include "k3dtexture.h"

namespace
{
// Renders one particle system twice on the same device, first instanced and then replicated, and
// checks both by pixel. A scene object installs a hand-driven clock, a camera and a projection on
// the device; the test moves the clock to emit particles, shoots frames and projects world points
// back to pixels to probe them. The device must be declared before the scene, whose destructor
// still uses it.
constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr uint32_t kBackground = 0x00203040u;

using Clock = k3dtest::TestClock;

// The places the particles come from, one after another.
class Places : public k3d::_ParticleLocationCtrl
{
public:
    // The index wraps, so a fifth sample would land on the first place again; the test therefore
    // insists on exactly four live particles.
    K3Vector3 Sample() override { return places[next++ % 4]; }
    K3Vector3 places[4] = {{-2, -2, 0}, {2, -2, 0}, {-2, 2, 0}, {2, 1.5f, 0}};
    unsigned next = 0;
};

struct ParticleScene
{
    explicit ParticleScene(k3dtest::GLBuiltDevice& d) : dev(d.device())
    {
        clock = new Clock();
        dev.set_MgrTimer(clock);
        // Gives up the creator's reference, so the raw pointer is usable only while the device
        // keeps the timer.
        clock->Release();
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 100);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
    }
    ~ParticleScene()
    {
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
        dev.set_MgrTimer(nullptr);
    }
    Frame Shoot(k3dtest::GLBuiltDevice& d, k3d::_Particle& p, const char* suffix)
    {
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        // A frame that could not be drawn comes back without pixels, so callers must check for
        // that before probing.
        if (dev.AutoResetDevice() != 1 || dev.BeginDraw() != D3D_OK)
            return frame;
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        EXPECT_EQ(p.Render(K3Matrix4::IDENTITY), 1);
        // Unbinds both streams so that this frame's vertex buffers are not left set on the device
        // for the next path.
        d.d3d()->SetStreamSource(0, nullptr, 0, 0);
        d.d3d()->SetStreamSource(1, nullptr, 0, 0);
        dev.set_VertexDeclaration(nullptr);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }
    // Projects with the camera currently set on the device, then truncates to a whole pixel.
    uint32_t Probe(const Frame& frame, const K3Vector3& at)
    {
        D3DXVECTOR3 screen;
        EXPECT_EQ(dev.Trans2Screen(&screen, at), 1);
        return frame.Rgb(UINT(screen.x), UINT(screen.y));
    }
    k3d::_Device& dev;
    Clock* clock = nullptr;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
};
} // namespace

TEST(ParticleGL, FourParticlesStandAtTheirPlacesByBothPaths)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    ParticleScene scene(d);
    REF<k3d::_Particle> p(new k3d::_Particle(&d.device()));
    p->SetShaderFile(nullptr);
    p->m_pTexture = k3dtest::WhiteTexture(d.device());
    p->m_pColorTexture = k3dtest::WhiteTexture(d.device());
    p->m_EmitInfo.fLife = 100;
    p->m_EmitInfo.fAngleSpeed = 0;
    // Equal start and end sizes keep the quads constant with age. Half of 1.5 is 0.75, so a probe
    // 0.6 beside the centre hits the quad and one 1.2 beside it misses.
    p->m_EmitInfo.vSize = {1.5f, 1.5f};
    p->m_EmitInfo.vSizeEnd = {1.5f, 1.5f};
    REF<Places> places(new Places());
    p->LocationCtrl = places;
    scene.clock->now = 10000;
    p->InitObjects();
    scene.clock->now = 10250;
    p->Update(1);
    ASSERT_EQ(p->LiveCount(), 4u);

    const Frame instanced = scene.Shoot(d, *p, "_instanced");
    EXPECT_EQ(p->m_bInstancing, 1);
    const DWORD version = d.device().m_Caps.VertexShaderVersion;
    // Reports vertex shader 2.0, which makes the particle system choose the replicated path; the
    // objects built for instancing have to be deleted before the next draw.
    d.device().m_Caps.VertexShaderVersion = 0xFFFE0200u;
    p->DeleteObjects();
    const Frame replicated = scene.Shoot(d, *p, "_replicated");
    EXPECT_EQ(p->m_bInstancing, 0);
    d.device().m_Caps.VertexShaderVersion = version;
    ASSERT_FALSE(instanced.pixels.empty());
    ASSERT_FALSE(replicated.pixels.empty());

    for (const K3Vector3& at : places->places)
    {
        // Gives each place its own label in failures: (-2, -2) shows as -22 and (2, 1.5) as 21.5.
        SCOPED_TRACE(at.x * 10 + at.y);
        EXPECT_TRUE(k3dtest::NearColour(scene.Probe(instanced, at), 0xFFFFFF, 8))
            << std::hex << scene.Probe(instanced, at);
        // Half a quad's width beside the particle is still inside it.
        EXPECT_TRUE(k3dtest::NearColour(scene.Probe(instanced, {at.x + 0.6f, at.y, at.z}), 0xFFFFFF, 8));
        // A full width beside it is the background.
        EXPECT_EQ(scene.Probe(instanced, {at.x + 1.2f, at.y, at.z}), kBackground);
    }
    EXPECT_EQ(scene.Probe(instanced, {0, 0, 0}), kBackground);
    int differing = 0;
    for (size_t i = 0; i < instanced.pixels.size(); ++i)
        if (!k3dtest::NearColour(instanced.pixels[i] & 0xFFFFFF, replicated.pixels[i] & 0xFFFFFF, 4))
            ++differing;
    // Allows 8 of the 65536 pixels to differ, leaving room for rasterisation differences along
    // quad edges.
    EXPECT_LE(differing, 8);

    // Past their life the particles are hidden by the vertex program even
    // while they are still in the ring.
    p->m_pHead->grain.fLife = 0.1f;
    // The life was edited directly in the ring, so the change flag must be set by hand; no Update
    // runs in between that could remove the particle.
    p->m_bChanged = 1;
    const Frame aged = scene.Shoot(d, *p, "_aged");
    ASSERT_FALSE(aged.pixels.empty());
    EXPECT_EQ(scene.Probe(aged, places->places[0]), kBackground);
    EXPECT_TRUE(k3dtest::NearColour(scene.Probe(aged, places->places[1]), 0xFFFFFF, 8));
}
