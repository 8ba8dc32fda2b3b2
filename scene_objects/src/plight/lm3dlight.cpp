/*
 * Presents one engine light at a time to scripts as a movable object. It starts as a point light,
 * and CreatePointLight or CreateDirectLight fills a fresh engine light and passes it to Replace,
 * which installs it as the node and announces the change. Colours, direction and range are kept in
 * the engine light's own fields, so a replacement starts from that new light's values and carries
 * nothing over from the old one. Properties that belong to one kind ask the light for its kind
 * first, because the box lookup behind them depends on it.
 */
#include "lm3dlight.h"

#include "lm3dcolor.h"
#include "lm3dconvert.h"
#include "scriptvalue.h"

namespace
{
// Whether the engine light answers the interface; the query's reference is
// dropped at once.
bool Answers(k3d::_MovableLighting* light, uint64_t iid)
{
    if (!light)
        return false;
    void* out = nullptr;
    if (!light->QueryInterface(iid, &out) || !out)
        return false;
    static_cast<VIUnknown*>(out)->Release();
    return true;
}

// Gives null for a light that is neither kind. The script members dereference the result directly,
// so each of them must pass IsDirectLight or IsPointLight first, and those interface answers must
// agree with the dynamic casts here.
K3RadiusBox3* ScopeOf(k3d::_MovableLighting* light)
{
    if (auto* d = dynamic_cast<k3d::_DirectLighting*>(light))
        return &d->lightBox;
    if (auto* p = dynamic_cast<k3d::_PointLighting*>(light))
        return &p->lightBox;
    return nullptr;
}

K3Vector3 Normalised(const D3DVECTOR& v)
{
    D3DXVECTOR3 d(v.x, v.y, v.z);
    // A zero vector has no direction, so it comes back as zero without reaching the normalise
    // call. Any other length is scaled to one: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (d.x == 0 && d.y == 0 && d.z == 0)
        return K3Vector3(0, 0, 0);
    D3DXVec3Normalize(&d, &d);
    return K3Vector3(d);
}

script::Ret VectorRet(const D3DVECTOR& v)
{
    return script::Ret(script::CFUNRESULT(_ToScriptObject(v)));
}
} // namespace

LM3D_Lighting::LM3D_Lighting()
{
    // Only the node is installed here; the removed and added announcements belong to Replace,
    // where one light takes over from another.
    auto* light = new k3d::_PointLighting();
    m_pLight = REF<k3d::_MovableLighting>(light);
    InstallNode(light);
}

LM3D_Lighting::~LM3D_Lighting() = default;

void LM3D_Lighting::Replace(k3d::_MovableLighting* light)
{
    // The removal is announced while the old light is still installed, and the addition only after
    // the new node is in place and its matrix has been checked. Moving either call would let
    // listeners see the wrong light.
    Announce(LM3D_EVENT_MOVABLE_REMOVED);
    REF<k3d::_MovableLighting> made(light);
    m_pLight = light;
    InstallNode(light);
    InvalidateWorld();
    CheckMatrix();
    Announce(LM3D_EVENT_MOVABLE_ADDED);
}

void LM3D_Lighting::CreatePointLight(const K3Vector3& pos, float radius)
{
    // A deleted object takes no new node.
    if (!get_Node())
        return;
    auto* light = new k3d::_PointLighting();
    // The fourth row of a Direct3D matrix holds the translation, so these three writes place the
    // light without touching its rotation or scale.
    light->localMatrix._41 = pos.x;
    light->localMatrix._42 = pos.y;
    light->localMatrix._43 = pos.z;
    light->light.Range = radius;
    // The box is given by full edge lengths, so a radius of 5 asks for 10 on each axis, the
    // diameter of the lit sphere.
    LM3D_SetBoxSize(light->lightBox, D3DXVECTOR3(2 * radius, 2 * radius, 2 * radius));
    Replace(light);
}

void LM3D_Lighting::CreateDirectLight(const K3Vector3& pos, const K3Vector3& dir, const K3Vector3& scope)
{
    if (!get_Node())
        return;
    auto* light = new k3d::_DirectLighting();
    light->localMatrix._41 = pos.x;
    light->localMatrix._42 = pos.y;
    light->localMatrix._43 = pos.z;
    light->light.Direction = Normalised(dir);
    LM3D_SetBoxSize(light->lightBox, scope);
    Replace(light);
}

bool LM3D_Lighting::IsPointLight() const
{
    // A missing light answers false here and in IsDirectLight, so after deletion the object is
    // neither kind.
    return Answers(m_pLight.get(), k3d::IID_PointLighting);
}

bool LM3D_Lighting::IsDirectLight() const
{
    return Answers(m_pLight.get(), k3d::IID_DirectLighting);
}

uint32_t LM3D_Lighting::get_Diffuse() const
{
    // Without a light the three colour getters answer 0, which a script cannot tell from a stored
    // colour of 0.
    return m_pLight ? LM3D_ColorToARGB(m_pLight->light.Diffuse) : 0;
}

uint32_t LM3D_Lighting::get_Ambient() const
{
    return m_pLight ? LM3D_ColorToARGB(m_pLight->light.Ambient) : 0;
}

uint32_t LM3D_Lighting::get_Specular() const
{
    return m_pLight ? LM3D_ColorToARGB(m_pLight->light.Specular) : 0;
}

uint32_t LM3D_Lighting::set_Diffuse(uint32_t argb)
{
    // The three colour setters return the given value even when there is no light to store it in.
    if (m_pLight)
        m_pLight->light.Diffuse = LM3D_ARGBToColor(argb);
    return argb;
}

uint32_t LM3D_Lighting::set_Ambient(uint32_t argb)
{
    if (m_pLight)
        m_pLight->light.Ambient = LM3D_ARGBToColor(argb);
    return argb;
}

uint32_t LM3D_Lighting::set_Specular(uint32_t argb)
{
    if (m_pLight)
        m_pLight->light.Specular = LM3D_ARGBToColor(argb);
    return argb;
}

const K3RadiusBox3& LM3D_Lighting::get_BoundBox() const
{
    return m_pLight ? m_pLight->get_BoundBox() : K3RadiusBox3::NULLBOX;
}

bool LM3D_Lighting::OnDelete()
{
    // The base deletion runs while the light is still held. Once the pointer is cleared, the
    // colour, kind and box methods take their no-light branches.
    const bool done = LM3D_Movable::OnDelete();
    m_pLight = nullptr;
    return done;
}

const script::MemberTable& LM3D_Lighting::scriptMemberTable()
{
    using M = script::Members<LM3D_Lighting>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Lighting, LM3D_Movable>({
        M::method("CreatePointLight",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      K3Vector3 pos(0, 0, 0);
                      LM3D_Movable::ReadVector3(a, 0, pos);
                      l.CreatePointLight(pos, static_cast<float>(a.toDouble(1)));
                      return Ret::ok();
                  }),
        M::method("CreateDirectLight",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      K3Vector3 pos(0, 0, 0), dir(0, 0, 0), scope(0, 0, 0);
                      LM3D_Movable::ReadVector3(a, 0, pos);
                      LM3D_Movable::ReadVector3(a, 1, dir);
                      LM3D_Movable::ReadVector3(a, 2, scope);
                      l.CreateDirectLight(pos, dir, scope);
                      return Ret::ok();
                  }),
        M::getter("diffuse", [](LM3D_Lighting& l) -> long { return l.get_Diffuse(); }),
        M::getter("ambient", [](LM3D_Lighting& l) -> long { return l.get_Ambient(); }),
        M::getter("specular", [](LM3D_Lighting& l) -> long { return l.get_Specular(); }),
        M::getter("scope",
                  [](LM3D_Lighting& l)
                  {
                      // Reading a property of the other kind is an error. The matching setter
                      // returns false instead, which lets the write travel on.
                      if (!l.IsDirectLight())
                          return Ret::err();
                      return VectorRet(LM3D_GetBoxSize(*ScopeOf(l.get_Light())));
                  }),
        M::getter("dir",
                  [](LM3D_Lighting& l)
                  {
                      if (!l.IsDirectLight())
                          return Ret::err();
                      return VectorRet(l.get_Light()->light.Direction);
                  }),
        M::getter("radius",
                  [](LM3D_Lighting& l)
                  {
                      if (!l.IsPointLight())
                          return Ret::err();
                      return Ret(script::CFUNRESULT(
                          VREF(new script::DoubleObject(static_cast<double>(l.get_Light()->light.Range)))));
                  }),
        M::setter("diffuse",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      // The cast keeps the low 32 bits, so a script value of -1 is stored as the
                      // colour 0xFFFFFFFF.
                      l.set_Diffuse(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("ambient",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      l.set_Ambient(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("specular",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      l.set_Specular(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        // The other kind's properties go on to the movable.
        M::setter("scope",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      if (!l.IsDirectLight())
                          return false;
                      // Starting from the current size means that whatever ReadVector3 leaves
                      // untouched keeps its present value. The dir setter does the same with the
                      // direction.
                      K3Vector3 s = LM3D_GetBoxSize(*ScopeOf(l.get_Light()));
                      LM3D_Movable::ReadVector3(a, 0, s);
                      LM3D_SetBoxSize(*ScopeOf(l.get_Light()), s);
                      return true;
                  }),
        M::setter("dir",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      if (!l.IsDirectLight())
                          return false;
                      K3Vector3 d = l.get_Light()->light.Direction;
                      LM3D_Movable::ReadVector3(a, 0, d);
                      // Normalised again after the read, so a script may pass a vector of any
                      // length, as in CreateDirectLight.
                      l.get_Light()->light.Direction = Normalised(d);
                      return true;
                  }),
        M::setter("radius",
                  [](LM3D_Lighting& l, MemberArgs& a)
                  {
                      if (!l.IsPointLight())
                          return false;
                      const float r = static_cast<float>(a.toDouble(0));
                      // Range and box must change together, as they do in CreatePointLight: a
                      // radius of 3 sets Range to 3 and the box edges to 6.
                      l.get_Light()->light.Range = r;
                      LM3D_SetBoxSize(*ScopeOf(l.get_Light()), D3DXVECTOR3(2 * r, 2 * r, 2 * r));
                      return true;
                  }),
    });
    return t;
}
