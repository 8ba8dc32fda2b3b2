// Scenes and layers drawn for real on the OpenGL back-end, headless,
// through the runtime window and the 3D device: a scene with a light, a
// cube casting in the shadow group and a ground receiving shows the shadow
// under the cube; a layer's 3D picture lies over the 2D items painted
// before it and under those painted after it, clipped to the window. The
// frames are written as PNG (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "flatbind.h"
#include "frameshot.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "k3dpipe.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dprofile.h"
#include "k3dtexture.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dlayer.h"
#include "lm3dlight.h"
#include "lm3dmovable.h"
#include "lm3dscene.h"
#include "model/mesh.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
// Two tests build small worlds from flat-coloured quads, render them through a real window and
// compare single pixels. BuildQuads fills a mesh, a MeshMovable holds it in the scene, and at each
// render it queues a MeshAtom whose draw calls end in DrawMesh. The fixture owns the window, the
// native handle and the list of items to delete. The 3D device exists only once a 3D object has
// been created, so a test makes its scene or layer first, asks Ready, and only then builds meshes.
// Scene updates are called by the tests themselves, because Frames only flips the window.
constexpr int kWidth = 200;
constexpr int kHeight = 150;

// Compares red, green and blue and ignores the top byte. The channels become int before the
// subtraction, since an unsigned difference would wrap when b is the larger: 0x10 against 0x14
// gives 4, which passes a tolerance of 6.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

// A template because vertex and index buffers are separate types with the same Lock and Unlock
// calls. A failed lock ends only this function, so the caller carries on with the buffer unfilled
// and the test is marked failed.
template <class B> void Fill(B* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    ASSERT_EQ(buffer->Lock(0, UINT(bytes), &to, 0), D3D_OK);
    std::memcpy(to, data, bytes);
    buffer->Unlock();
}

// A mesh of quads in one emissive colour.
void BuildQuads(k3d::_Device& dev, k3d::model::_Mesh& m, const std::vector<std::array<D3DXVECTOR3, 4>>& quads,
                float r, float g, float b)
{
    // Quads share no vertices, so each face keeps its own flat normal: a cube of 6 quads takes 24
    // vertices, 12 triangles and 36 indices. Indices are 16-bit, which limits a mesh to 65536
    // vertices.
    const uint32_t n = uint32_t(quads.size() * 4);
    ASSERT_EQ(m.CreateStaticMesh(&dev, uint32_t(quads.size() * 2), D3DPT_TRIANGLELIST, n, 0x252, 0), 1);
    std::vector<D3DXVECTOR3> positions, normals;
    std::vector<D3DXVECTOR2> uvs;
    std::vector<uint32_t> colours(n, ~0u);
    std::vector<uint16_t> indices;
    for (const auto& q : quads)
    {
        const uint16_t base = uint16_t(positions.size());
        // Corner order decides which way the normal points. For the ground, e1 is (20, 0, 0) and
        // e2 is (20, 0, -20), so the cross product is (0, 400, 0) and the normal points up;
        // listing the corners the other way round would turn it down.
        D3DXVECTOR3 e1 = q[1] - q[0], e2 = q[2] - q[0], normal;
        D3DXVec3Cross(&normal, &e1, &e2);
        D3DXVec3Normalize(&normal, &normal);
        for (int v = 0; v < 4; ++v)
        {
            positions.push_back(q[v]);
            normals.push_back(normal);
            // Corners 0 to 3 get (0,0), (1,0), (1,1) and (0,1), going once round the texture.
            uvs.push_back({float(v == 1 || v == 2), float(v >= 2)});
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2. The second quad has base 4
        // and so gets 4, 5, 6 and 4, 6, 7.
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + i));
    }
    // The byte counts must match the element sizes in the vectors: 12 for three floats, 8 for two,
    // 4 for a packed colour and 2 for an index.
    Fill(m.Position.Slots[0].p, positions.data(), n * 12);
    Fill(m.Normal.Slots[0].p, normals.data(), n * 12);
    Fill(m.Texture0.Slots[0].p, uvs.data(), n * 8);
    Fill(m.Diffuse.Slots[0].p, colours.data(), n * 4);
    Fill(m.Index.IndexBuffer.p, indices.data(), indices.size() * 2);
    for (k3d::model::_StreamPair* stream : {&m.Position, &m.Normal, &m.Texture0, &m.Diffuse})
        ASSERT_EQ(m.__CalcVertecis(*stream, 0, 0), 1);
    // The emissive part carries the colour, so the quads show even in a scene without a light, as
    // in the first picture of the shadow test.
    m.Materials[0].Mtl.Diffuse = {r, g, b, 1};
    m.Materials[0].Mtl.Emissive = {r, g, b, 1};
    m.Materials[0].Mtl.Ambient = {0, 0, 0, 1};
}

// A white texture, so that the materials' colours show as they are.
k3d::_Texture* White(k3d::_Device& dev)
{
    static REF<k3d::_Texture> white;
    // The texture outlives a single test through the static reference, while a device may not, so
    // it is made again when the device passed in is not the one it belongs to.
    if (!white || white->GetDevice() != &dev)
    {
        white = REF<k3d::_Texture>(new k3d::_Texture(&dev));
        EXPECT_EQ(white->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
        auto* t = static_cast<IDirect3DTexture9*>(white->GetD3DTexture());
        D3DLOCKED_RECT r{};
        if (t && SUCCEEDED(t->LockRect(0, &r, nullptr, 0)))
        {
            // Each row is 2 pixels of 4 bytes, but the next row starts Pitch bytes on, which may
            // be more than 8.
            for (int y = 0; y < 2; ++y)
                std::memset(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, 0xFF, 8);
            t->UnlockRect(0);
        }
    }
    return white.get();
}

// Draws the mesh with the technique (number) of the effect.
void DrawMesh(k3d::_Device& dev, k3d::model::_Mesh& mesh, uint32_t effect, uint32_t technique)
{
    k3d::_Shader* shader =
        dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, effect, 1);
    // A missing shader, effect or technique ends up as a null t, so the one assertion below covers
    // all three and reports the numbers asked for.
    k3d::_Technique* t = shader && shader->m_pEffect ? shader->get_Technique(technique) : nullptr;
    ASSERT_NE(t, nullptr) << effect << " " << technique;
    k3d::_RenderArgument arg;
    arg.Shader = effect;
    arg.Technique = technique;
    arg.Subset = 0;
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    dev.set_Material(mesh.Materials[0].Mtl.get_Material());
    // With culling off both sides of a quad are drawn, so the winding of the corners affects the
    // normals but not whether a face shows.
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.SetRenderState(D3DRS_AMBIENT, 0);
    dev.GetProfile()->m_LightMethod = 1;
    dev.GetStateMachine()->m_bUseDiffuse = 0;
    dev.set_Texture(0, White(dev));
    const UINT passes = t->Begin(&dev);
    for (UINT p = 0; p < passes; ++p)
    {
        shader->m_pEffect->BeginPass(p);
        EXPECT_EQ(mesh.Render(world, arg), 1);
        shader->m_pEffect->EndPass();
    }
    t->End(&dev);
    // Unbinds one stream per vertex element of the technique, then the declaration, so that later
    // draws do not pick up this mesh's buffers. Material, texture and render states stay as set
    // here.
    for (UINT i = 0; i < t->m_VertexElements.size(); ++i)
        dev.GetD3DDevice()->SetStreamSource(i, nullptr, 0, 0);
    dev.set_VertexDeclaration(nullptr);
}

// Draw uses the device's default effect with technique 0, while DrawEx lets the caller choose
// both, so one mesh can be drawn with different effects. The mesh pointer is borrowed: the mesh
// must live until the pipe has finished with the atom.
class MeshAtom : public k3d::_RenderAtom
{
public:
    explicit MeshAtom(k3d::model::_Mesh* mesh) : m_pMesh(mesh) {}
    void Draw(k3d::_Device* device, k3d::_RenderPipe*) override { DrawMesh(*device, *m_pMesh, device->m_dwDefaultFx, 0); }
    void DrawEx(k3d::_Device* device, k3d::_RenderPipe*, DWORD effect, DWORD technique) override
    {
        DrawMesh(*device, *m_pMesh, effect, technique);
    }
    k3d::model::_Mesh* m_pMesh;
};

// A placed mesh: queues its atom into the current pipe at every render.
class MeshMovable : public LM3D_Movable
{
public:
    ~MeshMovable() override { mesh.FinalCleanup(); }
    int OnRender(k3d::_Device* device, unsigned long, int, k3d::_LightList&) override
    {
        if (k3d::_RenderPipe* pipe = device->GetStateMachine()->get_RenderPipe())
            pipe->Add(new MeshAtom(&mesh));
        return 1;
    }
    // BuildQuads does not touch this box; each test sets min and max by hand to enclose the quads
    // it built.
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    k3d::model::_Mesh mesh;
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
};

// A 2D rectangle of the page.
class FillItem : public Item
{
public:
    void paint(Graphics* g) override
    {
        if (g && g->getEng())
            g->getEng()->fillRect(getX(), getY(), getWidth(), getHeight(), colour);
    }
    uint32_t colour = 0;
};

// Sets up and takes down one native window with a runtime window on it, and restores the global
// back-end and message box hook afterwards so that other tests find them unchanged.
class SceneOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        // The back-end is chosen before any window or device exists, and the old one is kept for
        // TearDown.
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        // Answers every message box with OK at once, so that a headless run cannot hang waiting
        // for a person.
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_gl_scene";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_gl_scene", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        // TearDown still runs when this fails, with window null and hwnd null, which is why it
        // checks both.
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(0x00202020);
    }
    void TearDown() override
    {
        // Order matters: the items go first, then the device's item, then the window that holds
        // them, and the native window last of these.
        for (Item* i : made)
            i->del();
        made.clear();
        if (Item* d = window ? window->getD3D() : nullptr)
            d->del();
        if (window)
        {
            window->_tidyVar();
            window->del();
        }
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
    }
    template <class T> T* Make(Item* parent)
    {
        T* t = new T();
        t->setParent(parent, nullptr);
        t->OnCreat();
        // Only direct children of the window are recorded for TearDown. A movable made under a
        // scene, or a scene under a layer, is not in the list.
        if (parent == window.get())
            made.push_back(t);
        return t;
    }
    bool Ready() { return LM3D_Device::GetD3DDevice() != nullptr; }
    Frame Frames(const std::string& name)
    {
        // A flip may present what an earlier one drew, so a single flip could capture an outdated
        // picture; three leave the current scene on show.
        for (int i = 0; i < 3; ++i)
            window->flip(nullptr);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureFrame(LM3D_Device::GetD3DDevice(), &frame), D3D_OK);
        EXPECT_TRUE(WriteFramePNG(frame, FramePath(name)));
        return frame;
    }
    // Where the scene's camera and the window's eye put the world point.
    D3DXVECTOR3 Screen(LM3D_Scene* scene, const D3DXVECTOR3& p)
    {
        LM3D_EyeProj* eye = GetEyeProjFromItem(scene);
        // Row-vector order: view first, then projection. After the division by w, x from -1 to 1
        // maps to 0 to 200, and y is flipped so that 1 maps to 0 and -1 to 150; the centre lands
        // on pixel (100, 75).
        D3DXMATRIX m = D3DXMATRIX(scene->get_Camera()->get_ViewMatrix()) * D3DXMATRIX(eye->get_ProjMatrix());
        D3DXVECTOR4 c;
        D3DXVec3Transform(&c, &p, &m);
        return D3DXVECTOR3((c.x / c.w * 0.5f + 0.5f) * kWidth, (0.5f - c.y / c.w * 0.5f) * kHeight, 0);
    }
    // Truncates to whole pixels and does no range check, so the point must project inside the
    // frame.
    uint32_t At(const Frame& f, const D3DXVECTOR3& s) { return f.Rgb(UINT(s.x), UINT(s.y)); }

    script::VREFT<Window> window;
    HWND hwnd = nullptr;
    std::vector<Item*> made;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

// Takes one picture before the shadow and light exist and one after, and compares the same two
// ground points in both. The first picture serves as the reference, so no exact ground colour is
// needed.
TEST_F(SceneOnOpenGL, TheLightsShadowFallsOnTheGroundUnderTheCaster)
{
    auto* scene = Make<LM3D_Scene>(window.get());
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    k3d::_Device& dev = *LM3D_Device::GetDevice();
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(0, 10, -10), D3DXVECTOR3(0, 0, 0),
                                                   D3DXVECTOR3(0, 1, 0), 1);

    auto* ground = Make<MeshMovable>(scene);
    BuildQuads(dev, ground->mesh, {{D3DXVECTOR3(-10, 0, 10), {10, 0, 10}, {10, 0, -10}, {-10, 0, -10}}}, 0.1f,
               0.8f, 0.2f);
    ground->box.min = K3Vector3(-10, -0.1f, -10);
    ground->box.max = K3Vector3(10, 0.1f, 10);
    ground->set_GroupType(0x42);
    const float a = 1, y0 = 2, y1 = 4;
    auto* cube = Make<MeshMovable>(scene);
    BuildQuads(dev, cube->mesh,
               {{D3DXVECTOR3(-a, y1, a), {a, y1, a}, {a, y1, -a}, {-a, y1, -a}},
                {D3DXVECTOR3(-a, y0, -a), {a, y0, -a}, {a, y0, a}, {-a, y0, a}},
                {D3DXVECTOR3(-a, y1, -a), {a, y1, -a}, {a, y0, -a}, {-a, y0, -a}},
                {D3DXVECTOR3(a, y1, a), {-a, y1, a}, {-a, y0, a}, {a, y0, a}},
                {D3DXVECTOR3(-a, y1, a), {-a, y1, -a}, {-a, y0, -a}, {-a, y0, a}},
                {D3DXVECTOR3(a, y1, -a), {a, y1, a}, {a, y0, a}, {a, y0, -a}}},
               0.9f, 0.2f, 0.1f);
    cube->box.min = K3Vector3(-a, y0, -a);
    cube->box.max = K3Vector3(a, y1, a);
    cube->set_GroupType(0x11);
    cube->m_bInShadowRange = true;
    cube->m_bFirstCascadeOnly = true;
    for (LM3D_Movable* m : {static_cast<LM3D_Movable*>(ground), static_cast<LM3D_Movable*>(cube)})
    {
        m->InvalidateWorld();
        m->CheckMatrix();
    }
    scene->update();

    const Frame before = Frames("lm3d_scene_noshadow");
    // This point lies within the cube's footprint of -1 to 1, yet the camera can see it: the line
    // of sight from (0, 10, -10) is down to about y 1.4 when it reaches z -1, below the cube's
    // underside at 2. The other point, at (4, 0, -3), is clear of the footprint.
    const D3DXVECTOR3 under = Screen(scene, D3DXVECTOR3(0, 0, 0.5f));
    const D3DXVECTOR3 beside = Screen(scene, D3DXVECTOR3(4, 0, -3));
    const uint32_t lit = At(before, under);
    EXPECT_TRUE(Near(At(before, beside), lit, 6)) << std::hex << lit << " " << At(before, beside);
    EXPECT_GT(int((lit >> 8) & 255), 120) << std::hex << lit << ": the green ground";

    // A shadow projector and a light above: the cube's shadow.
    ASSERT_EQ(scene->InitShadow(256, 0), 1);
    auto* light = Make<LM3D_Lighting>(scene);
    light->CreateDirectLight(K3Vector3(0, 10, 0), K3Vector3(0, -1, 0), K3Vector3(60, 60, 60));
    scene->update();
    const Frame after = Frames("lm3d_scene_shadow");
    const uint32_t shaded = At(after, under);
    // Green must fall by more than 20 levels: from 204, for example, to 183 or less. The point
    // beside the cube must stay within 6, which rules out the whole ground having darkened.
    EXPECT_LT(int((shaded >> 8) & 255), int((lit >> 8) & 255) - 20) << std::hex << shaded << " " << lit;
    EXPECT_TRUE(Near(At(after, beside), At(before, beside), 6)) << std::hex << At(after, beside);
}

TEST_F(SceneOnOpenGL, ALayersPictureLiesBetweenTheItemsBeforeAndAfterItClippedToTheWindow)
{
    // Painted in this order: red under, the layer, blue over.
    auto* under = Make<FillItem>(window.get());
    under->colour = 0xFF0000;
    under->setPos(0, 0);
    under->setSize(kWidth, kHeight);
    // Built without Make so that place and size are set before OnCreat runs. It therefore has to
    // be added to made by hand, and that happens before the possible skip, so TearDown deletes it
    // either way.
    auto* layer = new LM3D_Layer();
    layer->setParent(window.get(), nullptr);
    layer->setPos(100, 50);
    layer->setSize(150, 150); // past the right and bottom edges
    layer->OnCreat();
    layer->m_nClearZ = 1; // the 2D items before it wrote their depth
    made.push_back(layer);
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    k3d::_Device& dev = *LM3D_Device::GetDevice();
    auto* over = Make<FillItem>(window.get());
    over->colour = 0x0000FF;
    over->setPos(150, 100);
    over->setSize(20, 20);

    auto* scene = Make<LM3D_Scene>(layer);
    scene->setSize(150, 150);
    auto* wall = Make<MeshMovable>(scene);
    // The wall's colour of 0.1, 0.9, 0.1 times 255 is about 25, 230, 25, which is the 0x19E619
    // expected below.
    BuildQuads(dev, wall->mesh, {{D3DXVECTOR3(-50, 50, 20), {50, 50, 20}, {50, -50, 20}, {-50, -50, 20}}}, 0.1f,
               0.9f, 0.1f);
    wall->box.min = K3Vector3(-50, -50, 19);
    wall->box.max = K3Vector3(50, 50, 21);
    wall->InvalidateWorld();
    wall->CheckMatrix();
    scene->update();

    // The layer starts at (100, 50), so (50, 25) and (95, 45) lie outside it, the latter just off
    // its corner. The blue item covers 150 to 170 by 100 to 120, so (160, 110) is on it and (130,
    // 80) is on the bare layer.
    const Frame f = Frames("lm3d_layer");
    EXPECT_TRUE(Near(f.Rgb(50, 25), 0xFF0000, 8)) << std::hex << f.Rgb(50, 25) << ": the item under, outside";
    EXPECT_TRUE(Near(f.Rgb(130, 80), 0x19E619, 24)) << std::hex << f.Rgb(130, 80) << ": the 3D picture";
    EXPECT_TRUE(Near(f.Rgb(195, 145), 0x19E619, 24)) << std::hex << f.Rgb(195, 145) << ": up to the corner";
    EXPECT_TRUE(Near(f.Rgb(160, 110), 0x0000FF, 8)) << std::hex << f.Rgb(160, 110) << ": the item over";
    EXPECT_TRUE(Near(f.Rgb(95, 45), 0xFF0000, 8)) << std::hex << f.Rgb(95, 45);
    const D3DVIEWPORT9& v = layer->get_View()->m_Viewport;
    // The layer would reach (250, 200), but the window ends at (200, 150), which leaves 200 - 100
    // by 150 - 50.
    EXPECT_EQ(v.Width, 100u);
    EXPECT_EQ(v.Height, 100u);
}
