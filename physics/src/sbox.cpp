// The oriented box (sbox.h).
#include "sbox.h"

#include <cmath>

SBox::SBox(const D3DXMATRIX& m, const D3DXVECTOR3& half) : transform(m), halfSize(half)
{
    normalize();
}

D3DXVECTOR3& SBox::getAxisRef(unsigned int i)
{
    return *reinterpret_cast<D3DXVECTOR3*>(transform.m[i]);
}

const D3DXVECTOR3& SBox::getAxisRef(unsigned int i) const
{
    return *reinterpret_cast<const D3DXVECTOR3*>(transform.m[i]);
}

void SBox::getSides(std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>& out) const
{
    const float hx = halfSize.x, hy = halfSize.y, hz = halfSize.z;
    const D3DXVECTOR3 local[8] = {
        {+hx, +hy, -hz}, {+hx, +hy, +hz}, {+hx, -hy, -hz}, {+hx, -hy, +hz},
        {-hx, -hy, -hz}, {-hx, -hy, +hz}, {-hx, +hy, -hz}, {-hx, +hy, +hz},
    };
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&c[i], &local[i], &transform);
    out.resize(12);
    static const int kEdges[12][2] = {
        {0, 1}, {2, 3}, {4, 5}, {6, 7}, // along z
        {7, 1}, {6, 0}, {4, 2}, {5, 3}, // along x
        {3, 1}, {2, 0}, {4, 6}, {5, 7}, // along y
    };
    for (int e = 0; e < 12; ++e)
        out[e] = {c[kEdges[e][0]], c[kEdges[e][1]]};
}

void SBox::normalize()
{
    float* half = &halfSize.x;
    for (unsigned int i = 0; i < 3; ++i)
    {
        D3DXVECTOR3& a = getAxisRef(i);
        const float s = a.x * a.x + a.y * a.y + a.z * a.z;
        // The distance from unit length is judged in double precision, so
        // boxes built from float rotations a few ulps off unit stay as built.
        if (static_cast<double>(s) > 1e-8 && std::fabs(static_cast<double>(s) - 1.0) > 1e-5)
        {
            const float len = std::sqrt(s);
            half[i] = half[i] * len;
            a = a * (1.0f / len);
        }
    }
}
