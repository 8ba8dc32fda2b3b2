#pragma once
// What the hit-box tests share: a clock item the world runs on, a listener
// item that logs every hit report, a pose that logs the bone time offsets
// it is asked for, and characters made natively (a pose and a hit body with
// boxes) in a world stepped on the fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "body/hitbody.h"
#include "body/objectpose.h"
#include "bodytest.h"
#include "phyworld/phyhitworld.h"

namespace hittest
{
template <class T> using Ref = script::VREFT<T>;

class TestClock : public Item
{
    LUMO_SCRIPT_CLASS(TestClock, "TestClock", Item, Item)

public:
    int64_t currentTimeMillis() override { return t; }
    int64_t t = 1000;
};

// One logged report.
struct Heard
{
    std::string who;
    bool receiverWasHit;
    HitReport report;
    // The attack and hit box ids, read during the call.
    int32_t attackBoxId;
    int32_t targetBoxId;
};

class TestHitListener : public Item, public IPhysicsEventListener
{
    LUMO_SCRIPT_CLASS(TestHitListener, "TestHitListener", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override;
    void IPhyEvt_OnHit(const HitReport* r) override;
    void IPhyEvt_OnCollision(int, int) override {}
    void IPhyEvt_OnEnd() override {}

    static std::vector<Heard>& log();
    // Run after each report is logged (a test's hook).
    static std::function<void(TestHitListener&, const HitReport&)>& onHit();
};

// A model pose that logs the bone time offsets asked of it and finds
// every bone at index 0.
class OffsetPose : public ObjectPose
{
public:
    int FindBone(const char*) override { return 0; }
    bool GetBoneMatrixAt(int bone, int offset, D3DXMATRIX* out) override;
    std::vector<int> offsets;
};

struct Character
{
    Ref<ObjectPose> pose;
    Ref<HitBody> body;
    Ref<TestHitListener> listener;
};

// Register the test classes (once).
void RegisterClasses();

class HitWorldTest : public bodytest::BodyTree
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A character at (x, 0, z), facing yaw, of the group, active, in the
    // world, with a listener named name.
    Character make(const char* name, float x, float z, int group, float yaw = 0, ObjectPose* pose = nullptr);
    // A box on the body: shape 0 box (size full extents), 1 capsule (size.x
    // the radius, size.y the length).
    static HitBox& addBox(HitBody& b, int id, int shape, int hurtType, const D3DXVECTOR3& size,
                          bool enabled = true, int groupId = 0, int bone = -1);
    // The world's update at time t.
    void stepAt(int64_t t);
    // Reports heard by the named listener.
    static int heardBy(const std::string& who);

    Ref<CPhyHitWorld> world;
    Ref<TestClock> clock;
};
} // namespace hittest
