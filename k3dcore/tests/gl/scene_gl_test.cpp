// The octree scene drawn for real on the OpenGL back-end, headless: three
// frame models held as movable models, a point light beside one of them
// and a fog volume around the camera, drawn pass by pass with different
// group masks through the render pipe and the default effect. Each pass
// goes to PNG; probe pixels check the lit model, the fogged far model and
// the model a mask leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/framefixture.h"
#include "frameshot.h"
#include "pipegl.h"
#include "k3deye.h"
#include "k3doctree.h"
#include "k3dpipe.h"
#include "k3dprofile.h"
#include "k3dstate.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "model/framemodel.h"
#include "texfixture.h"

using namespace k3d::model;
using frametest::FrameSpec;

namespace
{
constexpr uint32_t kBackground = 0x00202020u;
constexpr uint32_t kFogColour = 0x4080FFu; // (0.25, 0.5, 1)

// The fixture's unit quad (0, 0)-(1, 1) at z = 0 facing -z, lit by its
// diffuse colour and glowing in its emissive one.
FrameSpec Quad(D3DCOLORVALUE diffuse, D3DCOLORVALUE emissive)
{
    FrameSpec s;
    s.uvAndColour = true;
    s.material = [=](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = diffuse;
        atom.Mtl.Emissive = emissive;
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.Specular = {0, 0, 0, 0};
        atom.Mtl.set_DoubleFace(true);
    };
    k3d::model::TrackNode key = modeltest::TrackKey(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), 0);
    key.Rotation = D3DXQUATERNION(0, 0, 0, 1);
    D3DXMatrixIdentity(&key.Matrix);
    s.track = {key};
    return s;
}

template <class T> struct Released
{
    void operator()(T* p) const { p->Release(); }
};
template <class T> using Own = std::unique_ptr<T, Released<T>>;
} // namespace

class SceneGL : public k3dtest::PipeGL
{
protected:
    // The scene draws through a camera of its own; the device's one stands
    // behind, to come back after each frame.
    void SetUp() override
    {
        PipeGL::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        k3d::_Device& dev = d.device();
        sceneCamera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        sceneCamera->SetPosLookAtUp({0, 0, -6}, {0, 0, 0}, {0, 1, 0}, 1);
        camera->SetPosLookAtUp({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 1);
        dev.set_Camera(camera);
        dev.GetProfile()->m_LightMethod = 2; // per pixel: the light's range ends inside the quad
    }

    // A movable model drawing the quad from min to min + size in x and y
    // at depth min.z.
    Own<k3d::_MovableModel> Model(const FrameSpec& spec, D3DXVECTOR3 min, float size, uint32_t groups)
    {
        k3d::_Device& dev = d.device();
        REF<XbcFile> file = frametest::FrameNode(spec);
        REF<_FrameMesh> mesh = _HlpCreateFrameMesh(&dev);
        EXPECT_EQ(mesh->Load(file, "quad.kms", 0), 1);
        REF<_FrameModel> frameModel = _HlpCreateFrameModel();
        frameModel->set_Model(mesh);
        frameModel->set_Texture(0, 0, 0, white);
        Own<k3d::_MovableModel> m(new k3d::_MovableModel);
        m->renderAble = frameModel.get(); // a reference of its own
        m->renderArgument.Shader = dev.m_dwDefaultFx;
        m->groupType = groups;
        D3DXMATRIX scale, move;
        D3DXMatrixScaling(&scale, size, size, 1);
        D3DXMatrixTranslation(&move, min.x, min.y, min.z);
        D3DXMATRIX world;
        D3DXMatrixMultiply(&world, &scale, &move);
        m->localMatrix = K3Matrix4(world);
        m->Update(K3Matrix4::IDENTITY, nullptr);
        return m;
    }

    // One frame: the scene's frame set-up, one pass with the mask, the pipe
    // drawn, the device's camera back.
    Frame Pass(k3d::_OctreeScene& scene, unsigned long mask, const std::string& name)
    {
        k3d::_Device& dev = d.device();
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        scene.RenderBegin(&dev);
        EXPECT_EQ(dev.GetStateMachine()->get_Camera(), sceneCamera.get());
        scene.Render(&dev, mask);
        pipe->SortPipe();
        pipe->SubmitPipe();
        pipe->Reset();
        scene.RenderEnd(&dev);
        EXPECT_EQ(dev.GetStateMachine()->get_Camera(), camera.get());
        dev.set_VertexDeclaration(nullptr);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), name, &frame), D3D_OK);
        return frame;
    }
    // The pixel showing the world point through the scene's camera.
    uint32_t Probe(const Frame& frame, D3DXVECTOR3 p)
    {
        k3d::_Device& dev = d.device();
        dev.set_Camera(sceneCamera);
        D3DXVECTOR3 at;
        EXPECT_EQ(dev.Trans2Screen(&at, p), 1);
        dev.set_Camera(camera);
        if (frame.pixels.size() != size_t(kWidth) * kHeight || at.x < 0 || at.y < 0 || at.x >= kWidth ||
            at.y >= kHeight)
            return 0xFFFFFFFFu;
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }

    REF<k3d::_Camera> sceneCamera;
};

TEST_F(SceneGL, ALitModelAFoggedFarModelAndAModelLeftOutByTheSecondPassesMask)
{
    k3d::_Device& dev = d.device();
    k3d::_OctreeScene scene;
    scene.Initiliaze(K3Vector3(2, 2, 2), 10, 0.05f);
    scene.fogEnable = 1;

    // Left: white diffuse, dark but for the red point light just in front
    // of its middle. Right: glowing green, in group 2 only. Far behind:
    // glowing white, deep in the fog.
    Own<k3d::_MovableModel> lit = Model(Quad({1, 1, 1, 1}, {0, 0, 0, 1}), {-3, -1, 0}, 2, 1);
    Own<k3d::_MovableModel> green = Model(Quad({0, 0, 0, 1}, {0, 1, 0, 1}), {1, -1, 0}, 2, 2);
    Own<k3d::_MovableModel> far = Model(Quad({0, 0, 0, 1}, {1, 1, 1, 1}), {-4, 2, 30}, 8, 1);

    Own<k3d::_PointLighting> light(new k3d::_PointLighting);
    light->light.Diffuse = {1, 0, 0, 1};
    light->light.Range = 1.5f;
    light->light.Attenuation0 = 1;
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, -2, 0, -1);
    light->localMatrix = K3Matrix4(at);
    light->Update(K3Matrix4::IDENTITY, nullptr);

    // A 10-unit cube around the camera, fog from 8 to 20, no ambient light.
    Own<k3d::_MovableFog> fog(new k3d::_MovableFog);
    fog->param.color[0] = 0.25f;
    fog->param.color[1] = 0.5f;
    fog->param.color[2] = 1;
    fog->param.color[3] = 1;
    fog->param.ambient[0] = fog->param.ambient[1] = fog->param.ambient[2] = 0;
    fog->param.ambient[3] = 1;
    fog->param.start = 8;
    fog->param.end = 20;
    D3DXMATRIX scale, move, world;
    D3DXMatrixScaling(&scale, 10, 10, 10);
    D3DXMatrixTranslation(&move, 0, 0, -6);
    D3DXMatrixMultiply(&world, &scale, &move);
    fog->localMatrix = K3Matrix4(world);
    fog->Update(K3Matrix4::IDENTITY, nullptr);

    for (k3d::_MovableObject* o : std::initializer_list<k3d::_MovableObject*>{lit.get(), green.get(), far.get(),
                                                                             light.get(), fog.get()})
        scene.AddNode(o);
    scene.set_Camera(sceneCamera);
    scene.Update();
    ASSERT_EQ(scene.fogFound, 1);

    const D3DXVECTOR3 litMiddle(-2, 0, 0), litCorner(-2.9f, 0.9f, 0), greenMiddle(2, 0, 0), farPoint(0, 6, 30);
    const D3DXVECTOR3 between(0, 0, 0);
    {
        SCOPED_TRACE("both groups");
        const Frame frame = Pass(scene, 3, "both");
        EXPECT_EQ(dev.GetProfile()->m_bFogEnable, 1u);
        // The light's middle at full strength; its range ends before the corner.
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, litMiddle), 0xFF0000u, 8)) << std::hex << Probe(frame, litMiddle);
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, litCorner), 0x000000u, 8)) << std::hex << Probe(frame, litCorner);
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, greenMiddle), 0x00FF00u, 8))
            << std::hex << Probe(frame, greenMiddle);
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, farPoint), kFogColour, 8)) << std::hex << Probe(frame, farPoint);
        EXPECT_EQ(Probe(frame, between), kBackground);
    }
    {
        SCOPED_TRACE("first group");
        const Frame frame = Pass(scene, 1, "first");
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, litMiddle), 0xFF0000u, 8)) << std::hex << Probe(frame, litMiddle);
        EXPECT_EQ(Probe(frame, greenMiddle), kBackground);
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, farPoint), kFogColour, 8)) << std::hex << Probe(frame, farPoint);
    }
    {
        // The scene's fog switch off: the far model glows white, unfogged.
        SCOPED_TRACE("fog off");
        scene.fogEnable = 0;
        const Frame frame = Pass(scene, 1, "nofog");
        EXPECT_EQ(dev.GetProfile()->m_bFogEnable, 0u);
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, farPoint), 0xFFFFFFu, 8)) << std::hex << Probe(frame, farPoint);
        EXPECT_TRUE(k3dtest::NearColour(Probe(frame, litMiddle), 0xFF0000u, 8)) << std::hex << Probe(frame, litMiddle);
    }
    scene.FinalCleanup();
    scene.set_Camera(nullptr);
}
