// Physics bodies in the runtime's item tree, built by pages: what a body
// finds around it when it is created (its name and place, the registry, the
// group's event hub, the companion items), what it publishes when it moves,
// how its boxes follow it, and what happens when it or its parent goes
// while bodies are being moved.
#include <gtest/gtest.h>

#include <string>

#include "bodytest.h"
#include "child.h"
#include "motionkit_test.h"
#include "movcontrol/bodyregistry.h"
#include "movestate.h"
#include "phymgr.h"
#include "phyworld/phyalloc.h"
#include "phyworld/thephymgr.h"
#include "scriptvalue.h"

namespace
{
using bodytest::BodyTree;
using bodytest::HubLog;
using bodytest::Ref;
using bodytest::TestEvtMgr;

using V = D3DXVECTOR3;

// A character in a group whose child 1 is the event hub, with ten items
// before its body and the companions the body looks for.
const char kCharacter[] = "<Item name=world group=1>"
                          "<Item name=first/>"
                          "<TestEvtMgr name=hub %s/>"
                          "<Item name=hero>"
                          "<Item/><Item/><Item/><Item/><Item/><Item/><Item/><Item/><Item/><Item/>"
                          "<TestUser name=user/><Item name=LiftManager/><Item name=ObjEvtMgr/>"
                          "<PhyBody %s><MovControl name=MovControl/></PhyBody>"
                          "</Item></Item>";

class BodyLife : public BodyTree
{
protected:
    // The first argument lands in the hub's tag, the second in the body's tag. Left empty, the hub
    // answers with a real handle and the body has no name of its own.
    void build(const char* hubAttributes = "", const char* bodyAttributes = "")
    {
        char text[1024];
        std::snprintf(text, sizeof text, kCharacter, hubAttributes, bodyAttributes);
        page(text);
        frames(1);
    }
    int indexIn(Item* parent, Item* child) { return parent->indexOf(child); }
};

TEST_F(BodyLife, ACreatedBodyIsNamedPlacedRegisteredAndFindsItsCompanions)
{
    build();
    Item* hero = item("hero");
    ASSERT_NE(hero, nullptr);
    CTestBody* b = body("PhyBody");
    ASSERT_NE(b, nullptr) << "an unnamed body is named PhyBody";
    // The page puts thirteen items before the body, the ten empty ones and three companions, yet
    // it ends at index 8: the body moves itself within its parent when it is created.
    EXPECT_EQ(indexIn(hero, b), 8);
    EXPECT_EQ(b->createdFlags & 1, 1);
    EXPECT_EQ(b->volumeAnswer.parent, hero);
    // The group is the grandparent here, the item marked group=1, and not the direct parent.
    EXPECT_EQ(b->group.get(), item("world"));
    EXPECT_EQ(b->liftManager.get(), item("LiftManager"));
    EXPECT_EQ(b->objEvtMgr.get(), item("ObjEvtMgr"));
    EXPECT_EQ(b->hitRule.get(), nullptr) << "no CIFRULE beside it";
    auto* user = dynamic_cast<bodytest::TestUser*>(item("user"));
    ASSERT_NE(user, nullptr);
    // The user item hands out a handle through its script method, and the body must have resolved
    // it to the very object inside that item.
    EXPECT_EQ(b->UserData(), &user->part);

    // The controller bound itself to the body.
    MovControl* mc = b->GetMovControl();
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->GetMoveState(), b->GetMoveState());
    EXPECT_EQ(mc->GetBody(), b);
    // The controller points straight into the body's data, so it must drop these links before the
    // body goes; the end of this test checks that for the state and the body.
    EXPECT_EQ(mc->contactSink, &b->Data());

    // In the registry once; a second registration only traces.
    const auto& bodies = TheBodyRegistry().Bodies();
    // Refers to the registry's own list, so the later counts see bodies come and go without
    // fetching it again.
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), b), 1);
    motionkit_test::clearTraced();
    // Called by hand a second time, as if the body were created twice. The list must not grow, or
    // the body would be moved twice in a frame.
    b->OnCreated();
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), b), 1);
    EXPECT_EQ(bodytest::tracedCount("已经存在这个对象了"), 1);

    std::vector<MovControl*> movers;
    TheBodyRegistry().CollectMovers(movers);
    EXPECT_EQ(movers, std::vector<MovControl*>{mc});
    b->SetHidden(true);
    // The vector still holds the controller from the call before, so an empty result also shows
    // that collecting starts by clearing its output.
    TheBodyRegistry().CollectMovers(movers);
    EXPECT_TRUE(movers.empty()) << "a hidden body is not collected";
    b->SetHidden(false);

    // Leaving with its parent: out of the registry, its controller let go.
    Ref<MovControl> keep(mc);
    hero->del();
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), b), 0);
    EXPECT_EQ(keep->GetMoveState(), nullptr);
    EXPECT_EQ(keep->GetBody(), nullptr);
    keep->AdvSim(0.033f); // does nothing, as before it was created
}

TEST_F(BodyLife, ANamedBodyKeepsItsName)
{
    build("", "name=legs");
    EXPECT_NE(body("legs"), nullptr);
    EXPECT_EQ(item("PhyBody"), nullptr);
}

// A hub marked plain answers with a number that is no handle. The body must then go without a
// group hub instead of treating the number as one.
TEST_F(BodyLife, TheGroupSinkIsRegisteredOnlyWithAHubThatAnswersAHandle)
{
    struct Case
    {
        const char* hubAttributes;
        size_t entries;
    };
    for (const Case& c : {Case{"", 1}, Case{"plain=1", 0}})
    {
        SCOPED_TRACE(c.hubAttributes);
        build(c.hubAttributes);
        auto* hub = dynamic_cast<TestEvtMgr*>(item("hub"));
        ASSERT_NE(hub, nullptr);
        CTestBody* b = body("PhyBody");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(hub->entries[GEVT_ADDPLAYERRGN].size(), c.entries);
        EXPECT_EQ(b->GroupEvents(), c.entries ? static_cast<IEventMgr*>(hub) : nullptr);
        if (c.entries)
        {
            // Held through the body: a live entry while it lives, none after.
            IObjPtrT<EventListener>& entry = hub->entries[GEVT_ADDPLAYERRGN][0];
            EXPECT_TRUE(entry.IsValid());
            GameEventRec e(GEVT_ADDPLAYERRGN);
            EXPECT_TRUE(hub->FireEvent(&e));
            // Deleting the hero takes the body along while the hub, a sibling, stays. Its entry
            // remains in the list but no longer resolves, so the next event has to pass over it.
            item("hero")->del();
            EXPECT_FALSE(entry.IsValid());
            EXPECT_TRUE(hub->FireEvent(&e));
        }
        // The next row builds another world under the same name, and lookups by name must not find
        // this one.
        window->find("world", 0)->del();
        window->__tidy();
    }
}

TEST_F(BodyLife, MovingTheReferencePointPublishesEvent14AboveOneTenThousandth)
{
    build();
    CTestBody* b = body("PhyBody");
    ASSERT_NE(b, nullptr);
    MoveState* s = b->GetMoveState();
    HubLog log;
    b->Events()->Register(14, log.ref());
    s->pose._41 = s->pose._42 = s->pose._43 = 0;
    b->SyncPose();
    EXPECT_TRUE(log.seen.empty()) << "the point published last is the origin";
    struct Step
    {
        float x;
        size_t events;
    };
    // Each position is compared with the point published last, not with the previous step. 0.0001
    // is not enough from 0, 0.00011 is and becomes the new reference; going back to 0 is again a
    // distance of 0.00011 and counts; -0.0001 is too near to 0, and -0.00011 gives the third
    // event.
    for (const Step& step : {Step{0.0001f, 0}, Step{0.0001f, 0}, Step{0.00011f, 1}, Step{0.00011f, 1},
                             Step{0.0f, 2}, Step{-0.0001f, 2}, Step{-0.00011f, 3}})
    {
        s->pose._41 = step.x;
        b->SyncPose();
        EXPECT_EQ(log.seen.size(), step.events) << step.x;
    }
    EXPECT_EQ(log.seen[0], "14:0,0");
    EXPECT_FLOAT_EQ(b->lastRefPoint.x, -0.00011f) << "the published point follows";
}

TEST_F(BodyLife, BoxesFollowTheBodyOnlyWhileItsPoseFlagSaysSo)
{
    build();
    CTestBody* b = body("PhyBody");
    ASSERT_NE(b, nullptr);
    PhyMgr& mgr = ThePhyMgr();
    auto makeBox = [&](int32_t id)
    {
        PhyProxy* proxy = PHY_NEW("test") PhyProxy();
        proxy->actor = mgr.createTriggerBox(0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0);
        proxy->id = id;
        // The actor points back to its proxy, so the proxy must not go before its actor is
        // released.
        proxy->actor->setUserData(reinterpret_cast<uintptr_t>(proxy));
        return proxy;
    };
    b->Data().followBox = makeBox(1);
    b->Data().triggerBox = makeBox(2);
    D3DXMatrixTranslation(&b->triggerDef.local, 0, 1, 0);
    PhyActor* follow = b->Data().followBox->actor;
    PhyActor* trigger = b->Data().triggerBox->actor;
    auto at = [](PhyActor* a)
    {
        D3DXMATRIX m;
        a->getPose(m);
        return V(m._41, m._42, m._43);
    };
    MoveState* s = b->GetMoveState();
    struct Case
    {
        const char* what;
        int flags;
        const char* bone;
        V follow, trigger;
    };
    // The pose is at 4,2,5 and the follow box is expected 0.3 below it. With no bone named, the
    // trigger takes its matrix alone, 0,1,0. With a bone that cannot be found, the same matrix is
    // applied on top of the follow box: 1.7 plus 1 gives 2.7.
    const Case cases[] = {
        {"flag 1: the boxes stay", 1, "", V(0, 0, 0), V(0, 0, 0)},
        {"flag 3: the follow box at the lowered centre, the trigger by the attachment matrix", 3, "",
         V(4, 1.7f, 5), V(0, 1, 0)},
        {"a trigger on a bone the body cannot give goes by the follow box's frame", 3, "Bip01", V(4, 1.7f, 5),
         V(4, 2.7f, 5)},
    };
    for (const Case& c : cases)
    {
        // Both boxes go back to the origin first, so a row in which nothing should move cannot
        // pass or fail on the previous row's poses.
        follow->setPose(motionkit_test::identity());
        trigger->setPose(motionkit_test::identity());
        b->poseUpdateFlags = c.flags;
        b->triggerDef.bone = c.bone;
        D3DXMatrixTranslation(&s->pose, 4, 2, 5);
        b->SyncPose();
        bodytest::expectNearV(at(follow), c.follow, c.what);
        bodytest::expectNearV(at(trigger), c.trigger, c.what);
    }
    // Taken while both boxes exist. The body owns the proxies stored in its data, and each proxy
    // its actor, so deleting the hero must lower the count by two.
    const uint32_t actors = mgr.getScene()->getActorCount();
    item("hero")->del();
    EXPECT_EQ(mgr.getScene()->getActorCount(), actors - 2) << "the body's proxies took their actors along";
}

TEST_F(BodyLife, TheParentHearsOfEveryMoveWithTheReferencePointAsAVector)
{
    // The driver item is what moves the bodies on each frame. Its first update only notes the
    // time, so fewer moves than frames are to be expected.
    page("<Item name=hero><PhyBody><MovControl name=MovControl/></PhyBody></Item><TestPhysDriver/>");
    Item* hero = item("hero");
    hero->lml("calls = 0; void OnCollisionEnd(p) { calls = calls + 1; last = p; }");
    frames(1);
    CTestBody* b = body("PhyBody");
    ASSERT_NE(b, nullptr);
    b->modelOffset = V(0, -0.3f, 0);
    frames(3);
    VREF calls = hero->getVar("calls");
    ASSERT_TRUE(calls);
    EXPECT_GE(calls->to_long(), 2);
    VREF last = hero->getVar("last");
    ASSERT_TRUE(last);
    auto* v = dynamic_cast<script::Vector3Object*>(last.get());
    ASSERT_NE(v, nullptr) << "a 3-vector, not an address";
    V ref;
    // Read after the last frame with nothing moving in between, so it is still the point that the
    // last call passed on.
    b->Physics()->IPhy_GetPos(&ref);
    EXPECT_FLOAT_EQ(v->get(0), ref.x);
    EXPECT_FLOAT_EQ(v->get(1), ref.y);
    EXPECT_FLOAT_EQ(v->get(2), ref.z);
}

TEST_F(BodyLife, HubEvents8And9StopTheBodyAndEndItsParent)
{
    build();
    CTestBody* b = body("PhyBody");
    ASSERT_NE(b, nullptr);
    MoveState* s = b->GetMoveState();
    s->controlVelocity = V(1, 0, 0);
    s->fallVelocity = V(0, -3, 0);
    b->Events()->Fire(8, 0, 0, 0);
    bodytest::expectNearV(s->controlVelocity, V(0, 0, 0), "stopped");
    bodytest::expectNearV(s->fallVelocity, V(0, 0, 0), "stopped");
    EXPECT_EQ(s->gravity.y, 0.0f);

    // The hub goes with the body during its own delivery.
    Ref<Item> hero(item("hero"));
    b->Events()->Fire(9, 0, 0, 0);
    EXPECT_TRUE(hero->isDestroyed());
    EXPECT_TRUE(TheBodyRegistry().Bodies().empty());
}

TEST_F(BodyLife, ABodyDeletedWhileTheFrameMovesItsNeighbourIsNotTouchedAgain)
{
    page("<Item name=one><PhyBody><MovControl name=MovControl/></PhyBody><TestMovListener name=ears/></Item>"
         "<Item name=two><PhyBody name=second><MovControl name=MovControl/></PhyBody></Item>");
    frames(1);
    CTestBody* first = dynamic_cast<CTestBody*>(item("one")->find("PhyBody", 0));
    ASSERT_NE(first, nullptr);
    first->GetMovControl()->AddListener(item("ears"), first->Listener());
    first->GetMovControl()->AddListener(item("ears"), dynamic_cast<bodytest::TestMovListener*>(item("ears")));
    // Both stand on nothing and fall; the first's first event deletes the
    // second character, whose controller is later in the same frame's list.
    Ref<Item> two(item("two"));
    // The hook is shared by all listeners and refers to a local of this test; TearDown clears it.
    // Events keep coming in later steps, so it checks first whether the character is already gone.
    bodytest::TestMovListener::onEvent() = [&](bodytest::TestMovListener&, int)
    {
        if (!two->isDestroyed())
            two->del();
    };
    ASSERT_EQ(TheBodyRegistry().Bodies().size(), 2u);
    // With no delay the falling body reports at once, early enough for the two steps below to
    // bring the deletion.
    first->GetMovControl()->airborneDelay = 0;
    bodytest::StepBodies(0.033f);
    bodytest::StepBodies(0.033f);
    EXPECT_TRUE(two->isDestroyed());
    EXPECT_EQ(TheBodyRegistry().Bodies().size(), 1u);
    // Further steps with the hook still in place: the deleted controller must not come back from
    // the registry, and the remaining body must go on by itself.
    for (int i = 0; i < 5; ++i)
        bodytest::StepBodies(0.033f);
}
} // namespace
