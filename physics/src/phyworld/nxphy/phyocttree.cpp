// The triangle octree (phyocttree.h).
//
// Tolerances are fixed per query: nodes grow by 0.001 on every side when they
// are built, segments count as moving along an axis above 1e-7 and cross a
// face only below -1e-7, and a segment's hit point may lie 1e-4 outside the
// triangle's bounds before the point in triangle test decides.
#include "phyocttree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "hittests.h"
#include "primitives.h"
#include "sweptsphere.h"

namespace
{
using V = D3DXVECTOR3;

const char kBuild[] = "PhyOctTree::_BuildOctTree";
constexpr float kGrow = 0.001f;
constexpr float kAxisMoving = 0.0000001f;
constexpr float kFrontFace = -0.0000001f;
constexpr float kTriangleSlack = 0.0001f;
constexpr float kFlatAxis = 0.00001f;
constexpr float kFlatHeight = 0.2f;

float dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

K3Box3 grown(const K3Box3& box, float by)
{
    K3Box3 out;
    out.min = K3Vector3(box.min.x - by, box.min.y - by, box.min.z - by);
    out.max = K3Vector3(box.max.x + by, box.max.y + by, box.max.z + by);
    return out;
}

// The part of a that lies in b, with some room for rounding; empty boxes
// keep their minimum above their maximum.
K3Box3 cut(const K3Box3& a, const K3Box3& b)
{
    K3Box3 out = a;
    out &= b;
    return grown(out, kTriangleSlack);
}

bool inside(const V& p, const K3Box3& box)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

} // namespace

// A segment from p0 to p1 as the clipping reads it: the reciprocals of the
// moving axes are worked out once for all the boxes it is clipped against.
struct PhyOctTree::Clip
{
    Clip(const V& from, const V& to) : p0(from), p1(to), delta(to - from)
    {
        for (int a = 0; a < 3; ++a)
        {
            moving[a] = std::fabs(delta[a]) > kAxisMoving;
            inverse[a] = moving[a] ? 1.0f / delta[a] : 0.0f;
            slab[a] =
                moving[a] ? inverse[a] : std::copysign(std::numeric_limits<float>::infinity(), delta[a]);
        }
    }
    V p0, p1, delta;
    bool moving[3];
    float inverse[3];
    // The reciprocals for the slabs: infinite on an axis hardly moved along.
    float slab[3];
};

namespace
{
using Clip = PhyOctTree::Clip;

// Where the segment enters the box, as a parameter in [0, 1]: 0 when it
// starts inside, else at the first entry face tried in the order x, y, z
// whose crossing lies within the box on the two other axes. False when both
// ends lie beyond one face or no face is met.
bool segmentEntry(const Clip& c, const K3Box3& box, float& t)
{
    for (int a = 0; a < 3; ++a)
        if ((c.p0[a] < box.min[a] && c.p1[a] < box.min[a]) || (c.p0[a] > box.max[a] && c.p1[a] > box.max[a]))
            return false;
    if (inside(c.p0, box))
    {
        t = 0;
        return true;
    }
    for (int a = 0; a < 3; ++a)
    {
        if (!c.moving[a])
            continue;
        const float face = c.delta[a] > 0 ? box.min[a] : box.max[a];
        const float s = (face - c.p0[a]) * c.inverse[a];
        if (s < 0 || s > 1)
            continue;
        const int b = (a + 1) % 3, d = (a + 2) % 3;
        const float qb = c.p0[b] + c.delta[b] * s, qd = c.p0[d] + c.delta[d] * s;
        if (qb >= box.min[b] && qb <= box.max[b] && qd >= box.min[d] && qd <= box.max[d])
        {
            t = s;
            return true;
        }
    }
    return false;
}

// The stretch [entry, exit] of the segment inside the box: entry 0 when it
// starts inside, exit 1 when it ends inside. The slabs of the three axes give
// the parameters of the entry face and of the face where the reversed
// segment would enter in one pass. On an axis the segment does not move
// along the slab's parameters are infinite: they refuse a segment outside
// the slab and restrict nothing inside it (a start on the face gives a
// parameter that is not a number, which the comparisons pass over).
inline bool segmentSpan(const Clip& c, const K3Box3& box, float& entry, float& exit)
{
    float t0 = 0, t1 = 1;
    for (int a = 0; a < 3; ++a)
    {
        const float near = (box.min[a] - c.p0[a]) * c.slab[a];
        const float far = (box.max[a] - c.p0[a]) * c.slab[a];
        t0 = std::max(t0, std::min(near, far));
        t1 = std::min(t1, std::max(near, far));
    }
    entry = t0;
    exit = t1;
    return t0 <= t1;
}
} // namespace

struct PhyOctTree::SegmentQuery
{
    SegmentQuery(const V& p0, const V& p1) : forward(p0, p1) {}
    Clip forward;
    float length = 0;
    float tMin = 0, tMax = 1;
    PhyOctFaceHit* hit = nullptr;
};

PhyOctTree::PhyOctTree(const void* owner) : m_owner(owner) {}

PhyOctTree::~PhyOctTree()
{
    destroyTree();
}

void PhyOctTree::destroyTree()
{
    PhyDeleteArray(m_nodes, kBuild);
    PhyDeleteArray(m_leafTris, kBuild);
    m_nodeCount = m_leafTriCount = 0;
    m_root = nullptr;
}

void PhyOctTree::init(uint32_t vertexCount, const D3DXVECTOR3* vertices, const uint32_t* indices,
                      uint32_t indexCount)
{
    m_vertices.clear();
    m_indices.clear();
    m_planes.clear();
    m_vertexBounds = K3Box3::NULLBOX;
    if (vertexCount < 1 || !vertices)
        return;
    m_vertexBounds.min = m_vertexBounds.max = K3Vector3(vertices[0]);
    for (uint32_t i = 1; i < vertexCount; ++i)
        m_vertexBounds |= vertices[i];
    // A flat mesh still gets a cube with some room across its plane.
    for (int a = 0; a < 3; ++a)
        if (m_vertexBounds.max[a] - m_vertexBounds.min[a] < kFlatAxis)
            m_vertexBounds.max[a] = m_vertexBounds.min[a] + kFlatHeight;
    m_vertices.assign(vertices, vertices + vertexCount);
    const uint32_t triangles = indices ? indexCount / 3 : 0;
    m_indices.assign(indices, indices + size_t(triangles) * 3);
    // Every corner is read through these: an index out of range leaves the
    // octree without triangles rather than reading past the copy.
    if (std::any_of(m_indices.begin(), m_indices.end(), [&](uint32_t i) { return i >= vertexCount; }))
    {
        m_indices.clear();
        return;
    }
    m_planes.resize(triangles);
    for (uint32_t t = 0; t < triangles; ++t)
    {
        const V& p0 = corner(t, 0);
        const V e1 = corner(t, 1) - p0, e2 = corner(t, 2) - p0;
        V n;
        D3DXVec3Cross(&n, &e1, &e2);
        D3DXVec3Normalize(&n, &n);
        m_planes[t] = PhyOctPlane{PhyPlane{n, -dot(n, p0)}, 0};
    }
}

// A node while the tree is built: its children by their place in the list.
struct PhyOctTree::Building
{
    struct Node
    {
        K3Box3 box, content;
        bool leaf;
        std::vector<uint32_t> tris;
        int32_t children[8];
    };
    std::vector<Node> nodes;
};

bool PhyOctTree::build()
{
    // An earlier tree would be lost.
    destroyTree();
    m_statMaxLeaf = m_statNodes = m_statLeaves = m_statLeafSum = 0;
    const size_t n = m_planes.size();
    if (!n)
        return false;
    const K3Box3& vb = m_vertexBounds;
    const float side = std::max({vb.max.x - vb.min.x, vb.max.y - vb.min.y, vb.max.z - vb.min.z});
    K3Box3 cube;
    cube.min = vb.min;
    cube.max = K3Vector3(vb.min.x + side, vb.min.y + side, vb.min.z + side);
    m_rootCube = grown(cube, kGrow);
    std::vector<uint32_t> all(n);
    std::iota(all.begin(), all.end(), 0u);
    // Ordinary meshes list each triangle in a few nodes per level; triangles
    // that all overlap one another would be listed in every node that splits
    // along their plane, four times more per level.
    m_buildBudget = 32 * n + 4096;
    Building b;
    const int32_t root = makeNode(b, all, m_rootCube);
    if (root < 0)
        return false;
    finishNode(b, root, 0);

    // Into the arrays: the nodes in the order they were made, so that
    // siblings lie side by side, and the leaves' lists one after another.
    size_t listed = 0;
    for (const Building::Node& node : b.nodes)
        listed += node.leaf ? node.tris.size() : 0;
    m_nodes = PhyNewArray<PhyOctNode>(b.nodes.size(), kBuild);
    m_leafTris = PhyNewArray<uint32_t>(listed, kBuild);
    if (!m_nodes || (listed && !m_leafTris))
    {
        destroyTree();
        return false;
    }
    m_nodeCount = b.nodes.size();
    m_leafTriCount = listed;
    size_t at = 0;
    for (size_t i = 0; i < b.nodes.size(); ++i)
    {
        const Building::Node& from = b.nodes[i];
        PhyOctNode& to = m_nodes[i];
        to.content = from.content;
        to.box = from.box;
        to.leaf = from.leaf;
        to.tris = {};
        if (from.leaf)
        {
            std::copy(from.tris.begin(), from.tris.end(), m_leafTris + at);
            to.tris = std::span<const uint32_t>(m_leafTris + at, from.tris.size());
            at += from.tris.size();
        }
        for (int k = 0; k < 8; ++k)
            to.children[k] = from.children[k] < 0 ? nullptr : &m_nodes[from.children[k]];
    }
    m_root = &m_nodes[root];
    return true;
}

int32_t PhyOctTree::makeNode(Building& b, const std::vector<uint32_t>& candidates, const K3Box3& box)
{
    const K3Box3 nodeBox = grown(box, kGrow);
    std::vector<uint32_t> tris;
    for (uint32_t tri : candidates)
        if (triangleOverlapsBox(tri, nodeBox))
            tris.push_back(tri);
    if (tris.empty())
        return -1;
    m_buildBudget -= std::min(m_buildBudget, tris.size());
    Building::Node node{nodeBox, nodeBox, false, std::move(tris), {-1, -1, -1, -1, -1, -1, -1, -1}};
    b.nodes.push_back(std::move(node));
    return static_cast<int32_t>(b.nodes.size() - 1);
}

void PhyOctTree::finishNode(Building& b, int32_t index, int depth)
{
    const K3Box3 nodeBox = b.nodes[index].box;
    const size_t count = b.nodes[index].tris.size();
    ++m_statNodes;
    // The width test alone never ends for bounds that are not finite.
    if (count < size_t(kMaxLeafTriangles) || nodeBox.max.x - nodeBox.min.x < kMinNodeSize ||
        depth >= kMaxDepth || !m_buildBudget)
    {
        Building::Node& node = b.nodes[index];
        node.leaf = true;
        K3Box3 content = triangleBounds(node.tris[0]);
        for (uint32_t tri : node.tris)
            content |= triangleBounds(tri);
        node.content = cut(content, nodeBox);
        ++m_statLeaves;
        m_statLeafSum += static_cast<int32_t>(count);
        m_statMaxLeaf = std::max(m_statMaxLeaf, static_cast<int32_t>(count));
        return;
    }
    // All eight children first, side by side, then each one's own.
    const std::vector<uint32_t> tris = std::move(b.nodes[index].tris);
    b.nodes[index].tris = {};
    const K3Vector3 c((nodeBox.min + nodeBox.max) * 0.5f);
    int32_t children[8];
    for (int k = 0; k < 8; ++k)
    {
        K3Box3 child;
        child.min =
            K3Vector3(k & 1 ? c.x : nodeBox.min.x, k & 2 ? c.y : nodeBox.min.y, k & 4 ? c.z : nodeBox.min.z);
        child.max =
            K3Vector3(k & 1 ? nodeBox.max.x : c.x, k & 2 ? nodeBox.max.y : c.y, k & 4 ? nodeBox.max.z : c.z);
        children[k] = makeNode(b, tris, child);
    }
    bool first = true;
    K3Box3 content = nodeBox;
    for (int k = 0; k < 8; ++k)
    {
        b.nodes[index].children[k] = children[k];
        if (children[k] < 0)
            continue;
        finishNode(b, children[k], depth + 1);
        if (first)
            content = b.nodes[children[k]].content;
        else
            content |= b.nodes[children[k]].content;
        first = false;
    }
    b.nodes[index].content = content;
}

K3Box3 PhyOctTree::triangleBounds(uint32_t tri) const
{
    K3Box3 bounds;
    bounds.min = bounds.max = K3Vector3(corner(tri, 0));
    bounds |= corner(tri, 1);
    bounds |= corner(tri, 2);
    // The slack a segment's hit point may have.
    return grown(bounds, kTriangleSlack);
}

bool PhyOctTree::triangleOverlapsBox(uint32_t tri, const K3Box3& box) const
{
    const V& p0 = corner(tri, 0);
    const V& p1 = corner(tri, 1);
    const V& p2 = corner(tri, 2);
    if (inside(p0, box) || inside(p1, box))
        return true;
    if (inside(p2, box))
        return true;
    K3Box3 bounds;
    bounds.min = bounds.max = K3Vector3(p0);
    bounds |= p1;
    bounds |= p2;
    if (!bounds.Overlap(box))
        return false;
    const V centre = (box.min + box.max) * 0.5f;
    const V diagonal = box.max - box.min;
    return std::fabs(dot(m_planes[tri].plane.normal, centre - p0)) <= std::sqrt(dot(diagonal, diagonal));
}

void PhyOctTree::stampStep()
{
    if (m_stamp > kStampLimit)
    {
        m_stamp = 0;
        for (PhyOctPlane& p : m_planes)
            p.mark = 0;
    }
    ++m_stamp;
}

// ---- Segments --------------------------------------------------------------

bool PhyOctTree::raycastSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyOctFaceHit& hit) const
{
    if (!m_root || !Seg_AABB_HitTest(p0, p1, m_rootCube.min, m_rootCube.max))
        return false;
    SegmentQuery q(p0, p1);
    q.length = std::sqrt(dot(q.forward.delta, q.forward.delta));
    q.hit = &hit;
    return visitSegment(m_root, q);
}

bool PhyOctTree::visitSegment(const PhyOctNode* node, SegmentQuery& q) const
{
    if (!node)
        return false;
    if (node->leaf)
        return leafSegment(node, q);
    struct Note
    {
        float entry, exit;
        const PhyOctNode* child;
    };
    Note notes[8];
    int count = 0;
    for (const PhyOctNode* child : node->children)
    {
        float entry, exit;
        if (!child || !segmentSpan(q.forward, child->content, entry, exit) ||
            !segmentSpan(q.forward, child->box, entry, exit))
            continue;
        // Nearest first; equal entries keep the child order.
        int at = count++;
        for (; at > 0 && notes[at - 1].entry > entry; --at)
            notes[at] = notes[at - 1];
        notes[at] = Note{entry, exit, child};
    }
    for (int i = 0; i < count; ++i)
    {
        q.tMin = notes[i].entry;
        q.tMax = notes[i].exit;
        // A hit is taken only within this child's stretch of the segment, so
        // the first child that has one has the nearest.
        if (visitSegment(notes[i].child, q))
            return true;
    }
    return false;
}

bool PhyOctTree::leafSegment(const PhyOctNode* node, SegmentQuery& q) const
{
    float best = 10;
    for (uint32_t tri : node->tris)
    {
        const PhyPlane& plane = m_planes[tri].plane;
        const V& delta = q.forward.delta;
        const float denom = dot(plane.normal, delta);
        // Only segments running against the normal cross a front face.
        if (denom > kFrontFace)
            continue;
        const float t = (-dot(plane.normal, q.forward.p0) - plane.d) / denom;
        if (t < 0 || t > 1 || t < q.tMin || t > q.tMax || t >= best)
            continue;
        const V point = q.forward.p0 + delta * t;
        const V& a = corner(tri, 0);
        const V& b = corner(tri, 1);
        const V& c = corner(tri, 2);
        bool within = true;
        for (int ax = 0; ax < 3 && within; ++ax)
            within = point[ax] >= std::min({a[ax], b[ax], c[ax]}) - kTriangleSlack &&
                     point[ax] <= std::max({a[ax], b[ax], c[ax]}) + kTriangleSlack;
        if (!within || !Pnt_Tri_Inside(point, a, b, c, plane.normal))
            continue;
        best = t;
        *q.hit = PhyOctFaceHit{tri, point, plane.normal, q.length * t};
    }
    return best < 10;
}

// ---- Spheres ---------------------------------------------------------------

bool PhyOctTree::sphereContacts(const D3DXVECTOR3& centre, float radius,
                                std::vector<PhySphereContact>& contacts)
{
    if (!m_root || !inside(centre, grown(m_rootCube, radius)))
        return false;
    stampStep();
    contacts.clear();
    return visitSphere(m_root, centre, radius, contacts);
}

bool PhyOctTree::visitSphere(const PhyOctNode* node, const D3DXVECTOR3& centre, float radius,
                             std::vector<PhySphereContact>& contacts)
{
    if (!node || !inside(centre, grown(node->box, radius)))
        return false;
    if (!node->leaf)
    {
        bool found = false;
        for (const PhyOctNode* child : node->children)
            found = visitSphere(child, centre, radius, contacts) || found;
        return found;
    }
    bool found = false;
    for (uint32_t tri : node->tris)
    {
        PhyOctPlane& record = m_planes[tri];
        if (record.mark == m_stamp)
            continue;
        record.mark = m_stamp;
        const V& p0 = corner(tri, 0);
        const V& p1 = corner(tri, 1);
        const V& p2 = corner(tri, 2);
        const V& n = record.plane.normal;
        const float dist = dot(n, centre - p0);
        // A centre behind the plane always qualifies.
        if (!(dist < radius))
            continue;
        PhySphereContact contact{tri, n, record.plane.d, false, centre - n * dist, radius - dist, 0, p0,
                                 p1,  p2};
        if (!Pnt_Tri_Inside(contact.point, p0, p1, p2, n))
        {
            const V* edges[3][2] = {{&p0, &p1}, {&p0, &p2}, {&p1, &p2}};
            bool touched = false;
            for (const auto& edge : edges)
            {
                V closest;
                float halfChord = 0;
                if (!Seg_Sphere_Hit(*edge[0], *edge[1], centre, radius, nullptr, &closest, &halfChord))
                    continue;
                const V away = centre - closest;
                D3DXVec3Normalize(&contact.normal, &away);
                contact.point = closest;
                contact.depth = halfChord;
                contact.onEdge = true;
                touched = true;
                break;
            }
            if (!touched)
                continue;
        }
        contacts.push_back(contact);
        found = true;
    }
    return found;
}

bool PhyOctTree::sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                             std::vector<sCollision>& contacts, const std::vector<SFaceId>& ignore)
{
    stampStep();
    return visitSweep(m_root, Clip(p0, p1), radius, contacts, ignore);
}

bool PhyOctTree::visitSweep(const PhyOctNode* node, const Clip& path, float radius,
                            std::vector<sCollision>& contacts, const std::vector<SFaceId>& ignore)
{
    float entry;
    if (!node || !segmentEntry(path, grown(node->box, radius), entry))
        return false;
    bool found = false;
    if (!node->leaf)
    {
        for (const PhyOctNode* child : node->children)
            found = visitSweep(child, path, radius, contacts, ignore) || found;
        return found;
    }
    const V& p0 = path.p0;
    const V& p1 = path.p1;
    for (uint32_t tri : node->tris)
    {
        PhyOctPlane& record = m_planes[tri];
        if (record.mark == m_stamp)
            continue;
        record.mark = m_stamp;
        found = NCdDyn::QuIntOfSphAndTri(p0, p1, radius, corner(tri, 0), corner(tri, 1), corner(tri, 2),
                                         record.plane, SFaceId{reinterpret_cast<uintptr_t>(m_owner), tri},
                                         ignore, contacts) ||
                found;
    }
    return found;
}

// ---- Boxes -----------------------------------------------------------------

namespace
{
bool overlapsStrictly(const K3Box3& a, const K3Box3& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
           a.min.z < b.max.z && b.min.z < a.max.z;
}
} // namespace

bool PhyOctTree::overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    K3Box3 box;
    box.min = K3Vector3(min);
    box.max = K3Vector3(max);
    if (!m_root || !overlapsStrictly(box, m_rootCube))
        return false;
    stampStep();
    return visitBox(m_root, box);
}

bool PhyOctTree::visitBox(const PhyOctNode* node, const K3Box3& box)
{
    if (!node || !overlapsStrictly(box, node->box))
        return false;
    if (!node->leaf)
    {
        for (const PhyOctNode* child : node->children)
            if (visitBox(child, box))
                return true;
        return false;
    }
    for (uint32_t tri : node->tris)
    {
        PhyOctPlane& record = m_planes[tri];
        if (record.mark == m_stamp)
            continue;
        record.mark = m_stamp;
        if (triangleOverlapsBox(tri, box))
            return true;
    }
    return false;
}

size_t PhyOctTree::memoryBytes() const
{
    return m_vertices.capacity() * sizeof(D3DXVECTOR3) + m_indices.capacity() * sizeof(uint32_t) +
           m_planes.capacity() * sizeof(PhyOctPlane) + m_nodeCount * sizeof(PhyOctNode) +
           m_leafTriCount * sizeof(uint32_t);
}
