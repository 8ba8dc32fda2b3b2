#pragma once
// Automatic variables made by the tests: a variable that writes what a
// function gives (and counts its calls), and a scope that registers one in
// the process-wide table, putting back what stood under that name before.
#include <functional>
#include <string>
#include <utility>

#include "k3dautovar.h"

namespace k3dtest
{
class FunctionVar : public k3d::_ShaderAutoVar
{
public:
    using Write = std::function<HRESULT(k3d::_Device*, ID3DXEffect*, D3DXHANDLE)>;
    FunctionVar(const char* name, Write write) : _ShaderAutoVar(name, "test"), m_write(std::move(write)) {}
    HRESULT Apply(k3d::_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        ++applied;
        return m_write ? m_write(device, effect, parameter) : S_OK;
    }
    int RefCount() const { return m_refCount.load(); }
    int applied = 0;

private:
    Write m_write;
};

// An effect whose technique binds 20 system variables, the light
// structures and a 60-bone palette among them.
inline constexpr char kTwentyVariables[] = R"(
float4x4 World : World;
float4x4 Wvp : WorldViewProjection;
float4x4 WorldInv : WorldInverse;
float4x4 ViewProj : ViewProjection;
float3 Eye : CameraPosition;
float4 MatDiffuse : MaterialDiffuse;
float4 MatAmbient : MaterialAmbient;
float4 MatSpecular : MaterialSpecular;
float MatPower : MaterialPower;
float4 Ambient : GlobalAmbient;
struct FogInfo { float4 Color : Color; float Start : Start; float End : End; };
FogInfo Fog : Fog;
struct Light { float4 Diffuse : Diffuse; float4 Specular : Specular; float3 Position : Position;
  float3 Direction : Direction; float Range : Range; bool Enable : Enable; };
Light Directs[4] : DirectLights;
Light Points[4] : PointLights;
float4x3 Bones[60] : BoneMatrix;
float Seconds : Time;
texture Diffuse0 : Texture0;
sampler2D Map = sampler_state { Texture = <Diffuse0>; };
float Extra : TmpFloat0;
float4 Factor : ClrColorFactor;
float Tween : Slerp;
bool UseColour : UseDiffuse;
vertex_input float3 Pos : POSITION;
vertex_input float4 Index : BLENDINDICES;
glsl {
varying vec4 v;
void vs()
{
    vec3 p = Bones[int(Index.x)] * vec4(Pos, 1.0);
    gl_Position = Wvp * vec4(p, 1.0) + ViewProj * (World * WorldInv * vec4(Eye, Tween));
    v = Directs[0].Diffuse + Points[1].Specular + vec4(Directs[2].Position + Points[3].Direction, Directs[1].Range);
}
void ps()
{
    vec4 c = texture(Map, v.xy) * MatDiffuse + MatAmbient * Ambient + MatSpecular * MatPower + Factor;
    c += Fog.Color * (Fog.End - Fog.Start) + vec4(Seconds + Extra);
    color0 = UseColour && Directs[3].Enable ? c : v;
}
}
technique Main { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
)";

// The variable stands in the table under its name while the scope lives;
// what stood there before is held meanwhile and put back.
class ScopedAutoVar
{
public:
    explicit ScopedAutoVar(k3d::_ShaderAutoVar* var) : m_name(static_cast<const char*>(var->m_Name))
    {
        auto& table = k3d::g_MgrEffectAutoVar;
        m_previous = table.FindAutoData(m_name.c_str());
        if (m_previous)
            m_previous->AddRef();
        table.PushAutoData(var);
    }
    ~ScopedAutoVar()
    {
        auto& table = k3d::g_MgrEffectAutoVar;
        if (m_previous)
        {
            table.PushAutoData(m_previous);
            m_previous->Release();
        }
        else
            table.DeleteAutoData(m_name.c_str());
    }
    ScopedAutoVar(const ScopedAutoVar&) = delete;
    ScopedAutoVar& operator=(const ScopedAutoVar&) = delete;

private:
    std::string m_name;
    k3d::_ShaderAutoVar* m_previous = nullptr; // one reference held meanwhile
};
} // namespace k3dtest
