// The raw block grid, the memory stream of the grid file and the grid's
// allocations.
#include "envgrid/collisioninfo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "envgrid/getenvinfo.h"
#include "ixmalloc.h"
#include "winmsgbox.h"

// Gives null for a size of zero as well as for a missing heap, so a caller that needs a block must
// ask for at least one byte. Blocks go back through GridFree.
void* GridAlloc(size_t size, const char* tag)
{
    ixmalloc* heap = ixmalloc::getInstance();
    return heap && size ? heap->allocate(size, 0, __FILE__, __LINE__, tag) : nullptr;
}

void GridFree(void* block)
{
    if (block)
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, "GridFree");
}

void GridAllocFailed()
{
    MessageBoxA(nullptr, "分配内存错误", "Error", MB_OK);
}

namespace
{
constexpr int32_t kMaxCellsPerBlock = 256;
}

// ---- RawGrid ----

bool RawGrid::Allocate(int32_t cx, int32_t cy, int32_t cz)
{
    // Cells along z are packed eight to a byte, rounded up: 10 cells take 2 bytes, and the last 6
    // bits are padding.
    const int32_t bytes = (cz + 7) / 8;
    if (!m_bits.AllocMem(cx, cy, bytes, 0xFF))
    {
        // No bits: no cells either, so nothing reads as free.
        m_countX = m_countY = m_countZ = 0;
        return false;
    }
    m_countX = cx;
    m_countY = cy;
    m_countZ = cz;
    return true;
}

// Takes a cubic box cut into n cells per axis. The shape and n are checked before Allocate, so a
// region refused by those checks leaves the grid as it was.
bool RawGrid::SetRegion(const D3DXVECTOR3& min, const D3DXVECTOR3& max, int32_t n)
{
    const float dx = max.x - min.x, dy = max.y - min.y, dz = max.z - min.z;
    // Far from the origin a block's corners carry the rounding of their
    // coordinates: the cube test allows it, or every block there would be
    // left without an encoding.
    float far = 0.0f;
    for (float v : {min.x, min.y, min.z, max.x, max.y, max.z})
        far = std::max(far, std::fabs(v));
    // With a corner at 10000 the tolerance is about 0.0105, nearly all of it from the second term.
    const float tolerance = 0.001f + 8.0f * FLT_EPSILON * far;
    // Written as a negated "<=" so that a not-a-number coordinate is refused too; a plain ">"
    // would let it through.
    if (!(std::fabs(dx - dy) + std::fabs(dx - dz) + std::fabs(dy - dz) <= tolerance))
        return false;
    if (n < 1 || n > kMaxCellsPerBlock)
        return false;
    if (!Allocate(n, n, n))
        return false;
    m_min = min;
    m_max = max;
    m_cellSize = dx / static_cast<float>(n);
    return true;
}

void RawGrid::Sample()
{
    if (!m_world || !m_bits.IsAllocated())
        return;
    // One test of the whole box settles an empty block without testing its cells one by one.
    if (!m_world->TestBox(m_min, m_max))
    {
        Fill(false);
        return;
    }
    const float c = m_cellSize;
    // Runs over whole bytes, so the padding bits are sampled too. With 10 cells z goes up to 15,
    // past the top of the block.
    const int32_t zBits = 8 * m_bits.D2();
    for (int32_t x = 0; x < m_countX; ++x)
        for (int32_t y = 0; y < m_countY; ++y)
            for (int32_t z = 0; z < zBits; ++z)
            {
                const D3DXVECTOR3 lo(m_min.x + x * c, m_min.y + y * c, m_min.z + z * c);
                const D3DXVECTOR3 hi(lo.x + c, lo.y + c, lo.z + c);
                // z>>3 picks the byte and z&7 the bit in it: z 13 is bit 5 of byte 1.
                unsigned char& byte = m_bits.At(x, y, z >> 3);
                const unsigned char mask = static_cast<unsigned char>(1u << (z & 7));
                byte = m_world->TestBox(lo, hi) ? (byte | mask) : (byte & ~mask);
            }
}

// Outside the grid, or without bits, the answer is false, the same as for a clear cell.
bool RawGrid::GetBit(int32_t x, int32_t y, int32_t z) const
{
    if (x < 0 || y < 0 || z < 0 || x >= m_countX || y >= m_countY || z >= m_countZ || !m_bits.IsAllocated())
        return false;
    return (m_bits.At(x, y, z >> 3) >> (z & 7)) & 1;
}

// The z limit is the packed size, so padding bits can be set here although GetBit does not report
// them.
void RawGrid::SetBit(int32_t x, int32_t y, int32_t z, bool blocked)
{
    if (x < 0 || y < 0 || z < 0 || x >= m_countX || y >= m_countY || z >= 8 * m_bits.D2() ||
        !m_bits.IsAllocated())
        return;
    unsigned char& byte = m_bits.At(x, y, z >> 3);
    const unsigned char mask = static_cast<unsigned char>(1u << (z & 7));
    byte = blocked ? (byte | mask) : (byte & ~mask);
}

void RawGrid::Fill(bool blocked)
{
    if (m_bits.IsAllocated())
        std::fill_n(m_bits.Flat(), m_bits.Count(), blocked ? 0xFF : 0x00);
}

int32_t RawGrid::MemSize() const
{
    // Worked out in 64 bits and capped, so large counts cannot wrap. A 16x16x16 grid with 2 bytes
    // per column gives 16 + 256 + 512 = 784.
    const int64_t xy = static_cast<int64_t>(m_countX) * m_countY;
    const int64_t size = m_countX + xy + xy * m_bits.D2();
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// The cell counts are not written; Read derives them from the box and the cell size. The byte
// layer is the outermost loop and x the innermost, and Read has to keep the same order.
bool RawGrid::Write(MemIO& io) const
{
    if (!io.WriteVector(m_min) || !io.WriteVector(m_max) || !io.WriteFloat(m_cellSize))
        return false;
    if (!m_bits.IsAllocated())
        return true;
    for (int32_t b = 0; b < m_bits.D2(); ++b)
        for (int32_t y = 0; y < m_countY; ++y)
            for (int32_t x = 0; x < m_countX; ++x)
                if (!io.WriteU8(m_bits.At(x, y, b)))
                    return false;
    return true;
}

namespace
{
// A count of cells along one axis of a raw payload: the span over the cell
// size, rounded; 0 when it is not a count from 1 to 256.
int32_t SpanCells(float lo, float hi, float cell)
{
    const float count = (hi - lo) / cell + 0.5f;
    // The range is checked before the cast, as converting an out-of-range float is undefined. A
    // span of 32 with cell size 2 gives 16.5, cut to 16; anything below 257 is cut to at most 256.
    if (!std::isfinite(count) || count < 1.0f || count >= kMaxCellsPerBlock + 1.0f)
        return 0;
    return static_cast<int32_t>(count);
}
} // namespace

// On failure this grid keeps its old contents, because the bits are read into a local grid and
// swapped in at the end. The stream's cursor may have moved all the same.
bool RawGrid::Read(MemIO& io)
{
    D3DXVECTOR3 min, max;
    float cell = 0.0f;
    if (!io.ReadVector(min) || !io.ReadVector(max) || !io.ReadFloat(cell))
        return false;
    // Checked before SpanCells divides by it.
    if (!std::isfinite(cell) || !(cell > 0.0f))
        return false;
    for (float v : {min.x, min.y, min.z, max.x, max.y, max.z})
        if (!std::isfinite(v))
            return false;
    const int32_t cx = SpanCells(min.x, max.x, cell);
    const int32_t cy = SpanCells(min.y, max.y, cell);
    const int32_t cz = SpanCells(min.z, max.z, cell);
    if (!cx || !cy || !cz)
        return false;
    const int32_t bytes = (cz + 7) / 8;
    // The bits must be in the file before anything is allocated for them.
    if (static_cast<uint64_t>(cx) * cy * bytes > io.Left())
        return false;
    RawGrid read;
    if (!read.Allocate(cx, cy, cz))
        return false;
    for (int32_t b = 0; b < bytes; ++b)
        for (int32_t y = 0; y < cy; ++y)
            for (int32_t x = 0; x < cx; ++x)
                if (!io.ReadU8(read.m_bits.At(x, y, b)))
                    return false;
    m_bits.swap(read.m_bits);
    m_countX = cx;
    m_countY = cy;
    m_countZ = cz;
    m_min = min;
    m_max = max;
    m_cellSize = cell;
    return true;
}

// ---- MemIO ----

MemIO::~MemIO()
{
    GridFree(m_owned);
}

// Drops the old buffer and clears the failure mark even when the new size is then refused.
bool MemIO::Create(size_t size)
{
    GridFree(m_owned);
    m_owned = nullptr;
    m_begin = m_cursor = nullptr;
    m_capacity = 0;
    m_failed = false;
    if (size > INT32_MAX)
        return false;
    // At least one byte is requested because GridAlloc answers null for zero; m_capacity still
    // records the size asked for.
    m_owned = static_cast<uint8_t*>(GridAlloc(std::max<size_t>(size, 1), "MemIO::Create"));
    if (!m_owned)
        return false;
    m_begin = m_cursor = m_owned;
    m_capacity = size;
    return true;
}

// A buffer made by Create stays owned while another is attached. Room compares m_begin with
// m_owned to tell the two cases apart, so an attached buffer does not grow.
void MemIO::Attach(const uint8_t* buffer, size_t size)
{
    // A borrowed buffer is only read through; writes would need Create.
    m_begin = m_cursor = const_cast<uint8_t*>(buffer);
    m_capacity = buffer ? size : 0;
    m_failed = false;
}

bool MemIO::Room(size_t n)
{
    if (n <= Left())
        return true;
    // Only a buffer of our own grows, and never past what a 32-bit size
    // reports.
    if (m_owned && m_begin == m_owned && Tell() + n <= INT32_MAX)
    {
        const size_t used = Tell();
        // Doubles until the data fits: capacity 100 with 90 used and 150 more wanted goes 100,
        // 200, 400. The cap below cannot cut it short of the need, since the sum was checked
        // against INT32_MAX above.
        size_t capacity = std::max<size_t>(m_capacity, 64);
        while (capacity < used + n)
            capacity *= 2;
        capacity = std::min<size_t>(capacity, INT32_MAX);
        auto* grown = static_cast<uint8_t*>(GridAlloc(capacity, "MemIO::Create"));
        if (grown)
        {
            if (used)
                std::memcpy(grown, m_owned, used);
            GridFree(m_owned);
            m_owned = m_begin = grown;
            // The cursor pointed into the freed block and is set again at the same offset.
            m_cursor = grown + used;
            m_capacity = capacity;
            return true;
        }
    }
    m_failed = true;
    return false;
}

bool MemIO::WriteBytes(const void* data, size_t n)
{
    // Once an operation has failed, later writes are refused even if they would fit, so no data
    // can follow a gap.
    if (!Room(n) || m_failed)
        return false;
    if (n)
        std::memcpy(m_cursor, data, n);
    m_cursor += n;
    return true;
}

// Copies all n bytes or none; on failure neither the cursor nor the target changes.
bool MemIO::ReadBytes(void* data, size_t n)
{
    if (n > Left())
    {
        m_failed = true;
        return false;
    }
    if (n)
        std::memcpy(data, m_cursor, n);
    m_cursor += n;
    return true;
}

namespace
{
// Writes the lowest byte first whatever the machine's own byte order: 0x01020304 becomes 04 03 02
// 01. GetLE is the inverse.
template <class T> void PutLE(uint8_t* out, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
template <class T> T GetLE(const uint8_t* in)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(v);
}
uint32_t FloatBits(float f)
{
    // Copying the bytes keeps the exact bit pattern; a cast would convert the number instead.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
} // namespace

bool MemIO::WriteInt(int32_t v)
{
    uint8_t b[4];
    PutLE(b, static_cast<uint32_t>(v));
    return WriteBytes(b, 4);
}
bool MemIO::WriteFloat(float v)
{
    uint8_t b[4];
    PutLE(b, FloatBits(v));
    return WriteBytes(b, 4);
}
bool MemIO::WriteVector(const D3DXVECTOR3& v)
{
    uint8_t b[12];
    PutLE(b, FloatBits(v.x));
    PutLE(b + 4, FloatBits(v.y));
    PutLE(b + 8, FloatBits(v.z));
    // The three floats go out as one write, so a vector is stored whole or not at all.
    return WriteBytes(b, 12);
}
bool MemIO::WriteU64(uint64_t v)
{
    uint8_t b[8];
    PutLE(b, v);
    return WriteBytes(b, 8);
}
bool MemIO::WriteU8(uint8_t v)
{
    return WriteBytes(&v, 1);
}
bool MemIO::WriteU16(uint16_t v)
{
    uint8_t b[2];
    PutLE(b, v);
    return WriteBytes(b, 2);
}
bool MemIO::WriteText(const char* text)
{
    const char* t = text ? text : "";
    // The ending zero is written too, since ReadText looks for it; a null text is stored as a
    // single zero byte.
    return WriteBytes(t, std::strlen(t) + 1);
}

bool MemIO::ReadInt(int32_t& v)
{
    uint8_t b[4];
    if (!ReadBytes(b, 4))
        return false;
    v = static_cast<int32_t>(GetLE<uint32_t>(b));
    return true;
}
bool MemIO::ReadFloat(float& v)
{
    uint8_t b[4];
    if (!ReadBytes(b, 4))
        return false;
    v = BitsFloat(GetLE<uint32_t>(b));
    return true;
}
bool MemIO::ReadVector(D3DXVECTOR3& v)
{
    uint8_t b[12];
    if (!ReadBytes(b, 12))
        return false;
    v.x = BitsFloat(GetLE<uint32_t>(b));
    v.y = BitsFloat(GetLE<uint32_t>(b + 4));
    v.z = BitsFloat(GetLE<uint32_t>(b + 8));
    return true;
}
bool MemIO::ReadU64(uint64_t& v)
{
    uint8_t b[8];
    if (!ReadBytes(b, 8))
        return false;
    v = GetLE<uint64_t>(b);
    return true;
}
bool MemIO::ReadU8(uint8_t& v)
{
    return ReadBytes(&v, 1);
}
bool MemIO::ReadU16(uint16_t& v)
{
    uint8_t b[2];
    if (!ReadBytes(b, 2))
        return false;
    v = GetLE<uint16_t>(b);
    return true;
}

// The capacity counts the ending zero, so "abc" needs 4. If no zero lies within both the remaining
// data and the capacity, nothing is copied and the cursor stays.
bool MemIO::ReadText(char* out, size_t capacity)
{
    const size_t limit = std::min(Left(), capacity);
    const void* zero = limit ? std::memchr(m_cursor, 0, limit) : nullptr;
    if (!zero)
    {
        m_failed = true;
        return false;
    }
    const size_t n = static_cast<const uint8_t*>(zero) - m_cursor + 1;
    std::memcpy(out, m_cursor, n);
    m_cursor += n;
    return true;
}
