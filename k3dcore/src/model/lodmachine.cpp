// Detail levels by edge collapse: the record pools, collecting a triangle
// list, the collapse and its cost, the three reductions, the index writers,
// and the static mesh's driver (_Mesh::_BuildPLOD).
//
// What must hold:
// - Every live face is in the Faces list of each of its corners, and in
//   the machine's list (or the working list of a multi-level build) at or
//   after the working start r. Faces before r are taken away and in no
//   vertex's list.
// - A collapse changes nothing when it refuses, so a pass can stop at any
//   selection.
// - The queue that selects the next vertex of a progressive pass holds an
//   entry for every untouched vertex with its current cost; entries made
//   stale by a later cost (version) or by touching are skipped when they
//   reach the top, so it picks what the plain scan picks: the least (key,
//   Cost, position in Vertices).
#include "model/lodmachine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "k3dalloc.h"
#include "k3ddevice.h"
#include "model/mesh.h"
#include "model/pathmesh.h"
#include "modelio.h"
#include "startup/startup.h"

namespace k3d::model
{
namespace
{
// Raised by every release of either pool; a machine's records are valid
// while its generation equals this.
uint64_t g_generation = 1;

// A chain of blocks of 128 records. Records are never given back singly:
// they are taken in order from the newest block (its untaken rest is the
// free list), and a release destroys every record taken and frees every
// block at once. Spare blocks made ahead by Reserve wait on their own
// chain, so that an operation can make sure of its records before it
// changes anything.
template <class T> class RecordPool
{
public:
    static constexpr uint32_t kPerBlock = 128;

    // Null when no block can be had.
    T* Take()
    {
        if (!m_head || m_used == kPerBlock)
            if (!NextBlock())
                return nullptr;
        return new (m_head->Record(m_used++)) T{};
    }

    // At least n records can be taken without failing.
    bool Reserve(size_t n)
    {
        size_t free = m_head ? kPerBlock - m_used : 0;
        free += size_t(m_spares) * kPerBlock;
        while (free < n)
        {
            Block* b = NewBlock();
            if (!b)
                return false;
            b->next = m_spare;
            m_spare = b;
            ++m_spares;
            free += kPerBlock;
        }
        return true;
    }

    void Release()
    {
        for (Block* b = m_head; b;)
        {
            if constexpr (!std::is_trivially_destructible_v<T>)
            {
                const uint32_t used = b == m_head ? m_used : kPerBlock;
                for (uint32_t i = 0; i < used; ++i)
                    std::launder(reinterpret_cast<T*>(b->Record(i)))->~T();
            }
            Block* next = b->next;
            _EngineFree(b, __FILE__, __LINE__, "k3d::model::_LODMachine::FinalCleanup");
            b = next;
        }
        for (Block* b = m_spare; b;)
        {
            Block* next = b->next;
            _EngineFree(b, __FILE__, __LINE__, "k3d::model::_LODMachine::FinalCleanup");
            b = next;
        }
        m_head = m_spare = nullptr;
        m_used = m_spares = 0;
        m_blocks = 0;
        ++g_generation;
    }

    size_t Blocks() const { return m_blocks; }

private:
    struct Block
    {
        Block* next;
        alignas(T) unsigned char records[kPerBlock * sizeof(T)];
        void* Record(uint32_t i) { return records + size_t(i) * sizeof(T); }
    };

    Block* NewBlock()
    {
        auto* b = static_cast<Block*>(_EngineAlloc(sizeof(Block), __FILE__, __LINE__, "k3d::model::_LODMachine"));
        if (b)
        {
            b->next = nullptr;
            ++m_blocks;
        }
        return b;
    }

    bool NextBlock()
    {
        Block* b = m_spare;
        if (b)
        {
            m_spare = b->next;
            --m_spares;
        }
        else if (!(b = NewBlock()))
            return false;
        b->next = m_head;
        m_head = b;
        m_used = 0;
        return true;
    }

    Block* m_head = nullptr;
    Block* m_spare = nullptr;
    uint32_t m_used = 0;
    uint32_t m_spares = 0;
    size_t m_blocks = 0;
};

// Built empty by the library's start-up list (its entries 2 and 3),
// released at unload.
constinit RecordPool<LODFace> g_facePool;
constinit RecordPool<LODVertex> g_vertexPool;

using FaceList = stl::qfx_vector<LODFace*>;
using VertexList = stl::qfx_vector<LODVertex*>;

template <class L, class T> void AddUnique(L& list, T* item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}
template <class L, class T> void RemoveOne(L& list, T* item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}
template <class L, class T> void ReplaceOne(L& list, T* from, T* to)
{
    const auto it = std::find(list.begin(), list.end(), from);
    if (it != list.end())
        *it = to;
}

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.x - b.x, a.y - b.y, a.z - b.z);
}
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The area measure: half the absolute sum of the cross product's
// components (its length for a face parallel to a coordinate plane).
float AreaOf(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2)
{
    const D3DXVECTOR3 c = Cross(Sub(p1, p0), Sub(p2, p0));
    return 0.5f * std::fabs(c.x + c.y + c.z);
}
D3DXVECTOR3 NormalOf(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2)
{
    D3DXVECTOR3 n = Cross(Sub(p0, p2), Sub(p1, p2));
    D3DXVec3Normalize(&n, &n);
    return n;
}

// The face's corner positions with u's corner (or corners) at `to`.
void Moved(const LODFace& f, const LODVertex* u, const D3DXVECTOR3& to, D3DXVECTOR3 (&p)[3])
{
    for (int k = 0; k < 3; ++k)
        p[k] = f.Corners[k] == u ? to : f.Corners[k]->Position;
}

void Measure(LODFace& f)
{
    const D3DXVECTOR3& p0 = f.Corners[0]->Position;
    const D3DXVECTOR3& p1 = f.Corners[1]->Position;
    const D3DXVECTOR3& p2 = f.Corners[2]->Position;
    f.Area = AreaOf(p0, p1, p2);
    f.Normal = NormalOf(p0, p1, p2);
}

bool HasCorner(const LODFace& f, const LODVertex* v)
{
    return f.Corners[0] == v || f.Corners[1] == v || f.Corners[2] == v;
}

// Index buffers take whole triangles; 16-bit ones below 65535 vertices.
D3DFORMAT ResolveFormat(D3DFORMAT format, size_t vertexCount)
{
    if (format != D3DFORMAT(0))
        return format;
    return vertexCount < 65535 ? D3DFMT_INDEX16 : D3DFMT_INDEX32;
}

// Bytes of a position, compared and hashed as stored: +0.0 and -0.0 are
// two positions.
struct PositionKey
{
    uint32_t b[3];
    bool operator==(const PositionKey& o) const { return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2]; }
};
struct PositionHash
{
    size_t operator()(const PositionKey& k) const
    {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t w : k.b)
            h = (h ^ w) * 1099511628211ull;
        return size_t(h ^ (h >> 29));
    }
};

// The queue entry of a progressive pass: a vertex at the cost it had when
// the entry was made.
struct QueueEntry
{
    float cost;
    uint32_t index;
    uint32_t version;
    // The heap's top is the least (cost, index).
    bool operator<(const QueueEntry& o) const { return cost != o.cost ? cost > o.cost : index > o.index; }
};
} // namespace

struct _LODMachine::State
{
    K3D_ENGINE_ALLOCATED

    VertexList Vertices{stl::qfx_allocator<LODVertex*>(__FILE__, __LINE__, "k3d::model::_LODMachine")};
    FaceList Faces{stl::qfx_allocator<LODFace*>(__FILE__, __LINE__, "k3d::model::_LODMachine")};
    stl::qfx_vector<Level> Levels{stl::qfx_allocator<Level>(__FILE__, __LINE__, "k3d::model::_LODMachine")};
    uint32_t FirstLive = 0;
    uint32_t SourceIndexCount = 0;

    uint64_t Generation = g_generation;
    bool Plain = false;
    bool QueueOn = false;
    std::vector<QueueEntry> Queue;
    std::vector<uint32_t> Versions; // by position in Vertices
    std::vector<uint32_t> Taken;    // places of the faces a collapse takes away

    // Records released by another machine's cleanup are forgotten, never
    // read.
    void Sync()
    {
        if (Generation != g_generation)
        {
            Vertices.clear();
            Faces.clear();
            Generation = g_generation;
        }
    }

    // ---- selection ----

    void Push(uint32_t i)
    {
        const LODVertex* v = Vertices[i];
        if (v->Key() != 0)
            return;
        Queue.push_back(QueueEntry{v->Cost, i, Versions[i]});
        std::push_heap(Queue.begin(), Queue.end());
    }
    // Every vertex's cost was just computed.
    void StartQueue()
    {
        QueueOn = !Plain;
        if (!QueueOn)
            return;
        Queue.clear();
        Versions.assign(Vertices.size(), 0);
        for (uint32_t i = 0; i < Vertices.size(); ++i)
            if (Vertices[i]->Key() == 0)
                Queue.push_back(QueueEntry{Vertices[i]->Cost, i, 0});
        std::make_heap(Queue.begin(), Queue.end());
    }
    void StopQueue()
    {
        QueueOn = false;
        Queue.clear();
    }
    void CostChanged(LODVertex& v)
    {
        if (!QueueOn)
            return;
        ++Versions[v.Index];
        Push(v.Index);
    }
    // The least (key, Cost, position); null when every vertex is locked
    // or touched (a collapse would refuse it).
    LODVertex* Select()
    {
        if (QueueOn)
        {
            while (!Queue.empty())
            {
                const QueueEntry top = Queue.front();
                LODVertex* v = Vertices[top.index];
                if (v->Key() == 0 && Versions[top.index] == top.version)
                    return v;
                std::pop_heap(Queue.begin(), Queue.end());
                Queue.pop_back();
            }
            return nullptr;
        }
        LODVertex* best = nullptr;
        for (LODVertex* v : Vertices)
            if (!best || v->Key() < best->Key() || (v->Key() == best->Key() && v->Cost < best->Cost))
                best = v;
        return best;
    }

    // ---- the collapse ----

    // u onto its target, over the faces of `faces` between r and the pass
    // end e. True with r at the first face still in use; false, nothing
    // changed, when u is locked or touched, has no target or a marked face
    // (or its new faces cannot be had).
    bool Collapse(FaceList& faces, LODVertex* u, uint32_t& r, uint32_t e)
    {
        if (!u || u->Key() != 0 || !u->Target)
            return false;
        LODVertex* v = u->Target;
        size_t made = 0;
        for (const LODFace* f : u->Faces)
        {
            if (f->Marked)
                return false;
            made += HasCorner(*f, v) ? 0 : 1;
        }
        if (!g_facePool.Reserve(made))
            return false;

        std::vector<uint32_t>& taken = Taken;
        taken.clear();
        for (LODFace* f : u->Faces)
        {
            f->Marked = 1;
            if (f->Slot >= r && f->Slot < e)
                taken.push_back(f->Slot);
        }
        for (LODVertex* n : u->Neighbours)
        {
            RemoveOne(n->Neighbours, u);
            if (n != v)
                AddUnique(n->Neighbours, v);
        }
        u->Touched = 1;
        v->Touched = 1;
        for (LODFace* f : u->Faces)
        {
            for (LODVertex* w : f->Corners)
                if (w != u)
                {
                    w->Touched = 1;
                    RemoveOne(w->Faces, f);
                }
            if (HasCorner(*f, v))
                continue;
            LODFace* copy = g_facePool.Take();
            *copy = *f;
            for (LODVertex*& c : copy->Corners)
                if (c == u)
                    c = v;
            Measure(*copy);
            copy->Slot = uint32_t(faces.size());
            faces.push_back(copy);
            for (LODVertex* c : copy->Corners)
                AddUnique(c->Faces, copy);
        }
        for (LODVertex* n : u->Neighbours)
        {
            _LODMachine::ComputeVertexCost(*n);
            CostChanged(*n);
        }
        u->Neighbours.clear();
        u->Faces.clear();
        u->Cost = FLT_MAX;
        u->Target = nullptr;
        u->Touched = 1;

        Gather(faces, r, e, taken);
        return true;
    }

    // The faces taken away to the front of [r, e), in their order: walking
    // the range, each marked face changes places with the face at the next
    // front position. The only marked faces there are the collapsed
    // vertex's (those taken away earlier in a pass lie before r, those
    // made after e), so the walk visits their places in order instead of
    // the whole range; the plain form walks it all.
    void Gather(FaceList& faces, uint32_t& r, uint32_t e, std::vector<uint32_t>& taken)
    {
        uint32_t front = r;
        auto swapAt = [&](uint32_t i)
        {
            std::swap(faces[i], faces[front]);
            faces[i]->Slot = i;
            faces[front]->Slot = front;
            ++front;
        };
        if (Plain)
        {
            for (uint32_t i = r; i < e; ++i)
                if (faces[i]->Marked)
                    swapAt(i);
        }
        else
        {
            std::sort(taken.begin(), taken.end());
            for (uint32_t i : taken)
                swapAt(i);
        }
        r = front;
    }

    // ---- passes and reductions ----

    static uint32_t Live(const FaceList& faces, uint32_t r) { return uint32_t(faces.size()) - r; }

    void ClearMarks(FaceList& faces, uint32_t from)
    {
        for (size_t i = from; i < faces.size(); ++i)
            faces[i]->Marked = 0;
    }
    void ResetVertices()
    {
        for (LODVertex* v : Vertices)
        {
            v->Touched = 0;
            _LODMachine::ComputeVertexCost(*v);
        }
    }
    void UnlockSeams(FaceList& faces)
    {
        for (LODVertex* v : Vertices)
            v->Seam = 0;
        ClearMarks(faces, 0);
        for (LODVertex* v : Vertices)
            _LODMachine::ComputeVertexCost(*v);
    }

    // Non-overlapping collapses, one level after each.
    void PlodPass(uint32_t target, uint32_t& r)
    {
        ClearMarks(Faces, r);
        ResetVertices();
        const uint32_t e = uint32_t(Faces.size());
        StartQueue();
        while (Live(Faces, r) > target)
        {
            if (!Collapse(Faces, Select(), r, e))
                break;
            Levels.push_back(Level{r * 3, Live(Faces, r) * 3});
        }
        StopQueue();
    }

    // Copies of faces [from, end) of `source` after the end of `to`; with
    // `takePlace` each copy takes its original's place in its corners'
    // lists. False, nothing copied, when the records cannot be had.
    static bool CopyFaces(const FaceList& source, size_t from, FaceList& to, bool takePlace)
    {
        const size_t end = source.size();
        if (from > end || !g_facePool.Reserve(end - from))
            return false;
        to.reserve(to.size() + (end - from));
        for (size_t i = from; i < end; ++i)
        {
            LODFace* f = source[i];
            LODFace* copy = g_facePool.Take();
            *copy = *f;
            copy->Slot = uint32_t(to.size());
            to.push_back(copy);
            if (takePlace)
                for (LODVertex* c : copy->Corners)
                    ReplaceOne(c->Faces, f, copy);
        }
        return true;
    }

    // The faces in use copied after the list's end for the next pass, so
    // that the runs of the levels made so far never change.
    bool Renew(uint32_t& r)
    {
        const uint32_t end = uint32_t(Faces.size());
        if (!CopyFaces(Faces, r, Faces, true))
            return false;
        r = end;
        return true;
    }

    uint32_t PlodReduction(uint32_t target, int seams)
    {
        Levels.push_back(Level{0, uint32_t(Faces.size()) * 3});
        uint32_t r = 0;
        bool unlocked = false;
        for (;;)
        {
            bool idle = false;
            while (Live(Faces, r) > target)
            {
                const size_t s = Faces.size();
                PlodPass(target, r);
                if (Faces.size() == s)
                {
                    idle = true;
                    break;
                }
                if (!Renew(r))
                    break;
            }
            if (!idle || !seams || unlocked)
                break;
            unlocked = true;
            UnlockSeams(Faces);
        }
        return r;
    }

    // One collapse after a full cost update, until one is refused.
    void LodPass(FaceList& faces, uint32_t target, uint32_t& r)
    {
        while (Live(faces, r) > target)
        {
            ClearMarks(faces, r);
            ResetVertices();
            if (!Collapse(faces, Select(), r, uint32_t(faces.size())))
                break;
        }
    }

    uint32_t LodReduction(FaceList& faces, uint32_t r, uint32_t target, int seams)
    {
        bool unlocked = false;
        for (;;)
        {
            bool idle = false;
            while (Live(faces, r) > target)
            {
                const size_t s = faces.size();
                LodPass(faces, target, r);
                if (faces.size() == s)
                {
                    idle = true;
                    break;
                }
            }
            if (!idle || !seams || unlocked)
                break;
            unlocked = true;
            UnlockSeams(faces);
        }
        return r;
    }

    // Writes the corners' indices of faces [from, end).
    template <class I> unsigned Write(I* out, uint32_t from) const
    {
        const unsigned count = from < Faces.size() ? unsigned(Faces.size() - from) * 3 : 0;
        if (!out)
            return count;
        for (size_t i = from; i < Faces.size(); ++i)
            for (const LODVertex* c : Faces[i]->Corners)
                *out++ = I(c->Index);
        return count;
    }

    // Writes faces [from, end) into the buffer's index buffer, locked
    // whole; false when it cannot be locked.
    bool WriteBuffer(_LODIndexBuffer& buffer, D3DFORMAT format, uint32_t from) const
    {
        io::LockedBuffer<IDirect3DIndexBuffer9> lock(buffer.IndexBuffer, 0, 0, 0);
        if (!lock)
            return false;
        if (format == D3DFMT_INDEX16)
            Write(static_cast<uint16_t*>(lock.Data()), from);
        else
            Write(static_cast<uint32_t*>(lock.Data()), from);
        return true;
    }
};

_LODMachine::_LODMachine() : m_state(K3_NEW State)
{
    if (!m_state)
        throw std::bad_alloc();
}

_LODMachine::~_LODMachine()
{
    FinalCleanup();
    delete m_state;
}

void _LODMachine::FinalCleanup()
{
    m_state->Vertices.clear();
    m_state->Faces.clear();
    m_state->StopQueue();
    g_facePool.Release();
    g_vertexPool.Release();
    m_state->Generation = g_generation;
}

void _LODMachine::CollectInfo(const D3DXVECTOR3* positions, unsigned n, const uint32_t* indices, unsigned m)
{
    FinalCleanup();
    State& s = *m_state;
    const uint32_t faceCount = m / 3;
    if ((n && !positions) || (faceCount && !indices))
        return;
    for (uint32_t i = 0; i < faceCount * 3; ++i)
        if (indices[i] >= n)
            return;
    if (!g_vertexPool.Reserve(n) || !g_facePool.Reserve(faceCount))
    {
        FinalCleanup();
        return;
    }

    s.Vertices.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        LODVertex* v = g_vertexPool.Take();
        v->Index = i;
        v->Cost = FLT_MAX;
        v->Position = positions[i];
        s.Vertices.push_back(v);
    }
    std::unordered_map<PositionKey, uint32_t, PositionHash> shared;
    shared.reserve(n);
    auto key = [&](uint32_t i)
    {
        PositionKey k;
        std::memcpy(k.b, &positions[i], 12);
        return k;
    };
    for (uint32_t i = 0; i < n; ++i)
        ++shared[key(i)];
    for (uint32_t i = 0; i < n; ++i)
        s.Vertices[i]->Seam = shared[key(i)] > 1 ? 1 : 0;

    s.Faces.reserve(faceCount);
    for (uint32_t k = 0; k < faceCount; ++k)
    {
        LODFace* f = g_facePool.Take();
        for (int c = 0; c < 3; ++c)
            f->Corners[c] = s.Vertices[indices[k * 3 + c]];
        f->Marked = 0;
        Measure(*f);
        f->Slot = k;
        s.Faces.push_back(f);
        for (LODVertex* c : f->Corners)
            AddUnique(c->Faces, f);
        for (int c = 0; c < 3; ++c)
            for (int o = 0; o < 3; ++o)
                if (o != c && f->Corners[o] != f->Corners[c])
                    AddUnique(f->Corners[c]->Neighbours, f->Corners[o]);
    }
    s.SourceIndexCount = m;
}

int _LODMachine::CollectInfo(IDirect3DVertexBuffer9* vertices, unsigned vertexCount, IDirect3DIndexBuffer9* indices,
                             unsigned start, unsigned count)
{
    FinalCleanup();
    if (!vertices || !indices)
        return 0;
    D3DVERTEXBUFFER_DESC vdesc{};
    D3DINDEXBUFFER_DESC idesc{};
    if (FAILED(vertices->GetDesc(&vdesc)) || FAILED(indices->GetDesc(&idesc)))
        return 0;
    const uint32_t width = idesc.Format == D3DFMT_INDEX16 ? 2 : 4;
    // Neither range may reach past its buffer.
    if (uint64_t(vertexCount) * 12 > vdesc.Size || (uint64_t(start) + count) * width > idesc.Size)
        return 0;
    io::LockedBuffer<IDirect3DVertexBuffer9> vlock(vertices, 0, 0, 0);
    if (!vlock)
        return 0;
    io::LockedBuffer<IDirect3DIndexBuffer9> ilock(indices, 0, 0, 0);
    if (!ilock)
        return 0;
    stl::qfx_vector<uint32_t> wide(count, 0u, stl::qfx_allocator<uint32_t>(__FILE__, __LINE__, __func__));
    const uint8_t* from = ilock.Bytes() + size_t(start) * width;
    if (width == 2)
        for (uint32_t i = 0; i < count; ++i)
        {
            uint16_t v;
            std::memcpy(&v, from + size_t(i) * 2, 2);
            wide[i] = v;
        }
    else if (count)
        std::memcpy(wide.data(), from, size_t(count) * 4);
    // Packed positions, 12 bytes a vertex: a position-only stream.
    CollectInfo(static_cast<const D3DXVECTOR3*>(vlock.Data()), vertexCount, wide.data(), count);
    // Collected nothing: an index not below the vertex count, or no records.
    if (m_state->Vertices.size() != vertexCount || m_state->Faces.size() != count / 3)
    {
        FinalCleanup();
        return 0;
    }
    return 1;
}

float _LODMachine::CollapseCost(const LODVertex& u, const LODVertex& v)
{
    const float length = std::sqrt(Dot(Sub(v.Position, u.Position), Sub(v.Position, u.Position)));
    float oldArea = 0, newArea = 0;
    D3DXVECTOR3 p[3];
    for (const LODFace* f : u.Faces)
    {
        oldArea += f->Area;
        Moved(*f, &u, v.Position, p);
        newArea += AreaOf(p[0], p[1], p[2]);
    }
    if (u.Faces.size() <= 1)
        return std::fabs(oldArea * oldArea - newArea * newArea) * length * 100.0f;

    // How far the faces around v bend against u's other faces now (c1) and
    // once u lies on v (c2); a minimum over nothing is 1.
    float c1 = 0;
    for (const LODFace* f : u.Faces)
    {
        float least = 1.0f;
        bool any = false;
        for (const LODFace* s : u.Faces)
            if (s != f && HasCorner(*s, &v))
            {
                const float d = (1.0f - Dot(f->Normal, s->Normal)) * 0.5f;
                least = any ? std::min(least, d) : d;
                any = true;
            }
        c1 = std::max(c1, least);
    }
    float c2 = 0;
    for (const LODFace* f : u.Faces)
    {
        if (HasCorner(*f, &v))
            continue;
        Moved(*f, &u, v.Position, p);
        const D3DXVECTOR3 moved = NormalOf(p[0], p[1], p[2]);
        float least = 1.0f;
        bool any = false;
        for (const LODFace* s : u.Faces)
            if (HasCorner(*s, &v))
            {
                const float d = (1.0f - Dot(s->Normal, moved)) * 0.5f;
                least = any ? std::min(least, d) : d;
                any = true;
            }
        c2 = std::max(c2, least);
    }
    return std::pow(std::fabs(oldArea - newArea) * (1.5f - c1) + length, std::fabs(c1 - c2) + 1.0f);
}

void _LODMachine::ComputeVertexCost(LODVertex& u)
{
    u.Cost = FLT_MAX;
    u.Target = nullptr;
    for (LODVertex* n : u.Neighbours)
    {
        if (n->Touched != 0)
            continue;
        const float cost = CollapseCost(u, *n);
        if (cost < u.Cost)
        {
            u.Cost = cost;
            u.Target = n;
        }
    }
}

int _LODMachine::CalcLOD(unsigned target, int seams)
{
    State& s = *m_state;
    s.Sync();
    if (target == 0 || s.Faces.empty())
        return 0;
    s.FirstLive = s.LodReduction(s.Faces, 0, target, seams);
    s.Levels.clear();
    s.Levels.push_back(Level{0, State::Live(s.Faces, s.FirstLive) * 3});
    return s.FirstLive < s.Faces.size() ? 1 : 0;
}

int _LODMachine::CalcPLOD(unsigned target, int seams)
{
    State& s = *m_state;
    s.Sync();
    if (target == 0 || s.Faces.empty())
        return 0;
    s.FirstLive = s.PlodReduction(target, seams);
    return s.FirstLive < s.Faces.size() ? 1 : 0;
}

int _LODMachine::CalcMLOD(unsigned target, unsigned levels, int seams)
{
    State& s = *m_state;
    s.Sync();
    if (target == 0 || levels < 2 || s.Faces.empty())
        return 0;
    const uint32_t n = uint32_t(s.Faces.size());
    // The working list: copies in the vertices' lists, the machine's list
    // keeps the originals.
    FaceList work{stl::qfx_allocator<LODFace*>(__FILE__, __LINE__, "k3d::model::_LODMachine::CalcMLOD")};
    if (!State::CopyFaces(s.Faces, 0, work, true))
        return 0;
    s.Levels.push_back(Level{0, n * 3});
    // A target at or above the face count repeats the full mesh.
    const bool reduce = target < n;
    uint32_t step = reduce ? (n - target) / (levels - 1) : 0;
    if (step == 0)
        step = 1;
    uint32_t t = n, r = 0;
    for (unsigned k = 1; k < levels; ++k)
    {
        if (reduce)
        {
            t -= step; // wraps past 0: no further collapse, the last mesh again
            r = s.LodReduction(work, r, t, seams);
        }
        const uint32_t a = uint32_t(s.Faces.size());
        if (!State::CopyFaces(work, r, s.Faces, false))
            break;
        s.Levels.push_back(Level{a * 3, (uint32_t(s.Faces.size()) - a) * 3});
    }
    s.FirstLive = 0;
    return 1;
}

unsigned _LODMachine::GetMinLODFace() const
{
    return m_state->Levels.empty() ? 0 : m_state->Levels.back().count;
}

unsigned _LODMachine::BuildIndex(uint32_t* out) const
{
    m_state->Sync();
    return m_state->Write(out, m_state->FirstLive);
}

unsigned _LODMachine::BuildIndex(uint16_t* out) const
{
    m_state->Sync();
    return m_state->Write(out, m_state->FirstLive);
}

unsigned _LODMachine::BuildPIndex(uint32_t* out) const
{
    m_state->Sync();
    return m_state->Write(out, 0);
}

unsigned _LODMachine::BuildPIndex(uint16_t* out) const
{
    m_state->Sync();
    return m_state->Write(out, 0);
}

unsigned _LODMachine::BuildIndex(_Device* device, _LODIndexBuffer& buffer, D3DFORMAT format) const
{
    State& s = *m_state;
    s.Sync();
    const unsigned count = s.Write(static_cast<uint32_t*>(nullptr), s.FirstLive);
    if (!device || count == 0)
        return 0;
    format = ResolveFormat(format, s.Vertices.size());
    if (!buffer.CreateOneLOD(device->GetD3DDevice(), count, format, 0) ||
        !s.WriteBuffer(buffer, format, s.FirstLive))
    {
        buffer.FinalCleanup();
        return 0;
    }
    return count;
}

unsigned _LODMachine::BuildPIndex(_Device* device, _LODIndexBuffer& buffer, D3DFORMAT format) const
{
    State& s = *m_state;
    s.Sync();
    const unsigned count = s.Write(static_cast<uint32_t*>(nullptr), 0);
    if (!device || count == 0)
        return 0;
    format = ResolveFormat(format, s.Vertices.size());
    Level* table = buffer._SetLODIndex(s.SourceIndexCount, uint32_t(s.Levels.size()));
    std::copy(s.Levels.begin(), s.Levels.end(), table);
    if (!buffer._CreateIndexBuffer(device->GetD3DDevice(), count, format, 0) || !s.WriteBuffer(buffer, format, 0))
    {
        buffer.FinalCleanup();
        return 0;
    }
    return count;
}

const stl::qfx_vector<LODVertex*>& _LODMachine::GetVertices() const
{
    m_state->Sync();
    return m_state->Vertices;
}
const stl::qfx_vector<LODFace*>& _LODMachine::GetFaces() const
{
    m_state->Sync();
    return m_state->Faces;
}
const stl::qfx_vector<_LODMachine::Level>& _LODMachine::GetLevels() const
{
    return m_state->Levels;
}
uint32_t _LODMachine::GetFirstLive() const
{
    return m_state->FirstLive;
}
uint32_t _LODMachine::GetSourceIndexCount() const
{
    return m_state->SourceIndexCount;
}

void _LODMachine::SetPlainSelection(bool on)
{
    m_state->Plain = on;
}

size_t _LODMachine::PoolBlocks(unsigned pool)
{
    return pool == 0 ? g_facePool.Blocks() : g_vertexPool.Blocks();
}

uint64_t _LODMachine::PoolGeneration()
{
    return g_generation;
}

unsigned CollectAdjacencySide(IDirect3DIndexBuffer9* indices, unsigned*)
{
    PathEngine::_Mesh mesh;
    return unsigned(mesh.BuildMesh(indices));
}

void* _LODPoolBuild(unsigned pool)
{
    if (pool == 0)
    {
        g_facePool.Release();
        return &g_facePool;
    }
    g_vertexPool.Release();
    return &g_vertexPool;
}

void _LODPoolExit(unsigned pool)
{
    if (pool == 0)
        g_facePool.Release();
    else
        g_vertexPool.Release();
}

// ---- the static mesh's detail levels ----

int _Mesh::_BuildPLOD(_Device* device, unsigned subset, unsigned target, int seams, unsigned mode, D3DFORMAT format)
{
    if (Materials.empty() || !device)
        return 0;
    if (target >= Index.Original / 3)
    {
        FreeLOD();
        return 1;
    }
    if (target == 0)
        target = 1;

    auto reduce = [&](_LODMachine& machine)
    {
        if (mode == 1)
            machine.CalcMLOD(target, 10, seams);
        else if (mode == 2)
            machine.CalcLOD(target, seams);
        else
            machine.CalcPLOD(target, seams);
    };

    if (subset == 0xFFFFFFFFu)
    {
        uint32_t minFaces = 0;
        {
            _LODMachine machine;
            if (!machine.CollectInfo(Position.Current, Position.VertexCount, Index.IndexBuffer, 0, Index.Original))
                return 0;
            reduce(machine);
            minFaces = machine.GetMinLODFace() / 3;
            machine.FinalCleanup();
        }
        if (!MakeLOD(uint32_t(Materials.size())))
            return 0;
        // Each subset keeps its share of the whole mesh's coarsest level
        // (formed in 64 bits: the product may pass 32).
        for (uint32_t i = 0; i < Materials.size(); ++i)
            _BuildPLOD(device, i, uint32_t(uint64_t(SubsetIndexCount(Materials[i])) * minFaces / Index.Original),
                       seams, mode, format);
        return 1;
    }

    if (subset >= Materials.size())
        return 0;
    if ((!LOD || LODCount < Materials.size()) && !MakeLOD(uint32_t(Materials.size())))
        return 0;
    _LODMachine machine;
    if (!machine.CollectInfo(Position.Current, Position.VertexCount, Index.IndexBuffer,
                             SubsetStart(Materials[subset]), SubsetIndexCount(Materials[subset])))
        return 0;
    reduce(machine);
    if (mode == 2)
        machine.BuildIndex(device, LOD[subset], format);
    else
        machine.BuildPIndex(device, LOD[subset], format);
    return 1;
}
} // namespace k3d::model
