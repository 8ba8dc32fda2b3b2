// The camera's limits (limitmgr.h).
#include "limitmgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "hittests.h"
#include "inspectkit.h"
#include "phymgr.h"

namespace VViewRig
{
namespace
{
// Stores limit boxes, collects blocking meshes and moves the eye towards the focus when they are
// in its way. ClipByMeshes works on the shapes gathered by the last FindBlockingMeshes and then
// passes the shortened eye on to ClipByStatic, which reads a flat copy of the enabled static
// boxes. ProbeDynamic tests the dynamic boxes and answers with a direction. Both box passes rest
// on BoxTest, and all three stop early once the eye is nearer to the focus than m_fMinDist.
constexpr float kTiny = 0.00001f;

// The point in the box's frame: its offset from the centre along each axis
// (rows 1 to 3 of the matrix).
inline D3DXVECTOR3 InBox(const SBox& box, const D3DXVECTOR3& p)
{
    // The dot products are comparable with halfSize only while the matrix rows have unit length.
    const D3DXMATRIX& m = box.transform;
    const float dx = p.x - m._41, dy = p.y - m._42, dz = p.z - m._43;
    return D3DXVECTOR3(dx * m._11 + dy * m._12 + dz * m._13, dx * m._21 + dy * m._22 + dz * m._23,
                       dx * m._31 + dy * m._32 + dz * m._33);
}

PhyScene* SceneOf(PhyMgr* mgr)
{
    return mgr ? mgr->getScene() : nullptr;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
} // namespace

int CLimitMgr::AddDynamic(const SBox* boxes, uint32_t count)
{
    size_t index = 0;
    // An empty box list marks a free slot, so an object added with count 0 leaves its slot open to
    // the next call.
    while (index < m_Dynamic.size() && !m_Dynamic[index].boxes.empty())
        ++index;
    if (index == m_Dynamic.size())
        m_Dynamic.emplace_back();
    LimitObj& o = m_Dynamic[index];
    o.boxes.assign(boxes, boxes + count);
    o.enabled = false;
    return int(index);
}

void CLimitMgr::RemoveDynamic(int index)
{
    if (index < 0 || size_t(index) >= m_Dynamic.size())
        return;
    // The slot stays in the vector, because erasing it would shift the indices that other owners
    // hold.
    m_Dynamic[size_t(index)].boxes.clear();
    m_Dynamic[size_t(index)].enabled = false;
}

void CLimitMgr::SwitchDynamic(int index, bool on)
{
    if (index >= 0 && size_t(index) < m_Dynamic.size())
        m_Dynamic[size_t(index)].enabled = on;
}

void CLimitMgr::UpdateDynamic(int index, const float* matrices, uint32_t count)
{
    if (index < 0 || size_t(index) >= m_Dynamic.size() || !matrices)
        return;
    LimitObj& o = m_Dynamic[size_t(index)];
    if (!o.enabled || count == 0 || count != o.boxes.size())
        return;
    // Only the transforms are replaced; each box keeps its half size.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(static_cast<float*>(o.boxes[i].transform), matrices + 16 * size_t(i), 16 * sizeof(float));
}

bool CLimitMgr::AddStatic(int key, const SBox* boxes, uint32_t count)
{
    if (m_Static.count(key))
        return false;
    // No need to mark the flat copy dirty: a new object is switched off and so not part of it.
    LimitStatic& s = m_Static[key];
    s.boxes.assign(boxes, boxes + count);
    return true;
}

void CLimitMgr::RemoveStatic(int key)
{
    auto found = m_Static.find(key);
    if (found == m_Static.end())
        return;
    // Only an enabled object is in the flat copy. The flag has to be read before the erase.
    m_bStaticDirty = m_bStaticDirty || found->second.enabled;
    m_Static.erase(found);
}

void CLimitMgr::SwitchStatic(int key, bool on)
{
    auto found = m_Static.find(key);
    if (found == m_Static.end() || found->second.enabled == on)
        return;
    found->second.enabled = on;
    m_bStaticDirty = true;
}

void CLimitMgr::FlattenStatic()
{
    m_bStaticDirty = false;
    m_StaticBoxes.clear();
    m_StaticEnds.clear();
    for (const auto& [key, s] : m_Static)
    {
        if (!s.enabled)
            continue;
        // Each entry of m_StaticEnds is one past its object's last box: enabled objects of 2 and 3
        // boxes give ends 2 and 5.
        m_StaticBoxes.insert(m_StaticBoxes.end(), s.boxes.begin(), s.boxes.end());
        m_StaticEnds.push_back(m_StaticBoxes.size());
    }
}

void CLimitMgr::Draw(InspectKit* service) const
{
    if (!service)
        return;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> sides;
    auto drawBoxes = [&](const std::vector<SBox>& boxes)
    {
        for (const SBox& box : boxes)
        {
            box.getSides(sides);
            for (const auto& [from, to] : sides)
                service->DrawLine(from, to, kBoxColour);
        }
    };
    for (const LimitObj& o : m_Dynamic)
        if (o.enabled)
            drawBoxes(o.boxes);
    for (const auto& [key, s] : m_Static)
        if (s.enabled)
            drawBoxes(s.boxes);
}

void CLimitMgr::FindBlockingMeshes()
{
    m_Meshes.clear();
    PhyScene* scene = SceneOf(GetPhyMgr());
    if (!scene)
        return;
    PhyActor** actors = scene->getActorArray();
    const uint32_t n = actors ? scene->getActorCount() : 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        PhyActor* a = actors[i];
        if (!a || a->getGroup() != kBlockingGroup || !a->isEnabled() || a->getShapeCount() == 0)
            continue;
        PhyShape** shapes = a->getShapeArray();
        // Only an actor's first shape is looked at; a triangle mesh further down its list does not
        // block.
        PhyShape* first = shapes ? shapes[0] : nullptr;
        if (first && first->getKind() == kPhyShapeTriMesh)
            m_Meshes.push_back(first);
    }
}

float CLimitMgr::BoxTest(const SBox& box, const D3DXVECTOR3& eye, const D3DXVECTOR3& focus, float& t)
{
    const D3DXVECTOR3& half = box.halfSize;
    const D3DXMATRIX& m = box.transform;
    // Most boxes are far from the eye: out at the first axis it is beyond.
    const float dx = eye.x - m._41, dy = eye.y - m._42, dz = eye.z - m._43;
    const float px = dx * m._11 + dy * m._12 + dz * m._13;
    // Written as a negated comparison so that a NaN coordinate counts as outside.
    if (!(std::fabs(px) <= half.x))
        return 0;
    const float py = dx * m._21 + dy * m._22 + dz * m._23;
    if (!(std::fabs(py) <= half.y))
        return 0;
    const float pz = dx * m._31 + dy * m._32 + dz * m._33;
    if (!(std::fabs(pz) <= half.z))
        return 0;
    return InsideBoxTest(box, D3DXVECTOR3(px, py, pz), focus, t);
}

float CLimitMgr::InsideBoxTest(const SBox& box, const D3DXVECTOR3& p, const D3DXVECTOR3& focus, float& t)
{
    const D3DXVECTOR3& half = box.halfSize;
    const D3DXVECTOR3 q = InBox(box, focus);
    const D3DXVECTOR3 lo = -half;
    D3DXVECTOR3 normal(0, 0, 0);
    float at = 0;
    // The segment runs from the focus to the eye, so the hit fraction is measured from the focus.
    if (!Seg_AABB_Hit(q, p, lo, half, normal, at, true))
        return 0;
    t = at;
    // The world's up in the box's frame (axes only, no centre).
    const D3DXVECTOR3 up(box.transform._12, box.transform._22, box.transform._32);
    float t1 = 0, t2 = 0;
    if (!Ln_AABB_Hit(p, up, lo, half, t1, t2))
        return 0;
    // The exit with the smaller magnitude wins: for -3 and 0.5 the answer is 0.5, up. An eye right
    // on a face can give 0, which callers take as no hit.
    return std::fabs(t2) > std::fabs(t1) ? t1 : t2;
}

bool CLimitMgr::ClipByMeshes(const D3DXVECTOR3& focus, D3DXVECTOR3& eye)
{
    bool clipped = false;
    if (!m_Meshes.empty())
    {
        float len = Distance(eye, focus);
        if (len > m_fMinDist)
        {
            const D3DXVECTOR3 dir = (eye - focus) / len;
            // Leaves a gap of 0.01 in front of the surface, or almost no length at all when there
            // is no room for the gap.
            auto pullBack = [&] { len = len > 0.01f ? len - 0.01f : kTiny; };
            bool pulled = false;
            for (PhyShape* mesh : m_Meshes)
            {
                PhyRay ray{focus, dir};
                PhyRaycastHit hit{};
                if (!mesh->rayCast(ray, len, 0, hit, 1))
                    continue;
                const float h = hit.distance;
                // Each nearer hit shortens the ray for the meshes after it. With a small minimum
                // distance, a length of 10 and hits at 6 and 4 give 6, then 4, and 3.99 after the
                // pull back. Hits at the focus itself are ignored.
                if (len - kTiny > h && h > kTiny)
                {
                    clipped = true;
                    len = h;
                    if (h < m_fMinDist)
                    {
                        pullBack();
                        pulled = true;
                        break;
                    }
                }
            }
            if (clipped && !pulled)
                pullBack();
            eye = focus + dir * len;
        }
    }
    // ClipByStatic stands first so that it runs even when a mesh has clipped; the other order
    // would skip it.
    return ClipByStatic(focus, eye) || clipped;
}

bool CLimitMgr::ClipByStatic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye)
{
    if (m_bStaticDirty)
        FlattenStatic();
    float q = 1;
    size_t i = 0;
    for (size_t end : m_StaticEnds)
    {
        for (; i < end; ++i)
        {
            float t = 1;
            if (std::fabs(BoxTest(m_StaticBoxes[i], eye, focus, t)) < kTiny)
                continue;
            q = std::max(std::min(q, t), kTiny);
            eye = focus + q * (eye - focus);
            // Nearer than the minimum: the rest of this object's boxes are
            // passed over.
            if (Distance(eye, focus) < m_fMinDist)
            {
                i = end;
                break;
            }
        }
    }
    return q + kTiny < 1;
}

int CLimitMgr::ProbeDynamic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye)
{
    if (m_Dynamic.empty() || Distance(eye, focus) < m_fMinDist)
        return 0;
    float best = 0;
    for (const LimitObj& o : m_Dynamic)
    {
        if (!o.enabled)
            continue;
        for (const SBox& original : o.boxes)
        {
            // Normalizing works on a copy, so the stored box keeps the matrix its owner supplied.
            SBox box = original;
            box.normalize();
            float t = 1;
            const float r = BoxTest(box, eye, focus, t);
            if (std::fabs(r) < kTiny)
                continue;
            // The box with the longest way out decides the direction: -0.4 and 0.9 give 0.9, hence
            // 1.
            if (std::fabs(r) > std::fabs(best))
                best = r;
            t = std::max(t, kTiny);
            eye = focus + t * (eye - focus);
            // Leaves this object's boxes only; the next enabled object is still tested, with the
            // eye already moved.
            if (Distance(eye, focus) < m_fMinDist)
                break;
        }
    }
    if (std::fabs(best) < kTiny)
        return 0;
    return best > 0 ? 1 : -1;
}
} // namespace VViewRig
