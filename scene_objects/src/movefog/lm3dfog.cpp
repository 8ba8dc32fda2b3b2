/*
 * Wraps an engine fog volume as a movable scene object that C++ and script can adjust. Script
 * values enter through the member table, whose lambdas convert them and call the same accessors
 * C++ uses; these read and write the engine fog object directly, so no second copy needs keeping
 * in step. Colours cross the interface as packed ARGB but rest as four floats, and the extent
 * crosses as a size but rests as a box.
 */
#include "lm3dfog.h"

#include "lm3dcolor.h"
#include "lm3dconvert.h"

namespace
{
void SetChannels(float (&to)[4], uint32_t argb)
{
    const D3DCOLORVALUE c = LM3D_ARGBToColor(argb);
    to[0] = c.r;
    to[1] = c.g;
    to[2] = c.b;
    to[3] = c.a;
}
} // namespace

// The fog outlives the movable's node (deletion drops only the node), so
// its fields stay readable on a deleted object.
LM3D_Fog::LM3D_Fog() : m_pFog(new k3d::_MovableFog())
{
    // Both colours start with all four channels at 1.0 and the range at 1000 to 2000. The enable
    // flag, priority and scope are not set here. The node is installed last, once these values are
    // in place.
    k3d::_MovableFog::PARAM& p = m_pFog->param;
    for (int i = 0; i < 4; ++i)
        p.color[i] = p.ambient[i] = 1.0f;
    p.start = 1000.0f;
    p.end = 2000.0f;
    InstallNode(m_pFog.get());
}

LM3D_Fog::~LM3D_Fog() = default;

uint32_t LM3D_Fog::get_Color() const
{
    const float* c = m_pFog->param.color;
    return LM3D_ColorToARGB(c[0], c[1], c[2], c[3]);
}

uint32_t LM3D_Fog::set_Color(uint32_t argb)
{
    SetChannels(m_pFog->param.color, argb);
    return argb;
}

uint32_t LM3D_Fog::get_Ambient() const
{
    const float* c = m_pFog->param.ambient;
    return LM3D_ColorToARGB(c[0], c[1], c[2], c[3]);
}

uint32_t LM3D_Fog::set_Ambient(uint32_t argb)
{
    SetChannels(m_pFog->param.ambient, argb);
    return argb;
}

// Zero and negative values switch the fog off, yet the argument comes back unchanged:
// set_Enable(-3) disables and returns -3.
int LM3D_Fog::set_Enable(int v)
{
    m_pFog->param.enable = v > 0;
    return v;
}

K3Vector3 LM3D_Fog::get_Scope() const
{
    return LM3D_GetBoxSize(m_pFog->scope);
}

const K3Vector3& LM3D_Fog::set_Scope(const K3Vector3& size)
{
    LM3D_SetBoxSize(m_pFog->scope, size);
    return size;
}

const script::MemberTable& LM3D_Fog::scriptMemberTable()
{
    using M = script::Members<LM3D_Fog>;
    using script::MemberArgs;
    using script::Ret;
    // Built on the first call and shared by every later one, so the lambdas hold no object and
    // receive the fog as an argument.
    static const script::MemberTable t = script::MemberTable::make<LM3D_Fog, LM3D_Movable>({
        M::getter("color", [](LM3D_Fog& f) -> long { return f.get_Color(); }),
        M::getter("ambient", [](LM3D_Fog& f) -> long { return f.get_Ambient(); }),
        M::getter("start", [](LM3D_Fog& f) -> double { return f.get_Start(); }),
        M::getter("end", [](LM3D_Fog& f) -> double { return f.get_End(); }),
        M::getter("priority", [](LM3D_Fog& f) -> long { return f.get_Priority(); }),
        M::getter("enablefog", [](LM3D_Fog& f) -> long { return f.get_Enable(); }),
        M::getter("scope",
                  [](LM3D_Fog& f) { return Ret(script::CFUNRESULT(_ToScriptObject(D3DVECTOR(f.get_Scope())))); }),
        M::setter("color",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      // The cast keeps the low 32 bits, so a script's -1 becomes 0xFFFFFFFF,
                      // opaque white.
                      f.set_Color(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("ambient",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      f.set_Ambient(static_cast<uint32_t>(a.toLong(0)));
                      return true;
                  }),
        M::setter("start",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      f.set_Start(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("end",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      f.set_End(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
        M::setter("priority",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      f.set_Priority(static_cast<int>(a.toLong(0)));
                      return true;
                  }),
        M::setter("enablefog",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      // Compared before any narrowing to int, so a large positive value cannot
                      // lose its high bits and read as off.
                      f.set_Enable(a.toLong(0) > 0 ? 1 : 0);
                      return true;
                  }),
        M::setter("scope",
                  [](LM3D_Fog& f, MemberArgs& a)
                  {
                      // Seeded with the present size, so a component the conversion leaves
                      // unwritten keeps its value. A failed conversion returns before the fog is
                      // touched.
                      VREF v = a.value(0);
                      D3DVECTOR s = f.get_Scope();
                      if (!v || !_FromScriptObject(v.get(), s))
                          return false;
                      f.set_Scope(K3Vector3(s));
                      return true;
                  }),
    });
    return t;
}
