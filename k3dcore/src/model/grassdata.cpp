// The grass render data: the drawing mode from the device caps, the star
// blade and mesh builders, the animated re-evaluation and the lazily made
// device objects.
#include "model/grassdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "k3ddevice.h"
#include "k3dshadermgr.h"
#include "model/mesh.h"

namespace k3d
{
namespace
{
// The star builder falls back to this effect when ChooseMode gets no file name, while
// InitWaterTile puts in its own default before calling ChooseMode.
constexpr const char kDefaultEffect[] = "grassplot.fx";
constexpr const char kWaterEffect[] = "terrain_water.fx";
// 16-bit indices address at most this many vertices over all copies.
constexpr uint32_t kIndexRange = 65536;
constexpr DWORD kHardwareInstancingShader = 0x300;
constexpr DWORD kManyConstants = 256;

using Vertex = _GrassData::VVertex_Type;

// The slot of every vertex of copy k, and the copies 1 ... after copy 0.
void ReplicateCopies(stl::qfx_vector<Vertex>& vertices, uint32_t perCopy, uint32_t copies)
{
    // Copy 0 goes through the loop too, because its slots must be set although its vertices are
    // already in place. The vector must already hold copies * perCopy entries. With 4 vertices a
    // copy, vertices 0 to 3 get slot 0 and 4 to 7 get slot 1; the shader form uses the slot to
    // find its entry in the instance arrays.
    for (uint32_t k = 0; k < copies; ++k)
    {
        Vertex* copy = vertices.data() + size_t(k) * perCopy;
        if (k > 0)
            std::copy(vertices.data(), vertices.data() + perCopy, copy);
        for (uint32_t i = 0; i < perCopy; ++i)
            copy[i].slot = float(k);
    }
}

// The indices of copy k are copy k - 1's moved on by the vertices of a copy.
void ReplicateIndices(stl::qfx_vector<uint16_t>& indices, uint32_t perCopy, uint32_t vertexCount,
                      uint32_t copies)
{
    // Copy 0's indices must be complete first, as each copy is derived from the one before it.
    // With 4 vertices a copy, index 3 becomes 7 in copy 1 and 11 in copy 2. The cast to 16 bits
    // loses nothing as long as copies * vertexCount stays within kIndexRange.
    for (uint32_t k = 1; k < copies; ++k)
        for (uint32_t i = 0; i < perCopy; ++i)
            indices[size_t(k) * perCopy + i] = uint16_t(indices[size_t(k - 1) * perCopy + i] + vertexCount);
}

// Quads of four vertices one after another, each drawn as the triangles
// (b, b + 1, b + 2) and (b + 2, b + 1, b + 3) from its first vertex b.
void QuadIndices(stl::qfx_vector<uint16_t>& indices)
{
    // The quads of all the copies lie one after another in the vertex array, so a single run fills
    // every copy and ReplicateIndices is not needed. Quad 1 starts at vertex 4 and gives 4, 5, 6,
    // 6, 5, 7.
    for (size_t n = 0; n < indices.size() / 6; ++n)
    {
        const auto b = uint16_t(4 * n);
        const uint16_t quad[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices.begin() + ptrdiff_t(6 * n));
    }
}

} // namespace

// Derives centre and radius from min and max, so it has to run after the last change to either
// corner. The radius is half the diagonal and its terms are squared, so swapped corners give the
// same value. For a box from (0, -0.1, 0) to (4, 0.1, 3) the centre is (2, 0, 1.5) and the radius
// about 2.5.
void FinishGrassBox(K3RadiusBox3& box)
{
    box.center.x = (box.min.x + box.max.x) / 2;
    box.center.y = (box.min.y + box.max.y) / 2;
    box.center.z = (box.min.z + box.max.z) / 2;
    const float dx = box.min.x - box.center.x, dy = box.min.y - box.center.y, dz = box.min.z - box.center.z;
    box.radius = std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace
{

// Moves the two corners alone; centre and radius are out of date until FinishGrassBox runs.
void Grow(K3RadiusBox3& box, const Vertex& v)
{
    box.min.x = std::min(box.min.x, v.x);
    box.min.y = std::min(box.min.y, v.y);
    box.min.z = std::min(box.min.z, v.z);
    box.max.x = std::max(box.max.x, v.x);
    box.max.y = std::max(box.max.y, v.y);
    box.max.z = std::max(box.max.z, v.z);
}

// Copies the bytes into the whole buffer; a failed lock skips the copy.
template <class B> void Upload(B* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    if (!buffer || bytes == 0 || FAILED(buffer->Lock(0, 0, &to, 0)) || !to)
        return;
    std::memcpy(to, data, bytes);
    buffer->Unlock();
}

// Copy 0's indices from the mesh's index buffer (32-bit ones give their low
// 16 bits): false when it cannot be read.
// The width of the mesh's indices when its buffer holds count of them, else 0.
uint32_t IndexWidthFor(model::_Mesh& mesh, uint32_t count)
{
    IDirect3DIndexBuffer9* buffer = mesh.Index.IndexBuffer;
    D3DINDEXBUFFER_DESC desc{};
    if (!buffer || FAILED(buffer->GetDesc(&desc)))
        return 0;
    // Every format other than the 32-bit one is taken as two bytes an index.
    const uint32_t width = desc.Format == D3DFMT_INDEX32 ? 4 : 2;
    // Multiplied in 64 bits, because a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass the size test.
    return uint64_t(count) * width > desc.Size ? 0 : width;
}

// Fills out with count indices narrowed to 16 bits, and writes nothing when it returns false.
// InitObjects refuses meshes above 65535 vertices, so an index that points at a real vertex keeps
// its value when narrowed.
bool ReadMeshIndices(model::_Mesh& mesh, uint32_t count, uint16_t* out)
{
    IDirect3DIndexBuffer9* buffer = mesh.Index.IndexBuffer;
    const uint32_t width = IndexWidthFor(mesh, count);
    if (width == 0)
        return false;
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data)
        return false;
    if (width == 4)
    {
        const auto* from = static_cast<const uint32_t*>(data);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = uint16_t(from[i]);
    }
    else
        std::memcpy(out, data, size_t(count) * 2);
    buffer->Unlock();
    return true;
}
} // namespace

// Stream 0 is the blade vertex of 40 bytes, and the offsets must follow the field order of
// VVertex_Type: the position is read as four floats so that slot arrives in its w. Stream 1 is one
// record per instance, a position and four packed bytes, with usage index 1 to keep them apart
// from the blade's own position and colour.
const D3DVERTEXELEMENT9 _GrassData::kVertexElements[7] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 28, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
    {1, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
    D3DDECL_END()};

_GrassData::_GrassData(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

_GrassData::~_GrassData()
{
    // Named with its class, so the call is bound here and not dispatched; the derived parts are
    // already gone when a base destructor runs.
    _GrassData::FinalCleanup();
}

int _GrassData::QueryInterface(uint64_t iid, void** out)
{
    if (iid == 0 || iid == IID_GrassData)
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

// Must run before GetCopyCount is asked, since the mode and batch size chosen here decide how many
// copies the builders lay out.
void _GrassData::ChooseMode(const char* effectFile)
{
    _Device* device = GetDevice();
    if (_ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr)
        effect = shaders->RegisterFX(effectFile ? effectFile : kDefaultEffect);
    const D3DCAPS9& caps = device->GetCaps();
    // The low word of the caps value holds the shader version: 0xFFFE0300 for version 3.0 gives
    // 0x300 and turns hardware instancing on, while 0xFFFE0200 gives 0x200 and leaves it off.
    hardwareInstancing = (caps.VertexShaderVersion & 0xFFFF) >= kHardwareInstancingShader ? 1 : 0;
    // DrawPasses sends two vectors for each instance, so a batch of 120 takes 240 constants and
    // leaves 16 of 256 for the other parameters. A batch of 60 takes 120.
    batchSize = caps.MaxVertexShaderConst >= kManyConstants ? 120 : 60;
}

// Builds three upright quads turned by a third of a circle from each other: 12 vertices, 18
// indices and 6 triangles a copy. Copy 0 is computed, then repeated for the shader form.
int _GrassData::InitObjects(float width, float height, const char* effectFile)
{
    ChooseMode(effectFile);
    const uint32_t copies = GetCopyCount();
    box = K3RadiusBox3::EMPTYBOX;
    primitivesPerCopy = 6;
    vertices.assign(size_t(copies) * 12, Vertex{});
    indices.assign(size_t(copies) * 18, 0);

    constexpr float kThird = 2.0943952f; // 2 pi / 3
    for (int q = 0; q < 3; ++q)
    {
        // The width is measured from the middle to each end, so a quad is 2 * width long. For q =
        // 0 the angle is 0, c is the width and s is 0, and the quad runs from x = width to x =
        // -width at z = width / 4.
        const float a = float(q) * kThird;
        const float c = width * std::cos(a), s = width * std::sin(a);
        // A quarter of the perpendicular, so that the quads enclose a small
        // triangle around the origin instead of crossing at one line.
        const float px = -0.25f * s, pz = 0.25f * c;
        // The corners come as bottom and top of one end, then bottom and top of the other, which
        // is the order QuadIndices expects.
        const float xs[4] = {c + px, c + px, -c + px, -c + px};
        const float zs[4] = {s + pz, s + pz, pz - s, pz - s};
        const float ys[4] = {0, height, 0, height};
        const float us[4] = {0, 0, 1, 1}, vs[4] = {1, 0, 1, 0};
        for (int i = 0; i < 4; ++i)
        {
            Vertex& v = vertices[size_t(4 * q + i)];
            // The normal points straight up on every corner whichever way the quad faces.
            v = Vertex{xs[i], ys[i], zs[i], 0, 0, 1, 0, 0xFFFFFFFF, us[i], vs[i]};
            Grow(box, v);
        }
    }
    FinishGrassBox(box);
    ReplicateCopies(vertices, 12, copies);
    QuadIndices(indices);
    // Drops buffers filled from the former arrays. RestoreObjects returns early while a
    // declaration is held, so without this the old geometry would go on being drawn.
    DeleteObjects();
    return 1;
}

int _WaterTileData::InitWaterTile(D3DCOLOR colour, float sizeX, float sizeZ, const char* effectFile)
{
    ChooseMode(effectFile ? effectFile : kWaterEffect);
    const uint32_t copies = GetCopyCount();
    // Not reordered: a negative size keeps its minimum above its maximum.
    box.min = K3Vector3{0, -0.1f, 0};
    // The tile itself is flat at y = 0; the box gets 0.1 above and below it so that it has some
    // height.
    box.max = K3Vector3{sizeX, 0.1f, sizeZ};
    FinishGrassBox(box);
    primitivesPerCopy = 2;
    vertices.assign(size_t(copies) * 4, Vertex{});
    indices.assign(size_t(copies) * 6, 0);
    // The same corner order as a star quad, with z in the place of height: near and far at x = 0,
    // then near and far at x = sizeX.
    vertices[0] = Vertex{0, 0, 0, 0, 0, 1, 0, colour, 0, 1};
    vertices[1] = Vertex{0, 0, sizeZ, 0, 0, 1, 0, colour, 0, 0};
    vertices[2] = Vertex{sizeX, 0, 0, 0, 0, 1, 0, colour, 1, 1};
    vertices[3] = Vertex{sizeX, 0, sizeZ, 0, 0, 1, 0, colour, 1, 0};
    ReplicateCopies(vertices, 4, copies);
    QuadIndices(indices);
    DeleteObjects();
    return 1;
}

_WaterTileData::~_WaterTileData() = default;

int _WaterTileData::QueryInterface(uint64_t iid, void** out)
{
    if (iid == 0 || iid == IID_WaterTileData)
        return AnswerSelf(out);
    return _GrassData::QueryInterface(iid, out);
}

// Turns a mesh into blade data by evaluating its streams at time 0 into copy 0 and repeating that
// for the batch. The new arrays replace the old ones after the last check that can fail.
int _GrassData::InitObjects(model::_Mesh* mesh, uint32_t maxInstances, const char* effectFile)
{
    if (!mesh || mesh->VertexCount > 65535)
        return 0;
    const uint32_t vertexCount = mesh->VertexCount;
    ChooseMode(effectFile);
    // No more copies are laid out than there are instances to draw: 10 instances need 10 copies,
    // not 120. If instances are added later, DrawPasses draws them in further batches of this
    // size.
    batchSize = std::min(batchSize, maxInstances);
    // Shader instancing without a batch has no copy to draw and a batch
    // loop without progress. Hardware instancing draws its one copy
    // whatever the batch.
    if (batchSize == 0 && !hardwareInstancing)
        return 0;
    // Keeps the highest index of the last copy within 16 bits. With 1000 vertices, 120 copies
    // would need 120000, so the batch falls to 65536 / 1000 = 65 copies and 65000 vertices.
    if (!hardwareInstancing && vertexCount > 0 && uint64_t(batchSize) * vertexCount > kIndexRange)
        batchSize = std::max<uint32_t>(1, kIndexRange / vertexCount);
    const uint32_t copies = GetCopyCount();

    // Built aside, so that a mesh whose indices cannot be read changes
    // nothing.
    stl::qfx_vector<Vertex> built(size_t(copies) * vertexCount, Vertex{});
    // A mesh without indices is drawn in vertex order and gets the indices 0, 1, 2 and so on, so
    // the later steps need no second path.
    const bool indexed = mesh->IndexCount > 0 && mesh->Index.IndexBuffer;
    const uint32_t perCopy = indexed ? mesh->IndexCount : vertexCount;
    // An index count from a file that its buffer does not hold is refused
    // before anything is made for it.
    if (indexed && IndexWidthFor(*mesh, perCopy) == 0)
        return 0;
    stl::qfx_vector<uint16_t> builtIndices(size_t(perCopy) * copies, 0);
    if (indexed)
    {
        if (!ReadMeshIndices(*mesh, perCopy, builtIndices.data()))
            return 0;
    }
    else
        for (uint32_t i = 0; i < perCopy; ++i)
            builtIndices[i] = uint16_t(i);

    if (vertexCount > 0)
    {
        // Each call writes one attribute of copy 0, stepping by the size of a whole vertex so that
        // the fields interleave. The slot is not among them; ReplicateCopies sets it.
        constexpr uint32_t kStride = sizeof(Vertex);
        Vertex* first = built.data();
        mesh->__CalcVertecis(kStride, &first->x, 0, vertexCount, mesh->Position, 0, 0);
        mesh->__CalcVertecis(kStride, &first->nx, 0, vertexCount, mesh->Normal, 0, 1);
        mesh->__CalcVertecis(kStride, reinterpret_cast<float*>(&first->diffuse), 0, vertexCount,
                             mesh->Diffuse, 0, 0);
        mesh->__CalcVertecis(kStride, &first->u, 0, vertexCount, mesh->Texture0, 0, 0);
    }
    // Needs the finished copy 0, so it comes after the streams and the index read.
    ReplicateCopies(built, vertexCount, copies);
    ReplicateIndices(builtIndices, perCopy, vertexCount, copies);

    vertices = std::move(built);
    indices = std::move(builtIndices);
    box = mesh->BoundBox;
    // Indices left over after the last full triangle are not drawn: 20 indices give 6 triangles.
    primitivesPerCopy = perCopy / 3;
    texture = mesh->Materials.empty() ? nullptr : mesh->Materials[0].m_pTextures[0];
    DeleteObjects();
    return 1;
}

// Evaluates the mesh again at the given time into the arrays built by InitObjects. Indices,
// colours and slots stay as they were.
int _GrassData::UpdateVertex(model::_Mesh* mesh, int64_t time)
{
    if (!mesh)
        return 0;
    const uint32_t vertexCount = mesh->VertexCount;
    const uint32_t copies = GetCopyCount();
    // Refuses a mesh whose vertex count does not match the one the arrays were laid out for, since
    // the writes below rely on that layout.
    if (vertices.size() != size_t(copies) * vertexCount)
        return 0;
    if (vertexCount > 0)
    {
        struct Channel
        {
            model::_StreamPair& stream;
            size_t offset, bytes;
            int normalise;
        };
        const Channel channels[3] = {{mesh->Position, offsetof(Vertex, x), 12, 0},
                                     {mesh->Normal, offsetof(Vertex, nx), 12, 1},
                                     {mesh->Texture0, offsetof(Vertex, u), 8, 0}};
        for (const Channel& ch : channels)
        {
            // A stream with a single slot does not change over time, so what InitObjects evaluated
            // still holds.
            if (ch.stream.GetSlotCount() <= 1)
                continue;
            auto* base = reinterpret_cast<uint8_t*>(vertices.data());
            mesh->__CalcVertecis(sizeof(Vertex), reinterpret_cast<float*>(base + ch.offset), 0, vertexCount,
                                 ch.stream, time, ch.normalise);
            // Copies just this channel's bytes into the other copies. A position is 12 bytes and
            // stops right before slot, so every copy keeps its own number; copying whole vertices
            // would set them all to 0.
            for (uint32_t k = 1; k < copies; ++k)
                for (uint32_t i = 0; i < vertexCount; ++i)
                    std::memcpy(base + (size_t(k) * vertexCount + i) * sizeof(Vertex) + ch.offset,
                                base + size_t(i) * sizeof(Vertex) + ch.offset, ch.bytes);
        }
    }
    box = mesh->BoundBox;
    // Does nothing while there is no vertex buffer yet; RestoreObjects then uploads the arrays as
    // they stand.
    Upload(vertexBuffer.p, vertices.data(), vertices.size() * sizeof(Vertex));
    return 1;
}

int _GrassData::RestoreObjects()
{
    // A held declaration ends the call at once, so whoever wants the buffers remade must release
    // it as well, as InvalidateObjects does.
    if (declaration)
        return 1;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return 0;
    if (FAILED(d3d->CreateVertexDeclaration(elements, &declaration.p)))
        return 0;
    const size_t vertexBytes = vertices.size() * sizeof(Vertex);
    if (!vertexBuffer)
    {
        // The default pool loses its content when the device is reset, and write-only buffers are
        // not meant to be read back. The arrays in memory therefore stay the source for every
        // rebuild.
        if (FAILED(d3d->CreateVertexBuffer(UINT(vertexBytes), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                           &vertexBuffer.p, nullptr)))
            return 0;
        Upload(vertexBuffer.p, vertices.data(), vertexBytes);
    }
    if (!indices.empty() && !indexBuffer)
    {
        if (FAILED(d3d->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                          D3DPOOL_DEFAULT, &indexBuffer.p, nullptr)))
            return 0;
        Upload(indexBuffer.p, indices.data(), indices.size() * 2);
    }
    return 1;
}

// Default pool objects must be released before a device reset can succeed. The arrays are kept, so
// RestoreObjects can make everything again.
int _GrassData::InvalidateObjects()
{
    vertexBuffer.Release();
    indexBuffer.Release();
    declaration.Release();
    return 1;
}

int _GrassData::DeleteObjects()
{
    return InvalidateObjects();
}

int _GrassData::FinalCleanup()
{
    DeleteObjects();
    texture = nullptr;
    vertices.clear();
    indices.clear();
    return ResChain::FinalCleanup();
}

// Writes the chosen attribute of vertices start to end - 1, tightly packed, counting through all
// the copies. The channel values equal the Direct3D FVF bits for position, normal and one texture
// set. Vertices 2 to 4 on channel 0x10 give 9 floats.
int _GrassData::CalcVertex(float* out, uint32_t start, uint32_t end, uint32_t channel, int64_t, DWORD)
{
    if (!out || start >= vertices.size())
        return 0;
    // An end past the last vertex is cut back; an end at or before start writes nothing and still
    // returns 1.
    end = uint32_t(std::min<size_t>(end, vertices.size()));
    for (uint32_t i = start; i < end; ++i)
    {
        const Vertex& v = vertices[i];
        switch (channel)
        {
        case 2:
            *out++ = v.x, *out++ = v.y, *out++ = v.z;
            break;
        case 0x10:
            *out++ = v.nx, *out++ = v.ny, *out++ = v.nz;
            break;
        case 0x100:
            *out++ = v.u, *out++ = v.v;
            break;
        default:
            // An unknown channel counts as success with nothing written, so the return value alone
            // does not tell whether out was filled.
            return 1;
        }
    }
    return 1;
}
} // namespace k3d
