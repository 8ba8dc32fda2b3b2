#pragma once
// The ground's triangle octree: the triangles of one indexed mesh sorted into
// cubes, built once from plain arrays and then asked for the nearest triangle
// a segment crosses from the front, with the hit's barycentric weights (the
// ground pick interpolates texture coordinates with them).
//
// Neighbouring boxes overlap by a few thousandths (every build call widens
// its corners in place, and the first and last child pass the parent's
// corner variables on), so a triangle on a boundary sits in every node it
// touches. Triangles whose indices lie outside the position copy, and the
// last incomplete triangle of an index count not divisible by 3, are never
// placed in a node and never hit.
//
// Child k covers the upper x half when bit 0 of k is set, the upper y half for
// bit 1 and the upper z half for bit 2.
//
// The class stays inside the game library (hidden): the physics plug-in has
// an octree of the same name.
#include <cstdint>
#include <vector>

#include "k3vector.h"

// The segment of a query.
struct __attribute__((visibility("hidden"))) OctRay
{
    K3Vector3 from;
    K3Vector3 to;
    K3Vector3 dir;     // to - from
    K3Vector3 unitDir; // dir normalised
    float length;
    // The parameter window of the node being walked.
    float tmin;
    float tmax;
};

struct __attribute__((visibility("hidden"))) OctHit
{
    int32_t triangle;
    K3Vector3 point;
    K3Vector3 normal; // the triangle's plane normal
    float u;          // weight of the triangle's first vertex
    float v;          // weight of its second vertex
    float distance;   // along the segment from its start
};

class __attribute__((visibility("hidden"))) PhyOctTree
{
public:
    struct TriRecord
    {
        K3Vector3 n; // unit normal
        float d;     // dot(n, p) + d = 0 on the plane
        int32_t mark;
        // Every index of the triangle lies inside the position copy.
        bool valid;
    };

    struct Node
    {
        bool leaf = false;
        K3Vector3 min;
        K3Vector3 max;
        std::vector<int32_t> triangles; // leaves only
        Node* children[8] = {};
        ~Node();
    };

    // A node this many levels below the root is a leaf whatever it holds.
    static constexpr int kMaxDepth = 32;

    PhyOctTree() = default;
    ~PhyOctTree();
    PhyOctTree(const PhyOctTree&) = delete;
    PhyOctTree& operator=(const PhyOctTree&) = delete;

    // Copies the mesh, takes its bounds (an extent below 0.00001 becomes
    // 0.2) and computes the planes. Nothing for fewer than one vertex.
    void SetMesh(const K3Vector3* positions, int vertexCount, const int32_t* indices, int indexCount);
    // True when a root was made (false for a mesh without triangles).
    bool BuildTree();
    // The nearest front-face hit of the segment.
    bool SegmentQuery(const K3Vector3& from, const K3Vector3& to, OctHit& hit) const;
    void ResetMarks();
    // A text dump for debugging; the close result, 0 when the file does not open.
    int DumpToFile(const char* path) const;

    // Set before building.
    int32_t m_splitThreshold = 32;
    float m_minNodeSize = 1.0f;

    // Statistics of the last build.
    int32_t m_largestLeaf = 0;
    int32_t m_nodeCount = 0;
    int32_t m_leafCount = 0;
    int32_t m_leafTriRefs = 0;

    K3Vector3 m_meshMin{0, 0, 0};
    K3Vector3 m_meshMax{0, 0, 0};
    K3Vector3 m_rootMin{0, 0, 0};
    K3Vector3 m_rootMax{0, 0, 0};

    const Node* root() const { return m_root; }
    const std::vector<TriRecord>& records() const { return m_tris; }
    const std::vector<K3Vector3>& positions() const { return m_positions; }
    const std::vector<int32_t>& indices() const { return m_indices; }

    bool TriangleInBox(int32_t t, const K3Vector3& lo, const K3Vector3& hi) const;
    // The parameter window of the segment inside the child's box (a start
    // inside enters at 0).
    bool ChildRange(const OctRay& ray, const Node* child, float& tEnter, float& tExit) const;

private:
    void ComputePlanes();
    Node* _BuildOctTree(const std::vector<int32_t>& tris, K3Vector3& lo, K3Vector3& hi, int depth);
    bool QueryNode(OctRay& ray, const Node* node, OctHit& hit) const;
    bool QueryLeaf(const OctRay& ray, const Node* leaf, OctHit& hit) const;
    const K3Vector3& corner(int32_t t, int i) const { return m_positions[m_indices[t * 3 + i]]; }

    std::vector<K3Vector3> m_positions;
    std::vector<int32_t> m_indices;
    std::vector<TriRecord> m_tris;
    Node* m_root = nullptr;
    // Triangle entries the build may still hand out: a mesh whose triangles
    // overlap every box (huge or infinite ones) would otherwise copy them
    // into every node down to the depth limit.
    int64_t m_budget = 0;
};
