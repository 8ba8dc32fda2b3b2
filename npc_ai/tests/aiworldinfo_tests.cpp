// The world registry: registration by user id, the type and area lookups,
// the vision test at its edges, the current instance and the stop on a
// broken index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiworld/aiworldinfo.h"
#include "kitlog.h"
#include "npcscript.h"
#include "testpose.h"
#include "winprocess.h"

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPiForTests = 6.2831855f;

// A proxy with its pose, as a character's group would have it.
struct Npc
{
    script::VREFT<CAIProxy> proxy;
    TestPose pose;

    Npc(int uid, int type, int hp, float x = 0.0f, float z = 0.0f, int area = 0) : proxy(new CAIProxy())
    {
        (void)area;
        proxy->gameData.SetUid(uid);
        proxy->gameData.SetType(type);
        proxy->gameData.SetHp(hp);
        pose.pos = D3DXVECTOR3(x, 0.0f, z);
        // The context points at the pose inside this very object. A copied or moved Npc would
        // share the proxy while poseMgr still pointed into the old object, so the tests keep each
        // Npc in one place.
        proxy->GetContext()->poseMgr = &pose;
    }
};

std::vector<int> Uids(const std::vector<CAIProxy*>& list)
{
    std::vector<int> uids;
    for (CAIProxy* p : list)
        uids.push_back(p->GetNpcUid());
    return uids;
}

std::vector<int> Uids(const std::vector<IObjPtrT<CAIProxy>>& list)
{
    std::vector<int> uids;
    // An emptied reference is listed as -999 instead of being skipped, so a dead entry shows in
    // the comparison.
    for (const IObjPtrT<CAIProxy>& p : list)
        uids.push_back(p.Get() ? p.Get()->GetNpcUid() : -999);
    return uids;
}

// A registry makes itself current when it is created and clears the current pointer on its way out
// only if it is still the current one.
TEST(AIWorldInfo, TheNewestIsCurrentUntilItGoes)
{
    {
        script::VREFT<AIWorldInfo> first(new AIWorldInfo());
        EXPECT_EQ(AIWorldInfo::GetInstance(), first.get());
        {
            script::VREFT<AIWorldInfo> second(new AIWorldInfo());
            EXPECT_EQ(AIWorldInfo::GetInstance(), second.get());
            first = nullptr;
            EXPECT_EQ(AIWorldInfo::GetInstance(), second.get()) << "an earlier one going leaves the later";
        }
        EXPECT_EQ(AIWorldInfo::GetInstance(), nullptr) << "the current one going leaves none";
    }
}

// typeIndex maps a type to positions in objs, not to proxies. Putting the second proxy with uid 1
// at position 0 keeps b's position valid, but position 0 has to move from the list of type 2 to
// that of type 5.
TEST(AIWorldInfo, TheSameUserIdTwiceKeepsTheSecondAtTheFirstsPlace)
{
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    Npc a(1, 2, 10), b(2, 2, 10), again(1, 5, 10);
    world->AddObj(a.proxy.get());
    world->AddObj(b.proxy.get());
    world->AddObj(again.proxy.get());
    ASSERT_EQ(world->objs.size(), 2u);
    EXPECT_EQ(world->objs[0].Get(), again.proxy.get());
    EXPECT_EQ(world->objs[1].Get(), b.proxy.get());
    EXPECT_EQ(world->FindObjById(1), again.proxy.get());
    // The index follows the replacement's type.
    EXPECT_EQ(world->typeIndex[5], std::vector<int32_t>{0});
    EXPECT_EQ(world->typeIndex[2], std::vector<int32_t>{1});
}

TEST(AIWorldInfo, ADestroyedProxyIsNotFoundAndTheNextRegistrationDropsIt)
{
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    // Held by pointer so that the proxy can be destroyed in the middle of the test.
    auto a = std::make_unique<Npc>(1, 2, 10);
    Npc b(2, 2, 10), c(3, 2, 10);
    world->AddObj(a->proxy.get());
    world->AddObj(b.proxy.get());
    a.reset();
    EXPECT_EQ(world->FindObjById(1), nullptr);
    std::vector<CAIProxy*> out;
    EXPECT_EQ(world->GetObjs(out, AIWorldInfo::kAnyType, -1, true), 2) << "the empty reference still counts";
    EXPECT_EQ(Uids(out), std::vector<int>{2});
    // Registration clears out empty references before it adds: the dead entry goes, b and c
    // remain, and the size is still 2.
    world->AddObj(c.proxy.get());
    EXPECT_EQ(world->objs.size(), 2u);
    EXPECT_EQ(world->GetObjs(out, AIWorldInfo::kAnyType, -1, true), 2);
    EXPECT_EQ(Uids(out), (std::vector<int>{2, 3}));
}

// GetObjs returns the number of registered entries, which is 4 in every case here, and not the
// number it put in the list. A negative area means no area filter.
TEST(AIWorldInfo, ObjectsByTypeAndArea)
{
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    Npc player(1, 1, 10), guard(2, 1001, 10), wolf(3, 1002, 10), guard2(4, 1001, 10);
    for (Npc* n : {&player, &guard, &wolf, &guard2})
        world->AddObj(n->proxy.get());
    struct Case
    {
        int type, area;
        std::vector<int> uids;
    } cases[] = {
        {AIWorldInfo::kAnyType, -1, {1, 2, 3, 4}},
        {1001, -1, {2, 4}},
        {1, -5, {1}},
        {1001, 0, {2, 4}}, // no role row: area 0
        {1001, 3, {}},
        {7, -1, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<CAIProxy*> out;
        EXPECT_EQ(world->GetObjs(out, c.type, c.area, true), 4);
        EXPECT_EQ(Uids(out), c.uids) << c.type << " " << c.area;
    }
    // With the last argument false, the guard already in the list stays in front and the player is
    // added behind it.
    std::vector<CAIProxy*> kept{guard.proxy.get()};
    world->GetObjs(kept, 1, -1, false);
    EXPECT_EQ(Uids(kept), (std::vector<int>{2, 1})) << "appended without clearing";
}

TEST(AIWorldInfo, VisionAtItsEdges)
{
    const D3DXVECTOR3 at(10.0f, 0.0f, 20.0f);
    // Facing 0 looks along -z; the ground angle -a - pi/2 of +x is -pi/2.
    struct Case
    {
        const char* what;
        // The range is inclusive and the edge of the field is not. With a range of 5, a target 3.1
        // up and 4 ahead is too far, since 9.61 + 16 = 25.61 exceeds 25. A field of pi reaches
        // pi/2 to each side, so a target at exactly pi/2 is not seen.
        float facing, range, field;
        D3DXVECTOR3 target;
        bool seen;
    } cases[] = {
        {"straight ahead at exactly the range", 0.0f, 5.0f, 1.0f, {10.0f, 0.0f, 15.0f}, true},
        {"straight ahead just past the range", 0.0f, 5.0f, 1.0f, {10.0f, 0.0f, 14.99f}, false},
        {"height counts in the distance", 0.0f, 5.0f, 1.0f, {10.0f, 3.1f, 16.0f}, false},
        {"behind", 0.0f, 5.0f, 1.0f, {10.0f, 0.0f, 23.0f}, false},
        {"at exactly half the field of view", 0.0f, 5.0f, kPi, {13.0f, 0.0f, 20.0f}, false},
        {"just inside half the field of view", 0.0f, 5.0f, kPi + 0.01f, {13.0f, 0.0f, 20.0f}, true},
        {"a negative field works as its size", 0.0f, 5.0f, -(kPi + 0.01f), {13.0f, 0.0f, 20.0f}, true},
        {"a negative field, at its half", 0.0f, 5.0f, -kPi, {13.0f, 0.0f, 20.0f}, false},
        {"facing +x", -kPi / 2.0f, 5.0f, 0.2f, {14.0f, 0.0f, 20.0f}, true},
        {"facing wrapped by whole turns", 4.0f * kPi, 5.0f, 0.2f, {10.0f, 0.0f, 16.0f}, true},
        {"across the wrap at pi", kPi, 5.0f, 0.2f, {10.0f, 0.0f, 24.0f}, true},
        {"on the spot", 0.0f, 5.0f, 0.2f, {10.0f, 0.0f, 20.0f}, false}, // bearing of (0, 0) is -pi/2 off
    };
    // InVision is static and takes its position and angles as arguments, so the cases need no
    // registry and no proxies.
    for (const Case& c : cases)
        EXPECT_EQ(AIWorldInfo::InVision(at, c.facing, c.range, c.field, c.target), c.seen) << c.what;
}

// The vision test written straight from its contract, with the library's
// arc tangent for every heading.
bool ReferenceSees(const D3DXVECTOR3& p, float facing, float range, float field, const D3DXVECTOR3& q)
{
    // Squares are compared, which keeps a target at exactly the range visible. With a NaN
    // coordinate the comparison is false, so such a target goes on to the angle test.
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    if (dx * dx + dy * dy + dz * dz > range * range)
        return false;
    float a = std::atan2(dz, dx);
    // A heading that is not a number counts as 0, that is, as lying toward +x.
    if (std::isnan(a))
        a = 0.0f;
    // d is how far the target lies off the facing. For facing 0 and a target toward -z, a is -pi/2
    // and d is pi/2 - pi/2 = 0.
    float d = -a - kPi / 2.0f - facing;
    // Taking off the whole turns leaves d within one turn either way, so a single correction below
    // is enough: 5 becomes 5 - 6.283 = -1.283.
    d -= 6.2831855f * std::trunc(d / 6.2831855f);
    if (d > kPi)
        d -= 6.2831855f;
    else if (d < -kPi)
        d += 6.2831855f;
    // The sign of the field is dropped. Both comparisons are strict and fail for NaN, so a facing
    // or field that is not a number sees nothing.
    const float half = std::fabs(field) / 2.0f;
    return -half < d && d < half;
}

TEST(AIWorldInfo, VisionAnswersAsTheLibraryArcTangentDoesNearEveryEdge)
{
    // Targets on rays just either side of each edge of the field and of the
    // wrap behind, at many facings, fields and distances: wherever the
    // query's quick heading could differ, its answer must not.
    std::mt19937 rand(186);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const D3DXVECTOR3 at(3.0f, 0.5f, -7.0f);
    int seen = 0, checked = 0;
    for (int i = 0; i < 200000; ++i)
    {
        // Every seventh case spreads the facing over -100 to 100, about 16 turns each way; the
        // others stay within two turns in total range.
        const float facing = (unit(rand) - 0.5f) * (i % 7 == 0 ? 200.0f : 4.0f * kPi);
        const float field = (unit(rand) - 0.5f) * 2.0f * (i % 5 == 0 ? 8.0f : kTwoPiForTests);
        const float half = std::fabs(field) / 2.0f;
        // A heading near an edge (+-half) or near the back (+-pi), off by
        // up to a few thousandths of a radian either way.
        const float edges[] = {half, -half, kPi, -kPi, 0.0f};
        // The nudge is at most a millionth of a radian in every third case and at most three
        // thousandths in the rest, so targets fall on both sides of the edge.
        const float nudge = (unit(rand) - 0.5f) * (i % 3 == 0 ? 2e-6f : 6e-3f);
        const float offset = edges[i % 5] + nudge;
        // This is the reference formula solved for the heading: with d = -a - pi/2 - facing, this
        // a gives back d = offset.
        const float a = -(offset + facing) - kPi / 2.0f;
        // The least distance of 0.001 keeps the target off the viewer's spot, where it would have
        // no heading. Such a target is tried separately below.
        const float dist = 0.001f + unit(rand) * 60.0f;
        const D3DXVECTOR3 target(at.x + dist * std::cos(a), at.y + (unit(rand) - 0.5f),
                                 at.z + dist * std::sin(a));
        const float range = unit(rand) * 70.0f;
        const bool want = ReferenceSees(at, facing, range, field, target);
        ASSERT_EQ(AIWorldInfo::InVision(at, facing, range, field, target), want)
            << "facing " << facing << " field " << field << " offset " << offset << " distance " << dist;
        seen += want;
        ++checked;
    }
    // More than a tenth of the cases must be seen and more than a tenth not seen. Otherwise a test
    // that gave one answer throughout could agree with the reference by chance.
    EXPECT_GT(seen, checked / 10) << "the cases reach both answers";
    EXPECT_LT(seen, checked - checked / 10);
    // Positions the quick heading leaves to the library: not finite, on the
    // spot, and a facing far beyond whole turns.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The fourth entry is the viewer's own position and the fifth lies 2 units straight ahead for
    // facing 0. The others have a NaN or infinite coordinate.
    const D3DXVECTOR3 odd[] = {{nan, 0, 1}, {3, 0.5f, nan}, {inf, 0.5f, -7}, {3, 0.5f, -7}, {3, 0.5f, -9}};
    for (const D3DXVECTOR3& q : odd)
        for (float facing : {0.0f, 1.0e6f, -3.0e7f, nan})
            for (float field : {1.0f, 7.0f, nan})
                EXPECT_EQ(AIWorldInfo::InVision(at, facing, 10.0f, field, q),
                          ReferenceSees(at, facing, 10.0f, field, q))
                    << q.x << "," << q.z << " facing " << facing << " field " << field;
}

TEST(AIWorldInfo, VisionListsTheLivingOfTheListedTypes)
{
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    // Facing 0 from the origin looks along -z.
    Npc front(1, 1, 10, 0.0f, -3.0f), dead(2, 1, 0, 0.0f, -2.0f), far(3, 1, 10, 0.0f, -30.0f),
        monster(4, 1001, 10, 1.0f, -4.0f), behind(5, 1, 10, 0.0f, 3.0f), hurt(6, 1001, -5, 0.0f, -1.0f);
    for (Npc* n : {&front, &dead, &far, &monster, &behind, &hurt})
        world->AddObj(n->proxy.get());
    std::vector<IObjPtrT<CAIProxy>> seen{IObjPtrT<CAIProxy>(behind.proxy.get())};
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    world->GetInvisionObj(origin, 0.0f, 10.0f, 1.5f, seen, {1});
    EXPECT_EQ(Uids(seen), std::vector<int>{1}) << "emptied first; the dead, the far and the hidden left out";
    // The result follows the order of the requested types, not of registration: the monster comes
    // before the player and again after it.
    world->GetInvisionObj(origin, 0.0f, 10.0f, 1.5f, seen, {1001, 1, 1001});
    EXPECT_EQ(Uids(seen), (std::vector<int>{4, 1, 4})) << "a type listed twice gives doubles";
    world->GetInvisionObj(origin, 0.0f, 10.0f, 1.5f, seen, {77});
    EXPECT_TRUE(seen.empty());
    // The references it gives are live links: they empty with the proxy.
    world->GetInvisionObj(origin, 0.0f, 10.0f, 1.5f, seen, {1});
    // The Npc holds the only owning reference, so clearing it destroys the proxy. Its position
    // stays in typeIndex, and the next query has to pass over the empty entry.
    front.proxy = nullptr;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].IsValid());
    world->GetInvisionObj(origin, 0.0f, 10.0f, 1.5f, seen, {1});
    EXPECT_TRUE(seen.empty()) << "the destroyed proxy's position in the index leads nowhere";
}

TEST(AIWorldInfoDeathTest, AStrayIndexPositionLogsAndStopsTheProgram)
{
    // In this style the child process runs the test again from its start, so it builds its own
    // registry and broken index instead of going on from a fork in the middle.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    Npc a(1, 1, 10, 0.0f, -1.0f);
    world->AddObj(a.proxy.get());
    // Only position 0 exists in objs. Position 5 lies outside the list, unlike an emptied entry,
    // which a query simply skips.
    world->typeIndex[1].push_back(5);
    // The log hook is set inside the statement, so it applies to the child alone and sends the log
    // line to stderr, where the pattern is matched. If the query returned, the child would exit
    // with 0 and the exit code check would fail.
    EXPECT_EXIT(
        {
            SetKitLogHook([](std::string_view line)
                          { std::fprintf(stderr, "log: %.*s\n", int(line.size()), line.data()); });
            std::vector<IObjPtrT<CAIProxy>> out;
            world->GetInvisionObj(D3DXVECTOR3(0.0f, 0.0f, 0.0f), 0.0f, 10.0f, 1.0f, out, {1});
            std::fprintf(stderr, "went on\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(int(platform_win::kFatalExitCode)), "log: .*AIWorldInfo::GetInvisionObj");
}

// Proxies made by a page register with the current registry when they
// are created in a group.
class WorldScript : public NpcScript
{
};

TEST_F(WorldScript, ProxiesMadeInAGroupRegisterWithTheCurrentRegistry)
{
    static const bool added = []
    {
        script::ScrivoObject::addClass("TestAIProxy", new CAIProxy());
        return true;
    }();
    (void)added;
    Run("world = new AIWorldInfo;");
    auto* world = Var<AIWorldInfo>("world");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(AIWorldInfo::GetInstance(), world);
    EXPECT_TRUE(world->objs.empty());
    Run("band = new Item;");
    auto* group = Var<Item>("band");
    ASSERT_NE(group, nullptr);
    // The proxy is created as a child of the group but is not registered yet; that waits for its
    // first update.
    auto* p = dynamic_cast<CAIProxy*>(group->__NEW(__FILE__, __LINE__, "TestAIProxy", group, true));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->inWorldInfo);
    p->update(); // the first update runs OnCreated
    EXPECT_TRUE(p->inWorldInfo);
    // No uid has been set, so the proxy is registered under 0.
    EXPECT_EQ(world->FindObjById(0), p);
    EXPECT_EQ(p->parent, group);
    EXPECT_EQ(p->GetContext()->group, group);
    IObjPtrT<CAIProxy> watch(p);
    // Assigning through the base class pointer must link to the same proxy as constructing from
    // the proxy pointer did.
    watch = static_cast<IBeRefObject*>(p);
    p->del();
    EXPECT_FALSE(watch.IsValid()) << "deleting the proxy empties the references to it";
    EXPECT_EQ(world->FindObjById(0), nullptr);
    // The group is deleted before the registry, so its members go while the registry still exists.
    Run("band.del(); band = 0; world.del(); world = 0;");
}

TEST(AIProxyCore, TheRecordOutlivesTheProxyMarkedGone)
{
    script::VREFT<CAIProxy> proxy(new CAIProxy());
    // The shared pointer keeps the record alive past the proxy. The proxy's destructor has to
    // clear the pointers to its own members, gameData and npcInfo, which would otherwise point
    // into freed memory; proxyGone tells a holder why they are null.
    std::shared_ptr<BTreeRunData> kept = proxy->SharedContext();
    EXPECT_EQ(kept->gameData, &proxy->gameData);
    EXPECT_EQ(kept->npcInfo, &proxy->npcInfo);
    EXPECT_EQ(proxy->vars.context, kept.get());
    EXPECT_EQ(kept->proxyGone, 0);
    proxy = nullptr;
    EXPECT_EQ(kept->proxyGone, 1);
    EXPECT_EQ(kept->gameData, nullptr) << "a brain holding the record finds none of the proxy's parts";
    EXPECT_EQ(kept->npcInfo, nullptr);
}
} // namespace
