#pragma once
// K3Frustum's box tests, made ready once for many boxes: walks that test
// thousands of boxes against one frustum (culling a scene graph) call these
// inline instead of building the planes and eight corners for every box.
//
// A box lies below a plane at every corner exactly when it does so at the
// corner farthest along the plane's normal, and at some corner when it does
// so at the nearest one. Both corner values are the same sums, in the same
// order, as the corner-by-corner tests compute, and rounding keeps their
// order, so the answers are K3Frustum's to the bit. Boxes and planes with
// values that arithmetic cannot order that way (infinite, NaN, or so large
// that the sums overflow) go to K3Frustum's own tests.
#include <emmintrin.h>
#include <cstdint>
#include <xmmintrin.h>

#include "k3box.h"
#include "k3frustum.h"

class K3FrustumBoxes
{
public:
    explicit K3FrustumBoxes(const K3Frustum& frustum) : frustum(frustum)
    {
        const D3DXPLANE* p = frustum.planes;
        __m128 r0 = _mm_loadu_ps(p[0]);
        __m128 r1 = _mm_loadu_ps(p[1]);
        __m128 r2 = _mm_loadu_ps(p[2]);
        __m128 r3 = _mm_loadu_ps(p[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        Set(groups[0], r0, r1, r2, r3);
        r0 = _mm_loadu_ps(p[4]);
        r1 = _mm_loadu_ps(p[5]);
        r2 = _mm_setzero_ps();
        r3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        Set(groups[1], r0, r1, r2, r3);
        __m128 ok = _mm_and_ps(Sane(groups[0].a, groups[0].b), Sane(groups[0].c, groups[0].d));
        ok = _mm_and_ps(ok, _mm_and_ps(Sane(groups[1].a, groups[1].b), Sane(groups[1].c, groups[1].d)));
        planesSane = _mm_movemask_ps(ok) == 0xF;
        for (int i = 0; i < 6; ++i)
        {
            const float n[3] = {p[i].a, p[i].b, p[i].c};
            for (int axis = 0; axis < 3; ++axis)
            {
                farEnd[i][axis] = uint8_t(n[axis] >= 0 ? 3 + axis : axis);
                nearEnd[i][axis] = uint8_t(n[axis] >= 0 ? axis : 3 + axis);
            }
        }
    }

    // As K3Frustum::Eye_VisualType (and VisualType) for a box.
    ENUM_VISUAL_TYPE VisualType(const K3Box3& box) const { return Type(box.min, box.max, box); }
    ENUM_VISUAL_TYPE VisualType(const K3RadiusBox3& box) const { return Type(box.min, box.max, box); }
    // Planes and box whose values the two-corner tests can order: finite
    // and at most 1e18 in size, so that no sum overflows.
    bool Orderly(const K3Box3& box) const { return SaneBox(box.min); }

    // For a box inside one that was found crossing only the planes given
    // (bits 0..5; an Orderly box at the top of the nesting crosses all six):
    // -1 when it lies wholly outside one of them, otherwise the planes it
    // crosses, 0 when it is wholly inside; what VisualType says of it. The
    // planes left out hold the outer box wholly inside, and so this one:
    // its nearest corner to each lies no nearer than the outer's.
    int NestedCrossing(const K3Box3& box, unsigned planes) const
    {
        if (box.min.x > box.max.x)
            return -1;
        if (box.min.x == -1000000.0f)
            return 0;
        const float* six = &box.min.x;
        const D3DXPLANE* p = frustum.planes;
        unsigned crossed = 0;
        for (; planes; planes &= planes - 1)
        {
            const unsigned i = unsigned(__builtin_ctz(planes));
            const uint8_t* f = farEnd[i];
            if (((p[i].a * six[f[0]] + p[i].b * six[f[1]]) + p[i].c * six[f[2]]) + p[i].d < 0)
                return -1;
            const uint8_t* n = nearEnd[i];
            if (((p[i].a * six[n[0]] + p[i].b * six[n[1]]) + p[i].c * six[n[2]]) + p[i].d < 0)
                crossed |= 1u << i;
        }
        return int(crossed);
    }

    // As K3Frustum::Eye_MaybeVisual (and MaybeVisual) for a box: 0 outside,
    // 2 for the FULLBOX marker, 1 otherwise.
    int MaybeVisual(const K3Box3& box) const { return Maybe(box.min, box.max, box); }
    int MaybeVisual(const K3RadiusBox3& box) const { return Maybe(box.min, box.max, box); }

private:
    struct Group
    {
        __m128 a, b, c, d;
        __m128 aUp, bUp, cUp; // all ones in the lanes whose coefficient is not negative
    };

    static void Set(Group& g, __m128 a, __m128 b, __m128 c, __m128 d)
    {
        const __m128 zero = _mm_setzero_ps();
        g.a = a;
        g.b = b;
        g.c = c;
        g.d = d;
        g.aUp = _mm_cmpge_ps(a, zero);
        g.bUp = _mm_cmpge_ps(b, zero);
        g.cUp = _mm_cmpge_ps(c, zero);
    }

    // Lanes whose values are at most 1e18 in size (false for NaN): products
    // and sums of such values cannot overflow.
    static __m128 Sane(__m128 u, __m128 v)
    {
        const __m128 limit = _mm_set1_ps(1e18f);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        return _mm_and_ps(_mm_cmple_ps(_mm_and_ps(u, magnitude), limit),
                          _mm_cmple_ps(_mm_and_ps(v, magnitude), limit));
    }

    static __m128 Pick(__m128 up, __m128 ifUp, __m128 otherwise)
    {
        return _mm_or_ps(_mm_and_ps(up, ifUp), _mm_andnot_ps(up, otherwise));
    }

    // The box's farthest corner along each plane's normal, and its nearest
    // one, tested against the plane: VISUAL_NONE when the farthest lies
    // below some plane, VISUAL_PART when only a nearest one does. Each
    // corner's value is summed as K3Frustum sums it: ((a*x + b*y) + c*z) + d.
    ENUM_VISUAL_TYPE Classify(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const
    {
        unsigned farBelow = 0, nearBelow = 0;
        Corners(min, max, farBelow, nearBelow);
        if (farBelow)
            return VISUAL_NONE;
        return nearBelow ? VISUAL_PART : VISUAL_FULL;
    }

    void Corners(const D3DXVECTOR3& min, const D3DXVECTOR3& max, unsigned& farBelow,
                 unsigned& nearBelow) const
    {
        const __m128 lo[3] = {_mm_set1_ps(min.x), _mm_set1_ps(min.y), _mm_set1_ps(min.z)};
        const __m128 hi[3] = {_mm_set1_ps(max.x), _mm_set1_ps(max.y), _mm_set1_ps(max.z)};
        // Whichever end the farthest corner takes, the nearest takes the
        // other: its bits are the farthest's with min's and max's flipped.
        const __m128 flip[3] = {_mm_xor_ps(lo[0], hi[0]), _mm_xor_ps(lo[1], hi[1]), _mm_xor_ps(lo[2], hi[2])};
        const __m128 zero = _mm_setzero_ps();
        unsigned f = 0, n = 0;
        for (int k = 0; k < 2; ++k)
        {
            const Group& g = groups[k];
            const __m128 x = Pick(g.aUp, hi[0], lo[0]);
            const __m128 y = Pick(g.bUp, hi[1], lo[1]);
            const __m128 z = Pick(g.cUp, hi[2], lo[2]);
            const __m128 vf = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.a, x), _mm_mul_ps(g.b, y)), _mm_mul_ps(g.c, z)), g.d);
            const __m128 nx = _mm_xor_ps(x, flip[0]);
            const __m128 ny = _mm_xor_ps(y, flip[1]);
            const __m128 nz = _mm_xor_ps(z, flip[2]);
            const __m128 vn = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.a, nx), _mm_mul_ps(g.b, ny)), _mm_mul_ps(g.c, nz)), g.d);
            f |= unsigned(_mm_movemask_ps(_mm_cmplt_ps(vf, zero))) << (4 * k);
            n |= unsigned(_mm_movemask_ps(_mm_cmplt_ps(vn, zero))) << (4 * k);
        }
        farBelow = f & 0x3Fu;
        nearBelow = n & 0x3Fu;
    }

    // Bit i set when the box's farthest corner along plane i's normal lies
    // below the plane.
    unsigned FarBelow(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const
    {
        const __m128 zero = _mm_setzero_ps();
        unsigned bits = 0;
        for (int k = 0; k < 2; ++k)
        {
            const Group& g = groups[k];
            const __m128 x = Pick(g.aUp, _mm_set1_ps(max.x), _mm_set1_ps(min.x));
            const __m128 y = Pick(g.bUp, _mm_set1_ps(max.y), _mm_set1_ps(min.y));
            const __m128 z = Pick(g.cUp, _mm_set1_ps(max.z), _mm_set1_ps(min.z));
            const __m128 v = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(g.a, x), _mm_mul_ps(g.b, y)), _mm_mul_ps(g.c, z)), g.d);
            bits |= unsigned(_mm_movemask_ps(_mm_cmplt_ps(v, zero))) << (4 * k);
        }
        return bits & 0x3Fu;
    }

    // min and max side by side, as both box types keep them.
    bool SaneBox(const D3DXVECTOR3& min) const
    {
        const float* six = &min.x;
        return planesSane && _mm_movemask_ps(Sane(_mm_loadu_ps(six), _mm_loadu_ps(six + 2))) == 0xF;
    }

    template <class Box>
    ENUM_VISUAL_TYPE Type(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const Box& box) const
    {
        if (min.x > max.x)
            return VISUAL_NONE;
        if (min.x == -1000000.0f)
            return VISUAL_FULL;
        if (!SaneBox(min))
            return frustum.Eye_VisualType(box);
        return Classify(min, max);
    }

    template <class Box> int Maybe(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const Box& box) const
    {
        if (min.x > max.x)
            return 0;
        if (min.x == -1000000.0f)
            return 2;
        if (!SaneBox(min))
            return frustum.Eye_MaybeVisual(box);
        return FarBelow(min, max) ? 0 : 1;
    }

    const K3Frustum& frustum;
    Group groups[2];
    // Per plane and axis, where in (min, max) the farthest and the nearest
    // corner take their value.
    uint8_t farEnd[6][3];
    uint8_t nearEnd[6][3];
    bool planesSane;
};
