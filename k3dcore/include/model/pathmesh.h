#pragma once
// The navigation mesh: the triangles of a walkable surface with their
// shared edges (sides), built from a render-able's geometry or loaded from
// an XBC node ("PATHMESH", version 1). Characters locate themselves on it
// with Pick and walk the chain of side midpoints FindPath leaves in `path`,
// straightened by FixPath.
//
// Every index in the lists is checked against the list it names when the
// mesh is built or loaded, so the search and the picking read plain
// indices without further checks. Search state lives in the records and is
// invalidated by stamping: a record whose stamp equals `searchStamp` was
// reached by the current search, so nothing is cleared between searches.
//
// One thread at a time: the search writes into the records and `path`.
#include <cstdint>

#include "k3dcore_api.h"
#include "k3dstl.h"
#include "k3shape.h"

class XbcNode;
class XbcNodeWriter;
class IDirect3DIndexBuffer9;

namespace k3d
{
class _RenderAble;
struct TimeTick;
} // namespace k3d

namespace PathEngine
{
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct TriaInfo
{
    uint32_t stamp;
    uint32_t sides[3]; // edges first-second, second-third, third-first
    uint32_t verts[3]; // in index-buffer order
};

struct SideInfo
{
    float fCost;      // gCost + hCost
    SideInfo* parent; // the side the search came from
    uint32_t stamp;
    int32_t tris[3];   // -1 for none; past two, the last one met in slot 2
    uint32_t verts[2]; // the smaller first
    float gCost;       // from the start to `mid`
    float hCost;       // straight from `mid` to the goal
    uint32_t index;    // own index in the side list
    K3Vector3 mid;
    K3Vector3 half; // the edge is mid +- half
};

struct NodeInfo
{
    K3Vector3 pos;
    SideInfo* side;  // null for the start and goal points
    float sideParam; // pos = side->mid + side->half * sideParam
};

struct LocationInfo
{
    uint32_t tri;
    float u, v; // weights of the second and third vertex
};

class K3DCORE_API _Mesh
{
public:
    _Mesh();
    ~_Mesh();
    _Mesh(const _Mesh&) = delete;
    _Mesh& operator=(const _Mesh&) = delete;

    // Empties the triangles, sides and vertices; `path` keeps its points
    // but loses its side pointers.
    void FinalCleanup();
    // From the render-able's part at the time: 1, or 0 (empty lists) when
    // the render-able, its mesh or index buffer is missing or an index is
    // not below the part's vertex count; 0 with vertices unset when the
    // positions cannot be computed.
    int Build(k3d::_RenderAble* renderAble, unsigned part, const k3d::TimeTick& time, unsigned long flags);
    // Triangles and sides from a triangle list (whole triangles only): 1,
    // or 0 with both lists empty when the buffer is null or not lockable.
    int BuildMesh(IDirect3DIndexBuffer9* indexBuffer);
    // `count` zero vertices for the caller to fill.
    K3Vector3* BuildVertex(unsigned count);
    // Every side's index, midpoint and half vector from the vertices.
    void UpdateVertex();
    int Save(XbcNodeWriter* node) const;
    // 1, or 0 with empty lists: a missing node, another magic or version,
    // a data block shorter than its counts, an index outside its list.
    int Load(XbcNode* node);
    // The point of a location; the origin for a triangle not in the list.
    K3Vector3 GetPosition(const LocationInfo& location) const;
    // The nearest triangle the line meets at or beyond its origin.
    int Pick(const K3Line3& line, LocationInfo& out);

    // Rewrites `path` from the goal end to the start: 1 when the goal
    // triangle was reached, 0 with a path towards the side nearest the
    // goal otherwise (also when the open list fills). A location whose
    // triangle is not in the list gives 0 and leaves `path` as it was.
    int FindPath(const LocationInfo& from, const LocationInfo& to);
    // Pulls the inner points of `path` along their sides, `passes` times.
    void FixPath(unsigned passes);

    // The open list's capacity, its start record included.
    static constexpr uint32_t kOpenListSize = 1024;

    stl::qfx_vector<TriaInfo> triangles;
    stl::qfx_vector<SideInfo> sides;
    stl::qfx_vector<K3Vector3> vertices;
    stl::qfx_vector<NodeInfo> path;
    uint32_t searchStamp = 0;
    K3Vector3 startPos{0, 0, 0};
    K3Vector3 goalPos{0, 0, 0};
    LocationInfo goal{0, 0, 0};
    SideInfo* nearestSide = nullptr;

private:
    void Clear();
    // Side pointers of `path` would dangle once `sides` is replaced.
    void ForgetPathSides();
    // The next search number; on wrap every stamp goes back to 0.
    void NextStamp();
    bool IndicesValid(size_t vertexCount) const;
    bool LoadLists(XbcNode* node);
};
} // namespace PathEngine
