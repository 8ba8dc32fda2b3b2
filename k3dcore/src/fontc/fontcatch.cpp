// The glyph cache: the free list, the use list with its move toward the
// head, the sorted index and the eviction from the tail.
#include <new>

#include "k3dfontcatch.h"

namespace k3d
{
K3FontCatch::~K3FontCatch() = default;

void K3FontCatch::InitObjects(int side, float rowPitch, float columnPitch)
{
    // The old cells go first, because their coordinates belong to the old grid. Nothing is
    // allocated here; the cache stays empty until RestoreObjects.
    DeleteObjects();
    m_nSide = side > 0 ? side : 0;
    m_nCapacity = m_nSide * m_nSide;
    m_fRowPitch = rowPitch;
    m_fColumnPitch = columnPitch;
}

bool K3FontCatch::RestoreObjects()
{
    if (m_pCells)
        return true;
    m_nCount = 0;
    m_pHead = m_pTail = m_pFree = nullptr;
    // An empty grid counts as restored, but has no cells; GetChar then answers false with a null
    // cell.
    if (m_nCapacity == 0)
        return true;
    m_pCells.reset(new (std::nothrow) K3FontCatchStruct[size_t(m_nCapacity)]);
    m_pIndex.reset(new (std::nothrow) K3FontCatchStruct*[size_t(m_nCapacity)]);
    // Both arrays or neither: the other methods test only m_pCells and then use the index as well.
    if (!m_pCells || !m_pIndex)
    {
        m_pCells.reset();
        m_pIndex.reset();
        return false;
    }
    for (int n = 0; n < m_nCapacity; ++n)
    {
        K3FontCatchStruct& cell = m_pCells[size_t(n)];
        cell.pNext = n + 1 < m_nCapacity ? &m_pCells[size_t(n) + 1] : nullptr;
        cell.pPrev = nullptr;
        // Cells are numbered row by row: with side 4, cell 6 is column 2 of row 1, so x is two
        // column pitches plus 1 and y one row pitch plus 1.
        cell.x = float(n % m_nSide) * m_fColumnPitch + 1.0f;
        cell.y = float(n / m_nSide) * m_fRowPitch + 1.0f;
        cell.dwChar = 0;
        cell.fAdvance = 0.0f;
    }
    m_pFree = &m_pCells[0];
    return true;
}

void K3FontCatch::DeleteObjects()
{
    m_pCells.reset();
    m_pIndex.reset();
    m_pFree = m_pHead = m_pTail = nullptr;
    m_nCount = 0;
}

// Gives the first place whose code is not smaller. With codes 10, 20, 30, Find(20) is 1, Find(25)
// is 2 and Find(40) is 3, past the end, so callers must check both the bound and the cell found.
int K3FontCatch::Find(int32_t code) const
{
    int low = 0, high = m_nCount;
    while (low < high)
    {
        const int mid = low + (high - low) / 2;
        if (int32_t(m_pIndex[size_t(mid)]->dwChar) < code)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Swaps the cell with its predecessor in the use list.
void K3FontCatch::MoveTowardHead(K3FontCatchStruct* cell)
{
    // One step per hit: a, b, c becomes a, c, b when c is used. Glyphs in frequent use drift away
    // from the tail, where eviction starts.
    K3FontCatchStruct* before = cell->pPrev;
    if (!before)
        return;
    K3FontCatchStruct* first = before->pPrev;
    K3FontCatchStruct* after = cell->pNext;
    if (first)
        first->pNext = cell;
    else
        m_pHead = cell;
    cell->pPrev = first;
    cell->pNext = before;
    before->pPrev = cell;
    before->pNext = after;
    if (after)
        after->pPrev = before;
    else
        m_pTail = before;
}

void K3FontCatch::Evict(K3FontCatchStruct* cell)
{
    const int at = Find(int32_t(cell->dwChar));
    // A freed cell keeps its old code, so the pointer is compared as well; evicting a free cell
    // again changes nothing.
    if (at >= m_nCount || m_pIndex[size_t(at)] != cell)
        return;
    for (int i = at; i + 1 < m_nCount; ++i)
        m_pIndex[size_t(i)] = m_pIndex[size_t(i) + 1];
    if (cell->pPrev)
        cell->pPrev->pNext = cell->pNext;
    else
        m_pHead = cell->pNext;
    if (cell->pNext)
        cell->pNext->pPrev = cell->pPrev;
    else
        m_pTail = cell->pPrev;
    cell->pPrev = nullptr;
    cell->pNext = m_pFree;
    m_pFree = cell;
    --m_nCount;
}

// Stops below half: a full cache of 16 goes down to 7. Freeing many cells at once keeps evictions
// rare.
void K3FontCatch::EvictToHalf()
{
    // The tail test ends the walk for any capacity.
    while (m_pTail && m_nCount >= m_nCapacity / 2)
        Evict(m_pTail);
}

void K3FontCatch::FreeExtra()
{
    if (m_nCapacity > 0 && m_nCount >= m_nCapacity)
        EvictToHalf();
}

bool K3FontCatch::WouldEvict(unsigned int code) const
{
    // Mirrors the tests in GetChar without changing the use order.
    if (!m_pCells || m_pFree || m_nCount < m_nCapacity)
        return false;
    const int at = Find(int32_t(code));
    return !(at < m_nCount && m_pIndex[size_t(at)]->dwChar == code);
}

void K3FontCatch::FreeChar(K3FontCatchStruct* cell)
{
    if (cell && m_pCells && cell >= &m_pCells[0] && cell < &m_pCells[0] + m_nCapacity)
        Evict(cell);
}

bool K3FontCatch::GetChar(unsigned int code, K3FontCatchStruct*& cell)
{
    // True means a new cell whose glyph and advance the caller must still supply. False means a
    // hit, or no cell at all if the pointer is null.
    cell = nullptr;
    if (!m_pCells)
        return false;
    const int at = Find(int32_t(code));
    if (at < m_nCount && m_pIndex[size_t(at)]->dwChar == code)
    {
        cell = m_pIndex[size_t(at)];
        MoveTowardHead(cell);
        return false;
    }
    if (!m_pFree && m_nCount >= m_nCapacity)
        EvictToHalf();
    if (!m_pFree)
        return false;
    cell = m_pFree;
    m_pFree = cell->pNext;
    cell->dwChar = code;
    // The evictions above moved the place.
    const int place = Find(int32_t(code));
    for (int i = m_nCount; i > place; --i)
        m_pIndex[size_t(i)] = m_pIndex[size_t(i) - 1];
    m_pIndex[size_t(place)] = cell;
    cell->pNext = nullptr;
    // A new glyph enters at the tail, so it is among the first to be evicted until hits move it
    // up.
    cell->pPrev = m_pTail;
    if (m_pTail)
        m_pTail->pNext = cell;
    else
        m_pHead = cell;
    m_pTail = cell;
    ++m_nCount;
    return true;
}
} // namespace k3d
