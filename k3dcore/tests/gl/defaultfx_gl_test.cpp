// The shipped default.fx on the OpenGL back-end, headless: it compiles for
// a table of variants the effect manager asks for, and a quad drawn with it
// through the device's system variables (world-view-projection, material,
// texture stage 0, the lights as structures) shows the lit texture at probe
// pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "quarters.h"
#include "texfixture.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;

// One set of values serves all three light types. Direction points along +z, towards the quad's
// front, whose normals are -z. Theta, the inner cone angle, stays below Phi, the outer one, as
// Direct3D asks of a spot light. The braces zero what isn't set, so ambient and specular add
// nothing.
D3DLIGHT9 Light(D3DLIGHTTYPE type)
{
    D3DLIGHT9 l{};
    l.Type = type;
    l.Diffuse = {1, 1, 1, 1};
    l.Position = {0, 0, -2};
    l.Direction = {0, 0, 1};
    l.Range = 100;
    l.Attenuation0 = 1;
    l.Theta = 0.5f;
    l.Phi = 1.0f;
    l.Falloff = 1;
    return l;
}

// Replaces the device's lights with the given number of each type. Update comes last, once the
// whole set has been added.
void SetLights(k3d::_Device& dev, int direct, int point, int spot)
{
    k3d::_LightMgr& lights = dev.GetLightMgr();
    lights.Reset();
    // The slots are overwritten by hand as well, so a case starts from empty ones whatever the
    // previous case put there.
    for (auto& slot : lights.m_Slots)
        slot = {};
    for (int i = 0; i < direct; ++i)
        lights.AddLight(Light(D3DLIGHT_DIRECTIONAL));
    for (int i = 0; i < point; ++i)
        lights.AddLight(Light(D3DLIGHT_POINT));
    for (int i = 0; i < spot; ++i)
        lights.AddLight(Light(D3DLIGHT_SPOT));
    lights.Update();
}

} // namespace

// Walks the table on a single device. Each case sets the lights and the profile, asks the manager
// for the shader and checks that it has an effect and a technique 0. Nothing is drawn here.
TEST(DefaultFxGL, EveryVariantTheManagerAsksForCompiles)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_ShaderMgr* mgr = dev.GetShaderMgr();
    ASSERT_NE(mgr, nullptr);
    struct Case
    {
        uint32_t type, flags, bones;
        int lightMethod, direct, point, spot;
        bool fog;
        int specular;
        bool shadow;
    };
    using k3d::MODEL_FLAG_SLERP;
    using k3d::MODEL_FLAG_TWEEN;
    constexpr uint32_t skin = k3d::MODEL_TYPE_HARDWARE_SKIN;
    // The columns follow the struct above. The row with skin, tween and 30, for instance, is a
    // skinned and tweened model with 30 bones under light method 2, with two directional lights,
    // one point light and one spot light, specular on, fog and shadow off.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, false, 0, false},
        {0, MODEL_FLAG_TWEEN, 0, 1, 1, 0, 0, false, 0, false},
        {0, MODEL_FLAG_SLERP, 0, 2, 0, 1, 0, false, 0, false},
        {0, MODEL_FLAG_TWEEN | MODEL_FLAG_SLERP, 0, 2, 0, 0, 1, false, 0, false},
        {skin, 0, 5, 1, 1, 0, 0, false, 0, false},
        {skin, MODEL_FLAG_TWEEN, 30, 2, 2, 1, 1, false, 1, false},
        {skin, 0, 60, 1, 4, 4, 4, true, 1, true},
        {0, 0, 0, 1, 4, 0, 0, false, 0, false},
        {0, 0, 0, 1, 0, 4, 0, false, 0, false},
        {0, 0, 0, 2, 0, 0, 4, false, 0, false},
        {0, 0, 0, 2, 3, 2, 1, false, 1, false},
        {0, 0, 0, 0, 2, 2, 2, true, 0, false},
        {0, 0, 0, 1, 1, 1, 1, true, 1, false},
        {0, 0, 0, 2, 1, 0, 0, false, 0, true},
        {0, MODEL_FLAG_TWEEN | MODEL_FLAG_SLERP, 0, 2, 4, 4, 4, true, 1, true},
        {skin, MODEL_FLAG_TWEEN | MODEL_FLAG_SLERP, 60, 2, 4, 4, 4, true, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << std::hex << c.type << " flags " << c.flags << std::dec
                                        << " bones " << c.bones << " method " << c.lightMethod << " lights "
                                        << c.direct << "/" << c.point << "/" << c.spot << " fog " << c.fog
                                        << " specular " << c.specular << " shadow " << c.shadow);
        // Lights, light method, fog and shadow are not arguments of GetServer. They have to be in
        // the device before the call for the case to be the one its row describes.
        SetLights(dev, c.direct, c.point, c.spot);
        dev.GetProfile()->m_LightMethod = DWORD(c.lightMethod);
        dev.GetProfile()->m_bFogEnable = c.fog;
        dev.GetProfile()->m_ShadowMethod = c.shadow;
        // Starts before the request, so that what is traced during it can be printed when the
        // effect turns out null.
        k3dtest::TraceCapture trace;
        k3d::_Shader* s = mgr->GetServer(k3d::E_MODEL_TYPE(c.type), k3d::E_MODEL_FLAG(c.flags), c.bones,
                                         dev.m_dwDefaultFx, c.specular);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s->m_pEffect, nullptr) << trace.Text();
        EXPECT_NE(s->get_Technique(0), nullptr);
    }
    // Puts the profile values the loop changed back to 0 and removes the last case's lights.
    dev.GetProfile()->m_LightMethod = 0;
    dev.GetProfile()->m_bFogEnable = 0;
    dev.GetProfile()->m_ShadowMethod = 0;
    SetLights(dev, 0, 0, 0);
}

namespace
{
// The quad [-1, 1]^2 at z = 0 facing the camera, the picture's top row at
// y = 1, one vertex buffer per component; what a variant reads beyond it
// (second keys, bone indices and weights) too.
struct Quad
{
    explicit Quad(IDirect3DDevice9* d3d)
    {
        const float positions[6][3] = {{-1, 1, 0}, {1, 1, 0},  {1, -1, 0},
                                       {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
        // The second position key: the same quad shifted 0.8 along x. Y and z are copied, so a
        // tween moves the quad sideways and leaves its shape alone.
        float moved[6][3];
        for (int i = 0; i < 6; ++i)
            moved[i][0] = positions[i][0] + 0.8f, moved[i][1] = positions[i][1],
            moved[i][2] = positions[i][2];
        const float normals[6][3] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        const float uvs[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        const uint32_t colours[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        const float indices[6][4] = {};
        // Full weight on the first of four influences, whose index is 0 in the array above. Each
        // vertex therefore follows palette entry 0 alone.
        const float weights[6][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0},
                                     {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
        // The last number is the stride in bytes: 12 for three floats, 8 for two, 4 for a packed
        // colour, 16 for four floats. Both normal keys have the same values, so tweening leaves
        // the lighting direction unchanged.
        streams = {{D3DDECLUSAGE_POSITION, 0, k3dtest::VertexBuffer(d3d, positions, sizeof positions), 12},
                   {D3DDECLUSAGE_NORMAL, 0, k3dtest::VertexBuffer(d3d, normals, sizeof normals), 12},
                   {D3DDECLUSAGE_TEXCOORD, 0, k3dtest::VertexBuffer(d3d, uvs, sizeof uvs), 8},
                   {D3DDECLUSAGE_COLOR, 0, k3dtest::VertexBuffer(d3d, colours, sizeof colours), 4},
                   {D3DDECLUSAGE_POSITION, 1, k3dtest::VertexBuffer(d3d, moved, sizeof moved), 12},
                   {D3DDECLUSAGE_NORMAL, 1, k3dtest::VertexBuffer(d3d, normals, sizeof normals), 12},
                   {D3DDECLUSAGE_BLENDINDICES, 0, k3dtest::VertexBuffer(d3d, indices, sizeof indices), 16},
                   {D3DDECLUSAGE_BLENDWEIGHT, 0, k3dtest::VertexBuffer(d3d, weights, sizeof weights), 16}};
    }
    // The quad owns one reference to each buffer and gives it back here. The pointers are raw, so
    // a copied Quad would release the same buffers a second time.
    ~Quad()
    {
        for (const Stream& s : streams)
            if (s.buffer)
                s.buffer->Release();
    }
    struct Stream
    {
        BYTE usage;
        BYTE index;
        IDirect3DVertexBuffer9* buffer;
        UINT stride;
    };
    std::vector<Stream> streams;
};

// Draws the quad with the variant's technique 0 in a frame of its own and
// captures it.
Frame DrawQuad(k3dtest::GLBuiltDevice& d, k3d::_Shader* shader, const Quad& quad, const char* suffix)
{
    k3d::_Device& dev = d.device();
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    // A missing shader or effect becomes a null technique. The function then returns before any
    // capture, and callers notice it by the pixel count of the frame.
    k3d::_Technique* t = shader && shader->m_pEffect ? shader->get_Technique(0) : nullptr;
    EXPECT_NE(t, nullptr);
    if (!t || dev.AutoResetDevice() != 1 || dev.BeginDraw() != D3D_OK)
        return frame;
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    dev.SetRenderState(D3DRS_AMBIENT, 0);
    // Both faces are drawn, so the result doesn't hang on the winding of the triangles.
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.set_VertexDeclaration(t->m_pVertexDecl);
    // Binds just the components this technique reads. Bit n of the mask stands for usage index n,
    // so the second position key is tested with 1 << 1 = 2. The stream number comes from the
    // technique, not from the order in the quad's list.
    for (const Quad::Stream& s : quad.streams)
        if (t->m_dwUsageIndexMask[s.usage] & (1u << s.index))
            d.d3d()->SetStreamSource(t->m_byStream[s.usage][s.index], s.buffer, 0, s.stride);
    EXPECT_EQ(t->Begin(&dev), 1u);
    EXPECT_EQ(shader->m_pEffect->BeginPass(0), D3D_OK);
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLELIST, 2, 0), D3D_OK);
    shader->m_pEffect->EndPass();
    t->End(&dev);
    // Unbinds the streams numbered below the element count, so that these no longer refer to the
    // quad's buffers once the frame is done.
    for (UINT i = 0; i < t->m_VertexElements.size(); ++i)
        d.d3d()->SetStreamSource(i, nullptr, 0, 0);
    dev.set_VertexDeclaration(nullptr);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
    return frame;
}

// The picture, the view and the material the quads are drawn with.
struct QuadScene
{
    // The picture has to be on disk and its directory in the search path before LoadTexture can
    // find it by its bare name. Camera, projection, world matrix, material and texture are then
    // set on the device and stay there for the draws that follow.
    explicit QuadScene(k3dtest::GLBuiltDevice& d) : dev(d.device()), dir("k3ddefaultfx"), quad(d.d3d())
    {
        dir.Write("quarters.tga", k3dtest::Tga(16, 16, k3dtest::Quarter));
        dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
        picture =
            dev.GetMgrTexture()->LoadTexture("quarters.tga", 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        // The eye stands on the -z side, which the normals face, and a little off the axis.
        // Together with the turn of 0.3 radians about z this gives the quad a slanted place on the
        // screen, so probes must go through the same matrices.
        camera->SetPosLookAtUp({0.4f, -0.3f, -3}, {0, 0, 0}, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
        D3DXMatrixRotationZ(&world, 0.3f);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        dev.set_WorldMatrix(K3Matrix4(world));
        // White diffuse and zero for the rest: the material neither tints the light nor adds any
        // of its own.
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 1, 1, 1};
        dev.set_Material(material);
        dev.set_Texture(0, picture);
        dev.GetStateMachine()->m_bUseDiffuse = 1;
    }
    // This body runs before the members are destroyed, so the device's picture, camera and
    // projection are cleared while the scene still holds its own references. The scene must end
    // before the device does, since it keeps a plain reference to it.
    ~QuadScene()
    {
        dev.set_Texture(0, nullptr);
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
        dev.GetProfile()->m_LightMethod = 0;
        dev.GetLightMgr().Reset();
        dev.set_BonePalette(0, nullptr, 0, nullptr, nullptr);
    }
    k3d::_Device& dev;
    k3dtest::TempDir dir;
    Quad quad;
    REF<k3d::_Texture> picture;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    D3DXMATRIX world;
};
} // namespace

// Draws the quad under one directional light, once for each light method in the table, and
// compares the middle of each quarter with a colour worked out on the CPU.
TEST(DefaultFxGL, ALitQuadShowsTheTextureTimesTheLight)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr);
    QuadScene scene(d);
    ASSERT_TRUE(scene.picture);
    k3d::_LightMgr& lights = dev.GetLightMgr();
    struct Case
    {
        const char* name;
        int lightMethod;
        D3DVECTOR direction;
        D3DCOLORVALUE diffuse;
        float factor; // of the light that reaches the quad
    };
    // The factor is the cosine between the normal (0, 0, -1) and the reversed light direction. For
    // (0, -0.866, 0.5) that is 0.5. The world matrix turns about z only and leaves the normal, and
    // so the factor, as it is. The coloured light in the first row shows up channels that are
    // swapped.
    const Case cases[] = {
        {"perpixel", 2, {0, 0, 1}, {1, 0.5f, 0.25f, 1}, 1.0f},
        {"pervertex", 1, {0, -0.8660254f, 0.5f}, {1, 1, 1, 1}, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lights.Reset();
        for (auto& slot : lights.m_Slots)
            slot = {};
        D3DLIGHT9 l = Light(D3DLIGHT_DIRECTIONAL);
        l.Direction = c.direction;
        l.Diffuse = c.diffuse;
        lights.AddLight(l);
        lights.Update();
        dev.GetProfile()->m_LightMethod = DWORD(c.lightMethod);
        k3d::_Shader* shader = dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0,
                                                             dev.m_dwDefaultFx, 0);
        const Frame frame = DrawQuad(d, shader, scene.quad, c.name);
        // Stops here when DrawQuad returned early, before the probes would read pixels that don't
        // exist.
        ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);

        // The middle of each quarter: its texel times the light.
        const float probes[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (int q = 0; q < 4; ++q)
        {
            const uint32_t texel = k3dtest::kQuarters[q];
            // Takes one channel out of the texel, scales it and shifts it back into place. A
            // channel of 255 under light 0.5 and factor 1 gives 127.5, rounded to 128.
            auto channel = [&](int shift, float light)
            { return uint32_t(std::lround(float((texel >> shift) & 255) * light * c.factor)) << shift; };
            const uint32_t want =
                channel(16, c.diffuse.r) | channel(8, c.diffuse.g) | channel(0, c.diffuse.b);
            // The probe takes the quad's own path: local point, world matrix, then the device's
            // projection to the screen.
            D3DXVECTOR3 local(probes[q][0], probes[q][1], 0), placed, at;
            D3DXVec3TransformCoord(&placed, &local, &scene.world);
            ASSERT_EQ(dev.Trans2Screen(&at, placed), 1);
            const uint32_t got = frame.Rgb(UINT(at.x), UINT(at.y));
            EXPECT_TRUE(k3dtest::NearColour(got, want, 12))
                << "quarter " << q << ": " << std::hex << got << " for " << want;
        }
        EXPECT_EQ(frame.Rgb(5, 5), kBackground);
    }
}

// Draws one skinned and one tweened variant and compares each with a placement matrix built on the
// CPU, which stands for what the vertex shader should have done.
TEST(DefaultFxGL, ASkinnedAndATweenedQuadLieWhereThePaletteAndTheKeysPutThem)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr);
    QuadScene scene(d);
    ASSERT_TRUE(scene.picture);
    dev.GetProfile()->m_LightMethod = 0; // unlit: the texture as it is

    // Skinned: every vertex on palette entry 0, which the index array maps
    // to matrix 1, a half-size quad moved left.
    D3DXMATRIX matrices[2], scale, move;
    // Matrix 0 serves as a decoy. Were the index array ignored, entry 0 would pick it and the quad
    // would land up and to the right at full size.
    D3DXMatrixTranslation(&matrices[0], 0.7f, 0.3f, 0);
    D3DXMatrixScaling(&scale, 0.5f, 0.5f, 1);
    D3DXMatrixTranslation(&move, -0.4f, 0.1f, 0);
    // D3DX multiplies row vectors, so the left matrix acts first: scale, then move. X becomes 0.5x
    // - 0.4, and the quad spans -0.9 to 0.1 before the world matrix.
    D3DXMatrixMultiply(&matrices[1], &scale, &move);
    const uint32_t indices[2] = {1, 0};
    dev.set_BonePalette(2, matrices, 2, indices, nullptr);
    k3d::_Shader* skinned = dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_NONE,
                                                          2, dev.m_dwDefaultFx, 0);
    const Frame skin = DrawQuad(d, skinned, scene.quad, "skinned");
    ASSERT_EQ(skin.pixels.size(), size_t(kWidth) * kHeight);
    D3DXMATRIX placed;
    // The bone matrix comes first and the world matrix after it, so the world turn also applies to
    // the bone's shift.
    D3DXMatrixMultiply(&placed, &matrices[1], &scene.world);
    k3dtest::ExpectQuarters(dev, skin, placed, 1.6f, kBackground);

    // Tweened: halfway between the quad and its copy moved 0.8 to the right.
    dev.GetStateMachine()->m_fTweenFactor = 0.5f;
    k3d::_Shader* tweened =
        dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_TWEEN, 0, dev.m_dwDefaultFx, 0);
    const Frame tween = DrawQuad(d, tweened, scene.quad, "tweened");
    ASSERT_EQ(tween.pixels.size(), size_t(kWidth) * kHeight);
    // Half of the 0.8 shift is 0.4, so the tweened quad spans x from -0.6 to 1.4 before the world
    // matrix. Using either key alone would put it 0.4 off to one side.
    D3DXMatrixTranslation(&move, 0.4f, 0, 0);
    D3DXMatrixMultiply(&placed, &move, &scene.world);
    k3dtest::ExpectQuarters(dev, tween, placed, -1.2f, kBackground);
    dev.GetStateMachine()->m_fTweenFactor = 1.0f;
}
