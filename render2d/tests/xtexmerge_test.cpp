// The atlas cell allocator: placements, run values, refusals, and a seeded
// random fill checked cell by cell after every placement.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "xtexmerge.h"

namespace
{
// The top-left cell of a placed block, or (-1, -1) when the allocator refused it.
struct Pos
{
    int x, y;
};

// Starts both outputs at -7, so a successful add that failed to write them would show up as a
// position no test expects.
Pos place(xTexMerge& m, int w, int h)
{
    int x = -7, y = -7;
    if (!m.add(w, h, &x, &y))
        return {-1, -1};
    return {x, y};
}

// Recomputes every run of the grid from the used flags alone and compares.
::testing::AssertionResult runsAreRight(const xTexMerge& m)
{
    const int W = m.width(), H = m.height();
    for (int y = 0; y < H; ++y)
    {
        int freeCount = 0;
        for (int x = 0; x < W; ++x)
        {
            const auto& c = m.cell(x, y);
            // Only the low byte of used marks a cell as taken. Taken cells are skipped because
            // their right and down hold the block's size, not a free run.
            if (c.used & 0xFF)
                continue;
            ++freeCount;
            // A run counts its own cell, so a free cell has at least 1 in each direction and the
            // last free cell before a block or the edge has exactly 1.
            int right = 0;
            while (x + right < W && !(m.cell(x + right, y).used & 0xFF))
                ++right;
            int down = 0;
            while (y + down < H && !(m.cell(x, y + down).used & 0xFF))
                ++down;
            if (c.right != right || c.down != down)
                return ::testing::AssertionFailure() << "cell " << x << "," << y << " runs " << c.right << "/"
                                                     << c.down << " expected " << right << "/" << down;
        }
        if (m.rowFree(y) != freeCount)
            return ::testing::AssertionFailure() << "row " << y << " free " << m.rowFree(y) << " expected "
                                                 << freeCount;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(xTexMerge, PlacesFirstFitTopRowFirst)
{
    xTexMerge m;
    m.init(128, 128);
    struct Case
    {
        int w, h, x, y;
    } cases[] = {
        {1, 1, 0, 0},
        {1, 1, 1, 0},
        {128, 1, 0, 1}, // row 0 has only 126 free cells
        {126, 1, 2, 0}, // the rest of row 0
        {3, 3, 0, 2},
    };
    uint32_t count = 0;
    // The grid is kept between cases, so their order matters: two single cells leave 126 free in
    // row 0, the 128-wide block takes row 1, the 126-wide one fills row 0 from x = 2, and the 3 x
    // 3 block finds its first room in row 2.
    for (const Case& c : cases)
    {
        const Pos p = place(m, c.w, c.h);
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(m.placedBlocks(), ++count);
        EXPECT_TRUE(runsAreRight(m));
    }
}

TEST(xTexMerge, SkipsRowsWithTooFewFreeCells)
{
    xTexMerge m;
    m.init(16, 16);
    // rows 0 ... 9 keep 2 free cells each
    for (int y = 0; y < 10; ++y)
        ASSERT_EQ(place(m, 14, 1).y, y);
    EXPECT_EQ(m.rowFree(3), 2);
    // Three cells cannot fit in the 2 left in each of rows 0 to 9, so the first empty row takes
    // the block.
    const Pos p = place(m, 3, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 10);
    EXPECT_TRUE(runsAreRight(m));
}

TEST(xTexMerge, RunsLeftOfAndAboveABlockCountDown)
{
    xTexMerge m;
    m.init(128, 128);
    Pos a = place(m, 5, 1);
    EXPECT_EQ(a.x, 0);
    Pos b = place(m, 3, 2);
    EXPECT_EQ(b.x, 5);
    EXPECT_EQ(b.y, 0);
    for (int x = 0; x < 5; ++x)
    {
        // The second block covers x = 5 to 7 in rows 0 and 1, so the free cells left of it in row
        // 1 count 5, 4, 3, 2, 1.
        EXPECT_EQ(m.cell(x, 1).right, 5 - x) << x;
        EXPECT_EQ(m.cell(x, 0).used & 0xFF, 1) << x;
        // Inside a block every cell carries the full block size, here 5 x 1, instead of counting
        // down.
        EXPECT_EQ(m.cell(x, 0).right, 5) << x;
        EXPECT_EQ(m.cell(x, 0).down, 1) << x;
    }
    // a block lower down: the free cells above it count down to 1
    xTexMerge n;
    n.init(8, 8);
    n.Occupy(2, 5, 2, 1);
    for (int y = 0; y < 5; ++y)
    {
        EXPECT_EQ(n.cell(2, y).down, 5 - y) << y;
        EXPECT_EQ(n.cell(3, y).down, 5 - y) << y;
        // Column 1 lies beside the block, so its runs still reach the bottom edge.
        EXPECT_EQ(n.cell(1, y).down, 8 - y) << y;
    }
    EXPECT_TRUE(runsAreRight(n));
}

TEST(xTexMerge, TriesOnlyTheStartOfAFreeRun)
{
    xTexMerge m;
    m.init(8, 4);
    // cell (0, 1) is used: the run starting at (0, 0) has only 1 cell below
    // it, while (1 ... 7, 0) would have 4
    ASSERT_TRUE(m.Occupy(0, 1, 1, 1));
    const Pos p = place(m, 2, 2);
    EXPECT_EQ(p.x, 1); // row 1's run starts at 1 and has room
    EXPECT_EQ(p.y, 1);

    // nowhere a run start with room: refused with the dump and the message
    // (a 2 x 2 block would fit at (1, 0), inside row 0's run)
    xTexMerge r;
    r.init(4, 3);
    ASSERT_TRUE(r.Occupy(0, 1, 1, 1));
    ASSERT_TRUE(r.Occupy(0, 2, 4, 1));
    // Taken before the refused add, which must print this same dump ahead of its message.
    const std::string dump = r.DumpRuns(false);
    testing::internal::CaptureStdout();
    int x = 9, y = 9;
    // Row 0's run starts at (0, 0) and row 1's at (1, 1), and each has only one free cell
    // downwards.
    EXPECT_EQ(r.add(2, 2, &x, &y), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dump + "\r\nadd err tex w=2 h=2\r\n");
    EXPECT_EQ(x, 9);
    EXPECT_EQ(r.placedBlocks(), 0u);
}

TEST(xTexMerge, DumpShowsRowsCountsAndLastDigits)
{
    xTexMerge m;
    m.init(12, 2);
    place(m, 1, 1);
    // The used cell prints as a blank, and longer runs show only their last digit: 11 as 1, 10 as
    // 0.
    EXPECT_EQ(m.DumpRuns(false), "\r\n  0: 11  10987654321\r\n  1: 12 210987654321");
    EXPECT_EQ(m.DumpRuns(true), "\r\n  0: 11  22222222222\r\n  1: 12 111111111111");
}

TEST(xTexMerge, ResetStartsOverAndClearsTheCount)
{
    xTexMerge m;
    m.init(128, 128);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(m.add(3, 2, nullptr, nullptr), 1);
    // 300 placements take the count past what a single byte could hold.
    EXPECT_EQ(m.placedBlocks(), 300u);
    m.Reset();
    EXPECT_EQ(m.placedBlocks(), 0u);
    const Pos p = place(m, 4, 4);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(m.placedBlocks(), 1u);
}

TEST(xTexMerge, ACorruptPlacementIsRefusedAndChangesNothing)
{
    xTexMerge m;
    m.init(8, 8);
    ASSERT_TRUE(m.Occupy(2, 2, 2, 2));
    const std::string before = m.DumpRuns(false) + m.DumpRuns(true);
    testing::internal::CaptureStdout();
    // Both blocks would claim cell (3, 3).
    EXPECT_FALSE(m.Occupy(3, 3, 2, 2)); // overlaps
    EXPECT_FALSE(m.Occupy(7, 0, 2, 1)); // leaves the grid
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(m.DumpRuns(true)), std::string::npos);
    EXPECT_EQ(m.DumpRuns(false) + m.DumpRuns(true), before);
    EXPECT_TRUE(runsAreRight(m));
}

TEST(xTexMerge, SeededRandomFillNeverOverlapsAndKeepsRunsRight)
{
    // The fixed seed repeats the same sizes on one standard library, but the distribution's
    // mapping may differ on another, so the checks below use bounds, not exact counts.
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> size(1, 9);
    xTexMerge m;
    m.init(64, 64);
    // A record kept apart from the allocator's own flags, one entry per cell at y * 64 + x, with
    // -1 for free.
    std::vector<int> owner(64 * 64, -1);
    for (int round = 0; round < 2; ++round)
    {
        int placed = 0, refused = 0;
        // Each refused add prints a dump, which would flood the test output.
        testing::internal::CaptureStdout();
        for (int i = 0; i < 600; ++i)
        {
            const int w = size(rng), h = size(rng);
            int x, y;
            if (!m.add(w, h, &x, &y))
            {
                ++refused;
                continue;
            }
            for (int yy = y; yy < y + h; ++yy)
                for (int xx = x; xx < x + w; ++xx)
                {
                    ASSERT_EQ(owner[size_t(yy * 64 + xx)], -1) << "overlap at " << xx << "," << yy;
                    owner[size_t(yy * 64 + xx)] = i;
                    ASSERT_EQ(m.cell(xx, yy).used & 0xFF, 1);
                }
            ++placed;
            ASSERT_TRUE(runsAreRight(m)) << "after block " << i;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_GT(placed, 50);
        // Blocks average 25 cells, so 600 of them ask for about 15000 where the grid has 4096.
        EXPECT_GT(refused, 0);
        EXPECT_EQ(m.placedBlocks(), uint32_t(placed));
        m.Reset();
        // The record must be emptied together with the grid, or the second round would report
        // overlaps with blocks of the first.
        std::fill(owner.begin(), owner.end(), -1);
    }
}
