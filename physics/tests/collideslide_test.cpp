// Collide and slide against worlds of triangles: the iteration limit, free
// moves, slopes under gravity, steep walls, creases, push-out and reversal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "collideslide.h"
#include "motionkit_test.h"
#include "triangleworld.h"

namespace
{
using V = D3DXVECTOR3;
using motionkit_test::addSquare;
using motionkit_test::BruteForceGenerator;
using motionkit_test::Triangle;
using NPhysUtil::CollideAndSlide;

const float kSin30 = 0.5f, kCos30v = 0.8660254f;
// A unit normal leaning towards -x, which is why the plane climbs along +x.
const V kSlope30(-kSin30, kCos30v, 0);       // rises towards +x
// Its y part, 0.342, is the cosine of 70 degrees and lies below 0.5, the cosine of 60. That puts
// it on the steep side of the limit the table tests, while the 0.866 of kSlope30 lies on the
// other.
const V kWall70(-0.9396926f, 0.3420201f, 0); // 70 degrees from up
const float kR = 0.5f;

std::vector<Triangle> floorWorld()
{
    std::vector<Triangle> w;
    addSquare(w, V(0, 0, 0), V(0, 1, 0), 20);
    return w;
}
std::vector<Triangle> planeWorld(const V& n)
{
    std::vector<Triangle> w;
    addSquare(w, V(0, 0, 0), n, 20);
    return w;
}
std::vector<Triangle> cornerWorld()
{
    // Walls x = 0 facing -x and z = 0 facing -z, meeting in a vertical crease.
    std::vector<Triangle> w;
    addSquare(w, V(0, 0, -10), V(-1, 0, 0), 10);
    addSquare(w, V(-10, 0, 0), V(0, 0, -1), 10);
    return w;
}

// Needs n of length 1. Gravity (0, -0.1, 0) on kSlope30 has the dot product -0.0866 and leaves
// (-0.0433, -0.025, 0), a downhill move of length 0.05.
V in(const V& v, const V& n) // the part of v along the plane of n
{
    return v - n * (v.x * n.x + v.y * n.y + v.z * n.z);
}
// Needs a vector that is not zero, since it divides by the length. Cases whose expected direction
// is zero write V(0, 0, 0) instead of calling this.
V unit(const V& v)
{
    return v / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST(CollideAndSlide, TableOfCases)
{
    // One radius from the plane along its normal, so the sphere touches the surface at the start
    // without sinking in.
    const V onSlope = kSlope30 * kR;
    const V onWall = kWall70 * kR;
    const V gravity(0, -0.1f, 0);
    const V pushUphill(0.05f, -0.1f, 0); // gravity and a small uphill push
    // What remains of pushUphill once gravity is taken out and the rest is laid along the slope:
    // about (0.0375, 0.0217, 0). Its dot product with the whole move is 0.001875 - 0.002165, just
    // below zero, so the slide runs slightly against the move. The two stopOnReverse cases rest on
    // this small difference; change the push and they may no longer test a reversal.
    const V uphillSlide = in(V(0.05f, 0, 0), kSlope30);
    struct Case
    {
        const char* what;
        std::function<std::vector<Triangle>()> world;
        V from, to;
        // The part of to - from that is due to gravity, or null when the move is not split. It is
        // not added to the move: the cases that pass it have already put gravity into to.
        const V* gravityMove;
        bool stopOnReverse;
        NPhysUtil::ESkipType skip;
        uint32_t limit;
        V outPos, outDir;
        // How often the generator was asked for contacts. With limit 1 it is 0: the position stays
        // at from, yet the direction is still (3, 0, 4) / 5 = (0.6, 0, 0.8).
        int calls;         // -1: not checked
        const char* trace; // null: nothing printed
    };
    // In the corner both walls take their part of (2, 0.5, 2), so only the 0.5 along y survives
    // and the sphere stops one radius from either wall. The embedded start is 0.0004 deep, but is
    // lifted by 0.001, from 0.4996 to 0.5006, and the second query then lets the whole move along
    // x through.
    const Case cases[] = {
        {"limit 1", floorWorld, V(0, 1, 0), V(3, 1, 4), nullptr, false, NPhysUtil::eSkipBoth, 1, V(0, 1, 0),
         V(0.6f, 0, 0.8f), 0, "【Phys】C&S(0)！\n"},
        {"limit 0 counts as 1", floorWorld, V(0, 1, 0), V(3, 1, 4), nullptr, false, NPhysUtil::eSkipBoth, 0,
         V(0, 1, 0), V(0.6f, 0, 0.8f), 0, "【Phys】C&S(0)！\n"},
        {"a free move", floorWorld, V(0, 1, 0), V(3, 1, 4), nullptr, false, NPhysUtil::eSkipBoth, 32,
         V(3, 1, 4), V(0.6f, 0, 0.8f), 1, nullptr},
        {"from = to", floorWorld, V(0, 1, 0), V(0, 1, 0), nullptr, false, NPhysUtil::eSkipBoth, 32,
         V(0, 1, 0), V(0, 0, 0), 1, nullptr},
        {"30 degree slope under pure gravity stops", [] { return planeWorld(kSlope30); }, onSlope,
         onSlope + gravity, &gravity, false, NPhysUtil::eSkipBoth, 32, onSlope, V(0, 0, 0), -1, nullptr},
        {"the same without gravityMove slides down", [] { return planeWorld(kSlope30); }, onSlope,
         onSlope + gravity, nullptr, false, NPhysUtil::eSkipBoth, 32, onSlope + in(gravity, kSlope30),
         unit(in(gravity, kSlope30)), -1, nullptr},
        {"a wall steeper than 60 degrees keeps gravity", [] { return planeWorld(kWall70); }, onWall,
         onWall + gravity, &gravity, false, NPhysUtil::eSkipBoth, 32, onWall + in(gravity, kWall70),
         unit(in(gravity, kWall70)), -1, nullptr},
        {"a right-angled corner leaves the vertical crease", cornerWorld, V(-1, 0, -1), V(1, 0.5f, 1),
         nullptr, false, NPhysUtil::eSkipBoth, 32, V(-kR, 0.5f, -kR), V(0, 1, 0), -1, nullptr},
        {"an embedded start pushes out 0.001", floorWorld, V(0, 0.4996f, 0), V(1, 0.4996f, 0), nullptr, false,
         NPhysUtil::eSkipBoth, 32, V(1, 0.5006f, 0), V(1, 0, 0), 2, nullptr},
        {"stopOnReverse zeroes a back-running slide", [] { return planeWorld(kSlope30); }, onSlope,
         onSlope + pushUphill, &gravity, true, NPhysUtil::eSkipBoth, 32, onSlope, V(0, 0, 0), 2, nullptr},
        {"without stopOnReverse it runs back uphill", [] { return planeWorld(kSlope30); }, onSlope,
         onSlope + pushUphill, &gravity, false, NPhysUtil::eSkipBoth, 32, onSlope + uphillSlide,
         unit(uphillSlide), -1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<Triangle> world = c.world();
        BruteForceGenerator generator(world);
        motionkit_test::clearTraced();
        // Start values that no case expects, so an output left unwritten fails the checks.
        V outPos(9, 9, 9), outDir(9, 9, 9);
        CollideAndSlide(c.from, c.to, c.stopOnReverse, kR, generator, outPos, outDir, c.gravityMove, true,
                        c.skip, c.limit);
        EXPECT_NEAR(outPos.x, c.outPos.x, 2e-5f);
        EXPECT_NEAR(outPos.y, c.outPos.y, 2e-5f);
        EXPECT_NEAR(outPos.z, c.outPos.z, 2e-5f);
        EXPECT_NEAR(outDir.x, c.outDir.x, 1e-4f);
        EXPECT_NEAR(outDir.y, c.outDir.y, 1e-4f);
        EXPECT_NEAR(outDir.z, c.outDir.z, 1e-4f);
        if (c.calls >= 0)
        {
            EXPECT_EQ(generator.calls, c.calls);
        }
        const std::vector<std::string> lines = motionkit_test::traced();
        if (c.trace)
        {
            // Must stop the test here, since the next line reads lines[0].
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.trace);
        }
        else
            EXPECT_TRUE(lines.empty());
    }
}

// A generator with fixed answers, for the rules that need no geometry.
class Scripted : public NPhysUtil::IContactGenerator
{
public:
    // The first call hands out the prepared contacts; later calls report none, so the slide that
    // follows the first contact is free and ends the loop.
    bool generateContacts(const D3DXVECTOR3&, const D3DXVECTOR3&, float, std::vector<SFaceId>& ignore,
                          std::vector<sCollision>& contacts) override
    {
        // Copied at each call, because the caller's list may change between steps and the test
        // compares the lists of both steps.
        ignored.push_back(ignore);
        if (calls++ == 0)
        {
            contacts = first;
            return true;
        }
        return false;
    }
    std::vector<sCollision> first;
    std::vector<std::vector<SFaceId>> ignored;
    int calls = 0;
};

TEST(CollideAndSlide, SkipTypesDecideWhichFacesTheNextStepIgnores)
{
    // One wall touched at once (distance 0, facing -x) by a move along +x+z.
    const sCollision wall{SFaceId{7, 3}, PhyPlane{V(-1, 0, 0), 0}, -1, 0, 1};
    struct Case
    {
        NPhysUtil::ESkipType skip;
        size_t ignoredNext;
    };
    // With a single wall there is only one face to ignore, so eSkipOne and eSkipBoth give the same
    // count. This separates them from eSkipNone but not from each other.
    for (const Case& c :
         {Case{NPhysUtil::eSkipNone, 0}, Case{NPhysUtil::eSkipOne, 1}, Case{NPhysUtil::eSkipBoth, 1}})
    {
        // A new generator for each type, as the call counter must start at 0 for the wall to be
        // reported.
        Scripted g;
        g.first = {wall};
        V pos, dir;
        const bool found =
            CollideAndSlide(V(-0.5f, 0, 0), V(0.5f, 0, 1), false, kR, g, pos, dir, nullptr, true, c.skip, 32);
        // True although the second query found nothing: a contact anywhere in the move counts.
        EXPECT_TRUE(found);
        // One query up to the wall and one for the slide along it. The first has no earlier
        // contact, so its list must be empty for all three types.
        ASSERT_EQ(g.ignored.size(), 2u);
        EXPECT_TRUE(g.ignored[0].empty());
        ASSERT_EQ(g.ignored[1].size(), c.ignoredNext) << c.skip;
        if (c.ignoredNext)
        {
            EXPECT_EQ(g.ignored[1][0], wall.faceId);
        }
        // The slide runs along the wall: only the z part is left.
        EXPECT_NEAR(pos.x, -0.5f, 1e-6f);
        // The move (1, 0, 1) loses its x part to the wall's normal and keeps z = 1 in full.
        EXPECT_NEAR(pos.z, 1.0f, 1e-6f);
    }
}

TEST(CollideAndSlide, ManyStepsLeaveATrace)
{
    // A generator that pushes out at every step: each step ends in a
    // push-out, so the limit ends the loop.
    class AlwaysEmbedded : public NPhysUtil::IContactGenerator
    {
    public:
        bool generateContacts(const D3DXVECTOR3&, const D3DXVECTOR3&, float, std::vector<SFaceId>&,
                              std::vector<sCollision>& contacts) override
        {
            // The negative distance means 0.01 deep. It is the same at every call, however far the
            // sphere has been lifted, so no step can end the move.
            contacts.push_back(sCollision{SFaceId{1, 1}, PhyPlane{V(0, 1, 0), 0}, -1, -0.01f, 4});
            return true;
        }
    } g;
    motionkit_test::clearTraced();
    V pos, dir;
    CollideAndSlide(V(0, 0, 0), V(1, 0, 0), false, kR, g, pos, dir, nullptr, true, NPhysUtil::eSkipBoth,
                    NPhysUtil::uiDEF_ITERATION_MAX);
    // 31 push-outs of 0.01 each along +y. The step that reaches the limit pushes nothing, just as
    // limit 1 in the table makes no query at all.
    EXPECT_NEAR(pos.y, 0.01f * 31, 1e-5f);
    const std::vector<std::string> lines = motionkit_test::traced();
    // One line for the whole call, not one per step.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "【Phys】C&S(0)！\n");
}
} // namespace
