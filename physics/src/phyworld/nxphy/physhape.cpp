// The common shape and the box shape (physhape.h).
#include "physhape.h"

#include <algorithm>

#include "debugrender/mydbgrenderable.h"
#include "physcene.h"
#include "segmenthit.h"

PhyShapeImp::PhyShapeImp(uint32_t kind) : m_kind(kind)
{
    // D3DX matrices start with unset elements, so both poses are made identity; a shape that was
    // never posed sits at the origin.
    D3DXMatrixIdentity(&m_globalPose);
    D3DXMatrixIdentity(&m_localPose);
    // Room for 64 touches in both lists. rollTouches swaps the buffers and keeps their capacity,
    // so steps with no more touches than that allocate nothing.
    m_previousTouches.reserve(64);
    m_currentTouches.reserve(64);
}

PhyShapeImp::~PhyShapeImp()
{
    // Needs the actor alive. The derived part of the shape is already destroyed, so virtual calls
    // made on it from a report reach PhyShapeImp's versions.
    PhySceneImp* owner = scene();
    for (PhyShape* other : m_previousTouches)
    {
        // forgetCurrentTouch leaves nulls behind, and rollTouches carries them into this list.
        if (!other)
            continue;
        // A shape without an actor has no scene to report to, but its partners must still drop it.
        if (owner)
            owner->reportEnd(this, other);
        // Without this the partner would keep a dangling pointer and report the same pair again
        // when it goes itself.
        other->removePreviousTouch(this);
    }
    // A shape released from a report during a step still stands in the
    // current lists of its partners; the step must not meet it there.
    for (PhyShape* other : m_currentTouches)
        if (other && other != this)
            static_cast<PhyShapeImp*>(other)->forgetCurrentTouch(this);
}

void PhyShapeImp::release()
{
    // Does not take the shape off its actor's list; whoever calls this has to see to that.
    delete this;
}

PhySceneImp* PhyShapeImp::scene() const
{
    return m_actor ? static_cast<PhySceneImp*>(m_actor->getScene()) : nullptr;
}

void PhyShapeImp::setFlag(uint32_t bits, uint8_t on)
{
    if (on)
        m_flags |= bits;
    else
        m_flags &= ~bits;
}

uint8_t PhyShapeImp::getFlag(uint32_t bits) const
{
    // Asks for all the bits at once: with flags 1, asking for 3 gives 0. isTrigger differs, since
    // one of its bits is enough.
    return (m_flags & bits) == bits;
}

namespace
{
void setTranslation(D3DXMATRIX& m, const D3DXVECTOR3& v)
{
    // D3DX keeps the translation in the fourth row. Writing only these three elements preserves
    // rotation and scale.
    m._41 = v.x;
    m._42 = v.y;
    m._43 = v.z;
}

D3DXVECTOR3& translationOf(const D3DXMATRIX& m, D3DXVECTOR3& out)
{
    out = D3DXVECTOR3(m._41, m._42, m._43);
    return out;
}
} // namespace

void PhyShapeImp::setLocalPosition(const D3DXVECTOR3& v)
{
    // Changes the stored local pose only; the global pose does not follow from it here.
    setTranslation(m_localPose, v);
}

D3DXMATRIX& PhyShapeImp::getLocalPose(D3DXMATRIX& out) const
{
    out = m_localPose;
    return out;
}

D3DXVECTOR3& PhyShapeImp::getLocalPosition(D3DXVECTOR3& out) const
{
    return translationOf(m_localPose, out);
}

void PhyShapeImp::setGlobalPosition(const D3DXVECTOR3& v)
{
    setTranslation(m_globalPose, v);
}

D3DXMATRIX& PhyShapeImp::getGlobalPose(D3DXMATRIX& out) const
{
    out = m_globalPose;
    return out;
}

D3DXVECTOR3& PhyShapeImp::getGlobalPosition(D3DXVECTOR3& out) const
{
    return translationOf(m_globalPose, out);
}

MyDbgRenderable* PhyShapeImp::posedDebug(MyDbgRenderable* debug)
{
    // A disabled actor's shapes show nothing.
    if (m_actor && !m_actor->isEnabled())
        return nullptr;
    // The one renderable is moved again on each call, so the lines read from it match the pose at
    // the time of the call.
    if (debug)
        debug->SetTransform(m_globalPose);
    return debug;
}

bool PhyShapeImp::overlapsBounds(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const
{
    K3Box3 box;
    box.min = K3Vector3(min);
    box.max = K3Vector3(max);
    return m_bounds.Overlap(box) != 0;
}

bool PhyShapeImp::create(const PhyShapeDesc* desc)
{
    // desc must not be null. The kind given here replaces the constructor's, while the group is
    // not taken and stays as it was.
    m_flags = desc->flags;
    m_localPose = desc->localPose;
    m_userData = desc->userData;
    m_kind = desc->kind;
    return true;
}

PhyShape** PhyShapeImp::findPreviousTouch(PhyShape* other)
{
    auto it = std::find(m_previousTouches.begin(), m_previousTouches.end(), other);
    // The pointer is into the vector and lets the caller overwrite the entry. It holds only until
    // the list is next changed or rolled.
    return it == m_previousTouches.end() ? nullptr : &*it;
}

void PhyShapeImp::removePreviousTouch(PhyShape* other)
{
    for (size_t i = 0; i < m_previousTouches.size();)
    {
        if (m_previousTouches[i] == other)
        {
            // The last entry fills the gap and i stays put, because the moved entry may match too.
            // Removing B from A, B, C, B gives A, B, C first, then A, C.
            m_previousTouches[i] = m_previousTouches.back();
            m_previousTouches.pop_back();
        }
        else
            ++i;
    }
}

void PhyShapeImp::forgetCurrentTouch(PhyShape* other)
{
    // Overwrites instead of erasing, so a loop over this list keeps its positions and length;
    // readers must skip nulls.
    std::replace(m_currentTouches.begin(), m_currentTouches.end(), other, static_cast<PhyShape*>(nullptr));
}

void PhyShapeImp::rollTouches()
{
    // Swap first, then clear: what gets cleared is the older list, and the touches just found
    // survive as the previous ones.
    m_previousTouches.swap(m_currentTouches);
    m_currentTouches.clear();
}

// ---- Box -------------------------------------------------------------------

PhyBoxShapeImp::~PhyBoxShapeImp()
{
    delete m_debug;
}

bool PhyBoxShapeImp::create(const PhyShapeDesc* desc)
{
    // The cast is unchecked, so desc must really be a PhyBoxShapeDesc.
    m_half = static_cast<const PhyBoxShapeDesc*>(desc)->dimensions;
    m_debug = PHY_NEW("PhyBoxShapeImp::create") MyDbgRenderable();
    // A failed allocation costs only the wireframe; the box is still created.
    if (m_debug)
    {
        // Chosen once from the descriptor, so a later setFlag does not recolour the edges.
        const uint32_t color = (desc->flags & kPhyTriggerBits) ? kTriggerColor : kBoxColor;
        const float x = m_half.x, y = m_half.y, z = m_half.z;
        // Corners 0 to 3 go round the -z face and 4 to 7 repeat that order at +z, so i and i + 4
        // differ only in z. Half extents 1, 2, 3 put corner 6 at (1, 2, 3).
        const D3DXVECTOR3 c[8] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                                  {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
        static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& e : kEdges)
            m_debug->AddLine(c[e[0]], c[e[1]], color);
        m_debug->End();
    }
    return PhyShapeImp::create(desc);
}

MyDbgRenderable* PhyBoxShapeImp::getDebugRenderable()
{
    return posedDebug(m_debug);
}

bool PhyBoxShapeImp::segmentHit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float& t, D3DXVECTOR3& normal)
{
    return Seg_OBB_Hit(p0, p1, m_half, m_globalPose, t, normal, false);
}

bool PhyBoxShapeImp::rayCast(const PhyRay& ray, float maxDist, uint32_t, PhyRaycastHit& hit, uint8_t)
{
    // Cut before the segment is built, because t is a fraction of this length. A maxDist of 20000
    // becomes 10000, and t = 0.25 then means a distance of 2500, provided ray.dir has unit length.
    maxDist = std::min(maxDist, kMaxRayDistance);
    const D3DXVECTOR3 reach = ray.dir * maxDist;
    float t = 0;
    D3DXVECTOR3 normal;
    // A miss leaves hit untouched.
    if (!segmentHit(ray.orig, ray.orig + reach, t, normal))
        return false;
    hit.shape = this;
    hit.worldImpact = ray.orig + reach * t;
    hit.worldNormal = normal;
    hit.faceIndex = 0;
    hit.distance = t * maxDist;
    hit.flags = 0xFFFFFFFFu;
    return true;
}

bool PhyBoxShapeImp::segmentCast(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyRaycastHit& hit)
{
    float t = 0;
    D3DXVECTOR3 normal;
    if (!segmentHit(p0, p1, t, normal))
        return false;
    const D3DXVECTOR3 delta = p1 - p0;
    hit.shape = this;
    hit.worldImpact = p0 + delta * t;
    hit.worldNormal = normal;
    hit.faceIndex = 0;
    // t is a fraction of the segment, so it is scaled by the length: on a segment 8 long, t = 0.25
    // gives a distance of 2. The ray limit does not apply here.
    hit.distance = t * D3DXVec3Length(&delta);
    hit.flags = 0xFFFFFFFFu;
    return true;
}
