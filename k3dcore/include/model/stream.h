#pragma once
// Vertex streams: one vertex element (positions, normals, colours, texture
// coordinates or tangents) of a mesh in a stream of its own, a
// k3d::model::_StreamPair. A stream holds one slot (a vertex buffer with
// the element of every vertex) per key of its owner's key-time table, or
// one slot for a still element.
//
// Before drawing the owner asks for the element at a time: with one slot,
// or on a key, the current buffer is that slot and no data moves; between
// two keys the two slots are blended into the blend buffer, which becomes
// the current buffer. Two more blends write into the caller's memory, for
// callers that read the vertices on the processor. A normalising blend
// treats every three floats as one direction (normals, tangents): whole
// groups of three are blended and made unit length, a rest linearly, and a
// zero vector stays zero.
//
// The blend buffer lives in a _SharedVertexBuffer that copies of a stream
// share. A holder that holds a buffer is never handed to a stream as new:
// a stream that resets (Load, CreateStream, FinalCleanup, CopyOnWrite)
// takes a fresh holder, so copies that keep the old one keep their blend.
//
// Two stored forms: the content of an XBC node ("FVF", "Slerp",
// "VertexCount", "SlotCount", "Stride", and the slots' bytes in the data
// block) and the flat form (six 32-bit words: FVF, Slerp, a reserved 0,
// VertexCount, slot count, Stride; then the slots' bytes). An XBC block
// shorter than the slots does not load; the flat form copies what the
// reader holds and leaves the rest of a new buffer zero.
//
// The free functions turn the D3DX mesh options of model files into
// Direct3D usages, pools, formats and lock flags, and FVF codes into
// strides.
//
// Render thread only; reference counts are interlocked.
#include <cstdint>
#include <vector>

#include "atlcomptr.h"
#include "d3d9.h"
#include "k3dalloc.h"
#include "k3dcore_api.h"
#include "model/keytime.h"
#include "vobject.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;
class VFile_Base;
struct VMemoryReader;

namespace k3d::model
{
// The bytes of one FVF component (a position kind, a single flag or a
// texture count); 0 for anything else.
K3DCORE_API unsigned __FVF_2_Stride(unsigned long component);
// The bytes of a vertex of the code: every texture set counts 8 bytes,
// whatever size bits the code carries.
K3DCORE_API unsigned FVF_2_Stride(unsigned long fvf);
// D3DX mesh options to what the vertex and index buffers are made with.
K3DCORE_API DWORD XMesh2VBUsage(DWORD options);
K3DCORE_API DWORD XMesh2IBUsage(DWORD options);
K3DCORE_API D3DPOOL XMesh2VBPool(DWORD options);
K3DCORE_API D3DPOOL XMesh2IBPool(DWORD options);
K3DCORE_API D3DFORMAT XMesh2IBFormat(DWORD options);
// Lock flags of a buffer made with the options: a dynamic one keeps its
// data with NOOVERWRITE (keep) or gives it up with DISCARD; any other is
// read only (keep) or locked without flags.
K3DCORE_API DWORD XMesh2VBLockFlags(DWORD options, int keep);
K3DCORE_API DWORD XMesh2IBLockFlags(DWORD options, int keep);

// The blend buffer of a stream and of its copies, made on first use.
class K3DCORE_API _SharedVertexBuffer : public AuxIUnknown<_SharedVertexBuffer, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    explicit _SharedVertexBuffer(VIUnknown* outer = nullptr) : AuxIUnknown(outer) {}
    ~_SharedVertexBuffer() override;

    // The held buffer; without one a managed buffer of vertexCount x
    // stride bytes is made first. Null, holding nothing, when it cannot be.
    IDirect3DVertexBuffer9* Get(IDirect3DDevice9* device, uint32_t vertexCount, uint32_t stride);
    bool HasBuffer() const { return m_pBuffer != nullptr; }

    ATL::CComPtr<IDirect3DVertexBuffer9> m_pBuffer;
};

class K3DCORE_API _StreamPair
{
public:
    _StreamPair();
    ~_StreamPair();
    // Copies share the slots and the holder; the copy starts with no
    // current buffer, an assigned stream keeps its own.
    _StreamPair(const _StreamPair& src);
    _StreamPair& operator=(const _StreamPair& src);

    // Counts zero, slots and current buffer released, a fresh holder when
    // the old one holds a blend; FVF stays.
    void FinalCleanup();
    // slotCount buffers of vertexCount x stride bytes: 1, or 0 at the first
    // that cannot be made (the ones made stay).
    int CreateStream(IDirect3DDevice9* device, uint32_t slotCount, uint32_t vertexCount, uint32_t stride,
                     DWORD usage, D3DPOOL pool);
    // slotCount empty slots; no buffers are made.
    void CreateSlot(uint32_t slotCount, uint32_t vertexCount, uint32_t stride);

    // usage and pool as XMesh2VBUsage and XMesh2VBPool make them.
    int Load(IDirect3DDevice9* device, XbcNode* node, DWORD usage, D3DPOOL pool);
    int Load(IDirect3DDevice9* device, VMemoryReader& reader, DWORD usage, D3DPOOL pool);
    int Save(XbcNodeWriter* node, DWORD usage) const;
    int Save(VFile_Base& file, DWORD usage) const;
    // Private slots with the source's bytes, then the source's holder.
    int CopyOnWrite(IDirect3DDevice9* device, const _StreamPair& src, DWORD usage, D3DPOOL pool);

    // Current = the element at the tween: a slot, or the blend buffer.
    // options are the mesh options (D3DX).
    int CalcVertecis(IDirect3DDevice9* device, const TweenParam& tween, DWORD options, int normalise);
    // Vertices [first, end) at the tween into out, packed.
    int CalcVertecis(float* out, uint32_t first, uint32_t end, const TweenParam& tween, DWORD options,
                     int normalise);
    // The same, vertex k of the range at out + k x outStride bytes.
    int CalcVertecis(uint32_t outStride, float* out, uint32_t first, uint32_t end, const TweenParam& tween,
                     DWORD options, int normalise);

    uint32_t GetSlotCount() const { return uint32_t(Slots.size()); }

    // ---- members, in order ----
    uint32_t Size = 0; // slot count x VertexCount x Stride
    uint32_t Slerp = 0;
    uint32_t VertexCount = 0;
    uint32_t Stride = 0;
    uint32_t FVF = 0;
    std::vector<ATL::CComPtr<IDirect3DVertexBuffer9>> Slots;
    REF<_SharedVertexBuffer> Shared;
    ATL::CComPtr<IDirect3DVertexBuffer9> Current;

private:
    // Counts and buffers dropped (FVF stays), the holder renewed when it
    // holds a blend.
    void Reset();
    void RenewHolder();
    // Copies the bytes of every slot from the source, in slot order.
    int FillSlots(const uint8_t* data, uint64_t bytesPerSlot, DWORD usage);
    int SaveSlots(VFile_Base& out, DWORD usage) const;
    // The memory blends: outStride 0 packs.
    int BlendToMemory(uint32_t outStride, float* out, uint32_t first, uint32_t end, const TweenParam& tween,
                      DWORD options, int normalise);
};

// The blends themselves, for the benchmarks and the mesh: n floats of a and
// b at fraction t into out; normalised, whole groups of three made unit
// length (a zero vector stays zero) and a rest blended linearly.
K3DCORE_API void BlendFloats(float* out, const float* a, const float* b, float t, size_t n);
K3DCORE_API void BlendDirections(float* out, const float* a, const float* b, float t, size_t n);
} // namespace k3d::model
