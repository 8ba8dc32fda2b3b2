#pragma once
// Detail levels built by edge collapse. A collapse removes a vertex u by
// putting its neighbour v in its place in every face of u; faces that held
// both disappear. Vertices are never moved, so the levels are index runs
// over the mesh's own vertex buffer. Vertices that share their position
// with another (seams) stay locked unless the caller allows unlocking them.
//
// Three results: one reduced mesh (CalcLOD, greedy: every cost is computed
// again before each collapse), one level per collapse in one buffer
// (CalcPLOD, progressive: level 0 the full mesh), or a fixed number of
// levels evenly spaced in face count (CalcMLOD).
//
// The face list only grows: the faces a collapse takes away gather at the
// front of the run being worked on, and each level is a run (start, count)
// of the list in the order the index writers lay it out.
//
// Records come from two process-wide pools of 128-record blocks. Any
// machine's FinalCleanup releases both pools and raises their generation;
// a machine whose records belong to an older generation holds empty lists
// from then on (its calculations give 0, its writers write nothing). One
// machine with collected data at a time, on one thread.
#include <cstddef>
#include <cstdint>

#include "d3d9.h"
#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "k3dstl.h"
#include "model/lodindex.h"

namespace k3d
{
class _Device;
}

namespace k3d::model
{
struct LODFace;

struct LODVertex
{
    uint32_t Index;     // in the input, the value the index buffers get
    float Cost;         // of collapsing onto Target; FLT_MAX without one
    LODVertex* Target;  // the neighbour to collapse onto, or null
    D3DXVECTOR3 Position;
    stl::qfx_vector<LODVertex*> Neighbours; // no repeats, insertion order
    stl::qfx_vector<LODFace*> Faces;        // no repeats, insertion order
    uint8_t Touched;
    uint8_t Seam;

    // Collapsible only while 0.
    uint16_t Key() const { return uint16_t(Touched + 256u * Seam); }
};

struct LODFace
{
    LODVertex* Corners[3]; // in index order
    float Area;            // half |c.x + c.y + c.z|, c the corners' cross product
    uint32_t Marked;       // taken away or made by a collapse since the last clearing
    D3DXVECTOR3 Normal;    // unit, or zero for a degenerate face
    uint32_t Slot;         // its place in the list being reduced, kept by the machine
};

class K3DCORE_API _LODMachine
{
public:
    // One level: (first index, index count).
    using Level = _LODIndexBuffer::LevelDesc;

    _LODMachine();
    ~_LODMachine();
    _LODMachine(const _LODMachine&) = delete;
    _LODMachine& operator=(const _LODMachine&) = delete;

    // Empties the vertex and face lists and releases both record pools;
    // the levels, FirstLive and SourceIndexCount stay.
    void FinalCleanup();
    // The records of n positions and m indices (whole triangles; a trailing
    // part of one is ignored). An index not below n collects nothing.
    void CollectInfo(const D3DXVECTOR3* positions, unsigned n, const uint32_t* indices, unsigned m);
    // The same from a position-only vertex buffer (12 bytes a vertex) and
    // indices [start, start + count) of an index buffer: 1, or 0 with empty
    // lists (a null or unlockable buffer, a range past either buffer, an
    // index not below the vertex count).
    int CollectInfo(IDirect3DVertexBuffer9* vertices, unsigned vertexCount, IDirect3DIndexBuffer9* indices,
                    unsigned start, unsigned count);

    // The reductions to `target` faces: 1 when a final mesh is left, 0 for
    // target 0 (CalcMLOD also for fewer than 2 levels) or empty lists.
    int CalcLOD(unsigned target, int seams);
    int CalcPLOD(unsigned target, int seams);
    int CalcMLOD(unsigned target, unsigned levels, int seams);

    // The index count of the last level, 0 without levels.
    unsigned GetMinLODFace() const;

    // The final mesh (from FirstLive on): the index count; with a null
    // array only the count. The 16-bit form writes the low 16 bits.
    unsigned BuildIndex(uint32_t* out) const;
    unsigned BuildIndex(uint16_t* out) const;
    // Into a buffer made for it with one level; format 0 picks 16-bit
    // indices below 65535 vertices. 0, the buffer left empty, when the
    // device is null or the buffer cannot be made or locked.
    unsigned BuildIndex(_Device* device, _LODIndexBuffer& buffer, D3DFORMAT format) const;
    // Every face of every level, so that each level addresses its run.
    unsigned BuildPIndex(uint32_t* out) const;
    unsigned BuildPIndex(uint16_t* out) const;
    unsigned BuildPIndex(_Device* device, _LODIndexBuffer& buffer, D3DFORMAT format) const;

    // What the machine holds, for its callers and tests.
    const stl::qfx_vector<LODVertex*>& GetVertices() const;
    const stl::qfx_vector<LODFace*>& GetFaces() const;
    const stl::qfx_vector<Level>& GetLevels() const;
    uint32_t GetFirstLive() const;
    uint32_t GetSourceIndexCount() const;

    // The cost of collapsing u onto v, and u's cheapest untouched
    // neighbour (Cost and Target set).
    static float CollapseCost(const LODVertex& u, const LODVertex& v);
    static void ComputeVertexCost(LODVertex& u);

    // The progressive passes select the next vertex through a priority
    // queue, and a collapse gathers the faces it takes away by their
    // places; on, they scan every vertex and walk the whole range instead
    // (the reference both must agree with).
    void SetPlainSelection(bool on);

    // Blocks held by the face (0) and vertex (1) pools; the generation
    // every release raises.
    static size_t PoolBlocks(unsigned pool);
    static uint64_t PoolGeneration();

    struct State;

private:
    State* m_state;
};

// The sides of a triangle list, built on a navigation mesh made for the
// call: 1, or 0 when the buffer is null or cannot be read. The second
// argument is not read.
K3DCORE_API unsigned CollectAdjacencySide(IDirect3DIndexBuffer9* indices, unsigned* reserved);
} // namespace k3d::model
