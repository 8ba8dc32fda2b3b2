// The particle object's location controls (mouse, vertex, mesh) and its
// script members.
#include <cstring>
#include <string>

#include "d3dx9math.h"
#include "k3measure.h"
#include "lm3dparticle.h"
#include "lm3dskinmodel.h"
#include "scriptvalue.h"
#include "window.h"
#include "wininput.h"
#include "winwindow.h"

namespace
{
// Positions, as the engine's posing calls them.
constexpr unsigned long kPositions = 0x2;

// The model's vertices [first, end) posed at its time and moved by its
// local matrix into out; false when the engine answered nothing.
bool PoseVertices(LM3D_RenderAble* model, unsigned part, unsigned first, unsigned end, K3Vector3* out)
{
    k3d::_RenderAble* engine = model ? model->GetRenderAble() : nullptr;
    // An empty or reversed range is refused before the subtraction below could wrap. The caller's
    // buffer must hold end - first positions.
    if (!engine || end <= first)
        return false;
    engine->RestoreObjects();
    const k3d::_RenderArgument& arg = model->get_RenderArgument();
    // The engine writes a plain run of floats into out, which is right only if the vector has no
    // padding.
    static_assert(sizeof(K3Vector3) == 3 * sizeof(float));
    if (!engine->CalcVertex(part, reinterpret_cast<float*>(out), first, end, kPositions, arg.Time, arg.Flags))
        return false;
    const K3Matrix4& local = model->get_Matrix();
    // Entry i belongs to vertex first + i and is transformed in place. This runs only after the
    // engine has answered, so a failed call is not transformed.
    for (unsigned i = 0; i < end - first; ++i)
    {
        D3DXVECTOR3 p(out[i].x, out[i].y, out[i].z);
        D3DXVec3TransformCoord(&p, &p, &local);
        out[i] = K3Vector3(p.x, p.y, p.z);
    }
    return true;
}
} // namespace

// ---- mouse ----

LM3D_ParticleMouseLocationCtrl::~LM3D_ParticleMouseLocationCtrl() = default;

// Turns the cursor into screen coordinates with x to the right and y upwards, each -1 to 1 across
// the client area. Beyond its edges the values go past that range.
void LM3D_ParticleMouseLocationCtrl::Update(float)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND own = m_pWindow ? m_pWindow->getHWnd() : nullptr;
    // The runtime's window sits in its launcher's frame; a window of its
    // own (tests, tools) stands for itself.
    HWND area = own ? GetParent(own) : nullptr;
    if (!area)
        area = own;
    // Stays all zero when there is no window, so the size tests below put the point at the centre.
    RECT client{};
    if (area)
    {
        ScreenToClient(area, &cursor);
        GetClientRect(area, &client);
    }
    const float width = float(client.right - client.left);
    const float height = float(client.bottom - client.top);
    // In an 800 by 600 area, a cursor at (600, 150) gives x = 1200 / 800 - 1 = 0.5 and y = 1 - 300
    // / 600 = 0.5. The zero tests avoid dividing by the size of an empty client area.
    m_vPosition.x = width != 0.0f ? 2.0f * float(cursor.x - client.left) / width - 1.0f : 0.0f;
    m_vPosition.y = height != 0.0f ? 1.0f - 2.0f * float(cursor.y - client.top) / height : 0.0f;
    m_vPosition.z = 0.0f;
}

// ---- vertex ----

LM3D_ParticleVertexLocationCtrl::LM3D_ParticleVertexLocationCtrl(LM3D_RenderAble* model, const char16_t* name,
                                                                 unsigned part)
    : m_pRenderAble(model), m_nPart(part)
{
    // The name is resolved to a vertex once, here; Update uses only the index. An empty name is
    // passed on as null, which like a missing name asks for the first emission point. Without an
    // engine object nothing is looked up.
    k3d::_RenderAble* engine = model ? model->GetRenderAble() : nullptr;
    if (engine)
        k3d::GetParticleLocationFromExtendData(engine, part, name && *name ? name : nullptr, m_strName, m_nVertex);
}

LM3D_ParticleVertexLocationCtrl::~LM3D_ParticleVertexLocationCtrl() = default;

void LM3D_ParticleVertexLocationCtrl::Update(float)
{
    // Posing works on a copy, so when it fails the point stays where it last was.
    K3Vector3 at = m_vPosition;
    if (PoseVertices(m_pRenderAble.get(), m_nPart, m_nVertex, m_nVertex + 1, &at))
        m_vPosition = at;
}

// ---- mesh ----

LM3D_ParticleMeshLocationCtrl::LM3D_ParticleMeshLocationCtrl(LM3D_RenderAble* model, unsigned part)
    : m_pRenderAble(model), m_nPart(part)
{
}

LM3D_ParticleMeshLocationCtrl::~LM3D_ParticleMeshLocationCtrl() = default;

ATL::CComPtr<IPropertyExtraction> LM3D_ParticleMeshLocationCtrl::CreatePropertyExtraction()
{
    // An empty pointer: this control offers no property extraction.
    return {};
}

void LM3D_ParticleMeshLocationCtrl::Reset(float time)
{
    // A placeholder the given time is not expected to equal, so that Update does not return early
    // when a reset repeats the last time.
    m_fLastUpdate = 1.1754944e-38f;
    Update(time);
    // Stored again because Update returns without recording the time when the model or its engine
    // object is missing.
    m_fLastUpdate = time;
}

// Poses the whole part at most once for each time value, however often it is called, and keeps the
// positions for Sample. It does not set m_vPosition.
void LM3D_ParticleMeshLocationCtrl::Update(float time)
{
    LM3D_RenderAble* model = m_pRenderAble.get();
    if (!model || time == m_fLastUpdate)
        return;
    k3d::_RenderAble* engine = model->GetRenderAble();
    if (!engine)
        return;
    // Recorded before posing, so a failed attempt is not repeated until the time changes.
    m_fLastUpdate = time;
    engine->RestoreObjects();
    m_Positions.resize(engine->get_VertexCount(m_nPart));
    // A part without vertices or a failed posing leaves the list empty, never holding stale or
    // half-filled positions; Sample then answers with the origin.
    if (m_Positions.empty() || !PoseVertices(model, m_nPart, 0, unsigned(m_Positions.size()), m_Positions.data()))
        m_Positions.clear();
}

K3Vector3 LM3D_ParticleMeshLocationCtrl::Sample()
{
    // Also keeps the modulo below from dividing by zero.
    if (m_Positions.empty())
        return K3Vector3(0, 0, 0);
    // The remainder keeps the index in range: with 500 vertices, a random value of 1234 picks
    // vertex 234.
    return m_Positions[size_t(__rand()) % m_Positions.size()];
}

// ---- script members ----

namespace
{
using script::MemberArgs;
using script::Ret;

// The argument asked for a class: its value behind any variable, then
// QueryInterface by the class name; null when it does not answer.
template <class T> T* AskFor(MemberArgs& a, int i, const char* className, VREF& hold)
{
    // The pointer returned is borrowed from hold, so the caller must keep hold alive while using
    // the model. The name query comes first and the cast then checks the C++ type; a null at
    // either step ends as null.
    script::ScriptObject* o = a.object(i);
    if (!o)
        return nullptr;
    VREF inner = o->exuviate();
    script::ScriptObject* target = inner ? inner.get() : o;
    hold = target->QueryInterface(qfx_singlebyte::XString(className));
    return dynamic_cast<T*>(hold.get());
}

// A location name as UTF-16; empty for none.
qfx_unicode::XString NameArg(MemberArgs& a, int i)
{
    return qfx_unicode::XString(a.cstr(i));
}

float Number(MemberArgs& a, int i)
{
    return static_cast<float>(a.toDouble(i));
}
} // namespace

// Serves both script methods. Argument 0 is the model and 1 the bone; 2 to 4 are read only for a
// chase, so the caller must have checked the count for its own form.
int LM3D_Particle::SkeletonLocationFromScript(MemberArgs& a, bool pursue)
{
    VREF hold;
    auto* model = AskFor<LM3D_SkinModel>(a, 0, "LM3D_SkinModel", hold);
    if (!model)
        return 0;
    VREF bone = a.value(1);
    VREF inner = bone ? bone->exuviate() : VREF();
    script::ScriptObject* value = inner ? inner.get() : bone.get();
    // The type of the value decides, not its content: the string "3" is looked up as a bone name,
    // the number 3 is an index.
    const bool byName = dynamic_cast<script::StringObject*>(value) != nullptr;
    const float acceleration = pursue ? Number(a, 2) : 0, damp = pursue ? Number(a, 3) : 0,
                maxSpeed = pursue ? Number(a, 4) : 0;
    if (byName)
    {
        const std::string name(a.text(1));
        return pursue ? PursueSkeletonLocation(model, name.c_str(), acceleration, damp, maxSpeed)
                      : SetSkeletonLocation(model, name.c_str());
    }
    // A negative number wraps to a very large index: -1 becomes 4294967295, which fails the bone
    // count test and gives 0.
    const unsigned index = static_cast<unsigned>(a.toLong(1));
    return pursue ? PursueSkeletonLocation(model, index, acceleration, damp, maxSpeed)
                  : SetSkeletonLocation(model, index);
}

const script::MemberTable& LM3D_Particle::scriptMemberTable()
{
    using M = script::Members<LM3D_Particle>;
    // Too few arguments give an error, whereas a first argument that is not the wanted model gives
    // the integer 0. A script can thus tell a malformed call from a refused one.
    static const script::MemberTable t = script::MemberTable::make<LM3D_Particle, LM3D_RenderAble>({
        M::getter("AutoDelete", [](LM3D_Particle& p) -> long { return p.get_AutoDelete(); })
            .doc("1: the particle deletes itself once stopped and burnt out"),
        M::setter("AutoDelete",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      p.set_AutoDelete(static_cast<int>(a.toLong(0)));
                      return true;
                  })
            .doc("(flag) 0 keeps a finished or failed particle"),
        M::getter("IsEmpty", [](LM3D_Particle& p) -> long { return p.IsEmpty() ? 1 : 0; })
            .doc("1 when no particle is alive (or nothing is loaded)"),
        M::method("StopEmit",
                  [](LM3D_Particle& p, MemberArgs&)
                  {
                      p.StopEmit();
                      return Ret::ok();
                  })
            .doc("no new particles; the live ones run out"),
        M::method("SetMouseLocation",
                  [](LM3D_Particle& p, MemberArgs&)
                  {
                      // The operation's own result is dropped, so the script gets ok even when
                      // there was no model and nothing was installed.
                      p.SetMouseLocation();
                      return Ret::ok();
                  })
            .doc("particles are born at the mouse cursor, in screen coordinates -1 to 1"),
        M::method("PursueMouseLocation",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      p.PursueMouseLocation(Number(a, 0), Number(a, 1), Number(a, 2));
                      return Ret::ok();
                  })
            .doc("(acceleration, damping, maximum speed) a point chasing the mouse cursor"),
        M::method("SetVertexLocation",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Declared here so that the model outlives the operation called below.
                      VREF hold;
                      auto* model = AskFor<LM3D_RenderAble>(a, 0, "LM3D_RenderAble", hold);
                      if (!model)
                          return Ret::integer(0);
                      // A named local, because the operation receives a pointer into its text.
                      const qfx_unicode::XString name = NameArg(a, 1);
                      // An omitted part means part 0.
                      const unsigned part = a.count() > 2 ? static_cast<unsigned>(a.toLong(2)) : 0;
                      return Ret::integer(p.SetVertexLocation(model, name, part));
                  })
            .doc("(model, location name, [part]) at a named emission point of the model's part (empty name: the "
                 "first); 1 or 0"),
        M::method("PursueVertexLocation",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      // Unlike in the Set form, the part is required here, since the chase values
                      // follow it by position.
                      if (a.count() < 6)
                          return Ret::err();
                      VREF hold;
                      auto* model = AskFor<LM3D_RenderAble>(a, 0, "LM3D_RenderAble", hold);
                      if (!model)
                          return Ret::integer(0);
                      const qfx_unicode::XString name = NameArg(a, 1);
                      return Ret::integer(p.PursueVertexLocation(model, name, static_cast<unsigned>(a.toLong(2)),
                                                                 Number(a, 3), Number(a, 4), Number(a, 5)));
                  })
            .doc("(model, location name, part, acceleration, damping, maximum speed) a point chasing the "
                 "emission point; 1 or 0"),
        M::method("SetMeshLocation",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      VREF hold;
                      auto* model = AskFor<LM3D_RenderAble>(a, 0, "LM3D_RenderAble", hold);
                      if (!model)
                          return Ret::integer(0);
                      const unsigned part = a.count() > 1 ? static_cast<unsigned>(a.toLong(1)) : 0;
                      return Ret::integer(p.SetMeshLocation(model, part));
                  })
            .doc("(model, [part]) at random vertices of the model's part; 1 or 0"),
        M::method("SetSkeletonLocation",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      // Two arguments cover all that the shared function reads when it is not
                      // chasing.
                      if (a.count() < 2)
                          return Ret::err();
                      return Ret::integer(p.SkeletonLocationFromScript(a, false));
                  })
            .doc("(skin model, bone name or index) at a bone; 1 or 0"),
        M::method("PursueSkeletonLocation",
                  [](LM3D_Particle& p, MemberArgs& a)
                  {
                      // The chase reads up to argument 4, hence five.
                      if (a.count() < 5)
                          return Ret::err();
                      return Ret::integer(p.SkeletonLocationFromScript(a, true));
                  })
            .doc("(skin model, bone name or index, acceleration, damping, maximum speed) a point chasing a bone; "
                 "1 or 0"),
    });
    return t;
}
