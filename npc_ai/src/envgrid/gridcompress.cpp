// The block encodings of the collision grid and their factory.
#include "envgrid/gridcompress.h"

#include <new>

// Encodes one sampled block of grid cells in several forms, answers cell queries from each form,
// and moves it to and from a byte stream. Compress fills an encoding from a raw grid, and Save
// writes the 64-bit identifier followed by the payload. Reading back takes two steps: the
// identifier goes to CreateByGUID, and Load on the object it returns continues right after it.
// Storage comes from GridAlloc through a noexcept operator new, so a null there makes the new
// expression yield null without running the constructor, and callers must test for it.
void* CompressedGrid::operator new(size_t size, const char* tag) noexcept
{
    return GridAlloc(size, tag);
}
// The counterpart of the tagged new: the language calls it when a constructor throws after the
// storage was obtained. An ordinary delete uses the overload below.
void CompressedGrid::operator delete(void* block, const char*) noexcept
{
    GridFree(block);
}
void CompressedGrid::operator delete(void* block) noexcept
{
    GridFree(block);
}

namespace
{
// A copy made through the tagged allocator; null when storage fails (a raw
// copy whose bits could not be had counts as failed too).
template <class T> CompressedGrid* CloneOf(const T& from, const char* tag)
{
    // When the tagged new returns null, T's copy constructor is skipped and the null goes straight
    // to the caller.
    T* copy = new (tag) T(from);
    return copy;
}

// A count read from a file must fit the bytes left before anything is
// sized by it.
bool Fits(const MemIO& io, uint64_t bytes)
{
    // Callers widen their counts to 64 bits before multiplying, so the product cannot wrap and
    // slip under the bytes left.
    return bytes <= io.Left();
}
} // namespace

// ---- 0: raw copy ----

CompressedGrid* CompressedGrid0::Clone() const
{
    auto* copy = static_cast<CompressedGrid0*>(CloneOf(*this, "CompressedGrid0::Clone"));
    // The object itself can exist while its bit storage could not be had. Such a copy would not
    // equal its source, so it is deleted and reported as null.
    if (copy && raw.HasBits() != copy->raw.HasBits())
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool CompressedGrid0::Compress(const RawGrid& src, int32_t* size)
{
    raw = src;
    // The assignment has no result to test, so a source with bits and a copy without them is how
    // failed storage shows. The size is left unwritten in that case.
    if (src.HasBits() && !raw.HasBits())
        return false;
    if (size)
        *size = raw.MemSize();
    return true;
}

bool CompressedGrid0::IsBlocked(int32_t x, int32_t y, int32_t z) const
{
    // The bounds are tested before GetBit, so a cell outside the stored counts answers blocked
    // without touching the bits.
    if (x < 0 || y < 0 || z < 0 || x >= raw.CountX() || y >= raw.CountY() || z >= raw.CountZ())
        return true;
    return raw.GetBit(x, y, z);
}

bool CompressedGrid0::Save(MemIO& io) const
{
    return io.WriteU64(kGridIdRaw) && raw.Write(io);
}
bool CompressedGrid0::Load(MemIO& io)
{
    return raw.Read(io);
}

// ---- 1: uniform ----

CompressedGrid* CompressedGrid1::Clone() const
{
    return CloneOf(*this, "CompressedGrid1::Clone");
}

bool CompressedGrid1::Compress(const RawGrid& src, int32_t* size)
{
    // The first cell is the reference, and the scan stops at the first cell that differs, so a
    // mixed block is usually refused early.
    const bool first = src.GetBit(0, 0, 0);
    for (int32_t x = 0; x < src.CountX(); ++x)
        for (int32_t y = 0; y < src.CountY(); ++y)
            for (int32_t z = 0; z < src.CountZ(); ++z)
                if (src.GetBit(x, y, z) != first)
                    return false;
    value = first ? 1 : 0;
    // The metric counts the value byte alone, not the identifier or the object. As sizes are
    // positive integers, no other encoding can report a smaller one.
    if (size)
        *size = 1;
    return true;
}

bool CompressedGrid1::Save(MemIO& io) const
{
    return io.WriteU64(kGridIdUniform) && io.WriteU8(value);
}

bool CompressedGrid1::Load(MemIO& io)
{
    // Reads into a local first, so a stream that ends here leaves the old value in place.
    uint8_t v = 0;
    if (!io.ReadU8(v))
        return false;
    // Any byte but 0 reads as blocked, as the queries take it.
    value = v;
    return true;
}

// ---- 3: runs along y ----

CompressedGrid* CompressedGrid3::Clone() const
{
    return CloneOf(*this, "CompressedGrid3::Clone");
}

bool CompressedGrid3::Compress(const RawGrid& src, int32_t* size)
{
    const int32_t X = src.CountX(), Y = src.CountY(), Z = src.CountZ();
    // A run keeps its length in 7 bits, so a column of 127 equal cells still fits one run (0x7F)
    // and 128 would spill into the blocked bit. Y must be at least 1 because each column starts
    // from its cell at y = 0, and X and Z must fit the 16-bit width and depth.
    if (Y > 127 || Y < 1 || X < 1 || Z < 1 || X > 0xFFFF || Z > 0xFFFF)
        return false;
    std::vector<std::vector<uint8_t>> runs(static_cast<size_t>(X) * Z);
    int64_t total = 0;
    for (int32_t z = 0; z < Z; ++z)
        for (int32_t x = 0; x < X; ++x)
        {
            // The same index order, X * z + x, is used by IsBlocked and by the file, so the three
            // must change together.
            std::vector<uint8_t>& column = runs[static_cast<size_t>(X) * z + x];
            bool current = src.GetBit(x, 0, z);
            uint8_t length = 1;
            for (int32_t y = 1; y < Y; ++y)
            {
                const bool bit = src.GetBit(x, y, z);
                if (bit == current)
                {
                    ++length;
                    continue;
                }
                // A change of value closes the run. A column that is free, free, blocked, blocked
                // from y = 0 up becomes 0x02, 0x82.
                column.push_back(static_cast<uint8_t>((current ? 0x80 : 0) | length));
                current = bit;
                length = 1;
            }
            // The last run has no change after it to close it, so it is stored here. A column of
            // equal cells is stored by this line alone.
            column.push_back(static_cast<uint8_t>((current ? 0x80 : 0) | length));
            total += static_cast<int64_t>(column.size());
        }
    width = static_cast<uint16_t>(X);
    depth = static_cast<uint16_t>(Z);
    columns = std::move(runs);
    // Charges 24 per column on top of the run bytes: a 4 x 4 block with one run in each column
    // counts 16 * 24 + 16 = 400. This is a measure for comparing encodings, not the length Save
    // writes, which has a 4-byte count per column.
    if (size)
        *size = static_cast<int32_t>(static_cast<int64_t>(X) * Z * 24 + total);
    return true;
}

bool CompressedGrid3::IsBlocked(int32_t x, int32_t y, int32_t z) const
{
    if (x < 0 || z < 0 || y < 0 || x >= width || z >= depth)
        return true;
    const size_t index = static_cast<size_t>(width) * z + x;
    if (index >= columns.size())
        return true;
    int32_t sum = 0;
    // Adds up run lengths until the sum passes y. With runs 0x02, 0x82 and y = 2, the first sum is
    // 2, which is not above 2; the second is 4, so the second run holds the cell and its bit 7
    // says blocked. The comparison must stay strict, or y = 2 would land in the first run.
    for (uint8_t run : columns[index])
    {
        sum += run & 0x7F;
        if (sum > y)
            return (run & 0x80) != 0;
    }
    return false;
}

bool CompressedGrid3::Save(MemIO& io) const
{
    if (!io.WriteU64(kGridIdRuns) || !io.WriteU16(width) || !io.WriteU16(depth))
        return false;
    for (size_t c = 0; c < static_cast<size_t>(width) * depth; ++c)
    {
        // A column missing from the array is written with a count of 0, so the record still
        // carries the width * depth counts that Load reads.
        const std::vector<uint8_t>* column = c < columns.size() ? &columns[c] : nullptr;
        const size_t n = column ? column->size() : 0;
        if (!io.WriteInt(static_cast<int32_t>(n)) || (n && !io.WriteBytes(column->data(), n)))
            return false;
    }
    return true;
}

bool CompressedGrid3::Load(MemIO& io)
{
    // Everything is read into locals and moved into the members at the end, so a record that fails
    // halfway leaves this encoding as it was.
    uint16_t w = 0, d = 0;
    if (!io.ReadU16(w) || !io.ReadU16(d))
        return false;
    const size_t count = static_cast<size_t>(w) * d;
    // Every column has at least its 4-byte count.
    if (!Fits(io, static_cast<uint64_t>(count) * 4))
        return false;
    std::vector<std::vector<uint8_t>> read(count);
    for (std::vector<uint8_t>& column : read)
    {
        int32_t n = 0;
        // The count is checked against the bytes left before the resize, so a damaged count cannot
        // ask for a huge allocation.
        if (!io.ReadInt(n) || n < 0 || !Fits(io, static_cast<uint64_t>(n)))
            return false;
        column.resize(static_cast<size_t>(n));
        if (n && !io.ReadBytes(column.data(), static_cast<size_t>(n)))
            return false;
    }
    width = w;
    depth = d;
    columns = std::move(read);
    return true;
}

// ---- 10: height map along y ----

CompressedGrid* CompressedGridHeightMapY::Clone() const
{
    return CloneOf(*this, "CompressedGridHeightMapY::Clone");
}

bool CompressedGridHeightMapY::Compress(const RawGrid&, int32_t*)
{
    return false;
}

bool CompressedGridHeightMapY::IsBlocked(int32_t x, int32_t y, int32_t z) const
{
    if (x < 0 || z < 0 || y < 0 || x >= width || z >= depth)
        return true;
    const size_t index = static_cast<size_t>(width) * z + x;
    if (index >= heights.size())
        return true;
    // With height 3 and polarity 1, cells y = 0 to 2 are blocked and y = 3 upwards is free;
    // polarity 0 swaps the two. A height of 0 puts the whole column on the upper side.
    const bool below = y < heights[index];
    return below ? polarity != 0 : polarity == 0;
}

bool CompressedGridHeightMapY::Save(MemIO& io) const
{
    const size_t count = static_cast<size_t>(width) * depth;
    if (!io.WriteU64(kGridIdHeightY) || !io.WriteU16(width) || !io.WriteU16(depth) || !io.WriteU8(polarity))
        return false;
    // WriteBytes takes count bytes from the array, so a shorter array must be refused before the
    // call.
    if (heights.size() < count)
        return false;
    return !count || io.WriteBytes(heights.data(), count);
}

bool CompressedGridHeightMapY::Load(MemIO& io)
{
    uint16_t w = 0, d = 0;
    uint8_t p = 0;
    if (!io.ReadU16(w) || !io.ReadU16(d) || !io.ReadU8(p))
        return false;
    const size_t count = static_cast<size_t>(w) * d;
    // One byte per column must still be in the stream before the array is sized by the two counts.
    // The members are replaced after the last read has succeeded.
    if (!Fits(io, count))
        return false;
    std::vector<uint8_t> read(count);
    if (count && !io.ReadBytes(read.data(), count))
        return false;
    width = w;
    depth = d;
    polarity = p;
    heights = std::move(read);
    return true;
}

// ---- 13: one layer along y ----

CompressedGrid* CompressedGridLayerY::Clone() const
{
    return CloneOf(*this, "CompressedGridLayerY::Clone");
}

bool CompressedGridLayerY::Compress(const RawGrid& src, int32_t* size)
{
    const int32_t X = src.CountX(), Y = src.CountY(), Z = src.CountZ();
    // Y may reach 0x10000 because the highest layer is then 0xFFFF, the largest a 16-bit entry
    // holds.
    if (X < 1 || Z < 1 || X > 0xFFFF || Z > 0xFFFF || Y > 0x10000)
        return false;
    enum Kind
    {
        Undecided,
        SingleBlocked,
        SingleFree
    } kind = Undecided;
    std::vector<uint16_t> read(static_cast<size_t>(X) * Z);
    for (int32_t z = 0; z < Z; ++z)
        for (int32_t x = 0; x < X; ++x)
        {
            // Counts both values and remembers the last y of each. When a count ends at 1, that
            // last y is the position of the single cell.
            int32_t blocked = 0, free = 0, lastBlocked = 0, lastFree = 0;
            for (int32_t y = 0; y < Y; ++y)
                if (src.GetBit(x, y, z))
                {
                    ++blocked;
                    lastBlocked = y;
                }
                else
                {
                    ++free;
                    lastFree = y;
                }
            Kind column;
            int32_t layer;
            // A column of free, blocked, free, free gives blocked = 1 and layer 1. In a column of
            // two differing cells both counts are 1, and testing blocked first makes it
            // SingleBlocked.
            if (blocked == 1)
            {
                column = SingleBlocked;
                layer = lastBlocked;
            }
            else if (free == 1)
            {
                column = SingleFree;
                layer = lastFree;
            }
            else
                return false;
            // One polarity serves the whole block, so the first column decides the kind and a
            // later column of the other kind ends the attempt.
            if (kind == Undecided)
                kind = column;
            else if (kind != column)
                return false;
            read[static_cast<size_t>(X) * z + x] = static_cast<uint16_t>(layer);
        }
    width = static_cast<uint16_t>(X);
    depth = static_cast<uint16_t>(Z);
    // Below 256 cells the highest layer is 254, so each entry fits a byte. Load and Save use the
    // flag to pick the entry width.
    byteMode = Y < 256 ? 1 : 0;
    polarity = kind == SingleBlocked ? 1 : 0;
    layers = std::move(read);
    // The metric is the layer entries alone: 8 x 8 columns count 64 in byte mode and 128 in 16-bit
    // mode.
    if (size)
        *size = X * Z * (byteMode ? 1 : 2);
    return true;
}

bool CompressedGridLayerY::IsBlocked(int32_t x, int32_t y, int32_t z) const
{
    if (x < 0 || z < 0 || y < 0 || x >= width || z >= depth)
        return true;
    const size_t index = static_cast<size_t>(width) * z + x;
    if (index >= layers.size())
        return true;
    // With layer 5 and polarity 1, y = 5 compares true == true and is blocked, while y = 4
    // compares false == true and is free. Polarity 0 turns both answers round.
    return (y == layers[index]) == (polarity != 0);
}

bool CompressedGridLayerY::Save(MemIO& io) const
{
    const size_t count = static_cast<size_t>(width) * depth;
    if (!io.WriteU64(kGridIdLayerY) || !io.WriteU16(width) || !io.WriteU16(depth) || !io.WriteU8(polarity) ||
        !io.WriteU8(byteMode))
        return false;
    if (layers.size() < count)
        return false;
    // In byte mode the narrowing loses nothing, since Compress sets that mode for layers up to 254
    // and Load fills it from single bytes.
    for (size_t c = 0; c < count; ++c)
        if (!(byteMode ? io.WriteU8(static_cast<uint8_t>(layers[c])) : io.WriteU16(layers[c])))
            return false;
    return true;
}

bool CompressedGridLayerY::Load(MemIO& io)
{
    uint16_t w = 0, d = 0;
    uint8_t p = 0, mode = 0;
    if (!io.ReadU16(w) || !io.ReadU16(d) || !io.ReadU8(p) || !io.ReadU8(mode))
        return false;
    const size_t count = static_cast<size_t>(w) * d;
    // Mode 1 means byte entries and any other value means 16-bit entries; byteMode is stored back
    // as 1 or 0.
    const bool bytes = mode == 1;
    if (!Fits(io, static_cast<uint64_t>(count) * (bytes ? 1 : 2)))
        return false;
    std::vector<uint16_t> read(count);
    for (uint16_t& layer : read)
    {
        uint8_t b = 0;
        // A 16-bit entry is read straight into the array, while a byte goes through b and is
        // widened below.
        if (bytes ? !io.ReadU8(b) : !io.ReadU16(layer))
            return false;
        if (bytes)
            layer = b;
    }
    width = w;
    depth = d;
    polarity = p;
    byteMode = bytes ? 1 : 0;
    layers = std::move(read);
    return true;
}

// ---- placeholders and the factory ----

template <int Type> CompressedGrid* CompressedGridPlaceholder<Type>::Clone() const
{
    // A placeholder has no data members, so a fresh object already equals this one.
    return new ("CompressedGridPlaceholder::Clone") CompressedGridPlaceholder<Type>();
}

// The index is the same number that GetType of the new object returns, so the cases must stay in
// step with the classes. Besides an index outside 0-15, failed storage also gives null.
CompressedGrid* GridCompFactory::CreateComGrid(int32_t index)
{
    constexpr const char* tag = "GridCompFactory::CreateComGrid";
    switch (index)
    {
    case 0:
        return new (tag) CompressedGrid0();
    case 1:
        return new (tag) CompressedGrid1();
    case 2:
        return new (tag) CompressedGrid2();
    case 3:
        return new (tag) CompressedGrid3();
    case 4:
        return new (tag) CompressedGrid4();
    case 5:
        return new (tag) CompressedGrid5();
    case 6:
        return new (tag) CompressedGrid6();
    case 7:
        return new (tag) CompressedGrid7();
    case 8:
        return new (tag) CompressedGrid8();
    case 9:
        return new (tag) CompressedGrid9();
    case 10:
        return new (tag) CompressedGridHeightMapY();
    case 11:
        return new (tag) CompressedGridHeightMapX();
    case 12:
        return new (tag) CompressedGridHeightMapZ();
    case 13:
        return new (tag) CompressedGridLayerY();
    case 14:
        return new (tag) CompressedGridLayerX();
    case 15:
        return new (tag) CompressedGridLayerZ();
    default:
        return nullptr;
    }
}

// The new object holds no cells yet: Load must follow, with the stream standing just after the
// identifier. Null means either an unknown identifier or failed storage, and the placeholders have
// no identifier to be found by.
CompressedGrid* GridCompFactory::CreateByGUID(uint64_t id)
{
    constexpr const char* tag = "GridCompFactory::CreateByGUID";
    switch (id)
    {
    case kGridIdRaw:
        return new (tag) CompressedGrid0();
    case kGridIdUniform:
        return new (tag) CompressedGrid1();
    case kGridIdRuns:
        return new (tag) CompressedGrid3();
    case kGridIdHeightY:
        return new (tag) CompressedGridHeightMapY();
    case kGridIdLayerY:
        return new (tag) CompressedGridLayerY();
    default:
        return nullptr;
    }
}
