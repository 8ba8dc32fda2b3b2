// Box, capsule and segment proximity tests of hit detection (primitives.h).
// Boxes come as SBox does: unit perpendicular axes in rows 1 to 3, the centre
// in row 4.
#include <cmath>
#include <utility>

#include "primitives.h"

namespace
{
using V = D3DXVECTOR3;

float dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

V axisOf(const D3DXMATRIX& m, int i)
{
    return V(m.m[i][0], m.m[i][1], m.m[i][2]);
}

V centreOf(const D3DXMATRIX& m)
{
    return V(m._41, m._42, m._43);
}

// The squared distance of the box point to the box [-e, e], the point
// clamped onto it.
float pointBoxSq(V& p, const V& e)
{
    float sq = 0;
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < -e[i])
        {
            const float d = p[i] + e[i];
            sq += d * d;
            p[i] = -e[i];
        }
        else if (p[i] > e[i])
        {
            const float d = p[i] - e[i];
            sq += d * d;
            p[i] = e[i];
        }
    }
    return sq;
}

// Line against box in box coordinates, the direction's components all
// non-negative (reflected). p becomes the closest box point, t the line
// parameter of a closest line point; the squared distance is added to sq.
struct LineBox
{
    const V& e;
    V& p;
    const V& d;
    float& sq;
    float& t;

    // The line meets the plane p[i0] = e[i0] first.
    void face(int i0, int i1, int i2, const V& pmE)
    {
        V ppE;
        ppE[i1] = p[i1] + e[i1];
        ppE[i2] = p[i2] + e[i2];
        if (d[i0] * ppE[i1] >= d[i1] * pmE[i0])
        {
            if (d[i0] * ppE[i2] >= d[i2] * pmE[i0])
            {
                // The line passes through the face: distance 0.
                const float inv = 1.0f / d[i0];
                p[i0] = e[i0];
                p[i1] -= d[i1] * pmE[i0] * inv;
                p[i2] -= d[i2] * pmE[i0] * inv;
                t = -pmE[i0] * inv;
            }
            else
                edgeOrCorner(i0, i1, i2, pmE, ppE);
        }
        else if (d[i0] * ppE[i2] >= d[i2] * pmE[i0])
            edgeOrCorner(i0, i2, i1, pmE, ppE);
        else
        {
            // Below both: the i1 edge, the i2 edge or their corner.
            float lSq = d[i0] * d[i0] + d[i2] * d[i2];
            float tmp = lSq * ppE[i1] - d[i1] * (d[i0] * pmE[i0] + d[i2] * ppE[i2]);
            if (tmp >= 0)
            {
                edgeOrCorner(i0, i1, i2, pmE, ppE);
                return;
            }
            lSq = d[i0] * d[i0] + d[i1] * d[i1];
            tmp = lSq * ppE[i2] - d[i2] * (d[i0] * pmE[i0] + d[i1] * ppE[i1]);
            if (tmp >= 0)
            {
                edgeOrCorner(i0, i2, i1, pmE, ppE);
                return;
            }
            lSq += d[i2] * d[i2];
            const float delta = d[i0] * pmE[i0] + d[i1] * ppE[i1] + d[i2] * ppE[i2];
            const float param = -delta / lSq;
            sq += pmE[i0] * pmE[i0] + ppE[i1] * ppE[i1] + ppE[i2] * ppE[i2] + delta * param;
            t = param;
            p[i0] = e[i0];
            p[i1] = -e[i1];
            p[i2] = -e[i2];
        }
    }

    // The line passes the face beside its edge at p[j] = -e[j] (j below, k
    // within): the closest approach is on the edge running along k of the
    // face, or at its far corner.
    void edgeOrCorner(int i0, int k, int j, const V& pmE, const V& ppE)
    {
        float lSq = d[i0] * d[i0] + d[j] * d[j];
        float tmp = lSq * ppE[k] - d[k] * (d[i0] * pmE[i0] + d[j] * ppE[j]);
        if (tmp <= 2 * lSq * e[k])
        {
            const float along = tmp / lSq;
            lSq += d[k] * d[k];
            tmp = ppE[k] - along;
            const float delta = d[i0] * pmE[i0] + d[k] * tmp + d[j] * ppE[j];
            const float param = -delta / lSq;
            sq += pmE[i0] * pmE[i0] + tmp * tmp + ppE[j] * ppE[j] + delta * param;
            t = param;
            p[i0] = e[i0];
            p[k] = along - e[k];
            p[j] = -e[j];
        }
        else
        {
            lSq += d[k] * d[k];
            const float delta = d[i0] * pmE[i0] + d[k] * pmE[k] + d[j] * ppE[j];
            const float param = -delta / lSq;
            sq += pmE[i0] * pmE[i0] + pmE[k] * pmE[k] + ppE[j] * ppE[j] + delta * param;
            t = param;
            p[i0] = e[i0];
            p[k] = e[k];
            p[j] = -e[j];
        }
    }

    void noZeros()
    {
        const V pmE = p - e;
        if (d.y * pmE.x >= d.x * pmE.y)
        {
            if (d.z * pmE.x >= d.x * pmE.z)
                face(0, 1, 2, pmE);
            else
                face(2, 0, 1, pmE);
        }
        else if (d.z * pmE.y >= d.y * pmE.z)
            face(1, 2, 0, pmE);
        else
            face(2, 0, 1, pmE);
    }

    void clampAxis(int i)
    {
        if (p[i] < -e[i])
        {
            const float dd = p[i] + e[i];
            sq += dd * dd;
            p[i] = -e[i];
        }
        else if (p[i] > e[i])
        {
            const float dd = p[i] - e[i];
            sq += dd * dd;
            p[i] = e[i];
        }
    }

    // The line runs along i0 only.
    void twoZeros(int i0, int i1, int i2)
    {
        t = (e[i0] - p[i0]) / d[i0];
        p[i0] = e[i0];
        clampAxis(i1);
        clampAxis(i2);
    }

    // The line does not move along i2: clamp that coordinate and solve the
    // rectangle problem in (i0, i1).
    void oneZero(int i0, int i1, int i2)
    {
        const float pmE0 = p[i0] - e[i0];
        const float pmE1 = p[i1] - e[i1];
        const float prod0 = d[i1] * pmE0;
        const float prod1 = d[i0] * pmE1;
        if (prod0 >= prod1)
        {
            p[i0] = e[i0];
            const float ppE1 = p[i1] + e[i1];
            const float delta = prod0 - d[i0] * ppE1;
            if (delta >= 0)
            {
                const float invLSq = 1.0f / (d[i0] * d[i0] + d[i1] * d[i1]);
                sq += delta * delta * invLSq;
                p[i1] = -e[i1];
                t = -(d[i0] * pmE0 + d[i1] * ppE1) * invLSq;
            }
            else
            {
                const float inv = 1.0f / d[i0];
                p[i1] -= prod0 * inv;
                t = -pmE0 * inv;
            }
        }
        else
        {
            p[i1] = e[i1];
            const float ppE0 = p[i0] + e[i0];
            const float delta = prod1 - d[i1] * ppE0;
            if (delta >= 0)
            {
                const float invLSq = 1.0f / (d[i0] * d[i0] + d[i1] * d[i1]);
                sq += delta * delta * invLSq;
                p[i0] = -e[i0];
                t = -(d[i0] * ppE0 + d[i1] * pmE1) * invLSq;
            }
            else
            {
                const float inv = 1.0f / d[i1];
                p[i0] -= prod1 * inv;
                t = -pmE1 * inv;
            }
        }
        clampAxis(i2);
    }
};

constexpr float kZero = 1e-5f;
} // namespace

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

void NormalizeIfNeeded(D3DXVECTOR3& v)
{
    const float sq = dot(v, v);
    if (std::fabs(sq - 1.0f) >= 2e-5f)
        v *= 1.0f / std::sqrt(sq);
}

bool OBB_Overlap(const D3DXMATRIX& ma, const D3DXVECTOR3& a, const D3DXMATRIX& mb, const D3DXVECTOR3& b)
{
    float R[3][3], AR[3][3];
    const V diff = centreOf(mb) - centreOf(ma);
    float T[3];
    for (int i = 0; i < 3; ++i)
    {
        const V ai = axisOf(ma, i);
        T[i] = dot(diff, ai);
        for (int j = 0; j < 3; ++j)
        {
            R[i][j] = dot(ai, axisOf(mb, j));
            AR[i][j] = std::fabs(R[i][j]);
        }
    }
    for (int i = 0; i < 3; ++i)
        if (std::fabs(T[i]) > a[i] + b[0] * AR[i][0] + b[1] * AR[i][1] + b[2] * AR[i][2])
            return false;
    for (int j = 0; j < 3; ++j)
        if (std::fabs(T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j]) >
            a[0] * AR[0][j] + a[1] * AR[1][j] + a[2] * AR[2][j] + b[j])
            return false;
    // A.axis i x B.axis j.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = a[i1] * AR[i2][j] + a[i2] * AR[i1][j];
            const float rb = b[j1] * AR[i][j2] + b[j2] * AR[i][j1];
            if (std::fabs(T[i2] * R[i1][j] - T[i1] * R[i2][j]) > ra + rb)
                return false;
        }
    }
    return true;
}

bool OBB_OBB_Contact(const SBox& boxA, const SBox& boxB, D3DXVECTOR3* point, D3DXVECTOR3* normal)
{
    const V ca = centreOf(boxA.transform), cb = centreOf(boxB.transform);
    const V A[3] = {boxA.getAxisRef(0), boxA.getAxisRef(1), boxA.getAxisRef(2)};
    const V B[3] = {boxB.getAxisRef(0), boxB.getAxisRef(1), boxB.getAxisRef(2)};
    const V& a = boxA.halfSize;
    const V& b = boxB.halfSize;
    const V D = cb - ca;

    float best = 3.4028235e38f;
    int bestCode = -1;
    for (int code = 0; code < 15; ++code)
    {
        V L = code < 3 ? A[code] : code < 6 ? B[code - 3] : Cross(A[(code - 6) / 3], B[(code - 6) % 3]);
        if (dot(L, L) < 1e-4f)
            continue; // parallel edges give no axis
        NormalizeIfNeeded(L);
        float rA = 0, rB = 0;
        for (int k = 0; k < 3; ++k)
        {
            rA += a[k] * std::fabs(dot(L, A[k]));
            rB += b[k] * std::fabs(dot(L, B[k]));
        }
        const float overlap = rA + rB - std::fabs(dot(L, D));
        if (overlap < 0.01f)
            return false;
        if (overlap < best)
            best = overlap, bestCode = code;
    }
    if (!point && !normal)
        return true;

    V n, contact;
    // The corner of box (c, axes, half) farthest along dir.
    auto farCorner = [](const V& c, const V* axes, const V& half, const V& dir)
    {
        V p = c;
        for (int k = 0; k < 3; ++k)
            p += axes[k] * (dot(axes[k], dir) < 0 ? -half[k] : half[k]);
        return p;
    };
    if (bestCode < 3)
    {
        n = A[bestCode];
        if (dot(n, D) > 0)
            n = -n;
        contact = farCorner(cb, B, b, n);
    }
    else if (bestCode < 6)
    {
        n = B[bestCode - 3];
        if (dot(n, -D) > 0)
            n = -n;
        contact = farCorner(ca, A, a, n);
        n = -n;
    }
    else
    {
        const int i = (bestCode - 6) / 3, j = (bestCode - 6) % 3;
        n = Cross(A[i], B[j]);
        if (dot(n, n) < 1e-4f)
            return false;
        NormalizeIfNeeded(n);
        if (dot(n, D) > 0)
            n = -n;
        if (point)
        {
            V midA = ca, midB = cb;
            for (int k = 0; k < 3; ++k)
            {
                if (k != i)
                    midA += A[k] * (dot(A[k], n) > 0 ? -a[k] : a[k]);
                if (k != j)
                    midB += B[k] * (dot(B[k], n) < 0 ? -b[k] : b[k]);
            }
            // Closest points of the two edge lines.
            const V& u = B[j];
            const V& v = A[i];
            const V r = midB - midA;
            const float uu = dot(u, u), uv = dot(u, v), vv = dot(v, v);
            const float det = uu * vv - uv * uv;
            contact = midA;
            if (std::fabs(det) >= 1e-4f)
            {
                const float ur = dot(u, r), vr = dot(v, r);
                const float s = (uv * vr - vv * ur) / det; // along B's edge
                const float t = (uu * vr - uv * ur) / det; // along A's edge
                if (std::fabs(s) <= b[j] && std::fabs(t) <= a[i])
                    contact = ((midB + u * s) + (midA + v * t)) * 0.5f;
            }
        }
    }
    if (normal)
        *normal = n;
    if (point)
        *point = contact;
    return true;
}

float Seg_Seg_Dist(const D3DXVECTOR3& p0, const D3DXVECTOR3& d0, const D3DXVECTOR3& p1, const D3DXVECTOR3& d1,
                   D3DXVECTOR3* closest0, D3DXVECTOR3* closest1)
{
    const V diff = p0 - p1;
    const float a = dot(d0, d0);
    const float b = -dot(d0, d1);
    const float c = dot(d1, d1);
    const float d = dot(d0, diff);
    const float e = -dot(d1, diff);
    const float f = dot(diff, diff);
    const float det = a * c - b * b;
    float s = 0, t = 0;
    // The squared distance at (s, t).
    auto at = [&](float ss, float tt)
    { return ss * (a * ss + b * tt + 2 * d) + tt * (b * ss + c * tt + 2 * e) + f; };
    // The best t on [0, 1] for a fixed s, and the best s for a fixed t.
    auto bestT = [&](float ss)
    {
        if (c <= 0)
            return 0.0f;
        const float v = -(b * ss + e) / c;
        return v < 0 ? 0.0f : v > 1 ? 1.0f : v;
    };
    auto bestS = [&](float tt)
    {
        if (a <= 0)
            return 0.0f;
        const float v = -(b * tt + d) / a;
        return v < 0 ? 0.0f : v > 1 ? 1.0f : v;
    };
    if (std::fabs(det) > 1e-5f)
    {
        s = (b * e - c * d) / det;
        t = (b * d - a * e) / det;
        if (s < 0 || s > 1 || t < 0 || t > 1)
        {
            // Outside the unit square the minimum lies on one of its sides:
            // each side's own minimum, the least of them.
            const float sides[4][2] = {{0, bestT(0)}, {1, bestT(1)}, {bestS(0), 0}, {bestS(1), 1}};
            float best = 3.4028235e38f;
            for (const auto& side : sides)
            {
                const float v = at(side[0], side[1]);
                if (v < best)
                    best = v, s = side[0], t = side[1];
            }
        }
    }
    else if (a < 1e-12f || c < 1e-12f)
    {
        // A segment of no length is a point: the nearest point of the other.
        if (a < 1e-12f)
            t = bestT(0);
        else
            s = bestS(0);
    }
    else
    {
        // Parallel: pair an end point of one with its closest point on the
        // other, as the directions point the same or opposite ways.
        if (b > 0)
        {
            if (d >= 0)
                s = 0, t = 0;
            else if (-d <= a)
                s = -d / a, t = 0;
            else
            {
                s = 1;
                const float tmp = a + d;
                t = -tmp >= b ? 1.0f : -tmp / b;
            }
        }
        else
        {
            if (-d >= a)
                s = 1, t = 0;
            else if (d <= 0)
                s = -d / a, t = 0;
            else
            {
                s = 0;
                t = d >= -b ? 1.0f : -d / b;
            }
        }
    }
    const V q0 = p0 + d0 * s;
    const V q1 = p1 + d1 * t;
    if (closest0)
        *closest0 = q0;
    if (closest1)
        *closest1 = q1;
    const V gap = q0 - q1;
    return dot(gap, gap);
}

void Capsule_Contact(D3DXVECTOR3& pA, D3DXVECTOR3& pB, float rA, float rB, const D3DXVECTOR3& dirA,
                     const D3DXVECTOR3& dirB, D3DXVECTOR3& normal)
{
    V n;
    const V gap = pB - pA;
    if (dot(gap, gap) <= 1e-8f)
    {
        // The axes touch: across both axes, or along A's when parallel.
        const V across = Cross(dirB, dirA);
        if (dot(across, across) <= 1e-8f)
            D3DXVec3Normalize(&n, &dirA);
        else
            D3DXVec3Normalize(&n, &across);
    }
    else
        D3DXVec3Normalize(&n, &gap);
    normal = -n;
    pA += n * rA;
    pB -= n * rB;
}

float Seg_OBB_Dist(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& centre,
                   const D3DXVECTOR3 axes[3], const D3DXVECTOR3& half, D3DXVECTOR3* segmentPoint,
                   D3DXVECTOR3* boxPoint)
{
    const V rel = start - centre;
    V p(dot(rel, axes[0]), dot(rel, axes[1]), dot(rel, axes[2]));
    V d(dot(dir, axes[0]), dot(dir, axes[1]), dot(dir, axes[2]));
    const V localStart = p;

    bool reflect[3];
    for (int i = 0; i < 3; ++i)
    {
        reflect[i] = d[i] < -kZero;
        if (reflect[i])
            p[i] = -p[i], d[i] = -d[i];
    }

    float sq = 0, t = 0;
    LineBox line{half, p, d, sq, t};
    if (dot(d, d) < kZero)
        sq = pointBoxSq(p, half); // hardly a direction: the start point alone
    else
    {
        const bool zero[3] = {std::fabs(d.x) < kZero, std::fabs(d.y) < kZero, std::fabs(d.z) < kZero};
        if (zero[0])
        {
            if (zero[1])
                line.twoZeros(2, 0, 1);
            else if (zero[2])
                line.twoZeros(1, 0, 2);
            else
                line.oneZero(1, 2, 0);
        }
        else if (zero[1])
            zero[2] ? line.twoZeros(0, 1, 2) : line.oneZero(0, 2, 1);
        else if (zero[2])
            line.oneZero(0, 1, 2);
        else
            line.noZeros();
    }
    for (int i = 0; i < 3; ++i)
        if (reflect[i])
            p[i] = -p[i];

    // The segment's closest point: the line's, or an end point's when the
    // line's lies beyond that end (the distance is convex along the line).
    V segLocal;
    if (t < 0 || t > 1)
    {
        t = t < 0 ? 0.0f : 1.0f;
        const V dl(dot(dir, axes[0]), dot(dir, axes[1]), dot(dir, axes[2]));
        segLocal = localStart + dl * t;
        p = segLocal;
        sq = pointBoxSq(p, half);
    }
    if (segmentPoint)
        *segmentPoint = start + dir * t;
    if (boxPoint)
        *boxPoint = centre + axes[0] * p.x + axes[1] * p.y + axes[2] * p.z;
    return sq;
}

void Capsule_Box_Contact(const D3DXVECTOR3& boxPoint, D3DXVECTOR3& segmentPoint, const D3DXVECTOR3& boxCentre,
                         float radius, D3DXVECTOR3& normal)
{
    V n;
    const V gap = boxPoint - segmentPoint;
    if (dot(gap, gap) <= 1e-8f)
    {
        const V toCentre = boxCentre - segmentPoint;
        D3DXVec3Normalize(&n, &toCentre);
    }
    else
        D3DXVec3Normalize(&n, &gap);
    normal = -n;
    segmentPoint += n * radius;
}

bool Seg_Sphere_Hit(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, float r, float* entry,
                    D3DXVECTOR3* closest, float* halfChord)
{
    const V w = c - a;
    const float wSq = dot(w, w);
    const V ab = b - a;
    const float len = std::sqrt(dot(ab, ab));
    if (len == 0.0f)
    {
        // A segment of no length is its one point: no direction to divide by.
        if (wSq > r * r)
            return false;
        if (entry)
            *entry = 0;
        if (closest)
            *closest = a;
        if (halfChord)
            *halfChord = std::sqrt(r * r - wSq);
        return true;
    }
    const V u = ab / len;
    const float p = dot(u, w);
    const float qSq = wSq - p * p;
    if (wSq > r * r && p < 0)
        return false;
    if (wSq <= r * r && p < 0)
    {
        if (closest)
            *closest = a;
        if (halfChord)
            *halfChord = std::sqrt(r * r - wSq);
        return true;
    }
    if (qSq > r * r)
        return false;
    const float h = std::sqrt(r * r - qSq);
    if (p - h > len)
        return false;
    if (entry)
        *entry = (p - h) / len;
    if (closest)
        *closest = p < len ? a + u * p : b;
    if (halfChord)
        *halfChord = h;
    return true;
}

void OBB_Bounds(const D3DXMATRIX& box, const D3DXVECTOR3& half, D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax)
{
    // World axis k takes from every box axis m its k-th component, so the
    // bounds hold the box however it is turned.
    for (int k = 0; k < 3; ++k)
    {
        float lo = box.m[3][k], hi = box.m[3][k];
        for (int m = 0; m < 3; ++m)
        {
            const float v = half[m] * box.m[m][k];
            lo += v < -v ? v : -v;
            hi += v < -v ? -v : v;
        }
        boxMin[k] = lo;
        boxMax[k] = hi;
    }
}
