// The map root's collision queries over a real grid: a 16-cell cube of
// 1-unit cells (4 x 4 x 4 blocks of 4) built from boxes, with a wall across
// x = 8 whose height a case picks. The line walk of one cell, towards a
// blocked end, towards smaller coordinates and its step count; the share of
// free layers over a half-height wall; the display's reach in cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "aiworld/aimapinfo.h"
#include "envgrid/getenvinfo.h"

namespace
{
// Static collision made of boxes, over the fixed bounds (0,0,0)-(16,16,16).
class BoxWorld : public IGridWorld
{
public:
    struct Box
    {
        D3DXVECTOR3 min, max;
    };
    bool TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override
    {
        for (const Box& b : boxes)
            if (min.x < b.max.x && max.x > b.min.x && min.y < b.max.y && max.y > b.min.y && min.z < b.max.z &&
                max.z > b.min.z)
                return true;
        return false;
    }
    void GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override
    {
        min = D3DXVECTOR3(0, 0, 0);
        max = D3DXVECTOR3(16, 16, 16);
    }
    std::vector<Box> boxes;
};

// The root, not in any tree: the queries need only its grid.
struct MapRootGrid : ::testing::Test
{
    // A wall filling cell column x = 8 from the floor up to wallTop cells.
    void Build(int wallTop)
    {
        world.boxes.clear();
        if (wallTop > 0)
            world.boxes.push_back(
                {D3DXVECTOR3(8.2f, 0.2f, 0.2f), D3DXVECTOR3(8.8f, float(wallTop) - 0.2f, 15.8f)});
        root.envInfo.SetWorld(&world);
        ASSERT_GT(root.envInfo.Init(4.0f, 4), 0);
        ASSERT_GT(root.envInfo.Calc(), 0);
        ASSERT_TRUE(root.envInfo.IsValid());
    }
    static D3DXVECTOR3 Cell(int x, int y, int z) { return D3DXVECTOR3(x + 0.5f, y + 0.5f, z + 0.5f); }

    BoxWorld world;
    AIMapInfo root;
};

TEST_F(MapRootGrid, TheLineWalkByTable)
{
    Build(16);
    const struct
    {
        const char* what;
        D3DXVECTOR3 from, to;
        bool blocked;
        int32_t steps;
    } cases[] = {
        {"one free cell", Cell(3, 2, 3), Cell(3, 2, 3), false, 0},
        {"one blocked cell", Cell(8, 2, 3), Cell(8, 2, 3), true, 0},
        {"a free start to the blocked end: the end is not tested", Cell(5, 1, 5), Cell(8, 1, 5), false, 0},
        {"across the wall", Cell(5, 1, 5), Cell(12, 1, 5), true, 3},
        {"across the wall towards smaller x", Cell(12, 1, 5), Cell(5, 1, 5), true, 4},
        {"towards smaller x, y and z", Cell(11, 9, 9), Cell(2, 3, 0), true, 3},
        {"alongside the wall", Cell(7, 1, 1), Cell(7, 14, 14), false, 0},
        {"from outside the grid", D3DXVECTOR3(-3, 1, 1), Cell(2, 1, 1), true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int32_t steps = -7;
        EXPECT_EQ(root.IsLineBlocked(c.from, c.to, &steps), c.blocked);
        if (c.blocked)
        {
            EXPECT_EQ(steps, c.steps);
        }
    }
    EXPECT_TRUE(root.IsBlocked(Cell(8, 5, 5)));
    EXPECT_FALSE(root.IsBlocked(Cell(7, 5, 5)));
    EXPECT_TRUE(root.IsBlocked(D3DXVECTOR3(17, 1, 1))) << "outside the grid";
}

TEST_F(MapRootGrid, ThePassRateIsTheShareOfFreeLayers)
{
    const struct
    {
        const char* what;
        int wallTop;
        float fromY, height;
        float rate;
    } cases[] = {
        {"a wall of half the height", 8, 0.5f, 15.0f, 0.5f},
        {"no wall", 0, 0.5f, 15.0f, 1.0f},
        {"a wall of full height", 16, 0.5f, 15.0f, 0.0f},
        {"height 0: the one layer, blocked", 8, 0.5f, 0.0f, 0.0f},
        {"height 0 above the wall", 8, 9.5f, 0.0f, 1.0f},
        {"layers above the grid count and are blocked", 0, 8.5f, 15.0f, 0.5f},
        {"a negative height counts the one layer", 0, 0.5f, -5.0f, 1.0f},
        {"a huge height walks only the grid's layers", 0, 0.5f, 1.0e9f, 16.0f / 1.0e9f},
        {"a height past the integer range too", 0, 0.5f, 1.0e30f, 16.0f / 2147483648.0f},
        {"a height that is not a number counts the one layer", 0, 0.5f, std::nanf(""), 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Build(c.wallTop);
        const float rate =
            root.GetPassRate(D3DXVECTOR3(5.5f, c.fromY, 5.5f), D3DXVECTOR3(12.5f, c.fromY, 5.5f), c.height);
        EXPECT_FLOAT_EQ(rate, c.rate);
    }
}

TEST_F(MapRootGrid, TheDisplayReachesAtMostThirtyTwoCellsEachWay)
{
    EXPECT_EQ(root.VisualGridCells(), 0) << "no grid";
    root.visualGridRadius = 5.0f;
    EXPECT_EQ(root.VisualGridCells(), 0) << "no grid, whatever the radius";
    Build(8);
    const struct
    {
        float radius;
        int32_t cells;
    } cases[] = {
        {0.0f, 0},   {-3.0f, 0},   {std::numeric_limits<float>::quiet_NaN(), 0},
        {2.4f, 2},   {2.5f, 3},    {31.6f, 32},
        {40.0f, 32}, {1.0e9f, 32}, {std::numeric_limits<float>::infinity(), 32},
    };
    for (const auto& c : cases)
    {
        root.visualGridRadius = c.radius;
        EXPECT_EQ(root.VisualGridCells(), c.cells) << c.radius;
    }
    const struct
    {
        int32_t kind;
        uint32_t colour;
    } colours[] = {{0, 0xFF00FF00},  {1, 0xFFFFFF00}, {3, 0xFF00FFFF}, {10, 0xFF0000FF},
                   {13, 0xFFFF0000}, {2, 0xFF808080}, {-1, 0xFF808080}};
    for (const auto& c : colours)
        EXPECT_EQ(AIMapInfo::CellColour(c.kind), c.colour) << c.kind;
}
} // namespace
