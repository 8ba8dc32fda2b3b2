// The triangle octree (phyocttree.h).
//
// Tolerances are fixed per query: nodes grow by 0.001 on every side when they
// are built, segments count as moving along an axis above 1e-7 and cross a
// face only below -1e-7, and a segment's hit point may lie 1e-4 outside the
// triangle's bounds before the point in triangle test decides.
#include "phyocttree.h"

#include <algorithm>
#include <cmath>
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

bool inside(const V& p, const K3Box3& box)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Where the segment from p0 (delta to its end) enters the box, as a
// parameter in [0, 1]: 0 when it starts inside, else at the first entry face
// tried in the order x, y, z whose crossing lies within the box on the two
// other axes. False when both ends lie beyond one face or no face is met.
bool segmentEntry(const V& p0, const V& p1, const V& delta, const K3Box3& box, float& t)
{
    for (int a = 0; a < 3; ++a)
        if ((p0[a] < box.min[a] && p1[a] < box.min[a]) || (p0[a] > box.max[a] && p1[a] > box.max[a]))
            return false;
    if (inside(p0, box))
    {
        t = 0;
        return true;
    }
    for (int a = 0; a < 3; ++a)
    {
        if (std::fabs(delta[a]) <= kAxisMoving)
            continue;
        const float face = delta[a] > 0 ? box.min[a] : box.max[a];
        const float s = (face - p0[a]) / delta[a];
        if (s < 0 || s > 1)
            continue;
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        const float qb = p0[b] + delta[b] * s, qc = p0[c] + delta[c] * s;
        if (qb >= box.min[b] && qb <= box.max[b] && qc >= box.min[c] && qc <= box.max[c])
        {
            t = s;
            return true;
        }
    }
    return false;
}
} // namespace

struct PhyOctTree::SegmentQuery
{
    V p0, p1, delta, dir;
    float length;
    float tMin, tMax;
    PhyOctFaceHit* hit;
};

PhyOctTree::PhyOctTree(const void* owner) : m_owner(owner) {}

PhyOctTree::~PhyOctTree()
{
    destroyTree();
}

namespace
{
void destroyNode(PhyOctNode* node)
{
    if (!node)
        return;
    for (PhyOctNode* child : node->children)
        destroyNode(child);
    delete node;
}

size_t nodeBytes(const PhyOctNode* node)
{
    if (!node)
        return 0;
    size_t bytes = sizeof(PhyOctNode) + node->tris.capacity() * sizeof(uint32_t);
    for (const PhyOctNode* child : node->children)
        bytes += nodeBytes(child);
    return bytes;
}
} // namespace

void PhyOctTree::destroyTree()
{
    destroyNode(m_root);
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
    m_root = buildNode(all, m_rootCube, 0);
    return m_root != nullptr;
}

PhyOctNode* PhyOctTree::buildNode(const std::vector<uint32_t>& candidates, const K3Box3& box, int depth)
{
    const K3Box3 nodeBox = grown(box, kGrow);
    PhyOctNode* node = PHY_NEW(kBuild) PhyOctNode();
    if (!node)
        return nullptr;
    node->box = nodeBox;
    for (uint32_t tri : candidates)
        if (triangleOverlapsBox(tri, nodeBox))
            node->tris.push_back(tri);
    const size_t count = node->tris.size();
    if (!count)
    {
        delete node;
        return nullptr;
    }
    m_buildBudget -= std::min(m_buildBudget, count);
    // The width test alone never ends for bounds that are not finite.
    if (count < size_t(kMaxLeafTriangles) || nodeBox.max.x - nodeBox.min.x < kMinNodeSize || depth >= kMaxDepth ||
        !m_buildBudget)
    {
        node->leaf = true;
        ++m_statLeaves;
        ++m_statNodes;
        m_statLeafSum += static_cast<int32_t>(count);
        m_statMaxLeaf = std::max(m_statMaxLeaf, static_cast<int32_t>(count));
        return node;
    }
    const K3Vector3 c((nodeBox.min + nodeBox.max) * 0.5f);
    for (int k = 0; k < 8; ++k)
    {
        K3Box3 child;
        child.min = K3Vector3(k & 1 ? c.x : nodeBox.min.x, k & 2 ? c.y : nodeBox.min.y, k & 4 ? c.z : nodeBox.min.z);
        child.max = K3Vector3(k & 1 ? nodeBox.max.x : c.x, k & 2 ? nodeBox.max.y : c.y, k & 4 ? nodeBox.max.z : c.z);
        node->children[k] = buildNode(node->tris, child, depth + 1);
    }
    std::vector<uint32_t>().swap(node->tris);
    ++m_statNodes;
    return node;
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
    SegmentQuery q;
    q.p0 = p0;
    q.p1 = p1;
    q.delta = p1 - p0;
    D3DXVec3Normalize(&q.dir, &q.delta);
    q.length = std::sqrt(dot(q.delta, q.delta));
    q.tMin = 0;
    q.tMax = 1;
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
    const V back = -q.delta;
    for (const PhyOctNode* child : node->children)
    {
        float entry;
        if (!child || !segmentEntry(q.p0, q.p1, q.delta, child->box, entry))
            continue;
        // The exit is where the reversed segment enters; a grazing segment
        // that finds no such face ends inside.
        float fromEnd;
        const float exit = segmentEntry(q.p1, q.p0, back, child->box, fromEnd) ? 1 - fromEnd : 1;
        notes[count++] = Note{entry, exit, child};
    }
    // Nearest first; equal entries keep the child order.
    std::stable_sort(notes, notes + count, [](const Note& a, const Note& b) { return a.entry < b.entry; });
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
        const float denom = dot(plane.normal, q.delta);
        // Only segments running against the normal cross a front face.
        if (denom > kFrontFace)
            continue;
        const float t = (-dot(plane.normal, q.p0) - plane.d) / denom;
        if (t < 0 || t > 1 || t < q.tMin || t > q.tMax || t >= best)
            continue;
        const V point = q.p0 + q.delta * t;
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

bool PhyOctTree::sphereContacts(const D3DXVECTOR3& centre, float radius, std::vector<PhySphereContact>& contacts)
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
        PhySphereContact contact{tri, n, record.plane.d, false, centre - n * dist, radius - dist, 0, p0, p1, p2};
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
    return visitSweep(m_root, p0, p1, radius, contacts, ignore);
}

bool PhyOctTree::visitSweep(const PhyOctNode* node, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                            std::vector<sCollision>& contacts, const std::vector<SFaceId>& ignore)
{
    float entry;
    if (!node || !segmentEntry(p0, p1, p1 - p0, grown(node->box, radius), entry))
        return false;
    bool found = false;
    if (!node->leaf)
    {
        for (const PhyOctNode* child : node->children)
            found = visitSweep(child, p0, p1, radius, contacts, ignore) || found;
        return found;
    }
    for (uint32_t tri : node->tris)
    {
        PhyOctPlane& record = m_planes[tri];
        if (record.mark == m_stamp)
            continue;
        record.mark = m_stamp;
        found = NCdDyn::QuIntOfSphAndTri(p0, p1, radius, corner(tri, 0), corner(tri, 1), corner(tri, 2),
                                         record.plane, SFaceId{reinterpret_cast<uintptr_t>(m_owner), tri}, ignore,
                                         contacts) ||
                found;
    }
    return found;
}

// ---- Boxes -----------------------------------------------------------------

namespace
{
bool overlapsStrictly(const K3Box3& a, const K3Box3& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
           b.min.z < a.max.z;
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
           m_planes.capacity() * sizeof(PhyOctPlane) + nodeBytes(m_root);
}
