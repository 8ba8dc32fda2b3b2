// A skin player drawn for real on the OpenGL back-end, headless: a strip
// of two bones, the upper one bent a quarter turn by its action, drawn
// once skinned in the shader (the "BoneMatrix" palette of the default
// effect) and once skinned on the processor. Both frames go to PNG; their
// probe pixels must agree and show the bend.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "frameshot.h"
#include "glbuilt.h"
#include "pipegl.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "model/modelfixture.h"
#include "model/skinfixture.h"
#include "model/skinplayer.h"
#include "texfixture.h"

using namespace k3d::model;

namespace
{
// A strip 0.4 wide from y 0 to y 2: its lower half follows bone 0, its
// upper half bone 1, whose joint is at y 1.
skintest::SkinSpec Strip()
{
    skintest::SkinSpec s;
    s.versionValue = 3;
    s.vertices = 6;
    s.uvAndColour = true;
    s.indices = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    s.subsets = {12};
    s.box = K3Box3{{-0.2f, 0, 0}, {0.2f, 2, 0}};
    s.allBone = {skintest::Translation(0, 0, 0), skintest::Translation(0, -1, 0)};
    s.palette = {0, 1};
    s.refBone = {0, 1};
    const float xs[2] = {-0.2f, 0.2f};
    for (int row = 0; row < 3; ++row)
        for (float x : xs)
        {
            SkinPoint p = skintest::Record<SkinPoint>(1, {row == 0 ? 0u : 1u}, {1.0f}, D3DXVECTOR3(x, float(row), 0));
            for (int j = 1; j < 8; ++j)
            {
                p.uBone[j] = 0;
                p.fWeight[j] = 0;
            }
            meshtest::Put(s.records, p);
        }
    s.recordCount = 6;
    s.map.clear();
    s.material = [](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 0.5f, 0, 1};
        atom.Mtl.Emissive = {1, 0.5f, 0, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
    };
    return s;
}

} // namespace

class SkinGL : public k3dtest::PipeGL
{
protected:
    static constexpr uint32_t kBackground = 0x00202020u;

    void SetUp() override
    {
        PipeGL::SetUp();
        if (camera)
            camera->SetPosLookAtUp({0.5f, 1, -5}, {0.5f, 1, 0}, {0, 1, 0}, 1);
    }
    // The frame's colour where the point (x, y, 0) lands.
    uint32_t Probe(const Frame& frame, float x, float y)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(d.device().Trans2Screen(&at, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }

    // One frame of the player through the render pipe, saved as PNG.
    Frame Draw(_SkinPlayer& player, DWORD flags, const std::string& name)
    {
        k3d::_Device& dev = d.device();
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        dev.SetRenderState(D3DRS_AMBIENT, 0);
        k3d::_RenderArgument arg;
        arg.Shader = dev.m_dwDefaultFx;
        arg.Flags = flags;
        arg.Time = k3d::TimeTick{50, 50};
        EXPECT_GT(player.PipeRender(&dev, K3Matrix4::IDENTITY, arg), 0);
        EXPECT_EQ(pipe->GetAtoms().size(), 1u);
        pipe->SortPipe();
        pipe->SubmitPipe();
        pipe->Reset();
        dev.set_VertexDeclaration(nullptr);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), name, &frame), D3D_OK);
        return frame;
    }
};

TEST_F(SkinGL, AStripBentAQuarterTurnLooksTheSameSkinnedInTheShaderAndOnTheProcessor)
{
    k3d::_Device& dev = d.device();
    REF<_Skeleton> skeleton = skintest::TwoBones(dev);
    // Bone 1 at the joint, turned a quarter about z: the upper half points
    // along +x.
    const D3DXQUATERNION bend = modeltest::AxisAngle(0, 0, 1, -float(M_PI / 2));
    const D3DXQUATERNION none(0, 0, 0, 1);
    REF<_ActionPart> actions[2];
    for (int part = 0; part < 2; ++part)
    {
        modeltest::ActionSpec s;
        s.part = part;
        s.keyTime = modeltest::Table({0, 100}, 100);
        const BoneNode key = part == 0 ? skintest::PoseOf(none, {0, 0, 0}) : skintest::PoseOf(bend, {0, 1, 0});
        s.bones = {modeltest::ActionBone{uint32_t(part), {key, key}, {}}};
        actions[part] = REF<_ActionPart>(new _ActionPart(&dev));
        REF<XbcFile> doc = modeltest::ReadBack(modeltest::ActionFile(s));
        ASSERT_EQ(actions[part]->Load(doc.get(), "bend"), 1);
    }
    REF<XbcFile> node = skintest::SkinNode(Strip());
    REF<_SkinMesh> mesh = _HlpCreateSkinMesh(&dev);
    ASSERT_EQ(mesh->Load(node, "strip.kms", 0), 1);
    REF<_SkinPlayer> player = _HlpCreateSkinPlayer();
    player->set_Skeleton(skeleton);
    player->set_SkinCount(1);
    ASSERT_EQ(player->set_Skin(0, mesh), mesh.get());
    player->set_Texture(0, 0, 0, white);
    player->SetPart(actions[0], k3d::TimeTick{});
    player->SetPart(actions[1], k3d::TimeTick{});

    const Frame hard = Draw(*player, 0, "hardware");
    const Frame soft = Draw(*player, k3d::_RenderArgument::kSoftSkin, "software");
    ASSERT_EQ(hard.pixels.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(soft.pixels.size(), size_t(kWidth) * kHeight);
    constexpr uint32_t kStrip = 0xFF8000u;
    struct Point
    {
        float x, y;
        bool strip;
    };
    // The lower half upright, the upper half along +x from the joint,
    // nothing where an unbent strip would be.
    const Point points[] = {{0, 0.5f, true},   {0.6f, 1, true},   {0.9f, 1.1f, true},
                            {0, 1.6f, false},  {0.6f, 0.5f, false}, {-0.6f, 1, false}};
    for (const Point& p : points)
    {
        const uint32_t h = Probe(hard, p.x, p.y), s = Probe(soft, p.x, p.y);
        SCOPED_TRACE(testing::Message() << "at (" << p.x << ", " << p.y << ") hardware " << std::hex << h
                                        << " software " << s);
        EXPECT_TRUE(k3dtest::NearColour(h, s, 1));
        EXPECT_TRUE(k3dtest::NearColour(h, p.strip ? kStrip : kBackground, 8));
    }
}
