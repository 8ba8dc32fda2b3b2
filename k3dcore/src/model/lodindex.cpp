// Index buffers with detail levels: creation, the XBC and flat forms,
// copies, the self-test, and the adjacency builder.
//
// A stored buffer is checked whole before anything is made: the record
// must hold its level table and its indices (sizes formed in 64 bits), the
// format must be an index format when there are indices, and every level
// must lie inside Total. A refused buffer is left empty.
#include "model/lodindex.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "d3dx9mesh.h"
#include "model/stream.h"
#include "modelio.h"

namespace k3d::model
{
namespace
{
// Keeps a triangle index buffer beside a table of levels, each a start and count of indices within
// the shared buffer. Both Load forms clear the object, gather counts and a reader, and meet in
// LoadFrom, which validates into locals before it fills members, creates the buffer and copies
// indices in. Both Save forms write the table before the indices, the order LoadFrom expects. The
// table lives inside the object for up to two levels and in a vector beyond that, so code that
// changes Level must also re-aim LevelTable. The adjacency builder at the end works on plain index
// arrays and touches no buffer state.
uint32_t IndexBytes(D3DFORMAT format)
{
    // Every format except INDEX32 counts as 2 bytes, so a format taken from stored data still has
    // to pass IsIndexFormat before a size based on it means anything.
    return format == D3DFMT_INDEX32 ? 4 : 2;
}

bool IsIndexFormat(uint32_t format)
{
    return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
}

// The index buffer locked whole for as long as the object lives.
struct LockedIndices : io::LockedBuffer<IDirect3DIndexBuffer9>
{
    LockedIndices(IDirect3DIndexBuffer9* buffer, DWORD flags) : LockedBuffer(buffer, 0, 0, flags) {}
};

// What saving and the self-test lock with: read only unless the buffer was
// made write-only.
bool ReadLock(IDirect3DIndexBuffer9* buffer, D3DINDEXBUFFER_DESC& desc, DWORD& flags)
{
    if (FAILED(buffer->GetDesc(&desc)))
        return false;
    flags = D3DLOCK_NOSYSLOCK;
    // Direct3D does not allow a read-only lock on a buffer created with D3DUSAGE_WRITEONLY, so the
    // flag depends on the usage.
    if (!(desc.Usage & D3DUSAGE_WRITEONLY))
        flags |= D3DLOCK_READONLY;
    return true;
}
} // namespace

_LODIndexBuffer::_LODIndexBuffer() : LevelTable(Inline) {}

_LODIndexBuffer::~_LODIndexBuffer() = default;

_LODIndexBuffer::_LODIndexBuffer(const _LODIndexBuffer& src)
    : IndexBuffer(src.IndexBuffer), Levels(src.Levels), Total(src.Total), Original(src.Original),
      Level(src.Level), LevelTable(Inline), Inline{src.Inline[0], src.Inline[1]}, Size(src.Size)
{
    // LevelTable may point into the object itself. Copying the source's pointer would leave this
    // object reading the source's storage, so it is worked out again from Level.
    PointTable();
}

_LODIndexBuffer& _LODIndexBuffer::operator=(const _LODIndexBuffer& src)
{
    if (this == &src)
        return *this;
    IndexBuffer = src.IndexBuffer;
    Levels = src.Levels;
    Total = src.Total;
    Original = src.Original;
    Level = src.Level;
    Inline[0] = src.Inline[0];
    Inline[1] = src.Inline[1];
    Size = src.Size;
    PointTable();
    return *this;
}

// Inline has room for two entries. Call this after each change to Level or Levels, since resizing
// the vector may move its data.
void _LODIndexBuffer::PointTable()
{
    LevelTable = Level <= 2 ? Inline : Levels.data();
}

// Both Load forms call this first, so a refusal before any member is set leaves the object empty.
// LevelTable goes back to Inline because the vector's entries are gone.
void _LODIndexBuffer::FinalCleanup()
{
    IndexBuffer.Release();
    Levels.clear();
    Inline[0] = Inline[1] = LevelDesc{};
    Total = Original = Level = Size = 0;
    LevelTable = Inline;
}

D3DFORMAT _LODIndexBuffer::GetFormat() const
{
    D3DINDEXBUFFER_DESC desc{};
    if (IndexBuffer && SUCCEEDED(IndexBuffer.p->GetDesc(&desc)))
        return desc.Format;
    // Without a buffer, or when it cannot be described, the answer is the 16-bit format, the same
    // default Save stores.
    return D3DFMT_INDEX16;
}

// Total and Size are set before creation is tried, so they stay set when null is returned;
// LoadFrom runs FinalCleanup in that case.
IDirect3DIndexBuffer9* _LODIndexBuffer::_CreateIndexBuffer(IDirect3DDevice9* device, uint32_t n, D3DFORMAT format,
                                                           DWORD options)
{
    IndexBuffer.Release();
    Total = n;
    const uint64_t bytes = uint64_t(n) * IndexBytes(format);
    // The product is formed in 64 bits: 1073741824 indices of 4 bytes make 4294967296, one past
    // the 32-bit limit, so Size becomes 0 and no buffer is made.
    Size = bytes > UINT32_MAX ? 0 : uint32_t(bytes);
    IDirect3DIndexBuffer9* made = nullptr;
    if (!device || bytes == 0 || bytes > UINT32_MAX ||
        FAILED(device->CreateIndexBuffer(UINT(bytes), XMesh2IBUsage(options), format, XMesh2IBPool(options),
                                         &made, nullptr)) ||
        !made)
        return nullptr;
    IndexBuffer.Attach(made);
    return IndexBuffer;
}

int _LODIndexBuffer::CreateOneLOD(IDirect3DDevice9* device, uint32_t n, D3DFORMAT format, DWORD options)
{
    IndexBuffer.Release();
    Levels.clear();
    LevelTable = Inline;
    Level = 1;
    Original = n;
    Inline[0] = Inline[1] = LevelDesc{0, n};
    return _CreateIndexBuffer(device, n, format, options) ? 1 : 0;
}

// Returns the table for the caller to fill. Inline entries keep their old values, so all `levels`
// entries must be written. Total and the index buffer are left alone.
_LODIndexBuffer::LevelDesc* _LODIndexBuffer::_SetLODIndex(uint32_t original, uint32_t levels)
{
    Original = original;
    Level = levels;
    if (levels <= 2)
        Levels.clear();
    else
        Levels.resize(levels);
    PointTable();
    return LevelTable;
}

int _LODIndexBuffer::LoadFrom(IDirect3DDevice9* device, VMemoryReader& reader, uint32_t total, uint32_t original,
                              uint32_t levels, bool formatFirst, uint32_t format, DWORD options)
{
    // The level table, then (flat form) the format word, then the indices.
    const uint64_t tableBytes = uint64_t(levels) * sizeof(LevelDesc);
    // Tested before the vector is sized, so a huge level count cannot ask for more memory than the
    // data left in the reader.
    if (tableBytes > reader.Left())
        return 0;
    std::vector<LevelDesc> table(levels);
    if (levels)
        reader.Read(table.data(), uint32_t(tableBytes));
    // The XBC form already has the format from its node. The flat form stores it between table and
    // indices, so it is read here even when total is 0.
    if (!formatFirst && !io::ReadExact(reader, &format, 4))
        return 0;
    // With total 900, a level starting at 600 with 300 indices passes, while one starting at 700
    // with 300 ends at 1000 and is refused. The 64-bit sum cannot wrap.
    for (const LevelDesc& l : table)
        if (uint64_t(l.start) + l.count > total)
            return 0;
    const uint64_t indexBytes = total ? uint64_t(total) * IndexBytes(D3DFORMAT(format)) : 0;
    if ((total && !IsIndexFormat(format)) || indexBytes > reader.Left())
        return 0;

    // Up to here only locals have changed. From here on members are written, so each later failure
    // has to call FinalCleanup.
    LevelDesc* to = _SetLODIndex(original, levels);
    std::copy(table.begin(), table.end(), to);
    Total = total;
    if (total)
    {
        if (!_CreateIndexBuffer(device, total, D3DFORMAT(format), options))
        {
            FinalCleanup();
            return 0;
        }
        // Discard is valid only for dynamic buffers, and it suits this lock because the whole
        // content is overwritten.
        LockedIndices locked(IndexBuffer, (options & D3DXMESH_IB_DYNAMIC) ? D3DLOCK_DISCARD : 0);
        if (!locked)
        {
            FinalCleanup();
            return 0;
        }
        reader.Read(locked.Data(), uint32_t(indexBytes));
        Size = uint32_t(indexBytes);
    }
    return 1;
}

int _LODIndexBuffer::Load(IDirect3DDevice9* device, XbcNode* node, DWORD options)
{
    FinalCleanup();
    if (!node)
        return 0;
    uint32_t total = 0, original = 0, levels = 0, format = 0;
    // No member has been set since the cleanup, so a throwing getter needs no further undoing.
    try
    {
        node->GetValueDW("Total", total);
        node->GetValueDW("Original", original);
        node->GetValueDW("Level", levels);
        node->GetValueData("Format", format);
    }
    catch (const std::exception&)
    {
        return 0;
    }
    io::DataBlock block(node);
    VMemoryReader reader = block.Reader();
    return LoadFrom(device, reader, total, original, levels, true, format, options);
}

int _LODIndexBuffer::Load(IDirect3DDevice9* device, VMemoryReader& reader, DWORD options)
{
    FinalCleanup();
    uint32_t head[3] = {};
    if (!io::ReadExact(reader, head, sizeof head))
        return 0;
    return LoadFrom(device, reader, head[0], head[1], head[2], false, 0, options);
}

// The caller must have checked that IndexBuffer is set. `format` is written only once the lock has
// succeeded, just before the indices go out.
int _LODIndexBuffer::WriteIndices(VFile_Base& out, D3DFORMAT* format) const
{
    D3DINDEXBUFFER_DESC desc{};
    DWORD flags = 0;
    if (!ReadLock(IndexBuffer, desc, flags))
        return 0;
    const uint64_t bytes = uint64_t(Total) * IndexBytes(desc.Format);
    // Total is kept apart from the buffer's real size; this test stops the write from reading past
    // the locked memory.
    if (bytes > desc.Size)
        return 0;
    LockedIndices locked(IndexBuffer, flags);
    if (!locked)
        return 0;
    *format = desc.Format;
    return io::WriteAll(out, locked.Data(), bytes) ? 1 : 0;
}

int _LODIndexBuffer::Save(XbcNodeWriter* node, unsigned long) const
{
    if (!node)
        return 0;
    // The table is appended after whatever the node's data already holds, and WriteIndices
    // continues from there.
    node->m_data.Seek(0, VFile_Base::end);
    if (Level && !io::WriteAll(node->m_data, LevelTable, uint64_t(Level) * sizeof(LevelDesc)))
        return 0;
    node->SetValueDW("Total", Total);
    node->SetValueDW("Original", Original);
    node->SetValueDW("Level", Level);
    uint32_t format = D3DFMT_INDEX16;
    if (IndexBuffer)
    {
        D3DFORMAT f = D3DFMT_INDEX16;
        if (!WriteIndices(node->m_data, &f))
            return 0;
        format = f;
    }
    node->SetValueData("Format", format);
    return 1;
}

int _LODIndexBuffer::Save(VFile_Base& file, unsigned long) const
{
    // The same order as head[0] to head[2] in the flat Load.
    const uint32_t head[3] = {Total, Original, Level};
    if (!io::WriteAll(file, head, sizeof head) ||
        (Level && !io::WriteAll(file, LevelTable, uint64_t(Level) * sizeof(LevelDesc))))
        return 0;
    if (!IndexBuffer)
    {
        // The format word is written even without indices, because the flat Load reads it whatever
        // the total is.
        const uint32_t format = D3DFMT_INDEX16;
        return io::WriteAll(file, &format, 4) ? 1 : 0;
    }
    // The format word goes before the indices: written from a copy, so that
    // a failed lock leaves no half record behind the word.
    VMemFile indices;
    indices.Open(nullptr, 0);
    D3DFORMAT format = D3DFMT_INDEX16;
    if (!WriteIndices(indices, &format))
        return 0;
    const uint32_t word = format;
    return io::WriteAll(file, &word, 4) &&
                   io::WriteAll(file, indices.GetMemory(), indices.GetLength())
               ? 1
               : 0;
}

int _LODIndexBuffer::_Test()
{
    if (!IndexBuffer)
        return 0;
    D3DINDEXBUFFER_DESC desc{};
    DWORD flags = 0;
    if (!ReadLock(IndexBuffer, desc, flags))
        return 0;
    LockedIndices locked(IndexBuffer, flags);
    if (!locked)
        return 0;
    // The indices in the buffer's own format, and no more than it holds.
    const uint32_t held = desc.Size / IndexBytes(desc.Format);
    // A 16-bit buffer of 1200 bytes holds 600 indices, so an Original of 900 is cut to 600.
    const uint32_t count = std::min(Original, held);
    std::vector<Neighbor::N_Vectex> vertices;
    std::vector<Neighbor::N_Face> faces;
    std::vector<Neighbor::N_Edge> edges;
    if (desc.Format == D3DFMT_INDEX32)
        Neighbor::BuildNeighbor(vertices, faces, edges, static_cast<const uint32_t*>(locked.Data()), count);
    else
        Neighbor::BuildNeighbor(vertices, faces, edges, static_cast<const uint16_t*>(locked.Data()), count);
    return 1;
}

// ---- adjacency ----

namespace Neighbor
{
namespace
{
// 16777216 records, so the largest index accepted is 16777215.
constexpr uint64_t kMaxVertices = 1u << 24;

N_Line Line(uint32_t a, uint32_t b)
{
    // Putting the smaller end first makes 5-2 and 2-5 one key, so two faces that run along an edge
    // in opposite directions share it.
    return a < b ? N_Line{{a, b}} : N_Line{{b, a}};
}

void AddOnce(std::vector<uint32_t>& list, uint32_t value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

// Collects each face's three sides, sorts them and drops repeats; a side's place in that list is
// its edge number. Faces 0,1,2 and 2,1,3 give six sides but five edges: 0-1, 0-2, 1-2, 1-3, 2-3.
// Edge 2 (1-2) then lists both faces.
template <class I>
int Build(std::vector<N_Vectex>& vertices, std::vector<N_Face>& faces, std::vector<N_Edge>& edges,
          const I* indices, uint32_t count)
{
    vertices.clear();
    faces.clear();
    edges.clear();
    if (!indices || count == 0)
        return 0;
    // One or two indices left over at the end are ignored. A count below 3 therefore gives empty
    // lists and still returns 1.
    const uint32_t faceCount = count / 3;
    faces.resize(faceCount);
    std::vector<N_Line> lines;
    lines.reserve(size_t(faceCount) * 3);
    uint64_t vertexCount = 0;
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        N_Face& face = faces[f];
        for (int k = 0; k < 3; ++k)
        {
            face.v[k] = indices[f * 3 + k];
            // Widened before adding 1, so index 0xFFFFFFFF counts as 4294967296 vertices instead
            // of wrapping to 0 and passing the limit.
            vertexCount = std::max<uint64_t>(vertexCount, uint64_t(face.v[k]) + 1);
        }
        for (int k = 0; k < 3; ++k)
            lines.push_back(Line(face.v[k], face.v[(k + 1) % 3]));
    }
    // A vertex record per index up to the largest: 32-bit indices read from
    // a file could ask for billions.
    if (vertexCount > kMaxVertices)
    {
        // Only faces has been filled so far, so clearing it leaves all three output lists empty.
        faces.clear();
        return 0;
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    edges.resize(lines.size());
    for (size_t e = 0; e < lines.size(); ++e)
    {
        edges[e].v[0] = lines[e].v[0];
        edges[e].v[1] = lines[e].v[1];
    }
    vertices.resize(vertexCount);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        N_Face& face = faces[f];
        for (int k = 0; k < 3; ++k)
        {
            const N_Line line = Line(face.v[k], face.v[(k + 1) % 3]);
            // The search always finds the side, since every face's sides went into the list.
            // `edges` was built in the same order, so the position serves for both.
            face.edges[k] = uint32_t(std::lower_bound(lines.begin(), lines.end(), line) - lines.begin());
            vertices[face.v[k]].faces.push_back(f);
            edges[face.edges[k]].faces.push_back(f);
        }
    }
    // Each corner receives all three edges of its face, including the one opposite it. Vertices no
    // face uses are skipped, and their index is not set here.
    for (const N_Face& face : faces)
        for (int k = 0; k < 3; ++k)
        {
            N_Vectex& v = vertices[face.v[k]];
            v.index = face.v[k];
            for (int e = 0; e < 3; ++e)
                AddOnce(v.edges, face.edges[e]);
        }
    // Because opposite edges are included, a vertex also gains the face across them: in the
    // example above, vertex 0 ends with faces 0 and 1, though face 1 does not contain it.
    for (N_Vectex& v : vertices)
        for (uint32_t e : v.edges)
            for (uint32_t f : edges[e].faces)
                AddOnce(v.faces, f);
    return 1;
}
} // namespace

// 16-bit indices reach at most 65535, so the vertex limit in Build cannot refuse this form.
int BuildNeighbor(std::vector<N_Vectex>& vertices, std::vector<N_Face>& faces, std::vector<N_Edge>& edges,
                  const uint16_t* indices, uint32_t count)
{
    return Build(vertices, faces, edges, indices, count);
}

int BuildNeighbor(std::vector<N_Vectex>& vertices, std::vector<N_Face>& faces, std::vector<N_Edge>& edges,
                  const uint32_t* indices, uint32_t count)
{
    return Build(vertices, faces, edges, indices, count);
}
} // namespace Neighbor
} // namespace k3d::model
