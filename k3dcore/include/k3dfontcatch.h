#pragma once
// k3d::K3FontCatch, the glyph cache of a font: a square grid of cells in
// the font's glyph texture and the character each holds.
//
// Cells in use form a list from head to tail: a new character enters at
// the tail, and every lookup of a cached one moves it one place toward the
// head, so that characters in steady use drift away from the tail. When
// every cell is in use, a new character first evicts from the tail until
// fewer than half the cells remain, so that a long text of new characters
// does not evict at every one. The index holds the cells in use sorted by
// their code (compared as signed 32-bit values) for a binary search.
//
// Any capacity ends every lookup (a capacity of 1 empties the cache before
// it takes its cell; 0 answers no cell), though the font asks for at least
// 2 x 2 cells. Rendering thread only: there is no lock.
#include <cstdint>
#include <memory>

#include "k3dcore_api.h"

namespace k3d
{
// One cell of the grid.
struct K3FontCatchStruct
{
    K3FontCatchStruct* pNext = nullptr; // the free list and the use list
    K3FontCatchStruct* pPrev = nullptr; // the use list
    // The cell's top-left texel: column x column pitch + 1, row x row
    // pitch + 1.
    float x = 0.0f;
    float y = 0.0f;
    uint32_t dwChar = 0; // 0 until used
    // How far the pen moves after the glyph, in pixels; also the width of
    // the texture region drawn.
    float fAdvance = 0.0f;
};

class K3DCORE_API K3FontCatch
{
public:
    K3FontCatch() = default;
    ~K3FontCatch();
    K3FontCatch(const K3FontCatch&) = delete;
    K3FontCatch& operator=(const K3FontCatch&) = delete;

    // The grid: side x side cells with these pitches in pixels. Cells kept
    // from an earlier grid go.
    void InitObjects(int side, float rowPitch, float columnPitch);
    // Makes the cells when there are none, every one free; cells that
    // exist keep their characters. False when memory cannot be had.
    bool RestoreObjects();
    // Frees the cells and the index; the count is 0.
    void DeleteObjects();
    // The cell of the code. True when the cell is new and the glyph must be
    // drawn into it, false when the cell holds it already (and moves one
    // place toward the head) or when there is no cell at all (cell null).
    bool GetChar(unsigned int code, K3FontCatchStruct*& cell);
    // With every cell in use, evicts from the tail until fewer than half
    // remain.
    void FreeExtra();
    // Whether GetChar of the code would first evict cells: the code is not
    // cached and every cell is in use.
    bool WouldEvict(unsigned int code) const;
    // Evicts the cell: it leaves the index and the use list and becomes
    // free. A cell not in use is left alone.
    void FreeChar(K3FontCatchStruct* cell);

    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }
    int GetSide() const { return m_nSide; }
    float GetRowPitch() const { return m_fRowPitch; }
    float GetColumnPitch() const { return m_fColumnPitch; }
    const K3FontCatchStruct* GetHead() const { return m_pHead; }
    const K3FontCatchStruct* GetTail() const { return m_pTail; }
    // The cells in use by ascending code; i below the count.
    const K3FontCatchStruct* GetIndexed(int i) const { return m_pIndex[size_t(i)]; }
    // Cell n of the grid (row n / side, column n % side), null without
    // cells.
    const K3FontCatchStruct* GetCell(int n) const { return m_pCells ? &m_pCells[size_t(n)] : nullptr; }

private:
    // Where the code is, or would be inserted, in the index.
    int Find(int32_t code) const;
    void Evict(K3FontCatchStruct* cell);
    void EvictToHalf();
    void MoveTowardHead(K3FontCatchStruct* cell);

    std::unique_ptr<K3FontCatchStruct[]> m_pCells;
    K3FontCatchStruct* m_pFree = nullptr;
    K3FontCatchStruct* m_pHead = nullptr;
    K3FontCatchStruct* m_pTail = nullptr;
    std::unique_ptr<K3FontCatchStruct*[]> m_pIndex;
    int m_nCount = 0;
    int m_nCapacity = 0;
    int m_nSide = 0;
    float m_fRowPitch = 0.0f;
    float m_fColumnPitch = 0.0f;
};
} // namespace k3d
