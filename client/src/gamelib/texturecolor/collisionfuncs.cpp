// The game library's small geometry and colour routines (collisionfuncs.h).
#include "collisionfuncs.h"

#include <algorithm>
#include <cmath>

namespace
{
// Answers hit and overlap questions for segments, triangles, boxes, spheres and cylinders, builds
// rotations from directions, and converts colours between packed RGB and HSL. The routines keep no
// state: results go back as return values and through reference parameters, which mean nothing
// after a hit test returned false. Oriented boxes come as a matrix with the axes in rows 0 to 2
// and the centre in row 3, plus half sizes. The two sphere tests share one projection step, and
// the matrix alignment is built on the half-vector quaternions.
float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

D3DXVECTOR3 row(const D3DXMATRIX& m, int r)
{
    return D3DXVECTOR3(m.m[r][0], m.m[r][1], m.m[r][2]);
}

// Dotting the offset from the centre with each axis row undoes the box's rotation without a matrix
// inverse. This holds only while the rows are perpendicular and of unit length; a scaled matrix
// would scale the result.
D3DXVECTOR3 toBox(const D3DXVECTOR3& p, const D3DXMATRIX& box)
{
    const D3DXVECTOR3 r = p - row(box, 3);
    return D3DXVECTOR3(dot(r, row(box, 0)), dot(r, row(box, 1)), dot(r, row(box, 2)));
}

D3DXVECTOR3 unit(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}
} // namespace

bool Seg_OBB_HitTest(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& half,
                     const D3DXMATRIX& box)
{
    // In the box's own frame the box is axis-aligned and centred on zero, so its corners are
    // simply -half and half.
    return Seg_AABB_HitTest(toBox(from, box), toBox(to, box), -half, half);
}

bool Tri_AABB_Test(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                   const D3DXVECTOR3& p2)
{
    for (const D3DXVECTOR3* p : {&p0, &p1, &p2})
        if (p->x >= min.x && p->x <= max.x && p->y >= min.y && p->y <= max.y && p->z >= min.z && p->z <= max.z)
            return true;
    return false;
}

// Separating axis test: two boxes are apart exactly when their projections on one of 15 axes do
// not meet, namely the three axes of each box and the nine cross products of their pairs.
bool OBB_OBB_Test(const D3DXVECTOR3& halfA, const D3DXMATRIX& boxA, const D3DXVECTOR3& halfB,
                  const D3DXMATRIX& boxB)
{
    const D3DXVECTOR3 a[3] = {row(boxA, 0), row(boxA, 1), row(boxA, 2)};
    const D3DXVECTOR3 b[3] = {row(boxB, 0), row(boxB, 1), row(boxB, 2)};
    const D3DXVECTOR3 between = row(boxB, 3) - row(boxA, 3);
    auto separates = [&](const D3DXVECTOR3& axis) {
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i)
        {
            ra += std::fabs(dot(a[i], axis)) * halfA[i];
            rb += std::fabs(dot(b[i], axis)) * halfB[i];
        }
        // Both sides grow with the length of the axis, so it needs no normalizing. Parallel edges
        // give a zero cross product, where 0 > 0 is false and nothing is separated. Boxes that
        // just touch count as overlapping.
        return std::fabs(dot(between, axis)) > ra + rb;
    };
    for (int i = 0; i < 3; ++i)
        if (separates(a[i]) || separates(b[i]))
            return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separates(cross(a[i], b[j])))
                return false;
    return true;
}

// Solves origin + t * dir = p0 + u * e1 + v * e2 by determinants. t is in multiples of dir and is
// not limited here, so a caller that wants only the segment must check for 0 to 1 itself. u and v
// are the weights of p1 and p2.
bool Seg_Tri_Intersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& p0,
                       const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float& t, float& u, float& v)
{
    const D3DXVECTOR3 e1 = p1 - p0;
    const D3DXVECTOR3 e2 = p2 - p0;
    const D3DXVECTOR3 p = cross(dir, e2);
    float det = dot(e1, p);
    // Both faces count: a negative determinant flips the offset instead.
    D3DXVECTOR3 offset = origin - p0;
    if (det < 0)
    {
        offset = p0 - origin;
        det = -det;
    }
    // A determinant near zero means that dir runs parallel to the triangle's plane or the triangle
    // has almost no area; dividing by it would blow up.
    if (det < 0.0001f)
        return false;
    // u, v and t stay multiplied by det until the end, so the limits are 0 and det instead of 0
    // and 1, and a miss costs no division.
    u = dot(offset, p);
    if (u < 0 || u > det)
        return false;
    const D3DXVECTOR3 q = cross(offset, e1);
    v = dot(dir, q);
    if (v < 0 || u + v > det)
        return false;
    t = dot(e2, q);
    const float inv = 1.0f / det;
    t *= inv;
    u *= inv;
    v *= inv;
    return true;
}

namespace
{
// The common part of the two sphere tests: b is the projection of
// centre - from on the unit direction, m2 the squared distance of the
// centre from the line.
struct SphereRoad
{
    D3DXVECTOR3 unitDir;
    float length;
    float dist2;
    float b;
};

SphereRoad sphereRoad(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& centre)
{
    SphereRoad r;
    const D3DXVECTOR3 dir = to - from;
    r.length = std::sqrt(dot(dir, dir));
    r.unitDir = unit(dir);
    const D3DXVECTOR3 toCentre = centre - from;
    r.dist2 = dot(toCentre, toCentre);
    r.b = dot(toCentre, r.unitDir);
    return r;
}
} // namespace

bool Seg_Sphere_Hit(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& centre, float radius,
                    float& t)
{
    const SphereRoad r = sphereRoad(from, to, centre);
    const float r2 = radius * radius;
    // A start inside or on the sphere is a hit at once, whatever the direction.
    if (r2 >= r.dist2)
    {
        t = 0;
        return true;
    }
    // The start is outside by now, so a centre behind it means the segment only moves away.
    if (r.b < 0)
        return false;
    // Pythagoras: the squared distance to the centre less the squared part along the line leaves
    // the squared distance from the line.
    const float m2 = r.dist2 - r.b * r.b;
    if (m2 > r2)
        return false;
    // Steps back from the closest point by half the chord to the entry point. From (0,0,0) to
    // (10,0,0) with centre (5,0,0) and radius 2, b is 5, s is 3 and t is 0.3.
    const float s = r.b - std::sqrt(r2 - m2);
    if (s > r.length)
        return false;
    t = s < 0 ? 0.0f : s / r.length;
    return true;
}

bool Seg_Sphere_HitPoint(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& centre,
                         float radius, float& t, D3DXVECTOR3& point, float& depth)
{
    const SphereRoad r = sphereRoad(from, to, centre);
    const float r2 = radius * radius;
    // With the centre behind, only a start within the sphere can hit, and the start is then the
    // closest point of the segment.
    if (r.b < 0)
    {
        if (r2 < r.dist2)
            return false;
        t = 0;
        point = from;
        depth = std::sqrt(r2 - r.dist2);
        return true;
    }
    const float m2 = r.dist2 - r.b * r.b;
    if (m2 > r2)
        return false;
    const float s = r.b - std::sqrt(r2 - m2);
    if (s > r.length)
        return false;
    t = s < 0 ? 0.0f : s / r.length;
    // The point is the one closest to the centre, not the entry that t describes, and it stops at
    // the segment's end. depth is half the chord the whole line cuts: for a line through the
    // centre, the radius.
    point = r.length > r.b ? from + r.unitDir * r.b : to;
    depth = std::sqrt(r2 - m2);
    return true;
}

// The cylinder stands on the y = 0 plane around the y axis, so the caller must pass from and to
// relative to its base. t0 and t1 are the fractions of the segment at which it enters and leaves
// the circle.
bool Seg_YCylinder_Hit(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float radius, float height, float& t0,
                       float& t1)
{
    const D3DXVECTOR3 dir = to - from;
    const float a = dir.x * dir.x + dir.z * dir.z;
    if (a < 1e-6f)
    {
        // Along the axis: inside the circle for the whole segment or never.
        if (from.x * from.x + from.z * from.z > radius * radius)
            return false;
        t0 = 0;
        t1 = 1;
    }
    else
    {
        // Puts the segment into x² + z² = radius² and solves the quadratic. From x = -4 to 4 at z
        // = 0 with radius 2: a = 64, b = -64, c = 12, root = 32, giving t0 = 0.25 and t1 = 0.75.
        const float b = 2 * (from.x * dir.x + from.z * dir.z);
        const float c = from.x * from.x + from.z * from.z - radius * radius;
        const float disc = b * b - 4 * a * c;
        if (disc < 0)
            return false;
        const float root = std::sqrt(disc);
        t0 = (-b - root) / (2 * a);
        t1 = (-b + root) / (2 * a);
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > 1 || t1 < 0)
            return false;
        t0 = std::clamp(t0, 0.0f, 1.0f);
        t1 = std::clamp(t1, 0.0f, 1.0f);
    }
    if (from.y + dir.y * t1 < 0 || from.y + dir.y * t0 > height)
        return false;
    return true;
}

bool AlwaysFalse()
{
    return false;
}

D3DXVECTOR3 Direction(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    return to - from;
}

// Radians from +x toward +z; the height difference plays no part.
float YawBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    return std::atan2(to.z - from.z, to.x - from.x);
}

// dir must have unit length, as acos has no result beyond 1. a is the angle from straight up, b
// the heading as YawBetween measures it.
void DirectionToAngles(const D3DXVECTOR3& dir, float& a, float& b)
{
    a = std::acos(dir.y);
    b = std::atan2(dir.z, dir.x);
}

// The matrix turns the x axis toward to and moves the origin to from. With scale, a model one unit
// long on x reaches exactly from one point to the other.
void AlignMatrixToDirection(D3DXMATRIX& out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool scale)
{
    const D3DXVECTOR3 dir = to - from;
    const D3DXVECTOR3 xAxis(1, 0, 0);
    D3DXQUATERNION q;
    if (dot(dir, xAxis) < 0)
    {
        // The half vector of x and a direction behind it is short or zero:
        // turn half round first and rotate from -x instead.
        D3DXMATRIX half, rest;
        D3DXMatrixRotationY(&half, 3.14159265f);
        QuatFromTo(q, -xAxis, dir);
        D3DXMatrixRotationQuaternion(&rest, &q);
        // D3DX matrices apply left to right, so the half turn takes x to -x before rest takes -x
        // to dir.
        D3DXMatrixMultiply(&out, &half, &rest);
    }
    else
    {
        QuatFromTo(q, xAxis, dir);
        D3DXMatrixRotationQuaternion(&out, &q);
    }
    const float length = scale ? std::sqrt(dot(dir, dir)) : 1.0f;
    // Only the first row, the image of the x axis, is stretched; the model's thickness stays.
    out._11 *= length;
    out._12 *= length;
    out._13 *= length;
    out._41 = from.x;
    out._42 = from.y;
    out._43 = from.z;
    out._44 = 1;
}

// The inputs may have any length but zero. They must not point in opposite directions, because
// their sum is then zero and there is no half vector.
void QuatFromTo(D3DXQUATERNION& out, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 ua = unit(a);
    const D3DXVECTOR3 ub = unit(b);
    QuatFromHalfVector(out, ua, unit(ua + ub));
}

void QuatFromHalfVector(D3DXQUATERNION& out, const D3DXVECTOR3& a, const D3DXVECTOR3& h)
{
    // Between a and the half vector lies half the turn, so cross and dot give its sine and cosine
    // directly, as a quaternion needs. From x to y this yields (0, 0, 0.707, 0.707), 90 degrees
    // about z.
    const D3DXVECTOR3 c = cross(a, h);
    out = D3DXQUATERNION(c.x, c.y, c.z, dot(a, h));
}

void RotateAboutY(D3DXVECTOR3& out, const D3DXVECTOR3& v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // A positive angle turns +x toward +z, the same sense as YawBetween. The whole vector is built
    // before it is assigned, so out and v may be the same object.
    out = D3DXVECTOR3(v.x * c - v.z * s, v.y, v.x * s + v.z * c);
}

float PointSegmentDistanceSq(const D3DXVECTOR3& point, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                             float& t)
{
    // dir is the full start-to-end vector, not a unit one, and must not be zero. With start 0, dir
    // (10,0,0) and point (12,3,0), t is 1.2, held to 1, and the result is 4 + 9 = 13.
    t = dot(dir, point - start) / dot(dir, dir);
    if (t < 0.00001f)
        t = 0;
    else if (t > 0.99999f)
        t = 1;
    const D3DXVECTOR3 off = point - (start + dir * t);
    return dot(off, off);
}

void BoxToAabb(const float* m, const D3DXVECTOR3& half, D3DXVECTOR3& min, D3DXVECTOR3& max)
{
    for (int i = 0; i < 3; ++i)
    {
        min[i] = max[i] = m[12 + i];
        for (int j = 0; j < 3; ++j)
        {
            // A negative matrix element swaps the two products, so each is sorted before it is
            // added: -1 with half size 2 still adds -2 to min and 2 to max.
            const float lo = m[i * 4 + j] * -half[j];
            const float hi = m[i * 4 + j] * half[j];
            min[i] += std::min(lo, hi);
            max[i] += std::max(lo, hi);
        }
    }
}

uint32_t HslToRgb(float hue, float saturation, float lightness)
{
    const double h = hue / 239.0, s = saturation / 240.0, l = lightness / 240.0;
    const double t2 = l < 0.5 ? (1 + s) * l : l + s - l * s;
    // Black leaves here, before the division by t2 below.
    if (t2 <= 0)
        return 0;
    const double t1 = 2 * l - t2;
    const double k = (t2 - t1) / t2;
    const double h6 = 6 * h;
    // i picks one of the six hue sectors and f is the position within it; one channel stays at t2,
    // one at t1, and the third rises or falls between them.
    const int i = static_cast<int>(h6);
    const double f = h6 - i;
    const double q = t2 * k * f;
    const double rise = t1 + q, fall = t2 - q;
    double r = 0, g = 0, b = 0;
    switch (i)
    {
    case 0: r = t2, g = rise, b = t1; break;
    case 1: r = fall, g = t2, b = t1; break;
    case 2: r = t1, g = t2, b = rise; break;
    case 3: r = t1, g = fall, b = t2; break;
    case 4: r = rise, g = t1, b = t2; break;
    case 5: r = t2, g = t1, b = fall; break;
    default: break;
    }
    auto channel = [](double c) { return static_cast<uint32_t>(static_cast<int>(std::min(c, 1.0) * 255)); };
    // Red goes into the low byte and blue into bits 16 to 23. Hue 0, saturation 240, lightness 120
    // gives 255, pure red.
    return channel(r) + channel(g) * 256 + channel(b) * 65536;
}

int RgbToHsl(uint32_t colour, int& hue, int& saturation, int& lightness)
{
    // Red is read from bits 16 to 23, the opposite order to the result of HslToRgb.
    const double r = ((colour >> 16) & 0xff) / 255.0;
    const double g = ((colour >> 8) & 0xff) / 255.0;
    const double b = (colour & 0xff) / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double l = (max + min) / 2;
    double h = 0, s = 0;
    // Greys skip this block with hue and saturation 0, as diff would be a zero divisor.
    if (max != min)
    {
        const double diff = max - min;
        s = l < 0.5 ? diff / (max + min) : diff / (2 - max - min);
        if (r == max)
            h = (g - b) / diff;
        else if (g == max)
            h = (b - r) / diff + 2;
        else
            h = (r - g) / diff + 4;
        h /= 6;
        // Reds that lean to blue come out negative and wrap round: 0xFF00FF gives -1/6, then 5/6,
        // a hue of 200.
        if (h < 0)
            h += 1;
    }
    hue = static_cast<int>(h * 240);
    saturation = static_cast<int>(s * 240);
    lightness = static_cast<int>(l * 240);
    return lightness;
}
