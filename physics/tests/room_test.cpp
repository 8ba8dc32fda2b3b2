// Collide-and-slide keeps spheres out of walls: many random moves inside a
// closed room with a pillar, every resting place checked against every face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "collideslide.h"
#include "triangleworld.h"

namespace
{
using V = D3DXVECTOR3;
using motionkit_test::BruteForceGenerator;
using motionkit_test::Triangle;
using motionkit_test::triangle;

float dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The point of the triangle nearest p (by its Voronoi regions).
V closestOnTriangle(const V& p, const Triangle& t)
{
    // The d values are dot products of the edges ab and ac with the offset of p from a corner: d1
    // and d2 from a, d3 and d4 from b, d5 and d6 from c. Corner and edge regions return early, so
    // the last lines are reached only when p lies over the face itself.
    const V ab = t.b - t.a, ac = t.c - t.a, ap = p - t.a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return t.a;
    const V bp = p - t.b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return t.b;
    // vc is the unscaled weight of corner c, and at 0 or below p lies beyond edge ab. Since d1 -
    // d3 is the squared length of ab, the quotient is the fraction along it: for an edge of length
    // 4 and p at 1, 4 / (4 + 12) = 0.25.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return t.a + ab * (d1 / (d1 - d3));
    const V cp = p - t.c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return t.c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return t.a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return t.b + (t.c - t.b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Over the face the three weights are scaled to sum to 1. Their sum is the squared length of
    // ab x ac, so the triangle must have some area.
    const float denom = 1 / (va + vb + vc);
    return t.a + ab * (vb * denom) + ac * (vc * denom);
}

// An axis-aligned box of quads facing outward (out = true) or inward.
void addBox(std::vector<Triangle>& w, const V& lo, const V& hi, bool out, bool caps)
{
    const V c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                    {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Each face's corners counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                             {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 7, 6, 2}};
    for (int f = 0; f < 6; ++f)
    {
        // Faces 4 and 5 are the bottom and the top, at lo.y and hi.y. A new order in the table
        // must keep them last.
        if (!caps && f >= 4)
            continue; // the pillar stands from floor to ceiling
        const V& a = c[faces[f][0]];
        const V& b = c[faces[f][1]];
        const V& cc = c[faces[f][2]];
        const V& d = c[faces[f][3]];
        if (out)
        {
            w.push_back(triangle(a, b, cc));
            w.push_back(triangle(a, cc, d));
        }
        else
        {
            // Swapping the last two corners reverses the winding, which turns the face inward.
            w.push_back(triangle(a, cc, b));
            w.push_back(triangle(a, d, cc));
        }
    }
}

TEST(CollideAndSlideRoom, TenThousandRandomMovesStayInsideAndClearOfEveryFace)
{
    const V roomLo(-5, 0, -5), roomHi(5, 4, 5);
    const V pillarLo(-0.5f, 0, -0.5f), pillarHi(0.5f, 4, 0.5f);
    std::vector<Triangle> world;
    addBox(world, roomLo, roomHi, false, true); // 12 triangles facing in
    ASSERT_EQ(world.size(), 12u);
    addBox(world, pillarLo, pillarHi, true, false);
    BruteForceGenerator generator(world);

    const float r = 0.3f;
    std::mt19937 rng(20261218);
    // The ranges keep a start at least 0.5 from the room's walls, floor and ceiling, more than the
    // radius of 0.3.
    std::uniform_real_distribution<float> coord(-4.5f, 4.5f), height(0.5f, 3.5f), step(-2.5f, 2.5f);
    auto clearStart = [&]
    {
        for (;;)
        {
            const V p(coord(rng), height(rng), coord(rng));
            // The pillar's half side is 0.5, so a centre more than 0.81 off on x or z clears it.
            // Other draws are thrown away and tried again.
            if (std::fabs(p.x) > 0.5f + r + 0.01f || std::fabs(p.z) > 0.5f + r + 0.01f)
                return p;
        }
    };

    V pos = clearStart();
    int failures = 0;
    int touching = 0; // moves that ended against some face
    // Five failures end the run, so that one fault does not print thousands of messages.
    for (int move = 0; move < 10000 && failures < 5; ++move)
    {
        if (move % 500 == 0)
            pos = clearStart(); // a new sphere now and then
        const V gravity(0, -0.5f, 0);
        const bool fall = move % 3 == 0;
        const V delta = V(step(rng), step(rng), step(rng)) + (fall ? gravity : V(0, 0, 0));
        V out, dir;
        NPhysUtil::CollideAndSlide(pos, pos + delta, false, r, generator, out, dir, fall ? &gravity : nullptr,
                                   true, NPhysUtil::eSkipBoth, NPhysUtil::uiDEF_ITERATION_MAX);
        // The distance check alone would pass a sphere that had gone right through a wall and come
        // clear of it, or one deep in a large enough solid. The centre must therefore also lie in
        // the room and outside the pillar's footprint.
        bool ok = out.x > roomLo.x && out.x < roomHi.x && out.y > roomLo.y && out.y < roomHi.y &&
                  out.z > roomLo.z && out.z < roomHi.z;
        ok = ok && (std::fabs(out.x) > 0.5f || std::fabs(out.z) > 0.5f);
        float nearest = 1e30f;
        for (const Triangle& t : world)
        {
            const V gap = out - closestOnTriangle(out, t);
            const float dist = std::sqrt(dot(gap, gap));
            nearest = std::min(nearest, dist);
            // This is the signed distance from the face's plane, negative behind it. In front, a
            // resting place may be up to 0.001 too close; behind, no slack is given. A distance of
            // 0.2995 passes in front and fails behind.
            const float front = dot(t.plane.normal, out) + t.plane.d;
            if (dist < r - 0.001f || (dist < r && front < 0))
                ok = false;
        }
        touching += nearest < r + 0.01f;
        if (!ok)
        {
            ++failures;
            ADD_FAILURE() << "move " << move << " from (" << pos.x << ", " << pos.y << ", " << pos.z
                          << ") by (" << delta.x << ", " << delta.y << ", " << delta.z << ") ended at ("
                          << out.x << ", " << out.y << ", " << out.z << ")";
        }
        // The next move starts where this one ended, so small errors would build up over a run of
        // 500 moves.
        pos = out;
    }
    // The moves are long enough that most of them end against a wall.
    EXPECT_GT(touching, 3000);
}
} // namespace
