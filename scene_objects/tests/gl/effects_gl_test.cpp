// A page of effects drawn for real on the OpenGL back-end, headless,
// through the runtime window and the 3D device: a scene holding a particle
// (a particle file written here) and a blade fed by a frame model whose two
// blade vertices slide along x. While alive, the particles stand at the
// particle's place and the trail spans the blade's height along the sweep;
// once both are stopped, faded and have deleted themselves, nothing is left
// there. The frames are written as PNG (ORVANE_FRAME_DIR) for a person to
// look at.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "d3dx9math.h"
#include "frameshot.h"
#include "k3ddevice.h"
#include "k3dbladestrip.h"
#include "k3dmaterial.h"
#include "lm3dblade.h"
#include "lm3dboneparticle.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "lm3dgleffects.h"
#include "lm3dglpage.h"
#include "lm3dparticle.h"
#include "lm3dscene.h"
#include "model/framefixture.h"
#include "model/framemesh.h"
#include "scrivoobject.h"
#include "system.h"
#include "window.h"
#include "xbcfile.h"

namespace
{
using lm3dgltest::Bright;
using lm3dgltest::SaveXbc;
using lm3dgltest::WriteWhite;

class TestClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

class EffectsOnOpenGL : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        dir = std::filesystem::temp_directory_path() / ("lm3d_gl_effects_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The window's frames take the item clock from the runtime's clock:
        // the test's own.
        m_savedTime = Window::CURTIME;
        Window::CURTIME = now;
    }
    void TearDown() override
    {
        if (LM3D_Device::GetDevice())
            LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
        PageOnOpenGL::TearDown();
        Window::CURTIME = m_savedTime;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }

    // Still white sparks, 1.5 wide, living 0.3 s.
    static bool WriteSparks(const std::string& path, const std::string& texture)
    {
        return lm3dgltest::WriteSparks(path, texture, 0.3f, 1.5f);
    }
    // A white trail whose parts last 300 ms.
    bool WriteTrail(const std::string& path, const std::string& texture)
    {
        XbcFileWrite w;
        w.SetMagic(k3d::kBladeMagic);
        w.SetValueDW("TimeOut", 300);
        w.SetValueDW("Color", 0xFFFFFFFFu);
        w.SetValueF("MinDistance", 0.01f);
        w.SetValueF("MaxDistance", 0.25f);
        w.SetValueS("Texture", qfx_singlebyte::XString(texture.c_str()));
        k3d::MtlDesc desc;
        w.m_data.Write(&desc, k3d::MtlDesc::kBytes);
        return SaveXbc(w, path);
    }
    // A unit-high quad at x 1 sliding 4 along x in a second, whose blade
    // runs from vertex 0 (its foot) to vertex 2 (its head).
    bool WriteSword(const std::string& path)
    {
        k3d::_Device& device = *LM3D_Device::GetDevice();
        frametest::FrameSpec s;
        auto quad = [](float dx) { return std::vector<float>{1 + dx, 0, 0, 2 + dx, 0, 0, 1 + dx, 1, 0, 2 + dx, 1, 0}; };
        s.positions = {quad(0), quad(4)};
        s.keyTimes = {0, 1000};
        s.keyDuration = 1000;
        s.box = K3Box3{{1, 0, -0.1f}, {6, 1, 0.1f}};
        // Dark blue, lit by its own colour.
        s.uvAndColour = true;
        s.material = [](k3d::_SharedMtlAtom& atom, size_t)
        {
            atom.Mtl.Diffuse = {0.1f, 0.1f, 0.6f, 1};
            atom.Mtl.Emissive = {0.1f, 0.1f, 0.6f, 1};
            atom.Mtl.Ambient = {0, 0, 0, 1};
            atom.Mtl.set_DoubleFace(true);
        };
        const std::u16string blade = u"<\u7D6E\u5AD6 \u9761\u8DBC=\"edge\" \uF700\u5B8E=\"0\" \u8CE6\u65F0=\"2\"/>";
        s.first = [blade](XbcNodeWriter& w)
        {
            XbcNodeWriter* ext = w.AddNode("ExtData");
            ext->m_data.Write(blade.data(), uint32_t(blade.size() * sizeof(char16_t)));
        };
        REF<k3d::model::_FrameMesh> mesh(new k3d::model::_FrameMesh(&device));
        if (mesh->Load(frametest::FrameNode(s), "sword", 0) != 1)
            return false;
        mesh->RestoreResource();
        XbcFileWrite w;
        return mesh->Save(&w) == 1 && SaveXbc(w, path);
    }

    // One frame of the window: both clocks on by step, the tree's update,
    // then the paint.
    void Frame(int step)
    {
        clock->now += uint64_t(step);
        now += step;
        MoveClock(step);
        Window::CURTIME = now;
        window->update();
        window->flip(nullptr);
    }
    // The device's last presented frame, not written.
    ::Frame Grab()
    {
        ::Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureFrame(LM3D_Device::GetD3DDevice(), &frame), D3D_OK);
        return frame;
    }

    std::filesystem::path dir;
    TestClock* clock = nullptr; // the device holds it
    int64_t now = 100000;       // the runtime's clock, as the base sets it

private:
    int64_t m_savedTime = 0;
};
} // namespace

TEST_F(EffectsOnOpenGL, ParticlesAndATrailShowWhileAliveAndNothingOnceTheyHaveDeletedThemselves)
{
    // The scene first: it makes the device the files are written with.
    window->scripttxt("<scene name=s/>", "effects.lml");
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    clock = new TestClock();
    clock->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(clock);
    clock->Release();
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(0, 0.5f, -16), D3DXVECTOR3(0, 0.5f, 0),
                                                   D3DXVECTOR3(0, 1, 0), 1);
    const std::string white = Path("white.tga");
    WriteWhite(white);
    ASSERT_TRUE(WriteSparks(Path("sparks.k3p"), white));
    ASSERT_TRUE(WriteTrail(Path("trail.kbd"), white));
    ASSERT_TRUE(WriteSword(Path("sword.k3f")));

    // The page: the model first, so that the blade samples it after its
    // update in the same frame.
    const std::string page = "<fmodel name=m src=\"" + Path("sword.k3f") + "\"/>"
                             "<particle name=p pos=\"-3,0.5,0\" src=\"" + Path("sparks.k3p") + "\"/>"
                             "<blade name=b src=\"" + Path("trail.kbd") + "\"/>";
    scene->scripttxt(page.c_str(), "effects.lml");
    window->scripttxt("var s = find(\"s\"); var m = s.find(\"m\"); var b = s.find(\"b\"); var p = s.find(\"p\");"
                      "b.SetVertexSampler(m, \"edge\");");
    auto* particle = Named<LM3D_Particle>("p");
    auto* blade = Named<LM3D_Blade>("b");
    ASSERT_NE(particle, nullptr);
    ASSERT_NE(blade, nullptr);
    script::VREFT<LM3D_Particle> holdParticle(particle);
    script::VREFT<LM3D_Blade> holdBlade(blade);
    ASSERT_EQ(particle->get_StopEmit(), 0) << "the particle file loaded";
    ASSERT_EQ(blade->get_Stopped(), 0) << "the blade file loaded";

    // A third of a second of the swing; then frames until the blade has
    // moved on without wrapping round for three frames, so that the trail
    // lies where its foot was three frames ago.
    auto* sampler = dynamic_cast<LM3D_BladeVertexSampler*>(blade->get_Strip()->sampler.get());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->m_nFirst, 0u);
    EXPECT_EQ(sampler->m_nSecond, 2u);
    // Textures come from the loader thread: the frames go on (up to a
    // second and a half) until both show.
    std::vector<float> feet;
    ::Frame alive;
    D3DXVECTOR3 sparks(-3, 0.5f, 0), trail(0, 0.5f, 0), gap(-1, 0.5f, 0);
    for (int i = 0; i < 100; ++i)
    {
        Frame(16);
        K3Vector3 foot, head;
        sampler->SampleP4(foot, head);
        EXPECT_NEAR(head.y - foot.y, 1.0f, 1e-4f) << "a unit-high blade";
        feet.push_back(foot.x);
        const size_t n = feet.size();
        if (n < 20 || !(feet[n - 1] > feet[n - 2] && feet[n - 2] > feet[n - 3] && feet[n - 3] > feet[n - 4]))
            continue;
        trail.x = feet[n - 4];
        alive = Grab();
        if (Bright(At(alive, scene, sparks)) && Bright(At(alive, scene, trail)))
            break;
    }
    EXPECT_TRUE(WriteFramePNG(alive, FramePath("lm3d_effects_alive")));
    ASSERT_FALSE(particle->IsEmpty());
    ASSERT_GT(blade->get_StripCount(), 4u);
    ASSERT_FALSE(alive.pixels.empty());
    EXPECT_TRUE(Bright(At(alive, scene, sparks))) << std::hex << At(alive, scene, sparks) << ": the particles";
    EXPECT_TRUE(Bright(At(alive, scene, trail))) << std::hex << At(alive, scene, trail) << ": the trail";
    EXPECT_FALSE(Bright(At(alive, scene, gap))) << std::hex << At(alive, scene, gap) << ": between them";

    // Both stopped: faded within their lives, then gone.
    window->scripttxt("p.StopEmit(); b.StopSampler(1);");
    for (int i = 0; i < 60 && (particle->isActive() || blade->isActive()); ++i)
        Frame(16);
    EXPECT_TRUE(particle->isDestroyed()) << "deletion at " << particle->getDelTime() << ", now "
                                         << particle->currentTimeMillis() << ", empty " << particle->IsEmpty();
    EXPECT_TRUE(blade->isDestroyed()) << "deletion at " << blade->getDelTime() << ", now " << blade->currentTimeMillis()
                                      << ", vertices " << blade->get_StripCount();
    Frame(16);
    const ::Frame gone = Capture("lm3d_effects_gone");
    ASSERT_FALSE(gone.pixels.empty());
    EXPECT_FALSE(Bright(At(gone, scene, sparks))) << std::hex << At(gone, scene, sparks);
    EXPECT_FALSE(Bright(At(gone, scene, trail))) << std::hex << At(gone, scene, trail);
}

TEST_F(EffectsOnOpenGL, ABoneParticlesSparksStandOnItsBoneAndFollowItsAnimation)
{
    window->scripttxt("<scene name=s/>", "bones.lml");
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    clock = new TestClock();
    clock->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(clock);
    clock->Release();
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(0, 0.5f, -16), D3DXVECTOR3(0, 0.5f, 0),
                                                   D3DXVECTOR3(0, 1, 0), 1);
    const std::string white = Path("white.tga");
    WriteWhite(white);
    ASSERT_TRUE(WriteSparks(Path("sparks.k3p"), white));

    // An edited effect: one bone at (3, 0.5, 0), the sparks on it.
    scene->scripttxt("<BoneParticle name=bp/>", "bones.lml");
    auto* effect = Named<LM3D_BoneParticle>("bp");
    ASSERT_NE(effect, nullptr);
    script::VREFT<LM3D_BoneParticle> hold(effect);
    window->scripttxt(("var bp = find(\"s\").find(\"bp\"); bp.SetEditMode(1); bp.path = \"" + dir.string() +
                       "/\"; bp.AddBone(1, \"root\", 0, 0, 0, 1, 1, 1, 3, 0.5, 0);"
                       "bp.AttachRenderAble(\"particle\", \"sparks.k3p\", \"root\");")
                          .c_str());
    ASSERT_EQ(effect->get_RenderAbles().size(), 1u);
    const D3DXVECTOR3 right(3, 0.5f, 0), left(-3, 0.5f, 0);
    ::Frame before;
    for (int i = 0; i < 100; ++i)
    {
        Frame(16);
        before = Grab();
        if (Bright(At(before, scene, right)))
            break;
    }
    EXPECT_TRUE(WriteFramePNG(before, FramePath("lm3d_boneparticle_right")));
    ASSERT_FALSE(before.pixels.empty());
    EXPECT_TRUE(Bright(At(before, scene, right))) << std::hex << At(before, scene, right) << ": on the bone";
    EXPECT_FALSE(Bright(At(before, scene, left))) << std::hex << At(before, scene, left);

    // An animation of one key at (-3, 0.5, 0) moves the bone there; the
    // sparks left behind die within their 0.3 s.
    window->scripttxt("<BoneAnimation name=ba/><BoneController name=bc/>", "bones.lml");
    window->scripttxt("var ba = find(\"ba\"); var bc = find(\"bc\"); ba.SetEditMode(1); bc.CreateAnimation(1, 1);"
                      "bc.AddBoneAnimationKey(0, 0, 0, 0, 1, 1, 1, -3, 0.5, 0); ba.AddBoneController(bc);"
                      "r = bp.SetAnimation(ba);");
    for (int i = 0; i < 40; ++i)
        Frame(16);
    const ::Frame after = Capture("lm3d_boneparticle_left");
    ASSERT_FALSE(after.pixels.empty());
    EXPECT_TRUE(Bright(At(after, scene, left))) << std::hex << At(after, scene, left) << ": followed the bone";
    EXPECT_FALSE(Bright(At(after, scene, right))) << std::hex << At(after, scene, right);
}
