/*
 * Samples the path origin + u*t + g*t*t/2 at even time steps and writes two vertices per sample,
 * forming a ribbon of constant width. End time, step and sample count are settled first; if they
 * are unusable, the strip stays empty.
 */
#include "msarc.h"

#include <cfloat>
#include <cmath>

namespace VMissile
{
void buildArcStrip(const D3DXMATRIX& m, const D3DXVECTOR3& u, float g, float halfWidth,
                   std::vector<ArcVertex>& strip)
{
    strip.clear();

    // Ends where the arc has fallen 2 units below its start, or after 50
    // units of ground distance, whichever comes first.
    float t1 = FLT_MAX;
    // The positive root of g*t*t/2 + u.y*t = -2: g = -4 and u.y = 0 give -4 / -4 = 1.
    if (g < -0.00001f)
        t1 = (-u.y - std::sqrt(u.y * u.y - 4.0f * g)) / g;
    float t2 = FLT_MAX;
    const float h2 = u.x * u.x + u.z * u.z;
    if (h2 > 1e-8f)
        t2 = 50.0f / std::sqrt(h2);
    if (t1 >= FLT_MAX - 0.00001f && t2 >= FLT_MAX - 0.00001f)
        return;
    const float tEnd = std::fmin(t1, t2);

    float step = FLT_MAX;
    if (g < -0.00001f)
        step = 0.025f / (-2.0f * D3DXVec3Length(&u) / g);
    // Without downward pull step is still FLT_MAX, so this branch yields two samples, a straight
    // ribbon.
    if (tEnd < step)
        step = tEnd - 0.00001f;
    else if (step < 0.02f)
        step = 0.02f;
    if (!(step > 0.0f))
        return;

    double samples = std::floor(static_cast<double>(tEnd) / step) + 1.0;
    if (samples > kArcMaxSamples)
    {
        // Stretches the step so that the last sample lands on tEnd.
        step = tEnd / (kArcMaxSamples - 1);
        samples = kArcMaxSamples;
    }
    const int n = static_cast<int>(samples);
    if (n < 2)
        return;

    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &u, &up);
    // A vertical u is parallel to up and has no cross product, so X is used.
    if (D3DXVec3LengthSq(&side) <= 1e-8f)
        side = D3DXVECTOR3(1, 0, 0);
    else
        D3DXVec3Normalize(&side, &side);
    side *= halfWidth;

    const D3DXVECTOR3 origin(m._41, m._42, m._43);
    strip.resize(2 * static_cast<size_t>(n));
    ArcVertex* out = strip.data();
    for (int k = 0; k < n; ++k)
    {
        const float t = k * step;
        const D3DXVECTOR3 p = origin + u * t + up * (0.5f * g * t * t);
        *out++ = {p.x - side.x, p.y - side.y, p.z - side.z, kArcColor};
        *out++ = {p.x + side.x, p.y + side.y, p.z + side.z, kArcColor};
    }
}
} // namespace VMissile
