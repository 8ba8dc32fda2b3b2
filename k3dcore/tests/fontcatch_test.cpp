// The glyph cache alone: new characters at the tail, each lookup one place
// toward the head, the index sorted by signed codes, the eviction of a
// little more than the tail half, and cells freed one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "k3dfontcatch.h"

using k3d::K3FontCatch;
using k3d::K3FontCatchStruct;

namespace
{
// The codes from head to tail; the links are checked both ways, against the
// count, the index and the free list on the way.
std::vector<uint32_t> UseList(const K3FontCatch& c)
{
    std::vector<uint32_t> codes;
    const K3FontCatchStruct* last = nullptr;
    for (const K3FontCatchStruct* cell = c.GetHead(); cell; cell = cell->pNext)
    {
        EXPECT_EQ(cell->pPrev, last);
        codes.push_back(cell->dwChar);
        last = cell;
    }
    EXPECT_EQ(c.GetTail(), last);
    EXPECT_EQ(int(codes.size()), c.GetCount());
    for (int i = 0; i < c.GetCount(); ++i)
    {
        EXPECT_TRUE(std::find(codes.begin(), codes.end(), c.GetIndexed(i)->dwChar) != codes.end());
        if (i > 0)
        {
            EXPECT_LT(int32_t(c.GetIndexed(i - 1)->dwChar), int32_t(c.GetIndexed(i)->dwChar));
        }
    }
    return codes;
}

K3FontCatch& Fill(K3FontCatch& c, int side, const std::vector<uint32_t>& codes)
{
    c.InitObjects(side, 20.0f, 18.0f);
    EXPECT_TRUE(c.RestoreObjects());
    for (uint32_t code : codes)
    {
        K3FontCatchStruct* cell = nullptr;
        EXPECT_TRUE(c.GetChar(code, cell)) << code;
        EXPECT_NE(cell, nullptr);
    }
    return c;
}

bool Lookup(K3FontCatch& c, uint32_t code, K3FontCatchStruct** out = nullptr)
{
    K3FontCatchStruct* cell = nullptr;
    const bool fresh = c.GetChar(code, cell);
    if (out)
        *out = cell;
    return fresh;
}
} // namespace

TEST(FontCatch, CellsLieOnTheGridWithTwoPixelsBetweenThem)
{
    K3FontCatch c;
    c.InitObjects(3, 20.0f, 18.0f);
    EXPECT_EQ(c.GetCapacity(), 9);
    EXPECT_EQ(c.GetCell(0), nullptr);
    ASSERT_TRUE(c.RestoreObjects());
    for (int n = 0; n < 9; ++n)
    {
        const K3FontCatchStruct* cell = c.GetCell(n);
        EXPECT_EQ(cell->x, float(n % 3) * 18.0f + 1.0f) << n;
        EXPECT_EQ(cell->y, float(n / 3) * 20.0f + 1.0f) << n;
        EXPECT_EQ(cell->dwChar, 0u);
    }
    // the free list runs in cell order
    K3FontCatchStruct* first = nullptr;
    K3FontCatchStruct* second = nullptr;
    Lookup(c, 'a', &first);
    Lookup(c, 'b', &second);
    EXPECT_EQ(first, c.GetCell(0));
    EXPECT_EQ(second, c.GetCell(1));
    // restoring keeps the characters; deleting drops them
    ASSERT_TRUE(c.RestoreObjects());
    EXPECT_FALSE(Lookup(c, 'a'));
    c.DeleteObjects();
    EXPECT_EQ(c.GetCount(), 0);
    EXPECT_EQ(c.GetHead(), nullptr);
    ASSERT_TRUE(c.RestoreObjects());
    EXPECT_TRUE(Lookup(c, 'a'));
}

TEST(FontCatch, AFifthNewCharacterInFourCellsEvictsTheThreeTailCells)
{
    K3FontCatch c;
    Fill(c, 2, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(UseList(c), (std::vector<uint32_t>{'a', 'b', 'c', 'd'}));
    K3FontCatchStruct* cell = nullptr;
    EXPECT_TRUE(Lookup(c, 'e', &cell));
    EXPECT_EQ(c.GetCount(), 2);
    EXPECT_EQ(UseList(c), (std::vector<uint32_t>{'a', 'e'}));
    // it took the cell evicted last, b's
    EXPECT_EQ(cell, c.GetCell(1));
    EXPECT_EQ(cell->dwChar, uint32_t('e'));
    for (uint32_t gone : {'b', 'c', 'd'})
    {
        EXPECT_TRUE(Lookup(c, gone)) << char(gone);
        UseList(c);
    }
}

TEST(FontCatch, EachLookupMovesACharacterOnePlaceTowardTheHead)
{
    K3FontCatch c;
    Fill(c, 2, {'a', 'b', 'c', 'd'});
    struct Step
    {
        uint32_t code;
        std::vector<uint32_t> after;
    } steps[] = {
        {'d', {'a', 'b', 'd', 'c'}}, // the tail moves; its old predecessor is the tail
        {'d', {'a', 'd', 'b', 'c'}}, {'d', {'d', 'a', 'b', 'c'}}, // the predecessor was the head
        {'d', {'d', 'a', 'b', 'c'}},                              // at the head it stays
        {'b', {'d', 'b', 'a', 'c'}},
    };
    for (const Step& s : steps)
    {
        EXPECT_FALSE(Lookup(c, s.code));
        EXPECT_EQ(UseList(c), s.after) << char(s.code);
    }
    // the characters in use stay; a new one evicts from the new tail
    EXPECT_TRUE(Lookup(c, 'e'));
    EXPECT_EQ(UseList(c), (std::vector<uint32_t>{'d', 'e'}));
}

TEST(FontCatch, TheIndexSortsCodesAsSignedValues)
{
    const std::vector<uint32_t> sorted = {0x80000000u, 0xFFFFFFFFu, 0u, 5u, 0xB9FAu, 0x7FFFFFFFu};
    const std::vector<std::vector<uint32_t>> orders = {
        sorted,
        {0x7FFFFFFFu, 0xB9FAu, 5u, 0u, 0xFFFFFFFFu, 0x80000000u},
        {5u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0u, 0x80000000u, 0xB9FAu},
    };
    for (const auto& order : orders)
    {
        K3FontCatch c;
        Fill(c, 3, order);
        ASSERT_EQ(c.GetCount(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(c.GetIndexed(i)->dwChar, sorted[size_t(i)]) << i;
        for (uint32_t code : order)
            EXPECT_FALSE(Lookup(c, code)) << std::hex << code;
        UseList(c);
    }
}

TEST(FontCatch, FreeExtraOnAFullCacheLeavesFewerThanHalfFromTheHead)
{
    struct Case
    {
        int side;
        int left;
    } cases[] = {{2, 1}, {3, 3}, {4, 7}, {5, 11}};
    for (const Case& k : cases)
    {
        const int capacity = k.side * k.side;
        std::vector<uint32_t> codes;
        for (int i = 0; i < capacity; ++i)
            codes.push_back(uint32_t(0x4E00 + i));
        K3FontCatch c;
        Fill(c, k.side, codes);
        // not full: nothing goes
        K3FontCatchStruct* cell = nullptr;
        Lookup(c, codes.back(), &cell);
        c.FreeChar(cell);
        c.FreeExtra();
        EXPECT_EQ(c.GetCount(), capacity - 1);
        EXPECT_TRUE(Lookup(c, codes.back()));
        c.FreeExtra();
        EXPECT_EQ(c.GetCount(), k.left) << k.side;
        EXPECT_LT(c.GetCount(), capacity / 2);
        const std::vector<uint32_t> kept(codes.begin(), codes.begin() + k.left);
        EXPECT_EQ(UseList(c), kept);
    }
}

TEST(FontCatch, AFreedCellIsDrawnAgainAtItsNextUse)
{
    K3FontCatch c;
    Fill(c, 3, {'a', 'b', 'c'});
    K3FontCatchStruct* b = nullptr;
    ASSERT_FALSE(Lookup(c, 'b', &b));
    c.FreeChar(b);
    EXPECT_EQ(UseList(c), (std::vector<uint32_t>{'a', 'c'}));
    // a second free, a free cell and a foreign one change nothing
    c.FreeChar(b);
    K3FontCatchStruct stranger;
    stranger.dwChar = 'a';
    c.FreeChar(&stranger);
    c.FreeChar(nullptr);
    EXPECT_EQ(c.GetCount(), 2);
    K3FontCatchStruct* again = nullptr;
    EXPECT_TRUE(Lookup(c, 'b', &again));
    EXPECT_EQ(again, b);
    EXPECT_EQ(UseList(c), (std::vector<uint32_t>{'a', 'c', 'b'}));
}

// Whatever the grid, a lookup ends: one cell is emptied and reused, no cell
// answers none.
TEST(FontCatch, TinyGridsStillEndEveryLookup)
{
    K3FontCatch one;
    Fill(one, 1, {'a'});
    EXPECT_TRUE(Lookup(one, 'b'));
    EXPECT_EQ(UseList(one), (std::vector<uint32_t>{'b'}));
    EXPECT_FALSE(Lookup(one, 'b'));

    K3FontCatch none;
    none.InitObjects(0, 20.0f, 18.0f);
    EXPECT_TRUE(none.RestoreObjects());
    K3FontCatchStruct* cell = reinterpret_cast<K3FontCatchStruct*>(1);
    EXPECT_FALSE(none.GetChar('a', cell));
    EXPECT_EQ(cell, nullptr);
    none.FreeExtra();

    K3FontCatch unprepared;
    unprepared.InitObjects(2, 20.0f, 18.0f);
    EXPECT_FALSE(unprepared.GetChar('a', cell));
    EXPECT_EQ(cell, nullptr);
}
