/*
 * Converts colours between floats and packed ARGB, and sets or reads a box's size through its
 * corners.
 */
#include "lm3dcolor.h"

#include <cmath>

namespace
{
uint32_t Channel(float c)
{
    if (c >= 1.0f)
        return 255;
    if (c <= 0.0f)
        return 0;
    // Adding a half rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}
} // namespace

uint32_t LM3D_ColorToARGB(float r, float g, float b, float a)
{
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

D3DCOLORVALUE LM3D_ARGBToColor(uint32_t argb)
{
    constexpr float k = 1.0f / 255.0f;
    return D3DCOLORVALUE{static_cast<float>((argb >> 16) & 0xFF) * k,
                         static_cast<float>((argb >> 8) & 0xFF) * k, static_cast<float>(argb & 0xFF) * k,
                         static_cast<float>((argb >> 24) & 0xFF) * k};
}

void LM3D_SetBoxSize(K3RadiusBox3& box, const D3DVECTOR& size)
{
    // The box grows or shrinks about its centre, which stays as it is.
    const K3Vector3 c = box.center;
    const D3DXVECTOR3 h(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
    box.min = K3Vector3(c.x - h.x, c.y - h.y, c.z - h.z);
    box.max = K3Vector3(c.x + h.x, c.y + h.y, c.z + h.z);
    // The radius reaches from the centre to a corner: size (2, 4, 4) has halves (1, 2, 2) and
    // radius 3.
    box.radius = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
}

K3Vector3 LM3D_GetBoxSize(const K3RadiusBox3& box)
{
    return K3Vector3(box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z);
}
