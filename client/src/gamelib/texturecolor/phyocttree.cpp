// The ground's triangle octree (phyocttree.h).
#include "phyocttree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "qfxdiskname.h"
#include "segmenthit.h"

namespace
{
// Padding added on each side of a box, once by BuildTree for the root and once more by every
// _BuildOctTree call.
constexpr float kWiden = 0.001f;
// The sentinel above any segment parameter.
constexpr float kNoHit = 10.0f;
// Wider than the triangle test's own 0.0001, so the shortcut never turns
// away a triangle that test would take.
constexpr float kBoundsSlack = 0.001f;

float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Faces count as inside. A NaN coordinate fails its comparisons, so such a point is outside.
bool inBox(const D3DXVECTOR3& p, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// Prints a leaf as one line of triangle numbers, and an inner node as its non-null children, each
// one space deeper. Children are labelled 1 to 8, so label 1 is children[0].
void dumpNode(FILE* f, const PhyOctTree::Node* node, int indent)
{
    if (!node)
        return;
    const std::string pad(indent, ' ');
    if (node->leaf)
    {
        for (int32_t t : node->triangles)
            std::fprintf(f, "%s%d ", pad.c_str(), t);
        std::fprintf(f, "\n");
    }
    for (int j = 0; j < 8; ++j)
    {
        if (!node->children[j])
            continue;
        std::fprintf(f, "%s%d\n", pad.c_str(), j + 1);
        dumpNode(f, node->children[j], indent + 1);
    }
}
} // namespace

// Each node owns its children, so deleting the root frees the whole tree.
PhyOctTree::Node::~Node()
{
    for (Node* child : children)
        delete child;
}

PhyOctTree::~PhyOctTree()
{
    delete m_root;
}

// Call BuildTree afterwards: an existing tree still holds the triangle numbers and boxes of the
// previous mesh. When the early return is taken, the earlier mesh stays as it was.
void PhyOctTree::SetMesh(const K3Vector3* positions, int vertexCount, const int32_t* indices, int indexCount)
{
    if (vertexCount < 1 || !positions)
        return;
    m_meshMin = m_meshMax = positions[0];
    for (int i = 1; i < vertexCount; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            m_meshMin[a] = std::min(m_meshMin[a], positions[i][a]);
            m_meshMax[a] = std::max(m_meshMax[a], positions[i][a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        if (m_meshMax[a] - m_meshMin[a] < 0.00001f)
            m_meshMax[a] = m_meshMin[a] + 0.2f;
    m_positions.assign(positions, positions + vertexCount);
    if (indices && indexCount > 0)
        m_indices.assign(indices, indices + indexCount);
    else
        m_indices.clear();
    ComputePlanes();
}

void PhyOctTree::ComputePlanes()
{
    const size_t count = m_indices.size() / 3;
    const int64_t vertices = static_cast<int64_t>(m_positions.size());
    m_tris.assign(count, TriRecord{});
    for (size_t t = 0; t < count; ++t)
    {
        TriRecord& r = m_tris[t];
        r.valid = true;
        for (int i = 0; i < 3; ++i)
        {
            const int32_t index = m_indices[t * 3 + i];
            if (index < 0 || index >= vertices)
                r.valid = false;
        }
        r.mark = 0;
        // This must come before the first corner() call, which indexes m_positions without a
        // check.
        if (!r.valid)
        {
            r.n = K3Vector3(0, 0, 0);
            r.d = 0;
            continue;
        }
        const int32_t ti = static_cast<int32_t>(t);
        // The winding decides which side is the front. Corners (1,5,0), (0,5,0), (0,5,1) give a =
        // (0,0,1) and b = (1,0,0), so n = (0,1,0) and d = -5. Swapping two corners turns n round,
        // and QueryLeaf then takes hits from the other side only.
        const D3DXVECTOR3 a = corner(ti, 2) - corner(ti, 1);
        const D3DXVECTOR3 b = corner(ti, 0) - corner(ti, 1);
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &a, &b);
        D3DXVec3Normalize(&r.n, &n);
        r.d = -dot(r.n, corner(ti, 0));
    }
}

void PhyOctTree::ResetMarks()
{
    for (TriRecord& r : m_tris)
        r.mark = 0;
}

bool PhyOctTree::BuildTree()
{
    m_nodeCount = m_largestLeaf = m_leafCount = m_leafTriRefs = 0;
    // The longest extent serves all three axes, so the root is a cube and its halves stay close to
    // cubes. A mesh of 100 x 10 x 40 gets a root of side 100 before widening.
    const float s = std::max({m_meshMax.x - m_meshMin.x, m_meshMax.y - m_meshMin.y, m_meshMax.z - m_meshMin.z});
    m_rootMin = m_meshMin;
    m_rootMax = m_meshMin + K3Vector3(s, s, s);
    m_rootMin -= K3Vector3(kWiden, kWiden, kWiden);
    m_rootMax += K3Vector3(kWiden, kWiden, kWiden);

    std::vector<int32_t> all;
    all.reserve(m_tris.size());
    for (size_t t = 0; t < m_tris.size(); ++t)
        if (m_tris[t].valid)
            all.push_back(static_cast<int32_t>(t));
    // Every node made is charged its triangle count. 1000 valid triangles start with 68096
    // entries.
    m_budget = static_cast<int64_t>(all.size()) * 64 + 4096;
    delete m_root;
    // The root bounds are passed by reference and go on growing during the build. With a mesh
    // minimum of 0 and one split, m_rootMin ends at -0.003: one step here, one in the root call
    // and one in the call for child 0.
    m_root = _BuildOctTree(all, m_rootMin, m_rootMax, 0);
    return m_root != nullptr;
}

// A deliberately generous test: a corner inside accepts, separate bounds reject, and the rest is
// settled by the distance from the box centre to the plane. It may list a triangle that misses the
// box, which costs a query time but not its answer.
bool PhyOctTree::TriangleInBox(int32_t t, const K3Vector3& lo, const K3Vector3& hi) const
{
    const TriRecord& r = m_tris[t];
    if (!r.valid)
        return false;
    const K3Vector3& p0 = corner(t, 0);
    const K3Vector3& p1 = corner(t, 1);
    const K3Vector3& p2 = corner(t, 2);
    if (inBox(p0, lo, hi) || inBox(p1, lo, hi) || inBox(p2, lo, hi))
        return true;
    for (int a = 0; a < 3; ++a)
    {
        const float tmin = std::min({p0[a], p1[a], p2[a]});
        const float tmax = std::max({p0[a], p1[a], p2[a]});
        if (lo[a] > tmax || hi[a] < tmin)
            return false;
    }
    const D3DXVECTOR3 c = (lo + hi) * 0.5f;
    const D3DXVECTOR3 diag = hi - lo;
    const float l = std::sqrt(dot(diag, diag));
    // The limit is the full diagonal, twice what a plane needs to reach a corner. For a unit box
    // that is about 1.73 instead of 0.87, so a plane 1.2 from the centre still passes.
    return std::fabs(dot(c - p0, r.n)) <= l;
}

// Returns null when no triangle touches the box, so empty space takes no node. lo and hi are the
// caller's own variables and come back widened.
PhyOctTree::Node* PhyOctTree::_BuildOctTree(const std::vector<int32_t>& tris, K3Vector3& lo, K3Vector3& hi,
                                            int depth)
{
    lo -= K3Vector3(kWiden, kWiden, kWiden);
    hi += K3Vector3(kWiden, kWiden, kWiden);
    Node* node = new Node;
    node->min = lo;
    node->max = hi;
    for (int32_t t : tris)
        if (TriangleInBox(t, lo, hi))
            node->triangles.push_back(t);
    const int32_t count = static_cast<int32_t>(node->triangles.size());
    if (count == 0)
    {
        delete node;
        return nullptr;
    }
    m_budget -= count;
    // The comparison is written so that a NaN extent also ends the split.
    const bool wideEnough = hi.x - lo.x >= m_minNodeSize;
    // Each of the eight children might take the whole list, so a split of 100 triangles needs 800
    // entries left. Once the budget runs low, the remaining nodes simply become larger leaves.
    // Testing x alone is enough because the boxes are near cubes.
    if (count < m_splitThreshold || !wideEnough || depth >= kMaxDepth || m_budget < int64_t(count) * 8)
    {
        node->leaf = true;
        ++m_nodeCount;
        ++m_leafCount;
        m_leafTriRefs += count;
        m_largestLeaf = std::max(m_largestLeaf, count);
        return node;
    }
    node->leaf = false;
    K3Vector3 c = (lo + hi) * 0.5f;
    // c comes back widened from this call, and children 1 to 6 are cut at that moved centre. They
    // get copies, so their own widening does not spread to their siblings.
    node->children[0] = _BuildOctTree(node->triangles, lo, c, depth + 1);
    for (int k = 1; k < 7; ++k)
    {
        K3Vector3 clo, chi;
        for (int a = 0; a < 3; ++a)
        {
            // For k = 5, binary 101, the child takes the upper x, lower y and upper z halves.
            const bool upper = (k >> a) & 1;
            clo[a] = upper ? c[a] : lo[a];
            chi[a] = upper ? hi[a] : c[a];
        }
        node->children[k] = _BuildOctTree(node->triangles, clo, chi, depth + 1);
    }
    node->children[7] = _BuildOctTree(node->triangles, c, hi, depth + 1);
    // Only after all eight calls, since they read this list. shrink_to_fit is there because clear
    // alone keeps the memory.
    node->triangles.clear();
    node->triangles.shrink_to_fit();
    ++m_nodeCount;
    return node;
}

// Walks the tree from the root with the segment as parameters 0 to 1. hit is written only when the
// result is true. A segment of zero length hits nothing, as its direction fails the facing test in
// QueryLeaf.
bool PhyOctTree::SegmentQuery(const K3Vector3& from, const K3Vector3& to, OctHit& hit) const
{
    if (!m_root || !Seg_AABB_HitTest(from, to, m_rootMin, m_rootMax))
        return false;
    OctRay ray;
    ray.from = from;
    ray.to = to;
    ray.dir = to - from;
    D3DXVec3Normalize(&ray.unitDir, &ray.dir);
    ray.length = std::sqrt(dot(ray.dir, ray.dir));
    ray.tmin = 0;
    ray.tmax = 1;
    return QueryNode(ray, m_root, hit);
}

bool PhyOctTree::ChildRange(const OctRay& ray, const Node* child, float& tEnter, float& tExit) const
{
    if (!child)
        return false;
    // Seg_AABB_Hit's own first test, done here so the many children a
    // segment passes beside cost no call.
    for (int a = 0; a < 3; ++a)
        if ((ray.from[a] < child->min[a] && ray.to[a] < child->min[a]) ||
            (ray.from[a] > child->max[a] && ray.to[a] > child->max[a]))
            return false;
    D3DXVECTOR3 normal;
    float t = 0;
    if (!Seg_AABB_Hit(ray.from, ray.to, child->min, child->max, normal, t, true))
        return false;
    tEnter = t;
    float back = 0;
    // The same test from the far end gives the exit. For a segment from x = 0 to 10 and a box from
    // 2 to 6, t is 0.2, back is 0.4 and the exit is 0.6.
    Seg_AABB_Hit(ray.to, ray.from, child->min, child->max, normal, back, true);
    tExit = 1 - back;
    return true;
}

// Visits children in order of entry and stops at the first that reports a hit. That is the nearest
// one because a leaf accepts only hits inside its own window: a large triangle listed in a near
// leaf but crossed further on is left for the later leaf.
bool PhyOctTree::QueryNode(OctRay& ray, const Node* node, OctHit& hit) const
{
    if (!node)
        return false;
    if (node->leaf)
        return QueryLeaf(ray, node, hit);
    struct Note
    {
        int k;
        float enter;
        float exit;
    };
    Note notes[8];
    int count = 0;
    for (int k = 0; k < 8; ++k)
    {
        float enter = 0, exit = 0;
        if (ChildRange(ray, node->children[k], enter, exit))
            notes[count++] = Note{k, enter, exit};
    }
    // Children entered at the same parameter are walked in child order.
    std::stable_sort(notes, notes + count, [](const Note& a, const Note& b) { return a.enter < b.enter; });
    for (int i = 0; i < count; ++i)
    {
        // Deeper calls overwrite this window in the shared ray, so both ends are set again before
        // each descent.
        ray.tmin = notes[i].enter;
        ray.tmax = notes[i].exit;
        if (QueryNode(ray, node->children[notes[i].k], hit))
            return true;
    }
    return false;
}

bool PhyOctTree::QueryLeaf(const OctRay& ray, const Node* leaf, OctHit& hit) const
{
    float best = kNoHit;
    for (int32_t t : leaf->triangles)
    {
        const TriRecord& r = m_tris[t];
        // The plane steps of Seg_Tri_Hit first: most triangles of a leaf
        // are crossed outside the window or behind a nearer hit, and the
        // full test need not run for them. The answer is the same.
        const float denom = dot(ray.dir, r.n);
        // Keeps only triangles whose normal points against the segment. The negated form also
        // drops a NaN.
        if (!(denom <= -1e-7f))
            continue;
        // Solves dot(from + dir * at, n) + d = 0. From height 8 straight down by 10 onto the plane
        // y = 5: (-8 + 5) / -10 = 0.3.
        const float at = (-dot(ray.from, r.n) - r.d) / denom;
        if (!(at >= ray.tmin - 1e-6f && at <= ray.tmax + 1e-6f && at < best))
            continue;
        // And its bounds step, a little wider than its own: a leaf of a
        // ground lists the ring of cells around it, which this turns away.
        const D3DXVECTOR3 q = ray.from + ray.dir * at;
        const K3Vector3& p0 = corner(t, 0);
        const K3Vector3& p1 = corner(t, 1);
        const K3Vector3& p2 = corner(t, 2);
        bool outside = false;
        for (int a = 0; a < 3 && !outside; ++a)
            outside = q[a] < std::min({p0[a], p1[a], p2[a]}) - kBoundsSlack ||
                      q[a] > std::max({p0[a], p1[a], p2[a]}) + kBoundsSlack;
        if (outside)
            continue;
        float p = 0, u = 0, v = 0;
        if (!Seg_Tri_Hit(ray.from, ray.to, corner(t, 0), corner(t, 1), corner(t, 2), r.n, r.d, p, true, &u, &v))
            continue;
        // The window is now applied without slack, to the parameter of the full test. On a tie the
        // triangle listed first stays.
        if (p < ray.tmin || p > ray.tmax || p >= best)
            continue;
        best = p;
        hit.triangle = t;
        hit.normal = r.n;
        hit.point = ray.from + ray.dir * p;
        hit.distance = p * ray.length;
        hit.u = u;
        hit.v = v;
    }
    return best < kNoHit;
}

int PhyOctTree::DumpToFile(const char* path) const
{
    FILE* f = qfx::disk::FOpen(path, "w");
    if (!f)
        return 0;
    std::fprintf(f, "root\n");
    // Without a tree the file holds just the "root" line.
    dumpNode(f, m_root, 0);
    return std::fclose(f);
}
