// The AI event item ("AIEvent") against registered NPCs whose brains
// record what the event tells them: inside and outside the radius (the
// boundary counts as outside), a negative radius, the owner, the area,
// leaving on deletion, the transient lifetime and its refusal, going with
// the parent, SetLifetime, the id counter and its wrap, the members from
// gml, "AIEInit" bodies of every length, the debug circle; and the brain's
// vision check on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "event/aieventmgr.h"
#include "event/aieventobj.h"
#include "event/aivision.h"
#include "inspectkit.h"
#include "iomsg.h"
#include "npcscript.h"
#include "recordingkit.h"
#include "testpose.h"
#include "window.h"

namespace
{
// Slots 11 and 12 as the brain has them: an event id is kept once, and the
// manager hears only the first enter and the leave that undoes it. Every
// call is listed too.
struct TestBrain : IAIControl
{
    // Every call in order, repeats included, so tests can count how often the event spoke to this
    // brain.
    std::vector<std::string> calls;
    std::vector<uint32_t> inside;
    AIEventMgr mgr;
    // Passed to the manager with each first enter, and read back by a test as the value of the
    // entry.
    int32_t clock = 7;

    // The call is listed before the id is looked up, so a repeated enter shows in calls but
    // returns before it reaches the manager.
    void AddEvent(const AIEventInfo* info, Item* source) override
    {
        calls.push_back("enter " + info->name);
        if (std::find(inside.begin(), inside.end(), info->id) != inside.end())
            return;
        inside.push_back(info->id);
        mgr.AddEvent(info, source, clock);
    }
    // A leave for an id that is not inside is normal: NPCs out of range get one on each update.
    // The manager is called in that case too.
    void RemoveEvent(const AIEventInfo* info, Item* source) override
    {
        calls.push_back("leave " + info->name);
        auto at = std::find(inside.begin(), inside.end(), info->id);
        if (at != inside.end())
        {
            *at = inside.back();
            // The last id takes the place of the removed one. This loses the order, which does not
            // matter because the list is only searched for membership.
            inside.pop_back();
        }
        mgr.RemoveEvent(info, source);
    }
    // Joins the calls with semicolons, as in "enter noise;leave noise"; no calls give an empty
    // string.
    std::string Calls() const
    {
        std::string out;
        for (const std::string& c : calls)
            out += (out.empty() ? "" : ";") + c;
        return out;
    }
};

// A registered NPC with a pose and a brain.
struct Npc
{
    script::VREFT<CAIProxy> proxy;
    TestPose pose;
    TestBrain brain;

    // The proxy's context receives raw pointers to pose and to the proxy's own record, and
    // aiControl one to brain. An Npc must therefore not be moved or copied once built, and both
    // owners below keep it behind a unique_ptr.
    Npc(int uid, float x, float y, float z, bool withBrain = true) : proxy(new CAIProxy())
    {
        proxy->gameData.SetUid(uid);
        proxy->gameData.SetHp(10);
        proxy->gameData.SetType(1);
        // The record's id differs from the uid on purpose of the lookups below: uid 1 has npcId
        // 1001, and the vision tests look up hate under 1001.
        proxy->npcInfo.npcId = uid + 1000;
        pose.pos = D3DXVECTOR3(x, y, z);
        proxy->GetContext()->poseMgr = &pose;
        proxy->GetContext()->npcInfo = &proxy->npcInfo;
        if (withBrain)
            proxy->aiControl = &brain;
    }
};

// Four bytes, lowest first, whatever the byte order of the machine: 77 becomes 4D 00 00 00.
std::string I32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}
// Copies the bits of the float instead of converting its value, so 1.0f becomes 00 00 80 3F.
std::string F32(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return I32(bits);
}
// Builds an "AIEInit" body: eight fields of four bytes, 32 in all, then the name without a
// terminator. The last field is the name's length; a non-negative announced value replaces the
// true one, so a test can send a length that does not match.
std::string Init(float x, float y, float z, float r, int32_t area, int32_t target, int32_t life,
                 const std::string& name, int32_t announced = -1)
{
    return F32(x) + F32(y) + F32(z) + F32(r) + I32(uint32_t(area)) + I32(uint32_t(target)) +
           I32(uint32_t(life)) + I32(uint32_t(announced < 0 ? int32_t(name.size()) : announced)) + name;
}

// The message points into body and copies nothing, so it is only good for this call. With noData
// the pointer is null while the length stays that of the body, which differs from an empty body,
// where both are nothing.
long Send(AIEventObj& e, const std::string& body, bool noData = false)
{
    IOMSG m;
    m.name = "AIEInit";
    m.data = noData || body.empty() ? nullptr : body.data();
    m.length = int32_t(body.size());
    return e.netFun(script::idOf("AIEInit"), m.data, &m);
}

class AIEventItem : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = Window::CURTIME;
        Window::CURTIME = 10000;
        // Events find their world through the script variable _aiworld; one test sets it to 0 to
        // take the world away.
        Run("registry = new AIWorldInfo; _aiworld = registry;");
        registry = Var<AIWorldInfo>("registry");
        ASSERT_NE(registry, nullptr);
        // Reset last, so that log lines from the setup are not counted by a test.
        hooks.Reset();
    }
    void TearDown() override
    {
        // The NPCs go before the base class tears down its own part.
        npcs.clear();
        Window::CURTIME = saved;
        NpcScript::TearDown();
    }
    // The returned reference stays valid when more NPCs are added, because the vector moves only
    // the pointers and not the Npc objects.
    Npc& Add(int uid, float x, float y, float z, bool withBrain = true)
    {
        npcs.push_back(std::make_unique<Npc>(uid, x, y, z, withBrain));
        registry->AddObj(npcs.back()->proxy.get());
        return *npcs.back();
    }
    // An event made by gml; life (when not -2) through SetLifetime.
    AIEventObj* Make(const char* var, const std::string& setup, int life = -2)
    {
        // The setup text runs in the same script right after the creation, before any lifetime is
        // set.
        Run(std::string(var) + " = new AIEvent;" + setup);
        AIEventObj* e = Var<AIEventObj>(var);
        // The default is -2 because -1 and 0 are lifetimes a test may want to set: -1 lasts until
        // deletion and 0 makes the event transient.
        if (e && life != -2)
            e->SetLifetime(life);
        return e;
    }

    int64_t saved = 0;
    AIWorldInfo* registry = nullptr;
    std::vector<std::unique_ptr<Npc>> npcs;
};

TEST_F(AIEventItem, EachNpcOfTheAreaIsToldWhetherItIsInsideTheBoundaryCountingAsOutside)
{
    Npc& near = Add(1, 3.0f, 0.0f, 0.0f);
    Npc& edge = Add(2, 0.0f, 0.0f, 5.0f); // exactly at the radius
    Npc& high = Add(3, 0.0f, 4.9f, 0.0f); // the height counts
    Npc& far = Add(4, 6.0f, 0.0f, 0.0f);
    Npc& mute = Add(5, 1.0f, 0.0f, 0.0f, false);
    // With radius 5 the distances are 3, exactly 5, 4.9 straight up, and 6. Only the first and
    // third are below the radius.
    AIEventObj* e = Make("e", "e.evtname = \"noise\"; e.radius = 5; e.pos(0, 0, 0);", -1);
    ASSERT_NE(e, nullptr);
    e->UpdateNpcs();
    EXPECT_EQ(near.brain.Calls(), "enter noise");
    EXPECT_EQ(edge.brain.Calls(), "leave noise");
    EXPECT_EQ(high.brain.Calls(), "enter noise");
    EXPECT_EQ(far.brain.Calls(), "leave noise");
    EXPECT_TRUE(mute.brain.calls.empty()) << "no brain control part: skipped";

    // Every update tells again; the brain's id list keeps one entry.
    e->UpdateNpcs();
    EXPECT_EQ(near.brain.calls.size(), 2u);
    EXPECT_EQ(near.brain.mgr.GetLiveCount(), 1) << "the second enter reaches the manager not again";
    ASSERT_NE(near.brain.mgr.GetEvent(0), nullptr);
    // The entry keeps the source as a bare address, so it is compared as one.
    EXPECT_EQ(near.brain.mgr.GetEvent(0)->source, static_cast<const void*>(e));
    EXPECT_EQ(near.brain.mgr.GetEvent(0)->value, 7);

    // Moving out is a leave that empties the manager.
    near.pose.pos = D3DXVECTOR3(5.0f, 0.0f, 0.0f);
    // At (5, 0, 0) the distance equals the radius, which already counts as outside.
    e->UpdateNpcs();
    EXPECT_EQ(near.brain.calls.back(), "leave noise");
    EXPECT_FALSE(near.brain.mgr.HasEvent());
}

TEST_F(AIEventItem, ANegativeRadiusEntersEveryoneButTheOwnerPoseOrNot)
{
    Npc& far = Add(1, 900.0f, 0.0f, 900.0f);
    Npc& blind = Add(2, 0.0f, 0.0f, 0.0f);
    blind.proxy->GetContext()->poseMgr = nullptr;
    Npc& owner = Add(3, 0.0f, 0.0f, 0.0f);
    AIEventObj* e = Make("e", "e.evtname = \"call\"; e.radius = -1;", -1);
    ASSERT_NE(e, nullptr);
    // For events target holds the uid of the owner, here the NPC added with uid 3.
    e->info.target = 3;
    e->UpdateNpcs();
    e->UpdateNpcs();
    EXPECT_EQ(far.brain.Calls(), "enter call;enter call");
    EXPECT_EQ(blind.brain.Calls(), "enter call;enter call");
    EXPECT_TRUE(owner.brain.calls.empty()) << "the owner is never told it is inside";

    // Without a pose a positive radius skips the NPC.
    e->info.radius = 2.0f;
    blind.brain.calls.clear();
    // The blind NPC gets neither an enter nor a leave, since no distance can be worked out for it.
    e->UpdateNpcs();
    EXPECT_TRUE(blind.brain.calls.empty());

    // Deletion tells everyone with a brain, the owner included, at any distance.
    far.brain.calls.clear();
    ASSERT_TRUE(e->del());
    EXPECT_EQ(far.brain.Calls(), "leave call");
    EXPECT_EQ(blind.brain.Calls(), "leave call");
    // This list was never cleared, so a single leave also proves that the three updates before it
    // told the owner nothing.
    EXPECT_EQ(owner.brain.Calls(), "leave call");
}

TEST_F(AIEventItem, OnlyTheNpcsOfTheEventsAreaAreTold)
{
    Npc& npc = Add(1, 0.0f, 0.0f, 0.0f); // area 0 without rows
    // The two events differ in area, not in radius, so the area alone decides which of them
    // reaches the NPC.
    AIEventObj* other = Make("o", "o.evtname = \"x\"; o.radius = 10; o.area = 5;", -1);
    AIEventObj* any = Make("a", "a.evtname = \"y\"; a.radius = 10; a.area = -1;", -1);
    ASSERT_TRUE(other && any);
    other->UpdateNpcs();
    EXPECT_TRUE(npc.brain.calls.empty());
    any->UpdateNpcs();
    EXPECT_EQ(npc.brain.Calls(), "enter y") << "a negative area reaches every area";
}

TEST_F(AIEventItem, ATransientEventLivesThreeUpdatesAndRefusesDeletionBefore)
{
    Npc& npc = Add(1, 1.0f, 0.0f, 0.0f);
    AIEventObj* e = Make("e", "e.evtname = \"bang\"; e.radius = 3;", 0);
    ASSERT_NE(e, nullptr);
    // Keeps the object in memory, so that expired and isDestroyed can still be read after the
    // event has deleted itself.
    script::VREFT<AIEventObj> hold(e);
    e->update();
    EXPECT_EQ(npc.brain.Calls(), "enter bang;enter bang") << "the creation's refresh, then the update's";
    EXPECT_FALSE(e->del()) << "refused during its first update's life";
    EXPECT_FALSE(e->isDestroyed());
    e->update();
    EXPECT_FALSE(e->del()) << "and during its second";
    // Cleared so that the last check sees the calls of the third update alone.
    npc.brain.calls.clear();
    e->update();
    EXPECT_TRUE(e->expired);
    EXPECT_TRUE(e->isDestroyed()) << "gone in its third update";
    EXPECT_EQ(npc.brain.Calls(), "enter bang;leave bang") << "the third refresh, then the leave";
    EXPECT_FALSE(npc.brain.mgr.HasEvent());
}

TEST_F(AIEventItem, ATransientEventGoesWithItsParentAfterItsLeaveCalls)
{
    Npc& npc = Add(1, 1.0f, 0.0f, 0.0f);
    Run("box = new Item; e = new AIEvent;");
    Item* box = Var<Item>("box");
    AIEventObj* e = Var<AIEventObj>("e");
    ASSERT_TRUE(box && e);
    e->setParent(box, nullptr);
    ASSERT_EQ(e->getParent(), box);
    script::VREFT<AIEventObj> hold(e);
    e->info.radius = 3.0f;
    e->SetLifetime(0);
    e->UpdateNpcs();
    // Asked directly, the transient event refuses, as no update has run yet. This sets up the
    // contrast with the parent's deletion below, which must take the event along.
    ASSERT_FALSE(e->del());
    npc.brain.calls.clear();
    EXPECT_TRUE(box->del()) << "a transient child does not keep its parent";
    EXPECT_TRUE(e->isDestroyed());
    // The event was given no name, so it goes by its default, "NA". Exactly one leave and no
    // further enter is expected.
    EXPECT_EQ(npc.brain.Calls(), "leave NA");
}

TEST_F(AIEventItem, APositiveLifetimeDeletesTheEventThatManyMillisecondsLater)
{
    Npc& npc = Add(1, 0.0f, 0.0f, 0.0f);
    AIEventObj* e = Make("e", "e.radius = 1;", 500);
    ASSERT_NE(e, nullptr);
    script::VREFT<AIEventObj> hold(e);
    // The runtime looks at the time every fourth update and deletes once
    // it has passed.
    Window::CURTIME += 500;
    // Eight updates include two looks at the time, both at exactly 500 ms. The event survives
    // them, so the end time itself does not count as passed.
    for (int i = 0; i < 8; ++i)
        e->update();
    EXPECT_FALSE(e->isDestroyed());
    Window::CURTIME += 1;
    // Four updates are enough to contain one look at the time, wherever the count stands.
    for (int i = 0; i < 4 && !e->isDestroyed(); ++i)
        e->update();
    EXPECT_TRUE(e->isDestroyed());
    EXPECT_EQ(npc.brain.calls.back(), "leave NA");

    // Without a lifetime set an event lasts until deleted, and deletion is
    // allowed at once.
    AIEventObj* lasting = Make("l", "");
    ASSERT_NE(lasting, nullptr);
    EXPECT_EQ(lasting->lifetime, -1);
    for (int i = 0; i < 5; ++i)
        lasting->update();
    EXPECT_FALSE(lasting->isDestroyed());
    EXPECT_TRUE(lasting->del());
}

TEST_F(AIEventItem, IdsCountUpAndWrapAfter0xFFFFFFFD)
{
    // The counter is static and shared by all events, so it keeps running from here after this
    // test. Other tests read an event's id from the event and do not assume one.
    AIEventObj::SetNextId(0xFFFFFFFCu);
    AIEventObj* a = Make("a", "");
    AIEventObj* b = Make("b", "");
    AIEventObj* c = Make("c", "");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->info.id, 0xFFFFFFFCu);
    EXPECT_EQ(b->info.id, 0xFFFFFFFDu);
    // 0xFFFFFFFE and 0xFFFFFFFF are never handed out: the id after 0xFFFFFFFD is 0.
    EXPECT_EQ(c->info.id, 0u);
    EXPECT_EQ(AIEventObj::NextId(), 1u);
}

TEST_F(AIEventItem, MembersReadWriteAndCallFromGml)
{
    // Position and radius are written as text here and have to be parsed into numbers; posx, posy
    // and posz read the parts back one by one.
    Run("e = new AIEvent; e.evtname = \"help\"; e.pos = \"1.5,2,-3\"; e.radius = \"4.5\"; e.area = 3;"
        "n = e.evtname; x = e.posx; y = e.posy; z = e.posz; r = e.radius; a = e.area;");
    EXPECT_EQ(Text("n"), "help");
    EXPECT_EQ(Text("x"), "1.5");
    EXPECT_EQ(Text("y"), "2");
    EXPECT_EQ(Text("z"), "-3");
    EXPECT_EQ(Text("r"), "4.5");
    EXPECT_EQ(Text("a"), "3");
    // The same members again, this time as calls, which must change the values just as the writes
    // did.
    Run("e.evtname(\"call\"); e.pos(7, 8, 9); e.radius(-1); e.area(0); n = e.evtname; x = e.posz;");
    EXPECT_EQ(Text("n"), "call");
    EXPECT_EQ(Text("x"), "9");
    AIEventObj* e = Var<AIEventObj>("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->info.radius, -1.0f);
    EXPECT_STREQ(e->getClassName(), "AIEventObj");
}

TEST_F(AIEventItem, AIEInitBodiesOfEveryLength)
{
    AIEventObj* e = Make("e", "e.evtname = \"old\"; e.radius = 1;");
    ASSERT_NE(e, nullptr);
    const uint32_t id = e->info.id;
    // 32 bytes of fields and 5 of name make 37, so the cut at 31 ends inside the last field, and
    // dropping one byte leaves the name one short of its announced length.
    const std::string whole = Init(1, 2, 3, 4.5f, 6, 77, 0, "alarm");
    // The huge length is the largest int32_t: adding the 32 bytes of the fields to it in 32 bits
    // would overflow, so a length check has to hold without that sum. A body may be longer than
    // announced, and the extra bytes are ignored.
    const struct
    {
        const char* what;
        std::string body;
        bool noData;
        const char* name;
        // Whether a log line is expected. A missing or empty body is passed over silently, while
        // one that is too short is logged.
        bool trace;
    } cases[] = {
        {"no data", whole, true, "old", false},
        {"empty", "", false, "old", false},
        {"one byte", "x", false, "old", true},
        {"31 bytes", whole.substr(0, 31), false, "old", true},
        {"the name cut short", whole.substr(0, whole.size() - 1), false, "old", true},
        {"a huge announced length", Init(1, 2, 3, 4, 5, 6, 7, "ab", 0x7FFFFFFF), false, "old", true},
        {"a length of 0", Init(1, 2, 3, 4.5f, 6, 77, 0, ""), false, "", false},
        {"whole", whole, false, "alarm", false},
        {"bytes past the name", whole + "zz", false, "alarm", false},
    };
    for (const auto& c : cases)
    {
        // All cases share one event, so the name is put back each time; otherwise a refused body
        // could pass or fail on what an earlier case left behind.
        e->info.name = "old";
        hooks.Reset();
        // The return value is 1 for accepted and refused bodies alike, so only the name and the
        // log tell them apart.
        EXPECT_EQ(Send(*e, c.body, c.noData), 1) << c.what;
        EXPECT_EQ(e->info.name, c.name) << c.what;
        EXPECT_EQ(hooks.Logged("AIEInit of"), c.trace) << c.what;
    }
    // These values come from the last bodies accepted, which share the fields of whole.
    EXPECT_EQ(e->info.pos[2], 3.0f);
    EXPECT_EQ(e->info.radius, 4.5f);
    EXPECT_EQ(e->info.area, 6);
    EXPECT_EQ(e->info.target, 77);
    EXPECT_EQ(e->lifetime, 0);
    EXPECT_EQ(e->info.id, id) << "the id stays";
    EXPECT_FALSE(e->isDestroyed()) << "no deletion is scheduled";
}

TEST_F(AIEventItem, TheDebugCircleStartsAtTheCentreAndRunsRoundTheRim)
{
    RecordingKit kit;
    DrawHook hook(&kit);
    AIEventObj* e = Make("e", "e.evtname = \"noise\"; e.pos(10, 2, -4); e.radius = 2;", -1);
    ASSERT_NE(e, nullptr);
    e->DebugDraw();
    ASSERT_EQ(kit.texts, std::vector<std::string>{"noise"});
    EXPECT_EQ(kit.textColour, 0x00FFFFFFu);
    // n = trunc(2 * 2pi) = 12 segments round the rim, plus the first from the centre.
    ASSERT_EQ(kit.lines.size(), 13u);
    // The first line is a spoke from the centre to the rim at +x, here (12, 2, -4). The other
    // twelve go round from there and must end at the same point.
    EXPECT_EQ(kit.lines[0].from, D3DXVECTOR3(10, 2, -4));
    EXPECT_NEAR(kit.lines[0].to.x, 12.0f, 1e-5f);
    for (const RecordingKit::Line& l : kit.lines)
    {
        EXPECT_EQ(l.colour, 0xFFFFFF00u);
        EXPECT_EQ(l.to.y, 2.0f) << "the circle lies at the event's height";
        // The distance is taken in the x-z plane from the centre (10, -4).
        EXPECT_NEAR(std::hypot(l.to.x - 10.0f, l.to.z + 4.0f), 2.0f, 1e-4f);
    }
    EXPECT_NEAR(kit.lines.back().to.x, 12.0f, 1e-4f) << "closed";

    // Below 1/(2pi), or negative: the name alone.
    for (float r : {0.15f, 0.0f, -3.0f})
    {
        kit.lines.clear();
        e->info.radius = r;
        e->DebugDraw();
        EXPECT_TRUE(kit.lines.empty()) << r;
    }
    // One name from the first draw and one from each of the three radii.
    EXPECT_EQ(kit.texts.size(), 4u);
}

TEST_F(AIEventItem, WithoutAWorldTheEventOnlyDrawsAndExpires)
{
    Npc& npc = Add(1, 0.0f, 0.0f, 0.0f);
    // The NPC stays registered in the old world, and the radius of -1 would reach it at any
    // distance, so its empty call list shows that the event no longer finds that world.
    Run("_aiworld = 0;");
    AIEventObj* e = Make("e", "e.radius = -1;", 0);
    ASSERT_NE(e, nullptr);
    script::VREFT<AIEventObj> hold(e);
    EXPECT_EQ(e->GetAIWorld(), nullptr);
    for (int i = 0; i < 3; ++i)
        e->update();
    EXPECT_TRUE(e->isDestroyed());
    EXPECT_TRUE(npc.brain.calls.empty());
}

// ---- the vision check ----

class Vision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This fixture runs without the script environment, so the world is created directly. The
        // watcher is registered in it like the others, which means each check also meets the
        // watcher itself.
        world = new AIWorldInfo();
        me = std::make_unique<Npc>(100, 0.0f, 0.0f, 0.0f);
        world->AddObj(me->proxy.get());
        v.enabled = true;
        v.fieldOfView = 3.1415927f; // half a turn
        v.range = 20.0f;
        // Matches the type that the Npc constructor gives to every NPC.
        v.types = {1};
        v.self = me->proxy.get();
        v.context = me->proxy->GetContext();
        v.hateOnSight = 5.0f;
        v.uid = 100;
        v.objectId = 9;
    }
    void TearDown() override
    {
        // The NPCs go before the world is released.
        others.clear();
        me.reset();
        world = nullptr;
    }
    // Yaw 0 faces -z (a = -y - pi/2).
    Npc& Other(int uid, float x, float z)
    {
        others.push_back(std::make_unique<Npc>(uid, x, 0.0f, z));
        world->AddObj(others.back()->proxy.get());
        return *others.back();
    }
    bool Check()
    {
        // fired adds up over the whole test, so later checks compare totals and not single calls.
        return CheckVision(v, [this] { ++fired; });
    }

    script::VREFT<AIWorldInfo> world;
    std::unique_ptr<Npc> me;
    std::vector<std::unique_ptr<Npc>> others;
    // Carries the list of those seen from one check to the next; a newcomer is someone in view who
    // is not in it.
    AIVisionState v;
    int fired = 0;
};

TEST_F(Vision, TwoNewcomersFireOnceForTheFirstAndStayingInViewFiresNoMore)
{
    Other(1, 0.0f, -5.0f);
    Other(2, 1.0f, -6.0f);
    EXPECT_TRUE(Check());
    EXPECT_EQ(fired, 1);
    // Uid 1 has npcId 1001, and the amount is hateOnSight.
    EXPECT_EQ(me->proxy->npcInfo.FindDynamicHate(1001), 5.0f) << "hate toward the first in list order";
    EXPECT_EQ(me->proxy->npcInfo.FindDynamicHate(1002), 0.0f);
    EXPECT_EQ(v.seen.size(), 2u) << "the whole list becomes the previous one";
    EXPECT_FALSE(Check());
    EXPECT_EQ(fired, 1);
}

TEST_F(Vision, LeavingTheViewAndComingBackFiresAgain)
{
    Npc& a = Other(1, 0.0f, -5.0f);
    ASSERT_TRUE(Check());
    a.pose.pos = D3DXVECTOR3(0.0f, 0.0f, 5.0f); // behind
    // This check finds nobody and replaces the list with an empty one, which is why the return to
    // the old place counts as a new sighting.
    EXPECT_FALSE(Check());
    a.pose.pos = D3DXVECTOR3(0.0f, 0.0f, -5.0f);
    EXPECT_TRUE(Check());
    EXPECT_EQ(fired, 2);
}

TEST_F(Vision, TheSwitchOffKeepsTheOldListAndLogsThatNoCheckRan)
{
    // A plain gtest fixture brings no log hooks, so this test makes its own.
    NpcHooks hooks;
    v.log = true;
    Other(1, 0.0f, -5.0f);
    ASSERT_TRUE(Check());
    v.enabled = false;
    hooks.Reset();
    EXPECT_FALSE(Check());
    EXPECT_TRUE(hooks.Logged("[DebugSeeEnemy] UID:100, ObjID:9 没有执行视野检查。"));
    EXPECT_EQ(v.seen.size(), 1u);
    v.enabled = true;
    hooks.Reset();
    // The kept list still holds uid 1, so nobody is new. Had switching off cleared it, this check
    // would fire a second time.
    EXPECT_FALSE(Check()) << "still in view since before the switch went off";
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(hooks.Logged("发现视野内有1人。"));
    EXPECT_TRUE(hooks.Logged("视野虽有人，但是没有满足条件的。"));
}

TEST_F(Vision, NoHateOnSightStillFiresSeeEnemy)
{
    v.hateOnSight = 0.0f;
    Other(1, 0.0f, -5.0f);
    EXPECT_TRUE(Check());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(me->proxy->npcInfo.FindDynamicHate(1001), 0.0f);
}

TEST_F(Vision, TheOwnObjectAndAGoneProxyAreNeverSeen)
{
    // Nearly a full turn (2pi is about 6.28) and a long range, so that neither the angle nor the
    // distance can be what keeps the watcher out of its own view.
    v.fieldOfView = 6.2f;
    v.range = 100.0f;
    // Itself at the centre, in range: skipped.
    EXPECT_FALSE(Check());
    EXPECT_EQ(fired, 0);
    // A record whose proxy has gone counts as unbound.
    v.context->proxyGone = 1;
    Other(1, 0.0f, -5.0f);
    // The flag sits on the watcher's own context, so nothing is seen although uid 1 stands in
    // front.
    EXPECT_FALSE(Check());
    v.context->proxyGone = 0;
    // Firing now also proves that the check before did not put uid 1 on the list of those seen.
    EXPECT_TRUE(Check());
}
} // namespace
