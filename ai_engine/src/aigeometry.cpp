// Vector, segment, box and sphere of the engine. Distances leave out the
// height (y).
#include <cmath>

#include "aienginetypes.h"

// Supplies the vector arithmetic, segments, boxes and spheres used for ranges and overlap tests.
// Box tests compare corners through the vector operators, which need all three axes to agree, and
// the segment test works from a middle point, a direction and a half length. ComputeDistance
// measures on x and z alone, and the segment length and the sphere test inherit that, while
// normalize and the box tests use height as well.
bool AIVector3::operator==(const AIVector3& o) const
{
    return x == o.x && y == o.y && z == o.z;
}

AIVector3 AIVector3::operator+(const AIVector3& o) const
{
    return {x + o.x, y + o.y, z + o.z};
}

AIVector3 AIVector3::operator-(const AIVector3& o) const
{
    return {x - o.x, y - o.y, z - o.z};
}

AIVector3 AIVector3::operator*(float v) const
{
    return {x * v, y * v, z * v};
}

AIVector3 AIVector3::operator/(float v) const
{
    return {x / v, y / v, z / v};
}

// True only if all three components are smaller, so this is no sorting order: (1,5,1) and (2,3,2)
// are neither less nor greater than each other. Do not replace one comparison with the negation of
// its opposite.
bool AIVector3::operator<(const AIVector3& o) const
{
    return x < o.x && y < o.y && z < o.z;
}

bool AIVector3::operator<=(const AIVector3& o) const
{
    return x <= o.x && y <= o.y && z <= o.z;
}

bool AIVector3::operator>(const AIVector3& o) const
{
    return x > o.x && y > o.y && z > o.z;
}

bool AIVector3::operator>=(const AIVector3& o) const
{
    return x >= o.x && y >= o.y && z >= o.z;
}

AIVector3& AIVector3::normalize()
{
    const float lengthSq = x * x + y * y + z * z;
    // A zero vector has no direction and stays zero; dividing by its length would fill it with
    // invalid values.
    if (lengthSq != 0)
    {
        const float inv = 1.0f / std::sqrt(lengthSq);
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return *this;
}

// From (0,0,0) to (3,10,4) the result is 5: the 10 units of height do not count.
float AIVector3::ComputeDistance(const AIVector3& o) const
{
    const float dx = x - o.x;
    const float dz = z - o.z;
    return std::sqrt(dx * dx + dz * dz);
}

AILine3D::AILine3D(float xa, float ya, float za, float xb, float yb, float zb) : start(xa, ya, za), end(xb, yb, zb)
{
}

AILine3D::AILine3D(const AIVector3& start, const AIVector3& end) : start(start), end(end) {}

void AILine3D::setLine(const float& xa, const float& ya, const float& za, const float& xb, const float& yb,
                       const float& zb)
{
    start = {xa, ya, za};
    end = {xb, yb, zb};
}

void AILine3D::setLine(const AIVector3& s, const AIVector3& e)
{
    start = s;
    end = e;
}

void AILine3D::setLine(const AILine3D& line)
{
    start = line.start;
    end = line.end;
}

// A segment has no orientation here: A to B equals B to A. Coordinates are compared exactly,
// without a tolerance.
bool AILine3D::operator==(const AILine3D& o) const
{
    return (start == o.start && end == o.end) || (start == o.end && end == o.start);
}

bool AILine3D::operator!=(const AILine3D& o) const
{
    return !(*this == o);
}

float AILine3D::getLength() const
{
    return start.ComputeDistance(end);
}

AIVector3 AILine3D::getMiddle() const
{
    return (start + end) / 2.0f;
}

AIVector3 AILine3D::getVector() const
{
    return end - start;
}

AIBoundingBox::AIBoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    : minimum(minX, minY, minZ), maximum(maxX, maxY, maxZ)
{
}

AIBoundingBox::AIBoundingBox(const AIVector3& minimum, const AIVector3& maximum)
    : minimum(minimum), maximum(maximum)
{
}

AIBoundingBox::AIBoundingBox(const AIVector3& c, float halfX, float halfY, float halfZ)
    : minimum(c.x - halfX, c.y - halfY, c.z - halfZ), maximum(c.x + halfX, c.y + halfY, c.z + halfZ)
{
}

// Points on a face, edge or corner count as inside, because both comparisons include equality.
bool AIBoundingBox::IsPointInside(const AIVector3& p) const
{
    return minimum <= p && p <= maximum;
}

// The boxes overlap when their ranges meet on every axis; boxes that merely touch count too.
bool AIBoundingBox::IntersectsWithBox(const AIBoundingBox& o) const
{
    return o.maximum >= minimum && o.minimum <= maximum;
}

// Asks whether this box lies within o, not the reverse. Equal boxes pass.
bool AIBoundingBox::IsFullInside(const AIBoundingBox& o) const
{
    return o.minimum <= minimum && o.maximum >= maximum;
}

bool AIBoundingBox::IntersectsWithLine(const AILine3D& line) const
{
    AIVector3 direction = line.getVector();
    direction.normalize();
    return intersectsWithLine(line.getMiddle(), direction, line.getLength() * 0.5f);
}

// Separating axis test: m is the segment's middle, d its unit direction and h its half length. If
// the projections of box and segment are apart on one of six axes, there is no contact; only when
// all six overlap is the result true.
bool AIBoundingBox::intersectsWithLine(const AIVector3& m, const AIVector3& d, float h) const
{
    // GetExtent gives the full size, and the test needs half sizes measured from the centre.
    const AIVector3 e = GetExtent() * 0.5f;
    const AIVector3 t = GetCenter() - m;
    using std::fabs;
    // The three box axes. On x, a half size of 2 and a segment reaching 3 along x allow centres up
    // to 5 apart.
    if (fabs(t.x) > e.x + h * fabs(d.x) || fabs(t.y) > e.y + h * fabs(d.y) || fabs(t.z) > e.z + h * fabs(d.z))
        return false;
    // The remaining axes are cross products of d with each box axis. The segment is perpendicular
    // to them and projects to a point, so h drops out.
    if (fabs(t.y * d.z - t.z * d.y) > e.y * fabs(d.z) + e.z * fabs(d.y))
        return false;
    if (fabs(t.z * d.x - t.x * d.z) > e.x * fabs(d.z) + e.z * fabs(d.x))
        return false;
    if (fabs(t.x * d.y - t.y * d.x) > e.x * fabs(d.y) + e.y * fabs(d.x))
        return false;
    return true;
}

AIVector3 AIBoundingBox::GetCenter() const
{
    return (minimum + maximum) / 2.0f;
}

AIVector3 AIBoundingBox::GetExtent() const
{
    return maximum - minimum;
}

void AIBoundingBox::GetSize(float& x, float& y, float& z) const
{
    x = maximum.x - minimum.x;
    y = maximum.y - minimum.y;
    z = maximum.z - minimum.z;
}

AIBoundingSphere::AIBoundingSphere(const AIVector3& center, float radius) : center(center), radius(radius) {}

AIBoundingSphere::AIBoundingSphere(float x, float y, float z, float radius) : center(x, y, z), radius(radius)
{
}

void AIBoundingSphere::SetSphereRadius(float r)
{
    radius = r;
}

// Shrinking stops at zero: radius 3 with a delta of -5 becomes 0, and the result returned is the
// radius after that floor.
float AIBoundingSphere::AddSphereRadius(float delta)
{
    radius += delta;
    if (radius < 0)
        radius = 0;
    return radius;
}

void AIBoundingSphere::SetSphereCenter(const AIVector3& c)
{
    center = c;
}

AIVector3 AIBoundingSphere::MoveSphereCenter(const AIVector3& delta)
{
    center = center + delta;
    return center;
}

bool AIBoundingSphere::IntersectsWithSphere(const AIBoundingSphere& o) const
{
    const float d = center.ComputeDistance(o.center);
    return radius > d || o.radius > d;
}
