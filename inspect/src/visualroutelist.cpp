// Route lists (visualroutelist.h).
#include "visualroutelist.h"

#include <new>

#include "ixmalloc.h"

// Holds a client's points and draws them as lines through the owning drawing item. Create builds
// the object in a block from ixmalloc and returns null when it gets no block; Release is its
// counterpart, and the object must not be used afterwards. The pop and push methods edit either
// end of the same vector that Draw walks, and a pop from an empty list gives the zero vector.
VisualRouteList* VisualRouteList::Create(InspectKitImp* owner)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(VisualRouteList), 0, __FILE__, __LINE__,
                                                    "InspectKitImp::CreateVisualRouteList");
    if (!block)
        return nullptr;
    return new (block) VisualRouteList(owner);
}

void VisualRouteList::Release()
{
    // The owner is told while the list still exists, so that it does not keep a pointer to a freed
    // one.
    if (m_pOwner)
        m_pOwner->ForgetRouteList(this);
    // Placement new in Create means the destructor has to be called by hand before the block goes
    // back to the allocator it came from.
    this->~VisualRouteList();
    ixmalloc::getInstance()->free(this, __FILE__, __LINE__, "VisualRouteList::Release");
}

void VisualRouteList::SetPoints(const D3DXVECTOR3* points, uint32_t count, uint8_t set)
{
    if (!set)
        return;
    if (count == 0)
    {
        m_Points.clear();
        return;
    }
    // Points that are not there leave the list as it was.
    if (!points)
        return;
    m_Points.assign(points, points + count);
}

D3DXVECTOR3 VisualRouteList::PopFront()
{
    if (m_Points.empty())
        return D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 p = m_Points.front();
    m_Points.erase(m_Points.begin());
    return p;
}

D3DXVECTOR3 VisualRouteList::PopBack()
{
    if (m_Points.empty())
        return D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 p = m_Points.back();
    m_Points.pop_back();
    return p;
}

void VisualRouteList::PushFront(const D3DXVECTOR3& point)
{
    m_Points.insert(m_Points.begin(), point);
}

void VisualRouteList::PushBack(const D3DXVECTOR3& point)
{
    m_Points.push_back(point);
}

void VisualRouteList::Draw()
{
    if (!m_pOwner)
        return;
    // The marker: a double pyramid of height (h + a) * s = 0.2 whose waist,
    // w * s out from the axis, lies at h * s.
    const float h = 2.5f, a = 1.0f, w = 1.0f, s = 0.2f / (h + a);
    const size_t n = m_Points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const D3DXVECTOR3 p = m_Points[i];
        const D3DXVECTOR3 t(p.x, p.y + (h + a) * s, p.z);
        // With s about 0.057, the waist sits about 0.143 above the point and the tip 0.2.
        const float waist = p.y + h * s;
        const D3DXVECTOR3 q1(p.x - w * s, waist, p.z), q2(p.x + w * s, waist, p.z);
        const D3DXVECTOR3 q3(p.x, waist, p.z - w * s), q4(p.x, waist, p.z + w * s);
        // One axis, four edges from the point, four from the tip and four around the waist make
        // the 13.
        const D3DXVECTOR3* const segments[13][2] = {
            {&p, &t},  {&p, &q1}, {&p, &q2},  {&p, &q3},  {&p, &q4},  {&t, &q1},  {&t, &q2},
            {&t, &q3}, {&t, &q4}, {&q1, &q3}, {&q3, &q2}, {&q2, &q4}, {&q4, &q1},
        };
        for (const auto& seg : segments)
            m_pOwner->DrawLine(*seg[0], *seg[1], kColor);
        if (i + 1 < n)
            m_pOwner->DrawLine(p, m_Points[i + 1], kColor);
    }
}
