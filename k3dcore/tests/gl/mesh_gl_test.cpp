// The static mesh drawn for real on the OpenGL back-end, headless: a mesh
// built in code with two subsets of their own colours, drawn subset by
// subset with default.fx, and a position stream of two keys drawn halfway
// between them. Frames go to PNG; probe pixels check them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "model/mesh.h"
#include "texfixture.h"

using namespace k3d::model;

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;

void Fill(IDirect3DVertexBuffer9* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    ASSERT_EQ(buffer->Lock(0, UINT(bytes), &to, 0), D3D_OK);
    std::memcpy(to, data, bytes);
    buffer->Unlock();
}

void Fill(IDirect3DIndexBuffer9* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    ASSERT_EQ(buffer->Lock(0, UINT(bytes), &to, 0), D3D_OK);
    std::memcpy(to, data, bytes);
    buffer->Unlock();
}

// Two quads side by side at z = 0: the left one subset 0, the right one
// subset 1; the right one's vertices follow the left one's.
void FillQuads(_Mesh& m, float left0, float left1)
{
    const float quad[4][2] = {{0, 1}, {1, 1}, {1, -1}, {0, -1}};
    float positions[8][3], normals[8][3], uvs[8][2];
    for (int q = 0; q < 2; ++q)
        for (int v = 0; v < 4; ++v)
        {
            float* p = positions[q * 4 + v];
            p[0] = (q ? left1 : left0) + quad[v][0];
            p[1] = quad[v][1];
            p[2] = 0;
            normals[q * 4 + v][0] = normals[q * 4 + v][1] = 0;
            normals[q * 4 + v][2] = -1;
            uvs[q * 4 + v][0] = quad[v][0];
            uvs[q * 4 + v][1] = quad[v][1] * 0.5f + 0.5f;
        }
    Fill(m.Position.Slots[0].p, positions, sizeof positions);
    Fill(m.Normal.Slots[0].p, normals, sizeof normals);
    Fill(m.Texture0.Slots[0].p, uvs, sizeof uvs);
}

// The picture, the view and the lighting the meshes are drawn with: a
// white texture, no lights and no ambient light, so that each subset shows
// its material's emissive colour.
struct MeshScene
{
    explicit MeshScene(k3dtest::GLBuiltDevice& d) : dev(d.device()), dir("k3dmeshgl")
    {
        dir.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
        dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
        white = dev.GetMgrTexture()->LoadTexture("white.tga", 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        camera->SetPosLookAtUp({0, 0, -4}, {0, 0, 0}, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        dev.GetLightMgr().Reset();
        dev.GetLightMgr().Update();
        dev.GetProfile()->m_LightMethod = 1;
        dev.GetStateMachine()->m_bUseDiffuse = 0;
        D3DXMatrixIdentity(&world);
    }
    ~MeshScene()
    {
        dev.set_Texture(0, nullptr);
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
        dev.GetProfile()->m_LightMethod = 0;
    }

    // Draws the subsets of the mesh each with its technique, as a frame
    // mesh draws them: material and world first, then begin, the passes
    // with the mesh's draw, end. A detail from 0 to 1 picks the subsets'
    // detail levels by it; wire frames show the triangles' edges.
    Frame Draw(k3dtest::GLBuiltDevice& d, _Mesh& mesh, const char* suffix, float detail = -1.0f,
               bool wireframe = false)
    {
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        if (dev.AutoResetDevice() != 1 || dev.BeginDraw() != D3D_OK)
            return frame;
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        dev.SetRenderState(D3DRS_AMBIENT, 0);
        dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev.SetRenderState(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
        dev.set_Texture(0, white);
        k3d::_Shader* shader =
            dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, dev.m_dwDefaultFx, 1);
        k3d::_Technique* t = shader && shader->m_pEffect ? shader->get_Technique(0) : nullptr;
        EXPECT_NE(t, nullptr);
        for (uint32_t s = 0; t && s < mesh.GetMaterialCount(); ++s)
        {
            dev.set_Material(mesh.Materials[s].Mtl.get_Material());
            dev.set_WorldMatrix(K3Matrix4(world));
            const UINT passes = t->Begin(&dev);
            EXPECT_EQ(passes, 1u);
            k3d::_RenderArgument arg;
            arg.Subset = s;
            if (detail >= 0)
                arg.set_Detail(detail);
            for (UINT p = 0; p < passes; ++p)
            {
                shader->m_pEffect->BeginPass(p);
                EXPECT_EQ(mesh.Render(world, arg), 1);
                shader->m_pEffect->EndPass();
            }
            t->End(&dev);
        }
        for (UINT i = 0; t && i < t->m_VertexElements.size(); ++i)
            d.d3d()->SetStreamSource(i, nullptr, 0, 0);
        dev.set_VertexDeclaration(nullptr);
        dev.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }

    uint32_t Probe(const Frame& frame, float x, float y)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(dev.Trans2Screen(&at, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }

    k3d::_Device& dev;
    k3dtest::TempDir dir;
    REF<k3d::_Texture> white;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    D3DXMATRIX world;
};

void Colour(k3d::_SharedMtlAtom& atom, float r, float g, float b)
{
    atom.Mtl.Diffuse = {r, g, b, 1};
    atom.Mtl.Emissive = {r, g, b, 1};
    atom.Mtl.Ambient = {0, 0, 0, 1};
}

// A mesh of two quads (12 indices) at x -1.2 and 0.2, subset 0 the first
// six.
void BuildTwoSubsets(k3d::_Device& dev, _Mesh& m)
{
    // Default.fx reads a vertex colour (used only with the use-diffuse
    // switch): the mesh has one.
    ASSERT_EQ(m.CreateStaticMesh(&dev, 4, D3DPT_TRIANGLELIST, 8, 0x252, 0), 1);
    const uint32_t white[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    Fill(m.Diffuse.Slots[0].p, white, sizeof white);
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    Fill(m.Index.IndexBuffer.p, indices, sizeof indices);
    m.Materials.resize(2);
    SetSubsetRange(m.Materials[0], 0, 6);
    SetSubsetRange(m.Materials[1], 6, 6);
    Colour(m.Materials[0], 1, 0, 0);
    Colour(m.Materials[1], 0, 0.5f, 1);
    FillQuads(m, -1.2f, 0.2f);
}
} // namespace

// The device, the scene and the two-subset mesh each test draws; the mesh
// goes before the scene and the device.
class MeshGL : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!d.built)
            GTEST_SKIP() << "no OpenGL device here: " << d.reason;
        scene = std::make_unique<MeshScene>(d);
        ASSERT_TRUE(scene->white);
        BuildTwoSubsets(scene->dev, m);
    }
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    std::unique_ptr<MeshScene> scene;
    _Mesh m;
};

TEST_F(MeshGL, TwoSubsetsShowTheirMaterialColours)
{
    ASSERT_EQ(m.BuildBoundBox(), 1);
    for (_StreamPair* s : {&m.Position, &m.Normal, &m.Texture0, &m.Diffuse})
        ASSERT_EQ(m.__CalcVertecis(*s, 0, 0), 1);
    const Frame frame = scene->Draw(d, m, "subsets");
    ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_TRUE(k3dtest::NearColour(scene->Probe(frame, -0.7f, 0), 0xFF0000u, 8));
    EXPECT_TRUE(k3dtest::NearColour(scene->Probe(frame, 0.7f, 0), 0x0080FFu, 8));
    EXPECT_EQ(scene->Probe(frame, -0.1f, 0), kBackground); // the gap between them
    EXPECT_EQ(frame.Rgb(3, 3), kBackground);
}

TEST_F(MeshGL, TwoPositionKeysDrawnHalfwayShowTheBlendedShape)
{
    // Key 1: both quads moved up by 1.6 and the right one 0.6 further right.
    float key1[8][3];
    {
        void* p = nullptr;
        ASSERT_EQ(m.Position.Slots[0].p->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(key1, p, sizeof key1);
        m.Position.Slots[0].p->Unlock();
    }
    for (int v = 0; v < 8; ++v)
    {
        key1[v][1] += 1.6f;
        if (v >= 4)
            key1[v][0] += 0.6f;
    }
    _StreamPair keyed;
    ASSERT_EQ(keyed.CreateStream(scene->dev.GetD3DDevice(), 2, 8, 12, 0, D3DPOOL_MANAGED), 1);
    {
        void* p = nullptr;
        ASSERT_EQ(m.Position.Slots[0].p->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        Fill(keyed.Slots[0].p, p, 96);
        m.Position.Slots[0].p->Unlock();
    }
    Fill(keyed.Slots[1].p, key1, sizeof key1);
    m.Position = keyed;
    uint32_t* times = m.KeyTime.CreateTimes(2);
    ASSERT_NE(times, nullptr);
    times[0] = 0;
    times[1] = 100;
    m.KeyTime.__SetDurationFrame(100, 2);
    ASSERT_EQ(m.__CalcVertecis(m.Position, 50, 0), 1);
    ASSERT_EQ(m.Position.Current.p, m.Position.Shared->m_pBuffer.p);
    for (_StreamPair* s : {&m.Normal, &m.Texture0, &m.Diffuse})
        ASSERT_EQ(m.__CalcVertecis(*s, 50, 0), 1);
    const Frame frame = scene->Draw(d, m, "halfway");
    ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);
    // Halfway: up by 0.8, the right quad 0.3 further right.
    EXPECT_TRUE(k3dtest::NearColour(scene->Probe(frame, -0.7f, 1.5f), 0xFF0000u, 8));
    EXPECT_TRUE(k3dtest::NearColour(scene->Probe(frame, 1.3f, 1.5f), 0x0080FFu, 8));
    // Where neither key put them, and where only the first did.
    EXPECT_EQ(scene->Probe(frame, 0.35f, 1.5f), kBackground);
    EXPECT_EQ(scene->Probe(frame, -0.7f, -0.6f), kBackground);
}

TEST_F(MeshGL, AGridReducedToDetailLevelsDrawsFewerEdgesAtLowDetail)
{
    // 16 x 12 squares over x -1.6 to 1.6, y -1.2 to 1.2, two triangles each.
    constexpr uint32_t kX = 16, kY = 12, kRow = kX + 1;
    constexpr uint32_t kVertices = kRow * (kY + 1), kFaces = kX * kY * 2;
    _Mesh grid;
    ASSERT_EQ(grid.CreateStaticMesh(&scene->dev, kFaces, D3DPT_TRIANGLELIST, kVertices, 0x252, 0), 1);
    std::vector<float> positions, normals, uvs;
    for (uint32_t y = 0; y <= kY; ++y)
        for (uint32_t x = 0; x <= kX; ++x)
        {
            positions.insert(positions.end(), {-1.6f + 0.2f * float(x), -1.2f + 0.2f * float(y), 0});
            normals.insert(normals.end(), {0, 0, -1});
            uvs.insert(uvs.end(), {float(x) / kX, float(y) / kY});
        }
    std::vector<uint16_t> indices;
    for (uint32_t y = 0; y < kY; ++y)
        for (uint32_t x = 0; x < kX; ++x)
        {
            const uint16_t a = uint16_t(y * kRow + x), b = uint16_t(a + 1), c = uint16_t(a + kRow),
                           e = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, e, a, e, c});
        }
    const std::vector<uint32_t> white(kVertices, ~0u);
    Fill(grid.Position.Slots[0].p, positions.data(), positions.size() * 4);
    Fill(grid.Normal.Slots[0].p, normals.data(), normals.size() * 4);
    Fill(grid.Texture0.Slots[0].p, uvs.data(), uvs.size() * 4);
    Fill(grid.Diffuse.Slots[0].p, white.data(), white.size() * 4);
    Fill(grid.Index.IndexBuffer.p, indices.data(), indices.size() * 2);
    Colour(grid.Materials[0], 1, 0.5f, 0);
    for (_StreamPair* s : {&grid.Position, &grid.Normal, &grid.Texture0, &grid.Diffuse})
        ASSERT_EQ(grid.__CalcVertecis(*s, 0, 0), 1);
    ASSERT_EQ(grid._BuildPLOD(&scene->dev, 0xFFFFFFFFu, 24, 0, 0, D3DFORMAT(0)), 1);
    ASSERT_EQ(grid.LODCount, 1u);
    ASSERT_GT(grid.LOD[0].Level, 2u);

    auto lit = [](const Frame& frame)
    {
        size_t n = 0;
        for (uint32_t p : frame.pixels)
            n += (p & 0xFFFFFFu) != kBackground;
        return n;
    };
    // Solid: the full level covers the grid and nothing beyond it; the
    // coarsest, whose collapses never move a vertex, lies inside it around
    // its middle (edges collapse by length, so the outline shrinks).
    const Frame fine = scene->Draw(d, grid, "lod_full", 1.0f);
    ASSERT_EQ(fine.pixels.size(), size_t(kWidth) * kHeight);
    for (const auto& at : {std::pair{0.0f, 0.0f}, {-1.5f, 1.1f}, {1.5f, -1.1f}, {0.5f, 0.9f}})
        EXPECT_TRUE(k3dtest::NearColour(scene->Probe(fine, at.first, at.second), 0xFF8000u, 8))
            << at.first << " " << at.second;
    const Frame coarse = scene->Draw(d, grid, "lod_coarse", 0.0f);
    ASSERT_EQ(coarse.pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_TRUE(k3dtest::NearColour(scene->Probe(coarse, 0, 0), 0xFF8000u, 8));
    for (const Frame* frame : {&fine, &coarse})
    {
        EXPECT_EQ(scene->Probe(*frame, 0, 1.5f), kBackground);
        EXPECT_EQ(scene->Probe(*frame, -1.9f, 0), kBackground);
    }
    for (size_t i = 0; i < fine.pixels.size(); ++i)
    {
        if ((fine.pixels[i] & 0xFFFFFFu) == kBackground)
        {
            ASSERT_EQ(coarse.pixels[i] & 0xFFFFFFu, kBackground) << "pixel " << i << " outside the grid";
        }
    }
    EXPECT_LT(lit(coarse), lit(fine));

    // In wire frames the coarse level's fewer, larger triangles light
    // fewer pixels.
    const size_t wireFine = lit(scene->Draw(d, grid, "lod_wire_full", 1.0f, true));
    const size_t wireCoarse = lit(scene->Draw(d, grid, "lod_wire_coarse", 0.0f, true));
    EXPECT_GT(wireCoarse, 0u);
    EXPECT_LT(wireCoarse * 3, wireFine * 2) << wireFine << " " << wireCoarse;
}
