#pragma once
// The encodings of one block of the collision grid. Calc asks every
// candidate to compress a sampled block and keeps the smallest by each
// encoding's own size metric; the file holds each block as the encoding's
// 64-bit identifier and its payload.
//
// Only five encodings work (raw copy, uniform, runs along y, height map
// along y, one layer along y); the others are placeholders that never
// encode, read nothing and are never made from a file. An encoding read
// from a file may be smaller than the grid's blocks: a cell outside its own
// counts answers blocked, never reading past its arrays.
#include <cstdint>
#include <vector>

#include "envgrid/collisioninfo.h"

struct CompressedGrid
{
    virtual ~CompressedGrid() = default;
    // A new, equal encoding owned by the caller; null when storage fails.
    virtual CompressedGrid* Clone() const = 0;
    // Builds this encoding from the raw grid; on success stores its size
    // (positive) through size. A failure stores nothing.
    virtual bool Compress(const RawGrid& src, int32_t* size) = 0;
    virtual bool IsBlocked(int32_t x, int32_t y, int32_t z) const = 0;
    virtual int32_t GetType() const = 0;
    // The 8-byte identifier, then the payload.
    virtual bool Save(MemIO& io) const = 0;
    // The payload that follows the identifier; false when it is cut short
    // or its counts do not fit the bytes left.
    virtual bool Load(MemIO& io) = 0;
    // The bytes the encoding holds, itself included.
    virtual size_t HeapBytes() const = 0;

    // Encodings come from the base allocator, tagged with their maker.
    static void* operator new(size_t size, const char* tag) noexcept;
    static void operator delete(void* block, const char* tag) noexcept;
    static void operator delete(void* block) noexcept;
};

// The identifiers of the working encodings.
inline constexpr uint64_t kGridIdRaw = 0x86F35C1940FD85E6ull;
inline constexpr uint64_t kGridIdUniform = 0x8C6FD1380FA3EC49ull;
inline constexpr uint64_t kGridIdRuns = 0x8A71A5A90C7D5222ull;
inline constexpr uint64_t kGridIdHeightY = 0x98D3C000AD52483Full;
inline constexpr uint64_t kGridIdLayerY = 0xBF8B7BA92EA25674ull;

// 0: a full copy of the block's raw grid.
struct CompressedGrid0 final : CompressedGrid
{
    CompressedGrid* Clone() const override;
    bool Compress(const RawGrid& src, int32_t* size) override;
    bool IsBlocked(int32_t x, int32_t y, int32_t z) const override;
    int32_t GetType() const override { return 0; }
    bool Save(MemIO& io) const override;
    bool Load(MemIO& io) override;
    size_t HeapBytes() const override { return sizeof *this + raw.BitBytes(); }

    RawGrid raw;
};

// 1: one value for every cell.
struct CompressedGrid1 final : CompressedGrid
{
    CompressedGrid* Clone() const override;
    bool Compress(const RawGrid& src, int32_t* size) override;
    bool IsBlocked(int32_t, int32_t, int32_t) const override { return value != 0; }
    int32_t GetType() const override { return 1; }
    bool Save(MemIO& io) const override;
    bool Load(MemIO& io) override;
    size_t HeapBytes() const override { return sizeof *this; }

    uint8_t value = 0;
};

// 3: run lengths along y per column; bit 7 of a run byte = blocked, bits
// 0-6 its length.
struct CompressedGrid3 final : CompressedGrid
{
    CompressedGrid* Clone() const override;
    bool Compress(const RawGrid& src, int32_t* size) override;
    bool IsBlocked(int32_t x, int32_t y, int32_t z) const override;
    int32_t GetType() const override { return 3; }
    bool Save(MemIO& io) const override;
    bool Load(MemIO& io) override;
    size_t HeapBytes() const override
    {
        size_t bytes = sizeof *this + columns.capacity() * sizeof columns[0];
        for (const auto& column : columns)
            bytes += column.capacity();
        return bytes;
    }

    uint16_t width = 0;
    uint16_t depth = 0;
    std::vector<std::vector<uint8_t>> columns; // column (x, z) at width·z + x
};

// 10: one height per column; cells below it have the polarity.
struct CompressedGridHeightMapY final : CompressedGrid
{
    CompressedGrid* Clone() const override;
    // Never yields a size: the encoding exists so its records can be read.
    bool Compress(const RawGrid& src, int32_t* size) override;
    bool IsBlocked(int32_t x, int32_t y, int32_t z) const override;
    int32_t GetType() const override { return 10; }
    bool Save(MemIO& io) const override;
    bool Load(MemIO& io) override;
    size_t HeapBytes() const override { return sizeof *this + heights.capacity(); }

    uint16_t width = 0;
    uint16_t depth = 0;
    uint8_t polarity = 0;
    std::vector<uint8_t> heights;
};

// 13: one layer per column; the layer cell has the polarity, every other
// cell of the column its opposite.
struct CompressedGridLayerY final : CompressedGrid
{
    CompressedGrid* Clone() const override;
    bool Compress(const RawGrid& src, int32_t* size) override;
    bool IsBlocked(int32_t x, int32_t y, int32_t z) const override;
    int32_t GetType() const override { return 13; }
    bool Save(MemIO& io) const override;
    bool Load(MemIO& io) override;
    size_t HeapBytes() const override { return sizeof *this + layers.capacity() * sizeof layers[0]; }

    uint16_t width = 0;
    uint16_t depth = 0;
    uint8_t polarity = 0;
    uint8_t byteMode = 1;         // 1: byte layers, 0: 16-bit layers
    std::vector<uint16_t> layers; // column (x, z) at width·z + x
};

// The placeholders: never encode, every cell free, nothing saved or read.
template <int Type> struct CompressedGridPlaceholder final : CompressedGrid
{
    CompressedGrid* Clone() const override;
    bool Compress(const RawGrid&, int32_t*) override { return false; }
    bool IsBlocked(int32_t, int32_t, int32_t) const override { return false; }
    int32_t GetType() const override { return Type; }
    bool Save(MemIO&) const override { return true; }
    bool Load(MemIO&) override { return true; }
    size_t HeapBytes() const override { return sizeof *this; }
};
using CompressedGrid2 = CompressedGridPlaceholder<2>;
using CompressedGrid4 = CompressedGridPlaceholder<4>;
using CompressedGrid5 = CompressedGridPlaceholder<5>;
using CompressedGrid6 = CompressedGridPlaceholder<6>;
using CompressedGrid7 = CompressedGridPlaceholder<7>;
using CompressedGrid8 = CompressedGridPlaceholder<8>;
using CompressedGrid9 = CompressedGridPlaceholder<9>;
using CompressedGridHeightMapX = CompressedGridPlaceholder<11>;
using CompressedGridHeightMapZ = CompressedGridPlaceholder<12>;
using CompressedGridLayerX = CompressedGridPlaceholder<14>;
using CompressedGridLayerZ = CompressedGridPlaceholder<15>;

class GridCompFactory
{
public:
    static constexpr int32_t kCount = 16;
    // A new encoding of factory index 0-15; null for any other index.
    static CompressedGrid* CreateComGrid(int32_t index);
    // A new, empty encoding of the class with that identifier; null for an
    // identifier not among the five working ones.
    static CompressedGrid* CreateByGUID(uint64_t id);
    static int32_t Count() { return kCount; }
};
