#pragma once
// What the model loaders share: the node's data block mapped for one group
// of reads, the 8-byte magic values, arrays in the engine allocator, and
// whole writes.
//
// Records are stored raw, little-endian, with fixed layouts (each checked by
// static_asserts beside its type); this build runs on little-endian hosts
// only, so a record is copied as it lies in the file.
#include <bit>
#include <cstdint>
#include <cstring>

#include "d3d9.h"
#include "d3dx9math.h"
#include "k3box.h"
#include "k3dalloc.h"
#include "qfxfile.h"
#include "xbcfile.h"

static_assert(std::endian::native == std::endian::little, "model records are copied as stored");

namespace k3d::model::io
{
// "KMS SKEL" and the like as the 64-bit "Magic" value they are stored as.
constexpr int64_t Magic(const char (&text)[9])
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uint8_t(text[i]);
    return int64_t(v);
}

// The data block of a node, mapped while the object lives. A block of
// length 0 is not mapped and reads as empty.
class DataBlock
{
public:
    explicit DataBlock(XbcNode* node) : m_node(node)
    {
        m_length = node ? node->m_data.Length() : 0;
        if (m_length)
        {
            m_data = static_cast<const uint8_t*>(node->m_data.Ptr());
            if (!m_data)
                m_length = 0;
        }
    }
    ~DataBlock()
    {
        if (m_data)
            m_node->m_data.Free();
    }
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;

    // The bytes the block holds; 0 when it could not be mapped.
    uint32_t Length() const { return m_length; }
    const uint8_t* Data() const { return m_data; }
    // At least n bytes (n computed in 64 bits by the caller).
    bool Holds(uint64_t n) const { return n <= m_length; }
    VMemoryReader Reader() const { return VMemoryReader(m_data, m_length); }

private:
    XbcNode* m_node;
    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
};

// A vertex or index buffer locked for as long as the object lives; false
// when the lock was refused (nothing to unlock then).
template <class B> class LockedBuffer
{
public:
    LockedBuffer(B* buffer, UINT offset, UINT size, DWORD flags) : m_buffer(buffer)
    {
        if (!buffer || FAILED(buffer->Lock(offset, size, &m_data, flags)) || !m_data)
        {
            m_data = nullptr;
            m_buffer = nullptr;
        }
    }
    ~LockedBuffer()
    {
        if (m_buffer)
            m_buffer->Unlock();
    }
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;
    explicit operator bool() const { return m_data != nullptr; }
    void* Data() const { return m_data; }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(m_data); }
    float* Floats() const { return static_cast<float*>(m_data); }

private:
    B* m_buffer;
    void* m_data = nullptr;
};

// Reads exactly n bytes, or reports that the reader held fewer (what it
// held is consumed either way).
inline bool ReadExact(VMemoryReader& reader, void* dest, uint64_t n)
{
    if (n > reader.Left())
        return false;
    return reader.Read(dest, uint32_t(n)) == n;
}

// Writes all n bytes; false on a short write.
inline bool WriteAll(VFile_Base& file, const void* data, uint64_t n)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (n)
    {
        const uint32_t part = n > 0x40000000u ? 0x40000000u : uint32_t(n);
        if (file.Write(bytes, part) != part)
            return false;
        bytes += part;
        n -= part;
    }
    return true;
}

// An array of n trivially copyable records in the engine allocator, tagged
// with the caller's position; null when n is 0, too large or refused.
template <class T> T* AllocArray(uint64_t n, const char* file, int line, const char* func)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == 0 || n > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(::k3d::_EngineAlloc(size_t(n) * sizeof(T), file, line, func));
}
template <class T> void FreeArray(T*& p, const char* file, int line, const char* func)
{
    ::k3d::_EngineFree(p, file, line, func);
    p = nullptr;
}
#define K3D_ALLOC_ARRAY(T, n) ::k3d::model::io::AllocArray<T>((n), __FILE__, __LINE__, __func__)
#define K3D_FREE_ARRAY(p) ::k3d::model::io::FreeArray((p), __FILE__, __LINE__, __func__)

// Centre and radius of a box from its minimum and maximum.
inline void CompleteBox(K3RadiusBox3& box)
{
    box.center = K3Vector3((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                           (box.min.z + box.max.z) * 0.5f);
    const D3DXVECTOR3 half(box.min.x - box.center.x, box.min.y - box.center.y, box.min.z - box.center.z);
    box.radius = D3DXVec3Length(&half);
}

// A resource size from a byte count, at most what the 32-bit size holds.
inline int32_t ResSize(uint64_t bytes)
{
    return bytes >= 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(bytes);
}
} // namespace k3d::model::io
