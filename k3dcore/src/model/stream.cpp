// Vertex streams: the FVF and mesh-option tables, the shared blend buffer,
// creation, the XBC and flat forms, copy on write and the three blends.
//
// Every byte count is formed in 64 bits and a stream whose slots would not
// fit the 32-bit Size is not made. An XBC data block is checked against
// the slots before anything is created.
#include "model/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "d3dx9mesh.h"
#include "modelio.h"

namespace k3d::model
{
// ---- tables ----

unsigned __FVF_2_Stride(unsigned long component)
{
    // Takes one already masked part of a vertex format, not a whole one. The position cases count
    // three floats plus the rhw, w or blend weights that follow, so XYZB3 gives 12 + 3 * 4 = 24
    // bytes.
    switch (component)
    {
    case D3DFVF_XYZ:
        return 12;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZB1:
    case D3DFVF_XYZW:
        return 16;
    case D3DFVF_XYZB2:
        return 20;
    case D3DFVF_XYZB3:
        return 24;
    case D3DFVF_XYZB4:
        return 28;
    case D3DFVF_XYZB5:
        return 32;
    case D3DFVF_NORMAL:
        return 12;
    case D3DFVF_PSIZE:
    case D3DFVF_DIFFUSE:
    case D3DFVF_SPECULAR:
        return 4;
    default:
        break;
    }
    // The texture count sits in bits 8 to 11. Each set is counted as two floats, so 0x200 means
    // two sets and gives 2 * 8 = 16 bytes. Counts above eight fall through to zero.
    if ((component & ~0xF00ul) == 0 && component >= 0x100 && component <= 0x800)
        return unsigned(component >> 8) * 8;
    // An absent or unknown part adds nothing, which lets FVF_2_Stride sum all its masks without
    // testing which are set.
    return 0;
}

unsigned FVF_2_Stride(unsigned long fvf)
{
    // The mask 0x400E keeps the whole position field together, because its values are codes and
    // not independent bits. XYZ with a normal and one texture set, 0x112, gives 8 + 12 + 12 = 32
    // bytes. Bits outside these masks, among them the texture coordinate size bits, do not change
    // the result.
    return __FVF_2_Stride(fvf & 0xF00) + __FVF_2_Stride(fvf & 0x080) + __FVF_2_Stride(fvf & 0x040) +
           __FVF_2_Stride(fvf & 0x020) + __FVF_2_Stride(fvf & 0x010) + __FVF_2_Stride(fvf & 0x400E);
}

namespace
{
struct OptionUsage
{
    DWORD option;
    DWORD usage;
};
// Options that concern the whole mesh, so Usages applies them to vertex and index buffers alike.
// The two tables below hold the options that each affect one kind of buffer.
constexpr OptionUsage kBothUsages[] = {{D3DXMESH_DONOTCLIP, D3DUSAGE_DONOTCLIP},
                                       {D3DXMESH_POINTS, D3DUSAGE_POINTS},
                                       {D3DXMESH_RTPATCHES, D3DUSAGE_RTPATCHES},
                                       {D3DXMESH_NPATCHES, D3DUSAGE_NPATCHES}};
constexpr OptionUsage kVertexUsages[] = {{D3DXMESH_VB_WRITEONLY, D3DUSAGE_WRITEONLY},
                                         {D3DXMESH_VB_DYNAMIC, D3DUSAGE_DYNAMIC},
                                         {D3DXMESH_VB_SOFTWAREPROCESSING, D3DUSAGE_SOFTWAREPROCESSING}};
constexpr OptionUsage kIndexUsages[] = {{D3DXMESH_IB_WRITEONLY, D3DUSAGE_WRITEONLY},
                                        {D3DXMESH_IB_DYNAMIC, D3DUSAGE_DYNAMIC},
                                        {D3DXMESH_IB_SOFTWAREPROCESSING, D3DUSAGE_SOFTWAREPROCESSING}};

// N is deduced from the table passed in, so a row added to a table is picked up without a count to
// keep in step.
template <size_t N> DWORD Usages(DWORD options, const OptionUsage (&rows)[N])
{
    DWORD usage = 0;
    for (const OptionUsage& r : kBothUsages)
        if (options & r.option)
            usage |= r.usage;
    for (const OptionUsage& r : rows)
        if (options & r.option)
            usage |= r.usage;
    return usage;
}

// The caller masks options down to the two pool bits of one buffer kind. The comparison is for
// equality, so neither bit set, or both set at once, ends in the default pool.
D3DPOOL Pool(DWORD bits, DWORD systemMem, DWORD managed)
{
    if (bits == systemMem)
        return D3DPOOL_SYSTEMMEM;
    if (bits == managed)
        return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

// keep tells whether the old contents still matter. Without it a dynamic buffer is discarded and
// its previous contents are lost, so a caller that reads must pass a nonzero keep.
DWORD LockFlags(bool dynamic, int keep)
{
    if (dynamic)
        return keep ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
    return keep ? D3DLOCK_READONLY : 0;
}
} // namespace

DWORD XMesh2VBUsage(DWORD options)
{
    return Usages(options, kVertexUsages);
}

DWORD XMesh2IBUsage(DWORD options)
{
    return Usages(options, kIndexUsages);
}

D3DPOOL XMesh2VBPool(DWORD options)
{
    return Pool(options & 0x030, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED);
}

D3DPOOL XMesh2IBPool(DWORD options)
{
    return Pool(options & 0x300, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED);
}

D3DFORMAT XMesh2IBFormat(DWORD options)
{
    return (options & D3DXMESH_32BIT) ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
}

DWORD XMesh2VBLockFlags(DWORD options, int keep)
{
    return LockFlags((options & D3DXMESH_VB_DYNAMIC) != 0, keep);
}

DWORD XMesh2IBLockFlags(DWORD options, int keep)
{
    return LockFlags((options & D3DXMESH_IB_DYNAMIC) != 0, keep);
}

// ---- the blends ----

void BlendFloats(float* out, const float* a, const float* b, float t, size_t n)
{
    // The loops share i, each taking up where the previous one stopped. With SSE and n = 23, one
    // step of sixteen, one of four and three single floats cover the range. Without SSE the last
    // loop does it all.
    size_t i = 0;
#if defined(__SSE__)
    const __m128 f = _mm_set1_ps(t);
    const auto lerp4 = [&](size_t at)
    {
        // The unaligned load and store forms are needed because nothing here requires the pointers
        // to be 16-byte aligned. Both inputs are read before the store, so out may be the same
        // pointer as a or b.
        const __m128 x = _mm_loadu_ps(a + at);
        const __m128 y = _mm_loadu_ps(b + at);
        _mm_storeu_ps(out + at, _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(y, x), f)));
    };
    // Sixteen floats (a cache line of each stream) per step: one vector per
    // step leaves a long blend bound by the loop, not by memory.
    for (; i + 16 <= n; i += 16)
    {
        lerp4(i);
        lerp4(i + 4);
        lerp4(i + 8);
        lerp4(i + 12);
    }
    for (; i + 4 <= n; i += 4)
        lerp4(i);
#endif
    for (; i < n; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

namespace
{
// One direction: the blend made unit length; a zero vector stays zero.
inline void BlendDirection(float* out, const float* a, const float* b, float t)
{
    // All three components are computed before out is written, so blending in place over a or b
    // works.
    const float x = a[0] + (b[0] - a[0]) * t;
    const float y = a[1] + (b[1] - a[1]) * t;
    const float z = a[2] + (b[2] - a[2]) * t;
    const float len2 = x * x + y * y + z * z;
#if defined(__SSE__)
    // The test keeps zero length away from the reciprocal root, which would be infinite and turn 0
    // * r into NaN. The SSE estimate is approximate, so results are close to unit length rather
    // than exactly so, and differ slightly from the other branch.
    const float r = len2 > 0.0f ? _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(len2))) : 0.0f;
#else
    const float r = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
#endif
    out[0] = x * r;
    out[1] = y * r;
    out[2] = z * r;
}
} // namespace

void BlendDirections(float* out, const float* a, const float* b, float t, size_t n)
{
    // n counts floats, not directions or vertices. With SSE, n = 32 gives ten directions: two
    // steps of four, two done singly by BlendDirection, and floats 30 and 31 left to the linear
    // loop at the end.
    const size_t groups = n / 3;
    size_t g = 0;
#if defined(__SSE__)
    // Four directions (twelve floats) at a time: blended as three rows,
    // turned into x, y and z columns, scaled by the approximate reciprocal
    // square root of their lengths, turned back.
    const __m128 f = _mm_set1_ps(t);
    const __m128 zero = _mm_setzero_ps();
    for (; g + 4 <= groups; g += 4)
    {
        const float* pa = a + g * 3;
        const float* pb = b + g * 3;
        // Three loads of four floats cover exactly the twelve floats of four directions, so the
        // loop condition on whole groups keeps every load and store within n.
        __m128 r0 = _mm_loadu_ps(pa), r1 = _mm_loadu_ps(pa + 4), r2 = _mm_loadu_ps(pa + 8);
        r0 = _mm_add_ps(r0, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pb), r0), f));
        r1 = _mm_add_ps(r1, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pb + 4), r1), f));
        r2 = _mm_add_ps(r2, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(pb + 8), r2), f));
        // r0 = x0 y0 z0 x1, r1 = y1 z1 x2 y2, r2 = z2 x3 y3 z3
        const __m128 xy23 = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(2, 1, 3, 2)); // x2 y2 x3 y3
        const __m128 yz01 = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(1, 0, 2, 1)); // y0 z0 y1 z1
        // _MM_SHUFFLE lists lanes from highest to lowest, and its last two numbers pick from the
        // first operand. Here lanes 0 and 3 of r0 give x0 x1, and lanes 0 and 2 of xy23 give x2
        // x3.
        __m128 X = _mm_shuffle_ps(r0, xy23, _MM_SHUFFLE(2, 0, 3, 0));
        __m128 Y = _mm_shuffle_ps(yz01, xy23, _MM_SHUFFLE(3, 1, 2, 0));
        __m128 Z = _mm_shuffle_ps(yz01, r2, _MM_SHUFFLE(3, 0, 3, 1));
        const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(X, X), _mm_mul_ps(Y, Y)), _mm_mul_ps(Z, Z));
        // The comparison yields all ones or all zeros per lane. Where the length is zero the mask
        // replaces the infinite estimate with 0, so that direction stays zero without a branch and
        // without affecting the other three.
        const __m128 r = _mm_and_ps(_mm_rsqrt_ps(len2), _mm_cmpgt_ps(len2, zero));
        X = _mm_mul_ps(X, r);
        Y = _mm_mul_ps(Y, r);
        Z = _mm_mul_ps(Z, r);
        const __m128 xy01 = _mm_unpacklo_ps(X, Y);                            // x0 y0 x1 y1
        const __m128 xy3 = _mm_unpackhi_ps(X, Y);                             // x2 y2 x3 y3
        const __m128 zx = _mm_shuffle_ps(Z, X, _MM_SHUFFLE(1, 1, 0, 0));      // z0 z0 x1 x1
        const __m128 yz = _mm_shuffle_ps(Y, Z, _MM_SHUFFLE(1, 1, 1, 1));      // y1 y1 z1 z1
        const __m128 xyzz = _mm_shuffle_ps(xy3, Z, _MM_SHUFFLE(3, 2, 3, 2));  // x3 y3 z2 z3
        float* o = out + g * 3;
        _mm_storeu_ps(o, _mm_shuffle_ps(xy01, zx, _MM_SHUFFLE(2, 0, 1, 0)));      // x0 y0 z0 x1
        _mm_storeu_ps(o + 4, _mm_shuffle_ps(yz, xy3, _MM_SHUFFLE(1, 0, 2, 0)));   // y1 z1 x2 y2
        _mm_storeu_ps(o + 8, _mm_shuffle_ps(xyzz, xyzz, _MM_SHUFFLE(3, 1, 0, 2))); // z2 x3 y3 z3
    }
#endif
    for (; g < groups; ++g)
        BlendDirection(out + g * 3, a + g * 3, b + g * 3, t);
    // A rest of one or two floats is no direction: blended linearly.
    for (size_t i = groups * 3; i < n; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

// ---- the shared blend buffer ----

_SharedVertexBuffer::~_SharedVertexBuffer() = default;

IDirect3DVertexBuffer9* _SharedVertexBuffer::Get(IDirect3DDevice9* device, uint32_t vertexCount, uint32_t stride)
{
    // Once the buffer exists it is returned whatever size is asked for, so the first successful
    // call fixes the size for the life of the holder. A stream whose dimensions change needs a new
    // holder, which is the work of RenewHolder.
    if (m_pBuffer)
        return m_pBuffer;
    const uint64_t bytes = uint64_t(vertexCount) * stride;
    // The product is formed in 64 bits so that it can be compared with the limit before the
    // narrowing to UINT below.
    if (!device || bytes == 0 || bytes > UINT32_MAX)
        return nullptr;
    IDirect3DVertexBuffer9* made = nullptr;
    // The buffer is made static, with usage 0, which is why CalcVertecis locks it with no flags:
    // DISCARD and NOOVERWRITE are for dynamic buffers only.
    if (FAILED(device->CreateVertexBuffer(UINT(bytes), 0, 0, D3DPOOL_MANAGED, &made, nullptr)) || !made)
        return nullptr;
    m_pBuffer.Attach(made);
    return m_pBuffer;
}

// ---- the stream ----

namespace
{
REF<_SharedVertexBuffer> NewHolder()
{
    return REF<_SharedVertexBuffer>(K3_NEW _SharedVertexBuffer());
}

using Locked = io::LockedBuffer<IDirect3DVertexBuffer9>;

// This and ReadLockFlags take D3DUSAGE bits, while LockFlags above is driven by D3DXMESH options.
// The two sets of bits must not be mixed up.
DWORD FillLockFlags(DWORD usage)
{
    return (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
}

DWORD ReadLockFlags(DWORD usage)
{
    return (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_NOOVERWRITE : D3DLOCK_READONLY;
}
} // namespace

_StreamPair::_StreamPair() : Shared(NewHolder()) {}

_StreamPair::~_StreamPair() = default;

// Current is left out: it is the outcome of the source's own last CalcVertecis, and the copy has
// none until it makes its own. The holder is taken over, so both pairs blend into one buffer and a
// blend by either replaces the other's result.
_StreamPair::_StreamPair(const _StreamPair& src)
    : Size(src.Size), Slerp(src.Slerp), VertexCount(src.VertexCount), Stride(src.Stride), FVF(src.FVF),
      Slots(src.Slots), Shared(src.Shared)
{
}

_StreamPair& _StreamPair::operator=(const _StreamPair& src)
{
    if (this == &src)
        return *this;
    Size = src.Size;
    Slerp = src.Slerp;
    VertexCount = src.VertexCount;
    Stride = src.Stride;
    FVF = src.FVF;
    Slots = src.Slots;
    Shared = src.Shared;
    return *this;
}

void _StreamPair::RenewHolder()
{
    // A holder that has made no buffer yet has no size fixed and can be kept. One with a buffer is
    // replaced, not emptied, because other pairs may still refer to it.
    if (!Shared || Shared->HasBuffer())
        Shared = NewHolder();
}

void _StreamPair::Reset()
{
    Size = 0;
    Slerp = 0;
    VertexCount = 0;
    Stride = 0;
    Slots.clear();
    // Current may refer to one of the slots or to the blend buffer, so it is dropped along with
    // them.
    Current.Release();
    RenewHolder();
}

void _StreamPair::FinalCleanup()
{
    Reset();
}

void _StreamPair::CreateSlot(uint32_t slotCount, uint32_t vertexCount, uint32_t stride)
{
    // Only the list is set up here: no device buffer is made and Size is not changed. Clearing
    // before the resize makes every slot a new, empty one instead of keeping old buffers at the
    // front.
    VertexCount = vertexCount;
    Stride = stride;
    Slots.clear();
    Slots.resize(slotCount);
}

int _StreamPair::CreateStream(IDirect3DDevice9* device, uint32_t slotCount, uint32_t vertexCount,
                              uint32_t stride, DWORD usage, D3DPOOL pool)
{
    // Bytes of one slot: 1000 vertices of 12 bytes make 12000, and three slots 36000. A slotCount
    // of zero skips the check below, needs no device and gives a stream without slots and a result
    // of 1.
    const uint64_t perSlot = uint64_t(vertexCount) * stride;
    // Slots that could not be made, or that Size could not count, are
    // refused before the slot list grows.
    if (slotCount && (!device || perSlot == 0 || perSlot * slotCount > UINT32_MAX))
        return 0;
    VertexCount = vertexCount;
    Stride = stride;
    Slots.clear();
    Size = 0;
    // The list grows by the buffers made: a count from a file does not size
    // it before the device has given them.
    Slots.reserve(std::min<uint32_t>(slotCount, 256));
    for (uint32_t i = 0; i < slotCount; ++i)
    {
        // A failure part way returns 0 with the buffers made so far still listed and counted in
        // Size. Load and CopyOnWrite answer it with FinalCleanup, and any new caller has to do the
        // same.
        IDirect3DVertexBuffer9* made = nullptr;
        if (FAILED(device->CreateVertexBuffer(UINT(perSlot), usage, 0, pool, &made, nullptr)) || !made)
            return 0;
        Slots.emplace_back().Attach(made);
        Size += uint32_t(perSlot);
    }
    // The dimensions may have changed, so a blend buffer of the former size must not be used
    // again.
    RenewHolder();
    return 1;
}

int _StreamPair::FillSlots(const uint8_t* data, uint64_t bytesPerSlot, DWORD usage)
{
    // The slots lie back to back in data, perSlot bytes apart. bytesPerSlot only caps how much is
    // copied into each and does not alter that spacing. With data null the slots are locked but
    // nothing is written.
    const uint64_t perSlot = uint64_t(VertexCount) * Stride;
    for (size_t i = 0; i < Slots.size(); ++i)
    {
        Locked to(Slots[i], 0, 0, FillLockFlags(usage));
        if (!to)
            return 0;
        if (data)
            std::memcpy(to.Bytes(), data + i * perSlot, size_t(std::min(perSlot, bytesPerSlot)));
    }
    return 1;
}

int _StreamPair::Load(IDirect3DDevice9* device, XbcNode* node, DWORD usage, D3DPOOL pool)
{
    Reset();
    if (!node)
        return 0;
    // The values go into locals first, so an exception halfway leaves the stream as Reset left it.
    uint32_t fvf = 0, slerp = 0, vertexCount = 0, slotCount = 0, stride = 0;
    try
    {
        node->GetValueDW("FVF", fvf);
        node->GetValueDW("Slerp", slerp);
        node->GetValueDW("VertexCount", vertexCount);
        node->GetValueDW("SlotCount", slotCount);
        node->GetValueDW("Stride", stride);
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind.
        return 0;
    }
    FVF = fvf;
    Slerp = slerp;
    const uint64_t perSlot = uint64_t(vertexCount) * stride;
    // The block must hold every slot: 100 vertices of 32 bytes in three slots need 9600 bytes.
    // Holds stands first in the condition, so CreateStream is not reached when the data is too
    // short.
    io::DataBlock block(node);
    if (!block.Holds(perSlot * slotCount) || !CreateStream(device, slotCount, vertexCount, stride, usage, pool))
    {
        FinalCleanup();
        return 0;
    }
    // perSlot can be zero here only when there are no slots, since CreateStream refuses empty
    // ones. There is then nothing to fill.
    if (perSlot && !FillSlots(block.Data(), perSlot, usage))
    {
        FinalCleanup();
        return 0;
    }
    Size = uint32_t(perSlot * slotCount);
    return 1;
}

int _StreamPair::Load(IDirect3DDevice9* device, VMemoryReader& reader, DWORD usage, D3DPOOL pool)
{
    Reset();
    // The order matches the header written by Save to a file: FVF, Slerp, a word written as zero
    // and ignored here, then vertex count, slot count and stride. Both sides have to change
    // together.
    uint32_t head[6] = {};
    for (uint32_t& word : head)
        reader.Read(&word, 4);
    const uint32_t vertexCount = head[3], slotCount = head[4], stride = head[5];
    // A record cut short loads with zeros, but one announcing more slots
    // than it has bytes left is no stream: refused before its buffers are
    // made, so what a load costs follows the input, not its counts.
    if (slotCount > reader.Left() || !CreateStream(device, slotCount, vertexCount, stride, usage, pool))
    {
        FinalCleanup();
        return 0;
    }
    FVF = head[0];
    Slerp = head[1];
    const uint32_t perSlot = vertexCount * stride;
    for (auto& slot : Slots)
    {
        // What the reader holds; the rest of the new buffer stays zero.
        Locked to(slot, 0, 0, FillLockFlags(usage));
        if (!to)
            return 0;
        reader.Read(to.Bytes(), perSlot);
    }
    Size = perSlot * slotCount;
    return 1;
}

int _StreamPair::SaveSlots(VFile_Base& out, DWORD usage) const
{
    // Slots are written one after another with no padding, the layout both Load functions read.
    // usage should be the one the buffers were made with, since it decides the lock flags.
    const uint64_t perSlot = uint64_t(VertexCount) * Stride;
    for (const auto& slot : Slots)
    {
        // Skipped before locking, because a lock size of zero means the whole buffer to Direct3D
        // and not nothing.
        if (!perSlot)
            continue;
        Locked from(slot, 0, 0, ReadLockFlags(usage));
        if (!from)
            return 0;
        if (!io::WriteAll(out, from.Bytes(), perSlot))
            return 0;
    }
    return 1;
}

int _StreamPair::Save(XbcNodeWriter* node, DWORD usage) const
{
    if (!node)
        return 0;
    node->SetValueDW("FVF", FVF);
    node->SetValueDW("Slerp", Slerp);
    node->SetValueDW("VertexCount", VertexCount);
    node->SetValueDW("SlotCount", uint32_t(Slots.size()));
    node->SetValueDW("Stride", Stride);
    // The slots are appended after whatever the node's data already holds. The values above are
    // set by then, so a 0 from SaveSlots leaves them in the node.
    node->m_data.Seek(0, VFile_Base::end);
    return SaveSlots(node->m_data, usage);
}

int _StreamPair::Save(VFile_Base& file, DWORD usage) const
{
    const uint32_t head[6] = {FVF, Slerp, 0, VertexCount, uint32_t(Slots.size()), Stride};
    if (!io::WriteAll(file, head, sizeof head))
        return 0;
    return SaveSlots(file, usage);
}

int _StreamPair::CopyOnWrite(IDirect3DDevice9* device, const _StreamPair& src, DWORD usage, D3DPOOL pool)
{
    // This has to come before Reset, which would otherwise empty the very stream that is to be
    // copied.
    if (&src == this)
        return 1;
    Reset();
    if (!CreateStream(device, uint32_t(src.Slots.size()), src.VertexCount, src.Stride, usage, pool))
    {
        FinalCleanup();
        return 0;
    }
    const size_t perSlot = size_t(src.VertexCount) * src.Stride;
    for (size_t i = 0; i < Slots.size(); ++i)
    {
        bool copied = false;
        {
            // Both locks end before a failure releases the slots.
            Locked to(Slots[i], 0, 0, FillLockFlags(usage));
            if (to)
            {
                // usage describes the new buffers and says nothing about those of src, so no flag
                // that depends on it can be used here. Zero flags are valid for static and dynamic
                // buffers alike.
                Locked from(src.Slots[i], 0, 0, 0);
                if (from)
                {
                    std::memcpy(to.Bytes(), from.Bytes(), perSlot);
                    copied = true;
                }
            }
        }
        if (!copied)
        {
            FinalCleanup();
            return 0;
        }
    }
    Slerp = src.Slerp;
    FVF = src.FVF;
    // This replaces the holder CreateStream left. Sharing works because the vertex count and
    // stride are the same as in src, so one blend buffer fits both.
    Shared = src.Shared;
    return 1;
}

int _StreamPair::CalcVertecis(IDirect3DDevice9* device, const TweenParam& tween, DWORD options, int normalise)
{
    if (VertexCount == 0 || Slots.empty())
        return 0;
    if (Slots.size() == 1)
    {
        // With one slot there is nothing to blend: Current refers to the slot itself, the keys in
        // tween are not looked at and normalise has no effect. Equal keys below are treated the
        // same way once they pass the range check.
        Current = Slots[0].p;
        return 1;
    }
    if (tween.from >= Slots.size() || tween.to >= Slots.size())
        return 0;
    if (tween.from == tween.to)
    {
        Current = Slots[tween.from].p;
        return 1;
    }
    // Released before the steps that can fail, so a failed blend leaves Current empty instead of
    // showing an earlier frame. It is set again only after the blend has been written.
    Current.Release();
    IDirect3DVertexBuffer9* blend = Shared ? Shared->Get(device, VertexCount, Stride) : nullptr;
    if (!blend)
        return 0;
    const DWORD read = XMesh2VBLockFlags(options, 1);
    Locked a(Slots[tween.from], 0, 0, read);
    if (!a)
        return 0;
    Locked b(Slots[tween.to], 0, 0, read);
    if (!b)
        return 0;
    Locked out(blend, 0, 0, 0);
    if (!out)
        return 0;
    // The whole slot is treated as floats: 100 vertices of 12 bytes give n = 300. With normalise
    // each run of three floats is one direction, so the stride has to be a multiple of 12 for
    // directions to line up with vertices.
    const size_t n = size_t(VertexCount) * Stride / 4;
    if (normalise)
        BlendDirections(out.Floats(), a.Floats(), b.Floats(), tween.fraction, n);
    else
        BlendFloats(out.Floats(), a.Floats(), b.Floats(), tween.fraction, n);
    Current = blend;
    return 1;
}

int _StreamPair::BlendToMemory(uint32_t outStride, float* out, uint32_t first, uint32_t end,
                               const TweenParam& tween, DWORD options, int normalise)
{
    if (!out || first >= end || end > VertexCount || Slots.empty())
        return 0;
    // True when one slot alone gives the result. With a single slot the keys are ignored and slot
    // 0 is used, and tween.to is range checked only when it will be read.
    const bool still = Slots.size() == 1 || tween.from == tween.to;
    const uint32_t from = Slots.size() == 1 ? 0 : tween.from;
    if (from >= Slots.size() || (!still && tween.to >= Slots.size()))
        return 0;
    // Read-only locks of the range. NOOVERWRITE is a promise only dynamic
    // buffers may be given; a static one is refused with it.
    DWORD flags = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;
    if (options & D3DXMESH_VB_DYNAMIC)
        flags |= D3DLOCK_NOOVERWRITE;
    // The range is half open, so vertices 10 to 14 with a stride of 12 lock 48 bytes from offset
    // 120. Lock pointers start at that offset, which is why the loops below count from zero and
    // not from first.
    const UINT offset = first * Stride;
    const UINT bytes = (end - first) * Stride;
    const uint32_t count = end - first;
    Locked a(Slots[from], offset, bytes, flags);
    if (!a)
        return 0;
    if (still)
    {
        // An outStride of zero means tightly packed output, count * Stride bytes in all. Otherwise
        // each vertex starts outStride bytes after the last and the bytes between are left alone.
        // Neither path normalises, as the data is copied as it is.
        if (outStride == 0)
            std::memcpy(out, a.Bytes(), bytes);
        else
            for (uint32_t k = 0; k < count; ++k)
                std::memcpy(reinterpret_cast<uint8_t*>(out) + size_t(k) * outStride, a.Bytes() + size_t(k) * Stride,
                            Stride);
        return 1;
    }
    Locked b(Slots[tween.to], offset, bytes, flags);
    if (!b)
        return 0;
    const float t = tween.fraction;
    if (outStride == 0)
    {
        const size_t n = bytes / 4;
        if (normalise)
            BlendDirections(out, a.Floats(), b.Floats(), t, n);
        else
            BlendFloats(out, a.Floats(), b.Floats(), t, n);
        return 1;
    }
    // outStride counts bytes, so the rows are stepped through a byte pointer and turned back into
    // floats for each call.
    auto* row = reinterpret_cast<uint8_t*>(out);
    if (normalise)
    {
        // Each three-float direction of the range on its own output row.
        const size_t groups = size_t(bytes) / 12;
        // Rows go by direction, not by vertex. Four vertices with a stride of 12 fill four rows,
        // but with a stride of 24 they hold eight directions and fill eight, so out must have room
        // for that many.
        for (size_t g = 0; g < groups; ++g)
            BlendDirections(reinterpret_cast<float*>(row + g * outStride), a.Floats() + g * 3, b.Floats() + g * 3,
                            t, 3);
        return 1;
    }
    // Here a row is one vertex and takes all its floats, so a stride of 16 blends four floats per
    // row.
    const size_t perVertex = Stride / 4;
    for (uint32_t k = 0; k < count; ++k)
        BlendFloats(reinterpret_cast<float*>(row + size_t(k) * outStride), a.Floats() + k * perVertex,
                    b.Floats() + k * perVertex, t, perVertex);
    return 1;
}

int _StreamPair::CalcVertecis(float* out, uint32_t first, uint32_t end, const TweenParam& tween, DWORD options,
                              int normalise)
{
    return BlendToMemory(0, out, first, end, tween, options, normalise);
}

int _StreamPair::CalcVertecis(uint32_t outStride, float* out, uint32_t first, uint32_t end,
                              const TweenParam& tween, DWORD options, int normalise)
{
    // BlendToMemory reads zero as packed output, so it is refused here: a caller of this overload
    // asked for spaced rows. The overload without a stride is the one for packed output.
    if (outStride == 0)
        return 0;
    return BlendToMemory(outStride, out, first, end, tween, options, normalise);
}
} // namespace k3d::model
