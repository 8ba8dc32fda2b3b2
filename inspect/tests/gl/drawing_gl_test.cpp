// The debug-drawing service drawn for real on the OpenGL back-end,
// headless: an "inspectkit" item made by its script name in a scene, and a
// client that asks for the service every frame and draws a red line and a
// green box. The frame is drawn with fog and lighting on, so the lines show
// in their own colours only if the item turned both off, and the ground
// drawn after them shows the fog only if they are back. The frame is
// written as PNG (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "d3dx9math.h"
#include "inspectkit.h"
#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "lm3dfog.h"
#include "lm3dglwindow.h"
#include "lm3dmovable.h"
#include "lm3dscene.h"
#include "scrivoobject.h"

namespace
{
using lm3dgltest::Near;

// A grey ground quad drawn with the fixed-function pipe in the states the
// frame left in force (drawn in group 1, after the debug lines' group).
class Ground : public LM3D_Movable
{
public:
    int OnRender(k3d::_Device* device, unsigned long, int, k3d::_LightList&) override
    {
        struct V
        {
            float x, y, z;
            DWORD c;
        };
        const V quad[4] = {{-10, 0, -10, 0xFF808080u},
                           {-10, 0, 10, 0xFF808080u},
                           {10, 0, -10, 0xFF808080u},
                           {10, 0, 10, 0xFF808080u}};
        device->set_WorldMatrix(K3Matrix4::IDENTITY);
        device->set_VertexShader(nullptr);
        device->set_PixelShader(nullptr);
        device->set_FVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device->GetStateMgr()->m_RenderState.Set(D3DRS_CULLMODE, D3DCULL_NONE);
        fogAtDraw = device->GetStateMgr()->m_RenderState.GetRecord(D3DRS_FOGENABLE).value;
        lightingAtDraw = device->GetStateMgr()->m_RenderState.GetRecord(D3DRS_LIGHTING).value;
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
        return 1;
    }
    const K3RadiusBox3& get_BoundBox() const override { return K3RadiusBox3::FULLBOX; }
    DWORD fogAtDraw = 0, lightingAtDraw = 0;
};

// A library that draws through the service: it asks for it every frame.
class Client : public Item
{
public:
    void OnUpdate(unsigned long) override
    {
        InspectKit* kit = InspectKit::GetInstance();
        if (!kit)
            return;
        ++frames;
        kit->DrawLine(D3DXVECTOR3(-3, 1, 0), D3DXVECTOR3(3, 1, 0), 0xFFFF0000u);
        kit->DrawBox(D3DXVECTOR3(-2, 0.5f, 2), D3DXVECTOR3(2, 2.5f, 4), 0xFF00FF00u);
    }
    int frames = 0;
};

// The window's items go with it.
class DrawingOnOpenGL : public lm3dgltest::WindowOnOpenGL
{
protected:
    DrawingOnOpenGL() : WindowOnOpenGL(200, 150, 0x00202020) {}
    template <class T> T* Make(Item* parent)
    {
        T* t = new T();
        t->setParent(parent, nullptr);
        t->OnCreat();
        return t;
    }
};
} // namespace

TEST_F(DrawingOnOpenGL, ALineAndABoxShowInTheirColoursOverFoggedLitGeometry)
{
    auto* scene = Make<LM3D_Scene>(window.get());
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    k3d::_Device& dev = *LM3D_Device::GetDevice();
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(0, 10, -10), D3DXVECTOR3(0, 0, 0),
                                                   D3DXVECTOR3(0, 1, 0), 1);
    auto* ground = Make<Ground>(scene);
    ground->set_GroupType(1);
    ground->InvalidateWorld();
    ground->CheckMatrix();

    // The item as a page makes it, by its script name.
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "inspectkit", nullptr));
    auto* kit = dynamic_cast<LM3D_Movable*>(made.get());
    ASSERT_NE(kit, nullptr);
    kit->setParent(scene, nullptr);
    kit->OnCreat();
    auto* client = Make<Client>(window.get());
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);

    // The scene's fog around the eye: its colour, blue, over everything
    // past one unit, and no ambient light, so that lit geometry without
    // lights is black. Lighting and linear fog are held for the whole frame.
    auto* fog = Make<LM3D_Fog>(scene);
    fog->set_Color(0xFF0000FFu);
    fog->set_Ambient(0xFF000000u);
    fog->set_Start(0);
    fog->set_End(1);
    fog->set_Scope(K3Vector3(1000, 1000, 1000));
    fog->set_Enable(1);
    fog->InvalidateWorld();
    fog->CheckMatrix();
    scene->get_Octree().fogEnable = 1;
    k3d::_AutoRestoreScope hold = k3d::_Device::BeginAutoRestore(&dev);
    k3d::_StateMgr::RenderState& rs = dev.GetStateMgr()->m_RenderState;
    rs.Set(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    rs.Set(D3DRS_LIGHTING, TRUE);
    // The scene eases its fog toward the volume's over the updates.
    for (int i = 0; i < 60; ++i)
        scene->update();
    for (int i = 0; i < 3; ++i)
    {
        scene->update();
        client->update();
        window->flip(nullptr);
    }
    EXPECT_EQ(client->frames, 3);
    const Frame frame = Capture("inspect_lines");
    ASSERT_FALSE(frame.pixels.empty());
    // Back after the lines: the ground, drawn after them, was drawn in them.
    EXPECT_EQ(ground->fogAtDraw, DWORD(TRUE));
    EXPECT_EQ(ground->lightingAtDraw, DWORD(TRUE));
    EXPECT_EQ(rs.GetRecord(D3DRS_LIGHTING).value, DWORD(TRUE));
    k3d::_Device::EndAutoRestore(hold);

    for (float x : {-2.0f, -0.5f, 1.0f, 2.5f})
    {
        const D3DXVECTOR3 s = Screen(scene, D3DXVECTOR3(x, 1, 0));
        EXPECT_TRUE(NearAround(frame, s, 0xFF0000))
            << "the red line at x " << x << ": " << std::hex << frame.Rgb(UINT(s.x), UINT(s.y));
    }
    // The box's top front edge, from (-2, 2.5, 2) to (2, 2.5, 2).
    for (float x : {-1.0f, 0.5f})
    {
        const D3DXVECTOR3 s = Screen(scene, D3DXVECTOR3(x, 2.5f, 2));
        EXPECT_TRUE(NearAround(frame, s, 0x00FF00))
            << "the green box at x " << x << ": " << std::hex << frame.Rgb(UINT(s.x), UINT(s.y));
    }
    // The ground away from the lines: fogged.
    const D3DXVECTOR3 g = Screen(scene, D3DXVECTOR3(6, 0, -4));
    EXPECT_TRUE(Near(frame.Rgb(UINT(g.x), UINT(g.y)), 0x0000FF, 40))
        << std::hex << frame.Rgb(UINT(g.x), UINT(g.y));

    kit->del();
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
}
