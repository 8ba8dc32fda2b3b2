// The environment collision grid: layout, building, queries, the cell line
// walk and the grid file.
//
// The file is outside input: the reader checks every count against the
// bytes left before it sizes anything, reads into a grid of its own and
// swaps it in only when the whole file has read, so a refused file leaves
// the loaded grid as it was.
#include "envgrid/getenvinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "aiworld/notebox.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "npcmindstart.h"
#include "physscenequery.h"
#include "qfxdiskname.h"

namespace
{
constexpr char kHeader[] = "AICOLLINFO 1.0";
constexpr int32_t kMaxCellsPerBlock = 256;
// The smallest block record: an identifier and a uniform byte.
constexpr uint64_t kMinRecordBytes = 9;

bool Finite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Truncation toward zero into a cell index; NaN and values below the range
// come out as INT32_MIN, values above it as INT32_MAX (both outside every
// grid).
int32_t TruncIndex(float v)
{
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    if (v >= 2147483647.0f)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

// A block count along one axis: the extent in blocks, rounded; -1 when it
// is not a usable count.
int64_t BlockCount(float extent, float blockSize)
{
    const float count = extent / blockSize + 0.5f;
    if (!std::isfinite(count) || count < 0.0f || count >= 2147483647.0f)
        return -1;
    return static_cast<int64_t>(count);
}

void CollisionFileError()
{
    NoteBox("%s", "ai SaveCollisionInfo Error");
}
} // namespace

bool SceneGridWorld::TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    return m_query && m_query->overlapsBox(min, max);
}

void SceneGridWorld::GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max)
{
    if (m_query)
        m_query->getBounds(min, max);
}

GetEnvInfo::~GetEnvInfo()
{
    Clear();
}

void GetEnvInfo::SetWorld(IGridWorld* world)
{
    m_world = world;
}

void GetEnvInfo::SetWorld(IPhysSceneQuery* query)
{
    m_sceneWorld.SetQuery(query);
    m_world = query ? &m_sceneWorld : nullptr;
}

// ---- layout ----

int32_t GetEnvInfo::Init(float blockSize, int32_t cellsPerBlock)
{
    const bool sizesOk = std::isfinite(blockSize) && blockSize > 0.0f && cellsPerBlock >= 1 &&
                         cellsPerBlock <= kMaxCellsPerBlock;
    if (!m_world || !sizesOk)
    {
        NoteBox("%s", NpcMindText(11));
        return 0;
    }
    D3DXVECTOR3 min(0.0f, 0.0f, 0.0f), max(0.0f, 0.0f, 0.0f);
    m_world->GetBounds(min, max);
    const int64_t nx = BlockCount(max.x - min.x, blockSize);
    const int64_t ny = BlockCount(max.y - min.y, blockSize);
    const int64_t nz = BlockCount(max.z - min.z, blockSize);
    // An empty world (its bounds inverted), one thinner than half a block
    // on some axis, or one whose cells would not have 32-bit indices.
    bool boundsOk = Finite(min) && Finite(max) && max.x >= min.x && max.y >= min.y && max.z >= min.z;
    for (int64_t count : {nx, ny, nz})
        boundsOk = boundsOk && count >= 1 && count * cellsPerBlock <= INT32_MAX;
    if (!boundsOk)
    {
        NoteBox("%s", NpcMindText(11));
        return 0;
    }
    _3DArr<CompressedGrid*> blocks;
    const uint64_t bytes = blocks.AllocMem(static_cast<int32_t>(nx), static_cast<int32_t>(ny),
                                           static_cast<int32_t>(nz), nullptr);
    if (!bytes)
        return 0;
    Clear();
    m_blocks.swap(blocks);
    m_nx = static_cast<int32_t>(nx);
    m_ny = static_cast<int32_t>(ny);
    m_nz = static_cast<int32_t>(nz);
    m_min = min;
    m_max = max;
    m_blockSize = blockSize;
    m_cellsPerBlock = cellsPerBlock;
    m_cellSize = blockSize / static_cast<float>(cellsPerBlock);
    SetCellLookup();
    return static_cast<int32_t>(bytes);
}

void GetEnvInfo::Clear()
{
    if (!m_blocks.IsAllocated())
        return;
    CompressedGrid** flat = m_blocks.Flat();
    for (size_t i = 0, n = m_blocks.Count(); i < n; ++i)
    {
        delete flat[i];
        flat[i] = nullptr;
    }
}

size_t GetEnvInfo::MemoryBytes() const
{
    size_t bytes = sizeof *this;
    if (!m_blocks.IsAllocated())
        return bytes;
    bytes += m_blocks.BytesFor(m_blocks.D0(), m_blocks.D1(), m_blocks.D2());
    for (size_t i = 0, n = m_blocks.Count(); i < n; ++i)
        if (const CompressedGrid* block = m_blocks.Flat()[i])
            bytes += block->HeapBytes();
    return bytes;
}

bool GetEnvInfo::IsValid() const
{
    return m_nx >= 1 && m_ny >= 1 && m_nz >= 1;
}

// ---- building ----

int32_t GetEnvInfo::Calc()
{
    if (!m_world || !m_blocks.IsAllocated())
        return 0;
    CompressedGrid* candidates[GridCompFactory::kCount] = {};
    for (int32_t c = 0; c < GridCompFactory::kCount; ++c)
        candidates[c] = GridCompFactory::CreateComGrid(c);
    ixprobe* probe = ixprobe::getInstance();
    const float B = m_blockSize;
    int64_t total = 0;
    RawGrid raw;
    raw.SetWorld(m_world);
    for (int32_t i = 0; i < m_nx; ++i)
        for (int32_t j = 0; j < m_ny; ++j)
            for (int32_t k = 0; k < m_nz; ++k)
            {
                const D3DXVECTOR3 lo(i * B + m_min.x, j * B + m_min.y, k * B + m_min.z);
                const D3DXVECTOR3 hi(lo.x + B, lo.y + B, lo.z + B);
                CompressedGrid*& entry = m_blocks.At(i, j, k);
                if (!raw.SetRegion(lo, hi, m_cellsPerBlock))
                {
                    // No stale encoding of an earlier Calc stays behind.
                    delete entry;
                    entry = nullptr;
                    continue;
                }
                raw.Sample();
                int32_t sizes[GridCompFactory::kCount];
                for (int32_t c = 0; c < GridCompFactory::kCount; ++c)
                {
                    sizes[c] = -1;
                    if (!candidates[c])
                        continue;
                    candidates[c]->Compress(raw, &sizes[c]);
                    probe->trace("Comp:i=%d,sz=%d\n", c, sizes[c]);
                }
                int32_t best = -1, bestSize = -1;
                for (int32_t c = 0; c < GridCompFactory::kCount; ++c)
                {
                    if (!candidates[c])
                        continue;
                    if (best < 0 || bestSize < 0 || (sizes[c] > 0 && sizes[c] < bestSize))
                    {
                        best = c;
                        bestSize = sizes[c];
                    }
                }
                delete entry;
                entry = best >= 0 && bestSize > 0 ? candidates[best]->Clone() : nullptr;
                if (entry)
                    total += bestSize;
            }
    for (CompressedGrid* candidate : candidates)
        delete candidate;
    m_totalSize = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    return m_totalSize;
}

// ---- queries ----

const CompressedGrid* GetEnvInfo::Block(int32_t i, int32_t j, int32_t k) const
{
    if (i < 0 || j < 0 || k < 0 || i >= m_nx || j >= m_ny || k >= m_nz || !m_blocks.IsAllocated())
        return nullptr;
    return m_blocks.At(i, j, k);
}

void GetEnvInfo::SetCellLookup()
{
    const bool blocks = m_blocks.IsAllocated();
    // Init and Load keep every count times n within 32 bits.
    m_cellsX = blocks ? static_cast<uint32_t>(m_nx) * static_cast<uint32_t>(m_cellsPerBlock) : 0;
    m_cellsY = blocks ? static_cast<uint32_t>(m_ny) * static_cast<uint32_t>(m_cellsPerBlock) : 0;
    m_cellsZ = blocks ? static_cast<uint32_t>(m_nz) * static_cast<uint32_t>(m_cellsPerBlock) : 0;
    m_blockShift = -1;
    for (int32_t s = 0; s <= 8; ++s)
        if (m_cellsPerBlock == (1 << s))
            m_blockShift = s;
}

inline bool GetEnvInfo::CellBlocked(int32_t x, int32_t y, int32_t z) const
{
    // A negative index wraps past every count.
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y),
                   uz = static_cast<uint32_t>(z);
    if (ux >= m_cellsX || uy >= m_cellsY || uz >= m_cellsZ)
        return true;
    uint32_t i, j, k, lx, ly, lz;
    if (m_blockShift >= 0)
    {
        const uint32_t mask = (1u << m_blockShift) - 1;
        i = ux >> m_blockShift, j = uy >> m_blockShift, k = uz >> m_blockShift;
        lx = ux & mask, ly = uy & mask, lz = uz & mask;
    }
    else
    {
        const uint32_t n = static_cast<uint32_t>(m_cellsPerBlock);
        i = ux / n, j = uy / n, k = uz / n;
        lx = ux - i * n, ly = uy - j * n, lz = uz - k * n;
    }
    const CompressedGrid* block = m_blocks.At(int32_t(i), int32_t(j), int32_t(k));
    return !block || block->IsBlocked(int32_t(lx), int32_t(ly), int32_t(lz));
}

bool GetEnvInfo::IsBlockedCell(int32_t x, int32_t y, int32_t z)
{
    return CellBlocked(x, y, z);
}

int32_t GetEnvInfo::GetCellKind(int32_t x, int32_t y, int32_t z)
{
    if (x < 0 || y < 0 || z < 0 || m_cellsPerBlock < 1)
        return -1;
    const CompressedGrid* block = Block(x / m_cellsPerBlock, y / m_cellsPerBlock, z / m_cellsPerBlock);
    return block ? block->GetType() : -1;
}

bool GetEnvInfo::IsBlocked(const D3DXVECTOR3& point)
{
    if (!m_blocks.IsAllocated())
        return true;
    const float B = m_blockSize, c = m_cellSize;
    const float dx = point.x - m_min.x, dy = point.y - m_min.y, dz = point.z - m_min.z;
    // Truncation toward zero, as the grid always took it: a point less than
    // one cell below the minimum still lands in cell 0.
    const int32_t i = TruncIndex(dx / B), j = TruncIndex(dy / B), k = TruncIndex(dz / B);
    if (i < 0 || j < 0 || k < 0 || i >= m_nx || j >= m_ny || k >= m_nz)
        return true;
    const int32_t lx = TruncIndex((dx - i * B) / c), ly = TruncIndex((dy - j * B) / c),
                  lz = TruncIndex((dz - k * B) / c);
    const int32_t n = m_cellsPerBlock;
    if (lx < 0 || ly < 0 || lz < 0 || lx >= n || ly >= n || lz >= n)
        return true;
    const CompressedGrid* block = m_blocks.At(i, j, k);
    return !block || block->IsBlocked(lx, ly, lz);
}

void GetEnvInfo::WorldToCell(const D3DXVECTOR3& point, int32_t& x, int32_t& y, int32_t& z) const
{
    const float c = m_cellSize;
    x = TruncIndex((point.x - m_min.x) / c);
    y = TruncIndex((point.y - m_min.y) / c);
    z = TruncIndex((point.z - m_min.z) / c);
}

void GetEnvInfo::CellToBox(int32_t x, int32_t y, int32_t z, D3DXVECTOR3& min, D3DXVECTOR3& max) const
{
    const float c = m_cellSize;
    min = D3DXVECTOR3(m_min.x + x * c + 0.1f, m_min.y + y * c + 0.1f, m_min.z + z * c + 0.1f);
    max = D3DXVECTOR3(min.x + c - 0.1f, min.y + c - 0.1f, min.z + c - 0.1f);
}

// ---- the cell line walk ----

bool GetEnvInfo::IsLineBlocked(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                               int32_t* steps)
{
    if (steps)
        *steps = 0;
    // 64-bit fixed point: cell indices span the whole 32-bit range.
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0, dz = int64_t(z1) - z0;
    const int64_t n = std::max({dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, dz < 0 ? -dz : dz});
    if (n == 0)
        return IsBlockedCell(x0, y0, z0);
    const int64_t sx = 1000 * dx / n, sy = 1000 * dy / n, sz = 1000 * dz / n;
    int64_t px = 1000 * int64_t(x0), py = 1000 * int64_t(y0), pz = 1000 * int64_t(z0);
    for (int64_t i = 0; i < n; ++i)
    {
        const int64_t cx = px / 1000, cy = py / 1000, cz = pz / 1000;
        // A cell beyond the 32-bit range is outside every grid.
        const bool inRange = cx >= INT32_MIN && cx <= INT32_MAX && cy >= INT32_MIN && cy <= INT32_MAX &&
                             cz >= INT32_MIN && cz <= INT32_MAX;
        if (!inRange || CellBlocked(int32_t(cx), int32_t(cy), int32_t(cz)))
        {
            if (steps)
                *steps = static_cast<int32_t>(std::min<int64_t>(i, INT32_MAX));
            return true;
        }
        px += sx;
        py += sy;
        pz += sz;
    }
    return false;
}

bool GetEnvInfo::IsLineBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t* steps)
{
    int32_t ax, ay, az, bx, by, bz;
    WorldToCell(from, ax, ay, az);
    WorldToCell(to, bx, by, bz);
    return IsLineBlocked(ax, ay, az, bx, by, bz, steps);
}

// ---- the grid file ----

int32_t GetEnvInfo::Save(const char* path)
{
    if (!path || !*path)
        return 0;
    MemIO io;
    const uint64_t estimate =
        static_cast<uint64_t>(std::max(m_totalSize, 0)) + 1076 + 8ull * m_blocks.Count();
    const bool ok = io.Create(static_cast<size_t>(std::min<uint64_t>(estimate, 1u << 24))) && WriteImage(io);
    if (!ok)
    {
        // The buffer grows as it is written, so only storage running out
        // ends here: an image cut short is never written over a good file.
        NoteBox("%s", NpcMindText(12));
        return 0;
    }
    // Written beside the target and renamed over it, so a failed write
    // leaves the old file whole.
    const std::string temp = std::string(path) + ".part";
    FILE* out = qfx::disk::FOpen(temp.c_str(), "wb");
    if (!out)
        return 0;
    const size_t bytes = io.Tell();
    const bool written = std::fwrite(io.Data(), 1, bytes, out) == bytes;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || qfx::disk::Rename(temp.c_str(), path) != 0)
    {
        qfx::disk::Remove(temp.c_str());
        NoteBox("%s", NpcMindText(12));
        return 0;
    }
    // The runtime's file cache may hold the old file: a later Load reads
    // what was just written.
    File::removeFromeMem(path);
    return static_cast<int32_t>(bytes);
}

bool GetEnvInfo::WriteImage(MemIO& io) const
{
    bool ok = io.WriteText(kHeader) && io.WriteInt(m_nx) && io.WriteInt(m_ny) && io.WriteInt(m_nz) &&
              io.WriteVector(m_min) && io.WriteVector(m_max) && io.WriteFloat(m_blockSize) &&
              io.WriteInt(m_cellsPerBlock);
    if (ok && m_blocks.IsAllocated())
        for (int32_t i = 0; ok && i < m_nx; ++i)
            for (int32_t j = 0; ok && j < m_ny; ++j)
                for (int32_t k = 0; ok && k < m_nz; ++k)
                    if (const CompressedGrid* block = m_blocks.At(i, j, k))
                        ok = block->Save(io);
    return ok;
}

bool GetEnvInfo::Load(const char* path)
{
    if (!path)
        return false;
    File file;
    const char* data = file.load(path, "rb");
    if (!data)
        return false;
    const int size = file.size();
    if (size < 10)
    {
        NoteBox("%s", NpcMindText(13));
        return false;
    }
    return LoadFromMemory(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
}

bool GetEnvInfo::LoadFromMemory(const uint8_t* data, size_t size)
{
    if (!data || size < 10)
    {
        if (data)
            NoteBox("%s", NpcMindText(13));
        return false;
    }
    MemIO io;
    io.Attach(data, size);
    char header[sizeof kHeader];
    int32_t nx = 0, ny = 0, nz = 0, n = 0;
    D3DXVECTOR3 min, max;
    float B = 0.0f;
    bool ok = io.ReadText(header, sizeof header) && std::strcmp(header, kHeader) == 0 && io.ReadInt(nx) &&
              io.ReadInt(ny) && io.ReadInt(nz) && io.ReadVector(min) && io.ReadVector(max) &&
              io.ReadFloat(B) && io.ReadInt(n);
    // Every count is checked against the bytes left before anything is
    // sized by it.
    ok = ok && nx >= 0 && ny >= 0 && nz >= 0 &&
         static_cast<unsigned __int128>(nx) * ny * nz <= io.Left() / kMinRecordBytes;
    ok = ok && std::isfinite(B) && B > 0.0f && n >= 1 && n <= kMaxCellsPerBlock && Finite(min) && Finite(max);
    ok = ok && int64_t(nx) * n <= INT32_MAX && int64_t(ny) * n <= INT32_MAX && int64_t(nz) * n <= INT32_MAX;
    _3DArr<CompressedGrid*> blocks;
    // With a count of 0 there are no records (and no rows to walk).
    const bool records = ok && nx && ny && nz;
    if (records)
        ok = blocks.AllocMem(nx, ny, nz, nullptr) != 0;
    for (int32_t i = 0; records && ok && i < nx; ++i)
        for (int32_t j = 0; ok && j < ny; ++j)
            for (int32_t k = 0; ok && k < nz; ++k)
            {
                uint64_t id = 0;
                CompressedGrid* block = io.ReadU64(id) ? GridCompFactory::CreateByGUID(id) : nullptr;
                // A payload cut short or out of bounds refuses the whole
                // file, the last record's too.
                if (block && !block->Load(io))
                {
                    delete block;
                    block = nullptr;
                }
                blocks.At(i, j, k) = block;
                ok = block != nullptr;
            }
    if (!ok)
    {
        if (blocks.IsAllocated())
            for (size_t c = 0, count = blocks.Count(); c < count; ++c)
                delete blocks.Flat()[c];
        CollisionFileError();
        return false;
    }
    Clear();
    m_blocks.swap(blocks);
    m_nx = nx;
    m_ny = ny;
    m_nz = nz;
    m_min = min;
    m_max = max;
    m_blockSize = B;
    m_cellsPerBlock = n;
    m_cellSize = B / static_cast<float>(n);
    SetCellLookup();
    return true;
}
