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
constexpr float kTiny = 0.00001f;

// The point in the box's frame: its offset from the centre along each axis.
D3DXVECTOR3 InBox(const SBox& box, const D3DXVECTOR3& p)
{
    const D3DXVECTOR3 centre(box.transform._41, box.transform._42, box.transform._43);
    const D3DXVECTOR3 d = p - centre;
    return D3DXVECTOR3(D3DXVec3Dot(&d, &box.getAxisRef(0)), D3DXVec3Dot(&d, &box.getAxisRef(1)),
                       D3DXVec3Dot(&d, &box.getAxisRef(2)));
}

// The manager's class is not exported by the physics plug-in, only its
// getter: the sanitizer's type check of the member call has no type
// information to compare with.
__attribute__((no_sanitize_undefined)) PhyScene* SceneOf(PhyMgr* mgr)
{
    return mgr ? mgr->scene : nullptr;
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
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(static_cast<float*>(o.boxes[i].transform), matrices + 16 * size_t(i), 16 * sizeof(float));
}

bool CLimitMgr::AddStatic(int key, const SBox* boxes, uint32_t count)
{
    if (m_Static.count(key))
        return false;
    LimitStatic& s = m_Static[key];
    s.boxes.assign(boxes, boxes + count);
    return true;
}

void CLimitMgr::RemoveStatic(int key)
{
    m_Static.erase(key);
}

void CLimitMgr::SwitchStatic(int key, bool on)
{
    auto found = m_Static.find(key);
    if (found != m_Static.end())
        found->second.enabled = on;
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
        PhyShape* first = shapes ? shapes[0] : nullptr;
        if (first && first->getKind() == kPhyShapeTriMesh)
            m_Meshes.push_back(first);
    }
}

float CLimitMgr::BoxTest(const SBox& box, const D3DXVECTOR3& eye, const D3DXVECTOR3& focus, float& t)
{
    const D3DXVECTOR3 half = box.halfSize;
    const D3DXVECTOR3 p = InBox(box, eye);
    if (!(std::fabs(p.x) <= half.x && std::fabs(p.y) <= half.y && std::fabs(p.z) <= half.z))
        return 0;
    const D3DXVECTOR3 q = InBox(box, focus);
    const D3DXVECTOR3 lo = -half;
    D3DXVECTOR3 normal(0, 0, 0);
    float at = 0;
    if (!Seg_AABB_Hit(q, p, lo, half, normal, at, true))
        return 0;
    t = at;
    // The world's up in the box's frame (axes only, no centre).
    const D3DXVECTOR3 up(box.getAxisRef(0).y, box.getAxisRef(1).y, box.getAxisRef(2).y);
    float t1 = 0, t2 = 0;
    if (!Ln_AABB_Hit(p, up, lo, half, t1, t2))
        return 0;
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
            auto pullBack = [&] { len = len > 0.01f ? len - 0.01f : kTiny; };
            bool pulled = false;
            for (PhyShape* mesh : m_Meshes)
            {
                PhyRay ray{focus, dir};
                PhyRaycastHit hit{};
                if (!mesh->rayCast(ray, len, 0, hit, 1))
                    continue;
                const float h = hit.distance;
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
    return ClipByStatic(focus, eye) || clipped;
}

bool CLimitMgr::ClipByStatic(const D3DXVECTOR3& focus, D3DXVECTOR3& eye)
{
    float q = 1;
    for (const auto& [key, s] : m_Static)
    {
        if (!s.enabled)
            continue;
        for (const SBox& box : s.boxes)
        {
            float t = 1;
            if (std::fabs(BoxTest(box, eye, focus, t)) < kTiny)
                continue;
            q = std::max(std::min(q, t), kTiny);
            eye = focus + q * (eye - focus);
            if (Distance(eye, focus) < m_fMinDist)
                break;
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
            SBox box = original;
            box.normalize();
            float t = 1;
            const float r = BoxTest(box, eye, focus, t);
            if (std::fabs(r) < kTiny)
                continue;
            if (std::fabs(r) > std::fabs(best))
                best = r;
            t = std::max(t, kTiny);
            eye = focus + t * (eye - focus);
            if (Distance(eye, focus) < m_fMinDist)
                break;
        }
    }
    if (std::fabs(best) < kTiny)
        return 0;
    return best > 0 ? 1 : -1;
}
} // namespace VViewRig
