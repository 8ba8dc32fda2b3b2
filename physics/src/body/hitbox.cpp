// HitBox (ihitbody.h): one hit box, its centre and its debug outline.
#include <cmath>

#include "ihitbody.h"

// With identity matrices a box can be used before it is posed, and loaders may fill in just a part
// of the offset.
HitBox::HitBox()
{
    D3DXMatrixIdentity(&offset);
    D3DXMatrixIdentity(&world);
}

// The origin is the middle of the base, so the centre lies half the height along the world y axis:
// 1 unit up for size.y = 2.
D3DXVECTOR3 HitBox::Center() const
{
    const float h = size.y * 0.5f;
    return D3DXVECTOR3(world._41 + world._21 * h, world._42 + world._22 * h, world._43 + world._23 * h);
}

void HitBox::BuildOutline()
{
    outlineVertices.clear();
    outlineEdges.clear();
    int n;
    float radius, start;
    if (shape == 0)
    {
        n = 4;
        // At 45 degrees the square root of 2 times the cosine is 1, so the corners fall on plus or
        // minus half the size.
        radius = std::sqrt(2.0f);
        start = 3.14159265f / 4;
    }
    else if (shape == 1)
    {
        n = 8;
        radius = size.x;
        start = 0;
    }
    else
        return;
    for (int i = 0; i < n; ++i)
    {
        const float angle = start + float(i) * 2 * 3.14159265f / float(n);
        D3DXVECTOR3 p(std::cos(angle) * radius, 0, std::sin(angle) * radius);
        if (shape == 0)
        {
            p.x *= size.x * 0.5f;
            p.z *= size.z * 0.5f;
        }
        outlineVertices.push_back(p);
        outlineVertices.push_back(D3DXVECTOR3(p.x, size.y, p.z));
    }
    const int m = 2 * n;
    for (int i = 0; i < n; ++i)
    {
        outlineEdges.emplace_back(2 * i, 2 * i + 1);
        outlineEdges.emplace_back(2 * i, (2 * i + 2) % m);
        // Even vertices are the base, odd ones the top; the modulo closes the rings. With n = 4
        // and i = 3, 7 joins 9 % 8 = 1.
        outlineEdges.emplace_back(2 * i + 1, (2 * i + 3) % m);
    }
}

int32_t HitBox::GetOutlineEdgeCount()
{
    return static_cast<int32_t>(outlineEdges.size());
}

void HitBox::GetOutlineEdge(int32_t i, D3DXVECTOR3* a, D3DXVECTOR3* b)
{
    // A bad index leaves both outputs unchanged.
    if (i < 0 || i >= GetOutlineEdgeCount())
        return;
    const auto& e = outlineEdges[size_t(i)];
    if (a)
        D3DXVec3TransformCoord(a, &outlineVertices[size_t(e.first)], &world);
    if (b)
        D3DXVec3TransformCoord(b, &outlineVertices[size_t(e.second)], &world);
}
