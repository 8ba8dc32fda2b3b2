// The environment collision grid over a test collision source made of
// boxes: the encoding each kind of block gets, the cell and point queries at
// the edges of the grid, the layout Init makes and the sizes it refuses, and
// the cell line walk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "envgrid/getenvinfo.h"
#include "physscenequery.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "npctexts.h"

namespace
{
using V = D3DXVECTOR3;

// Static collision as boxes; a query box touches a box only when they
// overlap with some volume, so cells sharing a face stay apart.
struct BoxWorld : IGridWorld
{
    // The comparisons are strict on both sides. A query from 0 to 1 against a box from 1 to 2
    // fails on 1 < 1, so a blocked cell never spreads into its neighbours.
    bool TestBox(const V& min, const V& max) override
    {
        // Counted before the search, so misses count too; the tests use it to see how much
        // sampling Calc did.
        ++queries;
        for (const auto& [lo, hi] : boxes)
            if (min.x < hi.x && lo.x < max.x && min.y < hi.y && lo.y < max.y && min.z < hi.z && lo.z < max.z)
                return true;
        return false;
    }
    // Gives the bounds the test has set. They aren't worked out from the boxes, so a test can
    // place boxes beyond the grid or hand over bounds that make no sense.
    void GetBounds(V& min, V& max) override
    {
        min = boundsMin;
        max = boundsMax;
    }
    // One cell of edge c at cell (x, y, z) from the origin.
    void Cell(int x, int y, int z, float c = 1.0f)
    {
        boxes.push_back({V(x * c, y * c, z * c), V((x + 1) * c, (y + 1) * c, (z + 1) * c)});
    }

    std::vector<std::pair<V, V>> boxes;
    V boundsMin{0, 0, 0};
    V boundsMax{16, 16, 16};
    int queries = 0;
};

struct GridTest : ::testing::Test
{
    // The texts must be loaded before a test compares a refusal's box with NpcMindText(11).
    void SetUp() override
    {
        ASSERT_TRUE(LoadNpcMindTexts());
    }

    // One block of n cells of edge 1 over the world, built.
    void Build(int n = 16)
    {
        world.boundsMax = V(float(n), float(n), float(n));
        grid.SetWorld(&world);
        // A failed assertion here only leaves Build, not the calling test, which then goes on with
        // a grid that was never built.
        ASSERT_GT(grid.Init(float(n), n), 0);
        // Only the queries Calc makes are to be counted, so the counter starts after Init.
        world.queries = 0;
        grid.Calc();
    }

    NpcHooks hooks;
    BoxWorld world;
    // Declared after the world it points to, so it is destroyed first and its pointer never
    // outlives the world.
    GetEnvInfo grid;
};

// Each case fills one block of 16 cells an edge, then checks which encoding Calc chose and that
// every cell still answers as the case's own formula says.
TEST_F(GridTest, EachKindOfBlockTakesItsEncoding)
{
    const struct
    {
        const char* what;
        std::function<void(BoxWorld&)> fill;
        int32_t kind;
        // The expected answer for a cell, written apart from the boxes so that a mistake in either
        // one shows as a mismatch.
        std::function<bool(int, int, int)> blocked;
    } cases[] = {
        {"nothing", [](BoxWorld&) {}, 1, [](int, int, int) { return false; }},
        {"solid",
         [](BoxWorld& w) {
             w.boxes.push_back({V(-1, -1, -1), V(17, 17, 17)});
         },
         1, [](int, int, int) { return true; }},
        {"floor at varying heights",
         [](BoxWorld& w)
         {
             for (int x = 0; x < 16; ++x)
                 for (int z = 0; z < 16; ++z)
                     w.Cell(x, (x * 3 + z) % 16, z);
         },
         13, [](int x, int y, int z) { return y == (x * 3 + z) % 16; }},
        {"floor at y 0",
         [](BoxWorld& w) {
             w.boxes.push_back({V(0, 0, 0), V(16, 1, 16)});
         },
         13, [](int, int y, int) { return y == 0; }},
        {"ceiling with one free layer",
         [](BoxWorld& w)
         {
             // The two slabs leave only y 7 free. This is the reverse of a floor, one free cell a
             // column in place of one blocked, and the same encoding must take it.
             w.boxes.push_back({V(0, 0, 0), V(16, 7, 16)});
             w.boxes.push_back({V(0, 8, 0), V(16, 16, 16)});
         },
         13, [](int, int y, int) { return y != 7; }},
        {"one column with two blocked cells",
         [](BoxWorld& w)
         {
             w.boxes.push_back({V(0, 0, 0), V(16, 1, 16)});
             // Column x 5, z 2 now has blocked cells at y 0 and y 9. One height can't describe it,
             // so the whole block falls back to the raw copy.
             w.Cell(5, 9, 2);
         },
         0, [](int x, int y, int z) { return y == 0 || (x == 5 && y == 9 && z == 2); }},
        {"a single-blocked and a single-free column",
         [](BoxWorld& w)
         {
             w.boxes.push_back({V(0, 0, 0), V(16, 1, 16)});
             w.boxes.push_back({V(3, 1, 3), V(4, 16, 4)});
         },
         0, [](int x, int y, int z) { return y == 0 || (x == 3 && z == 3); }},
        {"walls in runs along y",
         [](BoxWorld& w)
         {
             // Columns at x 0 and 1 are blocked up to y 11 and the others up to y 3. Runs could
             // describe this, but the raw copy is smaller at this block size and wins.
             w.boxes.push_back({V(0, 0, 0), V(16, 4, 16)});
             w.boxes.push_back({V(0, 4, 0), V(2, 12, 16)});
         },
         0, [](int x, int y, int) { return y < 4 || (x < 2 && y < 12); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh world and grid for each case, so no boxes or blocks carry over.
        BoxWorld one;
        c.fill(one);
        GetEnvInfo g;
        g.SetWorld(&one);
        ASSERT_GT(g.Init(16, 16), 0);
        EXPECT_GT(g.Calc(), 0);
        ASSERT_TRUE(g.IsValid());
        EXPECT_EQ(g.GetCellKind(0, 0, 0), c.kind);
        // Mismatches are added up over all 4096 cells, so a broken encoding reports one number and
        // not thousands of failures.
        int wrong = 0;
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y)
                for (int z = 0; z < 16; ++z)
                    wrong += g.IsBlockedCell(x, y, z) != c.blocked(x, y, z);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GridTest, AnEmptyBlockIsOneQuery)
{
    Build();
    // The whole block is queried first, and an empty answer settles it: none of the 4096 cells is
    // sampled.
    EXPECT_EQ(world.queries, 1);
    // The cast checks the class that was really built, and gives access to its stored value.
    const auto* uniform = dynamic_cast<const CompressedGrid1*>(grid.Block(0, 0, 0));
    ASSERT_NE(uniform, nullptr);
    EXPECT_EQ(uniform->value, 0);
    EXPECT_EQ(grid.TotalSize(), 1);
}

TEST_F(GridTest, AOneCellFloorIsALayerOf256AgainstARawCopyOf784)
{
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z)
            world.Cell(x, (x + 2 * z) % 5, z);
    Build();
    const auto* layer = dynamic_cast<const CompressedGridLayerY*>(grid.Block(0, 0, 0));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->polarity, 1);
    EXPECT_EQ(layer->byteMode, 1);
    // One byte for each of the 16 * 16 columns.
    EXPECT_EQ(grid.TotalSize(), 256);

    // Samples the same world into a raw grid, so that encodings Calc didn't choose can be tried on
    // the same data.
    RawGrid raw;
    raw.SetWorld(&world);
    ASSERT_TRUE(raw.SetRegion(V(0, 0, 0), V(16, 16, 16), 16));
    raw.Sample();
    const struct
    {
        int32_t index;
        bool encodes;
        int32_t size;
    } sizes[] = {{0, true, 784}, {1, false, -1}, {2, false, -1}, {10, false, -1}, {13, true, 256}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(s.index);
        CompressedGrid* candidate = GridCompFactory::CreateComGrid(s.index);
        ASSERT_NE(candidate, nullptr);
        // Set again for each candidate; an encoding that refuses must leave it at -1.
        int32_t size = -1;
        EXPECT_EQ(candidate->Compress(raw, &size), s.encodes);
        EXPECT_EQ(size, s.size);
        delete candidate;
    }
    // Runs along y cost 24 a column before a single run byte, so at 16
    // cells a block they never undercut the raw copy.
    CompressedGrid3 runs;
    int32_t size = -1;
    ASSERT_TRUE(runs.Compress(raw, &size));
    // The least possible is 16 * 16 * 24 = 6144 bytes, well over the 784 of the raw copy.
    EXPECT_GE(size, 16 * 16 * 24);
    EXPECT_GT(size, 784);
    // Only the slice z 7 is compared, where the floor formula's 2 * z is 14; at x 0 the blocked
    // cell is y 14 % 5 = 4.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(runs.IsBlocked(x, y, 7), y == (x + 14) % 5) << x << "," << y;
    EXPECT_FALSE(runs.IsBlocked(0, 16, 0)) << "past the column";
}

TEST_F(GridTest, TheFactoryKnowsSixteenIndicesAndFiveIdentifiers)
{
    // Runs one step past both ends, so -1 and 16 must give null.
    for (int32_t i = -1; i <= 16; ++i)
    {
        CompressedGrid* g = GridCompFactory::CreateComGrid(i);
        EXPECT_EQ(g != nullptr, i >= 0 && i < 16) << i;
        delete g;
    }
    const struct
    {
        uint64_t id;
        // The type expected from the identifier, with -1 for no grid at all. Zero and a known
        // identifier with one bit flipped must both be unknown.
        int32_t type;
    } ids[] = {{kGridIdRaw, 0},      {kGridIdUniform, 1}, {kGridIdRuns, 3},
               {kGridIdHeightY, 10}, {kGridIdLayerY, 13}, {0, -1},
               {kGridIdRaw ^ 1, -1}, {0x0FA3EC49ull, -1}};
    for (const auto& c : ids)
    {
        CompressedGrid* g = GridCompFactory::CreateByGUID(c.id);
        EXPECT_EQ(g ? g->GetType() : -1, c.type) << std::hex << c.id;
        delete g;
    }
    // A placeholder never encodes and answers every cell free.
    CompressedGrid* placeholder = GridCompFactory::CreateComGrid(2);
    RawGrid raw;
    raw.SetRegion(V(0, 0, 0), V(4, 4, 4), 4);
    int32_t size = -1;
    EXPECT_FALSE(placeholder->Compress(raw, &size));
    EXPECT_EQ(size, -1);
    EXPECT_FALSE(placeholder->IsBlocked(0, 0, 0));
    delete placeholder;
}

TEST_F(GridTest, PointsAndCellsOutsideTheGridAreBlocked)
{
    // Two blocks along x, both free inside.
    world.boundsMax = V(32, 16, 16);
    grid.SetWorld(&world);
    // An extent of 32 at block size 16 makes two blocks, so x 31 is the last cell inside and 32
    // the first outside.
    ASSERT_GT(grid.Init(16, 16), 0);
    grid.Calc();
    const struct
    {
        int x, y, z;
        bool blocked;
        int32_t kind;
    } cells[] = {
        {0, 0, 0, false, 1},         {31, 15, 15, false, 1},
        {-1, 0, 0, true, -1},        {0, -1, 0, true, -1},
        {0, 0, -1, true, -1},        {32, 0, 0, true, -1},
        {0, 16, 0, true, -1},        {0, 0, 16, true, -1},
        {INT32_MIN, 0, 0, true, -1}, {INT32_MAX, INT32_MAX, INT32_MAX, true, -1},
    };
    for (const auto& c : cells)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_EQ(grid.IsBlockedCell(c.x, c.y, c.z), c.blocked);
        EXPECT_EQ(grid.GetCellKind(c.x, c.y, c.z), c.kind);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Coordinates are cut towards zero, so a point less than one cell below the corner still
    // counts as cell 0: -0.5 and -0.9 are free, while -1.1 and -1.5 reach cell -1 and are blocked.
    // At the upper end 31.9 is inside and 32.0 is not.
    const struct
    {
        V p;
        bool blocked;
    } points[] = {
        {V(0.5f, 0.5f, 0.5f), false}, {V(-0.5f, 0.5f, 0.5f), false}, {V(0.5f, -0.9f, 0.5f), false},
        {V(-1.5f, 0.5f, 0.5f), true}, {V(0.5f, -1.1f, 0.5f), true},  {V(31.9f, 15.9f, 15.9f), false},
        {V(32.0f, 0.5f, 0.5f), true}, {V(0.5f, 16.0f, 0.5f), true},  {V(nan, 0.5f, 0.5f), true},
        {V(0.5f, inf, 0.5f), true},   {V(-inf, 0.5f, 0.5f), true},   {V(1e30f, 0.5f, 0.5f), true},
    };
    for (const auto& c : points)
    {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
        EXPECT_EQ(grid.IsBlocked(c.p), c.blocked);
    }
    int32_t x, y, z;
    grid.WorldToCell(V(-0.5f, 3.5f, 15.99f), x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(z, 15);
    // The cell numbers for NaN and huge values aren't fixed here, only that each falls outside the
    // grid. Every axis is tried with the others at 0, so one bad axis can't hide another.
    grid.WorldToCell(V(nan, -1e30f, 1e30f), x, y, z);
    EXPECT_TRUE(grid.IsBlockedCell(x, 0, 0));
    EXPECT_TRUE(grid.IsBlockedCell(0, y, 0));
    EXPECT_TRUE(grid.IsBlockedCell(0, 0, z));
    V lo, hi;
    // The low corner is moved in by a tenth of the cell and the high corner is not, so cell 2
    // gives 2.1 to 3.0.
    grid.CellToBox(2, 3, 4, lo, hi);
    EXPECT_FLOAT_EQ(lo.x, 2.1f);
    EXPECT_FLOAT_EQ(lo.y, 3.1f);
    EXPECT_FLOAT_EQ(lo.z, 4.1f);
    EXPECT_FLOAT_EQ(hi.x, 3.0f);
    EXPECT_FLOAT_EQ(hi.y, 4.0f);
    EXPECT_FLOAT_EQ(hi.z, 5.0f);
}

TEST_F(GridTest, BlocksFarFromTheOriginStillTakeEncodings)
{
    // Near 100,000 floats step by 1/128, so a block of edge 12.7 there
    // has extents that differ by a step: it is still a cube.
    const float B = 12.7f;
    const V o(99990.3f, -40000.7f, 123456.7f);
    world.boundsMin = o;
    world.boundsMax = V(o.x + 4 * B, o.y + B, o.z + 3 * B);
    // The slab is 0.5 thick and a cell's edge is 12.7 / 16, about 0.79, so it reaches only the
    // cells at y 0.
    world.boxes.push_back({o, V(o.x + 4 * B, o.y + 0.5f, o.z + 3 * B)});
    grid.SetWorld(&world);
    ASSERT_GT(grid.Init(B, 16), 0);
    EXPECT_GT(grid.Calc(), 0);
    // Steps of 16 cells land on the first cell of each of the 4 by 3 blocks.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(grid.GetCellKind(i * 16, 0, k * 16), 13) << i << "," << k;
    // Cell x 20 lies in the second block along x and z 40 in the third along z, so the lookup is
    // tested away from the first block.
    EXPECT_TRUE(grid.IsBlockedCell(20, 0, 40));
    EXPECT_FALSE(grid.IsBlockedCell(20, 1, 40));
}

TEST_F(GridTest, InitRoundsTheExtentToBlocks)
{
    const struct
    {
        float extent;
        int32_t count;
    } cases[] = {{2.4f * 16, 2}, {2.5f * 16, 3}, {0.5f * 16, 1}, {16, 1}, {2.49f * 16, 2}};
    grid.SetWorld(&world);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extent);
        world.boundsMin = V(-5, 10, 0);
        world.boundsMax = V(-5 + c.extent, 26, 16);
        const int32_t bytes = grid.Init(16, 16);
        EXPECT_EQ(grid.BlockCountX(), c.count);
        EXPECT_EQ(grid.BlockCountY(), 1);
        EXPECT_EQ(grid.BlockCountZ(), 1);
        // With one block along y and z this comes to 24 bytes a block, so three blocks give 24 +
        // 48 = 72.
        EXPECT_EQ(bytes, c.count * 8 + (c.count + c.count) * 8);
        EXPECT_FLOAT_EQ(grid.CellSize(), 1.0f);
        EXPECT_EQ(grid.MinCorner().x, -5.0f);
        // Laid out but not built: every cell counts as blocked.
        EXPECT_TRUE(grid.IsBlockedCell(0, 0, 0));
        EXPECT_EQ(grid.GetCellKind(0, 0, 0), -1);
    }
}

TEST_F(GridTest, InitRefusesBadSizesAndBoundsAndChangesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    world.boundsMax = V(32, 16, 16);
    grid.SetWorld(&world);
    ASSERT_GT(grid.Init(16, 16), 0);
    // The grid is built before the refusals start, so the checks after each case can show that the
    // old layout and its blocks survived.
    grid.Calc();
    // Kept in a string that outlives the table, because the rows hold only pointers to its
    // characters.
    const std::string eleven = NpcMindText(11);
    ASSERT_FALSE(eleven.empty());
    // The last two rows have valid numbers but too large a result. 1e7 blocks of 256 cells make
    // 2.56e9 cells along x, over the 32-bit limit of about 2.147e9; a thousand blocks along each
    // axis make 1e9, whose pointers alone pass 512 MiB.
    const struct
    {
        const char* what;
        float blockSize;
        int32_t n;
        V min, max;
        const char* box;
        const char* caption;
    } cases[] = {
        {"block size 0", 0.0f, 16, V(0, 0, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"negative block size", -16.0f, 16, V(0, 0, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"block size NaN", nan, 16, V(0, 0, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"block size infinite", inf, 16, V(0, 0, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"no cells", 16.0f, 0, V(0, 0, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"257 cells", 16.0f, 257, V(0, 0, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"empty world", 16.0f, 16, V(FLT_MAX, FLT_MAX, FLT_MAX), V(-FLT_MAX, -FLT_MAX, -FLT_MAX),
         eleven.c_str(), "Note"},
        {"flat world", 16.0f, 16, V(0, 0, 0), V(32, 0, 16), eleven.c_str(), "Note"},
        {"bounds NaN", 16.0f, 16, V(0, nan, 0), V(32, 16, 16), eleven.c_str(), "Note"},
        {"bounds infinite", 16.0f, 16, V(0, 0, 0), V(inf, 16, 16), eleven.c_str(), "Note"},
        {"cells past 32 bits", 1.0f, 256, V(0, 0, 0), V(1e7f, 1, 1), eleven.c_str(), "Note"},
        {"array past 512 MiB", 1.0f, 1, V(0, 0, 0), V(1e3f, 1e3f, 1e3f), "分配内存错误", "Error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        hooks.Reset();
        world.boundsMin = c.min;
        world.boundsMax = c.max;
        EXPECT_EQ(grid.Init(c.blockSize, c.n), 0);
        ASSERT_EQ(hooks.boxes.size(), 1u);
        EXPECT_EQ(hooks.boxes[0], c.box);
        EXPECT_EQ(hooks.captions[0], c.caption);
        EXPECT_EQ(grid.BlockCountX(), 2);
        EXPECT_EQ(grid.CellsPerBlock(), 16);
        // Cell 17 is in the second block; kind 1 shows that the block is still built, since a
        // block only laid out gives -1.
        EXPECT_EQ(grid.GetCellKind(17, 0, 0), 1);
        EXPECT_FALSE(grid.IsBlockedCell(17, 0, 0));
    }
    hooks.Reset();
    // With no world set, Init and Calc both return 0, and every query answers blocked, so a caller
    // can't mistake a missing grid for open ground.
    GetEnvInfo noWorld;
    EXPECT_EQ(noWorld.Init(16, 16), 0);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], eleven);
    EXPECT_EQ(noWorld.Calc(), 0);
    EXPECT_FALSE(noWorld.IsValid());
    EXPECT_TRUE(noWorld.IsBlockedCell(0, 0, 0));
    EXPECT_TRUE(noWorld.IsBlocked(V(0, 0, 0)));
}

TEST_F(GridTest, TenCellsABlockSampleTheSpareBitsButNeverReadThem)
{
    // A slab in the cells z = 10 and 11 (past the first block's last z) and
    // a post in the first block's last z layer at x = 1.
    world.boundsMax = V(20, 10, 20);
    world.boxes.push_back({V(0, 0, 10), V(10, 10, 12)});
    world.boxes.push_back({V(1, 0, 9), V(2, 10, 10)});
    grid.SetWorld(&world);
    ASSERT_GT(grid.Init(10, 10), 0);
    grid.Calc();
    ASSERT_EQ(grid.GetCellKind(0, 0, 0), 0);
    const auto* raw = dynamic_cast<const CompressedGrid0*>(grid.Block(0, 0, 0));
    ASSERT_NE(raw, nullptr);
    // Ten z cells need ten bits, so a row takes two bytes and leaves six bits spare.
    EXPECT_EQ(raw->raw.ByteCount(), 2);
    // The record of block (0, 0, 0): the spare bits of the second byte of
    // each row hold z = 10 and 11, sampled from the next block's cells.
    MemIO io;
    ASSERT_TRUE(io.Create(64));
    ASSERT_TRUE(raw->Save(io));
    // 8 + 28 bytes come before the cells, and 10 * 10 rows of two bytes follow: 236 bytes in all,
    // more than the 64 the buffer was created with.
    ASSERT_EQ(io.Tell(), 8u + 28u + 10u * 10u * 2u);
    // The first bytes of all 100 rows are stored together and the second bytes after them, so 36 +
    // 100 is the second byte of the row at x 0, y 0.
    const uint8_t* second = io.Data() + 8 + 28 + 100;
    // Bit 0 of the second byte is z 8. 0x0C has bits 2 and 3 set, z 10 and 11; the post at x 1
    // adds bit 1, z 9, which makes 0x0E.
    EXPECT_EQ(second[0], 0x0C) << "x 0: z 10 and 11";
    EXPECT_EQ(second[1], 0x0E) << "x 1: z 9, 10 and 11";
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
        {
            EXPECT_EQ(grid.IsBlockedCell(x, y, 9), x == 1);
            EXPECT_FALSE(raw->IsBlocked(x, y, 9) != (x == 1));
            EXPECT_TRUE(raw->IsBlocked(x, y, 10)) << "past the encoding's own counts";
            // In the grid, z 10 is the first cell of the next block, and it is blocked by the slab
            // itself, not by a range check.
            EXPECT_TRUE(grid.IsBlockedCell(x, y, 10));
        }
}

// The start cell is tested even when it is also the end, but an end reached by walking is not. A
// walk towards an occupied cell therefore counts as free when the way up to it is.
TEST_F(GridTest, TheLineWalkStopsAtTheFirstBlockedCellAndNeverTestsTheEnd)
{
    world.boundsMax = V(16, 16, 16);
    world.Cell(5, 0, 0);
    world.Cell(0, 5, 0);
    world.Cell(9, 9, 9);
    world.Cell(3, 3, 3);
    Build();
    const struct
    {
        const char* what;
        int a[3], b[3];
        bool blocked;
        // The steps taken from the start to the blocked cell: from x 10 down to the block at x 5
        // is 5. Leaving the grid counts as hitting a block, so x 14 to 16 is 2. A free walk gives
        // 0.
        int32_t steps;
    } cases[] = {
        {"one free cell", {1, 1, 1}, {1, 1, 1}, false, 0},
        {"one blocked cell", {5, 0, 0}, {5, 0, 0}, true, 0},
        {"free start to a blocked end", {0, 0, 0}, {5, 0, 0}, false, 0},
        {"through a blocked cell", {0, 0, 0}, {8, 0, 0}, true, 5},
        {"towards smaller x", {10, 0, 0}, {0, 0, 0}, true, 5},
        {"towards smaller y", {0, 9, 0}, {0, 0, 0}, true, 4},
        {"towards smaller x, y and z", {12, 12, 12}, {0, 0, 0}, true, 3},
        {"diagonal", {0, 0, 0}, {12, 12, 12}, true, 3},
        {"blocked start", {3, 3, 3}, {0, 0, 0}, true, 0},
        {"leaving the grid", {14, 14, 1}, {20, 14, 1}, true, 2},
        {"from outside", {-1, 2, 2}, {4, 2, 2}, true, 0},
        {"free towards smaller z", {2, 2, 15}, {2, 2, 0}, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An odd start value, so a call that forgets to write the steps fails even where 0 is
        // expected.
        int32_t steps = -7;
        EXPECT_EQ(grid.IsLineBlocked(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2], &steps), c.blocked);
        EXPECT_EQ(steps, c.steps);
    }
    // The point form walks between the points' cells.
    int32_t steps = -1;
    EXPECT_TRUE(grid.IsLineBlocked(V(0.5f, 0.5f, 0.5f), V(8.5f, 0.2f, 0.9f), &steps));
    EXPECT_EQ(steps, 5);
    // The steps pointer may be null. The end lies in the blocked cell x 5, which isn't tested.
    EXPECT_FALSE(grid.IsLineBlocked(V(0.5f, 0.5f, 0.5f), V(5.5f, 0.5f, 0.5f), nullptr));
    // Ends far outside the 32-bit cell range walk without overflowing and
    // stop at the grid's edge.
    EXPECT_TRUE(grid.IsLineBlocked(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, &steps));
    // The start is already outside the grid, so the walk ends there and takes no step.
    EXPECT_EQ(steps, 0);
}
// The physics plug-in's scene query as the source: its empty world (bounds
// inverted to the largest floats) is refused, a world with a floor is
// laid out over its bounds and sampled through overlapsBox.
struct FakeScene : IPhysSceneQuery
{
    bool overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override
    {
        ++boxes;
        // The floor fills y 0 to 1 over all x and z. The strict comparison keeps a box that starts
        // at y 1 clear of it.
        return floor && min.y < 1.0f && max.y > 0.0f;
    }
    void getBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override
    {
        const float big = std::numeric_limits<float>::max();
        min = floor ? D3DXVECTOR3(0, 0, 0) : D3DXVECTOR3(big, big, big);
        max = floor ? D3DXVECTOR3(8, 8, 8) : D3DXVECTOR3(-big, -big, -big);
    }
    bool floor = false;
    int boxes = 0;
};

TEST_F(GridTest, ThePhysicsSceneQueryIsACollisionSource)
{
    FakeScene scene;
    grid.SetWorld(&scene);
    // The empty scene's inverted bounds must be refused before any sampling, which the exact query
    // count further down also confirms.
    EXPECT_EQ(grid.Init(8, 8), 0);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], NpcMindText(11));
    scene.floor = true;
    // The scene wasn't set again: Init asks for the bounds on each call, so it sees the floor that
    // has just appeared.
    ASSERT_GT(grid.Init(8, 8), 0);
    EXPECT_GT(grid.Calc(), 0);
    // One query for the whole block finds something, and then each of its 512 cells is asked once:
    // 513 in all.
    EXPECT_EQ(scene.boxes, 1 + 8 * 8 * 8);
    EXPECT_EQ(grid.GetCellKind(0, 0, 0), 13);
    EXPECT_TRUE(grid.IsBlockedCell(3, 0, 3));
    EXPECT_FALSE(grid.IsBlockedCell(3, 1, 3));
    // The cast picks the overload for a scene query; a bare nullptr would fit the grid world
    // pointer just as well and not compile.
    grid.SetWorld(static_cast<IPhysSceneQuery*>(nullptr));
    EXPECT_EQ(grid.World(), nullptr);
    EXPECT_EQ(grid.Calc(), 0);
    EXPECT_TRUE(grid.IsBlockedCell(3, 0, 3)) << "a refused Calc keeps the blocks";
}
} // namespace
