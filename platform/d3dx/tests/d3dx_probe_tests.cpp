// Ray probes against boxes and spheres, worked out by hand.
#include "d3dx_test_util.h"

namespace
{
// Checks the box and sphere ray probes against tables worked out by hand: a row gives an origin, a
// direction and the expected answer, and SCOPED_TRACE names the row so a failure points at it. The
// two tests share no state and may run in any order. Both tables count touching as a hit, ignore
// whatever lies behind the origin, and treat a zero direction as the question whether the origin
// itself is inside.
TEST(D3DXProbe, BoxBoundProbe)
{
    const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1);
    const struct
    {
        const char* name;
        D3DXVECTOR3 origin, dir;
        BOOL hit;
    } cases[] = {
        {"straight at a face", {-3, 0, 0}, {1, 0, 0}, 1},
        {"away from the box", {-3, 0, 0}, {-1, 0, 0}, 0},
        {"from inside", {0, 0, 0}, {0, 1, 0}, 1},
        {"from inside, any direction", {0.5f, 0.5f, 0.5f}, {-3, 2, 7}, 1},
        {"parallel, beside the box", {-3, 2, 0}, {1, 0, 0}, 0},
        {"parallel, along a face", {-3, 1, 0}, {1, 0, 0}, 1},
        {"diagonal through a corner region", {-3, -3, -3}, {1, 1, 1}, 1},
        {"diagonal passing beside", {-3, -3, 2}, {1, 1, 0}, 0},
        {"grazing an edge", {-3, 1, 1}, {1, 0, 0}, 1},
        {"short of the box is still a ray", {-3, 0, 0}, {0.001f, 0, 0}, 1},
        {"no direction, outside", {3, 3, 3}, {0, 0, 0}, 0},
        {"no direction, inside", {0, 0, 0}, {0, 0, 0}, 1},
        {"behind: box lies at negative t", {3, 0, 0}, {1, 0, 0}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The BOOL is compared for equality, so a hit has to be returned as exactly 1; another
        // non-zero value would fail.
        EXPECT_EQ(D3DXBoxBoundProbe(&lo, &hi, &c.origin, &c.dir), c.hit);
    }
}

TEST(D3DXProbe, SphereBoundProbe)
{
    const D3DXVECTOR3 centre(1, 2, 3);
    const struct
    {
        const char* name;
        float radius;
        D3DXVECTOR3 origin, dir;
        BOOL hit;
    } cases[] = {
        {"straight at the centre", 1, {1, 2, -5}, {0, 0, 1}, 1},
        {"away from the sphere", 1, {1, 2, -5}, {0, 0, -1}, 0},
        {"from inside", 2, {1, 2.5f, 3}, {1, 0, 0}, 1},
        {"from the centre, no direction", 2, {1, 2, 3}, {0, 0, 0}, 1},
        {"outside, no direction", 1, {5, 5, 5}, {0, 0, 0}, 0},
        {"passing beside", 1, {1, 3.5f, -5}, {0, 0, 1}, 0},
        {"tangent", 1, {1, 3, -5}, {0, 0, 1}, 1},
        {"slanted hit", 1.5f, {-4, 2, 3}, {5, 1, 0}, 1},
        {"sphere behind the origin", 1, {1, 2, 10}, {0, 0, 1}, 0},
    };
    // In the slanted row the centre lies (5, 0, 0) from the origin and the direction is (5, 1, 0),
    // so the line passes 5 / sqrt(26), about 0.98, from the centre, within the radius of 1.5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(D3DXSphereBoundProbe(&centre, c.radius, &c.origin, &c.dir), c.hit);
    }
}
} // namespace
