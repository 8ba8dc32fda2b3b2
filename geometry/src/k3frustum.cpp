// The view frustum: builders and visibility tests.
#include "k3frustum.h"

#include <xmmintrin.h>

#include <cmath>

namespace
{

// The six planes transposed for four-wide evaluation: lanes 0..3 of the
// first group are planes 0..3, lanes 0..1 of the second are planes 4 and 5
// (lanes 2 and 3 are padding and masked off).
struct Planes4
{
    __m128 a[2];
    __m128 b[2];
    __m128 c[2];
    __m128 d[2];

    // Reads exactly six planes, with unaligned loads because a D3DXPLANE array need not start on a
    // 16 byte boundary. The tests build this afresh on each call, so changed planes take effect at
    // once.
    explicit Planes4(const D3DXPLANE* p)
    {
        __m128 r0 = _mm_loadu_ps(p[0]);
        __m128 r1 = _mm_loadu_ps(p[1]);
        __m128 r2 = _mm_loadu_ps(p[2]);
        __m128 r3 = _mm_loadu_ps(p[3]);
        // Before this each register holds one plane; afterwards each holds one coefficient of four
        // planes.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        a[0] = r0;
        b[0] = r1;
        c[0] = r2;
        d[0] = r3;
        r0 = _mm_loadu_ps(p[4]);
        r1 = _mm_loadu_ps(p[5]);
        r2 = _mm_setzero_ps();
        r3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        a[1] = r0;
        b[1] = r1;
        c[1] = r2;
        d[1] = r3;
    }

    // The six plane values at q in lanes, computed as ((a*x + b*y) + c*z) + d.
    void Values(const D3DVECTOR& q, __m128& v0, __m128& v1) const
    {
        const __m128 x = _mm_set1_ps(q.x);
        const __m128 y = _mm_set1_ps(q.y);
        const __m128 z = _mm_set1_ps(q.z);
        v0 = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], x), _mm_mul_ps(b[0], y)), _mm_mul_ps(c[0], z)),
                        d[0]);
        v1 = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[1], x), _mm_mul_ps(b[1], y)), _mm_mul_ps(c[1], z)),
                        d[1]);
    }

    // Bit i set when plane i's value at q is strictly below the threshold.
    unsigned Below(const D3DVECTOR& q, float threshold) const
    {
        __m128 v0;
        __m128 v1;
        Values(q, v0, v1);
        const __m128 t = _mm_set1_ps(threshold);
        const unsigned m0 = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(v0, t)));
        const unsigned m1 = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(v1, t)));
        // The padding lanes evaluate to 0, which is below a positive threshold and would set their
        // bits. The mask drops them before planes 4 and 5 move to bits 4 and 5: a raw 1101 becomes
        // 01, then 0x10.
        return m0 | ((m1 & 3u) << 4);
    }

    // Bit i set when plane i's value at q is not above the threshold.
    unsigned NotAbove(const D3DVECTOR& q, float threshold) const
    {
        __m128 v0;
        __m128 v1;
        Values(q, v0, v1);
        const __m128 t = _mm_set1_ps(threshold);
        // Not-greater differs from less-or-equal for NaN: an unordered value sets the bit here,
        // while Below leaves it clear.
        const unsigned m0 = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpngt_ps(v0, t)));
        const unsigned m1 = static_cast<unsigned>(_mm_movemask_ps(_mm_cmpngt_ps(v1, t)));
        return m0 | ((m1 & 3u) << 4);
    }
};

constexpr unsigned kAllPlanes = 0x3F;
// Bit 0 is planes[0], so this mask ignores that plane alone.
constexpr unsigned kWithoutNear = 0x3E;

// The order of the points decides which side is positive. The tests treat the positive side as
// inside, so swapping two points turns a plane inside out.
D3DXPLANE FromPoints(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);
    return plane;
}

// The largest length of the matrix's first three rows: how far a unit
// radius can stretch under it.
float RowScale(const D3DXMATRIX& m)
{
    float best = 0.0f;
    for (int r = 0; r < 3; ++r)
    {
        // Row r is where the unit vector of axis r ends up. Scaling by 1, 2 and 3 gives 3, so the
        // scaled sphere covers the stretched one rather than cutting it short.
        const float len = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        if (len > best)
            best = len;
    }
    return best;
}

// (x, y, z, 1) * m, keeping x, y, z: no division by w.
D3DXVECTOR3 TransformW1(const D3DVECTOR& p, const D3DXMATRIX& m)
{
    const D3DXVECTOR4 in(p, 1.0f);
    D3DXVECTOR4 out;
    D3DXVec4Transform(&out, &in, &m);
    return D3DXVECTOR3(out.x, out.y, out.z);
}

// Divides by w, so it differs from TransformW1 only when the matrix produces a w other than 1.
D3DXVECTOR3 TransformDivided(const D3DVECTOR& p, const D3DXMATRIX& m)
{
    const D3DXVECTOR3 in(p);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &in, &m);
    return out;
}

// Plane values are compared with a radius, so the planes need unit normals. With radius 2, a value
// of -3 means outside, 1 means crossing and 5 means inside. Only planes whose bit is set in use
// take part.
ENUM_VISUAL_TYPE SphereType(const D3DXPLANE* planes, const D3DVECTOR& c, float r, unsigned use)
{
    const Planes4 p(planes);
    if (p.Below(c, -r) & use)
        return VISUAL_NONE;
    // Must follow the test above, since a centre far behind a plane is also not above r. A sphere
    // that just touches a plane from inside counts as partly visible.
    if (p.NotAbove(c, r) & use)
        return VISUAL_PART;
    return VISUAL_FULL;
}

// May say 1 for a sphere that is outside: near an edge or corner of the volume it can miss the
// volume without being fully behind any single plane.
int SphereMaybe(const D3DXPLANE* planes, const D3DVECTOR& c, float r)
{
    return Planes4(planes).Below(c, -r) ? 0 : 1;
}

// The corners in test order: x changes fastest, then y, then z.
void BoxCorners(const D3DXVECTOR3& min, const D3DXVECTOR3& max, D3DXVECTOR3 out[8])
{
    // The bits run the other way round from Corner in the box operations: here 1 selects max.x and
    // 4 selects max.z.
    for (int i = 0; i < 8; ++i)
        out[i] = D3DXVECTOR3(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
}

// Steps shared by every box test: an empty box (looked at on x only) is
// invisible, the FULLBOX marker is always wholly visible.
bool BoxShortcut(const D3DXVECTOR3& min, const D3DXVECTOR3& max, int& result)
{
    // Strict, so a box that is flat in x is still tested normally.
    if (min.x > max.x)
    {
        result = VISUAL_NONE;
        return true;
    }
    // Compares exactly with the min.x of FULLBOX; the other coordinates are not looked at, so no
    // box with this min.x reaches the plane tests.
    if (min.x == -1000000.0f)
    {
        result = VISUAL_FULL;
        return true;
    }
    return false;
}

ENUM_VISUAL_TYPE BoxType(const D3DXPLANE* planes, const D3DXVECTOR3& min, const D3DXVECTOR3& max,
                         const D3DXMATRIX* world)
{
    int shortcut;
    if (BoxShortcut(min, max, shortcut))
        return static_cast<ENUM_VISUAL_TYPE>(shortcut);
    const Planes4 p(planes);
    D3DXVECTOR3 corners[8];
    BoxCorners(min, max, corners);
    // Starts with the six plane bits set; each corner then clears the planes it is not behind.
    // What survives are planes with the whole box behind them.
    unsigned all = kAllPlanes;
    unsigned any = 0;
    for (const D3DXVECTOR3& corner : corners)
    {
        // The corners are moved into the space of the planes, so a turned box is tested by its
        // real corners and not by a larger aligned box.
        const unsigned mask = p.Below(world ? TransformW1(corner, *world) : corner, 0.0f);
        all &= mask;
        any |= mask;
    }
    // Being outside needs one plane with all eight corners behind it. If some corners fail one
    // plane and the rest another, the answer is partly visible, even though the box may miss the
    // volume.
    if (all)
        return VISUAL_NONE;
    return any ? VISUAL_PART : VISUAL_FULL;
}

// A shortcut hands back the enum value itself, while the corner loop gives 0 or 1.
int BoxMaybe(const D3DXPLANE* planes, const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXMATRIX* world)
{
    int shortcut;
    if (BoxShortcut(min, max, shortcut))
        return shortcut;
    const Planes4 p(planes);
    D3DXVECTOR3 corners[8];
    BoxCorners(min, max, corners);
    unsigned all = kAllPlanes;
    for (const D3DXVECTOR3& corner : corners)
    {
        const unsigned mask = p.Below(world ? TransformW1(corner, *world) : corner, 0.0f);
        // A corner in front of all planes lies inside the volume, so the remaining corners need no
        // test. BoxType cannot stop here, as it must tell partly from wholly visible.
        if (!mask)
            return 1;
        all &= mask;
    }
    return all ? 0 : 1;
}

} // namespace

// The corner index is made of bits: 1 is right, 2 is top and 4 is far, so corner 6 is far top
// left. The point orders below turn each plane inwards for that layout; corners in another order
// give planes that reject the inside.
void K3Frustum::Build(const D3DXVECTOR3 corners[8])
{
    const D3DXVECTOR3* c = corners;
    planes[0] = FromPoints(c[0], c[1], c[2]); // near
    planes[1] = FromPoints(c[6], c[7], c[5]); // far
    planes[2] = FromPoints(c[2], c[6], c[4]); // left
    planes[3] = FromPoints(c[7], c[3], c[5]); // right
    planes[4] = FromPoints(c[2], c[3], c[6]); // top
    planes[5] = FromPoints(c[1], c[0], c[4]); // bottom
}

void K3Frustum::Build(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                      const D3DXVECTOR3& p3, const D3DXVECTOR3& p4, const D3DXPLANE& first,
                      const D3DXPLANE& second)
{
    // The two given planes are stored unchanged, so they must already face inwards. The first
    // lands in slot 0, which the Eye_VisualType sphere tests skip.
    planes[0] = first;
    planes[1] = second;
    // The four side planes share p0, and p1 to p4 go round it in order, closing from p4 back to
    // p1.
    planes[2] = FromPoints(p0, p4, p1);
    planes[3] = FromPoints(p0, p2, p3);
    planes[4] = FromPoints(p0, p1, p2);
    planes[5] = FromPoints(p0, p3, p4);
}

void K3Frustum::Build(const K3Pyramid& pyramid)
{
    BuildFromPyramid(pyramid.apex, pyramid.corners);
}

void K3Frustum::BuildFromPyramid(const K3Vector3& apex, const K3Vector3 corners[4])
{
    const D3DXVECTOR3& a = apex;
    const D3DXVECTOR3& c1 = corners[0];
    const D3DXVECTOR3& c2 = corners[1];
    const D3DXVECTOR3& c3 = corners[2];
    const D3DXVECTOR3& c4 = corners[3];
    D3DXPLANE base = FromPoints(c1, c2, c3);
    // The side of the base on which the apex lies tells which way the corners turn. Both windings
    // are accepted, and each branch orders its points so that the side planes face inwards.
    const float s = D3DXPlaneDotCoord(&base, &a);
    if (s > 0.0f)
    {
        planes[2] = FromPoints(a, c2, c1);
        planes[3] = FromPoints(a, c3, c2);
        planes[4] = FromPoints(a, c4, c3);
        planes[5] = FromPoints(a, c1, c4);
    }
    else
    {
        planes[2] = FromPoints(a, c1, c2);
        planes[3] = FromPoints(a, c2, c3);
        planes[4] = FromPoints(a, c3, c4);
        planes[5] = FromPoints(a, c4, c1);
        // Negates all four coefficients, so the same plane now has the apex on its positive side.
        base = -base;
    }
    // The base plane now faces the apex; its twin through the apex faces
    // the base, so the volume between them is the pyramid's.
    planes[1] = base;
    // The last term makes the value zero at the apex. With base normal (0,0,1) and the apex at z =
    // 5, the plane is 5 - z: 0 at the apex and larger towards the base.
    planes[0] = D3DXPLANE(-base.a, -base.b, -base.c, base.a * a.x + base.b * a.y + base.c * a.z);
}

// Keeping d while negating the normal reflects each plane through the origin: a point q now gets
// the value that -q had before.
void K3Frustum::Mirror()
{
    for (D3DXPLANE& p : planes)
    {
        p.a = -p.a;
        p.b = -p.b;
        p.c = -p.c;
    }
}

// Unlike Mirror, d changes sign as well, so each plane stays in place and its two sides swap.
// Calling it twice restores the frustum.
void K3Frustum::Invert()
{
    for (D3DXPLANE& p : planes)
        p = -p;
}

int K3Frustum::MaybeVisual(const D3DVECTOR& point) const
{
    // A point exactly on a plane has the value 0 and counts as inside.
    return Planes4(planes).Below(point, 0.0f) ? 0 : 1;
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const D3DVECTOR& point) const
{
    // Casts the 0 or 1 directly, so the meaning depends on which enum constants have those values.
    return static_cast<ENUM_VISUAL_TYPE>(MaybeVisual(point));
}

int K3Frustum::Eye_MaybeVisual(const D3DVECTOR& point) const
{
    return MaybeVisual(point);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const D3DVECTOR& point) const
{
    return VisualType(point);
}

int K3Frustum::MaybeVisual(const D3DVECTOR& center, float radius) const
{
    return SphereMaybe(planes, center, radius);
}

int K3Frustum::Eye_MaybeVisual(const D3DVECTOR& center, float radius) const
{
    // Uses all six planes, slot 0 included, so it can reject a sphere that the matching
    // Eye_VisualType accepts.
    return SphereMaybe(planes, center, radius);
}

int K3Frustum::MaybeVisual(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const
{
    // Centre and radius are carried over separately: the centre moves without a division by w, the
    // radius grows by the longest row.
    return SphereMaybe(planes, TransformW1(center, world), RowScale(world) * radius);
}

int K3Frustum::Eye_MaybeVisual(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const
{
    return SphereMaybe(planes, TransformDivided(center, world), RowScale(world) * radius);
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const D3DVECTOR& center, float radius) const
{
    return SphereType(planes, center, radius, kAllPlanes);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const D3DVECTOR& center, float radius) const
{
    // Leaving out plane 0 means that a sphere in front of the near plane is neither rejected nor
    // marked as partly visible because of it.
    return SphereType(planes, center, radius, kWithoutNear);
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const
{
    return SphereType(planes, TransformDivided(center, world), RowScale(world) * radius, kAllPlanes);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const D3DVECTOR& center, float radius,
                                           const D3DXMATRIX& world) const
{
    return SphereType(planes, TransformDivided(center, world), RowScale(world) * radius, kWithoutNear);
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const K3Box3& box) const
{
    return BoxType(planes, box.min, box.max, nullptr);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const K3Box3& box) const
{
    // For boxes the Eye variants give the same answer as the plain ones: plane 0 is not left out.
    return BoxType(planes, box.min, box.max, nullptr);
}

int K3Frustum::MaybeVisual(const K3Box3& box) const
{
    return BoxMaybe(planes, box.min, box.max, nullptr);
}

int K3Frustum::Eye_MaybeVisual(const K3Box3& box) const
{
    return BoxMaybe(planes, box.min, box.max, nullptr);
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const K3Box3& box, const D3DXMATRIX& world) const
{
    return BoxType(planes, box.min, box.max, &world);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const K3Box3& box, const D3DXMATRIX& world) const
{
    return BoxType(planes, box.min, box.max, &world);
}

int K3Frustum::MaybeVisual(const K3Box3& box, const D3DXMATRIX& world) const
{
    return BoxMaybe(planes, box.min, box.max, &world);
}

int K3Frustum::Eye_MaybeVisual(const K3Box3& box, const D3DXMATRIX& world) const
{
    return BoxMaybe(planes, box.min, box.max, &world);
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const K3RadiusBox3& box) const
{
    // Only the corners are used; the stored centre and radius play no part, so a stale radius
    // cannot affect the result.
    return BoxType(planes, box.min, box.max, nullptr);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const K3RadiusBox3& box) const
{
    return BoxType(planes, box.min, box.max, nullptr);
}

int K3Frustum::MaybeVisual(const K3RadiusBox3& box) const
{
    return BoxMaybe(planes, box.min, box.max, nullptr);
}

int K3Frustum::Eye_MaybeVisual(const K3RadiusBox3& box) const
{
    return BoxMaybe(planes, box.min, box.max, nullptr);
}

ENUM_VISUAL_TYPE K3Frustum::VisualType(const K3RadiusBox3& box, const D3DXMATRIX& world) const
{
    return BoxType(planes, box.min, box.max, &world);
}

ENUM_VISUAL_TYPE K3Frustum::Eye_VisualType(const K3RadiusBox3& box, const D3DXMATRIX& world) const
{
    return BoxType(planes, box.min, box.max, &world);
}

int K3Frustum::MaybeVisual(const K3RadiusBox3& box, const D3DXMATRIX& world) const
{
    return BoxMaybe(planes, box.min, box.max, &world);
}

int K3Frustum::Eye_MaybeVisual(const K3RadiusBox3& box, const D3DXMATRIX& world) const
{
    return BoxMaybe(planes, box.min, box.max, &world);
}

// Works like the box test on five points, with the apex seeding both masks. There is no shortcut
// for empty or full shapes.
ENUM_VISUAL_TYPE K3Frustum::VisualType(const K3Pyramid& pyramid) const
{
    const Planes4 p(planes);
    unsigned all = p.Below(pyramid.apex, 0.0f);
    unsigned any = all;
    for (const K3Vector3& corner : pyramid.corners)
    {
        const unsigned mask = p.Below(corner, 0.0f);
        all &= mask;
        any |= mask;
    }
    if (all)
        return VISUAL_NONE;
    return any ? VISUAL_PART : VISUAL_FULL;
}

int K3Frustum::MaybeVisual(const K3Pyramid& pyramid) const
{
    const Planes4 p(planes);
    // The apex doubles as the starting mask: if no plane has it behind, the answer is already yes,
    // otherwise the corners can only clear bits from it.
    unsigned all = p.Below(pyramid.apex, 0.0f);
    if (!all)
        return 1;
    for (const K3Vector3& corner : pyramid.corners)
    {
        const unsigned mask = p.Below(corner, 0.0f);
        if (!mask)
            return 1;
        all &= mask;
    }
    return all ? 0 : 1;
}
