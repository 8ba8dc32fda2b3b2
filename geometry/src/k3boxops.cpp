// Operations on the axis-aligned boxes: corners and sides, unions and
// intersections, overlap and adjacency tests, transforms. K3Box3 and
// K3RadiusBox3 share them through their min and max; the radius box then
// recomputes its centre and radius.
#include <algorithm>
#include <cmath>

#include "k3box.h"

namespace
{

// AdjacentOn uses this as an absolute gap, compared strictly. Neighbouring floats of 16 and above
// are farther apart than this, so at that size only exactly equal faces count as touching.
constexpr float kTouch = 0.000001f;

// Must run after any change to min or max, or center and radius describe the old box. The radius
// is the half diagonal: min (0,0,0) and max (2,4,4) give center (1,2,2) and radius 3.
void Refresh(K3RadiusBox3& box)
{
    box.center = K3Vector3((box.min + box.max) * 0.5f);
    const D3DXVECTOR3 half = box.min - box.center;
    box.radius = D3DXVec3Length(&half);
}

// A plain box has nothing derived to update. This empty overload lets the templates below call
// Refresh for both box types.
void Refresh(K3Box3&) {}

// Lo and Hi expose a corner as floats indexed 0, 1, 2 for x, y, z, so that the templates can loop
// over axes.
const float* Lo(const K3Box3& b)
{
    return b.min;
}
const float* Hi(const K3Box3& b)
{
    return b.max;
}
const float* Lo(const K3RadiusBox3& b)
{
    return b.min;
}
const float* Hi(const K3RadiusBox3& b)
{
    return b.max;
}

// The bits of i pick the coordinates: 4 takes max.x, 2 takes max.y and 1 takes max.z. So 5 gives
// (max.x, min.y, max.z). An index outside 0 to 7 gives the origin.
D3DVECTOR Corner(const D3DXVECTOR3& min, const D3DXVECTOR3& max, int i)
{
    if (i < 0 || i > 7)
        return D3DVECTOR{0.0f, 0.0f, 0.0f};
    return D3DVECTOR{i & 4 ? max.x : min.x, i & 2 ? max.y : min.y, i & 1 ? max.z : min.z};
}

// Sides come in pairs per axis: 0 and 1 for x, 2 and 3 for y, 4 and 5 for z. The coordinate along
// that axis is dropped, so both sides of a pair give the same rectangle. Adjacent numbers its
// results by the same pairs, and its -1 lands in the default zero box here.
K3Box2 Side(const D3DXVECTOR3& min, const D3DXVECTOR3& max, int side)
{
    switch (side)
    {
    case 0:
    case 1:
        return K3Box2{{min.y, min.z}, {max.y, max.z}};
    case 2:
    case 3:
        return K3Box2{{min.x, min.z}, {max.x, max.z}};
    case 4:
    case 5:
        return K3Box2{{min.x, min.y}, {max.x, max.y}};
    default:
        return K3Box2{{0.0f, 0.0f}, {0.0f, 0.0f}};
    }
}

// A point is added by passing it as both min and max. Growing from EMPTYBOX works because its min
// lies above its max: the first point within the range of 1000000 replaces both.
template <typename Box> void Union(Box& box, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    box.min = K3Vector3(std::min(box.min.x, min.x), std::min(box.min.y, min.y), std::min(box.min.z, min.z));
    box.max = K3Vector3(std::max(box.max.x, max.x), std::max(box.max.y, max.y), std::max(box.max.z, max.z));
    Refresh(box);
}

// Disjoint boxes are not reset to a marker: the result simply has min above max on the separated
// axis. On one axis, 0 to 1 cut with 3 to 4 leaves min 3 and max 1.
template <typename Box> void Intersection(Box& box, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    box.min = K3Vector3(std::max(box.min.x, min.x), std::max(box.min.y, min.y), std::max(box.min.z, min.z));
    box.max = K3Vector3(std::min(box.max.x, max.x), std::min(box.max.y, max.y), std::min(box.max.z, max.z));
    Refresh(box);
}

// Overlapping or touching on axis i.
template <typename Box> bool MeetsOn(const Box& a, const Box& b, int i)
{
    return Lo(b)[i] <= Hi(a)[i] && Lo(a)[i] <= Hi(b)[i];
}

// The boxes must meet on all three axes, and since MeetsOn is inclusive, sharing just a face, an
// edge or a corner already counts.
template <typename Box> int Overlap(const Box& a, const Box& b)
{
    return MeetsOn(a, b, 0) && MeetsOn(a, b, 1) && MeetsOn(a, b, 2) ? 1 : 0;
}

// Faces may coincide, so a box contains itself. The inner box is not checked for min above max.
template <typename Box> int Contain(const Box& outer, const Box& inner)
{
    for (int i = 0; i < 3; ++i)
        if (Lo(inner)[i] < Lo(outer)[i] || Hi(inner)[i] > Hi(outer)[i])
            return 0;
    return 1;
}

template <typename Box> int Between(const Box& box, const Box& a, const Box& b)
{
    // Tests the box against a span that need not be ordered; both ends are inclusive.
    const auto meets = [&](float lo, float hi, int i) { return Lo(box)[i] <= hi && lo <= Hi(box)[i]; };
    // Trying the span from a to b and from b to a makes the order of the two boxes irrelevant.
    // With a at 0 to 1 and b at 5 to 6, a box at 2 to 3 fits the span 0 to 6. Each axis is judged
    // alone, so for ordered boxes this amounts to overlapping the union of a and b.
    for (int i = 0; i < 3; ++i)
        if (!meets(Lo(a)[i], Hi(b)[i], i) && !meets(Lo(b)[i], Hi(a)[i], i))
            return 0;
    return 1;
}

template <typename Box> int AdjacentOn(const Box& box, const Box& other, int axis)
{
    // Either the low face of other lies at the high face of box, or the other way round.
    const bool faces = std::fabs(Lo(other)[axis] - Hi(box)[axis]) < kTouch ||
                       std::fabs(Hi(other)[axis] - Lo(box)[axis]) < kTouch;
    if (!faces)
        return 0;
    // Faces in the same plane are not enough: the boxes must also meet on the two remaining axes.
    // Meeting in just an edge or a corner passes.
    for (int i = 0; i < 3; ++i)
        if (i != axis && !MeetsOn(box, other, i))
            return 0;
    return 1;
}

// Returns twice the axis, plus 1 when other reaches further on the high side, or -1 for no
// contact. For a box from 0 to 1, a neighbour at 1 to 2 on x gives 1 and one at -1 to 0 on y gives
// 2. Zero is a real contact here, unlike in AdjacentOn.
template <typename Box> int Adjacent(const Box& box, const Box& other)
{
    // Axes are tried in the order x, y, z, so boxes that touch on several axes report the first.
    for (int axis = 0; axis < 3; ++axis)
        if (AdjacentOn(box, other, axis))
            return 2 * axis + (Hi(other)[axis] > Hi(box)[axis] ? 1 : 0);
    return -1;
}

template <typename Box> void Manhattan(const Box& box, const Box& other, D3DVECTOR& out)
{
    // Relies on x, y and z of the output lying next to each other in memory.
    float* gap = &out.x;
    for (int i = 0; i < 3; ++i)
    {
        // The gap is taken between the facing sides and is not signed: 0 to 1 against 3 to 4 gives
        // 2 in either order. Touching or overlapping gives 0.
        if (Lo(other)[i] >= Hi(box)[i])
            gap[i] = Lo(other)[i] - Hi(box)[i];
        else if (Lo(box)[i] >= Hi(other)[i])
            gap[i] = Lo(box)[i] - Hi(other)[i];
        else
            gap[i] = 0.0f;
    }
}

// Only axes whose range excludes zero contribute, each with its nearer face. Min (1,-1,-5) and max
// (2,1,-2) give 1 + 0 + 4 = 5. A box holding the origin gives 0.
template <typename Box> float SquaredOriginDist(const Box& box)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (Lo(box)[i] > 0.0f)
            sum += Lo(box)[i] * Lo(box)[i];
        else if (Hi(box)[i] < 0.0f)
            sum += Hi(box)[i] * Hi(box)[i];
    }
    return sum;
}

// Swaps per axis, so a box reversed on just one axis is repaired too. EMPTYBOX does not stay
// empty: it turns into FULLBOX.
template <typename Box> void Normalise(Box& box)
{
    float* lo = box.min;
    float* hi = box.max;
    for (int i = 0; i < 3; ++i)
        if (lo[i] > hi[i])
            std::swap(lo[i], hi[i]);
    Refresh(box);
}

// The result encloses the eight moved corners, so it can be larger than the turned shape: a square
// of side 2 turned by 45 degrees gets a box about 2.83 wide. Repeated transforms of the result
// therefore keep growing it; start from the untransformed box each time.
template <typename Box> void Transform(Box& out, const K3Box3& in, const D3DXMATRIX& mat)
{
    // The corners and the union inline: boxes of moving objects are
    // transformed every frame, and the exported members cost a call each.
    K3Box3 box = K3Box3::EMPTYBOX;
    for (int i = 0; i < 8; ++i)
    {
        const D3DXVECTOR3 corner(Corner(in.min, in.max, i));
        D3DXVECTOR3 moved;
        // This call divides by w, so a projective matrix is handled as well.
        D3DXVec3TransformCoord(&moved, &corner, &mat);
        Union(box, moved, moved);
    }
    // The output is written only after the last corner has been read, so out and in may be the
    // same box.
    out.min = box.min;
    out.max = box.max;
    Refresh(out);
}

} // namespace

// K3Box2

K3Vector2 K3Box2::GetCorner(int i) const
{
    // Here 2 selects max.x and 1 selects max.y, so x is the slower changing coordinate, as in the
    // three-dimensional Corner.
    switch (i)
    {
    case 0:
        return K3Vector2(min.x, min.y);
    case 1:
        return K3Vector2(min.x, max.y);
    case 2:
        return K3Vector2(max.x, min.y);
    case 3:
        return K3Vector2(max.x, max.y);
    default:
        return K3Vector2(0.0f, 0.0f);
    }
}

K3Box2& K3Box2::operator|=(const K3Box2& other)
{
    min = K3Vector2(std::min(min.x, other.min.x), std::min(min.y, other.min.y));
    max = K3Vector2(std::max(max.x, other.max.x), std::max(max.y, other.max.y));
    return *this;
}

K3Box2& K3Box2::operator|=(const D3DXVECTOR2& point)
{
    // The point becomes a box of zero size, so the box union does the work.
    return *this |= K3Box2{point, point};
}

// As in three dimensions, rectangles that do not meet leave min above max instead of a special
// value.
K3Box2& K3Box2::operator&=(const K3Box2& other)
{
    min = K3Vector2(std::max(min.x, other.min.x), std::max(min.y, other.min.y));
    max = K3Vector2(std::min(max.x, other.max.x), std::min(max.y, other.max.y));
    return *this;
}

K3Box2 K3Box2::operator|(const K3Box2& other) const
{
    K3Box2 r = *this;
    return r |= other;
}

K3Box2 K3Box2::operator|(const D3DXVECTOR2& point) const
{
    K3Box2 r = *this;
    return r |= point;
}

K3Box2 K3Box2::operator&(const K3Box2& other) const
{
    K3Box2 r = *this;
    return r &= other;
}

int K3Box2::Isin(float x, float y) const
{
    // Strict on all four edges: a point on the border is outside, and a box without width or
    // height holds no point.
    return min.x < x && x < max.x && min.y < y && y < max.y ? 1 : 0;
}

// The rectangle spans a to c in x and b to d in y, so a must not exceed c, nor b exceed d.
int K3Box2::Intersect(float a, float b, float c, float d, const D3DXVECTOR2* points, int count)
{
    if (!points || count <= 0)
        return 0;
    // A vertex inside the rectangle or on its border settles the answer before any edge is looked
    // at.
    for (int i = 0; i < count; ++i)
        if (a <= points[i].x && points[i].x <= c && b <= points[i].y && points[i].y <= d)
            return 1;
    // Each edge runs from p = points[i] back to q, the point before it.
    for (int i = 0; i < count; ++i)
    {
        const D3DXVECTOR2& p = points[i];
        const D3DXVECTOR2& q = points[i == 0 ? count - 1 : i - 1];
        // Divides by the difference in x, so it may be called only once the strict comparisons
        // below have shown p.x and q.x to differ. The same holds for xAt and y.
        const auto yAt = [&](float x) { return p.y + (x - p.x) * ((q.y - p.y) / (q.x - p.x)); };
        const auto xAt = [&](float y) { return p.x + (y - p.y) * ((q.x - p.x) / (q.y - p.y)); };
        const auto withinY = [&](float y) { return b <= y && y <= d; };
        const auto withinX = [&](float x) { return a <= x && x <= c; };
        if (p.x < a && a < q.x && withinY(yAt(a)))
            return 1;
        if (p.x < c && c < q.x && withinY(yAt(c)))
            return 1;
        if (p.y < b && b < q.y && withinX(xAt(b)))
            return 1;
        if (p.y < d && d < q.y && withinX(xAt(d)))
            return 1;
    }
    return 0;
}

// K3Box3

D3DVECTOR K3Box3::GetCorner(int i) const
{
    return Corner(min, max, i);
}

K3Box2 K3Box3::GetSide(int side) const
{
    return Side(min, max, side);
}

K3Box3& K3Box3::operator|=(const K3Box3& other)
{
    Union(*this, other.min, other.max);
    return *this;
}

K3Box3& K3Box3::operator|=(const D3DVECTOR& point)
{
    Union(*this, point, point);
    return *this;
}

K3Box3& K3Box3::operator&=(const K3Box3& other)
{
    Intersection(*this, other.min, other.max);
    return *this;
}

K3Box3 K3Box3::operator|(const K3Box3& other) const
{
    K3Box3 r = *this;
    return r |= other;
}

K3Box3 K3Box3::operator|(const D3DVECTOR& point) const
{
    K3Box3 r = *this;
    return r |= point;
}

K3Box3 K3Box3::operator&(const K3Box3& other) const
{
    K3Box3 r = *this;
    return r &= other;
}

int K3Box3::Overlap(const K3Box3& other) const
{
    // The leading :: is needed: inside the member, the plain name would find the member itself and
    // not the shared template.
    return ::Overlap(*this, other);
}

int K3Box3::Contain(const K3Box3& other) const
{
    return ::Contain(*this, other);
}

int K3Box3::Between(const K3Box3& a, const K3Box3& b) const
{
    return ::Between(*this, a, b);
}

int K3Box3::AdjacentX(const K3Box3& other) const
{
    return AdjacentOn(*this, other, 0);
}

int K3Box3::AdjacentY(const K3Box3& other) const
{
    return AdjacentOn(*this, other, 1);
}

int K3Box3::AdjacentZ(const K3Box3& other) const
{
    return AdjacentOn(*this, other, 2);
}

int K3Box3::Adjacent(const K3Box3& other) const
{
    return ::Adjacent(*this, other);
}

void K3Box3::ManhattanDistance(const K3Box3& other, D3DVECTOR& out) const
{
    Manhattan(*this, other, out);
}

float K3Box3::SquaredOriginDist() const
{
    return ::SquaredOriginDist(*this);
}

// The int argument is ignored; it does not limit the work to one axis.
void K3Box3::Normal(int)
{
    Normalise(*this);
}

// The probe runs from the origin along the direction, so a box lying wholly behind the origin is
// not hit. The vectors are copied because D3DX takes pointers to its own type.
int K3Box3::IsCrossByRadial(const D3DVECTOR& origin, const D3DVECTOR& direction) const
{
    const D3DXVECTOR3 o(origin);
    const D3DXVECTOR3 d(direction);
    return D3DXBoxBoundProbe(&min, &max, &o, &d) ? 1 : 0;
}

// K3RadiusBox3

D3DVECTOR K3RadiusBox3::GetCorner(int i) const
{
    return Corner(min, max, i);
}

K3Box2 K3RadiusBox3::GetSide(int side) const
{
    return Side(min, max, side);
}

K3RadiusBox3& K3RadiusBox3::operator|=(const K3RadiusBox3& other)
{
    Union(*this, other.min, other.max);
    return *this;
}

// Only min and max of the plain box are needed, since the centre and radius are recomputed from
// the merged corners.
K3RadiusBox3& K3RadiusBox3::operator|=(const K3Box3& other)
{
    Union(*this, other.min, other.max);
    return *this;
}

K3RadiusBox3& K3RadiusBox3::operator|=(const D3DVECTOR& point)
{
    Union(*this, point, point);
    return *this;
}

K3RadiusBox3& K3RadiusBox3::operator&=(const K3RadiusBox3& other)
{
    Intersection(*this, other.min, other.max);
    return *this;
}

K3RadiusBox3 K3RadiusBox3::operator|(const K3RadiusBox3& other) const
{
    K3RadiusBox3 r = *this;
    return r |= other;
}

K3RadiusBox3 K3RadiusBox3::operator|(const D3DVECTOR& point) const
{
    K3RadiusBox3 r = *this;
    return r |= point;
}

K3RadiusBox3 K3RadiusBox3::operator&(const K3RadiusBox3& other) const
{
    K3RadiusBox3 r = *this;
    return r &= other;
}

int K3RadiusBox3::Overlap(const K3RadiusBox3& other) const
{
    return ::Overlap(*this, other);
}

int K3RadiusBox3::Contain(const K3RadiusBox3& other) const
{
    return ::Contain(*this, other);
}

int K3RadiusBox3::Between(const K3RadiusBox3& a, const K3RadiusBox3& b) const
{
    return ::Between(*this, a, b);
}

int K3RadiusBox3::AdjacentX(const K3RadiusBox3& other) const
{
    return AdjacentOn(*this, other, 0);
}

int K3RadiusBox3::AdjacentY(const K3RadiusBox3& other) const
{
    return AdjacentOn(*this, other, 1);
}

int K3RadiusBox3::AdjacentZ(const K3RadiusBox3& other) const
{
    return AdjacentOn(*this, other, 2);
}

int K3RadiusBox3::Adjacent(const K3RadiusBox3& other) const
{
    return ::Adjacent(*this, other);
}

void K3RadiusBox3::ManhattanDistance(const K3RadiusBox3& other, D3DVECTOR& out) const
{
    Manhattan(*this, other, out);
}

float K3RadiusBox3::SquaredOriginDist() const
{
    return ::SquaredOriginDist(*this);
}

void K3RadiusBox3::Normal(int)
{
    Normalise(*this);
}

int K3RadiusBox3::IsCrossByDatial(const D3DVECTOR* origin, const D3DVECTOR* direction) const
{
    // Unlike the plain box, this one takes pointers, and a null for either counts as a miss.
    if (!origin || !direction)
        return 0;
    const D3DXVECTOR3 o(*origin);
    const D3DXVECTOR3 d(*direction);
    return D3DXBoxBoundProbe(&min, &max, &o, &d) ? 1 : 0;
}

void TransformCoord(K3Box3& out, const K3Box3& in, const D3DXMATRIX& mat)
{
    Transform(out, in, mat);
}

// Takes a plain box and fills a radius box; the radius comes from the new corners, not from
// scaling an old one.
void TransformCoord(K3RadiusBox3& out, const K3Box3& in, const D3DXMATRIX& mat)
{
    Transform(out, in, mat);
}
