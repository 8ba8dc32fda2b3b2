// The tracker on a fake clock, over stand-in bodies: a "PhyBody" child that
// answers a recording body interface, and a group that finds characters by
// id.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "frame_harness.h"
#include "item.h"
#include "itemclass.h"
#include "msptrack.h"
#include "physbody.h"
#include "scrivomembers.h"
#include "scriptvalue.h"

using VMissile::CMspTrack;

namespace
{
// Multiplying by this turns degrees into radians, dividing turns radians into degrees.
constexpr float kDeg = 3.1415927f / 180.0f;

// What the tracker reads and writes of a body.
class FakePhysics : public IPhysics4Game
{
public:
    // Velocity is kept in two parts: the body's own and the fall. IPhy_GetVel returns their sum
    // but IPhy_SetVel replaces only the own part, so code that wants a given total must subtract
    // the fall before setting.
    D3DXVECTOR3 pos{0, 0, 0}, own{0, 0, 0}, fall{0, 0, 0};
    // Counts the calls of IPhy_SetVel, so a test can tell an untouched velocity from one that was
    // written again with the same value.
    int velocitySets = 0;

    void IPhy_SetStep(const D3DXVECTOR3&) override {}
    void IPhy_SetAngStep(float) override {}
    void IPhy_SetPos(const D3DXVECTOR3& p) override { pos = p; }
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3& v) override
    {
        own = v;
        ++velocitySets;
    }
    void IPhy_SetFallSpeed(float y) override { fall.y = y; }
    void IPhy_SetG(float) override {}
    float IPhy_GetG() override { return 0; }
    void IPhy_SwitchGrCtrl(bool) override {}
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float) override {}
    float IPhy_GetRad() override { return 0; }
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override
    {
        *out = own + fall;
        return out;
    }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &fall; }
    float IPhy_GetModelYaw() override { return 0; }
    float IPhy_GetYawTotal() override { return 0; }
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
    {
        *out = pos;
        return out;
    }
    void IPhy_SwitchCollision(bool) override {}
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool) override {}
    int IPhy_GetGroupId() override { return -1; }
    void IPhy_SetOffset(const D3DXVECTOR3&) override {}
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    // Hands the caller's matrix back unwritten; tests over this body cannot draw conclusions from
    // poses.
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return IPhy_GetPos(out); }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool) override {}
};

class FakeBody : public Item
{
public:
    FakePhysics physics;
    // Hands out the embedded fake for the physics interface id and leaves other ids to Item. The
    // cast comes before the pointer becomes void*, so the receiver gets a true IPhysics4Game
    // pointer.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IPhysics4Game && out)
        {
            *out = static_cast<IPhysics4Game*>(&physics);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
};

// A group that answers "FindUserById" from its list of characters.
class FakeGroup : public Item
{
    LUMO_SCRIPT_CLASS(FakeGroup, "FakeTrackGroup", Item, Item)
    SCRIVO_MEMBER_TABLE(FakeGroup, Item)

public:
    // Plain pointers that own nothing: an item listed here must stay alive for as long as it can
    // be looked up.
    std::map<long, Item*> users;
};

const script::MemberTable& FakeGroup::scriptMemberTable()
{
    using M = script::Members<FakeGroup>;
    // Built on the first call and shared by later ones.
    static const script::MemberTable t = script::MemberTable::make<FakeGroup, Item>({
        M::method("FindUserById",
                  [](FakeGroup& g, script::MemberArgs& a) -> script::Ret
                  {
                      // An unknown id answers with a null object, not with an error, so the
                      // tracker sees a character that does not exist.
                      auto it = g.users.find(a.toLong(0));
                      return it == g.users.end() ? script::Ret::object(nullptr) : script::Ret::object(it->second);
                  }),
    });
    return t;
}

// The result points into the new body, so it may be used only while that body lives. The child
// must be named "PhyBody", the name under which the tracker's look-up expects it.
FakePhysics* addBody(Item* owner)
{
    auto* body = new FakeBody();
    body->setName("PhyBody");
    body->setParent(owner, nullptr);
    return &body->physics;
}

// One projectile flying along +x at speed 10, one target known to the group as user 7, and the
// tracker as a child of the projectile it steers.
class MsTrack : public testing::Test
{
protected:
    void SetUp() override
    {
        group = new FakeGroup();
        group->setGroup(1);
        harness = std::make_unique<frameharness::FrameHarness>(group.get());
        projectile = new Item();
        projectile->setParent(group.get(), nullptr);
        own = addBody(projectile.get());
        own->own = D3DXVECTOR3(10, 0, 0);
        target = new Item();
        target->setParent(group.get(), nullptr);
        targetBody = addBody(target.get());
        group->users[7] = target.get();
        tracker = new CMspTrack();
        tracker->setParent(projectile.get(), nullptr);
    }
    // The references go first, then the harness that drives the group, and the group itself last.
    void TearDown() override
    {
        tracker = nullptr;
        projectile = nullptr;
        target = nullptr;
        harness.reset();
        group->del();
        group = nullptr;
    }
    // The target at angle degrees off the flight, 20 units away, in the xy
    // plane.
    void placeTarget(float degrees)
    {
        // The angle is measured from +x, so it is the angle off the flight only while the
        // projectile sits at the origin and flies along +x. 30 degrees gives about (17.3, 10, 0).
        targetBody->pos = D3DXVECTOR3(20 * std::cos(degrees * kDeg), 20 * std::sin(degrees * kDeg), 0);
    }
    float flightAngle() const
    {
        // Measures the sum of both parts, because that is the direction in which the body really
        // moves.
        const D3DXVECTOR3 v = own->own + own->fall;
        return std::atan2(v.y, v.x) / kDeg;
    }
    float speed() const
    {
        const D3DXVECTOR3 v = own->own + own->fall;
        return D3DXVec3Length(&v);
    }

    script::VREFT<FakeGroup> group;
    std::unique_ptr<frameharness::FrameHarness> harness;
    script::VREFT<Item> projectile, target;
    FakePhysics* own = nullptr;
    FakePhysics* targetBody = nullptr;
    script::VREFT<CMspTrack> tracker;
};
} // namespace

TEST_F(MsTrack, TurnsByTheLimitEachStepAndKeepsTheSpeed)
{
    tracker->Init(60, 10);
    // Gravity already pulls down: own + gravity is what turns.
    own->fall = D3DXVECTOR3(0, -1, 0);
    // Together with the fall this makes (10,0,0): the flight starts at 0 degrees with speed 10,
    // although the own part alone points upwards.
    own->own = D3DXVECTOR3(10, 1, 0);
    placeTarget(30);
    tracker->SetTgt(7);
    EXPECT_EQ(tracker->nextStepAt(), harness->now() + 20);
    harness->frames(1, 20);
    EXPECT_NEAR(flightAngle(), 10, 1e-3f);
    EXPECT_NEAR(speed(), 10, 1e-4f);
    // The total must be 10 * sin(10 degrees), about 1.74, so with a fall of -1 the own part has to
    // be about 2.74.
    EXPECT_NEAR(own->own.y + own->fall.y, 10 * std::sin(10 * kDeg), 1e-4f);
    harness->frames(1, 20);
    EXPECT_NEAR(flightAngle(), 20, 1e-3f);
    // No step before its time.
    harness->frames(1, 10);
    // Only 10 of the 20 ms between two steps have passed.
    EXPECT_NEAR(flightAngle(), 20, 1e-3f);
    EXPECT_EQ(tracker->targetId(), 7u);
}

TEST_F(MsTrack, SlowFramesCatchUpOneStepAFrame)
{
    tracker->Init(90, 1);
    placeTarget(30);
    tracker->SetTgt(7);
    // The first step is due 20 ms after SetTgt, so after 100 ms the steps for 20, 40, 60, 80 and
    // 100 ms are owed.
    const int64_t first = tracker->nextStepAt();
    // One frame 100 ms late: five steps are owed, one runs per frame.
    harness->frames(1, 100);
    EXPECT_NEAR(flightAngle(), 1, 1e-3f);
    // The next time counts on from the step's due time, not from the late frame's clock; otherwise
    // the four remaining steps would be lost.
    EXPECT_EQ(tracker->nextStepAt(), first + 20);
    harness->frames(4);
    EXPECT_NEAR(flightAngle(), 5, 1e-3f);
    harness->frames(3);
    EXPECT_NEAR(flightAngle(), 5, 1e-3f) << "caught up: no more steps without time";
}

TEST_F(MsTrack, TargetsAreDroppedAndKeptAsTheyShouldBe)
{
    // Without Init the cone is a line: a target a little off is lost.
    placeTarget(5);
    tracker->SetTgt(7);
    harness->frames(1, 20);
    // The target is dropped before any steering, so the velocity was not written even once.
    EXPECT_EQ(tracker->targetId(), 0u);
    EXPECT_EQ(own->velocitySets, 0);

    // The same target again changes nothing, not even the step time.
    tracker->Init(60, 10);
    tracker->SetTgt(7);
    const int64_t at = tracker->nextStepAt();
    // Moves the clock without running a frame. If the second SetTgt restarted the timer, the step
    // time would come out 5 ms later.
    harness->advance(5);
    tracker->SetTgt(7);
    EXPECT_EQ(tracker->nextStepAt(), at);

    // A character no one finds is dropped.
    tracker->SetTgt(99);
    harness->frames(1, 20);
    EXPECT_EQ(tracker->targetId(), 0u);

    // A character without a body is dropped.
    script::VREFT<Item> bodiless(new Item());
    bodiless->setParent(group.get(), nullptr);
    group->users[8] = bodiless.get();
    tracker->SetTgt(8);
    harness->frames(1, 20);
    EXPECT_EQ(tracker->targetId(), 0u);

    // A negative id asks the script, which has no OnSelectTgt: no target.
    tracker->SetTgt(-1);
    // Checked without a frame in between: a negative id is settled inside SetTgt itself.
    EXPECT_EQ(tracker->targetId(), 0u);
}

TEST_F(MsTrack, TargetStraightBehindInAFullConeGetsAFiniteVelocity)
{
    // A half angle of 180 degrees has cosine -1 and takes in each direction, so the target behind
    // is not dropped.
    tracker->Init(180, 10);
    // Flight and target direction are opposite, so their cross product all but vanishes and gives
    // no dependable axis to turn about.
    placeTarget(180);
    tracker->SetTgt(7);
    harness->frames(1, 20);
    EXPECT_TRUE(std::isfinite(own->own.x) && std::isfinite(own->own.y) && std::isfinite(own->own.z));
    EXPECT_NEAR(speed(), 10, 1e-4f);
    // One write proves that the finite velocity came from the tracker and is not just the starting
    // value.
    EXPECT_EQ(own->velocitySets, 1);
}

TEST_F(MsTrack, MembersAnswerOk)
{
    script::ARGS init;
    init.add(30.0);
    init.add(5.0);
    EXPECT_FALSE(tracker->fun("Init", init).isError());
    // The first argument is the half angle of the cone, kept as its cosine: 30 degrees gives about
    // 0.866. The turn limit is kept in radians, 5 degrees being about 0.087.
    EXPECT_NEAR(tracker->viewCos(), std::cos(30 * kDeg), 1e-6f);
    EXPECT_NEAR(tracker->maxTurn(), 5 * kDeg, 1e-6f);
    script::CFUNRESULT r = tracker->fun("Sqrt", script::ARGS(2L));
    ASSERT_TRUE(r.hasValue());
    // Compared exactly on purpose: a root that passed through float would come back as about
    // 1.41421354 and fail.
    EXPECT_EQ(r.value()->to_double(), 1.4142135623730951);
    EXPECT_FALSE(tracker->fun("SetTgt", script::ARGS(7L)).isError());
    EXPECT_EQ(tracker->targetId(), 7u);
}
