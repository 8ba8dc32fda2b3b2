#pragma once
// Index buffers with detail levels: one Direct3D index buffer and a table
// of levels, each a run of the buffer (first index, index count) that
// draws the mesh, or one subset of it, at one level of detail; level 0 is
// the finest. Up to two levels live inside the object; from three on they
// are kept in a list. The level table always lies in the object or in its
// own list: copies never share the source's storage, only the index buffer.
//
// Two stored forms: the content of an XBC node ("Total", "Original",
// "Level", a 4-byte raw "Format" 101 or 102, and in the data block the
// level table followed by the indices) and the flat form (Total, Original,
// Level, the level table, the format word, the indices). A record shorter
// than its level table and indices, a format that is no index format, or a
// level that reaches past Total does not load.
//
// And the adjacency of a triangle list (k3d::model::Neighbor): faces with
// their edges, edges with their faces, vertices with their faces and edges.
//
// Render thread only.
#include <cstdint>
#include <vector>

#include "atlcomptr.h"
#include "d3d9.h"
#include "k3dcore_api.h"
#include "k3dstl.h"

class XbcNode;
class XbcNodeWriter;
class VFile_Base;
struct VMemoryReader;

namespace k3d::model
{
class K3DCORE_API _LODIndexBuffer
{
public:
    // One level, stored raw: 8 bytes.
    struct LevelDesc
    {
        uint32_t start = 0; // the first index
        uint32_t count = 0; // indices of the level
    };

    _LODIndexBuffer();
    ~_LODIndexBuffer();
    _LODIndexBuffer(const _LODIndexBuffer& src);
    _LODIndexBuffer& operator=(const _LODIndexBuffer& src);

    // No buffer, no levels, zero counts.
    void FinalCleanup();
    // A buffer of n indices with one level over all of them: 1, or 0 when
    // the buffer cannot be made.
    int CreateOneLOD(IDirect3DDevice9* device, uint32_t n, D3DFORMAT format, DWORD options);
    // The buffer alone made again for n indices (levels untouched); null
    // when it cannot be.
    IDirect3DIndexBuffer9* _CreateIndexBuffer(IDirect3DDevice9* device, uint32_t n, D3DFORMAT format,
                                              DWORD options);
    // The level table for `levels` levels, for the caller to fill.
    LevelDesc* _SetLODIndex(uint32_t original, uint32_t levels);

    // options are the mesh options (D3DX).
    int Load(IDirect3DDevice9* device, XbcNode* node, DWORD options);
    int Load(IDirect3DDevice9* device, VMemoryReader& reader, DWORD options);
    // The second argument is not read.
    int Save(XbcNodeWriter* node, unsigned long reserved) const;
    int Save(VFile_Base& file, unsigned long reserved) const;
    // Builds the adjacency of the first Original indices: 1, or 0 without a
    // buffer or when it cannot be read.
    int _Test();

    // Null for a level not below the count.
    const LevelDesc* GetLevel(uint32_t level) const { return level < Level ? LevelTable + level : nullptr; }
    // The format of the held buffer; D3DFMT_INDEX16 without one.
    D3DFORMAT GetFormat() const;

    // ---- members, in order ----
    ATL::CComPtr<IDirect3DIndexBuffer9> IndexBuffer;
    std::vector<LevelDesc> Levels; // from three levels on
    uint32_t Total = 0;            // indices in the buffer
    uint32_t Original = 0;         // indices of the full-detail mesh
    uint32_t Level = 0;            // levels
    LevelDesc* LevelTable;         // Inline or Levels
    LevelDesc Inline[2];
    uint32_t Size = 0; // bytes of the buffer

private:
    void PointTable();
    // Reads the stored form from a reader over it: 1 or 0, buffer released
    // on failure.
    int LoadFrom(IDirect3DDevice9* device, VMemoryReader& reader, uint32_t total, uint32_t original,
                 uint32_t levels, bool formatFirst, uint32_t format, DWORD options);
    // The indices, locked for reading: the bytes (Total x 2 or 4) written.
    int WriteIndices(VFile_Base& out, D3DFORMAT* format) const;
};
static_assert(sizeof(_LODIndexBuffer::LevelDesc) == 8);

namespace Neighbor
{
// An undirected edge, smaller index first.
struct N_Line
{
    uint32_t v[2];
    bool operator<(const N_Line& o) const { return v[0] != o.v[0] ? v[0] < o.v[0] : v[1] < o.v[1]; }
    bool operator==(const N_Line& o) const { return v[0] == o.v[0] && v[1] == o.v[1]; }
};
static_assert(sizeof(N_Line) == 8);

struct N_Edge
{
    uint32_t v[2];
    std::vector<uint32_t> faces;
};

// Edge 0 joins vertices 0 and 1, edge 1 vertices 1 and 2, edge 2 vertices
// 2 and 0.
struct N_Face
{
    uint32_t v[3];
    uint32_t edges[3];
};

struct N_Vectex
{
    uint32_t index = 0;
    // The faces that use the vertex, then the faces across its edges.
    std::vector<uint32_t> faces;
    // Every edge of every face that uses the vertex.
    std::vector<uint32_t> edges;
    std::vector<uint32_t> reserved; // left empty
};

// The adjacency of a 16-bit triangle list: 1, or 0 for no indices.
K3DCORE_API int BuildNeighbor(std::vector<N_Vectex>& vertices, std::vector<N_Face>& faces,
                              std::vector<N_Edge>& edges, const uint16_t* indices, uint32_t count);
// The same over 32-bit indices.
K3DCORE_API int BuildNeighbor(std::vector<N_Vectex>& vertices, std::vector<N_Face>& faces,
                              std::vector<N_Edge>& edges, const uint32_t* indices, uint32_t count);
} // namespace Neighbor
} // namespace k3d::model
