// Target positions and the way-finding strategies: fixed points, objects
// that go, shared targets kept while chosen away, the path query's
// thinning, and stepping aside when blocked.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "aicontext.h"
#include "executor/findway.h"
#include "executor/targetpos.h"
#include "item.h"
#include "itemclass.h"
#include "mapscenehandles.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"
#include "testpose.h"

namespace
{
using V = D3DXVECTOR3;

// Compares the components one by one with gtest's float equality, which allows a few units of
// rounding in the last place. The label goes into the trace, so a failure names the read it
// belongs to.
void ExpectPoint(const V& got, const V& want, const char* what = "")
{
    SCOPED_TRACE(what);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// A target that can be destroyed under a weak reference.
struct Walker : ITargetGetPos, IBeRefObject
{
    V at{0, 0, 0};
    D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) override
    {
        *out = at;
        return out;
    }
};

// A counted target for SetTargetRef. Its destructor adds one to the caller's counter, so a test
// can tell the moment the last reference is dropped; the counter has to outlive the object.
struct SharedPoint : ITargetPosRef
{
    explicit SharedPoint(V p, int* gone) : at(p), gone(gone) {}
    ~SharedPoint() override { ++*gone; }
    V at;
    int* gone;
    D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) override
    {
        *out = at;
        return out;
    }
};

// Fills the pointer in two steps: first the interface that answers the position, then the object
// base that tells it when the walker is destroyed. Both casts are needed because Walker inherits
// the two bases separately.
IObjPtrT<ITargetGetPos> Link(Walker* w)
{
    IObjPtrT<ITargetGetPos> p;
    p = static_cast<ITargetGetPos*>(w);
    p = static_cast<IBeRefObject*>(w);
    return p;
}

TEST(TargetPos, ReadsByKind)
{
    TargetPos t;
    // Starts at nines, so a read of the origin must really have been written.
    V out(9, 9, 9);
    ExpectPoint(*t.GetPos(&out), V(0, 0, 0), "before any setter");
    t.SetPos(V(1, 2, 3));
    ExpectPoint(*t.GetPos(&out), V(1, 2, 3));
    t.SetKind1();
    ExpectPoint(*t.GetPos(&out), V(0, 0, 0));
    // A real point is stored again, so the zeros read after SetKind2 can't be left over from the
    // kind before.
    t.SetPos(V(1, 2, 3));
    t.SetKind2(1, 2, 3, 4);
    EXPECT_EQ(t.kind(), 2);
    ExpectPoint(*t.GetPos(&out), V(0, 0, 0));

    auto walker = std::make_unique<Walker>();
    walker->at = V(4, 0, 5);
    t.SetTarget(Link(walker.get()));
    ExpectPoint(*t.GetPos(&out), V(4, 0, 5));
    walker->at = V(6, 0, 7);
    ExpectPoint(*t.GetPos(&out), V(6, 0, 7), "a moving target is followed");
    // Destroys the walker while the target position still links to it; the next read has to notice
    // this rather than follow a dead pointer.
    walker.reset();
    ExpectPoint(*t.GetPos(&out), V(0, 0, 0), "a destroyed target reads the origin");
}

TEST(TargetPos, TheSharedTargetStaysReferencedUntilTheNextOne)
{
    int gone = 0;
    Walker walker;
    walker.at = V(1, 1, 1);
    {
        // The inner scope ends the target position before the walker and the counter it reaches.
        TargetPos t;
        V out;
        t.SetTargetRef(new SharedPoint(V(5, 0, 5), &gone));
        ExpectPoint(*t.GetPos(&out), V(5, 0, 5));
        t.SetTarget(Link(&walker));
        ExpectPoint(*t.GetPos(&out), V(1, 1, 1), "the object, not the shared target");
        EXPECT_EQ(gone, 0) << "still held";
        ASSERT_NE(t.sharedTarget(), nullptr);
        // Replacing the shared target is what releases the first one: the counter goes from 0 to
        // 1, while the second stays alive and is read next.
        t.SetTargetRef(new SharedPoint(V(8, 0, 8), &gone));
        EXPECT_EQ(gone, 1) << "the old one goes with the next";
        ExpectPoint(*t.GetPos(&out), V(8, 0, 8));
        t.SetTargetRef(nullptr);
        EXPECT_EQ(gone, 2);
        ExpectPoint(*t.GetPos(&out), V(0, 0, 0), "an empty shared target");
    }
}

TEST(AutoFindingToPos, ThinningByTable)
{
    struct Case
    {
        const char* what;
        float spacing;
        std::deque<V> in, out;
    };
    // A point is dropped when it lies no farther than the spacing from the last kept one. In the
    // first row 0.5 is too near 0, 2 is kept, 2.5 is too near 2, and 4 stays. The end point is
    // exempt, as 2.2 after 2 shows.
    const Case cases[] = {
        {"radius 0.5",
         1.0f,
         {V(0, 0, 0), V(0.5f, 0, 0), V(2, 0, 0), V(2.5f, 0, 0), V(4, 0, 0)},
         {V(0, 0, 0), V(2, 0, 0), V(4, 0, 0)}},
        {"two points unchanged", 1.0f, {V(0, 0, 0), V(0.1f, 0, 0)}, {V(0, 0, 0), V(0.1f, 0, 0)}},
        {"the last kept however close", 1.0f, {V(0, 0, 0), V(2, 0, 0), V(2.2f, 0, 0)},
         {V(0, 0, 0), V(2, 0, 0), V(2.2f, 0, 0)}},
        {"exactly the spacing goes", 1.0f, {V(0, 0, 0), V(0, 1, 0), V(3, 0, 0)}, {V(0, 0, 0), V(3, 0, 0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::deque<V> way = c.in;
        AutoFindingToPos::Thin(way, c.spacing);
        // Asserted, so the loop below can't index past the expected points.
        ASSERT_EQ(way.size(), c.out.size());
        for (size_t i = 0; i < way.size(); ++i)
            ExpectPoint(way[i], c.out[i]);
    }
}

TEST(HitChgDirToPos, StepsAsideFromTheBodyWhenBlocked)
{
    HitChgDirToPos h;
    std::vector<V> path = {V(7, 7, 7)};
    // The old point (7, 7, 7) must go: the path is rebuilt with two points, the goal last.
    h.FindWay(V(0, 0, 0), V(10, 0, 3), 5.0f, path);
    ASSERT_EQ(path.size(), 2u);
    ExpectPoint(path[1], V(10, 0, 3));
    std::vector<V> same = path;
    h.OnBlocked(0, same);
    EXPECT_EQ(same.size(), 2u) << "no context: nothing";

    TestPose pose(2, 1, 4, 0.0f);
    AIContext context;
    context.poseMgr = &pose;
    h.context = &context;
    h.OnBlocked(0, path);
    ASSERT_EQ(path.size(), 3u);
    // The angle of the side step, about -1.767 radians. The new point lies one unit from the body
    // at (2, 4), near x 1.805 and z 3.019.
    const float a = -0.19634938f - 1.5707963705062866f;
    ExpectPoint(path[0], V(2, 1, 4));
    EXPECT_NEAR(path[1].x, 2 + std::cos(a), 1e-6);
    EXPECT_NEAR(path[1].z, 4 + std::sin(a), 1e-6);
    ExpectPoint(path[2], V(10, 0, 3));
    // The strategy's own copy of the way grows along with the caller's path.
    EXPECT_EQ(h.way.size(), 3u);

    LineWayToPos line;
    std::vector<V> kept = {V(1, 1, 1)};
    // Only the count is checked here: one point after finding the way and being blocked, where the
    // strategy above had two and then three.
    line.FindWay(V(0, 0, 0), V(5, 5, 5), 0, kept);
    line.OnBlocked(0, kept);
    EXPECT_EQ(kept.size(), 1u);
}
} // namespace
