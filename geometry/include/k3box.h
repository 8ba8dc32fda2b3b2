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
};

struct QFXGEOMETRY_API K3Box3
{
    K3Vector3 min;
    K3Vector3 max;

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

    static const K3RadiusBox3 EMPTYBOX;
    static const K3RadiusBox3 FULLBOX;
    static const K3RadiusBox3 IDENTITY;
    static const K3RadiusBox3 NULLBOX;
};

static_assert(sizeof(K3Box2) == 16 && sizeof(K3Box3) == 24 && sizeof(K3RadiusBox3) == 40);
