#pragma once
// The triangles of one world-space mesh sorted into an octree of cubes, so a
// segment, a sphere, a swept sphere or a box looks only at the triangles near
// it. A triangle that straddles nodes is listed in every leaf whose box it
// may overlap; the sphere, sweep and box queries mark the triangles they test
// with the query stamp so a triangle listed twice is tested once, and the
// marks are cleared only when the stamp runs past 0x0FFFFFFF.
//
// Child k of a node covers the upper half along x when bit 0 of k is set,
// along y for bit 1 and along z for bit 2, the lower half otherwise.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "collisiontypes.h"
#include "k3box.h"
#include "phyobjects.h"
#include "phyworld/phyalloc.h"

struct PhyOctPlane
{
    PhyPlane plane;
    // The stamp of the last marked query that tested the triangle.
    int32_t mark;
};

// The nodes of a tree lie in one array, the children of a node side by side,
// so a query that looks at a node's children reads one stretch of memory.
struct PhyOctNode
{
    // Where in the box its triangles lie: their bounds, cut to the box. A
    // segment that misses it meets none of them here.
    K3Box3 content;
    K3Box3 box;
    bool leaf;
    // Leaves only: the triangles listed, a stretch of the tree's one list.
    std::span<const uint32_t> tris;
    // Null where the child would hold no triangle.
    PhyOctNode* children[8];
};

// The nearest front face a segment crosses.
struct PhyOctFaceHit
{
    uint32_t triIndex;
    D3DXVECTOR3 point;
    D3DXVECTOR3 normal;
    // From the segment's start, in world units.
    float distance;
};

class PhyOctTree
{
public:
    // The stamp past which the marks are cleared.
    static constexpr int32_t kStampLimit = 0x0FFFFFFF;
    // A node holding fewer triangles, or narrower along x, is a leaf.
    static constexpr int32_t kMaxLeafTriangles = 32;
    static constexpr float kMinNodeSize = 1.0f;
    // A node this deep is a leaf, whatever it holds.
    static constexpr int kMaxDepth = 32;

    // owner names the triangles in the face identifiers of the sweep.
    explicit PhyOctTree(const void* owner);
    ~PhyOctTree();
    PhyOctTree(const PhyOctTree&) = delete;
    PhyOctTree& operator=(const PhyOctTree&) = delete;

    // Copies the mesh (indexCount / 3 triangles) and computes the vertex
    // bounds and the planes; an axis flatter than 0.00001 is given a height
    // of 0.2. Without vertices the octree is left empty.
    void init(uint32_t vertexCount, const D3DXVECTOR3* vertices, const uint32_t* indices,
              uint32_t indexCount);
    // A new tree over every triangle; true when a root was made. The old tree
    // must have been destroyed.
    bool build();
    void destroyTree();

    // The nearest triangle whose front face the segment crosses.
    bool raycastSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyOctFaceHit& hit) const;
    // Empties contacts and appends every triangle the sphere touches; false,
    // contacts untouched, for a sphere outside the root cube.
    bool sphereContacts(const D3DXVECTOR3& centre, float radius, std::vector<PhySphereContact>& contacts);
    // Hands every triangle the swept sphere may meet to the swept-sphere
    // test, which keeps the nearest touches in contacts.
    bool sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                     std::vector<sCollision>& contacts, const std::vector<SFaceId>& ignore);
    // Some triangle overlaps the box.
    bool overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max);

    bool hasRoot() const { return m_root != nullptr; }
    const PhyOctNode* root() const { return m_root; }
    const K3Box3& vertexBounds() const { return m_vertexBounds; }
    const K3Box3& rootCube() const { return m_rootCube; }
    uint32_t triangleCount() const { return static_cast<uint32_t>(m_planes.size()); }
    int32_t stamp() const { return m_stamp; }
    // The marks as they stand (tests).
    const std::vector<PhyOctPlane>& planes() const { return m_planes; }
    // Bytes held by the copies, the planes and the tree.
    size_t memoryBytes() const;

    // Build statistics of the last build.
    int32_t maxLeafTriangles() const { return m_statMaxLeaf; }
    int32_t nodeCount() const { return m_statNodes; }
    int32_t leafCount() const { return m_statLeaves; }
    int32_t leafTriangleSum() const { return m_statLeafSum; }

    // Tests set the stamp to reach its limit.
    void setStampForTest(int32_t stamp) { m_stamp = stamp; }

    // A segment prepared for clipping against many boxes.
    struct Clip;

private:
    struct SegmentQuery;
    struct Building;

    // A node over the candidates that overlap the box (grown), -1 when none
    // do; then its children, or it stays a leaf.
    int32_t makeNode(Building& b, const std::vector<uint32_t>& candidates, const K3Box3& box);
    void finishNode(Building& b, int32_t index, int depth);
    void stampStep();
    bool triangleOverlapsBox(uint32_t tri, const K3Box3& box) const;
    // The triangle's bounds with the slack of the segment query.
    K3Box3 triangleBounds(uint32_t tri) const;
    bool visitSegment(const PhyOctNode* node, SegmentQuery& q) const;
    bool leafSegment(const PhyOctNode* node, SegmentQuery& q) const;
    bool visitSphere(const PhyOctNode* node, const D3DXVECTOR3& centre, float radius,
                     std::vector<PhySphereContact>& contacts);
    bool visitSweep(const PhyOctNode* node, const Clip& path, float radius, std::vector<sCollision>& contacts,
                    const std::vector<SFaceId>& ignore);
    bool visitBox(const PhyOctNode* node, const K3Box3& box);
    const D3DXVECTOR3& corner(uint32_t tri, int i) const { return m_vertices[m_indices[tri * 3 + i]]; }

    const void* m_owner;
    K3Box3 m_vertexBounds = K3Box3::NULLBOX;
    K3Box3 m_rootCube = K3Box3::NULLBOX;
    std::vector<D3DXVECTOR3> m_vertices;
    std::vector<uint32_t> m_indices;
    std::vector<PhyOctPlane> m_planes;
    PhyOctNode* m_root = nullptr;
    // The node array (m_root its first) and the leaves' triangle list.
    PhyOctNode* m_nodes = nullptr;
    size_t m_nodeCount = 0;
    uint32_t* m_leafTris = nullptr;
    size_t m_leafTriCount = 0;
    int32_t m_stamp = 0;
    // Triangle entries a build may still hand to nodes: it bounds the work
    // and the memory of a mesh whose triangles all overlap one another.
    size_t m_buildBudget = 0;
    int32_t m_statMaxLeaf = 0;
    int32_t m_statNodes = 0;
    int32_t m_statLeaves = 0;
    int32_t m_statLeafSum = 0;
};
