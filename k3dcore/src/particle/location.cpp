// The particle location controllers and the named emission points of a
// model's extend data.
//
// Controllers tolerate missing sources: without a model, player, frame
// mesh or target they keep their last position. The animated forms never
// advance their own tick: their owner does; each Update wraps the tick's
// elapsed time into the action's duration and writes it back.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "k3dparticle.h"
#include "../util/extenddata.h"
#include "k3drenderable.h"
#include "model/action.h"
#include "model/framemesh.h"
#include "model/skeleton.h"
#include "model/skinplayer.h"
#include "model/track.h"
#include "qfxxmlfile.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// What the controllers pose: positions, with the engine's posing flags.
constexpr unsigned long kPositions = 2;
constexpr unsigned long kPoseFlags = 0x4000002;

void Wrap(TimeTick& tick, int duration)
{
    if (duration > 0)
        tick.m_AniTime %= int64_t(duration);
}

float Length(const K3Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

K3Vector3 ToLength(const K3Vector3& v, float length)
{
    const float l = Length(v);
    if (l <= 0.0f)
        return K3Vector3(0, 0, 0);
    const float k = length / l;
    return K3Vector3(v.x * k, v.y * k, v.z * k);
}

// The extend data's element and attribute names.
constexpr char16_t kLocationElement[] = {0x859C, 0x8D7D, 0};
constexpr char16_t kNameAttribute[] = {0x9761, 0x8DBC, 0};
constexpr char16_t kVertexAttribute[] = {0x5F07, 0x79BB, 0};

using extenddata::ReadIndex;
using extenddata::SameText;
} // namespace

// ---- the interface ----

_ParticleLocationCtrl::~_ParticleLocationCtrl() = default;

ATL::CComPtr<IPropertyExtraction> _ParticleLocationCtrl::CreatePropertyExtraction()
{
    return {};
}

void _ParticleLocationCtrl::Reset(float) {}

void _ParticleLocationCtrl::Update(float) {}

K3Vector3 _ParticleLocationCtrl::Sample()
{
    return K3Vector3(0, 0, 0);
}

// ---- vertex ----

void _ParticleVertexLocationCtrl::Update(float)
{
    if (!m_pModel)
        return;
    m_pModel->RestoreObjects();
    // A vertex past the part's vertices keeps the position.
    if (m_nVertex >= m_pModel->get_VertexCount(m_nPart))
        return;
    Wrap(m_Tick, m_pModel->get_ActDuration(m_nPart));
    float at[3] = {m_vPosition.x, m_vPosition.y, m_vPosition.z};
    if (m_pModel->CalcVertex(m_nPart, at, m_nVertex, m_nVertex + 1, kPositions, m_Tick, kPoseFlags))
        m_vPosition = K3Vector3(at[0], at[1], at[2]);
}

// ---- mesh ----

void _ParticleMeshLocationCtrl::Update(float time)
{
    // Exact: one pose per batch time. A NaN time never equals.
    if (!m_pModel || time == m_fLastUpdate)
        return;
    m_fLastUpdate = time;
    m_pModel->RestoreObjects();
    const unsigned n = m_pModel->get_VertexCount(m_nPart);
    if (m_Positions.size() != n)
        m_Positions.resize(n, K3Vector3(0, 0, 0));
    if (n == 0)
        return;
    Wrap(m_Tick, m_pModel->get_ActDuration(m_nPart));
    m_pModel->CalcVertex(m_nPart, &m_Positions[0].x, 0, n, kPositions, m_Tick, kPoseFlags);
}

K3Vector3 _ParticleMeshLocationCtrl::Sample()
{
    if (m_Positions.empty())
        return K3Vector3(0, 0, 0);
    return m_Positions[size_t(std::rand()) % m_Positions.size()];
}

// ---- skeleton ----

_ParticleSkeletonLocationCtrl::~_ParticleSkeletonLocationCtrl() = default;

void _ParticleSkeletonLocationCtrl::Update(float)
{
    if (!m_pSkinPlayer)
        return;
    m_pSkinPlayer->RestoreObjects();
    const model::_Skeleton* skeleton = m_pSkinPlayer->get_Skeleton();
    if (!skeleton || m_nBone >= skeleton->get_BoneCount())
        return;
    // The action of the slot that drives the bone.
    const model::BoneAssign* assign = m_pSkinPlayer->get_ActionSet().get_BoneAssign(m_nBone);
    Wrap(m_Tick, m_pSkinPlayer->get_ActDuration(assign ? assign->dwPart : 0));
    if (const K3Matrix4* bone = m_pSkinPlayer->GetBoneMatrix(m_nBone, m_Tick, kPoseFlags))
        m_vPosition = K3Vector3(bone->_41, bone->_42, bone->_43);
}

// ---- track ----

_ParticleTrackLocationCtrl::~_ParticleTrackLocationCtrl() = default;

void _ParticleTrackLocationCtrl::Update(float)
{
    if (!m_pFrameMesh)
        return;
    m_pFrameMesh->RestoreObjects();
    model::TrackNode node{};
    if (m_pFrameMesh->m_Track.GetPosQuaScale(node, m_Tick.m_AniTime))
        m_vPosition = K3Vector3(node.Position);
}

// ---- pursue ----

void _ParticlePursueLocationCtrl::Reset(float time)
{
    m_vPosition = m_vPursue;
    m_fLastUpdate = time;
    m_vSpeed = K3Vector3(0, 0, 0);
}

void _ParticlePursueLocationCtrl::Update(float time)
{
    Integrate(time);
}

void _ParticlePursueLocationCtrl::Integrate(float time)
{
    if (time == m_fLastUpdate)
        return;
    // Backwards or non-finite times only move the clock: integrating them
    // would never end or run the point away.
    if (!(time > m_fLastUpdate) || !std::isfinite(time) || !std::isfinite(m_fLastUpdate))
    {
        m_fLastUpdate = time;
        return;
    }
    float c = m_fLastUpdate;
    while (c < time)
    {
        const float dt = std::min(time - c, kStep);
        const float next = c + dt;
        // A step too small to move the float clock ends the integration.
        if (!(next > c))
            break;
        c = next;
        const K3Vector3 toward(m_vPursue.x - m_vPosition.x, m_vPursue.y - m_vPosition.y,
                               m_vPursue.z - m_vPosition.z);
        K3Vector3 a = ToLength(toward, m_fAcceleration);
        const K3Vector3 damp = ToLength(m_vSpeed, m_fDamp);
        a = K3Vector3(a.x - damp.x, a.y - damp.y, a.z - damp.z);
        const float half = dt * dt * 0.5f;
        m_vPosition = K3Vector3(m_vPosition.x + m_vSpeed.x * dt + a.x * half,
                                m_vPosition.y + m_vSpeed.y * dt + a.y * half,
                                m_vPosition.z + m_vSpeed.z * dt + a.z * half);
        m_vSpeed = K3Vector3(m_vSpeed.x + a.x * dt, m_vSpeed.y + a.y * dt, m_vSpeed.z + a.z * dt);
        if (Length(m_vSpeed) > m_fMaxSpeed)
            m_vSpeed = ToLength(m_vSpeed, m_fMaxSpeed);
    }
    m_fLastUpdate = time;
}

void _ParticlePursueLocationCtrlEx::Reset(float time)
{
    if (m_pTarget)
    {
        m_pTarget->Reset(time);
        m_pTarget->Update(time);
        m_vPursue = m_pTarget->Sample();
    }
    _ParticlePursueLocationCtrl::Reset(time);
}

void _ParticlePursueLocationCtrlEx::Update(float time)
{
    if (m_pTarget)
    {
        m_pTarget->Update(time);
        m_vPursue = m_pTarget->Sample();
    }
    _ParticlePursueLocationCtrl::Update(time);
}

// ---- extend data ----

int GetParticleLocationFromExtendData(_RenderAble* model, uint32_t part, const char16_t* name,
                                      qfx_singlebyte::XString& outName, uint32_t& outVertex)
{
    if (!model)
        return 0;
    model->RestoreObjects();
    if (part >= model->get_PartCount())
        return 0;
    XbcNode* extend = model->get_ExtendData(part);
    if (!extend)
        return 0;
    qfx_unicode::XmlParse xml;
    {
        const uint32_t bytes = extend->m_data.Length();
        const void* data = bytes >= 2 ? extend->m_data.Ptr() : nullptr;
        if (!data)
            return 0;
        const auto* text = static_cast<const char16_t*>(data);
        const bool parsed = xml.Parse(text, bytes / 2) != nullptr;
        extend->m_data.Free();
        if (!parsed)
            return 0;
    }
    // The document element, then the elements below it.
    auto counts = [&](const qfx_unicode::XmlNode& element)
    {
        if (!SameText(element.m_name, kLocationElement))
            return false;
        return !name || SameText(element.FindAttribValue(kNameAttribute), name);
    };
    const qfx_unicode::XmlNode* found = nullptr;
    if (counts(xml))
        found = &xml;
    for (size_t i = 0; !found && i < xml.m_nodes.size(); ++i)
        if (xml.m_nodes[i] && counts(*xml.m_nodes[i]))
            found = xml.m_nodes[i];
    if (!found)
        return 0;
    outName = qfx_singlebyte::XString(static_cast<const char16_t*>(found->FindAttribValue(kNameAttribute)));
    outVertex = ReadIndex(found->FindAttribValue(kVertexAttribute));
    return 1;
}
} // namespace k3d
