// The instanced grass mesh: the instance list and its box, the device-side
// instance data of both instancing forms, the shuffle, the compact
// instance records and the picking of instances.
#include "model/grassmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3dx9effect.h"
#include "k3ddevice.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "k3dtimetick.h"
#include "model/framemesh.h"
#include "k3distance.h"
#include "k3intersect.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// These three turn the packed bytes of an instance into shader values: 255 becomes 1, a full turn,
// or a scale of about 3.98, and a scale byte of 64 means unchanged size.
constexpr float kByteToUnit = 1.0f / 255.0f;
constexpr float kByteToRadians = 6.2831855f / 255.0f;
constexpr float kScaleToFactor = 1.0f / 64.0f;
// Returned by the single picks for no hit; it cannot be confused with index 0.
constexpr uint32_t kNoHit = 0xFFFFFFFF;
// A compact record holds x, z and param1 at one byte each.
constexpr uint32_t kRecordBytes = 3;

// Takes a point into the space of an instance, so that the one blade box can be tested there
// without building a box for each instance.
K3Vector3 Moved(const D3DVECTOR& a, float x, float y, float z)
{
    return K3Vector3(a.x - x, a.y - y, a.z - z);
}
} // namespace

// Drops the fraction toward zero and keeps the low eight bits: 300.7 gives 44 and -1.5 gives 255.
// NaN and infinities give 0.
uint8_t GrassLowByte(double v)
{
    const double t = std::trunc(v);
    if (!std::isfinite(t))
        return 0;
    // The remainder is taken before the cast because a large double would not fit an int64_t, and
    // that conversion is undefined.
    return uint8_t(int64_t(std::fmod(t, 256.0)) & 0xFF);
}

// The values k / 512 for k from 0 to 63, each once and out of order, so an offset stays below
// 0.125.
const float _GrassMesh::kJitter[64] = {
    12 / 512.f, 1 / 512.f,  9 / 512.f,  49 / 512.f, 0 / 512.f,  27 / 512.f, 58 / 512.f, 31 / 512.f,
    29 / 512.f, 45 / 512.f, 18 / 512.f, 62 / 512.f, 32 / 512.f, 40 / 512.f, 23 / 512.f, 51 / 512.f,
    26 / 512.f, 41 / 512.f, 48 / 512.f, 17 / 512.f, 8 / 512.f,  47 / 512.f, 22 / 512.f, 57 / 512.f,
    30 / 512.f, 7 / 512.f,  6 / 512.f,  11 / 512.f, 5 / 512.f,  4 / 512.f,  2 / 512.f,  52 / 512.f,
    54 / 512.f, 35 / 512.f, 56 / 512.f, 39 / 512.f, 25 / 512.f, 3 / 512.f,  43 / 512.f, 16 / 512.f,
    61 / 512.f, 37 / 512.f, 14 / 512.f, 13 / 512.f, 24 / 512.f, 55 / 512.f, 63 / 512.f, 19 / 512.f,
    20 / 512.f, 59 / 512.f, 10 / 512.f, 33 / 512.f, 21 / 512.f, 28 / 512.f, 42 / 512.f, 15 / 512.f,
    50 / 512.f, 34 / 512.f, 36 / 512.f, 44 / 512.f, 53 / 512.f, 38 / 512.f, 46 / 512.f, 60 / 512.f};

// Shared by all grass meshes and moved on by two for each record loaded. Loading the same records
// again therefore gives slightly different positions, unless the number of records in between is a
// multiple of 32.
uint32_t _GrassMesh::s_JitterCursor = 25;

_GrassMesh::_GrassMesh(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

// The copy points at the same grass data but gets its own instance list. The instance buffer and
// the decoded arrays are left empty, and Ready has them made at the first draw.
_GrassMesh::_GrassMesh(const _GrassMesh& src)
    : ResChain(src.GetDevice()), box(src.box), windDir(src.windDir), center(src.center),
      distance(src.distance), data(src.data), instances(src.instances), capacity(src.capacity)
{
}

_GrassMesh& _GrassMesh::operator=(const _GrassMesh& src)
{
    if (this == &src)
        return *this;
    // The buffer holds the old instances. Releasing it makes the next draw go through
    // RestoreObjects, which fills it, or the decoded arrays, from the new list.
    instanceBuffer.Release();
    box = src.box;
    windDir = src.windDir;
    center = src.center;
    distance = src.distance;
    data = src.data;
    instances = src.instances;
    capacity = src.capacity;
    return *this;
}

_GrassMesh::~_GrassMesh()
{
    _GrassMesh::FinalCleanup();
}

int _GrassMesh::QueryInterface(uint64_t iid, void** out)
{
    return AskOuter(iid, out);
}

// Sizes the list and sets the data. Instances already there are kept up to count, and the box is
// not touched; FlushInstance computes it once the positions are set.
int _GrassMesh::InitObjects(uint32_t count, _GrassData* grass)
{
    instanceBuffer.Release();
    data = grass;
    instances.resize(count, InstanceVertex{});
    return 1;
}

K3Vector4 _GrassMesh::DecodePosition(const InstanceVertex& v)
{
    return K3Vector4(v.x, v.y, v.z, 0);
}

// A rotation byte of 64 gives about 1.58 radians, and scale bytes of 48, 64 and 80 give 0.75, 1
// and 1.25. Rotation 0 and 255 are the same angle, since 255 already stands for the full turn.
K3Vector4 _GrassMesh::DecodeParams(const InstanceVertex& v)
{
    return K3Vector4(float(v.phase) * kByteToUnit, float(v.param1) * kByteToUnit,
                     float(v.rotation) * kByteToRadians, float(v.scale) * kScaleToFactor);
}

void _GrassMesh::DecodeAll()
{
    instancePositions.resize(instances.size());
    instanceParams.resize(instances.size());
    for (size_t i = 0; i < instances.size(); ++i)
    {
        instancePositions[i] = DecodePosition(instances[i]);
        instanceParams[i] = DecodeParams(instances[i]);
    }
}

// Discarding gives up the whole former content, so every instance is written again even after a
// change to one. Valid for the hardware form alone: the shader form's buffer is a 16-byte marker.
void _GrassMesh::WriteInstanceBuffer()
{
    void* to = nullptr;
    if (!instanceBuffer || FAILED(instanceBuffer->Lock(0, 0, &to, D3DLOCK_DISCARD)) || !to)
        return;
    // The smaller of the two counts keeps the copy inside the buffer when the list has outgrown
    // it.
    std::memcpy(to, instances.data(), std::min<size_t>(instances.size(), capacity) * sizeof(InstanceVertex));
    instanceBuffer->Unlock();
}

int _GrassMesh::AddInstance(const InstanceVertex& instance)
{
    instances.push_back(instance);
    const D3DVECTOR at{instance.x, instance.y, instance.z};
    if (data)
    {
        const K3RadiusBox3& blade = data->box;
        // The blade box is taken at twice its size to leave room for scaled instances. A blade
        // reaching from -1 to 1 in x, placed at x = 10, extends the box to 8 and 12. FlushInstance
        // uses the same factor, and the two must agree or the box would change on a rebuild.
        box |= D3DVECTOR{at.x + 2 * blade.min.x, at.y + 2 * blade.min.y, at.z + 2 * blade.min.z};
        box |= D3DVECTOR{at.x + 2 * blade.max.x, at.y + 2 * blade.max.y, at.z + 2 * blade.max.z};
    }
    else
        box |= at;
    if (IsHardwareInstancing())
    {
        // A buffer with room left is rewritten in place; a full one is dropped, and RestoreObjects
        // makes a larger one at the next draw.
        if (instanceBuffer && instances.size() <= capacity)
            WriteInstanceBuffer();
        else
            instanceBuffer.Release();
    }
    else
    {
        // The decoded arrays run parallel to the instance list, so they get their entry at the
        // same time. DrawPasses reads them by instance index.
        instancePositions.push_back(DecodePosition(instance));
        instanceParams.push_back(DecodeParams(instance));
    }
    return 1;
}

// Called once after a removal, when the list has its final size. The buffer is kept while less
// than one block of it is free. At three blocks of capacity it survives down to just above two
// blocks, and at exactly two it is released to be remade at that size.
void _GrassMesh::AfterRemoval()
{
    if (!IsHardwareInstancing())
        return;
    if (instanceBuffer && instances.size() + kCapacityBlock > capacity)
        WriteInstanceBuffer();
    else
        instanceBuffer.Release();
}

// Later instances move down by one, so indices held by a caller beyond this one are out of date.
// The box is not shrunk; FlushInstance does that.
int _GrassMesh::RemoveInstance(uint32_t index)
{
    if (index >= instances.size())
        return 0;
    instances.erase(instances.begin() + index);
    if (!IsHardwareInstancing())
    {
        // The decoded arrays can be shorter than the list, for instance empty before the first
        // draw, so each is checked by itself.
        if (index < instancePositions.size())
            instancePositions.erase(instancePositions.begin() + index);
        if (index < instanceParams.size())
            instanceParams.erase(instanceParams.begin() + index);
    }
    AfterRemoval();
    return 1;
}

// Removes a set of instances in one go. The indices refer to the list as it is on entry and must
// be distinct, as a repeated one would hit the instance that moved into the gap.
int _GrassMesh::RemoveInstance(const stl::qfx_vector<uint32_t>& indices)
{
    if (indices.empty())
        return 1;
    stl::qfx_vector<uint32_t> sorted(indices);
    std::sort(sorted.begin(), sorted.end());
    const bool shader = !IsHardwareInstancing();
    // From the highest index down, so an erase does not shift those still to come: for 1 and 3,
    // instance 3 goes first and 1 still means the same instance.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
    {
        const uint32_t index = *it;
        if (index >= instances.size())
            continue;
        instances.erase(instances.begin() + index);
        if (shader && index < instancePositions.size())
            instancePositions.erase(instancePositions.begin() + index);
        if (shader && index < instanceParams.size())
            instanceParams.erase(instanceParams.begin() + index);
    }
    AfterRemoval();
    return 1;
}

int _GrassMesh::ClearInstance()
{
    instances.clear();
    instancePositions.clear();
    instanceParams.clear();
    instanceBuffer.Release();
    return 1;
}

// Rebuilds the box from all the positions and makes the next draw upload again. Needed after the
// instances were edited in place, loaded or removed, since none of these keeps the box exact.
int _GrassMesh::FlushInstance()
{
    instanceBuffer.Release();
    K3Box3 bounds = K3Box3::EMPTYBOX;
    for (const InstanceVertex& v : instances)
    {
        bounds.min.x = std::min(bounds.min.x, v.x);
        bounds.min.y = std::min(bounds.min.y, v.y);
        bounds.min.z = std::min(bounds.min.z, v.z);
        bounds.max.x = std::max(bounds.max.x, v.x);
        bounds.max.y = std::max(bounds.max.y, v.y);
        bounds.max.z = std::max(bounds.max.z, v.z);
    }
    const K3RadiusBox3 blade = data ? data->box : K3RadiusBox3{};
    // Minimum and maximum over the positions are widened by the doubled blade box just once at the
    // end, which gives the same corners as widening for each instance.
    box.min = K3Vector3(bounds.min.x + 2 * blade.min.x, bounds.min.y + 2 * blade.min.y,
                        bounds.min.z + 2 * blade.min.z);
    box.max = K3Vector3(bounds.max.x + 2 * blade.max.x, bounds.max.y + 2 * blade.max.y,
                        bounds.max.z + 2 * blade.max.z);
    FinishGrassBox(box);
    return 1;
}

// Makes what the chosen form of instancing needs to draw. The instance buffer doubles as the sign
// that this is done, so code that changes the instances behind it has to release or rewrite it.
int _GrassMesh::RestoreObjects()
{
    if (instanceBuffer)
        return 1;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!data || !d3d)
        return 0;
    // The blade data can be shared by several meshes, so the first one to be drawn restores it for
    // the others.
    if (!data->declaration)
        data->RestoreObjects();
    if (data->hardwareInstancing)
    {
        // The hardware form reads its instances from the buffer, so decoded arrays left from
        // another mode are dropped.
        instancePositions.clear();
        instanceParams.clear();
        // At least one block: a buffer of no bytes cannot be made.
        const uint64_t blocks =
            std::max<uint64_t>(1, (instances.size() + kCapacityBlock - 1) / kCapacityBlock);
        // Rounded up to whole blocks, so that a few added instances fit without a new buffer: one
        // instance more than a block holds gives two blocks.
        capacity = uint32_t(blocks * kCapacityBlock);
        if (FAILED(d3d->CreateVertexBuffer(capacity * UINT(sizeof(InstanceVertex)),
                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                           &instanceBuffer.p, nullptr)))
            return 0;
        WriteInstanceBuffer();
        return 1;
    }
    // The shader form draws from the decoded arrays. The small buffer made next is not bound by
    // any draw here; it marks the arrays as current, and without it Ready would decode everything
    // again at each draw and then refuse.
    DecodeAll();
    if (FAILED(d3d->CreateVertexBuffer(16, 0, 0, D3DPOOL_SYSTEMMEM, &instanceBuffer.p, nullptr)))
        return 0;
    return 1;
}

// Releases this mesh's own buffer. The blade buffers belong to the grass data, which other meshes
// may share, and are left alone.
int _GrassMesh::InvalidateObjects()
{
    instanceBuffer.Release();
    return 1;
}

int _GrassMesh::DeleteObjects()
{
    return InvalidateObjects();
}

int _GrassMesh::FinalCleanup()
{
    instanceBuffer.Release();
    data = nullptr;
    instances.clear();
    instancePositions.clear();
    instanceParams.clear();
    return ResChain::FinalCleanup();
}

// ---- drawing ----

bool _GrassMesh::Ready()
{
    // Makes missing device objects at the first draw. Both the instance buffer, or its marker, and
    // the blade vertices must exist before a draw may go on.
    if (!data)
        return false;
    if (!instanceBuffer)
        RestoreObjects();
    return instanceBuffer && data->vertexBuffer;
}

// Sets what both forms share: the declaration, the blade vertices on stream 0, the indices and the
// texture. The instance stream is left to the callers, since just the hardware form has one.
void _GrassMesh::BindGeometry(IDirect3DDevice9* d3d)
{
    _Device* device = GetDevice();
    device->set_VertexDeclaration(data->declaration);
    d3d->SetStreamSource(0, data->vertexBuffer, 0, UINT(sizeof(_GrassData::VVertex_Type)));
    d3d->SetIndices(data->indexBuffer);
    device->set_Texture(0, data->texture.get());
}

// Runs all passes of a technique that has already begun. In the hardware form one call draws
// everything, and start and total are not used, because the caller has put them into the stream
// offset and frequency.
void _GrassMesh::DrawPasses(ID3DXEffect* effect, UINT passes, uint32_t start, uint32_t total)
{
    _Device* device = GetDevice();
    const UINT vertexCount = UINT(data->vertices.size());
    for (UINT pass = 0; pass < passes; ++pass)
    {
        effect->BeginPass(pass);
        if (data->hardwareInstancing)
        {
            if (data->indexBuffer)
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, UINT(data->indices.size() / 3), 0, 0,
                                             vertexCount, 0);
            else
                device->DrawPrimitive(D3DPT_TRIANGLELIST, vertexCount / 3, 0);
        }
        else
        {
            // Each pass starts again at the first requested instance.
            for (uint32_t at = start, left = total; left > 0;)
            {
                // 250 instances with a batch of 120 go out as 120, 120 and 10. The last call draws
                // the triangles of the first 10 copies alone, so slots 10 and up, whose array
                // entries are left from the batch before, are not used.
                const uint32_t b = std::min(left, data->batchSize);
                effect->SetVectorArray("g_vInstance_Position", instancePositions.data() + at, b);
                effect->SetVectorArray("g_vInstance_Parames", instanceParams.data() + at, b);
                // Parameters changed between BeginPass and EndPass do not reach the device until
                // they are committed; without this each batch would be drawn with earlier values.
                effect->CommitChanges();
                if (data->indexBuffer)
                    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, data->primitivesPerCopy * b, 0, 0,
                                                 vertexCount, 0);
                else
                    device->DrawPrimitive(D3DPT_TRIANGLELIST, data->primitivesPerCopy * b, 0);
                at += b;
                left -= b;
            }
        }
        effect->EndPass();
    }
}

// Draws count instances from start with the effect registered in the grass data. Returns 0 if
// nothing could be drawn, which includes an empty list and a start past its end.
int _GrassMesh::Render(uint32_t start, uint32_t count)
{
    if (instances.empty() || start >= instances.size() || !Ready())
        return 0;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    _Shader* shader =
        shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, data->effect, 1) : nullptr;
    if (!d3d || !shader || !shader->m_pEffect)
        return 0;
    const bool hardware = data->hardwareInstancing != 0;
    _Technique* technique = shader->get_Technique(hardware ? "THW_Instancing" : "TShader_Instancing");
    if (!technique)
        return 0;
    // In 64 bits: callers ask for "all from start" with a count of 0x7FFFFFFF.
    if (uint64_t(start) + count > instances.size())
        count = uint32_t(instances.size() - start);

    ID3DXEffect* effect = shader->m_pEffect;
    BindGeometry(d3d);
    effect->SetVector("g_vWindDir", &windDir);
    // The centre's fourth component carries the distance, so both reach the effect in one vector.
    const D3DXVECTOR4 centre(center.x, center.y, center.z, distance);
    effect->SetVector("g_vCenter", &centre);
    if (hardware)
    {
        // The frequency on stream 0 repeats the blade count times, and the one on stream 1 moves
        // on by one record for each instance.
        d3d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | count);
        // The draw call has no argument for a first instance, so the stream begins at the byte
        // offset of start.
        d3d->SetStreamSource(1, instanceBuffer, UINT(start * sizeof(InstanceVertex)),
                             UINT(sizeof(InstanceVertex)));
        d3d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        DrawPasses(effect, technique->Begin(device, 0), start, count);
        technique->End(device);
        // The frequencies are device state and would outlast this draw, so later ordinary draws
        // would still be instanced if they were not set back to 1.
        d3d->SetStreamSourceFreq(0, 1);
        d3d->SetStreamSourceFreq(1, 1);
        return 1;
    }
    _AutoRestoreScope scope = _Device::BeginAutoRestore(device);
    DrawPasses(effect, technique->Begin(device, 0), start, count);
    technique->End(device);
    _Device::EndAutoRestore(scope);
    return 1;
}

// Draws the first percent of the list with the caller's shader: 30 percent of 250 is 75. The wind
// and centre parameters are not set here, so the caller has to supply them. The percentage must
// not exceed 100, since the total is not cut to the list. An empty list counts as success, unlike
// in Render.
int _GrassMesh::DirectRender(_Shader* shader, uint32_t percent)
{
    if (instances.empty())
        return 1;
    if (!Ready())
        return 0;
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d || !shader || !shader->m_pEffect)
        return 0;
    const uint32_t total = uint32_t(uint64_t(instances.size()) * percent / 100);
    const bool hardware = data->hardwareInstancing != 0;
    // Techniques are taken by position here and not by name: a shader passed in must have the
    // hardware form first and the shader form second.
    const size_t index = hardware ? 0 : 1;
    if (shader->GetTechniqueCount() <= index)
        return 0;
    _Technique* technique = shader->get_Technique(index);
    if (!technique || total == 0)
        return technique ? 1 : 0;
    BindGeometry(d3d);
    if (hardware)
    {
        d3d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | total);
        d3d->SetStreamSource(1, instanceBuffer, 0, UINT(sizeof(InstanceVertex)));
        d3d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    }
    DrawPasses(shader->m_pEffect, technique->Begin(device, 0), 0, total);
    technique->End(device);
    if (hardware)
    {
        d3d->SetStreamSourceFreq(0, 1);
        d3d->SetStreamSourceFreq(1, 1);
    }
    return 1;
}

// Shuffles the list so that every order is about equally likely: each instance swaps with one at
// or before its own place. The first part of the list then is a random sample, so a partial
// DirectRender thins the whole field and not one corner. Indices picked earlier no longer match.
void _GrassMesh::RandomPosition()
{
    for (size_t i = 1; i < instances.size(); ++i)
    {
        const uint64_t range = i + 1;
        uint64_t r = uint64_t(std::rand()) & 0x7FFF;
        uint64_t largest = 0x7FFF;
        // One draw gives 15 bits, the least that rand guarantees. From a range of 32768 on, a
        // second draw is appended below the first, which reaches 2^30 - 1.
        while (largest < range)
        {
            r = r * 32768 + (uint64_t(std::rand()) & 0x7FFF);
            largest = largest * 32768 + 32767;
        }
        std::swap(instances[i], instances[size_t(r % range)]);
    }
    // The order has changed but not the count, so the present buffer is refilled or the arrays are
    // decoded anew. The box stays valid.
    if (IsHardwareInstancing())
        WriteInstanceBuffer();
    else
        DecodeAll();
}

// Writes the compact form: a count and three bytes an instance. Height, phase, rotation and scale
// are not kept. Just the low byte of a scaled coordinate is stored, so x * scale and z * scale
// must lie from 0 up to below 256 to come back; 260 would be read as 4.
int _GrassMesh::SaveInstance(XbcNodeWriter* writer, float scale) const
{
    if (!writer)
        return 0;
    writer->SetValueDW("IC", uint32_t(instances.size()));
    stl::qfx_vector<uint8_t> body(instances.size() * kRecordBytes);
    for (size_t i = 0; i < instances.size(); ++i)
    {
        body[i * 3] = GrassLowByte(instances[i].x * scale);
        body[i * 3 + 1] = GrassLowByte(instances[i].z * scale);
        body[i * 3 + 2] = instances[i].param1;
    }
    writer->m_data.Seek(0, VFile_Base::end);
    if (!body.empty())
        writer->m_data.Write(body.data(), uint32_t(body.size()));
    return 1;
}

// Reads what SaveInstance wrote. This scale multiplies as well, so it has to be the reciprocal of
// the one used for saving: x = 10 saved with 4 is stored as 40, and loading with 0.25 gives 10
// plus a small offset.
int _GrassMesh::LoadInstance(XbcNode* node, float scale)
{
    if (!node)
        return 0;
    uint32_t count = 0;
    node->GetValueDW("IC", count);
    const auto* body = static_cast<const uint8_t*>(node->m_data.Ptr());
    const uint32_t length = body ? node->m_data.Length() : 0;
    // Only the last record may be cut short by the end of the body.
    if (uint64_t(count) > (uint64_t(length) + kRecordBytes - 1) / kRecordBytes)
    {
        if (body)
            node->m_data.Free();
        ClearInstance();
        return 0;
    }
    instances.resize(count, InstanceVertex{});
    for (uint32_t i = 0; i < count; ++i)
    {
        // Zeroed for each record, so bytes missing from a cut last one read as 0.
        uint8_t record[kRecordBytes] = {};
        const uint64_t at = uint64_t(i) * kRecordBytes;
        std::memcpy(record, body + at, size_t(std::min<uint64_t>(kRecordBytes, length - at)));
        InstanceVertex& v = instances[i];
        // The offset breaks up the grid that whole stored bytes would leave. Height is not in the
        // record, so y stays as resize left it.
        v.x = float(record[0]) * scale + kJitter[s_JitterCursor];
        s_JitterCursor = (s_JitterCursor + 1) & 63;
        v.z = float(record[1]) * scale + kJitter[s_JitterCursor];
        s_JitterCursor = (s_JitterCursor + 1) & 63;
        v.param1 = record[2];
        v.phase = uint8_t(std::rand());
        v.rotation = uint8_t(std::rand());
        // Gives 48 to 79, a scale from 0.75 to about 1.23.
        v.scale = uint8_t(48 + std::rand() % 32);
    }
    if (body)
        node->m_data.Free();
    // Buffer and decoded arrays belong to the former instances and are remade at the next draw.
    // The box is not updated here; FlushInstance does it.
    instanceBuffer.Release();
    instancePositions.clear();
    instanceParams.clear();
    return 1;
}

// ---- picking ----

template <class Test>
uint32_t _GrassMesh::PickNearest(const stl::qfx_vector<InstanceVertex>& list, Test test) const
{
    // Keeps the hit with the smallest measure. What the measure means depends on the test, and on
    // a tie the lower index stays. The index refers to the list passed in, which need not be the
    // mesh's own.
    uint32_t best = kNoHit;
    float bestMeasure = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        float measure = 0;
        if (test(list[i], measure) && (best == kNoHit || measure < bestMeasure))
        {
            best = uint32_t(i);
            bestMeasure = measure;
        }
    }
    return best;
}

template <class Test>
int _GrassMesh::PickAll(const stl::qfx_vector<InstanceVertex>& list, stl::qfx_vector<uint32_t>& out,
                        Test test) const
{
    // Adds the hits behind what out already holds, and the result tells whether out has entries at
    // all. The caller must pass it empty for 1 to mean that this call found something.
    if (list.empty())
        return 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        float measure = 0;
        if (test(list[i], measure))
            out.push_back(uint32_t(i));
    }
    return out.empty() ? 0 : 1;
}

namespace
{
// Tests a line against the blade's bounding sphere at each instance, without regard to its
// rotation or scale. The measure is the squared distance from the line, so the nearest pick is the
// one closest to the line and not to its origin. Hits behind the origin fail on t.
auto SphereTest(const K3RadiusBox3& blade, const K3Line3& line)
{
    return [&blade, &line](const _GrassMesh::InstanceVertex& v, float& measure)
    {
        const K3Line3 moved{Moved(line.origin, v.x, v.y, v.z), line.direction};
        float t = 0;
        measure = DistanceSquaredPointLine(blade.center, moved, &t);
        return measure < blade.radius * blade.radius && t > 0;
    };
}

// The point is a packed circle on the ground: x, then z in its y component, then the radius in its
// z component. For (10, 20, 3) an instance at x = 12, z = 21 measures 4 + 1 = 5, below 9, and is
// hit.
auto SphereByYTest(const K3Vector3& point)
{
    return [&point](const _GrassMesh::InstanceVertex& v, float& measure)
    {
        const float dx = v.x - point.x, dz = v.z - point.y;
        measure = dx * dx + dz * dz;
        return measure < point.z * point.z;
    };
}

// Tests the line against the blade box moved to each instance, again unrotated and unscaled. The
// line is moved instead of the box, so the same box serves all.
auto BoxTest(const K3RadiusBox3& blade, const K3Line3& line)
{
    return [&blade, &line](const _GrassMesh::InstanceVertex& v, float& measure)
    {
        const K3Vector3 origin = Moved(line.origin, v.x, v.y, v.z);
        const float min[3] = {blade.min.x, blade.min.y, blade.min.z};
        const float max[3] = {blade.max.x, blade.max.y, blade.max.z};
        const float from[3] = {origin.x, origin.y, origin.z};
        const float dir[3] = {line.direction.x, line.direction.y, line.direction.z};
        float t = 0;
        if (!K3_BoxBoundProbe(min, max, from, dir, &t) || !(t > 0))
            return false;
        // Times the direction's length, t becomes a true distance even if the direction is not a
        // unit vector. The nearest pick is thus the first box along the line.
        measure = t * std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        return true;
    };
}

// Asks whether the point lies over the blade box seen from above, edges included; its height does
// not matter. Here x and z are plain coordinates, unlike the packed circle of SphereByYTest. The
// measure is the squared ground distance to the box centre, which decides between overlapping
// boxes.
auto BoxByYTest(const K3RadiusBox3& blade, const K3Vector3& point)
{
    return [&blade, &point](const _GrassMesh::InstanceVertex& v, float& measure)
    {
        const float rx = point.x - v.x, rz = point.z - v.z;
        if (!(blade.min.x <= rx && rx <= blade.max.x && blade.min.z <= rz && rz <= blade.max.z))
            return false;
        const float cx = rx - blade.center.x, cz = rz - blade.center.z;
        measure = cx * cx + cz * cz;
        return true;
    };
}
} // namespace

uint32_t _GrassMesh::PickAsSphere(const K3Line3& line, const stl::qfx_vector<InstanceVertex>& list) const
{
    // Without grass data there is no blade box to test, so the answer is no hit. The same holds
    // for the other picks that use the box.
    return data ? PickNearest(list, SphereTest(data->box, line)) : kNoHit;
}

int _GrassMesh::PickAsSphere(const K3Line3& line, stl::qfx_vector<uint32_t>& out,
                             const stl::qfx_vector<InstanceVertex>& list) const
{
    return data ? PickAll(list, out, SphereTest(data->box, line)) : 0;
}

uint32_t _GrassMesh::PickAsSphereByY(const K3Vector3& point,
                                     const stl::qfx_vector<InstanceVertex>& list) const
{
    // Works without grass data, since the radius comes with the point.
    return PickNearest(list, SphereByYTest(point));
}

int _GrassMesh::PickAsSphereByY(const K3Vector3& point, stl::qfx_vector<uint32_t>& out,
                                const stl::qfx_vector<InstanceVertex>& list) const
{
    return PickAll(list, out, SphereByYTest(point));
}

uint32_t _GrassMesh::PickAsBox(const K3Line3& line, const stl::qfx_vector<InstanceVertex>& list) const
{
    return data ? PickNearest(list, BoxTest(data->box, line)) : kNoHit;
}

int _GrassMesh::PickAsBox(const K3Line3& line, stl::qfx_vector<uint32_t>& out,
                          const stl::qfx_vector<InstanceVertex>& list) const
{
    return data ? PickAll(list, out, BoxTest(data->box, line)) : 0;
}

uint32_t _GrassMesh::PickAsBoxByY(const K3Vector3& point, const stl::qfx_vector<InstanceVertex>& list) const
{
    return data ? PickNearest(list, BoxByYTest(data->box, point)) : kNoHit;
}

int _GrassMesh::PickAsBoxByY(const K3Vector3& point, stl::qfx_vector<uint32_t>& out,
                             const stl::qfx_vector<InstanceVertex>& list) const
{
    return data ? PickAll(list, out, BoxByYTest(data->box, point)) : 0;
}

// ---- grass bound to a frame mesh ----

namespace
{
constexpr const char kModelEffect[] = "grass_model.fx";
constexpr const char kStarEffect[] = "grassplot.fx";
constexpr uint32_t kMaxGrassVertices = 65535; // 16-bit indices

// The frame mesh restored, and small enough for 16-bit indices.
bool Usable(model::_FrameMesh* frameMesh)
{
    if (!frameMesh)
        return false;
    // Restored before the count is read, so that the limit is checked against the loaded mesh.
    frameMesh->RestoreResource();
    return frameMesh->m_Mesh.VertexCount <= kMaxGrassVertices;
}
} // namespace

_GrassMeshEx::_GrassMeshEx(_Device* device, VIUnknown* outer) : _GrassMesh(device, outer) {}

// The copy shares the frame mesh as well as the grass data, so an animation step made through one
// is seen in both.
_GrassMeshEx::_GrassMeshEx(const _GrassMeshEx& src)
    : _GrassMesh(src), name(src.name), frameMesh(src.frameMesh)
{
}

_GrassMeshEx& _GrassMeshEx::operator=(const _GrassMeshEx& src)
{
    if (this == &src)
        return *this;
    _GrassMesh::operator=(src);
    name = src.name;
    frameMesh = src.frameMesh;
    return *this;
}

_GrassMeshEx::~_GrassMeshEx()
{
    _GrassMeshEx::FinalCleanup();
}

int _GrassMeshEx::FinalCleanup()
{
    frameMesh = nullptr;
    return _GrassMesh::FinalCleanup();
}

// Binds grass data that exists already, so several meshes can share one set. When it refuses,
// nothing has changed.
int _GrassMeshEx::InitObjects(model::_FrameMesh* mesh, _GrassData* grass, uint32_t count)
{
    if (!grass || !Usable(mesh))
        return 0;
    frameMesh = mesh;
    return _GrassMesh::InitObjects(count, grass);
}

int _GrassMeshEx::InitObjects(model::_FrameMesh* mesh, uint32_t count, const char* effectFile)
{
    if (!Usable(mesh) || !GetDevice())
        return 0;
    REF<_GrassData> grass(K3_NEW _GrassData(GetDevice()));
    // The count also limits the batch size of the new data. The grass is built first and taken
    // over on success, so a failure leaves the former mesh and data in place.
    if (!grass->InitObjects(&mesh->m_Mesh, count, effectFile ? effectFile : kModelEffect))
        return 0;
    frameMesh = mesh;
    return _GrassMesh::InitObjects(count, grass.get());
}

// Builds the grass data from the frame mesh already bound. It is the step that follows Load, which
// leaves data empty, and it uses the loaded instance count for the batch.
int _GrassMeshEx::BuildData(const char* effectFile)
{
    if (!Usable(frameMesh.get()) || !GetDevice())
        return 0;
    REF<_GrassData> grass(K3_NEW _GrassData(GetDevice()));
    if (!grass->InitObjects(&frameMesh->m_Mesh, GetInstanceCount(), effectFile ? effectFile : kModelEffect))
        return 0;
    // The new data may use the other form of instancing, so buffer and decoded arrays made for the
    // old one are dropped.
    instanceBuffer.Release();
    instancePositions.clear();
    instanceParams.clear();
    data = grass;
    // The box depends on the blade, whose size is known from here on.
    return FlushInstance();
}

int _GrassMeshEx::InitObjects(float width, float height, uint32_t count, const char* effectFile)
{
    if (!GetDevice())
        return 0;
    REF<_GrassData> grass(K3_NEW _GrassData(GetDevice()));
    if (!grass->InitObjects(width, height, effectFile ? effectFile : kStarEffect))
        return 0;
    // A star has no source mesh: Render then skips the animation step and Save refuses.
    frameMesh = nullptr;
    return _GrassMesh::InitObjects(count, grass.get());
}

int _GrassMeshEx::Render(const TimeTick& time, uint32_t start, uint32_t count)
{
    if (!data)
        return 0;
    // More than one key means the mesh is animated, so the blade is evaluated at this time before
    // drawing. The result goes into the grass data, so meshes sharing it show the time set last.
    if (frameMesh && frameMesh->m_Mesh.KeyTime.KeyCount > 1)
    {
        frameMesh->RestoreResource();
        data->UpdateVertex(&frameMesh->m_Mesh, time.m_AniTime);
    }
    return _GrassMesh::Render(start, count);
}

// Writes whole instance records, unlike the compact form of SaveInstance, so nothing of an
// instance is lost. The memory layout of InstanceVertex thereby is the stored format, and changing
// it breaks saved data.
int _GrassMeshEx::Save(XbcNodeWriter* writer) const
{
    if (!writer || !data || !frameMesh)
        return 0;
    writer->SetValueDW("IC", uint32_t(instances.size()));
    writer->SetValueS("Name", name);
    writer->m_data.Seek(0, VFile_Base::end);
    if (!instances.empty())
        writer->m_data.Write(instances.data(), uint32_t(instances.size() * sizeof(InstanceVertex)));
    return frameMesh->Save(writer->AddNode("Mesh"));
}

// Empties the mesh first, so an early refusal leaves no part of the old state. Instances and frame
// mesh are read here, but data stays empty and Render returns 0 until BuildData has run.
int _GrassMeshEx::Load(XbcNode* node, DWORD flags)
{
    instanceBuffer.Release();
    data = nullptr;
    instances.clear();
    instancePositions.clear();
    instanceParams.clear();
    frameMesh = nullptr;
    XbcNode* meshNode = node ? node->GetNode("Mesh") : nullptr;
    if (!meshNode || !GetDevice())
        return 0;
    uint32_t count = 0;
    node->GetValueDW("IC", count);
    node->GetValueS("Name", name);
    const auto* body = static_cast<const uint8_t*>(node->m_data.Ptr());
    const uint32_t length = body ? node->m_data.Length() : 0;
    // A count from the file is checked against the body before any list is
    // sized by it.
    const bool fits = uint64_t(count) * sizeof(InstanceVertex) <= length;
    if (fits && count > 0)
    {
        instances.resize(count);
        std::memcpy(instances.data(), body, size_t(count) * sizeof(InstanceVertex));
    }
    // Freed before the check on fits, so the refusing path gives the body back too.
    if (body)
        node->m_data.Free();
    if (!fits)
        return 0;
    frameMesh = REF<model::_FrameMesh>(K3_NEW model::_FrameMesh(GetDevice()));
    return frameMesh->Load(meshNode, nullptr, flags);
}
} // namespace k3d
