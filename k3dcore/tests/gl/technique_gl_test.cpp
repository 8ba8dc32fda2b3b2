// A technique drawing on the OpenGL back-end, headless: a quad whose
// position, normal and texture coordinates lie in three vertex buffers,
// each bound to the stream the technique's table names; its texture comes
// from a "Texture" parameter's annotation, its transform from a variable
// bound by the semantic "WorldViewProjection". The picture must lie where
// the fixed-function stages put the same quad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "autovarfixture.h"
#include "frameshot.h"
#include "glbuilt.h"
#include "quarters.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dshader.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;

// The inputs are declared texture coordinates first, so that the streams
// the technique chooses are not the order a mesh would guess.
const char kEffect[] = R"(
float4x4 Wvp : WorldViewProjection;
texture2D Picture : Texture < string FILE = "quarters.tga"; int MipLevels = 1; >;
sampler2D Pic = sampler_state { Texture = <Picture>; MinFilter = Point; MagFilter = Point; };
vertex_input float2 Uv : TEXCOORD0;
vertex_input float3 Pos : POSITION;
vertex_input float3 Nrm : NORMAL;
glsl {
varying vec2 uv;
varying float facing;
void vs() { gl_Position = Wvp * vec4(Pos, 1.0); uv = Uv; facing = -Nrm.z; }
void ps() { color0 = vec4(texture(Pic, uv).rgb * facing, 1.0); }
}
technique Main
{
    pass P
    {
        VertexShader = compile VS_VERSION vs();
        PixelShader = compile PS_VERSION ps();
        CullMode = None;
        Lighting = false;
    }
}
)";

struct FixedVertex
{
    float x, y, z;
    float u, v;
};

} // namespace

TEST(TechniqueGL, OneStreamPerInputAndABoundMatrixDrawTheTextureWhereFixedFunctionDoes)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr);
    k3dtest::TempDir dir("k3dtechgl");
    dir.Write("Quarters.tga", k3dtest::Tga(16, 16, k3dtest::Quarter));
    const std::string fx = dir.Write("quad.fx", std::vector<uint8_t>(kEffect, kEffect + sizeof kEffect - 1));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());

    // The engine's world-view-projection, as a test variable.
    REF<k3dtest::FunctionVar> wvp(
        new k3dtest::FunctionVar("WorldViewProjection",
                                 [](k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE h)
                                 {
                                     const K3Matrix4& m = device->GetStateMachine()->GetWorldViewProjection();
                                     return effect->SetMatrix(h, reinterpret_cast<const D3DXMATRIX*>(&m));
                                 }));
    k3dtest::ScopedAutoVar registered(wvp);

    REF<k3d::_Shader> shader(new k3d::_Shader(&dev));
    ASSERT_NE(
        shader->CreateShaderFromFile(fx.c_str(), k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 0, 0, 0),
        nullptr);
    k3d::_Technique* t = shader->get_Technique("Main");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->m_UsedVariable.m_Vars.size(), 2u) << "the matrix and the texture";
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_TEXCOORD][0], 0);
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_POSITION][0], 1);
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_NORMAL][0], 2);
    ASSERT_NE(t->m_pVertexDecl, nullptr);

    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0.4f, -0.3f, -3}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, 0.3f);

    // The quad [-1, 1]^2 at z = 0 facing the camera, the picture's top row
    // at y = 1; one array per component.
    const float positions[6][3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    const float normals[6][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    const float uvs[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    IDirect3DVertexBuffer9* buffers[3] = {k3dtest::VertexBuffer(d.d3d(), positions, sizeof positions),
                                          k3dtest::VertexBuffer(d.d3d(), normals, sizeof normals),
                                          k3dtest::VertexBuffer(d.d3d(), uvs, sizeof uvs)};
    const BYTE usages[3] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_TEXCOORD};
    const UINT strides[3] = {12, 12, 8};
    for (IDirect3DVertexBuffer9* b : buffers)
        ASSERT_NE(b, nullptr);

    auto begin = [&]
    {
        ASSERT_EQ(dev.AutoResetDevice(), 1);
        ASSERT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        dev.SetWorldTransform(world);
    };
    auto finish = [&](const char* suffix)
    {
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    };

    // The technique, each component in its own stream.
    begin();
    dev.set_VertexDeclaration(t->m_pVertexDecl);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(t->m_dwUsageIndexMask[usages[i]] & 1u);
        d.d3d()->SetStreamSource(t->m_byStream[usages[i]][0], buffers[i], 0, strides[i]);
    }
    const UINT passes = t->Begin(&dev);
    ASSERT_EQ(passes, 1u);
    EXPECT_EQ(wvp->applied, 1);
    for (UINT p = 0; p < passes; ++p)
    {
        ASSERT_EQ(shader->m_pEffect->BeginPass(p), D3D_OK);
        EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLELIST, 2, 0), D3D_OK);
        shader->m_pEffect->EndPass();
    }
    EXPECT_EQ(t->End(&dev), D3D_OK);
    for (int i = 0; i < 3; ++i)
        d.d3d()->SetStreamSource(i, nullptr, 0, 0);
    dev.set_VertexDeclaration(nullptr);
    const Frame technique = finish("technique");

    // The fixed-function stages with the same transforms and texture.
    auto* texture = dynamic_cast<k3d::_ShaderAutoVar_Texture*>(t->m_UsedVariable.m_Vars[1].var);
    ASSERT_NE(texture, nullptr);
    begin();
    FixedVertex quad[6];
    for (int i = 0; i < 6; ++i)
        quad[i] = {positions[i][0], positions[i][1], positions[i][2], uvs[i][0], uvs[i][1]};
    dev.set_Texture(0, texture->m_pTexture);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Point sampling, as the technique's sampler.
    dev.GetStateMgr()->m_SampleState.Set(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev.GetStateMgr()->m_SampleState.Set(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(FixedVertex)), D3D_OK);
    dev.set_Texture(0, nullptr);
    const Frame fixed = finish("fixed");

    int covered = 0, differing = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
        {
            covered += fixed.Rgb(x, y) != kBackground;
            differing += !k3dtest::NearColour(technique.Rgb(x, y), fixed.Rgb(x, y), 12);
        }
    EXPECT_GT(covered, 2000);
    // Rasterisation of the two paths may differ along the edges only.
    EXPECT_LT(differing, 60) << "of " << covered << " covered pixels";

    // The middle of each quarter shows its colour where the engine's
    // projection puts it.
    k3dtest::ExpectQuarters(dev, technique, world, 1.6f, kBackground);

    for (IDirect3DVertexBuffer9* b : buffers)
        b->Release();
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
