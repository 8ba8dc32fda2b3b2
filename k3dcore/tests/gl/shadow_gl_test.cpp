// Projected shadows drawn for real on the OpenGL back-end, headless: a
// cube above a plane under a light straight above. After the sample and
// shadow passes the plane under the cube is darker than beside it, and far
// from it unchanged. Every shadow target kind (A8 and A8R8G8B8 with
// "shadowproject.fx", R32F with "shadowprojectmapping.fx"); frames as PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dshadow.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "model/mesh.h"
#include "texfixture.h"

using namespace k3d::model;

namespace
{
// Both sizes go to the device, the projection, the blur targets and the captured frame. Probe
// needs them equal, because it uses a projected screen position directly as a pixel of the frame.
constexpr int kWidth = 200;
constexpr int kHeight = 150;

// Copies from offset 0, so the buffer must hold at least the given number of bytes. A failed lock
// ends Fill alone, since the assertion returns only from this function. The template serves vertex
// and index buffers alike, as both have the same Lock and Unlock.
template <class B> void Fill(B* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    ASSERT_EQ(buffer->Lock(0, UINT(bytes), &to, 0), D3D_OK);
    std::memcpy(to, data, bytes);
    buffer->Unlock();
}

// A mesh of quads (four corners each, clockwise seen from outside), one
// subset in one emissive colour.
void BuildQuads(k3d::_Device& dev, _Mesh& m, const std::vector<std::array<D3DXVECTOR3, 4>>& quads, float r,
                float g, float b)
{
    // Four vertices and two triangles per quad: the plane has 4 vertices and 6 indices, the cube
    // 24 and 36. Indices are 16 bits wide, so a mesh may have at most 16384 quads before they
    // wrap.
    const uint32_t n = uint32_t(quads.size() * 4);
    ASSERT_EQ(m.CreateStaticMesh(&dev, uint32_t(quads.size() * 2), D3DPT_TRIANGLELIST, n, 0x252, 0), 1);
    std::vector<D3DXVECTOR3> positions, normals;
    std::vector<D3DXVECTOR2> uvs;
    // White in each vertex, so the mesh's hue comes from the material alone.
    std::vector<uint32_t> colours(n, ~0u);
    std::vector<uint16_t> indices;
    for (const auto& q : quads)
    {
        // Read before this quad's corners are added, so it is the number of its first vertex. The
        // second quad has base 4 and the indices 4, 5, 6 and 4, 6, 7.
        const uint16_t base = uint16_t(positions.size());
        // The corner order decides which way the normal points. For the plane, e1 = (20, 0, 0) and
        // e2 = (20, 0, -20) give the cross product (0, 400, 0), which normalises to straight up.
        // Reversing the corners would turn it down. The corners are not shared between quads, so
        // each cube face keeps a flat normal of its own.
        D3DXVECTOR3 e1 = q[1] - q[0], e2 = q[2] - q[0], normal;
        D3DXVec3Cross(&normal, &e1, &e2);
        D3DXVec3Normalize(&normal, &normal);
        for (int v = 0; v < 4; ++v)
        {
            positions.push_back(q[v]);
            normals.push_back(normal);
            // Corners 0 to 3 get (0, 0), (1, 0), (1, 1) and (0, 1), which lays the whole texture
            // once over each quad.
            uvs.push_back({float(v == 1 || v == 2), float(v >= 2)});
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + i));
    }
    // Each attribute has a buffer of its own, so sizes are per element: 12 bytes for three floats,
    // 8 for two, 4 for a colour and 2 for an index. For the plane that is 48, 48, 32, 16 and 12
    // bytes.
    Fill(m.Position.Slots[0].p, positions.data(), n * 12);
    Fill(m.Normal.Slots[0].p, normals.data(), n * 12);
    Fill(m.Texture0.Slots[0].p, uvs.data(), n * 8);
    Fill(m.Diffuse.Slots[0].p, colours.data(), n * 4);
    Fill(m.Index.IndexBuffer.p, indices.data(), indices.size() * 2);
    for (_StreamPair* stream : {&m.Position, &m.Normal, &m.Texture0, &m.Diffuse})
        ASSERT_EQ(m.__CalcVertecis(*stream, 0, 0), 1);
    // The emissive colour equals the diffuse one, so the mesh shows its colour with no light in
    // the scene. Draw uses subset 0 and takes its material from this same entry.
    m.Materials[0].Mtl.Diffuse = {r, g, b, 1};
    m.Materials[0].Mtl.Emissive = {r, g, b, 1};
    m.Materials[0].Mtl.Ambient = {0, 0, 0, 1};
}

// The technique's index in its effect.
uint32_t IndexOf(k3d::_Shader& shader, const char* name)
{
    // Finds the index by comparing technique pointers, looking at the first 16 only; a technique
    // beyond them gives ~0u. Draw has already asserted that the name resolves, so the pointer
    // searched for is not null there.
    k3d::_Technique* wanted = shader.get_Technique(name);
    for (uint32_t i = 0; i < 16; ++i)
        if (shader.get_Technique(i) == wanted)
            return i;
    return ~0u;
}

// Draws the mesh with the effect's technique, as a pipe entry would.
void Draw(k3d::_Device& dev, _Mesh& mesh, uint32_t effect, const char* technique)
{
    // The effect index selects the shader for a plain model. A null technique name means the
    // effect's first technique, index 0.
    k3d::_Shader* shader =
        dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, effect, 1);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->m_pEffect, nullptr) << dev.GetShaderMgr()->m_Records[effect].strPath;
    k3d::_Technique* t = technique ? shader->get_Technique(technique) : shader->get_Technique(0);
    ASSERT_NE(t, nullptr) << technique;
    k3d::_RenderArgument arg;
    // The argument handed to the mesh must name the same technique as the one begun below, hence
    // the lookup of its index.
    arg.Shader = effect;
    arg.Technique = technique ? IndexOf(*shader, technique) : 0;
    arg.Subset = 0;
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // The material's colours reach the effect when the technique begins.
    dev.set_Material(mesh.Materials[0].Mtl.get_Material());
    // Begin returns the number of passes, and the mesh is drawn once in each, between BeginPass
    // and EndPass.
    const UINT passes = t->Begin(&dev);
    ASSERT_GE(passes, 1u);
    for (UINT p = 0; p < passes; ++p)
    {
        shader->m_pEffect->BeginPass(p);
        EXPECT_EQ(mesh.Render(world, arg), 1);
        shader->m_pEffect->EndPass();
    }
    t->End(&dev);
    // Takes the mesh's vertex buffers off the device, one slot per vertex element of the
    // technique, so that no later draw reads them through a leftover binding.
    for (UINT i = 0; i < t->m_VertexElements.size(); ++i)
        dev.GetD3DDevice()->SetStreamSource(i, nullptr, 0, 0);
    dev.set_VertexDeclaration(nullptr);
}
} // namespace

// Draws an unlit scene in flat emissive colours, so a pixel's expected value can be worked out
// from the material. The tests render with and without an effect and compare the same world points
// in both images.
class ShadowGL : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!d.built)
            GTEST_SKIP() << "no OpenGL device here: " << d.reason;
        k3d::_Device& dev = d.device();
        dir = std::make_unique<k3dtest::TempDir>("k3dshadowgl");
        dir->Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
        dev.GetMgrTexture()->set_SearchPath(0, (dir->path.string() + "/").c_str());
        white = dev.GetMgrTexture()->LoadTexture("white.tga", 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        camera = k3d::_HlpCreateCamera(&dev);
        // The camera looks down at 45 degrees. Its line of sight to the origin passes height 2,
        // the cube's underside, at z = -2, in front of the cube's face at z = -1. The plane under
        // the cube therefore stays visible to the probe.
        camera->SetPosLookAtUp({0, 10, -10}, {0, 0, 0}, {0, 1, 0}, 1);
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 1, 100);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        // No light is added after the reset, and Render sets the ambient state to 0, which leaves
        // the emissive colours.
        dev.GetLightMgr().Reset();
        dev.GetLightMgr().Update();
        dev.GetProfile()->m_LightMethod = 1;
        dev.GetStateMachine()->m_bUseDiffuse = 0;
        BuildQuads(dev, plane, {{D3DXVECTOR3(-10, 0, 10), {10, 0, 10}, {10, 0, -10}, {-10, 0, -10}}}, 0.1f,
                   0.8f, 0.2f);
        // The cube spans -1 to 1 in x and z and floats two units above the plane. Render repeats
        // these bounds in its caster box, so change both together.
        const float a = 1, y0 = 2, y1 = 4;
        BuildQuads(dev, cube,
                   {{D3DXVECTOR3(-a, y1, a), {a, y1, a}, {a, y1, -a}, {-a, y1, -a}},
                    {D3DXVECTOR3(-a, y0, -a), {a, y0, -a}, {a, y0, a}, {-a, y0, a}},
                    {D3DXVECTOR3(-a, y1, -a), {a, y1, -a}, {a, y0, -a}, {-a, y0, -a}},
                    {D3DXVECTOR3(a, y1, a), {-a, y1, a}, {-a, y0, a}, {a, y0, a}},
                    {D3DXVECTOR3(-a, y1, a), {-a, y1, -a}, {-a, y0, -a}, {-a, y0, a}},
                    {D3DXVECTOR3(a, y1, -a), {a, y1, a}, {a, y0, a}, {a, y0, -a}}},
                   0.9f, 0.2f, 0.1f);
    }
    // GoogleTest runs this even when SetUp skipped, so it has to check for the device again. The
    // meshes, texture, camera and projection are let go while the device still exists.
    void TearDown() override
    {
        if (!d.built)
            return;
        plane.FinalCleanup();
        cube.FinalCleanup();
        k3d::_Device& dev = d.device();
        dev.set_Texture(0, nullptr);
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
        dev.GetProfile()->m_LightMethod = 0;
    }

    // One frame: the scene, then with shadow the sample and shadow passes.
    Frame Render(k3d::_ShadowProject* shadow, const std::string& suffix)
    {
        k3d::_Device& dev = d.device();
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        // On failure the frame has its size but no pixels; the shadow test checks for that before
        // it probes.
        if (dev.AutoResetDevice() != 1 || dev.BeginDraw() != D3D_OK)
            return frame;
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
        dev.SetRenderState(D3DRS_AMBIENT, 0);
        dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev.set_Texture(0, white);
        Draw(dev, plane, dev.m_dwDefaultFx, nullptr);
        Draw(dev, cube, dev.m_dwDefaultFx, nullptr);
        if (shadow)
        {
            // The casters' box in world space, the light straight above.
            K3RadiusBox3 box;
            box.min = {-1, 2, -1};
            box.max = {1, 4, 1};
            box.center = {0, 3, 0};
            // The distance from the box's centre to a corner: half extents of 1 on each axis give
            // the square root of 3, about 1.73.
            box.radius = std::sqrt(3.0f);
            EXPECT_EQ(shadow->UpdateDirectLight(box, K3Matrix4::IDENTITY, K3Vector3(0, -1, 0), 0), 1);
            // BeginSample and BeginShadow each fill in the effect and technique for the draw that
            // follows. The cube must be sampled first, because the pass over the plane reads what
            // that left in the shadow target.
            uint32_t index = 0;
            const char* technique = nullptr;
            EXPECT_EQ(shadow->BeginSample(&dev, index, technique, nullptr, 0), 1);
            Draw(dev, cube, index, technique);
            EXPECT_EQ(shadow->EndSample(&dev, 0), 1);
            EXPECT_EQ(shadow->BeginShadow(index, technique, 0), 1);
            Draw(dev, plane, index, technique);
            shadow->EndShadow();
        }
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }

    // Projects through the device's current camera and projection, so these must still be the ones
    // the frame was drawn with. The point must lie in view and the frame must hold pixels, as the
    // result goes straight to Rgb.
    uint32_t Probe(const Frame& frame, float x, float y, float z)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(d.device().Trans2Screen(&at, D3DXVECTOR3(x, y, z)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }

    // Declared first and so destroyed last: the references and meshes below are released while the
    // device is still there.
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    std::unique_ptr<k3dtest::TempDir> dir;
    REF<k3d::_Texture> white;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    _Mesh plane, cube;
};

TEST_F(ShadowGL, ThePlaneUnderTheCubeIsDarkerAndThePlaneFarAwayUnchanged)
{
    struct Case
    {
        D3DFORMAT format;
        const char* effect;
        const char* name;
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, nullptr, "A8R8G8B8"},
                          {D3DFMT_A8, nullptr, "A8"},
                          {D3DFMT_R32F, "shadowprojectmapping.fx", "R32F"}};
    // The baseline without a shadow, against which the points outside the shadow are compared for
    // each format.
    const Frame before = Render(nullptr, "before");
    ASSERT_FALSE(before.pixels.empty());
    const uint32_t lit = Probe(before, 0, 0, 0);
    // The plane's emissive (0.1, 0.8, 0.2) times 255 is about (26, 204, 51), which is 0x1ACC33.
    EXPECT_TRUE(k3dtest::NearColour(lit, 0x1ACC33, 24)) << std::hex << lit;
    for (const Case& c : cases)
    {
        REF<k3d::_ShadowProject> shadow(new k3d::_ShadowProject(&d.device()));
        ASSERT_EQ(shadow->Init(256, c.format, c.effect), 1) << c.name;
        const Frame after = Render(shadow, std::string("after_") + c.name);
        ASSERT_FALSE(after.pixels.empty());
        const uint32_t under = Probe(after, 0, 0, 0);
        // The light falls straight down, so the shadow covers only -1 to 1 in x and z. This point
        // and the next lie outside it and must keep their baseline colour.
        const uint32_t beside = Probe(after, 3, 0, -2);
        const uint32_t far = Probe(after, -7, 0, -6);
        // Multiplied by the shadow colour (0.8 of each channel).
        EXPECT_LT(int((under >> 8) & 255), int((beside >> 8) & 255) - 20)
            << c.name << std::hex << " " << under << " " << beside;
        // 0.8 of (26, 204, 51) is about (21, 163, 41), or 0x15A329. Green drops by 41, twice the
        // margin of 20 asked for above.
        EXPECT_TRUE(k3dtest::NearColour(under, 0x15A329, 16)) << c.name << std::hex << " " << under;
        EXPECT_TRUE(k3dtest::NearColour(beside, Probe(before, 3, 0, -2), 4))
            << c.name << std::hex << " " << beside;
        EXPECT_TRUE(k3dtest::NearColour(far, Probe(before, -7, 0, -6), 4))
            << c.name << std::hex << " " << far;
        // The cube is no receiver here: its top stays as it was.
        EXPECT_EQ(Probe(after, 0, 4, 0), Probe(before, 0, 4, 0)) << c.name;
    }
}

TEST_F(ShadowGL, TheDepthBlurSceneDrawsWithTheSharedDepthBufferAndComesBackThroughTheBlur)
{
    k3d::_Device& dev = d.device();
    REF<k3d::_DepthBlur> blur(new k3d::_DepthBlur(&dev));
    ASSERT_EQ(blur->Init(kWidth, kHeight, D3DFMT_A8R8G8B8, nullptr), 1);
    ASSERT_EQ(blur->get_SceneTarget()->get_DSBuffer(), blur->get_DepthTarget()->get_DSBuffer());
    const Frame plain = Render(nullptr, "plain");
    // Sharp everywhere: the blur hands the scene through.
    dev.m_fMaxBlur = 4;
    // The farthest corner of the plane, (10, 0, 10), is about 24.5 units from the camera, so the
    // whole scene lies well inside the clear distance of 1000.
    dev.m_fClearNear = 0;
    dev.m_fClearFar = 1000;
    dev.m_fBlurNear = 0;
    dev.m_fBlurFar = 2000;

    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    // Blue matches none of the colours probed later, so the probes pass only if the blur's output
    // covers the back buffer.
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    dev.SetRenderState(D3DRS_AMBIENT, 0);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Starts at 9 so that the check for 0 shows that BeginDepth really wrote it.
    uint32_t index = 0, technique = 9;
    ASSERT_EQ(blur->BeginDepth(index, technique, 1), 1);
    EXPECT_EQ(technique, 0u);
    Draw(dev, cube, index, "techDepth");
    Draw(dev, plane, index, "techDepth");
    blur->EndDepth();
    // The same background as in Render, so the two images are comparable.
    ASSERT_EQ(blur->BeginScene(0xFF202020u, 1), 1);
    dev.set_Texture(0, white);
    // The cube first, the plane behind it after: only the shared depth
    // buffer keeps the cube in front.
    Draw(dev, cube, dev.m_dwDefaultFx, nullptr);
    Draw(dev, plane, dev.m_dwDefaultFx, nullptr);
    blur->EndScene();
    // Runs after EndScene, when the scene target is finished, but before the device's EndDraw,
    // because it still draws.
    EXPECT_EQ(blur->ApplyBlur(), 1);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    ASSERT_EQ(CaptureAndSave(d.d3d(), "blurred", &frame), D3D_OK);

    for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 4, 0), D3DXVECTOR3(3, 0, -2), D3DXVECTOR3(-7, 0, -6)})
    {
        const uint32_t want = Probe(plain, p.x, p.y, p.z), got = Probe(frame, p.x, p.y, p.z);
        EXPECT_TRUE(k3dtest::NearColour(got, want, 12))
            << p.x << "," << p.y << "," << p.z << std::hex << " " << got << " against " << want;
    }
    // An absolute check beside the comparison: the cube's (0.9, 0.2, 0.1) times 255 is about
    // 0xE6331A. A plain image with the same mistake could not hide it.
    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, 0, 4, 0), 0xE6331A, 24)) << "the cube stays in front";
    // The two near distances are already 0, so only these three need resetting.
    dev.m_fMaxBlur = dev.m_fClearFar = dev.m_fBlurFar = 0;
}

TEST_F(ShadowGL, TheAdapterRendersIntoR32FA8A8R8G8B8AndR5G6B5TexturesAndScenesChooseR32F)
{
    k3d::_Device& dev = d.device();
    IDirect3D9* d3d = dev.GetD3D();
    for (D3DFORMAT format : {D3DFMT_R32F, D3DFMT_A8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5})
    {
        // Asks the adapter first, so an unsupported format shows up as such before creating the
        // target fails.
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                         D3DRTYPE_TEXTURE, format),
                  D3D_OK)
            << format;
        REF<k3d::_RenderTexture> target = k3d::_HlpCreateRenderTexture(&dev);
        // Resize is given no format, so the formats have to be in the parameters before it is
        // called. The depth format is the device's own.
        target->m_d3dpp.BackBufferFormat = format;
        target->m_d3dpp.EnableAutoDepthStencil = TRUE;
        target->m_d3dpp.AutoDepthStencilFormat = dev.m_Opt.m_d3dpp.AutoDepthStencilFormat;
        ASSERT_EQ(target->Resize(64, 32, 4), 1) << format;
        ASSERT_NE(target->get_DSBuffer(), nullptr);
        ASSERT_EQ(target->BeginDraw(), 1);
        // Only the results of the calls are checked here; the pixels are not read back.
        EXPECT_EQ(target->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), 1) << format;
        EXPECT_EQ(target->EndDraw(), 1);
    }
    // ChooseFormat returns the format and writes the matching effect name here. It is the pair
    // used for the R32F case in the shadow test.
    const char* effect = nullptr;
    EXPECT_EQ(k3d::_ShadowProject::ChooseFormat(&dev, &effect), D3DFMT_R32F);
    EXPECT_STREQ(effect, "shadowprojectmapping.fx");
}
