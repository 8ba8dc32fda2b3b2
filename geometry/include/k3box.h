#pragma once
// Axis-aligned boxes. A box whose min exceeds its max on an axis is empty
// there. The value -1000000 in min.x marks a box that culling always treats
// as fully visible (FULLBOX).
#include "k3vector.h"
#include "qfxgeometry_api.h"

struct QFXGEOMETRY_API K3Box2
{
    K3Vector2 min;
    K3Vector2 max;

    // 0 (min x, min y), 1 (min x, max y), 2 (max x, min y), 3 (max x, max y);
    // (0, 0) for any other index.
    K3Vector2 GetCorner(int i) const;
    K3Box2& operator|=(const K3Box2& other); // union
    K3Box2& operator|=(const D3DXVECTOR2& point);
    K3Box2& operator&=(const K3Box2& other); // intersection, possibly empty
    K3Box2 operator|(const K3Box2& other) const;
    K3Box2 operator|(const D3DXVECTOR2& point) const;
    K3Box2 operator&(const K3Box2& other) const;
    // Strictly inside: a point on the edge is out.
    int Isin(float x, float y) const;
    // 1 when the outline of the polygon touches the rectangle. An edge counts
    // only where its first point lies below the rectangle's side coordinate
    // and the one before it above, so a rectangle wholly inside the polygon
    // gives 0.
    static int Intersect(float minX, float minY, float maxX, float maxY, const D3DXVECTOR2* points, int count);
};

struct QFXGEOMETRY_API K3Box3
{
    K3Vector3 min;
    K3Vector3 max;

    // Bit 2 of i selects max x, bit 1 max y, bit 0 max z; (0, 0, 0) for i
    // outside 0..7.
    D3DVECTOR GetCorner(int i) const;
    // The face rectangle of side 0/1 (across x), 2/3 (across y) or 4/5
    // (across z); all zero for another side.
    K3Box2 GetSide(int side) const;
    K3Box3& operator|=(const K3Box3& other);
    K3Box3& operator|=(const D3DVECTOR& point);
    K3Box3& operator&=(const K3Box3& other);
    K3Box3 operator|(const K3Box3& other) const;
    K3Box3 operator|(const D3DVECTOR& point) const;
    K3Box3 operator&(const K3Box3& other) const;
    // Boxes touching on an axis (a min of one equals a max of the other)
    // count as overlapping there.
    int Overlap(const K3Box3& other) const;
    int Contain(const K3Box3& other) const;
    // On every axis this box meets the span a.min..b.max or b.min..a.max.
    int Between(const K3Box3& a, const K3Box3& b) const;
    // A face of one box meets the opposite face of the other (within 1e-6)
    // and the boxes overlap on the two other axes.
    int AdjacentX(const K3Box3& other) const;
    int AdjacentY(const K3Box3& other) const;
    int AdjacentZ(const K3Box3& other) const;
    // The side (as GetSide numbers it) at which other lies, or -1.
    int Adjacent(const K3Box3& other) const;
    // The gap between the boxes on each axis, 0 where they overlap.
    void ManhattanDistance(const K3Box3& other, D3DVECTOR& out) const;
    float SquaredOriginDist() const;
    // Swaps min and max on every axis where min is greater.
    void Normal(int unused);
    int IsCrossByRadial(const D3DVECTOR& origin, const D3DVECTOR& direction) const;

    static const K3Box3 EMPTYBOX; // min +1000000, max -1000000: a union with it is the other operand
    static const K3Box3 FULLBOX;  // min -1000000, max +1000000
    static const K3Box3 IDENTITY; // the unit cube about the origin
    static const K3Box3 NULLBOX;  // all zero
};

// A box with its centre and the radius of its bounding sphere (half the
// diagonal), kept in step with min and max by every operation that moves them.
struct QFXGEOMETRY_API K3RadiusBox3
{
    K3Vector3 min;
    K3Vector3 max;
    K3Vector3 center;
    float radius;

    // As for K3Box3; every operation that moves min or max recomputes
    // centre and radius.
    D3DVECTOR GetCorner(int i) const;
    K3Box2 GetSide(int side) const;
    K3RadiusBox3& operator|=(const K3RadiusBox3& other);
    K3RadiusBox3& operator|=(const K3Box3& other);
    K3RadiusBox3& operator|=(const D3DVECTOR& point);
    K3RadiusBox3& operator&=(const K3RadiusBox3& other);
    K3RadiusBox3 operator|(const K3RadiusBox3& other) const;
    K3RadiusBox3 operator|(const D3DVECTOR& point) const;
    K3RadiusBox3 operator&(const K3RadiusBox3& other) const;
    int Overlap(const K3RadiusBox3& other) const;
    int Contain(const K3RadiusBox3& other) const;
    int Between(const K3RadiusBox3& a, const K3RadiusBox3& b) const;
    int AdjacentX(const K3RadiusBox3& other) const;
    int AdjacentY(const K3RadiusBox3& other) const;
    int AdjacentZ(const K3RadiusBox3& other) const;
    int Adjacent(const K3RadiusBox3& other) const;
    void ManhattanDistance(const K3RadiusBox3& other, D3DVECTOR& out) const;
    float SquaredOriginDist() const;
    void Normal(int unused);
    int IsCrossByDatial(const D3DVECTOR* origin, const D3DVECTOR* direction) const;

    static const K3RadiusBox3 EMPTYBOX;
    static const K3RadiusBox3 FULLBOX;
    static const K3RadiusBox3 IDENTITY;
    static const K3RadiusBox3 NULLBOX;
};

static_assert(sizeof(K3Box2) == 16 && sizeof(K3Box3) == 24 && sizeof(K3RadiusBox3) == 40);

// The box around the eight corners of in, each transformed with
// D3DXVec3TransformCoord (divided by w).
QFXGEOMETRY_API void TransformCoord(K3Box3& out, const K3Box3& in, const D3DXMATRIX& mat);
QFXGEOMETRY_API void TransformCoord(K3RadiusBox3& out, const K3Box3& in, const D3DXMATRIX& mat);
