#pragma once
// The pieces under the collision grid: the 3-D array of its blocks and of a
// raw block's bits (_3DArr), the uncompressed bit grid of one block
// (RawGrid), and the bounded memory stream of the grid file (MemIO).
//
// Sizes are worked out in 64-bit arithmetic and any array past 512 MiB is
// refused with the "分配内存错误" box, so counts from a file or a script
// can never wrap an allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "d3dx9math.h"

class IGridWorld;

// The largest array a grid allocates.
inline constexpr uint64_t kGridMaxBytes = 512ull << 20;

// Storage of the grid's arrays from the base allocator, tagged with the
// function that asked; null when refused or exhausted.
void* GridAlloc(size_t size, const char* tag);
void GridFree(void* block);
// The "分配内存错误" box titled "Error".
void GridAllocFailed();

// A 3-D array: element (i, j, k) is data[i][j][k]. The elements lie in one
// run, i outermost, so a caller may also index them flat.
template <class T> class _3DArr
{
public:
    _3DArr() = default;
    ~_3DArr() { Release(); }
    _3DArr(const _3DArr& other) { CopyFrom(other); }
    _3DArr& operator=(const _3DArr& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    void swap(_3DArr& other) noexcept
    {
        std::swap(m_d0, other.m_d0);
        std::swap(m_d2, other.m_d2);
        std::swap(m_d1, other.m_d1);
        std::swap(m_data, other.m_data);
        std::swap(m_flat, other.m_flat);
    }

    // The bytes the counts take: d0·d1·d2 elements and (d0 + d0·d1) row
    // pointers; UINT64_MAX for a negative count.
    static uint64_t BytesFor(int64_t d0, int64_t d1, int64_t d2)
    {
        if (d0 < 0 || d1 < 0 || d2 < 0 || d0 > INT32_MAX || d1 > INT32_MAX || d2 > INT32_MAX)
            return UINT64_MAX;
        const unsigned __int128 cells = static_cast<unsigned __int128>(d0) * d1 * d2;
        const unsigned __int128 bytes =
            cells * sizeof(T) + (static_cast<unsigned __int128>(d0) + d0 * d1) * sizeof(void*);
        return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
    }

    // Releases the old arrays, then lays out d0 x d1 x d2 elements set to
    // fill. The bytes allocated; 0 when a count is negative, the size passes
    // 512 MiB or the storage cannot be had (the box is shown and the array
    // is left unallocated), and 0 for an empty array.
    uint64_t AllocMem(int32_t d0, int32_t d1, int32_t d2, T fill)
    {
        Release();
        const uint64_t bytes = BytesFor(d0, d1, d2);
        if (bytes == UINT64_MAX || bytes > kGridMaxBytes)
        {
            GridAllocFailed();
            return 0;
        }
        if (d0 == 0 || d1 == 0 || d2 == 0)
        {
            m_d0 = d0;
            m_d1 = d1;
            m_d2 = d2;
            return 0;
        }
        const size_t cells = static_cast<size_t>(d0) * d1 * d2;
        const size_t rows = static_cast<size_t>(d0) + static_cast<size_t>(d0) * d1;
        T* flat = static_cast<T*>(GridAlloc(cells * sizeof(T), AllocTag()));
        void** table = static_cast<void**>(GridAlloc(rows * sizeof(void*), AllocTag()));
        if (!flat || !table)
        {
            GridFree(flat);
            GridFree(table);
            GridAllocFailed();
            return 0;
        }
        for (size_t c = 0; c < cells; ++c)
            flat[c] = fill;
        T*** data = reinterpret_cast<T***>(table);
        T** middle = reinterpret_cast<T**>(table + d0);
        for (int32_t i = 0; i < d0; ++i)
        {
            data[i] = middle + static_cast<size_t>(i) * d1;
            for (int32_t j = 0; j < d1; ++j)
                data[i][j] = flat + (static_cast<size_t>(i) * d1 + j) * d2;
        }
        m_d0 = d0;
        m_d1 = d1;
        m_d2 = d2;
        m_data = data;
        m_flat = flat;
        return bytes;
    }

    void Release()
    {
        if (m_data)
            GridFree(m_data);
        if (m_flat)
            GridFree(m_flat);
        m_data = nullptr;
        m_flat = nullptr;
        m_d0 = m_d1 = m_d2 = 0;
    }

    bool IsAllocated() const { return m_data != nullptr; }
    T** operator[](int32_t i) const { return m_data[i]; }
    T& At(int32_t i, int32_t j, int32_t k) const
    {
        return m_flat[(static_cast<size_t>(i) * m_d1 + j) * m_d2 + k];
    }
    T* Flat() const { return m_flat; }
    size_t Count() const { return m_flat ? static_cast<size_t>(m_d0) * m_d1 * m_d2 : 0; }
    int32_t D0() const { return m_d0; }
    int32_t D1() const { return m_d1; }
    int32_t D2() const { return m_d2; }

private:
    static const char* AllocTag();

    void CopyFrom(const _3DArr& other)
    {
        if (!other.IsAllocated())
        {
            Release();
            m_d0 = other.m_d0;
            m_d1 = other.m_d1;
            m_d2 = other.m_d2;
            return;
        }
        if (AllocMem(other.m_d0, other.m_d1, other.m_d2, T()) && m_flat)
            std::memcpy(static_cast<void*>(m_flat), other.m_flat, Count() * sizeof(T));
    }

    int32_t m_d0 = 0;
    int32_t m_d2 = 0;
    int32_t m_d1 = 0;
    T*** m_data = nullptr;
    T* m_flat = nullptr;
};

struct CompressedGrid;
template <> inline const char* _3DArr<unsigned char>::AllocTag()
{
    return "_3DArr<unsigned char>::AllocMem";
}
template <> inline const char* _3DArr<CompressedGrid*>::AllocTag()
{
    return "_3DArr<struct CompressedGrid *>::AllocMem";
}

class MemIO;

// The uncompressed bits of one block: bit (z & 7) of byte [x][y][z >> 3] is
// cell (x, y, z), 1 = blocked.
class RawGrid
{
public:
    RawGrid() = default;
    RawGrid(const RawGrid&) = default;
    RawGrid& operator=(const RawGrid&) = default;

    void SetWorld(IGridWorld* world) { m_world = world; }
    // A cube of n cells a side, every cell blocked; false (nothing changed)
    // when the region is not a cube or n is outside 1 to 256.
    bool SetRegion(const D3DXVECTOR3& min, const D3DXVECTOR3& max, int32_t n);
    // Asks the world for every cell (every bit of the z bytes, so also the
    // spare bits past count z); one query only for an empty region.
    void Sample();
    // False outside the counts.
    bool GetBit(int32_t x, int32_t y, int32_t z) const;
    void SetBit(int32_t x, int32_t y, int32_t z, bool blocked);
    void Fill(bool blocked);

    // The selection metric: count x + count x·count y + count x·count y·bytes.
    int32_t MemSize() const;

    // The record body of the grid file.
    bool Write(MemIO& io) const;
    bool Read(MemIO& io);

    int32_t CountX() const { return m_countX; }
    int32_t CountY() const { return m_countY; }
    int32_t CountZ() const { return m_countZ; }
    int32_t ByteCount() const { return m_bits.D2(); }
    float CellSize() const { return m_cellSize; }
    const D3DXVECTOR3& MinCorner() const { return m_min; }
    const D3DXVECTOR3& MaxCorner() const { return m_max; }
    bool HasBits() const { return m_bits.IsAllocated(); }
    // The bytes of the bit array and its row tables.
    size_t BitBytes() const
    {
        return m_bits.IsAllocated() ? m_bits.BytesFor(m_bits.D0(), m_bits.D1(), m_bits.D2()) : 0;
    }

private:
    bool Allocate(int32_t cx, int32_t cy, int32_t cz);

    int32_t m_countX = 0;
    int32_t m_countY = 0;
    int32_t m_countZ = 0;
    D3DXVECTOR3 m_min{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_max{0.0f, 0.0f, 0.0f};
    float m_cellSize = 0.0f;
    _3DArr<unsigned char> m_bits;
    IGridWorld* m_world = nullptr;
};

// A memory stream over a byte buffer, little-endian, no padding. Every read
// and write checks its width against the bytes left and, when it does not
// fit, moves nothing and answers false (and the stream stays failed). A
// stream over its own buffer (Create) grows it as writes need; an attached
// buffer is the caller's and never grows.
class MemIO
{
public:
    MemIO() = default;
    ~MemIO();
    MemIO(const MemIO&) = delete;
    MemIO& operator=(const MemIO&) = delete;

    bool Create(size_t size);
    void Attach(const uint8_t* buffer, size_t size);
    size_t Tell() const { return static_cast<size_t>(m_cursor - m_begin); }
    size_t Left() const { return m_capacity - Tell(); }
    bool Failed() const { return m_failed; }
    const uint8_t* Data() const { return m_begin; }

    bool WriteInt(int32_t v);
    bool WriteFloat(float v);
    bool WriteVector(const D3DXVECTOR3& v);
    bool WriteU64(uint64_t v);
    bool WriteU8(uint8_t v);
    bool WriteU16(uint16_t v);
    bool WriteBytes(const void* data, size_t n);
    bool WriteText(const char* text);

    bool ReadInt(int32_t& v);
    bool ReadFloat(float& v);
    bool ReadVector(D3DXVECTOR3& v);
    bool ReadU64(uint64_t& v);
    bool ReadU8(uint8_t& v);
    bool ReadU16(uint16_t& v);
    bool ReadBytes(void* data, size_t n);
    // Up to and including the zero byte; false when there is none in the
    // bytes left (nothing moves) or the text is longer than capacity - 1.
    bool ReadText(char* out, size_t capacity);

private:
    bool Room(size_t n);

    uint8_t* m_begin = nullptr;
    size_t m_capacity = 0;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_owned = nullptr;
    bool m_failed = false;
};
