/*
 * Holds the render settings shared by drawable scene objects: shader, flags, custom colour, lights
 * and level of detail. Each frame OnRender measures the distance to the camera and picks the
 * lights that reach the object; later the engine calls back through a small counted callback, and
 * OnCall puts those results into the device just before the draw. Shader and texture calls work on
 * the engine renderable that GetRenderAble supplies, and do nothing or give empty answers while it
 * is null. The script table at the end exposes the same methods.
 */
#include "lm3drenderable.h"

#include <cmath>

#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dmaterial.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "lm3dcolor.h"
#include "lm3ddev.h"
#include "lm3dshadervar.h"
#include "lm3dtexture.h"
#include "model/tree.h"
#include "scriptvalue.h"
#include "xevent.h"

void LM3D_RenderAble::_InnerRenderCallback::OnCall(k3d::_Device* device, k3d::_RenderAble* renderable,
                                                   const D3DXMATRIX& world, k3d::_RenderArgument& argument,
                                                   int before)
{
    // The owner is a plain pointer that the destructor clears, so a callback that outlives its
    // object ends here quietly.
    if (m_pOwner)
        m_pOwner->OnCall(device, renderable, world, argument, before);
}

LM3D_RenderAble::LM3D_RenderAble() : LM3D_Movable(k3d::MOVEABLE_MODEL)
{
    // Room for four lights up front saves early regrowth; it is no limit, and OnRender may add
    // more.
    m_Lights.reserve(4);
    set_CustomColor(0xFFFFFFFFu);
    m_RenderArg.Flags = kInitialFlags;
    // As an unsigned value this is 0xFFFFFFFF. No shader record has that index, so ShaderNameOf
    // answers an empty name until a shader is set.
    m_RenderArg.Shader = static_cast<uint32_t>(-1);
    m_RenderArg.Technique = static_cast<uint32_t>(-1);
    m_RenderArg.Callback = REF<k3d::_RenderCallback>(new _InnerRenderCallback(this));
}

LM3D_RenderAble::~LM3D_RenderAble()
{
    // Pipe entries may still hold the callback: it must not reach us.
    if (auto* cb = static_cast<_InnerRenderCallback*>(m_RenderArg.Callback.get()))
        cb->m_pOwner = nullptr;
    m_RenderArg.Callback = nullptr;
}

// Does nothing at this level. set_CustomColor passes it the alpha of each new colour, while
// set_CustomColorValue does not call it.
void LM3D_RenderAble::_SetAlpha(float) {}

k3d::_RenderAble* LM3D_RenderAble::GetRenderAble()
{
    // A plain object has no engine renderable. The material and texture methods test for this
    // null, so they become usable only when a derived class supplies one.
    return nullptr;
}

uint32_t LM3D_RenderAble::__setflags__(int on, uint32_t& flags, uint32_t bits)
{
    // Several bits can change in one call: 0x00040000 with bits 0x2008 switched on gives
    // 0x00042008, and switching them off again restores 0x00040000 without disturbing the rest.
    flags = on ? flags | bits : flags & ~bits;
    return flags;
}

uint32_t LM3D_RenderAble::get_CustomColor() const
{
    const float* c = m_fCustomColor;
    return LM3D_ColorToARGB(c[0], c[1], c[2], c[3]);
}

uint32_t LM3D_RenderAble::set_CustomColor(uint32_t argb)
{
    const D3DCOLORVALUE c = LM3D_ARGBToColor(argb);
    m_fCustomColor[0] = c.r;
    m_fCustomColor[1] = c.g;
    m_fCustomColor[2] = c.b;
    m_fCustomColor[3] = c.a;
    _SetAlpha(c.a);
    return argb;
}

void LM3D_RenderAble::set_CustomColorValue(float r, float g, float b, float a)
{
    // The floats are stored as given, without the trip through eight-bit channels that
    // set_CustomColor makes, so values above 1 survive and reach the shader in OnCall.
    m_fCustomColor[0] = r;
    m_fCustomColor[1] = g;
    m_fCustomColor[2] = b;
    m_fCustomColor[3] = a;
}

namespace
{
// The boxes overlap or touch on every axis, as K3RadiusBox3::Overlap
// answers. Inline, and without a branch per axis: every pass tests each
// drawn object against every light, and the exported member costs a call
// per light.
inline bool Meets(const K3RadiusBox3& a, const K3RadiusBox3& b)
{
    // Equal edges count as meeting: a box spanning 0 to 2 on x and one spanning 2 to 5 pass both x
    // tests. The single & evaluates all six comparisons, which is harmless because none has a side
    // effect.
    return (b.min.x <= a.max.x) & (a.min.x <= b.max.x) & (b.min.y <= a.max.y) & (a.min.y <= b.max.y) &
           (b.min.z <= a.max.z) & (a.min.z <= b.max.z);
}
} // namespace

// Prepares what OnCall will need and answers 1 if the object should be drawn. An object that is
// inactive, hidden or without a node answers 0 before anything is changed, so the results of its
// last drawn frame stay in place.
int LM3D_RenderAble::OnRender(k3d::_Device* device, unsigned long, int, k3d::_LightList& lights)
{
    k3d::_MovableObject* node = get_Node();
    if (!node || !isActive() || !isVisible())
        return 0;
    const K3RadiusBox3& box = node->worldBox;
    // With no device or camera the distance stays 0, as if the eye touched the object.
    float distance = 0.0f;
    k3d::_StateMachine* states = device ? device->GetStateMachine() : nullptr;
    if (k3d::_Camera* eye = states ? states->get_Camera() : nullptr)
    {
        const D3DXVECTOR3 d(eye->m_vEye.x - box.center.x, eye->m_vEye.y - box.center.y,
                            eye->m_vEye.z - box.center.z);
        // Measured to the surface of the bounding sphere, not its centre: an eye 50 away from a
        // box of radius 5 is at 45. Inside the sphere the result is negative.
        distance = D3DXVec3Length(&d) - box.radius;
    }
    m_RenderArg.Depth = distance;
    if (m_bLodEnable && distance > LM3D_Device::LodBegin)
    {
        m_RenderArg.Flags |= kFadeFlag;
        // Falls in a straight line from 1 where the fade begins. With LodBegin 100 and LodRange
        // 50, a distance of 125 gives 1 - 25 / 50 = 0.5 and 150 gives 0. It is not clamped, so it
        // goes below zero farther out.
        m_RenderArg.LOD.Detail = 1.0f - (distance - LM3D_Device::LodBegin) / LM3D_Device::LodRange;
    }
    else
    {
        // The flag has to be cleared as well as the detail, since it persists between frames. It
        // also tells this 0 apart from the 0 reached at the end of a fade.
        m_RenderArg.Flags &= ~kFadeFlag;
        m_RenderArg.LOD.Detail = 0.0f;
    }
    // The list is rebuilt on every call and keeps only lights whose world box meets this object's,
    // so OnCall has no need to test them again.
    m_Lights.clear();
    m_fLightFactors[0] = 1.0f;
    // Copied here so that OnCall uses the lighting method in force when the object was gathered,
    // even if the global one changes in between.
    m_dwLightMethod = LM3D_Device::LightMethod;
    for (k3d::_MovableLighting* light : lights)
        if (light && Meets(light->worldBox, box))
            m_Lights.push_back(light);
    m_fLightFactors[1] = m_fLightFactors[0];
    m_RenderArg.Flags &= ~kClearedFlag;
    // The comparison is strict, so an object exactly at ShadowEnd is already out of range.
    m_bInShadowRange = LM3D_Device::ShadowEnd > distance;
    return 1;
}

void LM3D_RenderAble::OnCall(k3d::_Device* device, k3d::_RenderAble*, const D3DXMATRIX&,
                             k3d::_RenderArgument&, int before)
{
    // Only the call with a nonzero before does any work; the one with zero has nothing to undo.
    if (!before || !device)
        return;
    // This slot and the device state below are shared by everything drawn, so they must be written
    // for each object right before its draw. Setting them in OnRender would leave the values of
    // the last object gathered.
    g_ShaderCustomData.vectors[0] =
        D3DXVECTOR4(m_fCustomColor[0], m_fCustomColor[1], m_fCustomColor[2], m_fCustomColor[3]);
    if (k3d::_StateMachine* states = device->GetStateMachine())
        states->m_vLightIntensity =
            D3DXVECTOR4(m_fLightFactors[0], m_fLightFactors[1], m_fLightFactors[2], m_fLightFactors[3]);
    if (k3d::_Profile* profile = device->GetProfile())
        profile->m_LightMethod = m_dwLightMethod;
    // The state block and Direct3D agree at once: the engine draws next.
    device->SetRenderState(D3DRS_LIGHTING, m_dwLightMethod);
    if (IDirect3DDevice9* d3d = device->GetD3DDevice())
        d3d->SetRenderState(D3DRS_LIGHTING, m_dwLightMethod);
    k3d::_LightMgr& lightMgr = device->GetLightMgr();
    // Comes before the early return so that the reset also happens for an object drawn with
    // lighting off, and before the loop so that only this object's lights are applied.
    lightMgr.Reset();
    if (!m_dwLightMethod)
        return;
    for (k3d::_MovableLighting* light : m_Lights)
        light->ApplyLight(device, 0);
}

void LM3D_RenderAble::OnCreated()
{
    // The parent's visibility is recorded first, so it is already known while the movable's own
    // creation step runs.
    CheckParentShow();
    LM3D_Movable::OnCreated();
}

bool LM3D_RenderAble::OnEvent(uint32_t message, Event* e)
{
    if (message == Event::EVENT_PROPERTY_EDIT && e)
    {
        // The sender receives the engine renderable through the event's lParam, which is null for
        // an object that has none. Other messages go directly to Item's handler.
        e->lParam = reinterpret_cast<intptr_t>(GetRenderAble());
        return true;
    }
    return Item::OnEvent(message, e);
}

void LM3D_RenderAble::CheckParentShow()
{
    Item* parent = getParent();
    // An object without a parent counts as shown. This is a snapshot, so it has to be taken again
    // after the parent's visibility changes.
    m_bParentShow = parent ? parent->canSee() : true;
}

int LM3D_RenderAble::__TestCulling(const K3RadiusBox3& box, k3d::_Device* device, int test)
{
    // Answers 1, the value that keeps an object drawn, whenever the test is switched off or cannot
    // be made.
    if (m_bNoCulling || !test || !device || !device->GetStateMachine())
        return 1;
    K3RadiusBox3 world;
    // The given box is in local space, so it is moved to world space first. The frustum test then
    // uses only the resulting centre and radius, which is looser than testing the box itself.
    TransformCoord(world, K3Box3{box.min, box.max}, get_WorldMatrix());
    return device->GetStateMachine()->GetEyeFrustum().Eye_VisualType(world.center, world.radius);
}

// ---- shaders ----

k3d::_MtlAtom* LM3D_RenderAble::Mtl(unsigned part, unsigned material)
{
    k3d::_RenderAble* r = GetRenderAble();
    // The order matters: get_MtlCount is asked only about a part already known to exist. The
    // indices are unsigned, so a script's -1 arrives as 4294967295 and is refused as too large.
    if (!r || part >= r->get_PartCount() || material >= r->get_MtlCount(part))
        return nullptr;
    return r->get_Mtl(part, material);
}

// Writes the current shader and technique into every material of the renderable, then does the
// same for child nodes that are themselves renderable. A child that is not is skipped together
// with everything beneath it.
void LM3D_RenderAble::UpdateMtlShader(k3d::_RenderAble* r)
{
    if (!r)
        return;
    for (unsigned p = 0; p < r->get_PartCount(); ++p)
        for (unsigned m = 0; m < r->get_MtlCount(p); ++m)
            if (k3d::_MtlAtom* atom = r->get_Mtl(p, m))
            {
                atom->m_uShader = m_RenderArg.Shader;
                atom->m_uTechnique = m_RenderArg.Technique;
            }
    void* out = nullptr;
    if (!r->QueryInterface(k3d::model::IID_TreeNode, &out) || !out)
        return;
    // The pointer comes from a query for this very interface, which is what makes the cast from
    // void valid. The query also added a reference, which the Release at the end gives back.
    auto* node = static_cast<k3d::model::_TreeNode*>(out);
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
    {
        void* child = nullptr;
        k3d::model::_TreeNode* c = node->GetChild(i);
        if (c && c->QueryInterface(k3d::IID_RenderAble, &child) && child)
        {
            UpdateMtlShader(static_cast<k3d::_RenderAble*>(child));
            // Pairs with the child's query above and must follow the recursion, which still uses
            // the pointer.
            static_cast<k3d::_RenderAble*>(child)->Release();
        }
    }
    node->Release();
}

void LM3D_RenderAble::SetShader(const qfx_singlebyte::XString& file, int technique)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    // Without a device or shader manager the file cannot be registered, so the previous shader
    // stays.
    if (!shaders)
        return;
    SetShader(static_cast<int>(shaders->RegisterFX(file)), technique);
}

void LM3D_RenderAble::SetShader(int id, int technique)
{
    // The pair is stored before the materials are updated because UpdateMtlShader reads it from
    // m_RenderArg. Every material is overwritten, including those set one by one through
    // SetMtlShader.
    m_RenderArg.Shader = static_cast<uint32_t>(id);
    m_RenderArg.Technique = static_cast<uint32_t>(technique);
    UpdateMtlShader(GetRenderAble());
}

namespace
{
qfx_singlebyte::XString ShaderNameOf(uint32_t id)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    // The bounds test also catches the initial 0xFFFFFFFF, so an object with no shader yields an
    // empty name.
    if (!shaders || id >= shaders->m_Records.size())
        return qfx_singlebyte::XString("");
    return shaders->m_Records[id].strPath;
}
} // namespace

qfx_singlebyte::XString LM3D_RenderAble::get_ShaderName() const
{
    return ShaderNameOf(m_RenderArg.Shader);
}

void LM3D_RenderAble::SetMtlShader(unsigned part, unsigned material, int id, int technique)
{
    // Changes this one material and leaves m_RenderArg alone, so get_ShaderName goes on naming the
    // object's general shader.
    if (k3d::_MtlAtom* atom = Mtl(part, material))
    {
        atom->m_uShader = static_cast<uint32_t>(id);
        atom->m_uTechnique = static_cast<uint32_t>(technique);
    }
}

void LM3D_RenderAble::SetMtlShader(unsigned part, unsigned material, const qfx_singlebyte::XString& file,
                                   int technique)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    // The material is looked up before registering, so a wrong index does not load an effect file
    // that nothing would use.
    if (!shaders || !Mtl(part, material))
        return;
    SetMtlShader(part, material, static_cast<int>(shaders->RegisterFX(file)), technique);
}

int LM3D_RenderAble::get_MtlShader(unsigned part, unsigned material)
{
    k3d::_MtlAtom* atom = Mtl(part, material);
    // A missing material answers -1, and so does one whose shader was never set and still holds
    // 0xFFFFFFFF.
    return atom ? static_cast<int>(atom->m_uShader) : -1;
}

int LM3D_RenderAble::get_MtlTechnique(unsigned part, unsigned material)
{
    k3d::_MtlAtom* atom = Mtl(part, material);
    // A missing material answers 0, which is also a valid technique; get_MtlShader gives the
    // clearer sign.
    return atom ? static_cast<int>(atom->m_uTechnique) : 0;
}

qfx_singlebyte::XString LM3D_RenderAble::get_MtlShaderName(unsigned part, unsigned material)
{
    k3d::_MtlAtom* atom = Mtl(part, material);
    return atom ? ShaderNameOf(atom->m_uShader) : qfx_singlebyte::XString("");
}

void LM3D_RenderAble::SetShader(const ShaderTable& table)
{
    k3d::_RenderAble* r = GetRenderAble();
    // The whole shape is checked before anything is written, so a table that does not fit changes
    // nothing. A renderable with two parts of 3 and 1 materials accepts only a table with rows of
    // 3 and 1.
    if (!r || table.size() != r->get_PartCount())
        return;
    for (unsigned p = 0; p < table.size(); ++p)
        if (table[p].size() != r->get_MtlCount(p))
            return;
    for (unsigned p = 0; p < table.size(); ++p)
        for (unsigned m = 0; m < table[p].size(); ++m)
            if (k3d::_MtlAtom* atom = r->get_Mtl(p, m))
            {
                atom->m_uShader = static_cast<uint32_t>(table[p][m].first);
                atom->m_uTechnique = static_cast<uint32_t>(table[p][m].second);
            }
}

void LM3D_RenderAble::SaveShader(ShaderTable& table)
{
    // Cleared first, so without a renderable the caller gets an empty table and not its old
    // contents.
    table.clear();
    k3d::_RenderAble* r = GetRenderAble();
    if (!r)
        return;
    table.resize(r->get_PartCount());
    for (unsigned p = 0; p < table.size(); ++p)
        for (unsigned m = 0; m < r->get_MtlCount(p); ++m)
        {
            k3d::_MtlAtom* atom = r->get_Mtl(p, m);
            // A missing material still gets an entry of (0, 0). That keeps each row as long as the
            // material count, which SetShader demands when the table is put back; there the entry
            // is skipped.
            table[p].emplace_back(atom ? static_cast<int>(atom->m_uShader) : 0,
                                  atom ? static_cast<int>(atom->m_uTechnique) : 0);
        }
}

// ---- textures ----

k3d::_Texture* LM3D_RenderAble::get_Texture(unsigned part, unsigned material, unsigned stage)
{
    k3d::_RenderAble* r = GetRenderAble();
    // Stages run from 0 to 7. Only the stage is checked here; part and material are left to the
    // renderable.
    return r && stage < 8 ? r->get_Texture(part, material, stage) : nullptr;
}

k3d::_Texture* LM3D_RenderAble::set_Texture(unsigned part, unsigned material, unsigned stage,
                                            k3d::_Texture* texture)
{
    if (k3d::_RenderAble* r = GetRenderAble(); r && stage < 8)
        r->set_Texture(part, material, stage, texture);
    // The argument is returned whether or not it was stored, so the result does not show success.
    return texture;
}

// ---- script members ----

namespace
{
// The texture of a script value: a texture value's own, else its text as
// a file loaded through the device's texture manager (counted result).
REF<k3d::_Texture> TextureOf(script::ScriptObject* value)
{
    if (!value)
        return REF<k3d::_Texture>();
    VREF inner = value->exuviate();
    // Falls back to the value itself when unwrapping yields nothing.
    script::ScriptObject* v = inner ? inner.get() : value;
    VREF base = v->QueryInterface(qfx_singlebyte::XString("LM3D_TextureBase"));
    if (auto* t = dynamic_cast<LM3D_TextureBase*>(base.get()))
    {
        REF<k3d::_Texture> held;
        // The texture's reference is taken while base still keeps the script object alive.
        held = t->GetTexture();
        return held;
    }
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::_MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    if (!textures)
        return REF<k3d::_Texture>();
    // The name as written: the manager folds only its cache key, so that of
    // two files whose names differ in case the one named opens.
    const std::string name(static_cast<const char*>(v->to_string()));
    // Zero as the pool is Direct3D's D3DPOOL_DEFAULT.
    return textures->LoadTexture(name.c_str(), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                 static_cast<D3DPOOL>(0));
}

script::Ret TextureValue(k3d::_Texture* texture)
{
    // A null texture is wrapped too, so scripts receive an LM3D_Texture object even for an empty
    // slot.
    return script::Ret(script::CFUNRESULT(VREF(new LM3D_Texture(texture))));
}

script::Ret FlagGetter(LM3D_RenderAble& r, uint32_t bits)
{
    return script::Ret::integer(static_cast<long>(r.get_Flags(bits)));
}

// The bits are a template argument so that each instance is an ordinary function whose address
// fits the member table. UseMorpher passes 0x2008, two bits that are switched together.
template <uint32_t Bits> bool FlagSetter(LM3D_RenderAble& r, script::MemberArgs& a)
{
    r.set_Flags(Bits, a.toLong(0) != 0);
    return true;
}
} // namespace

const script::MemberTable& LM3D_RenderAble::scriptMemberTable()
{
    using M = script::Members<LM3D_RenderAble>;
    using script::MemberArgs;
    using script::Ret;
    using R = LM3D_RenderAble;
    // Built once, on first use, and chained to the movable's table. Shader, Technique and
    // ShaderName can only be read as properties; scripts change them through the SetShader method.
    static const script::MemberTable t = script::MemberTable::make<LM3D_RenderAble, LM3D_Movable>({
        M::getter("ShaderName", [](R& r) { return Ret::text(static_cast<const char*>(r.get_ShaderName())); }),
        M::getter("Shader", [](R& r) -> long { return r.get_Shader(); }),
        M::getter("Technique", [](R& r) -> long { return r.get_Technique(); }),
        M::getter("NoCulling", [](R& r) -> long { return r.get_NoCulling() ? 1 : 0; }),
        M::getter("LodEnable", [](R& r) -> long { return r.get_LodEnable() ? 1 : 0; }),
        M::getter("NoMaterial", [](R& r) { return FlagGetter(r, 0x00200000u); }),
        M::getter("OnlyBox", [](R& r) { return FlagGetter(r, 0x00800000u); }),
        M::getter("ShowBox", [](R& r) { return FlagGetter(r, 0x00040000u); }),
        M::getter("UseTrack", [](R& r) { return FlagGetter(r, 0x08000000u); }),
        M::getter("ActBlend", [](R& r) { return FlagGetter(r, 0x00000400u); }),
        M::getter("BlendInWorld", [](R& r) { return FlagGetter(r, 0x00000800u); }),
        M::getter("NoSkeleton", [](R& r) { return FlagGetter(r, 0x00000040u); }),
        M::getter("UseMorpher", [](R& r) { return FlagGetter(r, 0x00002008u); }),
        M::getter("BoneQuality", [](R& r) -> long { return r.get_BoneQuality(); }),
        M::getter("CustomColor", [](R& r) -> long { return r.get_CustomColor(); }),
        M::getter("Texture", [](R& r) { return TextureValue(r.get_Texture(0, 0, 0)); }),
        M::setter("NoCulling",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_NoCulling(a.toLong(0) != 0);
                      return true;
                  }),
        M::setter("LodEnable",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_LodEnable(a.toLong(0) != 0);
                      return true;
                  }),
        M::setter("NoMaterial", &FlagSetter<0x00200000u>),
        M::setter("OnlyBox", &FlagSetter<0x00800000u>),
        M::setter("ShowBox", &FlagSetter<0x00040000u>),
        M::setter("UseTrack", &FlagSetter<0x08000000u>),
        M::setter("ActBlend", &FlagSetter<0x00000400u>),
        M::setter("BlendInWorld", &FlagSetter<0x00000800u>),
        M::setter("NoSkeleton", &FlagSetter<0x00000040u>),
        M::setter("UseMorpher", &FlagSetter<0x00002008u>),
        M::setter("BoneQuality",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_BoneQuality(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("CustomColor",
                  [](R& r, MemberArgs& a)
                  {
                      r.set_CustomColor(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("Texture",
                  [](R& r, MemberArgs& a)
                  {
                      VREF v = a.value(0);
                      // The reference is held in a local so that a freshly loaded texture lives
                      // until set_Texture has run. A value that yields no texture passes null on.
                      REF<k3d::_Texture> texture = TextureOf(v.get());
                      r.set_Texture(0, 0, 0, texture.get());
                      return true;
                  }),
        M::method("SetShader",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int technique = a.count() > 1 ? static_cast<int>(a.toLong(1)) : 0;
                      // A text argument names an effect file to be registered, and anything else
                      // is taken as an id already given out. SetMtlShader makes the same choice on
                      // its third argument.
                      if (LM3D_Movable::IsTextArg(a, 0))
                          r.SetShader(qfx_singlebyte::XString(a.cstr(0)), technique);
                      else
                          r.SetShader(static_cast<int>(a.toLong(0)), technique);
                      return Ret::ok();
                  }),
        M::method("GetTexture",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // A negative stage becomes a huge unsigned number and fails the stage test,
                      // so the script gets a wrapper around null.
                      return TextureValue(r.get_Texture(static_cast<unsigned>(a.toLong(0)),
                                                        static_cast<unsigned>(a.toLong(1)),
                                                        static_cast<unsigned>(a.toLong(2))));
                  }),
        M::method("SetTexture",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      VREF v = a.value(3);
                      REF<k3d::_Texture> texture = TextureOf(v.get());
                      r.set_Texture(static_cast<unsigned>(a.toLong(0)), static_cast<unsigned>(a.toLong(1)),
                                    static_cast<unsigned>(a.toLong(2)), texture.get());
                      return Ret::ok();
                  }),
        M::method("SetMtlShader",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const unsigned part = static_cast<unsigned>(a.toLong(0));
                      const unsigned material = static_cast<unsigned>(a.toLong(1));
                      const int technique = a.count() > 3 ? static_cast<int>(a.toLong(3)) : 0;
                      if (LM3D_Movable::IsTextArg(a, 2))
                          r.SetMtlShader(part, material, qfx_singlebyte::XString(a.cstr(2)), technique);
                      else
                          r.SetMtlShader(part, material, static_cast<int>(a.toLong(2)), technique);
                      return Ret::ok();
                  }),
        M::method("MtlShaderName",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The name is a temporary that lives only until this return expression ends,
                      // so Ret::text must take what it needs within the call.
                      return Ret::text(static_cast<const char*>(r.get_MtlShaderName(
                          static_cast<unsigned>(a.toLong(0)), static_cast<unsigned>(a.toLong(1)))));
                  }),
        M::method("MtlShader",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return Ret::integer(
                          r.get_MtlShader(static_cast<unsigned>(a.toLong(0)), static_cast<unsigned>(a.toLong(1))));
                  }),
        M::method("MtlTechnique",
                  [](R& r, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return Ret::integer(r.get_MtlTechnique(static_cast<unsigned>(a.toLong(0)),
                                                             static_cast<unsigned>(a.toLong(1))));
                  }),
        M::method("CheckParentShow",
                  [](R& r, MemberArgs&)
                  {
                      // Lets a script refresh the stored visibility after it has shown or hidden
                      // the parent.
                      r.CheckParentShow();
                      return Ret::ok();
                  }),
    });
    return t;
}
