// The system automatic variables on the null device: the table after load,
// the value of every fixed variable from a prepared device state, textures
// and their sizes, temporary values, time, lights as structures, the bone
// palette, and the change-counted matrix caches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "autovarfixture.h"
#include "k3dautovar.h"
#include "k3deye.h"
#include "k3dshader.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;

namespace
{
// Looks a name up in the process-wide table. A missing name is recorded as a failure with the name
// in its message, but EXPECT does not leave the function, so the null pointer still goes back to
// the caller.
k3d::_ShaderAutoVar* Var(const char* name)
{
    k3d::_ShaderAutoVar* v = k3d::g_MgrEffectAutoVar.FindAutoData(name);
    EXPECT_NE(v, nullptr) << name;
    return v;
}

// Builds a shader from text held in memory. The declarations come first, then a glsl block holding
// the caller's code and a pixel stage that writes constant white, then technique T. T uses none of
// the declared parameters, so tests that want a value written call Apply on the variable
// themselves.
REF<k3d::_Shader> FromText(k3d::_Device& device, const std::string& declarations,
                           const std::string& code = "")
{
    REF<k3d::_Shader> s(new k3d::_Shader(&device));
    // The source kind and the text both have to be in place before RestoreObjects, which builds
    // the effect from them.
    s->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
    const std::string text = declarations + "\nglsl { " + code +
                             " void ps() { color0 = vec4(1.0); } }\n"
                             "technique T { pass { PixelShader = compile ps_3_0 ps(); } }\n";
    s->m_strSource = text.c_str();
    EXPECT_EQ(s->RestoreObjects(), 1);
    EXPECT_NE(s->m_pEffect, nullptr) << text;
    return s;
}

// The parameter's values as floats, however it is typed.
std::vector<float> Read(ID3DXEffect* e, const char* parameter)
{
    // An unknown parameter gives an empty vector. ExpectNear then reports it as a size mismatch,
    // so a misspelt name cannot pass as a match.
    D3DXPARAMETER_DESC d{};
    if (FAILED(e->GetParameterDesc(parameter, &d)))
        return {};
    std::vector<float> out;
    // Integers and booleans are read as one value and turned into a float. Above 2^24 a float no
    // longer holds every integer, so a check that needs all 32 bits has to call GetInt itself.
    if (d.Type == D3DXPT_INT || d.Type == D3DXPT_BOOL)
    {
        int v = 0;
        e->GetInt(parameter, &v);
        out.push_back(float(v));
        return out;
    }
    // Row matrices come back as sixteen floats in the order _11 to _44, the same layout that M()
    // makes for the expected side.
    if (d.Class == D3DXPC_MATRIX_ROWS)
    {
        D3DXMATRIX m;
        e->GetMatrix(parameter, &m);
        return std::vector<float>(&m._11, &m._11 + 16);
    }
    // The element count follows from the declared size: a float3 is 12 bytes and gives 3 values, a
    // float4 gives 4. The expected list must therefore have as many numbers as the parameter's
    // type.
    out.resize(d.Bytes / 4);
    e->GetFloatArray(parameter, out.data(), UINT(out.size()));
    return out;
}

// Compares element by element. The tolerance is 1e-4 for values up to 1 and grows with larger
// ones, so 800 may be off by 0.08. The size check leaves just this helper when it fails; the
// calling loop goes on with its next row.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f * std::max(1.0f, std::fabs(want[i]))) << what << " [" << i << "]";
}

std::vector<float> M(const D3DXMATRIX& m)
{
    return std::vector<float>(&m._11, &m._11 + 16);
}
std::vector<float> V3(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}
// Splits a D3DCOLOR, whose bytes are alpha, red, green, blue from the top, into the r, g, b, a
// order of a shader vector. 0x80402010 becomes 64/255, 32/255, 16/255, 128/255.
std::vector<float> C(DWORD c)
{
    return {float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255,
            float(c >> 24) / 255};
}
// Render states are DWORDs, and the fog distances and density travel through them as raw float
// bits. A plain cast would turn 2.5 into the integer 2, so the bytes are copied instead.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A clock that stands still at the number a test stores in it, so that the time variables have one
// exact expected value.
class FixedTimer : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

// A device state in which every value a fixed variable reads differs.
struct Prepared
{
    // The order of the members matters. The device is built first because the two references below
    // are bound to it, and the camera and projection are declared after it so that they are
    // destroyed before it.
    BuiltDevice d;
    k3d::_Device& dev = d.device();
    k3d::_StateMachine& sm = *dev.GetStateMachine();
    D3DXMATRIX world, view, projection;
    // The eye is off every axis and the target is not the origin, so a swapped axis, a flipped
    // sign or a position used as a direction changes the result.
    D3DXVECTOR3 eye{1, 2, -5}, at{0, 0.5f, 0}, up{0, 1, 0};
    float fov = 0.9f, zNear = 0.5f, zFar = 90.0f;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projectionInfo;
    D3DMATERIAL9 material{};
    // Created with a reference of its own, which the constructor gives up after handing the timer
    // to the device. The raw pointer stays usable as long as the device holds the timer.
    FixedTimer* timer = new FixedTimer;

    Prepared()
    {
        // Rotation first, then translation, in the row-vector order of D3DX. With both parts
        // present the inverse differs from the transpose, and points transform differently from
        // directions.
        D3DXMATRIX r, t;
        D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -0.2f, 0.1f);
        D3DXMatrixTranslation(&t, 3, -1, 2);
        D3DXMatrixMultiply(&world, &r, &t);
        dev.set_WorldMatrix(K3Matrix4(world));
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        camera->SetPosLookAtUp(eye, at, up, 1);
        dev.set_Camera(camera);
        projectionInfo = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        projectionInfo->MakePerspective(fov, 800, 600, zNear, zFar);
        dev.set_EyeProject(projectionInfo);
        // The expected view and projection are worked out here by D3DX from the same numbers the
        // camera and the projection object received, so the tests do not compare the engine with
        // itself.
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, fov, 800.0f / 600.0f, zNear, zFar);
        material.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
        material.Ambient = {0.5f, 0.6f, 0.7f, 0.8f};
        material.Specular = {0.9f, 0.8f, 0.7f, 0.6f};
        material.Emissive = {0.05f, 0.15f, 0.25f, 0.35f};
        material.Power = 12;
        dev.set_Material(material);
        // Each state gets a value that can be told from its neighbours. Fog start, end and density
        // pass through Bits, and table and vertex fog get different modes so that mixing the two
        // up shows.
        dev.SetRenderState(D3DRS_AMBIENT, 0x80402010);
        dev.SetRenderState(D3DRS_ALPHAREF, 255);
        dev.SetRenderState(D3DRS_TEXTUREFACTOR, 0x11223344);
        dev.SetRenderState(D3DRS_FOGSTART, Bits(2.5f));
        dev.SetRenderState(D3DRS_FOGEND, Bits(40.0f));
        dev.SetRenderState(D3DRS_FOGDENSITY, Bits(0.25f));
        dev.SetRenderState(D3DRS_FOGCOLOR, 0xFF8040C0);
        dev.SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev.SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
        dev.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        dev.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
        dev.SetRenderState(D3DRS_LIGHTING, TRUE);
        sm.m_dwMtlColorFactor = 0xFF336699;
        sm.m_fMtlFresnel = 0.3f;
        sm.m_fMtlOutScale = 1.5f;
        sm.m_fTweenFactor = 0.4f;
        sm.m_bUseDiffuse = 0;
        sm.m_vLightIntensity = D3DXVECTOR4(0.5f, 0.6f, 0.7f, 0.8f);
        // The corners give a centre of (1, 2, 0) and a size of (4, 4, 4), which the bind box rows
        // expect.
        dev.set_BindBox({-1, 0, -2}, {3, 4, 2});
        dev.m_dwDepthFogColor = 0x40102030;
        dev.m_fDepthFogStart = 5;
        dev.m_fDepthFogEnd = 25;
        dev.m_fDepthFogDensity = 0.75f;
        dev.m_fScreenExp = -0.5f;
        dev.m_fScreenGray = 0.25f;
        dev.m_fScreenNegative = 1;
        dev.m_fMaxBlur = 1;
        dev.m_fBlurNear = 2;
        dev.m_fBlurFar = 3;
        dev.m_fClearNear = 4;
        dev.m_fClearFar = 5;
        // In milliseconds: the Time variable is expected to give 12.345 seconds from it.
        timer->now = 12345;
        dev.set_MgrTimer(timer);
        // Gives up the creating reference, which leaves the timer to the device.
        timer->Release();
    }
    ~Prepared()
    {
        // Takes the camera and projection off the device while the fixture's own references are
        // still alive. A destructor body runs before the members are destroyed.
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
    }
    D3DXMATRIX Inverse(const D3DXMATRIX& m) const
    {
        D3DXMATRIX out;
        D3DXMatrixInverse(&out, nullptr, &m);
        return out;
    }
    D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) const
    {
        D3DXMATRIX out;
        D3DXMatrixMultiply(&out, &a, &b);
        return out;
    }
    // The unit vector from the eye to the target, here along (-1, -1.5, 5).
    D3DXVECTOR3 Front() const
    {
        D3DXVECTOR3 f = at - eye;
        D3DXVec3Normalize(&f, &f);
        return f;
    }
    // Up cross front, in that order, gives the right-hand side in the left-handed system that
    // D3DXMatrixLookAtLH uses; the reverse order would point left. It is normalised because up and
    // front are not perpendicular here.
    D3DXVECTOR3 Right() const
    {
        D3DXVECTOR3 f = Front(), r;
        D3DXVec3Cross(&r, &up, &f);
        D3DXVec3Normalize(&r, &r);
        return r;
    }
    // The camera's true up, not the up hint it was given. Front and right are unit vectors at
    // right angles, so their cross product already has length 1.
    D3DXVECTOR3 Up() const
    {
        D3DXVECTOR3 f = Front(), r = Right(), u;
        D3DXVec3Cross(&u, &f, &r);
        return u;
    }
    // Carries a world-space vector into model space with the inverse world matrix. A point takes
    // the translation along, a direction ignores it. Directions are not normalised again, and need
    // not be, since this world matrix only rotates and moves.
    D3DXVECTOR3 ToModel(const D3DXVECTOR3& v, bool point) const
    {
        D3DXVECTOR3 out;
        const D3DXMATRIX inv = Inverse(world);
        if (point)
            D3DXVec3TransformCoord(&out, &v, &inv);
        else
            D3DXVec3TransformNormal(&out, &v, &inv);
        return out;
    }
};
} // namespace

TEST(SystemVariables, TheTableHoldsEveryNameWithItsDescriptionOnceTheLibraryIsLoaded)
{
    // The system variables are what the start-up registers, built here into
    // a table of the test's own. The process-wide table holds every one of
    // them and nothing else but the variables other parts of the engine add
    // on first use (a rain cone, a shadow map), which a test run earlier in
    // the same process may have made.
    k3d::_ShaderAutoVarMgr system(k3d::_ShaderAutoVarMgr::kUnbuilt);
    // The kUnbuilt table has to be filled by this call before it is counted. Using a separate
    // table keeps the count independent of which tests ran earlier.
    system.BuildTable();
    // An exact count, so adding or removing a system variable means changing this number too.
    EXPECT_EQ(system.m_AutoVars.size(), 469u);
    for (const auto& [name, var] : system.m_AutoVars)
        EXPECT_EQ(k3d::g_MgrEffectAutoVar.IsAutoData(name), 1) << static_cast<const char*>(name);
    const std::set<std::string> addedOnUse = {"RainConeSpeed", "RainConeScale",   "RainConeWind",
                                              "LightMatrix",   "LightProjMatrix", "LightViewProjMatrix",
                                              "ShadowMapSize"};
    // The reverse of the loop above: a name in the process-wide table must be a system variable or
    // one of the names listed as added on use. Together the two loops allow extra entries but no
    // unknown ones.
    for (const auto& [name, var] : k3d::g_MgrEffectAutoVar.m_AutoVars)
        EXPECT_TRUE(system.m_AutoVars.count(name) == 1 ||
                    addedOnUse.count(static_cast<const char*>(name)) == 1)
            << static_cast<const char*>(name);
    struct Row
    {
        const char* name;
        const char* description;
    };
    // Samples from the different families, with first and last indices among them. In
    // LightAttenuation the first digit is the coefficient and the second the light, so 27 is
    // coefficient 2 of light 7.
    const Row rows[] = {
        {"World", "模型世界矩阵"},
        {"WorldViewProjectionInverse", "模型视投射矩阵的逆"},
        {"BoneMatrixPointer", "骨骼动画的矩阵指针数组"},
        {"RecViewPortSize", "视口宽高的倒数"},
        {"CosCameraFov", "cosf(摄像机视角)"},
        {"FogStartEndDensity", "雾的起始和范围"},
        {"Material", "材质"},
        {"Texture15", "纹理层"},
        {"RecTextureSize0", "纹理的尺寸"},
        {"ShadowParam15", "阴影的参数"},
        {"VertexTexture7", "纹理层"},
        {"LightPosition3", "灯光的Postion"},
        {"LightRangePower7", "灯光的Range ^ 2"},
        {"LightAttenuation12", "灯光的衰减系数"},
        {"LightAttenuation27", "灯光的衰减系数"},
        {"LightInModel7", "模型空间的灯光"},
        {"TmpFloat0", "临时浮点变量"},
        {"TmpInt31", "临时整数变量"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        k3d::_ShaderAutoVar* v = Var(r.name);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(static_cast<const char*>(v->m_Name), r.name);
        EXPECT_STREQ(static_cast<const char*>(v->m_Description), r.description);
    }
    // The descriptions are GBK bytes: 模型世界矩阵.
    const unsigned char gbk[] = {0xC4, 0xA3, 0xD0, 0xCD, 0xCA, 0xC0, 0xBD, 0xE7, 0xBE, 0xD8, 0xD5, 0xF3, 0};
    // Compares with the bytes themselves, since a literal such as those in the rows depends on the
    // encoding the test is compiled with.
    EXPECT_STREQ(static_cast<const char*>(Var("World")->m_Description), reinterpret_cast<const char*>(gbk));
    // Mostly the first name past the end of a family: textures stop at 15, vertex textures and
    // lights at 7, attenuation coefficients at 2, temporary integers at 31. The lower-case "world"
    // shows that names are matched by case.
    for (const char* absent :
         {"Texture16", "VertexTexture8", "Light8", "LightAttenuation30", "TmpInt32", "world"})
        EXPECT_EQ(k3d::g_MgrEffectAutoVar.IsAutoData(absent), 0) << absent;
    // The table holds the only reference to each.
    for (const auto& [name, var] : k3d::g_MgrEffectAutoVar.m_AutoVars)
    {
        // Release returns the count that remains, so a temporary reference is taken and dropped to
        // read it. A result of 1 means the table's reference is the one left.
        var->AddRef();
        EXPECT_EQ(var->Release(), 1) << static_cast<const char*>(name);
    }
}

TEST(SystemVariables, EveryFixedValueComesFromTheDevicesState)
{
    Prepared p;
    // Row-vector order, so world comes first and projection last. Turning a product round would
    // give a different matrix.
    const D3DXMATRIX wv = p.Product(p.world, p.view), wvp = p.Product(wv, p.projection),
                     vp = p.Product(p.view, p.projection);
    const float fogStart = 2.5f, fogEnd = 40.0f, density = 0.25f;
    struct Row
    {
        const char* semantic;
        const char* type;
        std::vector<float> want;
    };
    // Expected values come from the fixture's inputs. A few are derived: FogRange is 40 - 2.5 =
    // 37.5, DepthFogRange is 25 - 5 = 20, CameraDistance is far minus near, 89.5. ClrAlphaRef
    // reads the alpha reference 255 as a colour, 0x000000FF, which puts 1 in blue and 0 elsewhere.
    const std::vector<Row> rows = {
        {"World", "float4x4", M(p.world)},
        {"WorldInverse", "float4x4", M(p.Inverse(p.world))},
        {"View", "float4x4", M(p.view)},
        {"ViewInverse", "float4x4", M(p.Inverse(p.view))},
        {"Projection", "float4x4", M(p.projection)},
        {"ProjectionInverse", "float4x4", M(p.Inverse(p.projection))},
        {"WorldView", "float4x4", M(wv)},
        {"WorldViewInverse", "float4x4", M(p.Inverse(wv))},
        {"ViewProjection", "float4x4", M(vp)},
        {"ViewProjectionInverse", "float4x4", M(p.Inverse(vp))},
        {"WorldViewProjection", "float4x4", M(wvp)},
        {"WorldViewProjectionInverse", "float4x4", M(p.Inverse(wvp))},
        {"Slerp", "float", {0.4f}},
        {"Time", "float", {12.345f}},
        {"SinTime", "float", {std::sin(12345.0f * 0.001f)}},
        {"CosTime", "float", {std::cos(12345.0f * 0.001f)}},
        {"ViewPort_W", "float", {800}},
        {"ViewPort_H", "float", {600}},
        {"ViewPortSize", "float2", {800, 600}},
        {"RecViewPortSize", "float2", {1.0f / 800, 1.0f / 600}},
        {"CameraPosition", "float3", V3(p.eye)},
        {"CameraDirection", "float3", V3(p.Front())},
        {"CameraUp", "float3", V3(p.Up())},
        {"CameraRight", "float3", V3(p.Right())},
        {"CameraDistance", "float", {p.zFar - p.zNear}},
        {"CameraNear", "float", {p.zNear}},
        {"CameraFar", "float", {p.zFar}},
        {"CameraNear2", "float", {p.zNear * p.zNear}},
        {"CameraFar2", "float", {p.zFar * p.zFar}},
        {"CameraFov", "float", {p.fov}},
        {"CosCameraFov", "float", {std::cos(p.fov)}},
        {"SinCameraFov", "float", {std::sin(p.fov)}},
        {"CameraPositionInModel", "float3", V3(p.ToModel(p.eye, true))},
        {"CameraDirectionInModel", "float3", V3(p.ToModel(p.Front(), false))},
        {"CameraUpInModel", "float3", V3(p.ToModel(p.Up(), false))},
        {"CameraRightInModel", "float3", V3(p.ToModel(p.Right(), false))},
        {"BindBoxCenter", "float3", {1, 2, 0}},
        {"BindBoxSize", "float3", {4, 4, 4}},
        {"GlobalAmbient", "float4", C(0x80402010)},
        {"AlphaRef", "int", {255}},
        {"ColorFactor", "int", {float(int(0xFF336699))}},
        {"ClrAlphaRef", "float4", {0, 0, 1, 0}},
        {"ClrTextureFactor", "float4", C(0x11223344)},
        {"ClrColorFactor", "float4", C(0xFF336699)},
        {"MaterialAmbient", "float4", {0.5f, 0.6f, 0.7f, 0.8f}},
        {"MaterialDiffuse", "float4", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"MaterialSpecular", "float4", {0.9f, 0.8f, 0.7f, 0.6f}},
        {"MaterialEmissive", "float4", {0.05f, 0.15f, 0.25f, 0.35f}},
        {"MaterialPower", "float", {12}},
        {"FresnelAmount", "float", {0.3f}},
        {"UseDiffuse", "bool", {0}},
        {"FogStart", "float", {fogStart}},
        {"FogEnd", "float", {fogEnd}},
        {"FogRange", "float", {fogEnd - fogStart}},
        {"FogDensity", "float", {density}},
        {"FogColor", "float4", C(0xFF8040C0)},
        {"FogEnable", "bool", {1}},
        {"FogStartEnd", "float2", {fogStart, fogEnd}},
        {"FogStartRange", "float2", {fogStart, fogEnd - fogStart}},
        {"FogStartEndDensity", "float3", {fogStart, fogEnd, density}},
        {"FogStartRangeDensity", "float3", {fogStart, fogEnd - fogStart, density}},
        {"DepthFogStart", "float", {5}},
        {"DepthFogEnd", "float", {25}},
        {"DepthFogRange", "float", {20}},
        {"DepthFogDensity", "float", {0.75f}},
        {"DepthFogColor", "float4", C(0x40102030)},
        {"LightEnable", "bool", {1}},
        {"LightIntensity", "float4", {0.5f, 0.6f, 0.7f, 0.8f}},
        {"ScreenExp", "float", {-0.5f}},
        {"ScreenGray", "float", {0.25f}},
        {"ScreenNegative", "float", {1}},
        {"OutColorScale", "float", {1.5f}},
    };
    std::string text;
    // One declaration for each row, with the parameter named after its semantic: the first row
    // becomes "float4x4 pWorld : World;". The type decides how many values Read returns.
    for (const Row& r : rows)
        text += std::string(r.type) + " p" + r.semantic + " : " + r.semantic + ";\n";
    // Kept out of the rows because neither fits the float comparison: one needs exact bits, the
    // other has no fixed value.
    text += "int pTextureFactor : TextureFactor;\nfloat pRandom : Random;\n";
    REF<k3d::_Shader> s = FromText(p.dev, text);
    ID3DXEffect* e = s->m_pEffect;
    ASSERT_NE(e, nullptr);
    for (const Row& r : rows)
    {
        const std::string parameter = std::string("p") + r.semantic;
        // Apply is called directly with the parameter's name, with no technique begun, so what is
        // read back next comes from this one variable.
        Var(r.semantic)->Apply(&p.dev, e, parameter.c_str());
        ExpectNear(Read(e, parameter.c_str()), r.want, r.semantic);
    }
    Var("TextureFactor")->Apply(&p.dev, e, "pTextureFactor");
    int factor = 0;
    // Read as an integer because 0x11223344 needs more than a float's 24 bits: going through Read
    // would round it to 0x11223340.
    e->GetInt("pTextureFactor", &factor);
    EXPECT_EQ(DWORD(factor), 0x11223344u);
    // Several draws, since a single one could meet the range and the step by chance.
    for (int i = 0; i < 20; ++i)
    {
        Var("Random")->Apply(&p.dev, e, "pRandom");
        // Starts outside the allowed range, so a read that writes nothing fails the first check.
        float f = -1;
        e->GetFloat("pRandom", &f);
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        EXPECT_NEAR(f * 4095.0f, std::round(f * 4095.0f), 1e-2f) << "in steps of 1/4095";
    }
}

TEST(SystemVariables, StructuresReceiveTheMembersTheyDeclare)
{
    Prepared p;
    // A structure member is matched by its semantic, and the structures here may declare fewer
    // members than the variable can supply, as BlurInfo does with three blur values. Other has a
    // semantic that Fog does not supply, to show what happens to such a member.
    REF<k3d::_Shader> s = FromText(p.dev, R"(
struct FogInfo { bool Enable : Enable; bool RangeEnable : RangeEnable; int TableMode : TableMode;
  int VertexMode : VertexMode; float4 Color : Color; float Start : Start; float End : End; float Density : Density;
  float Range : Range; float2 StartRange : StartRange; float2 StartEnd : StartEnd;
  float3 StartRangeDensity : StartRangeDensity; float3 StartEndDensity : StartEndDensity; float Other : Other; };
FogInfo pFog : Fog;
struct DepthFogInfo { float4 Color : Color; float Start : Start; float End : End; float Density : Density; float Range : Range; };
DepthFogInfo pDepthFog : DepthFog;
struct MaterialInfo { float4 Diffuse : Diffuse; float4 Ambient : Ambient; float4 Specular : Specular;
  float4 Emissive : Emissive; float Power : Power; };
MaterialInfo pMaterial : Material;
struct WaterInfo { float WaterHeight : WaterHeight; float4 WaterColor : WaterColor; float WaterDensity : WaterDensity; };
WaterInfo pWater : Water;
struct BlurInfo { float MaxBlur : MaxBlur; float BlurNear : BlurNear; float ClearFar : ClearFar; };
BlurInfo pDepthBlur : DepthBlur;
)");
    ID3DXEffect* e = s->m_pEffect;
    ASSERT_NE(e, nullptr);
    const float other = 77;
    // Set before Apply, so that finding 77 afterwards proves the unmatched member was left as it
    // was.
    e->SetFloat("pFog.Other", other);
    // The water colour is expected to become zero. Starting from 9 shows that the zeros were
    // written and are not just the effect's initial value.
    const D3DXVECTOR4 water(9, 9, 9, 9);
    e->SetVector("pWater.WaterColor", &water);
    for (const char* name : {"Fog", "DepthFog", "Material", "Water", "DepthBlur"})
        Var(name)->Apply(&p.dev, e, (std::string("p") + name).c_str());
    struct Row
    {
        const char* member;
        std::vector<float> want;
    };
    // Each member is read back by its dotted name. Fog.Range is 40 - 2.5 = 37.5, and the combined
    // members repeat the same numbers in the order their names give.
    const Row rows[] = {
        {"pFog.Enable", {1}},
        {"pFog.RangeEnable", {1}},
        {"pFog.TableMode", {float(D3DFOG_LINEAR)}},
        {"pFog.VertexMode", {float(D3DFOG_EXP)}},
        {"pFog.Color", C(0xFF8040C0)},
        {"pFog.Start", {2.5f}},
        {"pFog.End", {40}},
        {"pFog.Density", {0.25f}},
        {"pFog.Range", {37.5f}},
        {"pFog.StartRange", {2.5f, 37.5f}},
        {"pFog.StartEnd", {2.5f, 40}},
        {"pFog.StartRangeDensity", {2.5f, 37.5f, 0.25f}},
        {"pFog.StartEndDensity", {2.5f, 40, 0.25f}},
        {"pFog.Other", {other}},
        {"pDepthFog.Color", C(0x40102030)},
        {"pDepthFog.Start", {5}},
        {"pDepthFog.End", {25}},
        {"pDepthFog.Density", {0.75f}},
        {"pDepthFog.Range", {20}},
        {"pMaterial.Diffuse", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"pMaterial.Ambient", {0.5f, 0.6f, 0.7f, 0.8f}},
        {"pMaterial.Specular", {0.9f, 0.8f, 0.7f, 0.6f}},
        {"pMaterial.Emissive", {0.05f, 0.15f, 0.25f, 0.35f}},
        {"pMaterial.Power", {12}},
        {"pWater.WaterHeight", {0}},
        {"pWater.WaterColor", {0, 0, 0, 0}},
        {"pWater.WaterDensity", {0}},
        {"pDepthBlur.MaxBlur", {1}},
        {"pDepthBlur.BlurNear", {2}},
        {"pDepthBlur.ClearFar", {5}},
    };
    for (const Row& r : rows)
        ExpectNear(Read(e, r.member), r.want, r.member);
}

TEST(SystemVariables, CameraAndProjectionValuesLeaveTheirParameterWithoutASource)
{
    // A device on which no camera or projection is set, unlike the Prepared fixture.
    BuiltDevice d;
    const char* names[] = {"CameraPosition",
                           "CameraDirection",
                           "CameraUp",
                           "CameraRight",
                           "CameraDistance",
                           "CameraNear",
                           "CameraFar",
                           "CameraNear2",
                           "CameraFar2",
                           "CameraFov",
                           "CosCameraFov",
                           "SinCameraFov",
                           "CameraPositionInModel",
                           "CameraDirectionInModel",
                           "CameraUpInModel",
                           "CameraRightInModel"};
    std::string text;
    // Even the scalar variables are declared as float3 with a default of 7, 8, 9, so a write to
    // any component, a zero included, would show.
    for (const char* n : names)
        text += std::string("float3 p") + n + " : " + n + " = {7, 8, 9};\n";
    REF<k3d::_Shader> s = FromText(d.device(), text);
    for (const char* n : names)
    {
        const std::string parameter = std::string("p") + n;
        Var(n)->Apply(&d.device(), s->m_pEffect, parameter.c_str());
        ExpectNear(Read(s->m_pEffect, parameter.c_str()), {7, 8, 9}, n);
    }
}

TEST(SystemVariables, TexturesAndTheirSizesComeFromTheStagesAndAnEmptyStageGivesTheDefault)
{
    BuiltDevice d;
    k3d::_Device& dev = d.device();
    // The factory starts with a reference of the test's own, released once the texture manager has
    // it. The pointer is still used afterwards to add files, which relies on the manager keeping
    // it alive.
    auto* factory = new k3dtest::MemoryFactory();
    dev.GetMgrTexture()->set_ResFactory(factory);
    factory->Release();
    k3dtest::DdsSpec flat;
    // Width and height differ so that swapping them shows up in the size rows.
    flat.width = 256;
    flat.height = 128;
    flat.mipCount = 1;
    k3dtest::DdsSpec cube;
    cube.width = cube.height = 64;
    cube.mipCount = 1;
    // These bits mark the file as a cube map, whose size is reported with three components instead
    // of two.
    cube.caps2 = 0xFE00;
    factory->Add("flat.dds", k3dtest::Dds(flat));
    factory->Add("cube.dds", k3dtest::Dds(cube));
    REF<k3d::_Texture> flatTexture =
        dev.GetMgrTexture()->LoadTexture("flat.dds", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    REF<k3d::_Texture> cubeTexture =
        dev.GetMgrTexture()->LoadTexture("cube.dds", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(flatTexture && cubeTexture);
    // Stages 1 and 2 and vertex texture 7 are filled; stage 0 and the others named below stay
    // empty on purpose.
    dev.set_Texture(1, flatTexture);
    dev.set_Texture(2, cubeTexture);
    dev.set_VSTexture(7, flatTexture);

    // pSize serves as the target for all the size variables in turn. Its own semantic does not
    // matter, because Apply writes to the parameter it is given by name.
    REF<k3d::_Shader> s = FromText(dev, "texture pTex0 : Texture0;\ntexture pTex1 : Texture1;\n"
                                        "texture pVTex7 : VertexTexture7;\ntexture pVTex6 : VertexTexture6;\n"
                                        "texture pTex15 : Texture15;\n"
                                        "float4 pSize : TextureSize0;\n");
    ID3DXEffect* e = s->m_pEffect;
    struct Row
    {
        const char* variable;
        std::vector<float> want;
    };
    // A flat texture leaves z and w at 0, and a cube map repeats its edge in x, y and z. An empty
    // stage gives 0 for the size and also for the reciprocal, so no division by zero reaches the
    // shader.
    const Row rows[] = {
        {"TextureSize1", {256, 128, 0, 0}},
        {"RecTextureSize1", {1.0f / 256, 1.0f / 128, 0, 0}},
        {"RecTextureSize2", {1.0f / 64, 1.0f / 64, 1.0f / 64, 0}},
        {"TextureSize2", {64, 64, 64, 0}},
        {"RecTextureSize0", {0, 0, 0, 0}},
        {"TextureSize15", {0, 0, 0, 0}},
        {"VertexTextureSize7", {256, 128, 0, 0}},
        {"RecVertexTextureSize7", {1.0f / 256, 1.0f / 128, 0, 0}},
        {"RecVertexTextureSize6", {0, 0, 0, 0}},
    };
    for (const Row& r : rows)
    {
        // Every row starts from 5s, so a row expecting zeros cannot pass on what the row before
        // left or on a variable that wrote nothing.
        const D3DXVECTOR4 stale(5, 5, 5, 5);
        e->SetVector("pSize", &stale);
        Var(r.variable)->Apply(&dev, e, "pSize");
        ExpectNear(Read(e, "pSize"), r.want, r.variable);
    }
    // GetTexture adds a reference, which is dropped at once to keep the counts balanced. The
    // returned pointer is for comparing; the device or the test's own references keep the texture
    // alive.
    auto bound = [e](const char* parameter)
    {
        IDirect3DBaseTexture9* t = nullptr;
        e->GetTexture(parameter, &t);
        if (t)
            t->Release();
        return t;
    };
    Var("Texture0")->Apply(&dev, e, "pTex0");
    Var("Texture1")->Apply(&dev, e, "pTex1");
    Var("VertexTexture7")->Apply(&dev, e, "pVTex7");
    Var("VertexTexture6")->Apply(&dev, e, "pVTex6");
    Var("Texture15")->Apply(&dev, e, "pTex15");
    // An empty stage does not leave the parameter at null: it receives the device's default
    // texture.
    EXPECT_EQ(bound("pTex0"), dev.GetDefaultTexture()) << "an empty stage";
    EXPECT_EQ(bound("pTex1"), flatTexture->GetD3DTexture());
    EXPECT_EQ(bound("pVTex7"), flatTexture->GetD3DTexture()) << "the device's vertex texture 7";
    EXPECT_EQ(bound("pVTex6"), dev.GetDefaultTexture());
    EXPECT_EQ(bound("pTex15"), dev.GetDefaultTexture());
    dev.set_Texture(1, nullptr);
    dev.set_Texture(2, nullptr);
    dev.set_VSTexture(7, nullptr);
}

TEST(SystemVariables, IndexedValuesReadTheirOwnSlot)
{
    BuiltDevice d;
    k3d::_Device& dev = d.device();
    // Each family is tried at an index other than 0, several at the last slot, so a variable that
    // ignored its index or stopped one short would read a different value.
    dev.set_TmpInt(3, 7);
    dev.set_TmpFloat(31, 0.125f);
    dev.set_TmpFloat(32, 9); // past the slots: ignored
    dev.m_ClipPlanes[5] = D3DXVECTOR4(1, 2, 3, 4);
    dev.m_ShadowParams[15] = D3DXVECTOR4(-1, -2, -3, -4);
    D3DXMATRIX texture;
    D3DXMatrixScaling(&texture, 2, 3, 4);
    dev.SetTextureTransform(texture, 9);
    // pVector and pMatrix have no semantic; they are plain targets for the clip plane, shadow
    // parameter and texture matrix variables applied below.
    REF<k3d::_Shader> s = FromText(dev, "int pInt : TmpInt3;\nfloat pFloat : TmpFloat31;\nfloat4 pVector;\n"
                                        "float4x4 pMatrix;\n");
    ID3DXEffect* e = s->m_pEffect;
    Var("TmpInt3")->Apply(&dev, e, "pInt");
    EXPECT_EQ(Read(e, "pInt"), std::vector<float>{7});
    // Writes the slot directly, past set_TmpInt, because the integer slots are stored as floats
    // and may hold a fraction. Rounding would give -3 and flooring also -3; the conversion has to
    // give -2.
    dev.m_fTmpInt[3] = -2.7f; // as a script leaves a float there
    Var("TmpInt3")->Apply(&dev, e, "pInt");
    EXPECT_EQ(Read(e, "pInt"), std::vector<float>{-2}) << "truncated toward zero";
    Var("TmpFloat31")->Apply(&dev, e, "pFloat");
    EXPECT_EQ(Read(e, "pFloat"), std::vector<float>{0.125f});
    // Reading past the last slot gives 0, and the 9 written there earlier has not been kept.
    EXPECT_EQ(dev.get_TmpFloat(32), 0.0f);
    Var("ClipPlane5")->Apply(&dev, e, "pVector");
    ExpectNear(Read(e, "pVector"), {1, 2, 3, 4}, "ClipPlane5");
    Var("ShadowParam15")->Apply(&dev, e, "pVector");
    ExpectNear(Read(e, "pVector"), {-1, -2, -3, -4}, "ShadowParam15");
    Var("TextureMatrix9")->Apply(&dev, e, "pMatrix");
    ExpectNear(Read(e, "pMatrix"), M(texture), "TextureMatrix9");
}

namespace
{
// Makes a light whose fields mostly depend on tag, so a value read back tells which light it came
// from. With tag 2 the range is 12, Attenuation1 is 2.5 and the red of the diffuse colour is 2.
D3DLIGHT9 MakeLight(D3DLIGHTTYPE type, float tag)
{
    D3DLIGHT9 l{};
    l.Type = type;
    l.Diffuse = {tag, 0.5f, 0.25f, 1};
    l.Specular = {0.1f, 0.2f, tag, 1};
    l.Ambient = {0.3f, tag, 0.1f, 1};
    l.Position = {tag, 2 * tag, 3};
    l.Direction = {0, -1, tag};
    l.Range = 10 + tag;
    l.Falloff = 1;
    l.Attenuation0 = tag;
    l.Attenuation1 = tag + 0.5f;
    l.Attenuation2 = tag + 0.75f;
    l.Theta = 0.2f;
    l.Phi = 0.4f;
    return l;
}

// The arrays differ in length from the number of lights that fill them, to show what happens to
// spare elements. SmallLight declares just two members, and LightInfo has a PositionInModel that
// LightInModel0 is expected to leave alone.
const char kLightStruct[] = R"(
struct LightInfo { float4 Diffuse : Diffuse; float3 Position : Position; float3 Direction : Direction;
  float3 PositionInModel : PositionInModel; float4 DiffuseRange : DiffuseRange; float RangePower : RangePower;
  float Attenuation1 : Attenuation1; int Type : Type; bool Enable : Enable; };
LightInfo pDirect[4] : DirectLights;
LightInfo pArray[8] : LightArray;
LightInfo pModel : LightInModel0;
struct SmallLight { float4 Diffuse : Diffuse; bool Enable : Enable; };
SmallLight pSmall[2] : PointLights;
SmallLight pSpot[3] : SpotLights;
float pAttenuation : LightAttenuation12;
)";
} // namespace

TEST(SystemVariables, LightsFillTheElementsTheyHaveAndTheMembersDeclared)
{
    Prepared p;
    k3d::_LightMgr& lights = p.dev.GetLightMgr();
    lights.Reset();
    // Clears each record as well, so that the slots not filled below hold empty lights with known
    // contents.
    for (auto& slot : lights.m_Slots)
        slot = {};
    // Slots: 0 point, 1 directional, 2 spot, 3 directional, 4 directional
    // but disabled.
    const D3DLIGHTTYPE types[] = {D3DLIGHT_POINT, D3DLIGHT_DIRECTIONAL, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL,
                                  D3DLIGHT_DIRECTIONAL};
    // The tag equals the loop index, and the checks below rely on light i landing in slot i.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(lights.AddLight(MakeLight(types[i], float(i))), 1);
    // Disabled by changing the slot itself, so Update has to run afterwards to count again. Three
    // directional lights were added and two remain counted.
    lights.m_Slots[4].enabled = 0;
    lights.Update(); // directions of directional lights normalised
    ASSERT_EQ(lights.m_nDirectionalLights, 2u);

    REF<k3d::_Shader> s = FromText(p.dev, kLightStruct);
    ID3DXEffect* e = s->m_pEffect;
    ASSERT_NE(e, nullptr);
    const D3DXVECTOR4 stale(-9, -9, -9, -9);
    // Marks all four elements beforehand, so that those without a light can be told from those
    // that were written.
    for (int i = 0; i < 4; ++i)
        e->SetVector(("pDirect[" + std::to_string(i) + "].Diffuse").c_str(), &stale);
    e->SetVector("pModel.PositionInModel", &stale);
    Var("DirectLights")->Apply(&p.dev, e, "pDirect");
    Var("LightArray")->Apply(&p.dev, e, "pArray");
    Var("LightInModel0")->Apply(&p.dev, e, "pModel");
    Var("PointLights")->Apply(&p.dev, e, "pSmall");
    Var("SpotLights")->Apply(&p.dev, e, "pSpot");
    Var("LightAttenuation12")->Apply(&p.dev, e, "pAttenuation");

    // Returns a copy of the record as it stands after Update. The expected directions are then the
    // normalised ones, not those MakeLight produced.
    auto light = [&](UINT slot) { return lights.m_Slots[slot].light; };
    // Directional lights: slots 1 and 3, enabled; elements 2 and 3 untouched.
    for (int el = 0; el < 2; ++el)
    {
        const std::string at = "pDirect[" + std::to_string(el) + "].";
        // The directional lights are packed into the array in slot order, with the point and spot
        // lights skipped: slot 1 goes to element 0 and slot 3 to element 1. Slot 4 is disabled and
        // takes no element.
        const D3DLIGHT9 l = light(el == 0 ? 1 : 3);
        ExpectNear(Read(e, (at + "Diffuse").c_str()), {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a},
                   at);
        ExpectNear(Read(e, (at + "Direction").c_str()), {l.Direction.x, l.Direction.y, l.Direction.z}, at);
        ExpectNear(Read(e, (at + "DiffuseRange").c_str()), {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Range},
                   at);
        ExpectNear(Read(e, (at + "RangePower").c_str()), {l.Range * l.Range}, at);
        EXPECT_EQ(Read(e, (at + "Type").c_str()), std::vector<float>{float(D3DLIGHT_DIRECTIONAL)});
        EXPECT_EQ(Read(e, (at + "Enable").c_str()), std::vector<float>{1});
    }
    // Two lights for four elements: the spare ones keep the -9 marks, so a shader cannot count on
    // them being cleared.
    for (int el = 2; el < 4; ++el)
        ExpectNear(Read(e, ("pDirect[" + std::to_string(el) + "].Diffuse").c_str()), {-9, -9, -9, -9},
                   "untouched");

    // Every record by number, disabled ones and empty slots too.
    for (int el = 0; el < 8; ++el)
    {
        const std::string at = "pArray[" + std::to_string(el) + "].";
        const D3DLIGHT9 l = light(UINT(el));
        ExpectNear(Read(e, (at + "Attenuation1").c_str()), {l.Attenuation1}, at);
        // LightArray does not pack, so the element number is the slot number. Enable is what tells
        // a usable light from the rest: slots 0 to 3 are on, 4 is disabled and 5 to 7 are empty.
        EXPECT_EQ(Read(e, (at + "Enable").c_str()), std::vector<float>{el < 4 ? 1.0f : 0.0f}) << at;
        EXPECT_EQ(Read(e, (at + "Type").c_str()), std::vector<float>{float(l.Type)}) << at;
    }

    // Light 0 in model space; its "...InModel" members are not set.
    const D3DLIGHT9 l0 = light(0);
    const D3DXVECTOR3 position(l0.Position.x, l0.Position.y, l0.Position.z),
        direction(l0.Direction.x, l0.Direction.y, l0.Direction.z);
    // The model-space values arrive in the ordinary Position and Direction members, the first
    // moved as a point and the second turned as a direction.
    ExpectNear(Read(e, "pModel.Position"), V3(p.ToModel(position, true)), "model position");
    ExpectNear(Read(e, "pModel.Direction"), V3(p.ToModel(direction, false)), "model direction");
    ExpectNear(Read(e, "pModel.PositionInModel"), {-9, -9, -9}, "not set");
    EXPECT_EQ(Read(e, "pModel.Enable"), std::vector<float>{1});

    // A structure of two members: the point light fills element 0 only.
    ExpectNear(Read(e, "pSmall[0].Diffuse"), {0, 0.5f, 0.25f, 1}, "point light");
    EXPECT_EQ(Read(e, "pSmall[1].Enable"), std::vector<float>{0});

    // The spot light of slot 2 fills element 0; the others get nothing.
    ExpectNear(Read(e, "pSpot[0].Diffuse"), {2, 0.5f, 0.25f, 1}, "spot light");
    EXPECT_EQ(Read(e, "pSpot[0].Enable"), std::vector<float>{1});
    EXPECT_EQ(Read(e, "pSpot[1].Enable"), std::vector<float>{0});

    // Coefficient 1 of light 2.
    EXPECT_EQ(Read(e, "pAttenuation"), std::vector<float>{light(2).Attenuation1});
}

TEST(SystemVariables, TheBonePaletteSendsAtMost256AndIdentitiesWhereItHasNoMatrix)
{
    BuiltDevice d;
    k3d::_Device& dev = d.device();
    REF<k3d::_Shader> s =
        FromText(dev, "float4x4 pBones[300] : BoneMatrix;\nfloat4x3 pSixty[60] : BoneMatrix;\n");
    ID3DXEffect* e = s->m_pEffect;
    ASSERT_NE(e, nullptr);
    // Matrix i moves by i along x, so the x translation read back from an element names the matrix
    // that was sent. The constant 1 and 2 in y and z set matrix 0 apart from the identity.
    std::vector<D3DXMATRIX> matrices(300);
    for (size_t i = 0; i < matrices.size(); ++i)
        D3DXMatrixTranslation(&matrices[i], float(i), 1, 2);
    // A scaling by 5, which no palette matrix or identity resembles, marks elements that were not
    // written.
    D3DXMATRIX stale;
    D3DXMatrixScaling(&stale, 5, 5, 5);
    const std::vector<D3DXMATRIX> stales(300, stale);
    // The translation x of element i, -1 for the stale matrix.
    auto sent = [e](int element)
    {
        D3DXMATRIX m;
        e->GetMatrix(("pBones[" + std::to_string(element) + "]").c_str(), &m);
        // The diagonal tells stale from written, since translations and identities both have 1
        // there. A result of 0 can mean matrix 0 or the identity, so where the difference matters
        // the whole matrix is compared.
        return m._11 == 5.0f ? -1.0f : m._41;
    };
    // Refills the whole array with the stale matrix before each send, so every case is judged
    // without leftovers from the one before.
    auto apply = [&](const char* name)
    {
        e->SetMatrixArray("pBones", stales.data(), 300);
        Var(name)->Apply(&dev, e, "pBones");
    };

    // The palette has more entries than can be sent: 255 is the last element written, and 256
    // keeps its mark although a matrix exists for it.
    dev.set_BonePalette(300, matrices.data(), 300, nullptr, nullptr);
    apply("BoneMatrix");
    EXPECT_EQ(sent(0), 0.0f);
    EXPECT_EQ(sent(255), 255.0f);
    EXPECT_EQ(sent(256), -1.0f) << "no more than 256";

    // Entry i takes matrix indices[i]. The palette is told of 4 matrices, so index 9 is out of
    // range even though the vector behind it holds 300. The palette's own count is the limit.
    const uint32_t indices[] = {3, 1, 9, 0};
    dev.set_BonePalette(4, matrices.data(), 4, indices, nullptr);
    apply("BoneMatrixPointer");
    EXPECT_EQ(sent(0), 3.0f);
    EXPECT_EQ(sent(1), 1.0f);
    EXPECT_EQ(sent(2), 0.0f) << "an index past the matrices sends the identity";
    D3DXMATRIX second;
    e->GetMatrix("pBones[2]", &second);
    // Compared in full, because matrix 0 would also give an x translation of 0.
    EXPECT_EQ(second, D3DXMATRIX(K3Matrix4::IDENTITY));
    EXPECT_EQ(sent(3), 0.0f);
    EXPECT_EQ(sent(4), -1.0f);

    // More entries than matrices without an index array: the rest are
    // identities too.
    dev.set_BonePalette(6, matrices.data(), 4, nullptr, nullptr);
    apply("BoneMatrix");
    EXPECT_EQ(sent(3), 3.0f);
    EXPECT_EQ(sent(5), 0.0f);
    EXPECT_EQ(sent(6), -1.0f);

    // A palette can also be given as pointers to separate matrices, with no base array and no
    // indices. Element 0 then holds matrix 7 and element 1 matrix 8.
    const D3DXMATRIX* pointers[] = {&matrices[7], &matrices[8]};
    dev.set_BonePalette(2, nullptr, 0, nullptr, pointers);
    apply("BoneMatrix");
    EXPECT_EQ(sent(0), 7.0f);
    EXPECT_EQ(sent(1), 8.0f);
    EXPECT_EQ(sent(2), -1.0f);

    // Five entries with no source at all still send five identities, so the vertices are not moved
    // by stale bones. The count, not the source, decides how many elements are written.
    dev.set_BonePalette(5, nullptr, 0, nullptr, nullptr);
    apply("BoneMatrix");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sent(i), 0.0f) << "identity " << i;
    EXPECT_EQ(sent(5), -1.0f);
    // A count of 0 writes nothing, not even an identity in the first element.
    dev.set_BonePalette(0, nullptr, 0, nullptr, nullptr);
    apply("BoneMatrix");
    EXPECT_EQ(sent(0), -1.0f) << "none for 0";

    // A variant of 60 bones receives 60 of a 256 palette.
    dev.set_BonePalette(256, matrices.data(), 300, nullptr, nullptr);
    // The parameter's own length limits the send too: 256 entries into an array of 60 succeed and
    // fill it to its last element. The type is float4x3 here, so the smaller matrix form is
    // covered as well.
    EXPECT_EQ(Var("BoneMatrix")->Apply(&dev, e, "pSixty"), D3D_OK);
    D3DXMATRIX last;
    e->GetMatrix("pSixty[59]", &last);
    EXPECT_EQ(last._41, 59.0f);
    dev.set_BonePalette(0, nullptr, 0, nullptr, nullptr);
}

TEST(SystemVariables, DerivedMatricesAreComputedOnlyWhenTheirMatricesChange)
{
    Prepared p;
    // The pixel stage names them, so that the technique uses them.
    REF<k3d::_Shader> s =
        FromText(p.dev, "float4x4 pInv : WorldInverse;\nfloat4x4 pWv : WorldView;\n"
                        "float4x4 pWvp : WorldViewProjection;\nfloat4x4 pProjInv : ProjectionInverse;\n"
                        "glsl { void ps2() { color0 = pInv[0] + pWv[0] + pWvp[0] + pProjInv[0]; } }\n"
                        "technique U { pass { PixelShader = compile ps_3_0 ps2(); } }");
    k3d::_Technique* t = s->get_Technique("U");
    ASSERT_NE(t, nullptr);
    // Begin is what applies the variables a technique uses, so all four have to be in its list or
    // the counters below would prove nothing.
    ASSERT_EQ(t->m_UsedVariable.m_Vars.size(), 4u);
    k3d::_StateMachine& sm = p.sm;
    // One begin and end of the technique, with no drawing. Begin returns the number of passes and
    // applies the four variables on the way.
    auto start = [&]
    {
        ASSERT_EQ(t->Begin(&p.dev), 1u);
        t->End(&p.dev);
    };
    start();
    // Taken after the first run, so that the checks below compare differences and do not depend on
    // how often the setup computed something.
    const uint32_t inverse = sm.m_nInverseWorldComputed, product = sm.m_nWorldViewProjectionComputed,
                   projection = sm.m_nInverseProjectionComputed;
    const std::vector<float> before = Read(s->m_pEffect, "pInv"), wvBefore = Read(s->m_pEffect, "pWv"),
                             wvpBefore = Read(s->m_pEffect, "pWvp");
    start();
    EXPECT_EQ(sm.m_nInverseWorldComputed, inverse) << "nothing moved: the cached inverse";
    EXPECT_EQ(sm.m_nWorldViewProjectionComputed, product);
    EXPECT_EQ(sm.m_nInverseProjectionComputed, projection);

    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 0, 4, 0);
    // Setting the world matrix makes its inverse and the products containing it out of date, while
    // the projection's inverse stays valid.
    p.dev.set_WorldMatrix(K3Matrix4(moved));
    start();
    // Exactly one more for each: the next run computes the inverse and the product once.
    EXPECT_EQ(sm.m_nInverseWorldComputed, inverse + 1);
    EXPECT_EQ(sm.m_nWorldViewProjectionComputed, product + 1);
    EXPECT_EQ(sm.m_nInverseProjectionComputed, projection) << "the projection did not move";
    // The counters alone would not show that the new results reached the effect, so the parameters
    // are compared with what they held before the move.
    EXPECT_NE(Read(s->m_pEffect, "pInv"), before);
    EXPECT_NE(Read(s->m_pEffect, "pWv"), wvBefore);
    EXPECT_NE(Read(s->m_pEffect, "pWvp"), wvpBefore);
    // The inverse of a move by (0, 4, 0) is a move by (0, -4, 0). This shows that the new value is
    // also correct, not merely different.
    ExpectNear(Read(s->m_pEffect, "pInv"), M(p.Inverse(moved)), "the new inverse");
}
