#pragma once
// The environment collision grid of one map: a voxel map of the map's
// static collision, laid over its bounds in cubic blocks of n x n x n
// cells, each block kept in the smallest encoding that holds it
// (gridcompress.h). It answers "is this cell solid" and the cell line walk
// without asking the physics engine.
//
// Built once from a collision source (SetWorld, Init, Calc) and kept in a
// file (Save, Load); the game normally only loads it. Every query outside
// the grid answers blocked (kind -1) and never reads outside the arrays.
// Main thread only.
#include <cstdint>

#include "d3dx9math.h"
#include "envgrid/collisioninfo.h"
#include "envgrid/gridcompress.h"

class IPhysSceneQuery;

// The collision source of a grid: whether any static collision lies in an
// axis-aligned box, and the bounds of all of it.
class IGridWorld
{
public:
    virtual bool TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) = 0;
    virtual void GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) = 0;

protected:
    ~IGridWorld() = default;
};

// The physics plug-in's scene query seen as a grid's collision source.
class SceneGridWorld final : public IGridWorld
{
public:
    explicit SceneGridWorld(IPhysSceneQuery* query = nullptr) : m_query(query) {}
    void SetQuery(IPhysSceneQuery* query) { m_query = query; }
    IPhysSceneQuery* Query() const { return m_query; }

    bool TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override;
    void GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override;

private:
    IPhysSceneQuery* m_query;
};

class GetEnvInfo
{
public:
    GetEnvInfo() = default;
    virtual ~GetEnvInfo();
    GetEnvInfo(const GetEnvInfo&) = delete;
    GetEnvInfo& operator=(const GetEnvInfo&) = delete;

    // The collision source, not owned; null forgets it.
    void SetWorld(IGridWorld* world);
    // The physics plug-in's scene query as the source (kept in a member
    // adapter, so the caller owns only the query).
    void SetWorld(IPhysSceneQuery* query);

    // Lays the grid over the world's bounds with an empty block array. The
    // bytes of the block array, 0 when refused (no world, bad sizes, empty
    // or non-finite bounds, too large); a refusal changes nothing.
    int32_t Init(float blockSize, int32_t cellsPerBlock);
    // Samples and encodes every block; the total size, 0 without a world
    // or a laid-out grid.
    int32_t Calc();

    // The file image's bytes, 0 when the file cannot be written.
    int32_t Save(const char* path);
    // Replaces the grid with the file's; a refused file leaves the grid as
    // it was.
    bool Load(const char* path);
    // The same over bytes in memory (the file reader's core).
    bool LoadFromMemory(const uint8_t* data, size_t size);
    // The file image into a stream; false when the stream cannot take it.
    bool WriteImage(MemIO& io) const;

    virtual bool IsBlocked(const D3DXVECTOR3& point);
    virtual bool IsBlockedCell(int32_t x, int32_t y, int32_t z);
    // The type number of the cell's block encoding; -1 outside the grid.
    int32_t GetCellKind(int32_t x, int32_t y, int32_t z);

    void WorldToCell(const D3DXVECTOR3& point, int32_t& x, int32_t& y, int32_t& z) const;
    // The cell's box, inset by 0.1 on its lower faces.
    void CellToBox(int32_t x, int32_t y, int32_t z, D3DXVECTOR3& min, D3DXVECTOR3& max) const;
    // All three block counts are at least 1.
    bool IsValid() const;
    // Deletes every block encoding (the layout stays).
    void Clear();

    // Walks the cells from (x0, y0, z0) towards (x1, y1, z1) in fixed point
    // (factor 1000); true at the first blocked cell, with steps the cells
    // walked before it. The end cell is not tested; a line of one cell
    // tests that cell.
    bool IsLineBlocked(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                       int32_t* steps = nullptr);
    // The same between the cells of two world points.
    bool IsLineBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t* steps = nullptr);

    // The layout, for the debug display and tests.
    int32_t BlockCountX() const { return m_nx; }
    int32_t BlockCountY() const { return m_ny; }
    int32_t BlockCountZ() const { return m_nz; }
    const D3DXVECTOR3& MinCorner() const { return m_min; }
    const D3DXVECTOR3& MaxCorner() const { return m_max; }
    float BlockSize() const { return m_blockSize; }
    int32_t CellsPerBlock() const { return m_cellsPerBlock; }
    float CellSize() const { return m_cellSize; }
    int32_t TotalSize() const { return m_totalSize; }
    IGridWorld* World() const { return m_world; }
    // The bytes the grid holds: the block array and every encoding.
    size_t MemoryBytes() const;
    // The encoding of block (i, j, k); null outside or where there is none.
    const CompressedGrid* Block(int32_t i, int32_t j, int32_t k) const;

private:
    // The cached cell counts and block shift of the layout.
    void SetCellLookup();
    bool CellBlocked(int32_t x, int32_t y, int32_t z) const;

    _3DArr<CompressedGrid*> m_blocks;
    int32_t m_totalSize = 0;
    int32_t m_nx = 0;
    int32_t m_nz = 0;
    int32_t m_ny = 0;
    D3DXVECTOR3 m_min{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_max{0.0f, 0.0f, 0.0f};
    float m_blockSize = 0.0f;
    int32_t m_cellsPerBlock = 0;
    float m_cellSize = 0.0f;
    IGridWorld* m_world = nullptr;
    SceneGridWorld m_sceneWorld;
    // Cells along each axis (0 while there are no blocks), and log2 of the
    // cells per block when it is a power of two (-1 otherwise): the cell
    // queries and the line walk are the grid's hot path.
    uint32_t m_cellsX = 0, m_cellsY = 0, m_cellsZ = 0;
    int32_t m_blockShift = -1;
};
