// Object events under a game object's body, on loopback: the loopback test
// game server started by the test, a connection item in the room with the
// body "bomb" under it and the object events item under the body. The
// contact flags drive the state 0 -> 1 -> 2 -> 3; landings are reported
// with "ONOBJEV", counts with "usebult"; a hurt switch asked too early
// reaches "PhyBody" -> "HitBody" at the next reported contact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dropobject.h"
#include "game/eventmgr/objecteventmgr.h"
#include "gamestatic/gamestatic.h"
#include "keeping_probe.h"
#include "loopbacktree.h"

namespace
{
using worldtree::DropObject;

// Matches by substring, so a line holding the text inside a longer one counts too. The tests below
// compare with a count taken beforehand where earlier lines could matter.
int tracedCount(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    int n = 0;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

class ObjEventsTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        // The scripts in SetUp create "new Item" and "new DropObject", so both names must be
        // registered before the first test runs.
        script::ScrivoObject::addClass("Item", new Item());
        script::ScrivoObject::addClass("DropObject", new DropObject());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        io = dynamic_cast<Item*>(room->getObjectOfValue("io"));
        ASSERT_NE(io, nullptr);
        io->setName("gameio");
        // The tests count what reaches the server, so no event may be raised until the connection
        // stands.
        ASSERT_TRUE(until([&] { return dynamic_cast<XIo*>(io)->isConnected(); }));
        io->lml("bomb = new DropObject;");
        body = dynamic_cast<DropObject*>(io->getObjectOfValue("bomb"));
        ASSERT_NE(body, nullptr);
        body->setName("bomb");
        body->data.objKind = ObjectEventMgr::kWatchedKind;
        // With 1 here a landing goes to the server; the hurt switch test sets 0 to keep landings
        // local.
        body->data.reportFlag = 1;
        body->lml("phy = new Item { name = \"PhyBody\"; hit = new Item { name = \"HitBody\"; var hurt = -1; "
                  "var calls = 0; void enablehurt(v) { hurt = v; calls += 1; } }; };");
        body->lml("oe = new ObjEventMgr;");
        events = dynamic_cast<ObjectEventMgr*>(body->getObjectOfValue("oe"));
        ASSERT_NE(events, nullptr);
        frames(2);
        ASSERT_EQ(events->BodyDataHandle(), body->handle) << "the body's record, as a handle";
    }
    void TearDown() override
    {
        // Plain pointers into the tree, forgotten before the base class takes the tree down.
        events = nullptr;
        body = nullptr;
        LoopbackTree::TearDown();
    }
    // The first argument 2 selects contact flags. In the tests below bit 1 goes with "Hit ground"
    // and bit 8 with "Hit player", so 9 is both.
    void flags(long f) { events->lml(("ObjEvent(2, " + std::to_string(f) + ");").c_str()); }
    long hurtCalls()
    {
        // A missing "HitBody" gives -1, so it cannot pass for zero calls.
        Item* hit = body->find("PhyBody", 0) ? body->find("PhyBody", 0)->find("HitBody", 0) : nullptr;
        VREF v = hit ? hit->getVar("calls") : VREF();
        return v ? v->to_long() : -1;
    }

    Item* io = nullptr;
    DropObject* body = nullptr;
    ObjectEventMgr* events = nullptr;
};

TEST_F(ObjEventsTest, ALandingIsTracedAndReportedOnce)
{
    const int ground = tracedCount("Hit ground\n");
    const int player = tracedCount("Hit player\n");
    const uint64_t before = CGameStatic::FlowStatCount(0);
    const struct
    {
        // Contact (1) leads to state 1, its loss (0) to state 2, and the second contact with both
        // bits (9) reports the landing and returns to state 0.
        long flags;
        int state;
    } steps[] = {{1, 1}, {0, 2}, {9, 0}};
    for (const auto& s : steps)
    {
        flags(s.flags);
        EXPECT_EQ(events->HitState(), s.state) << "flags " << s.flags;
    }
    EXPECT_EQ(tracedCount("Hit ground\n"), ground + 1);
    EXPECT_EQ(tracedCount("Hit player\n"), player + 1);
    // "ONOBJEV" has 7 letters, so the counter grows by 7 + 4 = 11.
    EXPECT_EQ(CGameStatic::FlowStatCount(0), before + 11) << "the name's length + 4";
    ASSERT_TRUE(until([&] { return server->CountOf("ONOBJEV") == 1; }));
    auto sent = last("ONOBJEV");
    ASSERT_TRUE(sent.has_value());
    // The flags 9 as four bytes, lowest first. The length is given because the text holds NUL
    // bytes.
    EXPECT_EQ(sent->data, std::string("\x09\0\0\0", 4));
    // More frames give a second, unwanted packet time to arrive before the count is checked again.
    frames(20);
    EXPECT_EQ(server->CountOf("ONOBJEV"), 1u);
    EXPECT_EQ(hurtCalls(), 0) << "a reported landing switches nothing";
}

TEST_F(ObjEventsTest, APlayerHitWithoutContactStaysReportedUntilTheNextContact)
{
    const int ground = tracedCount("Hit ground\n");
    const int player = tracedCount("Hit player\n");
    // Contact and its loss bring the state to 2; bit 8 alone then reports the player but not the
    // ground and leads to 3.
    flags(1);
    flags(0);
    flags(8);
    EXPECT_EQ(events->HitState(), 3);
    EXPECT_EQ(tracedCount("Hit player\n"), player + 1);
    EXPECT_EQ(tracedCount("Hit ground\n"), ground);
    // Losing contact does not leave state 3; only the next ground contact does, back to 0.
    flags(0);
    EXPECT_EQ(events->HitState(), 3);
    flags(1);
    EXPECT_EQ(events->HitState(), 0);
}

TEST_F(ObjEventsTest, AnEarlyHurtSwitchWaitsForTheNextReportedContact)
{
    body->data.reportFlag = 0;
    // No contact has come yet, so the switch is remembered instead of being passed to "HitBody".
    events->lml("enablehurt();");
    EXPECT_TRUE(events->HurtPending());
    EXPECT_EQ(hurtCalls(), 0) << "state 0: only marked";
    flags(1);
    flags(0);
    // Taken just before the contact that delivers the switch, so the difference is that contact's
    // line alone.
    const int late = tracedCount("补上了enablehurt\n");
    flags(1);
    EXPECT_EQ(hurtCalls(), 1);
    Item* hit = body->find("PhyBody", 0)->find("HitBody", 0);
    EXPECT_EQ(hit->getVar("hurt")->to_long(), 0);
    EXPECT_EQ(tracedCount("补上了enablehurt\n"), late + 1);
    EXPECT_TRUE(events->HurtPending()) << "the mark stays";

    // In contact the switch goes at once.
    flags(1);
    ASSERT_EQ(events->HitState(), 1);
    events->lml("enablehurt();");
    EXPECT_EQ(hurtCalls(), 2);
    // This line contains the shorter text counted above, which is why that count was checked
    // before the second switch.
    EXPECT_GE(tracedCount("1212补上了enablehurt\n"), 1);
    frames(10);
    EXPECT_EQ(server->CountOf("ONOBJEV"), 0u);
}

TEST_F(ObjEventsTest, CountsGoToTheServerOnlyWhenPositive)
{
    // The third argument is the count: 0 and -3 go first, so a packet sent for either would push
    // the server's count beyond the single one expected for 5.
    events->lml("ObjEvent(1, 77, 0); ObjEvent(1, 77, -3);");
    events->lml("ObjEvent(1, 77, 5);");
    ASSERT_TRUE(until([&] { return server->CountOf("usebult") == 1; }));
    EXPECT_EQ(last("usebult")->data, std::string("\x05\0\0\0", 4));
    frames(20);
    EXPECT_EQ(server->CountOf("usebult"), 1u);
}

TEST_F(ObjEventsTest, OtherKindsAndGoneBodiesIgnoreContacts)
{
    // A kind other than the watched one: the contact that would lead to state 1 changes nothing.
    body->data.objKind = 3;
    flags(1);
    EXPECT_EQ(events->HitState(), 0);
    // The watched kind is restored first, so that the dropped handle alone explains the missing
    // event.
    body->data.objKind = ObjectEventMgr::kWatchedKind;
    body->DropHandle();
    flags(1);
    EXPECT_EQ(events->HitState(), 0) << "a record that no longer resolves gives no events";
    // 7 is neither the count selector 1 nor the contact selector 2, and the state stays as it was.
    events->lml("ObjEvent(7, 1, 1);");
    EXPECT_EQ(events->HitState(), 0);
}

TEST_F(ObjEventsTest, NameSetsTheItemsNameAndTheParentsVariable)
{
    events->lml("name(\"watch\");");
    EXPECT_STREQ(events->getName(), "watch");
    // The body can reach the same object under the new name, not just read the name from the item.
    EXPECT_EQ(body->getObjectOfValue("watch"), events);
}
} // namespace
