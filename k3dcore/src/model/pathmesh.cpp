// The navigation mesh and its path search. Building and loading check every
// index against the list it names and refuse the whole mesh otherwise, so
// the search below indexes the lists without checks.
#include "model/pathmesh.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "k3drenderable.h"
#include "k3intersect.h"
#include "model/mesh.h"
#include "modelio.h"

namespace PathEngine
{
namespace
{
// Joins triangles through their shared edges and finds paths across them with a best-first search
// over edge midpoints. Build or Load fills the vertex, triangle and side lists, then UpdateVertex
// derives the midpoints that the search measures with. FindPath turns two locations into
// positions, lets Search spread from side to side, and writes the path from goal to start; FixPath
// can then slide its points along their edges. Searches mark records in the mesh itself, so two
// must not run on one mesh at once. Path nodes point into the side list, which ForgetPathSides
// must precede any change to.
constexpr int64_t kMagic = k3d::model::io::Magic("PATHMESH");

float Dot(const K3Vector3& a, const K3Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
K3Vector3 Sub(const K3Vector3& a, const K3Vector3& b)
{
    return K3Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
float Distance(const K3Vector3& a, const K3Vector3& b)
{
    const K3Vector3 d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}

SideInfo DefaultSide()
{
    SideInfo s{};
    // Minus one marks a free slot, because 0 is a valid triangle index.
    s.tris[0] = s.tris[1] = s.tris[2] = -1;
    return s;
}

// Adds triangle i to the side: the first free slot, nothing when it is
// already in one of the first two, else the third slot takes it.
void AddTriangle(SideInfo& side, int32_t i)
{
    // Triangles 4, 7, 9 and 12 on one edge leave {4, 7, 12}: once the slots are full, each
    // newcomer replaces the third. A triangle that names the same edge twice is stored once.
    for (int32_t& slot : side.tris)
        if (slot == -1)
        {
            slot = i;
            return;
        }
        else if (slot == i && &slot != &side.tris[2])
            return;
    side.tris[2] = i;
}

// The stored sizes of the three records.
constexpr uint64_t kVertexBytes = 12, kTriangleBytes = 24, kSideBytes = 20;
} // namespace

_Mesh::_Mesh()
    : triangles(stl::qfx_allocator<TriaInfo>(__FILE__, __LINE__, __func__)),
      sides(stl::qfx_allocator<SideInfo>(__FILE__, __LINE__, __func__)),
      vertices(stl::qfx_allocator<K3Vector3>(__FILE__, __LINE__, __func__)),
      path(stl::qfx_allocator<NodeInfo>(__FILE__, __LINE__, __func__))
{
    // Paths of up to 256 nodes are then written without growing the list.
    path.reserve(256);
}

_Mesh::~_Mesh() = default;

// Cuts the pointers into the side list while keeping the path's positions. It has to run before
// sides is cleared or refilled, or the nodes would point at freed or reused records. FixPath skips
// the nodes it leaves without a side.
void _Mesh::ForgetPathSides()
{
    for (NodeInfo& node : path)
        node.side = nullptr;
    nearestSide = nullptr;
}

void _Mesh::Clear()
{
    ForgetPathSides();
    triangles.clear();
    sides.clear();
    vertices.clear();
}

void _Mesh::FinalCleanup()
{
    Clear();
}

// Takes the vertex count as a parameter because Build calls it before the vertex list is sized. An
// owner of -1 is a free slot and passes; any other negative owner fails. Once it returns true, the
// lists can be indexed by each other's values.
bool _Mesh::IndicesValid(size_t vertexCount) const
{
    const size_t t = triangles.size(), s = sides.size();
    for (const TriaInfo& tri : triangles)
        for (int k = 0; k < 3; ++k)
            if (tri.sides[k] >= s || tri.verts[k] >= vertexCount)
                return false;
    for (const SideInfo& side : sides)
    {
        for (int32_t owner : side.tris)
            if (owner < -1 || (owner >= 0 && size_t(owner) >= t))
                return false;
        if (side.verts[0] >= vertexCount || side.verts[1] >= vertexCount)
            return false;
    }
    return true;
}

int _Mesh::Build(k3d::_RenderAble* renderAble, unsigned part, const k3d::TimeTick& time, unsigned long flags)
{
    Clear();
    if (!renderAble)
        return 0;
    renderAble->RestoreObjects();
    k3d::model::_Mesh* mesh = renderAble->get_Mesh(part);
    if (!mesh || !BuildMesh(mesh->Index.IndexBuffer.p))
        return 0;
    const unsigned n = renderAble->get_VertexCount(part);
    // The positions are read by the buffer's indices.
    if (!IndicesValid(n))
    {
        Clear();
        return 0;
    }
    vertices.assign(n, K3Vector3(0, 0, 0));
    // The test of n keeps vertices[0] from being touched when the list is empty.
    if (n && !renderAble->CalcVertex(part, &vertices[0].x, 0, n, 2, time, flags))
        return 0;
    UpdateVertex();
    return 1;
}

// Makes one side record for each distinct vertex pair and links it both ways with the triangles
// that use it. Only the topology is made here: midpoints stay unset until the positions are in and
// UpdateVertex runs.
int _Mesh::BuildMesh(IDirect3DIndexBuffer9* indexBuffer)
{
    ForgetPathSides();
    triangles.clear();
    sides.clear();
    if (!indexBuffer)
        return 0;
    D3DINDEXBUFFER_DESC desc{};
    if (FAILED(indexBuffer->GetDesc(&desc)))
        return 0;
    k3d::model::io::LockedBuffer<IDirect3DIndexBuffer9> lock(indexBuffer, 0, 0, 0);
    if (!lock)
        return 0;
    const bool small = desc.Format == D3DFMT_INDEX16;
    // The format decides the index width: 24 bytes hold 12 indices of 16 bits, so 4 triangles, but
    // only 6 indices of 32 bits, so 2 triangles. One or two indices left over at the end are
    // ignored.
    const uint32_t indexCount = desc.Size / (small ? 2 : 4);
    const uint32_t triangleCount = indexCount / 3;
    const uint8_t* bytes = lock.Bytes();
    auto index = [&](uint32_t i) -> uint32_t
    {
        if (small)
        {
            uint16_t v;
            std::memcpy(&v, bytes + size_t(i) * 2, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, bytes + size_t(i) * 4, 4);
        return v;
    };

    triangles.assign(triangleCount, TriaInfo{});
    std::unordered_map<uint64_t, uint32_t> edges;
    // A closed mesh has three edges for every two triangles, so twice the triangle count usually
    // spares a rehash.
    edges.reserve(size_t(triangleCount) * 2);
    for (uint32_t i = 0; i < triangleCount; ++i)
    {
        TriaInfo& tri = triangles[i];
        for (int k = 0; k < 3; ++k)
            tri.verts[k] = index(i * 3 + k);
        for (int k = 0; k < 3; ++k)
        {
            // The smaller vertex goes first, so neighbours that run along the edge in opposite
            // directions get the same key. Edges 7-3 and 3-7 both become (3 << 32) | 7.
            uint32_t a = tri.verts[k], b = tri.verts[(k + 1) % 3];
            if (b < a)
                std::swap(a, b);
            // The value offered is the index the next side will get, so it is right only if the
            // push below follows whenever the key was new. Indices are kept rather than pointers
            // because push_back can move the records.
            const auto [it, added] = edges.try_emplace((uint64_t(a) << 32) | b, uint32_t(sides.size()));
            if (added)
            {
                SideInfo side = DefaultSide();
                side.index = it->second;
                side.verts[0] = a;
                side.verts[1] = b;
                sides.push_back(side);
            }
            AddTriangle(sides[it->second], int32_t(i));
            tri.sides[k] = it->second;
        }
    }
    // New records carry stamp 0 and NextStamp raises this number before each search, so nothing
    // looks visited at first.
    searchStamp = 0;
    return 1;
}

// The caller writes the positions through the returned pointer and must then call UpdateVertex, or
// the sides keep their old midpoints. The pointer holds only until the vertex list is next
// resized.
K3Vector3* _Mesh::BuildVertex(unsigned count)
{
    vertices.assign(count, K3Vector3(0, 0, 0));
    return vertices.data();
}

void _Mesh::UpdateVertex()
{
    const size_t n = vertices.size();
    for (size_t i = 0; i < sides.size(); ++i)
    {
        SideInfo& side = sides[i];
        side.index = uint32_t(i);
        // The caller may have given fewer vertices than the sides name.
        if (side.verts[0] >= n || side.verts[1] >= n)
            continue;
        const K3Vector3& a = vertices[side.verts[0]];
        const K3Vector3& b = vertices[side.verts[1]];
        side.mid = K3Vector3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
        // Half is the vector from the midpoint to the second vertex, so mid + half * t runs along
        // the whole edge as t goes from -1 to 1. FixPath relies on this range.
        side.half = Sub(b, side.mid);
    }
}

// Writes vertices, triangles and sides in that order, which LoadLists reads back by fixed record
// sizes. Stamps, midpoints and search costs are left out, since they are derived again or reset on
// loading.
int _Mesh::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetMagic(kMagic);
    node->SetValueI("Version", 1);
    node->SetValueDW("T_Count", uint32_t(triangles.size()));
    node->SetValueDW("S_Count", uint32_t(sides.size()));
    node->SetValueDW("V_Count", uint32_t(vertices.size()));
    node->m_data.Seek(0, VFile_Base::end);
    for (const K3Vector3& v : vertices)
    {
        const float xyz[3] = {v.x, v.y, v.z};
        node->m_data.Write(xyz, sizeof xyz);
    }
    for (const TriaInfo& t : triangles)
    {
        node->m_data.Write(t.sides, sizeof t.sides);
        node->m_data.Write(t.verts, sizeof t.verts);
    }
    for (const SideInfo& s : sides)
    {
        node->m_data.Write(s.tris, sizeof s.tris);
        node->m_data.Write(s.verts, sizeof s.verts);
    }
    return 1;
}

int _Mesh::Load(XbcNode* node)
{
    Clear();
    if (!node)
        return 0;
    // A value of another type throws, as can a list too large to hold.
    try
    {
        if (LoadLists(node))
            return 1;
    }
    catch (const std::exception&)
    {
    }
    // Reached after a refusal or an exception, when some lists may already be filled; clearing
    // them leaves an empty mesh instead of half of one.
    Clear();
    return 0;
}

bool _Mesh::LoadLists(XbcNode* node)
{
    int64_t magic = 0;
    int32_t version = 0;
    node->GetMagic(magic);
    node->GetValueI("Version", version);
    if (magic != kMagic || version != 1)
        return false;
    uint32_t t = 0, s = 0, v = 0;
    node->GetValueDW("T_Count", t);
    node->GetValueDW("S_Count", s);
    node->GetValueDW("V_Count", v);
    k3d::model::io::DataBlock block(node);
    // A saved mesh always holds its whole block: the counts are checked
    // against it before anything is sized from them.
    if (!block.Holds(uint64_t(v) * kVertexBytes + uint64_t(t) * kTriangleBytes + uint64_t(s) * kSideBytes))
        return false;
    const uint8_t* p = block.Data();
    vertices.resize(v);
    for (K3Vector3& vertex : vertices)
    {
        float xyz[3];
        std::memcpy(xyz, p, sizeof xyz);
        vertex = K3Vector3(xyz[0], xyz[1], xyz[2]);
        p += kVertexBytes;
    }
    triangles.assign(t, TriaInfo{});
    for (TriaInfo& tri : triangles)
    {
        std::memcpy(tri.sides, p, 12);
        std::memcpy(tri.verts, p + 12, 12);
        p += kTriangleBytes;
    }
    sides.assign(s, DefaultSide());
    for (SideInfo& side : sides)
    {
        std::memcpy(side.tris, p, 12);
        std::memcpy(side.verts, p + 12, 8);
        p += kSideBytes;
    }
    if (!IndicesValid(vertices.size()))
        return false;
    searchStamp = 0;
    // Sides are stored without their index, midpoint and half vector, so these are filled in here,
    // after the vertex indices have been checked.
    UpdateVertex();
    return true;
}

K3Vector3 _Mesh::GetPosition(const LocationInfo& location) const
{
    if (location.tri >= triangles.size())
        return K3Vector3(0, 0, 0);
    const TriaInfo& tri = triangles[location.tri];
    const K3Vector3& v0 = vertices[tri.verts[0]];
    const K3Vector3& v1 = vertices[tri.verts[1]];
    const K3Vector3& v2 = vertices[tri.verts[2]];
    // The weights of the three corners are 1 - u - v, u and v. With u = 0.25 and v = 0.5 they are
    // 0.25, 0.25 and 0.5.
    return K3Vector3(v0.x + (v1.x - v0.x) * location.u + (v2.x - v0.x) * location.v,
                     v0.y + (v1.y - v0.y) * location.u + (v2.y - v0.y) * location.v,
                     v0.z + (v1.z - v0.z) * location.u + (v2.z - v0.z) * location.v);
}

int _Mesh::Pick(const K3Line3& line, LocationInfo& out)
{
    float best = FLT_MAX;
    int hit = 0;
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const TriaInfo& tri = triangles[i];
        K3Vector2 uv;
        float t = 0;
        if (!IntersectTriangleLine(vertices[tri.verts[0]], vertices[tri.verts[1]], vertices[tri.verts[2]], line,
                                   &uv, &t))
            continue;
        // Hits behind the line's start have a negative t and are dropped. Of equal distances the
        // lower triangle index wins, and out is left untouched when nothing is hit.
        if (t >= 0 && t < best)
        {
            best = t;
            out = LocationInfo{uint32_t(i), uv.x, uv.y};
            hit = 1;
        }
    }
    return hit;
}

// Starts a new search by changing one number, which makes all marks of earlier searches stale
// without a pass over the lists.
void _Mesh::NextStamp()
{
    if (searchStamp != UINT32_MAX)
    {
        ++searchStamp;
        return;
    }
    // A wrapped number would make fresh records look visited.
    for (TriaInfo& tri : triangles)
        tri.stamp = 0;
    for (SideInfo& side : sides)
        side.stamp = 0;
    searchStamp = 1;
}

namespace
{
// The search over one mesh: the open list sorted by fCost from largest to
// smallest (the cheapest at the end), the start record fixed at element 0.
class Search
{
public:
    Search(_Mesh& mesh, SideInfo* start) : m_mesh(mesh)
    {
        // The start record holds element 0 for good, so a count of 1 means that nothing is left to
        // expand.
        m_open[0] = start;
        m_count = 1;
    }

    // False when the open list is full.
    bool ExpandTriangle(uint32_t triangle, SideInfo* from)
    {
        const TriaInfo& tri = m_mesh.triangles[triangle];
        for (uint32_t sideIndex : tri.sides)
        {
            SideInfo& side = m_mesh.sides[sideIndex];
            if (side.stamp == m_mesh.searchStamp)
                continue;
            // A side is marked when first reached, so it keeps that first parent and cost and
            // enters the open list at most once per search. The marks also keep the parent chain
            // free of loops.
            side.stamp = m_mesh.searchStamp;
            side.parent = from;
            side.gCost = from->gCost + Distance(from->mid, side.mid);
            // The straight distance to the goal is the estimate; added to the length walked so
            // far, it gives the order of the open list.
            side.hCost = Distance(side.mid, m_mesh.goalPos);
            side.fCost = side.gCost + side.hCost;
            if (m_count == _Mesh::kOpenListSize)
                return false;
            Insert(&side);
        }
        return true;
    }

    bool ExpandSide(SideInfo* side)
    {
        for (int32_t t : side->tris)
        {
            if (t == -1 || uint32_t(t) == m_mesh.goal.tri)
                continue;
            TriaInfo& tri = m_mesh.triangles[uint32_t(t)];
            if (tri.stamp == m_mesh.searchStamp)
                continue;
            // Marked before expanding, so the triangle's other sides don't expand it again when
            // their turn comes.
            tri.stamp = m_mesh.searchStamp;
            if (!ExpandTriangle(uint32_t(t), side))
                return false;
        }
        return true;
    }

    // The side that reaches the goal triangle, or null with the mesh's
    // nearestSide set to the side taken nearest the goal.
    SideInfo* Run()
    {
        float best = FLT_MAX;
        SideInfo* nearest = nullptr;
        while (m_count > 1)
        {
            // The cheapest side is at the end, so taking it is just a lower count, with no entries
            // to move.
            SideInfo* s = m_open[m_count - 1];
            for (int32_t t : s->tris)
                if (t != -1 && uint32_t(t) == m_mesh.goal.tri)
                    return s;
            if (s->hCost < best)
            {
                best = s->hCost;
                nearest = s;
            }
            --m_count;
            if (!ExpandSide(s))
                break;
        }
        // Set when the list ran empty or full before the goal was reached; FindPath then builds a
        // partial path from it.
        m_mesh.nearestSide = nearest;
        return nullptr;
    }

private:
    // After every entry (past the start record) whose fCost is greater,
    // before the first whose fCost is at most the side's.
    void Insert(SideInfo* side)
    {
        // Halves the range from 1 to m_count. Putting 7 into 9, 7, 5 ends at lo = 2 and gives 9, 7
        // (new), 7, 5, so of equal costs the older entry is taken first.
        uint32_t lo = 1, hi = m_count;
        while (lo < hi)
        {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (m_open[mid]->fCost > side->fCost)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::memmove(&m_open[lo + 1], &m_open[lo], (m_count - lo) * sizeof(SideInfo*));
        m_open[lo] = side;
        ++m_count;
    }

    _Mesh& m_mesh;
    SideInfo* m_open[_Mesh::kOpenListSize];
    uint32_t m_count;
};
} // namespace

// Returns 1 for a path that reaches the goal and 0 otherwise. A 0 can still come with a path that
// ends at the side nearest the goal, while bad triangle indices leave the previous path as it was.
int _Mesh::FindPath(const LocationInfo& from, const LocationInfo& to)
{
    if (from.tri >= triangles.size() || to.tri >= triangles.size())
        return 0;
    startPos = GetPosition(from);
    goalPos = GetPosition(to);
    if (from.tri == to.tri)
    {
        path.clear();
        path.push_back(NodeInfo{goalPos, nullptr, 0});
        path.push_back(NodeInfo{startPos, nullptr, 0});
        return 1;
    }

    NextStamp();
    goal = to;
    nearestSide = nullptr;
    // This record lives on the stack and stands for the start point, not for an edge. It must
    // outlive the search, as the first sides have it as their parent.
    SideInfo start = DefaultSide();
    start.fCost = start.hCost = FLT_MAX;
    start.parent = nullptr;
    start.gCost = 0;
    start.index = from.tri;
    start.mid = startPos;
    // Marks the start triangle as visited, so the search doesn't re-enter it through its own
    // sides.
    triangles[from.tri].stamp = searchStamp;

    Search search(*this, &start);
    SideInfo* found = search.ExpandTriangle(from.tri, &start) ? search.Run() : nullptr;
    SideInfo* chosen = found ? found : nearestSide;
    if (!chosen)
        return 0;

    path.clear();
    if (found)
        path.push_back(NodeInfo{goalPos, nullptr, 0});
    // Parents lead back towards the start, so the path is stored goal first. The loop stops before
    // the start record, keeping its stack address out of the path.
    for (SideInfo* s = chosen; s && s != &start; s = s->parent)
        path.push_back(NodeInfo{s->mid, s, 0});
    path.push_back(NodeInfo{startPos, nullptr, 0});
    return found ? 1 : 0;
}

// Shortens the path by moving each inner point to where its edge comes nearest the line between
// its two neighbours. A moved point is at once the neighbour of the next, so further passes refine
// the result; the two end points never move.
void _Mesh::FixPath(unsigned passes)
{
    const size_t n = path.size();
    if (n < 3)
        return;
    for (unsigned pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i + 2 < n; ++i)
        {
            NodeInfo& b = path[i + 1];
            if (!b.side)
                continue;
            const K3Vector3& a = path[i].pos;
            const K3Vector3& c = path[i + 2].pos;
            const K3Vector3 d = Sub(c, a);
            const K3Vector3& m = b.side->mid;
            const K3Vector3& h = b.side->half;
            const K3Vector3 w = Sub(m, a);
            const float bd = Dot(h, d), dd = Dot(d, d), hh = Dot(h, h);
            const float denominator = hh * dd - bd * bd;
            // Zero when the edge and the line are parallel or either has no length, where no
            // single nearest point exists.
            if (denominator == 0)
                continue;
            // Solves for the closest points of two lines. With a = (0,0,0), c = (4,0,0), m =
            // (2,1,0) and h = (0,2,0), bd is 0, dd 16 and hh 4, so t = -32 / 64 = -0.5 and the
            // point moves to (2,0,0).
            const float t = (Dot(w, d) * bd - Dot(h, w) * dd) / denominator;
            // Outside the edge (or NaN) the point stays where it is.
            if (t >= -1 && t <= 1)
            {
                b.pos = K3Vector3(m.x + h.x * t, m.y + h.y * t, m.z + h.z * t);
                b.sideParam = t;
            }
        }
}
} // namespace PathEngine
