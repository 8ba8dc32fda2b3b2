#pragma once
// Plain records of lines, segments, circles and spheres. A K3Line3 is a
// line, a ray or a segment by the operation that takes it: points are
// origin + t * direction with any t, t >= 0, or 0 <= t <= 1 respectively.
#include "k3vector.h"

struct K3Line2
{
    K3Vector2 origin;
    K3Vector2 direction;
};

struct K3Line3
{
    K3Vector3 origin;
    K3Vector3 direction;
};

struct K3Segment3
{
    K3Vector3 start;
    K3Vector3 end;
};

struct K3Circle2
{
    K3Vector2 center;
    float radius;
};

struct K3Sphere
{
    K3Vector3 center;
    float radius;
};

static_assert(sizeof(K3Line2) == 16 && sizeof(K3Line3) == 24 && sizeof(K3Segment3) == 24);
static_assert(sizeof(K3Circle2) == 12 && sizeof(K3Sphere) == 16);
