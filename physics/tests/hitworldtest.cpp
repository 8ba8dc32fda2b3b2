/*
 * Builds the scene of each hit test and records what the world reports. SetUp makes a world that
 * runs on a fake clock, make puts characters into it and addBox gives them boxes. stepAt sets the
 * clock and then updates the world, whose hits come back through IPhyEvt_OnHit into one log shared
 * by all listeners. The log and the hook are static, so SetUp clears both before each test.
 */
#include "hitworldtest.h"

namespace hittest
{
int TestHitListener::QueryInterface2(uint64_t id, void** out)
{
    if (id != IID_IPhysicsEventListener)
        return 0;
    if (out)
        *out = static_cast<IPhysicsEventListener*>(this);
    return 1;
}

void TestHitListener::IPhyEvt_OnHit(const HitReport* r)
{
    // The report is copied and the box ids are read at once, because the hook below may delete a
    // body and the box pointers are only looked at here.
    log().push_back(Heard{getName() ? getName() : "", r->receiverWasHit, *r,
                          r->attackBox ? r->attackBox->id : -1, r->targetBox ? r->targetBox->id : -1});
    if (onHit())
        onHit()(*this, *r);
}

std::vector<Heard>& TestHitListener::log()
{
    static std::vector<Heard> heard;
    return heard;
}

std::function<void(TestHitListener&, const HitReport&)>& TestHitListener::onHit()
{
    static std::function<void(TestHitListener&, const HitReport&)> hook;
    return hook;
}

bool OffsetPose::GetBoneMatrixAt(int, int offset, D3DXMATRIX* out)
{
    offsets.push_back(offset);
    D3DXMatrixIdentity(out);
    return true;
}

void RegisterClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (auto [name, prototype] : std::initializer_list<std::pair<const char*, script::ScrivoObject*>>{
             {"TestClock", new TestClock()}, {"TestHitListener", new TestHitListener()}})
    {
        // Takes a reference on behalf of the class table, which goes on using the prototype after
        // this function returns.
        prototype->AddRef();
        script::ScrivoObject::addClass(name, prototype);
    }
}

void HitWorldTest::SetUpTestSuite()
{
    BodyTree::SetUpTestSuite();
    RegisterClasses();
}

void HitWorldTest::SetUp()
{
    BodyTree::SetUp();
    TestHitListener::log().clear();
    TestHitListener::onHit() = nullptr;
    world = new CPhyHitWorld();
    clock = new TestClock();
    world->SetClock(clock.get());
}

void HitWorldTest::TearDown()
{
    // A hook may capture a test's local variables by reference, so it must not outlive the test.
    TestHitListener::onHit() = nullptr;
    world = nullptr;
    clock = nullptr;
    BodyTree::TearDown();
}

Character HitWorldTest::make(const char* name, float x, float z, int group, float yaw, ObjectPose* pose)
{
    Character c;
    c.pose = pose ? pose : new ObjectPose();
    c.pose->SetScale(D3DXVECTOR3(1, 1, 1));
    c.pose->SetYPR(D3DXVECTOR3(0, yaw, 0));
    c.pose->SetPos(D3DXVECTOR3(x, 0, z));
    c.body = new HitBody();
    c.body->flags |= 1;
    c.body->group = group;
    c.body->SetPose(c.pose.get(), c.pose.get());
    c.body->JoinWorld(world.get());
    c.listener = new TestHitListener();
    c.listener->setName(name);
    c.body->AddListener(c.listener.get(), c.listener.get());
    return c;
}

HitBox& HitWorldTest::addBox(HitBody& b, int id, int shape, int hurtType, const D3DXVECTOR3& size,
                             bool enabled, int groupId, int bone)
{
    HitBox box;
    box.id = id;
    box.shape = shape;
    box.hurtType = hurtType;
    box.size = size;
    box.enabled = enabled;
    box.groupId = groupId;
    box.boneIndex = bone;
    box.owner = &b;
    std::snprintf(box.name, sizeof box.name, "box%d", id);
    box.BuildOutline();
    b.boxes.push_back(box);
    // The reference is good only until the next box is added to the same body, since the vector
    // may move its elements.
    return b.boxes.back();
}

void HitWorldTest::stepAt(int64_t t)
{
    clock->t = t;
    world->OnUpdate(0);
}

int HitWorldTest::heardBy(const std::string& who)
{
    int n = 0;
    for (const Heard& h : TestHitListener::log())
        if (h.who == who)
            ++n;
    return n;
}
} // namespace hittest
