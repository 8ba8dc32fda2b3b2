// The engine's 469 system automatic variables: each reads a piece of the
// device's state (matrices, camera, viewport, time, material, render
// states, fog, lights, bone palette, texture stages, clip planes, shadow
// and post-processing values, temporary values) and writes it into the
// parameter whose semantic is its name.
//
// The variables are described by tables below, in registration order: a
// name (or a format for an indexed family), a description, and the class
// that makes the value. Every variable is its own class (a template over
// the function that reads its value), each indexed family one class with
// its index.
//
// A variable whose source is missing (no camera, no eye projection) leaves
// its parameter as it is. Evaluation allocates nothing: values are built
// on the stack (the bone palette in its scratch array) and the derived
// matrices come from the state machine's change-counted caches.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "k3dautovar.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dtexture.h"
#include "winmsgbox.h"
#include "winprocess.h"

namespace k3d
{
namespace
{
// ---- values and how they are sent ----

struct F2
{
    // Wrapped in a type of its own so that Send can tell two floats from three and pass the right
    // count.
    float v[2];
};
// Three floats go out as a float array, because SetVector takes a four-component vector.
struct F3
{
    float v[3];
};
// BOOL is a plain int in Windows, so without this wrapper a flag would pick the int overload of
// Send and go out through SetInt.
struct Bool
{
    BOOL value;
};

// The Send overloads map a value's C++ type to the effect call that writes it. The variable
// templates and member tables rely on this: the type they produce alone decides the call, so a new
// value type needs its own overload here.
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, const D3DXMATRIX& m)
{
    return e->SetMatrix(h, &m);
}
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, float f)
{
    return e->SetFloat(h, f);
}
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, const F2& v)
{
    return e->SetFloatArray(h, v.v, 2);
}
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, const F3& v)
{
    return e->SetFloatArray(h, v.v, 3);
}
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, const D3DXVECTOR4& v)
{
    return e->SetVector(h, &v);
}
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, Bool b)
{
    return e->SetBool(h, b.value);
}
HRESULT Send(ID3DXEffect* e, D3DXHANDLE h, int i)
{
    return e->SetInt(h, i);
}

F3 Vec(const D3DVECTOR& v)
{
    return {{v.x, v.y, v.z}};
}
// Transforms with w = 1 and divides by the resulting w, so the matrix's translation counts. Use it
// for positions; Direction is for vectors.
F3 Point(const D3DVECTOR& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out, in(v.x, v.y, v.z);
    D3DXVec3TransformCoord(&out, &in, &m);
    return {{out.x, out.y, out.z}};
}
// Applies only the rotation and scale part, so translation has no effect. The result is not
// normalised: a matrix that scales by 2 doubles the length.
F3 Direction(const D3DVECTOR& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out, in(v.x, v.y, v.z);
    D3DXVec3TransformNormal(&out, &in, &m);
    return {{out.x, out.y, out.z}};
}

// An ARGB word as (red, green, blue, alpha), each / 255.
D3DXVECTOR4 Colour(DWORD c)
{
    // The word 0x80FF0000 becomes (1, 0, 0, 0.502), since 128 / 255 is about 0.502.
    constexpr float k = 1.0f / 255.0f;
    return D3DXVECTOR4(float((c >> 16) & 255) * k, float((c >> 8) & 255) * k, float(c & 255) * k,
                       float(c >> 24) * k);
}
// Float colours, as in materials and lights, are already in the r, g, b, a order of the vector, so
// nothing is scaled or clamped.
D3DXVECTOR4 Colour(const D3DCOLORVALUE& c)
{
    return D3DXVECTOR4(c.r, c.g, c.b, c.a);
}

_StateMachine& SM(_Device& d)
{
    // Dereferenced without a test: variables may be applied only on a device that has its state
    // machine.
    return *d.GetStateMachine();
}
// The value the render-state block last recorded.
DWORD State(_Device& d, D3DRENDERSTATETYPE s)
{
    // Reads the engine's own record instead of asking Direct3D, so the value is as current as that
    // record.
    return d.GetStateMgr()->m_RenderState.GetRecord(s).value;
}
// Direct3D keeps fog start, end and density as float bits.
float StateFloat(_Device& d, D3DRENDERSTATETYPE s)
{
    const DWORD bits = State(d, s);
    float f;
    // Copies the bits rather than converting the number: 0x3F800000 reads as 1.0, where a cast
    // would give 1065353216.
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- the variable classes ----

// A value that one function of the device gives; false leaves the
// parameter as it is.
template <class T, auto Get> class ValueVar final : public _ShaderAutoVar
{
public:
    // Reads the value on the stack and sends it. S_FALSE for a missing source is still a success
    // code, so SUCCEEDED holds although nothing was written.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        // Starts uninitialised, so a Get function that returns true must have filled it
        // completely.
        T value;
        if (!Get(*device, value))
            return S_FALSE;
        return Send(effect, parameter, value);
    }
};

// One value of an indexed family (a stage, a light, a temporary value).
template <class T, auto Get> class IndexedVar final : public _ShaderAutoVar
{
public:
    // The index is fixed when the variable is registered; Apply hands it to Get unchecked, so the
    // registration loops must stay within the arrays that Get reads.
    explicit IndexedVar(int index) : m_nIndex(index) {}
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        T value;
        if (!Get(*device, m_nIndex, value))
            return S_FALSE;
        return Send(effect, parameter, value);
    }

private:
    int m_nIndex;
};

// The texture of a sampler: pixel stages below 16, the device's vertex
// textures from 257 on.
_Texture* SamplerTexture(_Device& d, int sampler)
{
    VIUnknown* held = nullptr;
    // Sampler 5 is pixel stage 5, and sampler 260 is vertex slot 260 - 257 = 3. Numbers outside
    // both ranges, 256 among them, leave the pointer null.
    if (sampler >= 0 && sampler < 16)
        held = SM(d).get_Texture(UINT(sampler));
    else if (sampler >= int(D3DVERTEXTEXTURESAMPLER0) && sampler < int(D3DVERTEXTEXTURESAMPLER0) + 8)
        held = SM(d).get_VertexTexture(UINT(sampler) - D3DVERTEXTEXTURESAMPLER0);
    // The device's slots hold the textures set_Texture bound.
    return static_cast<_Texture*>(held);
}

// The sampler's texture made sure of, with a reference for the caller; null
// when the slot is empty or its texture has no Direct3D texture.
IDirect3DBaseTexture9* HeldTexture(_Device& d, int sampler)
{
    _Texture* texture = SamplerTexture(d, sampler);
    if (!texture)
        return nullptr;
    // Runs before the Direct3D texture is asked for, so that the texture can first bring its
    // device objects back.
    texture->RestoreObjects();
    return texture->HoldD3DTexture();
}

class TextureVar final : public _ShaderAutoVar
{
public:
    explicit TextureVar(int sampler) : m_nSampler(sampler) {}
    // Sends the slot's texture, or the device's default texture when there is none. Unlike a
    // ValueVar without a source it still writes, so the parameter does not keep the texture of an
    // earlier draw.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        if (IDirect3DBaseTexture9* texture = HeldTexture(*device, m_nSampler))
        {
            const HRESULT hr = effect->SetTexture(parameter, texture);
            // Gives back the reference HeldTexture took, whether or not SetTexture succeeded.
            texture->Release();
            return hr;
        }
        return effect->SetTexture(parameter, device->GetDefaultTexture());
    }

private:
    int m_nSampler;
};

// The size of mip level 0 of a sampler's texture, or its reciprocal.
class TextureSizeVar final : public _ShaderAutoVar
{
public:
    // The kind comes first and the sampler second, both plain ints; the Size factory below passes
    // them in this order.
    TextureSizeVar(int reciprocal, int sampler) : m_nKind(reciprocal), m_nSampler(sampler) {}
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        // Remains zero for an empty slot, a failed description or another resource type, and is
        // then sent as (0, 0, 0, 0).
        D3DXVECTOR4 v(0, 0, 0, 0);
        if (IDirect3DBaseTexture9* texture = HeldTexture(*device, m_nSampler))
        {
            D3DSURFACE_DESC surface{};
            D3DVOLUME_DESC volume{};
            switch (texture->GetType())
            {
            case D3DRTYPE_TEXTURE:
                if (SUCCEEDED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &surface)))
                    v = D3DXVECTOR4(float(surface.Width), float(surface.Height), 0, 0);
                break;
            case D3DRTYPE_VOLUMETEXTURE:
                if (SUCCEEDED(static_cast<IDirect3DVolumeTexture9*>(texture)->GetLevelDesc(0, &volume)))
                    v = D3DXVECTOR4(float(volume.Width), float(volume.Height), float(volume.Depth), 0);
                break;
            case D3DRTYPE_CUBETEXTURE:
                // A cube face is square, so its edge length fills all three components.
                if (SUCCEEDED(static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &surface)))
                    v = D3DXVECTOR4(float(surface.Width), float(surface.Width), float(surface.Width), 0);
                break;
            default:
                break;
            }
            texture->Release();
        }
        // Inverts only the parts that are set, so unused parts stay 0 instead of dividing by zero.
        // A 512 by 256 texture gives (512, 256, 0, 0), and as reciprocal (0.001953125, 0.00390625,
        // 0, 0).
        if (m_nKind)
            for (float* c : {&v.x, &v.y, &v.z, &v.w})
                if (*c != 0.0f)
                    *c = 1.0f / *c;
        return effect->SetVector(parameter, &v);
    }

private:
    int m_nKind; // 0 the size, 1 its reciprocal
    int m_nSampler;
};

// ---- lights ----

// Light n: the light manager's record below 16, else the Direct3D device's
// own light (never enabled for the structures).
struct LightRecord
{
    // Zeroed at the start, because Light does not look at the result of GetLight.
    D3DLIGHT9 light{};
    BOOL enabled = FALSE;
};
// Returns a copy, so callers may keep pointers into their own record while sending it. Beyond the
// manager's slots the enable flag stays FALSE, and without a Direct3D device the light stays all
// zero.
LightRecord Light(_Device& d, UINT n)
{
    LightRecord r;
    if (n < _LightMgr::kSlots)
    {
        r.light = d.GetLightMgr().m_Slots[n].light;
        r.enabled = d.GetLightMgr().m_Slots[n].enabled ? TRUE : FALSE;
    }
    else if (IDirect3DDevice9* d3d = d.GetD3DDevice())
        d3d->GetLight(n, &r.light);
    return r;
}

// One light as a structure receives it.
struct LightValues
{
    // Points at the caller's light, which must therefore outlive these values; the callers here
    // send them before their record goes out of scope.
    const D3DLIGHT9* light;
    BOOL enable;
    F3 position, direction;
    // Filled for each light, whatever space position and direction are in.
    F3 positionInModel, directionInModel;
};

// Gathers a light in both spaces. With inModel set, the plain position and direction are replaced
// by their model-space forms, so one member table serves "Light%d" and "LightInModel%d" alike.
LightValues MakeLight(_Device& d, const D3DLIGHT9& light, BOOL enable, bool inModel)
{
    // The inverse world matrix takes world-space lights into the space of the model being drawn,
    // so the result depends on the world matrix at the time of the call.
    const K3Matrix4& toModel = SM(d).GetInverseWorld();
    // Initialised by position: the order here must follow the member order of LightValues.
    LightValues v{&light,
                  enable,
                  Vec(light.Position),
                  Vec(light.Direction),
                  Point(light.Position, toModel),
                  Direction(light.Direction, toModel)};
    if (inModel)
    {
        v.position = v.positionInModel;
        v.direction = v.directionInModel;
    }
    return v;
}

struct LightMember
{
    const char* semantic;
    // The table's lambdas capture nothing, so they convert to plain function pointers and the
    // table can be constexpr.
    HRESULT (*send)(ID3DXEffect*, D3DXHANDLE, const LightValues&);
    bool modelSpace = false; // one of the two "...InModel" members
};

// Pairs each semantic a light structure may use with the code that sends it. Because Send chooses
// by type, a changed expression type in a row also changes the effect call.
constexpr LightMember kLightMembers[] = {
    {"Ambient",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, Colour(v.light->Ambient)); }},
    {"Diffuse",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, Colour(v.light->Diffuse)); }},
    {"DiffuseRange",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v)
     {
         // Packs the range into w in place of the diffuse alpha, so colour and range share one
         // vector.
         const D3DCOLORVALUE& c = v.light->Diffuse;
         return Send(e, h, D3DXVECTOR4(c.r, c.g, c.b, v.light->Range));
     }},
    {"DiffuseRangePower",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v)
     {
         // As DiffuseRange, but with the range squared: a range of 10 arrives as 100 in w.
         const D3DCOLORVALUE& c = v.light->Diffuse;
         return Send(e, h, D3DXVECTOR4(c.r, c.g, c.b, v.light->Range * v.light->Range));
     }},
    {"Specular", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v)
     { return Send(e, h, Colour(v.light->Specular)); }},
    {"Position", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.position); }},
    {"Direction", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.direction); }},
    {"PositionInModel",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.positionInModel); }, true},
    {"DirectionInModel",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.directionInModel); }, true},
    {"Falloff",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Falloff); }},
    {"Range", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Range); }},
    {"RangePower", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v)
     { return Send(e, h, v.light->Range * v.light->Range); }},
    {"Attenuation0",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Attenuation0); }},
    {"Attenuation1",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Attenuation1); }},
    {"Attenuation2",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Attenuation2); }},
    {"Theta", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Theta); }},
    {"Phi", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, v.light->Phi); }},
    {"Type",
     [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, int(v.light->Type)); }},
    {"Enable", [](ID3DXEffect* e, D3DXHANDLE h, const LightValues& v) { return Send(e, h, Bool{v.enable}); }},
};

// Each member the structure declares, found by its semantic, in table order.
void SendLight(ID3DXEffect* effect, D3DXHANDLE structure, const LightValues& v, bool inModel)
{
    // Walks the table rather than the structure, so an effect may declare any subset of the
    // members, and semantics the table does not know are left untouched.
    for (const LightMember& m : kLightMembers)
    {
        // A "LightInModel%d" structure already gets model-space values in Position and Direction,
        // so its "...InModel" members are not written.
        if (inModel && m.modelSpace)
            continue;
        if (D3DXHANDLE member = effect->GetParameterBySemantic(structure, m.semantic))
            m.send(effect, member, v);
    }
}

// Gives 0 for a failed description and for a parameter that is not an array, so the loops over
// lights then do nothing.
UINT ElementCount(ID3DXEffect* effect, D3DXHANDLE parameter)
{
    D3DXPARAMETER_DESC desc{};
    return SUCCEEDED(effect->GetParameterDesc(parameter, &desc)) ? desc.Elements : 0;
}

// "Light%d" and "LightInModel%d": light n as one structure.
template <bool InModel> class LightVar final : public _ShaderAutoVar
{
public:
    explicit LightVar(int light) : m_nLight(light) {}
    // Sends the light whether or not it is enabled; the structure's Enable member carries the
    // flag. The result is S_OK even if a member could not be set.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        const LightRecord r = Light(*device, UINT(m_nLight));
        SendLight(effect, parameter, MakeLight(*device, r.light, r.enabled, InModel), InModel);
        return S_OK;
    }

private:
    int m_nLight;
};

// "LightArray": element e is light e, with its own enable flag.
class LightArrayVar final : public _ShaderAutoVar
{
public:
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        const UINT count = ElementCount(effect, parameter);
        // Follows the length of the parameter, not the number of lights in use. Disabled lights
        // are sent with Enable false, and elements past the manager's slots come from Direct3D's
        // own lights through Light.
        for (UINT e = 0; e < count; ++e)
            if (D3DXHANDLE element = effect->GetParameterElement(parameter, e))
            {
                const LightRecord r = Light(*device, e);
                SendLight(effect, element, MakeLight(*device, r.light, r.enabled, false), false);
            }
        return S_OK;
    }
};

// "DirectLights", "PointLights", "SpotLights": the enabled lights of one
// type, as many as both the list and the parameter have.
template <D3DLIGHTTYPE Type> class LightListVar final : public _ShaderAutoVar
{
public:
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        const _LightMgr& lights = device->GetLightMgr();
        // Type is a template argument, so list and length are chosen for the whole class. Both
        // selections must name the same light type, as one bounds the other.
        const UINT* list = Type == D3DLIGHT_DIRECTIONAL ? lights.m_DirectionalLights
                           : Type == D3DLIGHT_POINT     ? lights.m_PointLights
                                                        : lights.m_SpotLights;
        const UINT length = Type == D3DLIGHT_DIRECTIONAL ? lights.m_nDirectionalLights
                            : Type == D3DLIGHT_POINT     ? lights.m_nPointLights
                                                         : lights.m_nSpotLights;
        // Three limits apply: the parameter's elements, the enabled lights of this type and the
        // slot count. With 4 elements and 2 lights, only elements 0 and 1 are written; the others
        // keep what they held.
        const UINT count = std::min({ElementCount(effect, parameter), length, _LightMgr::kSlots});
        // List entries are slot numbers, and the modulo keeps each one inside m_Slots. TRUE is
        // passed because the lists hold enabled lights only.
        for (UINT e = 0; e < count; ++e)
            if (D3DXHANDLE element = effect->GetParameterElement(parameter, e))
                SendLight(effect, element,
                          MakeLight(*device, lights.m_Slots[list[e] % _LightMgr::kSlots].light, TRUE, false),
                          false);
        return S_OK;
    }
};

// "LightAttenuation%d%d": coefficient c (0, 1, 2) of light n.
class AttenuationVar final : public _ShaderAutoVar
{
public:
    AttenuationVar(int coefficient, int light) : m_nCoefficient(coefficient), m_nLight(light) {}
    // Picks one of three coefficients from the light's record; a coefficient other than 0, 1 or 2
    // would send 0.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        const D3DLIGHT9 l = Light(*device, UINT(m_nLight)).light;
        const float v = m_nCoefficient == 0   ? l.Attenuation0
                        : m_nCoefficient == 1 ? l.Attenuation1
                        : m_nCoefficient == 2 ? l.Attenuation2
                                              : 0.0f;
        return effect->SetFloat(parameter, v);
    }

private:
    int m_nCoefficient;
    int m_nLight;
};

// ---- structures of device values ----

struct Member
{
    const char* semantic;
    // Takes the device instead of a prepared record, so each member reads its own source, and only
    // when the effect declares it.
    HRESULT (*send)(_Device&, ID3DXEffect*, D3DXHANDLE);
};

// The table is a template argument by reference, which gives each table its own class and lets the
// loop know its length. Such a table needs static storage, as the constexpr arrays below have.
template <const auto& Members> class StructVar final : public _ShaderAutoVar
{
public:
    // Members the effect's structure lacks are skipped, and the results of the single sends are
    // dropped.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        for (const Member& m : Members)
            if (D3DXHANDLE member = effect->GetParameterBySemantic(parameter, m.semantic))
                m.send(*device, effect, member);
        return S_OK;
    }
};

// This helper and the two after it serve both the fog structure and the separate fog variables, so
// both decode the render state's float bits the same way.
float FogStart(_Device& d)
{
    return StateFloat(d, D3DRS_FOGSTART);
}
float FogEnd(_Device& d)
{
    return StateFloat(d, D3DRS_FOGEND);
}
float FogDensity(_Device& d)
{
    return StateFloat(d, D3DRS_FOGDENSITY);
}

// The structure behind "Fog", read from the recorded fog render states. Range is derived as end
// minus start, since Direct3D has no such state.
constexpr Member kFog[] = {
    {"Enable", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h)
     { return Send(e, h, Bool{BOOL(State(d, D3DRS_FOGENABLE))}); }},
    {"RangeEnable", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h)
     { return Send(e, h, Bool{BOOL(State(d, D3DRS_RANGEFOGENABLE))}); }},
    {"TableMode",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, int(State(d, D3DRS_FOGTABLEMODE))); }},
    {"VertexMode",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, int(State(d, D3DRS_FOGVERTEXMODE))); }},
    {"Color",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, Colour(State(d, D3DRS_FOGCOLOR))); }},
    {"Start", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, FogStart(d)); }},
    {"End", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, FogEnd(d)); }},
    {"Density", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, FogDensity(d)); }},
    {"Range", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, FogEnd(d) - FogStart(d)); }},
    {"StartRange",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) {
         // With fog from 100 to 400 this sends (100, 300), while StartEnd sends (100, 400).
         return Send(e, h, F2{{FogStart(d), FogEnd(d) - FogStart(d)}});
     }},
    {"StartEnd",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) {
         return Send(e, h, F2{{FogStart(d), FogEnd(d)}});
     }},
    {"StartRangeDensity",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) {
         // The second part is the range here; StartEndDensity puts the end distance in the same
         // place.
         return Send(e, h, F3{{FogStart(d), FogEnd(d) - FogStart(d), FogDensity(d)}});
     }},
    {"StartEndDensity",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) {
         return Send(e, h, F3{{FogStart(d), FogEnd(d), FogDensity(d)}});
     }},
};

// Reads the device's own depth fog fields, which are real floats and need no bit decoding as the
// render states do. Only the colour is an ARGB word and goes through Colour.
constexpr Member kDepthFog[] = {
    {"Color",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, Colour(d.m_dwDepthFogColor)); }},
    {"Start", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fDepthFogStart); }},
    {"End", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fDepthFogEnd); }},
    {"Density", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fDepthFogDensity); }},
    {"Range", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h)
     { return Send(e, h, d.m_fDepthFogEnd - d.m_fDepthFogStart); }},
};

// The material colours are float values, so they take the Colour overload that leaves them
// unscaled.
constexpr Member kMaterial[] = {
    {"Diffuse",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, Colour(SM(d).m_Material.Diffuse)); }},
    {"Ambient",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, Colour(SM(d).m_Material.Ambient)); }},
    {"Specular",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, Colour(SM(d).m_Material.Specular)); }},
    {"Emissive",
     [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, Colour(SM(d).m_Material.Emissive)); }},
    {"Power", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, SM(d).m_Material.Power); }},
};

// No device state describes water: its colour is (0, 0, 0, 0).
constexpr Member kWater[] = {
    {"WaterHeight", [](_Device&, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, 0.0f); }},
    {"WaterColor",
     [](_Device&, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, D3DXVECTOR4(0, 0, 0, 0)); }},
    {"WaterDensity", [](_Device&, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, 0.0f); }},
};

// Each value is a device field passed through as it is, with no ordering or range check between
// the near and far distances.
constexpr Member kDepthBlur[] = {
    {"MaxBlur", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fMaxBlur); }},
    {"BlurNear", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fBlurNear); }},
    {"BlurFar", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fBlurFar); }},
    {"ClearNear", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fClearNear); }},
    {"ClearFar", [](_Device& d, ID3DXEffect* e, D3DXHANDLE h) { return Send(e, h, d.m_fClearFar); }},
};

// ---- the bone palette ----

// "BoneMatrix" and "BoneMatrixPointer": at most 256 matrices of the
// device's palette, sent as a pointer array from the scratch array where
// they are not one run of matrices.
class BoneVar final : public _ShaderAutoVar
{
public:
    static constexpr UINT kMaxBones = 256;
    // Takes the first source the palette offers: a matrix run, matrices chosen by an index table,
    // an array of matrix pointers, or identities when there is no source at all. An effect thus
    // gets nCount matrices, limited to 256, in each case.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override
    {
        const _BonePalette& p = device->m_BonePalette;
        const UINT count = std::min(p.nCount, kMaxBones);
        const D3DXMATRIX* identity = &K3Matrix4::IDENTITY;
        // The cheap path: with no index table and enough matrices, the run is sent as it lies and
        // the scratch array stays unused.
        if (p.pMatrices && !p.pIndices && count <= p.nMatrices)
            return effect->SetMatrixArray(parameter, p.pMatrices, count);
        // Reached with an index table, or when the palette asks for more matrices than exist.
        if (p.pMatrices)
        {
            // An entry past the matrices (the mesh's palette and the
            // skeleton disagree) sends the identity.
            for (UINT i = 0; i < count; ++i)
            {
                const UINT at = p.pIndices ? p.pIndices[i] : i;
                // With 40 matrices, index 39 is sent from the palette and index 57 becomes the
                // identity, so no address past the run is formed.
                m_Scratch[i] = at < p.nMatrices ? &p.pMatrices[at] : identity;
            }
            return effect->SetMatrixPointerArray(parameter, m_Scratch, count);
        }
        // The pointers are passed on without a check, so the palette must hold at least count
        // usable ones.
        if (p.ppMatrices)
            return effect->SetMatrixPointerArray(parameter, const_cast<const D3DXMATRIX**>(p.ppMatrices),
                                                 count);
        // A palette with a count but no matrices sends identities, which leave vertices where they
        // are.
        for (UINT i = 0; i < count; ++i)
            m_Scratch[i] = identity;
        return effect->SetMatrixPointerArray(parameter, m_Scratch, count);
    }

private:
    // A member, so that sending needs no allocation. Its entries are refilled up to count before
    // each use, and those left from earlier calls are not read. It has kMaxBones entries, which is
    // why Apply limits the count first.
    const D3DXMATRIX* m_Scratch[kMaxBones] = {};
};

// ---- the registration tables ----

struct Row
{
    // For an indexed family the placeholders must match what InitilizeSystemAutoData passes: one
    // index, or a coefficient followed by an index.
    const char* name; // a format for an indexed family
    const char* description;
    // Receives the index within the family, or -1 for a fixed variable, whose factory ignores it.
    _ShaderAutoVar* (*make)(int index);
    int coefficient = -1; // "LightAttenuation%d%d": formatted first
};

constexpr const char* kAllocFunction = "k3d::_ShaderAutoVarMgr::InitilizeSystemAutoData";

// Factory for a variable without an index; the unnamed parameter only gives it the signature that
// Row::make expects.
template <class T> _ShaderAutoVar* Fixed(int)
{
    // The null test on the result is left to the registration code, as in the other factories.
    return new (__FILE__, __LINE__, kAllocFunction) T;
}
// Offset shifts the family's index to the number the class works with: "VertexTexture2" is built
// with 257 + 2 = 259, which SamplerTexture maps back to vertex slot 2.
template <class T, int Offset = 0> _ShaderAutoVar* Indexed(int index)
{
    return new (__FILE__, __LINE__, kAllocFunction) T(index + Offset);
}
// Kind 0 builds the size variables and kind 1 the reciprocal ones; the offset works as in Indexed.
template <int Kind, int Offset> _ShaderAutoVar* Size(int index)
{
    return new (__FILE__, __LINE__, kAllocFunction) TextureSizeVar(Kind, index + Offset);
}
// The coefficient is part of the type and the light number comes at run time, which is why the
// table needs three rows for one family name.
template <int Coefficient> _ShaderAutoVar* Attenuation(int index)
{
    return new (__FILE__, __LINE__, kAllocFunction) AttenuationVar(Coefficient, index);
}

// A matrix of the state machine.
template <auto Get> using MatrixVar = ValueVar<D3DXMATRIX, Get>;

// Returns false without a camera. The variables below put this call in front of &&, so the pointer
// is never followed when null, and ValueVar then leaves the parameter alone.
bool Camera(_Device& d, const _Camera*& camera)
{
    camera = SM(d).get_Camera();
    return camera != nullptr;
}
// The same guard for the eye projection, behind the near, far and field of view variables.
bool Eye(_Device& d, const _EyeProjInfo*& eye)
{
    eye = SM(d).get_EyeProject();
    return eye != nullptr;
}

// Table 1: the fixed variables, in registration order.
const Row kFixed[] = {
    {"World", "模型世界矩阵",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).m_World, true; }>>},
    {"WorldInverse", "模型世界矩阵的逆",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetInverseWorld(), true; }>>},
    {"View", "摄像机视矩阵", Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).m_View, true; }>>},
    {"ViewInverse", "摄像机视矩阵的逆",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetInverseView(), true; }>>},
    {"Projection", "摄像机投射矩阵",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).m_Projection, true; }>>},
    {"ProjectionInverse", "摄像机投射矩阵的逆",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetInverseProjection(), true; }>>},
    {"WorldView", "模型视矩阵",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetWorldView(), true; }>>},
    {"WorldViewInverse", "模型视矩阵的逆",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetInverseWorldView(), true; }>>},
    {"ViewProjection", "摄像机视投射矩阵",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetViewProjection(), true; }>>},
    {"ViewProjectionInverse", "摄像机视投射矩阵的逆",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetInverseViewProjection(), true; }>>},
    {"WorldViewProjection", "模型视投射矩阵",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetWorldViewProjection(), true; }>>},
    {"WorldViewProjectionInverse", "模型视投射矩阵的逆",
     Fixed<MatrixVar<[](_Device& d, D3DXMATRIX& m) { return m = SM(d).GetInverseWorldViewProjection(), true; }>>},
    {"BoneMatrix", "骨骼动画的矩阵数组", Fixed<BoneVar>},
    {"BoneMatrixPointer", "骨骼动画的矩阵指针数组", Fixed<BoneVar>},
    {"Random", "随机数",
     Fixed<ValueVar<float, [](_Device&, float& f) { return f = float(std::rand() % 4096) * (1.0f / 4095.0f), true; }>>},
    {"Slerp", "UV插值的比例(0-1)",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = SM(d).m_fTweenFactor, true; }>>},
    {"Time", "系统时间",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = float(double(d.get_MgrTimer()->GetTime()) * 0.001), true; }>>},
    {"SinTime", "系统时间Sin",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    { return f = std::sin(float(d.get_MgrTimer()->GetTime()) * 0.001f), true; }>>},
    {"CosTime", "系统时间Cos",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    { return f = std::cos(float(d.get_MgrTimer()->GetTime()) * 0.001f), true; }>>},
    {"ViewPort_W", "视口宽",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = float(SM(d).m_Viewport.Width), true; }>>},
    {"ViewPort_H", "视口高",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = float(SM(d).m_Viewport.Height), true; }>>},
    {"ViewPortSize", "视口宽高",
     Fixed<ValueVar<F2, [](_Device& d, F2& v)
                    { return v = {{float(SM(d).m_Viewport.Width), float(SM(d).m_Viewport.Height)}}, true; }>>},
    {"RecViewPortSize", "视口宽高的倒数",
     Fixed<ValueVar<F2, [](_Device& d, F2& v)
                    {
                        // A viewport of 800 by 600 gives (0.00125, 0.0016667).
                        return v = {{1.0f / float(SM(d).m_Viewport.Width), 1.0f / float(SM(d).m_Viewport.Height)}},
                               true;
                    }>>},
    {"CameraPosition", "摄像机位置",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        // The comma expression makes the result true once the value is stored,
                        // whatever the value is.
                        return Camera(d, c) && (v = Vec(c->m_vEye), true);
                    }>>},
    {"CameraDirection", "摄像机方向",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        return Camera(d, c) && (v = Vec(c->m_vFront), true);
                    }>>},
    {"CameraUp", "摄像机向上方向",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        return Camera(d, c) && (v = Vec(c->m_vUp), true);
                    }>>},
    {"CameraRight", "摄像机向右方向",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        return Camera(d, c) && (v = Vec(c->m_vRight), true);
                    }>>},
    {"CameraDistance", "摄像机远平面-近平面",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        // Near 1 and far 1000 give 999.
                        return Eye(d, e) && (f = e->m_fFar - e->m_fNear, true);
                    }>>},
    {"CameraNear", "摄像机近平面",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        return Eye(d, e) && (f = e->m_fNear, true);
                    }>>},
    {"CameraFar", "摄像机远平面",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        return Eye(d, e) && (f = e->m_fFar, true);
                    }>>},
    {"CameraNear2", "摄像机近平面^2",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        // The square of the distance: a near plane at 0.5 gives 0.25.
                        return Eye(d, e) && (f = e->m_fNear * e->m_fNear, true);
                    }>>},
    {"CameraFar2", "摄像机远平面^2",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        return Eye(d, e) && (f = e->m_fFar * e->m_fFar, true);
                    }>>},
    {"CameraFov", "摄像机视角",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        return Eye(d, e) && (f = e->m_fFov, true);
                    }>>},
    {"CosCameraFov", "cosf(摄像机视角)",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        // The angle goes to std::cos unchanged, so it is taken as radians.
                        return Eye(d, e) && (f = std::cos(e->m_fFov), true);
                    }>>},
    {"SinCameraFov", "sinf(摄像机视角)",
     Fixed<ValueVar<float, [](_Device& d, float& f)
                    {
                        const _EyeProjInfo* e;
                        return Eye(d, e) && (f = std::sin(e->m_fFov), true);
                    }>>},
    {"CameraPositionInModel", "摄像机在模型空间中的位置",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        // The eye is a position, so it goes through Point and the world matrix's
                        // translation counts.
                        return Camera(d, c) && (v = Point(c->m_vEye, SM(d).GetInverseWorld()), true);
                    }>>},
    {"CameraDirectionInModel", "摄像机在模型空间中的方向",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        // Front, up and right are vectors and go through Direction. Under a scaled
                        // world matrix they arrive with another length than in world space.
                        return Camera(d, c) && (v = Direction(c->m_vFront, SM(d).GetInverseWorld()), true);
                    }>>},
    {"CameraUpInModel", "摄像机在模型空间中的上方",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        return Camera(d, c) && (v = Direction(c->m_vUp, SM(d).GetInverseWorld()), true);
                    }>>},
    {"CameraRightInModel", "摄像机在模型空间中的右向",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        const _Camera* c;
                        return Camera(d, c) && (v = Direction(c->m_vRight, SM(d).GetInverseWorld()), true);
                    }>>},
    {"BindBoxCenter", "BindBoxCenter",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        // The midpoint of the box: corners at -1 and 3 on one axis give 1.
                        const D3DXVECTOR3 c = (d.m_vBindBoxMin + d.m_vBindBoxMax) * 0.5f;
                        return v = {{c.x, c.y, c.z}}, true;
                    }>>},
    {"BindBoxSize", "BindBoxSize",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    {
                        // The full extent, not half of it: corners at -1 and 3 on one axis give 4.
                        const D3DXVECTOR3 s = d.m_vBindBoxMax - d.m_vBindBoxMin;
                        return v = {{s.x, s.y, s.z}}, true;
                    }>>},
    {"GlobalAmbient", "全局环境色",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(State(d, D3DRS_AMBIENT)), true; }>>},
    {"AlphaRef", "不透明参数",
     Fixed<ValueVar<int, [](_Device& d, int& i) { return i = int(State(d, D3DRS_ALPHAREF)), true; }>>},
    {"TextureFactor", "纹理因子",
     Fixed<ValueVar<int, [](_Device& d, int& i) { return i = int(State(d, D3DRS_TEXTUREFACTOR)), true; }>>},
    {"ColorFactor", "颜色因子",
     Fixed<ValueVar<int, [](_Device& d, int& i) { return i = int(SM(d).m_dwMtlColorFactor), true; }>>},
    {"ClrAlphaRef", "不透明参数",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(State(d, D3DRS_ALPHAREF)), true; }>>},
    {"ClrTextureFactor", "纹理因子",
     Fixed<ValueVar<D3DXVECTOR4,
                    [](_Device& d, D3DXVECTOR4& v) { return v = Colour(State(d, D3DRS_TEXTUREFACTOR)), true; }>>},
    {"ClrColorFactor", "颜色因子",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(SM(d).m_dwMtlColorFactor), true; }>>},
    {"MaterialAmbient", "材质的环境色",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(SM(d).m_Material.Ambient), true; }>>},
    {"MaterialDiffuse", "材质的漫反射色",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(SM(d).m_Material.Diffuse), true; }>>},
    {"MaterialSpecular", "材质的镜面反射",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(SM(d).m_Material.Specular), true; }>>},
    {"MaterialEmissive", "材质的自发光",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(SM(d).m_Material.Emissive), true; }>>},
    {"MaterialPower", "材质的抛光系数",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = SM(d).m_Material.Power, true; }>>},
    {"FresnelAmount", "材质的菲涅尔系数",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = SM(d).m_fMtlFresnel, true; }>>},
    {"UseDiffuse", "是否使用DIFFUSE",
     Fixed<ValueVar<Bool, [](_Device& d, Bool& b) { return b = {BOOL(SM(d).m_bUseDiffuse)}, true; }>>},
    {"Fog", "雾", Fixed<StructVar<kFog>>},
    {"FogStart", "雾起始距离", Fixed<ValueVar<float, [](_Device& d, float& f) { return f = FogStart(d), true; }>>},
    {"FogEnd", "雾结束距离", Fixed<ValueVar<float, [](_Device& d, float& f) { return f = FogEnd(d), true; }>>},
    {"FogRange", "雾的范围",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = FogEnd(d) - FogStart(d), true; }>>},
    {"FogDensity", "雾因子", Fixed<ValueVar<float, [](_Device& d, float& f) { return f = FogDensity(d), true; }>>},
    {"FogColor", "雾的颜色",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(State(d, D3DRS_FOGCOLOR)), true; }>>},
    {"FogEnable", "启动雾",
     Fixed<ValueVar<Bool, [](_Device& d, Bool& b) { return b = {BOOL(State(d, D3DRS_FOGENABLE))}, true; }>>},
    {"FogStartEnd", "雾起始和结束距离",
     Fixed<ValueVar<F2, [](_Device& d, F2& v) { return v = {{FogStart(d), FogEnd(d)}}, true; }>>},
    {"FogStartRange", "雾的起始和范围",
     Fixed<ValueVar<F2, [](_Device& d, F2& v) { return v = {{FogStart(d), FogEnd(d) - FogStart(d)}}, true; }>>},
    {"FogStartEndDensity", "雾的起始和范围",
     Fixed<ValueVar<F3, [](_Device& d, F3& v) { return v = {{FogStart(d), FogEnd(d), FogDensity(d)}}, true; }>>},
    {"FogStartRangeDensity", "雾的起始和范围",
     Fixed<ValueVar<F3, [](_Device& d, F3& v)
                    { return v = {{FogStart(d), FogEnd(d) - FogStart(d), FogDensity(d)}}, true; }>>},
    {"DepthFog", "深度雾", Fixed<StructVar<kDepthFog>>},
    {"DepthFogStart", "深度雾起始距离",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fDepthFogStart, true; }>>},
    {"DepthFogEnd", "深度雾结束距离",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fDepthFogEnd, true; }>>},
    {"DepthFogRange", "深度雾的范围",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fDepthFogEnd - d.m_fDepthFogStart, true; }>>},
    {"DepthFogDensity", "深度雾因子",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fDepthFogDensity, true; }>>},
    {"DepthFogColor", "深度雾的颜色",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = Colour(d.m_dwDepthFogColor), true; }>>},
    {"LightEnable", "启动光照",
     Fixed<ValueVar<Bool, [](_Device& d, Bool& b) { return b = {BOOL(State(d, D3DRS_LIGHTING))}, true; }>>},
    {"LightArray", "灯光", Fixed<LightArrayVar>},
    {"DirectLights", "直射光源", Fixed<LightListVar<D3DLIGHT_DIRECTIONAL>>},
    {"PointLights", "点光源", Fixed<LightListVar<D3DLIGHT_POINT>>},
    {"SpotLights", "聚光灯", Fixed<LightListVar<D3DLIGHT_SPOT>>},
    {"LightIntensity", "光照强度",
     Fixed<ValueVar<D3DXVECTOR4, [](_Device& d, D3DXVECTOR4& v) { return v = SM(d).m_vLightIntensity, true; }>>},
    {"ScreenExp", "屏幕曝光度[-1,1]",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fScreenExp, true; }>>},
    {"ScreenGray", "黑白片", Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fScreenGray, true; }>>},
    {"ScreenNegative", "底片",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = d.m_fScreenNegative, true; }>>},
    {"OutColorScale", "颜色放大",
     Fixed<ValueVar<float, [](_Device& d, float& f) { return f = SM(d).m_fMtlOutScale, true; }>>},
    {"Water", "水面信息", Fixed<StructVar<kWater>>},
    {"DepthBlur", "景深", Fixed<StructVar<kDepthBlur>>},
    {"Material", "材质", Fixed<StructVar<kMaterial>>},
};

// Table 2: per texture stage i, 0 to 15.
const Row kPerStage[] = {
    {"Texture%d", "纹理层", Indexed<TextureVar>},
    {"TextureSize%d", "纹理的尺寸", Size<0, 0>},
    {"RecTextureSize%d", "纹理的尺寸", Size<1, 0>},
    {"TextureMatrix%d", "纹理矩阵",
     Indexed<IndexedVar<D3DXMATRIX, [](_Device& d, int i, D3DXMATRIX& m)
                        { return m = SM(d).m_TextureTransforms[i], true; }>>},
    {"ClipPlane%d", "剪裁面",
     Indexed<IndexedVar<D3DXVECTOR4,
                        [](_Device& d, int i, D3DXVECTOR4& v) { return v = d.m_ClipPlanes[i], true; }>>},
    {"ShadowParam%d", "阴影的参数",
     Indexed<IndexedVar<D3DXVECTOR4,
                        [](_Device& d, int i, D3DXVECTOR4& v) { return v = d.m_ShadowParams[i], true; }>>},
};

// A float, a colour and a vector of light i.
template <auto Of> struct LightValue
{
    // Of is a function that takes one value out of a light. A class template's member functions
    // are instantiated only when used, so an Of that fits just one of Float, Colour and Vector
    // still compiles.
    static bool Float(_Device& d, int i, float& f)
    {
        f = Of(Light(d, UINT(i)).light);
        return true;
    }
    static bool Colour(_Device& d, int i, D3DXVECTOR4& v)
    {
        // Qualified because the member function's own name hides the free Colour inside this
        // struct.
        v = ::k3d::Colour(Of(Light(d, UINT(i)).light));
        return true;
    }
    // Unlike the other two it also hands the device to Of, since model-space and view-space values
    // need the state machine's matrices.
    static bool Vector(_Device& d, int i, F3& v)
    {
        v = Of(d, Light(d, UINT(i)).light);
        return true;
    }
};
// These aliases plug the light readers into IndexedVar. The readers return true for each light,
// enabled or not, so the parameter is written in either case.
template <auto Of> using LightFloat = IndexedVar<float, &LightValue<Of>::Float>;
template <auto Of> using LightColour = IndexedVar<D3DXVECTOR4, &LightValue<Of>::Colour>;
template <auto Of> using LightVector = IndexedVar<F3, &LightValue<Of>::Vector>;

// Table 3: per light and vertex sampler i, 0 to 7.
const Row kPerLight[] = {
    {"VertexTexture%d", "纹理层", Indexed<TextureVar, int(D3DVERTEXTEXTURESAMPLER0)>},
    {"VertexTextureSize%d", "纹理的尺寸", Size<0, int(D3DVERTEXTEXTURESAMPLER0)>},
    {"RecVertexTextureSize%d", "纹理的尺寸", Size<1, int(D3DVERTEXTEXTURESAMPLER0)>},
    {"LightDiffuse%d", "灯光的DIFFUSE", Indexed<LightColour<[](const D3DLIGHT9& l) { return l.Diffuse; }>>},
    {"LightSpecular%d", "灯光的SPECULAR",
     Indexed<LightColour<[](const D3DLIGHT9& l) { return l.Specular; }>>},
    {"LightAmbient%d", "灯光的AMBIENT", Indexed<LightColour<[](const D3DLIGHT9& l) { return l.Ambient; }>>},
    {"LightPosition%d", "灯光的Postion",
     Indexed<LightVector<[](_Device&, const D3DLIGHT9& l) { return Vec(l.Position); }>>},
    {"LightDirection%d", "灯光的Direction",
     Indexed<LightVector<[](_Device&, const D3DLIGHT9& l) { return Vec(l.Direction); }>>},
    {"LightRange%d", "灯光的Range", Indexed<LightFloat<[](const D3DLIGHT9& l) { return l.Range; }>>},
    {"LightRangePower%d", "灯光的Range ^ 2",
     Indexed<LightFloat<[](const D3DLIGHT9& l) { return l.Range * l.Range; }>>},
    {"LightFalloff%d", "灯光的Range", Indexed<LightFloat<[](const D3DLIGHT9& l) { return l.Falloff; }>>},
    {"CosLightFalloff%d", "灯光的Range",
     Indexed<LightFloat<[](const D3DLIGHT9& l) { return std::cos(l.Falloff); }>>},
    {"SinLightFalloff%d", "灯光的Range",
     Indexed<LightFloat<[](const D3DLIGHT9& l) { return std::sin(l.Falloff); }>>},
    {"LightTheta%d", "灯光的Range", Indexed<LightFloat<[](const D3DLIGHT9& l) { return l.Theta; }>>},
    {"CosLightTheta%d", "灯光的Range",
     Indexed<LightFloat<[](const D3DLIGHT9& l) { return std::cos(l.Theta); }>>},
    {"SinLightTheta%d", "灯光的Range",
     Indexed<LightFloat<[](const D3DLIGHT9& l) { return std::sin(l.Theta); }>>},
    {"LightPhi%d", "灯光的Range", Indexed<LightFloat<[](const D3DLIGHT9& l) { return l.Phi; }>>},
    {"CosLightPhi%d", "灯光的Range", Indexed<LightFloat<[](const D3DLIGHT9& l) { return std::cos(l.Phi); }>>},
    {"SinLightPhi%d", "灯光的Range", Indexed<LightFloat<[](const D3DLIGHT9& l) { return std::sin(l.Phi); }>>},
    {"LightPositionInModel%d", "灯光在模型空间中的Postion",
     Indexed<LightVector<[](_Device& d, const D3DLIGHT9& l)
                         { return Point(l.Position, SM(d).GetInverseWorld()); }>>},
    {"LightDirectionInModel%d", "灯光在模型空间中的Direction",
     Indexed<LightVector<[](_Device& d, const D3DLIGHT9& l)
                         { return Direction(l.Direction, SM(d).GetInverseWorld()); }>>},
    {"LightPositionInView%d", "灯光在视空间中的Postion",
     Indexed<LightVector<[](_Device& d, const D3DLIGHT9& l) { return Point(l.Position, SM(d).m_View); }>>},
    {"LightDirectionInView%d", "灯光在视空间中的Direction",
     Indexed<
         LightVector<[](_Device& d, const D3DLIGHT9& l) { return Direction(l.Direction, SM(d).m_View); }>>},
    {"LightAttenuation%d%d", "灯光的衰减系数", Attenuation<0>, 0},
    {"LightAttenuation%d%d", "灯光的衰减系数", Attenuation<1>, 1},
    {"LightAttenuation%d%d", "灯光的衰减系数", Attenuation<2>, 2},
    {"Light%d", "灯光", Indexed<LightVar<false>>},
    {"LightInModel%d", "模型空间的灯光", Indexed<LightVar<true>>},
};

// Table 4: the temporary values, 32 of each.
const Row kTmpFloat = {
    "TmpFloat%d", "临时浮点变量",
    Indexed<
        IndexedVar<float, [](_Device& d, int i, float& f) { return f = d.get_TmpFloat(UINT(i)), true; }>>};
// Kept as a float; read back truncated toward zero.
const Row kTmpInt = {
    "TmpInt%d", "临时整数变量",
    Indexed<IndexedVar<int, [](_Device& d, int i, int& v) { return v = int(d.get_TmpInt(UINT(i))), true; }>>};

// The engine cannot draw without its variables: an allocation failure here
// ends the process.
void OutOfMemory()
{
    MessageBoxA(nullptr, "注册着色器自动变量时内存不足，3D引擎无法继续运行。", "错误报告",
                MB_OK | MB_ICONERROR);
    // Does not return, so InitilizeSystemAutoData never hands back a partly filled set of
    // variables.
    ExitProcess(platform_win::kFatalExitCode);
}
} // namespace

// Registers the tables in a set order: 85 fixed variables, 6 for each of 16 stages, 28 for each of
// 8 lights, then 32 floats and 32 integers. That makes 85 + 96 + 224 + 64 = 469, and the first
// failure stops it.
void _ShaderAutoVarMgr::InitilizeSystemAutoData()
{
    // Creates, names, registers and releases one variable: false when it
    // cannot be had.
    auto add = [this](const Row& row, int index) -> bool
    {
        _ShaderAutoVar* var = row.make(index);
        if (!var)
            return false;
        // Fixed names are copied rather than formatted. For a family the coefficient comes first,
        // so coefficient 2 of light 7 is named "LightAttenuation27".
        if (index < 0)
            var->m_Name = row.name;
        else if (row.coefficient >= 0)
            var->m_Name.Format(row.name, row.coefficient, index);
        else
            var->m_Name.Format(row.name, index);
        var->m_Description = row.description;
        // Counts as stored only if PushAutoData returns null and a lookup by name gives this very
        // object, so a name that leads to another variable is a failure. Name and description must
        // be set before this.
        const bool stored = PushAutoData(var) == nullptr && FindAutoData(var->m_Name) == var;
        // Gives up the creation reference after the comparison, since var may not be used beyond
        // this point.
        var->Release();
        return stored;
    };
    bool ok = true;
    // The short circuit keeps further variables from being created once one has failed; the loop
    // itself runs on without effect.
    for (const Row& row : kFixed)
        ok = ok && add(row, -1);
    // The stage is the outer loop, so the whole group for stage 0 is registered before "Texture1".
    for (int i = 0; ok && i < 16; ++i)
        for (const Row& row : kPerStage)
            ok = ok && add(row, i);
    for (int i = 0; ok && i < 8; ++i)
        for (const Row& row : kPerLight)
            ok = ok && add(row, i);
    // All floats are registered before the first integer, unlike the stage and light groups, which
    // are interleaved by index.
    for (int i = 0; ok && i < int(_Device::kTmpValues); ++i)
        ok = add(kTmpFloat, i);
    for (int i = 0; ok && i < int(_Device::kTmpValues); ++i)
        ok = add(kTmpInt, i);
    if (!ok)
        OutOfMemory();
}
} // namespace k3d
