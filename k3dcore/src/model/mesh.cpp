// The static mesh: its stored forms, the stream services its owners call,
// the choice of index buffer and range, the creation of a mesh built in
// code, the bound box, and the draw of one subset.
//
// Loading reads part by part and never fails as a whole: a missing or
// refused part stays empty and the rest loads. Counts that size the
// material list are checked against what the record can hold first.
#include "model/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "d3dx9mesh.h"
#include "k3ddevice.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "modelio.h"
#include "qfxstring.h"

namespace k3d::model
{
namespace
{
// The "BoundBox" value and the flat form's first 24 bytes.
struct StoredBox
{
    // Only the two corners are stored. Whatever else the box holds is worked out again by SetBox
    // when it is read.
    float min[3];
    float max[3];
};
// The struct is read and written as raw bytes, so padding or a wider member would shift every
// field after it in the flat form.
static_assert(sizeof(StoredBox) == 24);

// The 1632-byte material record of the flat form.
constexpr uint32_t kNameBytes = 128;
// Names are stored in 16-bit units, so the 128-byte field holds 64 units: 63 for text and one for
// the closing zero.
constexpr uint32_t kNameUnits = kNameBytes / 2;
constexpr uint32_t kTextureNames = MtlDesc::kTextureStages + MtlDesc::kVSTextureStages;
// Ties the record layout to its fixed size: the descriptor, then one name field per texture, then
// 4 bytes that ReadMaterials leaves unused and Save writes as zero.
static_assert(MtlDesc::kBytes + kTextureNames * kNameBytes + 4 == _Mesh::kFlatMaterialBytes);

void SetBox(K3RadiusBox3& box, const StoredBox& stored)
{
    box.min = K3Vector3(stored.min[0], stored.min[1], stored.min[2]);
    box.max = K3Vector3(stored.max[0], stored.max[1], stored.max[2]);
    // Must come after both corners are set, since it completes the box from them.
    io::CompleteBox(box);
}

StoredBox GetBox(const K3RadiusBox3& box)
{
    return StoredBox{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}};
}

// A stored name: at most 63 units and a zero, as single-byte text.
qfx_singlebyte::XString ReadName(const uint8_t* field)
{
    // Copying into a local array avoids reading 16-bit units through a byte pointer that may not
    // be aligned. The last unit is then forced to zero, so a field filled to its end still gives a
    // string that stops.
    char16_t units[kNameUnits] = {};
    std::memcpy(units, field, kNameBytes);
    units[kNameUnits - 1] = 0;
    return qfx_singlebyte::XString(static_cast<const char16_t*>(units));
}

void WriteName(uint8_t* field, const qfx_singlebyte::XString& name)
{
    // Clearing the whole field first provides the closing zero and a fixed tail. A name of 70
    // units is cut to 63, so the last unit stays zero as ReadName expects.
    std::memset(field, 0, kNameBytes);
    const qfx_unicode::XString wide(static_cast<const char*>(name));
    const size_t n = std::min<size_t>(size_t(wide.GetLength()), kNameUnits - 1);
    std::memcpy(field, static_cast<const char16_t*>(wide), n * 2);
}

// Presents the two name arrays as one run, in the order of the flat record: the texture stages
// first, then the VS stages counted from zero again. Reading and saving both go through this
// mapping, so their order cannot drift apart.
qfx_singlebyte::XString& NameAt(_SharedMtlAtom& atom, uint32_t i)
{
    return i < MtlDesc::kTextureStages ? atom.TextFile[i] : atom.VSTextFile[i - MtlDesc::kTextureStages];
}

const qfx_singlebyte::XString& NameAt(const _SharedMtlAtom& atom, uint32_t i)
{
    return i < MtlDesc::kTextureStages ? atom.TextFile[i] : atom.VSTextFile[i - MtlDesc::kTextureStages];
}

// Skips a flat index buffer record (the header pre-load does not make one).
void SkipIndexRecord(VMemoryReader& reader)
{
    // The first word is the index count and the third is the number of 8-byte table entries. With
    // 300 indices, 2 entries and a 16-bit format, the skip passes 12 bytes of head, 16 of table, 4
    // of format and 600 of indices.
    uint32_t head[3] = {};
    reader.Read(head, sizeof head);
    const uint64_t table = uint64_t(head[2]) * 8;
    // The products are formed in 64 bits and cut to what is left, so a huge count moves the
    // position to the end of the data and not past it or back around.
    reader.m_pos += uint32_t(std::min<uint64_t>(table, reader.Left()));
    uint32_t format = 0;
    reader.Read(&format, 4);
    const uint64_t indices = uint64_t(head[0]) * (format == D3DFMT_INDEX32 ? 4 : 2);
    reader.m_pos += uint32_t(std::min<uint64_t>(indices, reader.Left()));
}

// Adds in 64 bits and stops at the largest 32-bit value, so a size total can reach its ceiling but
// not wrap to a small number.
void AddSize(uint32_t& size, uint64_t bytes)
{
    const uint64_t total = uint64_t(size) + bytes;
    size = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

// The memory a material record takes in the mesh.
constexpr uint64_t kMaterialBytes = sizeof(_SharedMtlAtom);
} // namespace

// Turns a vertex or index count into the primitive count that the draw calls take. Leftover
// vertices are dropped: 10 in a triangle list give 3 triangles, while 10 in a strip give 8. Strips
// and fans too short for one primitive give 0 and do not wrap below zero.
uint32_t PrimitiveCount(D3DPRIMITIVETYPE type, uint32_t n)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n / 2;
    case D3DPT_LINESTRIP:
        return n ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n >= 2 ? n - 2 : 0;
    default:
        return 0;
    }
}

// The reverse of PrimitiveCount, used to size the index buffer of a mesh built in code. Twelve
// triangles need 36 indices as a list but 14 as a strip. Point lists and unknown types take one
// index per primitive.
uint32_t IndexCountOf(D3DPRIMITIVETYPE type, uint32_t p)
{
    switch (type)
    {
    case D3DPT_LINELIST:
        return p * 2;
    case D3DPT_LINESTRIP:
        return p + 1;
    case D3DPT_TRIANGLELIST:
        return p * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return p + 2;
    default:
        return p;
    }
}

_Mesh::_Mesh(VIUnknown* outer)
    : AuxIUnknown(outer), Materials(stl::qfx_allocator<_SharedMtlAtom>(__FILE__, __LINE__, __func__)),
      BoundBox(K3RadiusBox3::EMPTYBOX)
{
}

_Mesh::~_Mesh()
{
    FinalCleanup();
}

int _Mesh::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    // An id of 0 is answered like the mesh's own id. The reference is added before the pointer is
    // handed out, so the caller owns one and must release it. Other ids clear the output and
    // return 0.
    if (iid == 0 || iid == IID_Mesh)
    {
        AddRef();
        *out = static_cast<VIUnknown*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

IDirect3DDevice9* _Mesh::D3D() const
{
    // Null until a device has been set, so callers that need the Direct3D device must test the
    // result.
    return Device ? Device->GetD3DDevice() : nullptr;
}

void _Mesh::FreeLOD()
{
    // The pointer and the count are reset together because loops run on LODCount and other code
    // tests LOD. A second call finds null and does nothing.
    delete[] LOD;
    LOD = nullptr;
    LODCount = 0;
}

bool _Mesh::MakeLOD(uint32_t count)
{
    // The old table goes first, even when the new count is 0 or the allocation fails. LODCount is
    // nonzero only while LOD points to a table of that length; without one, Choose uses the
    // material ranges.
    FreeLOD();
    if (count == 0)
        return false;
    LOD = new (std::nothrow) _LODIndexBuffer[count];
    LODCount = LOD ? count : 0;
    return LOD != nullptr;
}

// Drops the geometry but keeps the materials, key times and morpher, which FinalCleanup clears as
// well. The sizes return to 0 here, whereas a load starts them at 1.
void _Mesh::DeleteObjects()
{
    IndexCount = 0;
    Index.FinalCleanup();
    for (_StreamPair* s : {&Position, &Normal, &Diffuse, &Specular, &Texture0, &Tangent})
        s->FinalCleanup();
    FreeLOD();
    VertexCount = 0;
    DeviceSize = 0;
    MemorySize = 0;
}

void _Mesh::FinalCleanup()
{
    DeleteObjects();
    Materials.clear();
    KeyTime.FinalCleanup();
    Morpher.FinalCleanup();
}

// Gives the mesh a single material that covers the index range from 0. The callers use it only
// when the material list is empty, since the resize would otherwise discard the other materials.
void _Mesh::DefaultSubset(uint32_t indexCount)
{
    Materials.resize(1);
    SetSubsetRange(Materials[0], 0, indexCount);
}

// Shared by the node forms of PreLoad and Load. Device must already be set, because building the
// materials uses it. A missing box gives the empty box, while a refused material count makes the
// result false.
bool _Mesh::LoadHeader(XbcNode* node)
{
    StoredBox box{};
    if (node->GetValueData("BoundBox", box))
        SetBox(BoundBox, box);
    else
        BoundBox = K3RadiusBox3::EMPTYBOX;
    return LoadMaterials(node);
}

bool _Mesh::LoadMaterials(XbcNode* node)
{
    uint32_t count = 0;
    // A missing count stays 0, which empties the list and still succeeds; the callers then add the
    // default subset. A count of 5 in a node with 3 children is refused before anything is
    // resized.
    node->GetValueDW("MtlCount", count);
    // Every material of a stored mesh has a node of its own.
    if (count > node->m_children.size())
        return false;
    Materials.resize(count);
    qfx_singlebyte::XString name;
    for (uint32_t i = 0; i < count; ++i)
    {
        name.Format("Mtl%d", int(i));
        if (XbcNode* child = node->GetNode(name))
        {
            Materials[i].Load(child, LoadMeshTex);
            Materials[i].Build(Device);
        }
    }
    return true;
}

// Reads only the box, materials and key times, without creating vertex or index buffers. A null
// node or a refused header still returns true; false is kept for a stored value that throws.
bool _Mesh::PreLoad(_Device* device, XbcNode* node)
{
    Device = device;
    if (!node)
        return true;
    try
    {
        if (!LoadHeader(node))
            return true;
        if (Materials.empty())
        {
            // The index count goes into a local and only sizes the default subset. The IndexCount
            // member is left alone because no index buffer has been loaded yet.
            uint32_t indices = 0;
            node->GetValueDW("IndexCount", indices);
            DefaultSubset(indices);
        }
        KeyTime.PreLoad(node->GetNode("KeyTime"));
        return true;
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind: the header stays as far as it was read.
        return false;
    }
}

bool _Mesh::Load(_Device* device, XbcNode* node, DWORD options)
{
    // Sizes start at 1 and AddSize cannot lower them, so a mesh that has gone through a load does
    // not report 0, the value DeleteObjects leaves.
    DeviceSize = MemorySize = 1;
    Options = options;
    Device = device;
    if (!node)
        return false;
    IDirect3DDevice9* d3d = D3D();
    try
    {
        if (!LoadHeader(node))
            return false;
        AddSize(MemorySize, Materials.size() * kMaterialBytes);
        int32_t type = 0;
        if (node->GetValueI("PType", type))
            PrimitiveType = D3DPRIMITIVETYPE(type);
        node->GetValueDW("IndexCount", IndexCount);
        node->GetValueDW("VertexCount", VertexCount);
        if (Materials.empty())
            DefaultSubset(IndexCount);

        Index.Load(d3d, node->GetNode("Index"), options);
        AddSize(DeviceSize, Index.Size);
        FreeLOD();
        // The materials must be loaded by now, as there is one detail buffer per material, matched
        // by index. A buffer whose Level is 0 makes Choose fall back to the material's own range.
        if (XbcNode* lod = node->GetNode("LOD"); lod && MakeLOD(uint32_t(Materials.size())))
        {
            qfx_singlebyte::XString name;
            for (uint32_t i = 0; i < LODCount; ++i)
            {
                name.Format("Index%d", int(i));
                if (XbcNode* child = lod->GetNode(name))
                    LOD[i].Load(d3d, child, options);
                AddSize(DeviceSize, LOD[i].Size);
            }
        }
        // Key times that are refused are removed whole, so no partial set of times is left to
        // drive the blending between slots. The size added next then follows from the remaining
        // KeyCount.
        if (!KeyTime.Load(node->GetNode("KeyTime")))
            KeyTime.DeleteObjects();
        AddSize(MemorySize, uint64_t(KeyTime.KeyCount) * 4);

        const DWORD usage = XMesh2VBUsage(options);
        const D3DPOOL pool = XMesh2VBPool(options);
        // Position, Normal and Specular are not filled here, although Save can write the first
        // two. Render draws nothing until Position has vertices.
        Diffuse.Load(d3d, node->GetNode("Diffuse"), usage, pool);
        Texture0.Load(d3d, node->GetNode("Texture0"), usage, pool);
        Tangent.Load(d3d, node->GetNode("Tangent"), usage, pool);
        AddSize(DeviceSize, uint64_t(Diffuse.Size) + Texture0.Size + Tangent.Size);
        Morpher.Load(node->GetNode("Morpher"));
        AddSize(MemorySize, Morpher.Size);
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind: the parts read so far stay.
    }
    // Draws go by subsets: a mesh cut short before its counts still has one,
    // as the same mesh has once saved and loaded again.
    if (Materials.empty())
        DefaultSubset(IndexCount);
    return true;
}

bool _Mesh::ReadMaterials(VMemoryReader& reader)
{
    uint32_t count = 0;
    reader.Read(&count, 4);
    // Multiplied in 64 bits: a count of 3,000,000 needs 4,896,000,000 bytes, which in 32 bits
    // would wrap to about 601 million and might pass. Refusing before the resize keeps a bad count
    // from asking for a huge list.
    if (uint64_t(count) * kFlatMaterialBytes > reader.Left())
        return false;
    Materials.resize(count);
    uint8_t record[kFlatMaterialBytes];
    for (uint32_t i = 0; i < count; ++i)
    {
        reader.Read(record, kFlatMaterialBytes);
        _SharedMtlAtom& atom = Materials[i];
        // The descriptor is copied as raw bytes, so its memory layout is also its stored layout.
        // Changing a member of MtlDesc changes the flat form.
        std::memcpy(static_cast<void*>(&atom.Mtl), record, MtlDesc::kBytes);
        for (uint32_t n = 0; n < kTextureNames; ++n)
            NameAt(atom, n) = ReadName(record + MtlDesc::kBytes + n * kNameBytes);
        // Build comes after the descriptor and names are in place, and it uses Device, which both
        // flat loads set before calling this method.
        atom.Build(Device);
    }
    return true;
}

// The flat form has no names to look up, so the reader must walk past each record in stored order
// to reach the key times. A short box or a refused material count ends the walk and leaves later
// parts untouched.
void _Mesh::PreLoad(_Device* device, VMemoryReader& reader)
{
    Device = device;
    StoredBox box{};
    if (!io::ReadExact(reader, &box, sizeof box))
        return;
    SetBox(BoundBox, box);
    if (!ReadMaterials(reader))
        return;
    uint32_t indices = 0, vertices = 0;
    reader.Read(&indices, 4);
    reader.Read(&vertices, 4);
    if (Materials.empty())
        DefaultSubset(indices);
    SkipIndexRecord(reader);
    uint32_t detail = 0;
    reader.Read(&detail, 4);
    // One record follows per material when the flag is 1. The loop also ends when the data runs
    // out, so a long material list does not keep it turning on nothing.
    if (detail == 1)
        for (size_t i = 0; i < Materials.size() && reader.Left(); ++i)
            SkipIndexRecord(reader);
    KeyTime.PreLoad(reader);
}

bool _Mesh::Load(_Device* device, VMemoryReader& reader, DWORD options)
{
    DeviceSize = MemorySize = 1;
    // The flat form does not store a primitive type, so its indices are taken as a triangle list.
    // The node form keeps the type in "PType".
    PrimitiveType = D3DPT_TRIANGLELIST;
    Device = device;
    Options = options;
    IDirect3DDevice9* d3d = D3D();
    StoredBox box{};
    reader.Read(&box, sizeof box);
    SetBox(BoundBox, box);
    if (!ReadMaterials(reader))
        return false;
    AddSize(MemorySize, Materials.size() * kMaterialBytes);
    reader.Read(&IndexCount, 4);
    reader.Read(&VertexCount, 4);
    if (Materials.empty())
        DefaultSubset(IndexCount);
    // From here the reads must keep the order in which the flat Save writes: index buffer, detail
    // flag and buffers, key times, diffuse, texture coordinates, morpher. Each read starts where
    // the one before it stopped.
    Index.Load(d3d, reader, options);
    AddSize(DeviceSize, Index.Size);
    FreeLOD();
    uint32_t detail = 0;
    reader.Read(&detail, 4);
    if (detail == 1 && MakeLOD(uint32_t(Materials.size())))
        for (uint32_t i = 0; i < LODCount; ++i)
        {
            LOD[i].Load(d3d, reader, options);
            AddSize(DeviceSize, LOD[i].Size);
        }
    if (!KeyTime.Load(reader))
        KeyTime.DeleteObjects();
    AddSize(MemorySize, uint64_t(KeyTime.KeyCount) * 4);
    const DWORD usage = XMesh2VBUsage(options);
    const D3DPOOL pool = XMesh2VBPool(options);
    Diffuse.Load(d3d, reader, usage, pool);
    Texture0.Load(d3d, reader, usage, pool);
    AddSize(DeviceSize, uint64_t(Diffuse.Size) + Texture0.Size);
    Morpher.Load(reader);
    AddSize(MemorySize, Morpher.Size);
    return true;
}

// The node form finds parts by name, so it can hold the tangents and the primitive type, which the
// flat form does not carry. A null node writes nothing and still returns 1.
int _Mesh::Save(XbcNodeWriter* node, int withPositionNormal) const
{
    if (!node)
        return 1;
    node->SetValueData("BoundBox", GetBox(BoundBox));
    node->SetValueDW("MtlCount", uint32_t(Materials.size()));
    qfx_singlebyte::XString name;
    for (size_t i = 0; i < Materials.size(); ++i)
    {
        name.Format("Mtl%d", int(i));
        Materials[i].Save(node->GetNodeForce(name));
    }
    node->SetValueI("PType", int32_t(PrimitiveType));
    node->SetValueDW("IndexCount", IndexCount);
    node->SetValueDW("VertexCount", VertexCount);
    Index.Save(node->GetNodeForce("Index"), 0);
    // The "LOD" node is written only when a table exists, because its mere presence makes Load
    // allocate one.
    if (LOD)
    {
        XbcNodeWriter* lod = node->GetNodeForce("LOD");
        for (uint32_t i = 0; i < LODCount && i < Materials.size(); ++i)
        {
            name.Format("Index%d", int(i));
            LOD[i].Save(lod->GetNodeForce(name), 0);
        }
    }
    KeyTime.Save(node->GetNodeForce("KeyTime"));
    const DWORD usage = XMesh2VBUsage(Options);
    Diffuse.Save(node->GetNodeForce("Diffuse"), usage);
    Texture0.Save(node->GetNodeForce("Texture0"), usage);
    Tangent.Save(node->GetNodeForce("Tangent"), usage);
    Morpher.Save(node->GetNodeForce("Morpher"));
    if (withPositionNormal)
    {
        Position.Save(node->GetNodeForce("Position"), usage);
        Normal.Save(node->GetNodeForce("Normal"), usage);
    }
    return 1;
}

int _Mesh::Save(VFile_Base& file, int withPositionNormal) const
{
    const StoredBox box = GetBox(BoundBox);
    io::WriteAll(file, &box, sizeof box);
    const uint32_t count = uint32_t(Materials.size());
    io::WriteAll(file, &count, 4);
    uint8_t record[kFlatMaterialBytes];
    for (const _SharedMtlAtom& atom : Materials)
    {
        // Clearing the record each time gives the 4 bytes after the names a fixed value, in place
        // of whatever the stack held.
        std::memset(record, 0, sizeof record);
        std::memcpy(record, &atom.Mtl, MtlDesc::kBytes);
        for (uint32_t n = 0; n < kTextureNames; ++n)
            WriteName(record + MtlDesc::kBytes + n * kNameBytes, NameAt(atom, n));
        io::WriteAll(file, record, sizeof record);
    }
    io::WriteAll(file, &IndexCount, 4);
    io::WriteAll(file, &VertexCount, 4);
    Index.Save(file, 0);
    const uint32_t detail = LOD ? 1 : 0;
    io::WriteAll(file, &detail, 4);
    // A reader takes one buffer per material: as many are written.
    for (uint32_t i = 0; LOD && i < count; ++i)
    {
        if (i < LODCount)
            LOD[i].Save(file, 0);
        else
            _LODIndexBuffer().Save(file, 0);
    }
    KeyTime.Save(file);
    const DWORD usage = XMesh2VBUsage(Options);
    Diffuse.Save(file, usage);
    Texture0.Save(file, usage);
    Morpher.Save(file);
    // Positions and normals go last, after everything the flat Load reads, so writing them or
    // leaving them out does not move any part it expects.
    if (withPositionNormal)
    {
        Position.Save(file, usage);
        Normal.Save(file, usage);
    }
    return 1;
}

int _Mesh::RestoreMtl(_Device* device)
{
    for (_SharedMtlAtom& atom : Materials)
        atom.RestoreTex(device);
    return 1;
}

// ---- streams at a time ----

int _Mesh::__CalcVertecis(_StreamPair& stream, int64_t time, int normalise)
{
    // The same rule holds in all three overloads: no slots returns 0, and key times are consulted
    // only with two or more slots. A single slot has nothing to blend, so the tween keeps its
    // initial state and the time has no effect.
    if (stream.Slots.empty())
        return 0;
    TweenParam tween;
    if (stream.Slots.size() > 1)
        KeyTime.GetTweenTimeParam(time, tween);
    return stream.CalcVertecis(D3D(), tween, Options, normalise);
}

// Writes to the caller's memory and so needs no Direct3D device, unlike the overload above.
int _Mesh::__CalcVertecis(float* out, uint32_t first, uint32_t end, _StreamPair& stream, int64_t time,
                          int normalise)
{
    if (stream.Slots.empty())
        return 0;
    TweenParam tween;
    if (stream.Slots.size() > 1)
        KeyTime.GetTweenTimeParam(time, tween);
    return stream.CalcVertecis(out, first, end, tween, Options, normalise);
}

int _Mesh::__CalcVertecis(uint32_t outStride, float* out, uint32_t first, uint32_t end, _StreamPair& stream,
                          int64_t time, int normalise)
{
    if (stream.Slots.empty())
        return 0;
    TweenParam tween;
    if (stream.Slots.size() > 1)
        KeyTime.GetTweenTimeParam(time, tween);
    return stream.CalcVertecis(outStride, out, first, end, tween, Options, normalise);
}

int _Mesh::ApplyMorpher(_StreamPair& stream, DWORD, _Morpher& morpher)
{
    IDirect3DVertexBuffer9* buffer = stream.Current;
    if (!buffer)
        return 0;
    D3DVERTEXBUFFER_DESC desc{};
    if (FAILED(buffer->GetDesc(&desc)))
        return 0;
    // Read and write: the morph adds to the positions the blend left there.
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, 0, &data, 0)) || !data)
        return 0;
    // The vertex count comes from the buffer's size: 1200 bytes give 100 vectors of 12 bytes. The
    // stream must therefore be packed as plain three-float vectors, with nothing between them.
    morpher.Apply(static_cast<D3DVECTOR*>(data), desc.Size / uint32_t(sizeof(D3DVECTOR)));
    buffer->Unlock();
    return 1;
}

// ---- index buffers ----

const _LODIndexBuffer* _Mesh::Choose(uint32_t subset, int64_t level, bool byDetail, float detail,
                                     uint32_t& start, uint32_t& count) const
{
    // A subset out of range returns null and leaves start and count unset, so callers must test
    // the result before using them.
    if (subset >= Materials.size())
        return nullptr;
    if (LOD && subset < LODCount && LOD[subset].Level > 0)
    {
        const _LODIndexBuffer& b = LOD[subset];
        if (byDetail)
        {
            // Detail 1 picks level 0 and detail 0 the last level. With 4 levels, 0.5 gives 2.0 and
            // level 2, while 0 gives 4.0, which the clamp below brings to 3. Detail above 1, or
            // not a number, gives level 0. The min comes before the cast so that a very large
            // value still fits the integer.
            const float at = (1.0f - detail) * float(b.Level);
            level = at >= 0.0f ? int64_t(std::min(at, float(b.Level))) : 0;
        }
        if (level < 0)
            level = 0;
        if (level >= int64_t(b.Level))
            level = b.Level - 1;
        start = b.LevelTable[level].start;
        count = b.LevelTable[level].count;
        return &b;
    }
    // No detail levels for the subset: its material's range.
    start = SubsetStart(Materials[subset]);
    count = SubsetIndexCount(Materials[subset]);
    return &Index;
}

IDirect3DIndexBuffer9* _Mesh::GetPLODIndexBuffer(uint32_t subset, uint32_t level, uint32_t& start,
                                                 uint32_t& count)
{
    const _LODIndexBuffer* b = Choose(subset, int64_t(level), false, 0.0f, start, count);
    // The raw pointer is returned without adding a reference, so it is good only while the mesh
    // keeps that buffer.
    return b ? b->IndexBuffer.p : nullptr;
}

IDirect3DIndexBuffer9* _Mesh::GetPLODIndexBufferF(uint32_t subset, float detail, uint32_t& start,
                                                  uint32_t& count)
{
    const _LODIndexBuffer* b = Choose(subset, 0, true, detail, start, count);
    return b ? b->IndexBuffer.p : nullptr;
}

// ---- drawing ----

int _Mesh::Render(const D3DXMATRIX& world, _RenderArgument& argument, unsigned long)
{
    if (argument.Subset >= Materials.size() || Position.VertexCount == 0 || !Device || !D3D())
        return 0;
    _SharedMtlAtom& material = Materials[argument.Subset];
    // The shader and technique come either from the material or from the caller as a pair; the two
    // sources are not mixed.
    const bool own = (argument.Flags & _RenderArgument::kMaterialShader) != 0;
    const uint32_t effect = own ? material.m_uShader : argument.Shader;
    const uint32_t technique = own ? material.m_uTechnique : argument.Technique;
    _ShaderMgr* shaders = Device->GetShaderMgr();
    _Shader* shader = shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, effect,
                                                   (argument.Flags & _RenderArgument::kSpecularOff) ? 0 : 1)
                              : nullptr;
    _Technique* tech = shader && shader->m_pEffect ? shader->get_Technique(technique) : nullptr;
    if (!tech)
        return 0;

    uint32_t start = 0, count = 0;
    const _LODIndexBuffer* indices = nullptr;
    // A mesh without indices skips the range choice and is drawn below as one run of VertexCount
    // vertices, whichever subset was asked for. For an indexed mesh, each refusal comes before the
    // first device state is set, so a failed call leaves the device state as it was.
    if (IndexCount > 0)
    {
        const bool byDetail = (argument.Flags & _RenderArgument::kFloatLOD) != 0;
        indices = Choose(argument.Subset, byDetail ? 0 : int64_t(argument.LOD.Level), byDetail,
                         byDetail ? argument.LOD.Detail : 0.0f, start, count);
        // A range beyond the buffer would draw what is not there.
        if (!indices || !indices->IndexBuffer || uint64_t(start) + count > indices->Total)
            return 0;
    }

    Device->set_Material(material.Mtl.get_Material());
    Device->set_WorldMatrix(K3Matrix4(world));
    Device->set_VertexDeclaration(tech->m_pVertexDecl);
    struct Binding
    {
        D3DDECLUSAGE usage;
        UINT index;
        _StreamPair* stream;
    };
    const Binding bindings[] = {{D3DDECLUSAGE_POSITION, 0, &Position}, {D3DDECLUSAGE_NORMAL, 0, &Normal},
                                {D3DDECLUSAGE_TANGENT, 0, &Tangent},   {D3DDECLUSAGE_COLOR, 0, &Diffuse},
                                {D3DDECLUSAGE_COLOR, 1, &Specular},    {D3DDECLUSAGE_TEXCOORD, 0, &Texture0}};
    IDirect3DDevice9* d3d = D3D();
    // Only the streams the technique's mask names are bound, each to the stream number the
    // technique assigns. Bit 0 of the color usage is the diffuse stream and bit 1 the specular
    // one.
    for (const Binding& b : bindings)
        if (tech->m_dwUsageIndexMask[b.usage] & (1u << b.index))
            d3d->SetStreamSource(tech->m_byStream[b.usage][b.index], b.stream->Current, 0, b.stream->Stride);

    if (indices)
    {
        d3d->SetIndices(indices->IndexBuffer);
        // The chosen range counts indices, while the call takes primitives: 36 indices of a
        // triangle list become 12. Indices count from vertex 0, and the whole vertex range is
        // declared as usable.
        Device->DrawIndexedPrimitive(PrimitiveType, PrimitiveCount(PrimitiveType, count), 0, 0, VertexCount,
                                     start);
    }
    else
        Device->DrawPrimitive(PrimitiveType, PrimitiveCount(PrimitiveType, VertexCount), 0);
    return 1;
}

// ---- meshes built in code ----

int _Mesh::CreateStaticMesh(_Device* device, uint32_t primitives, D3DPRIMITIVETYPE type, uint32_t vertexCount,
                            DWORD format, DWORD options)
{
    // A step that fails returns 0 at once. Streams made before it stay in the mesh until
    // DeleteObjects or the destructor releases them, and IndexCount and VertexCount are not yet
    // changed.
    const uint32_t n = IndexCountOf(type, primitives);
    DeviceSize = MemorySize = 1;
    Device = device;
    Options = options;
    PrimitiveType = type;
    IDirect3DDevice9* d3d = D3D();
    if (!d3d)
        return 0;
    const DWORD usage = XMesh2VBUsage(options);
    const D3DPOOL pool = XMesh2VBPool(options);
    auto make = [&](_StreamPair& stream, uint32_t stride)
    {
        if (!stream.CreateStream(d3d, 1, vertexCount, stride, usage, pool))
            return false;
        AddSize(DeviceSize, stream.Size);
        return true;
    };
    // The position kinds are values of one field and not separate flags: D3DFVF_XYZW contains the
    // bit of D3DFVF_XYZ. Hence the mask and the comparison for equality.
    const DWORD position = format & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ && !make(Position, 12))
        return 0;
    if ((position == D3DFVF_XYZRHW || position == D3DFVF_XYZW) && !make(Position, 16))
        return 0;
    if ((format & D3DFVF_NORMAL) && !make(Normal, 12))
        return 0;
    if ((format & D3DFVF_DIFFUSE) && !make(Diffuse, 4))
        return 0;
    if ((format & D3DFVF_SPECULAR) && !make(Specular, 4))
        return 0;
    // The texture field counts the floats of one coordinate set here.
    const DWORD texture = format & D3DFVF_TEXCOUNT_MASK;
    // The field starts at bit 8, so D3DFVF_TEX2, which is 0x200, gives 2 floats and a stride of 8
    // bytes. Larger counts create no stream.
    if (texture >= D3DFVF_TEX1 && texture <= D3DFVF_TEX3 && !make(Texture0, (texture >> 8) * 4))
        return 0;
    if ((format & 0x100000) && !make(Tangent, 12))
        return 0;

    // Old detail levels would take precedence in Choose over the range set below, so they are
    // dropped before the new index buffer is made.
    FreeLOD();
    if (!Index.CreateOneLOD(d3d, n, XMesh2IBFormat(options), options))
        return 0;
    AddSize(DeviceSize, Index.Size);

    if (Materials.empty())
        Materials.emplace_back();
    // An existing first material keeps its remaining settings, and the others are dropped, because
    // the new mesh is a single subset.
    Materials.resize(1);
    _SharedMtlAtom& atom = Materials[0];
    SetSubsetRange(atom, 0, n);
    atom.Mtl.dwTextureStage = 1;
    atom.Mtl.dwOrder = 7;
    atom.Mtl.dwSwitch = 0;

    // One key at time 0: a key at 1 with a cycle of 1 would not load back
    // once saved (the stored times are made relative to the first key, and
    // a cycle may not pass the last one).
    KeyTime.FinalCleanup();
    if (uint32_t* times = KeyTime.CreateTimes(1))
        times[0] = 0;
    KeyTime.__SetDurationFrame(0, 1);

    IndexCount = n;
    VertexCount = vertexCount;
    return 1;
}

// Measures the vertices of every position slot, so the box encloses the mesh at all its stored
// keys and not just the first.
int _Mesh::BuildBoundBox()
{
    BoundBox = K3RadiusBox3::EMPTYBOX;
    const DWORD flags = XMesh2VBLockFlags(Options, 1);
    // Every vertex must hold its three floats.
    int result = Position.Stride >= 12 ? 1 : 0;
    for (const auto& slot : Position.Slots)
    {
        if (!result)
            break;
        void* data = nullptr;
        if (!slot || FAILED(slot.p->Lock(0, 0, &data, flags)) || !data)
        {
            result = 0;
            // Stopping here keeps the box as grown from the slots before it. It is still completed
            // below, but the result is 0, so callers can tell that it does not cover everything.
            break;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < Position.VertexCount; ++i)
        {
            float p[3];
            // Steps by the stream's stride and takes the first three floats. With a 16-byte
            // position the fourth float is passed over.
            std::memcpy(p, bytes + size_t(i) * Position.Stride, sizeof p);
            BoundBox.min = K3Vector3(std::min(BoundBox.min.x, p[0]), std::min(BoundBox.min.y, p[1]),
                                     std::min(BoundBox.min.z, p[2]));
            BoundBox.max = K3Vector3(std::max(BoundBox.max.x, p[0]), std::max(BoundBox.max.y, p[1]),
                                     std::max(BoundBox.max.z, p[2]));
        }
        slot.p->Unlock();
    }
    io::CompleteBox(BoundBox);
    return result;
}
} // namespace k3d::model
