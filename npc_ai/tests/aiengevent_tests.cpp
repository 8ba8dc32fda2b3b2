// The engine event item driven from gml: its members as a new item reads
// them and as calls and writes change them, the creator placeholders filled
// before it joins its area's world, following an NPC by id and by proxy,
// deleting itself when it has no effect or its NPC has gone, the
// delete-created-events event, "AIEInit" and its payload checks, the
// action text's placeholders, and loading a row of event data through the
// map root's Access source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "flock/aiengeventitem.h"
#include "flock/aiengworld.h"
#include "iomsg.h"
#include "npcdb.h"
#include "npcmindstart.h"
#include "npcscript.h"
#include "proxybrain.h"
#include "testpose.h"
#include "window.h"
#include "xevent.h"

namespace
{
// Writes the lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// The cast to unsigned makes the shifts well defined for negative values, so -2 becomes FE FF FF
// FF.
std::string I32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return s;
}

// Builds the payload without padding, 4 + 4 + 1 + 4 + 4 = 17 bytes, so the area is the single byte
// at offset 8 and the creator starts at offset 13. The payload tests cut and extend this string,
// so the order and widths here have to match what DecodeAIEInit reads.
std::string AIEInit(int32_t dataId, int32_t linkId, uint8_t area, int32_t hate, int32_t creator)
{
    return I32(dataId) + I32(linkId) + std::string(1, char(area)) + I32(hate) + I32(creator);
}

// Hands the message straight to netFun, with no connection involved. The IOMSG only borrows the
// payload's bytes, which the caller's string keeps alive during the call.
long SendInit(AIEng_Event& e, const std::string& payload, const char* data = nullptr)
{
    IOMSG m;
    m.name = "AIEInit";
    m.data = data ? data : (payload.empty() ? nullptr : payload.data());
    m.length = int32_t(payload.size());
    return e.netFun(script::idOf("AIEInit"), m.data, &m);
}

// A registered NPC: its proxy, its pose and its engine record's group
// values.
struct Npc
{
    script::VREFT<CAIProxy> proxy;
    TestPose pose;

    Npc(int uid, float x, float z) : proxy(new CAIProxy())
    {
        proxy->gameData.SetUid(uid);
        proxy->gameData.SetHp(10);
        // The engine id is kept apart from the uid, so a test can tell which of them was used: uid
        // 5 goes with npcId 1005.
        proxy->npcInfo.npcId = uid + 1000;
        pose.pos = D3DXVECTOR3(x, 0.0f, z);
        // The context points at this object's own pose. Writing pose.pos later therefore moves the
        // NPC, and a copied or moved Npc would leave the proxy looking at the old object's pose.
        proxy->GetContext()->poseMgr = &pose;
    }
};

// Gives each test its own registry and map root, made by script, and a clock that stands still
// until the test moves it. The raw pointers stay good because the script variables hold the
// objects.
class EngineEvent : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = Window::CURTIME;
        // CURTIME is static, so it outlives the window and has to be put back in TearDown. The
        // fixed 50000 is the base for the times in the waiting test.
        Window::CURTIME = 50000;
        // Items find the map root through the script variable _aimap; with it set to 0, the last
        // test shows a load that brings nothing.
        Run("registry = new AIWorldInfo; m = new AIMapInfo; _aimap = m;");
        registry = Var<AIWorldInfo>("registry");
        map = Var<AIMapInfo>("m");
        ASSERT_TRUE(registry && map);
        // Drops whatever the set-up itself reported, so tests can count message boxes from zero.
        hooks.Reset();
    }
    void TearDown() override
    {
        Window::CURTIME = saved;
        NpcScript::TearDown();
    }
    // The setup text runs in the same script right after the object is made, and has to address it
    // by the name given in var. The returned pointer is borrowed from that variable, so assigning
    // the variable again may end the object.
    AIEng_Event* Make(const char* var, const std::string& setup = "")
    {
        Run(std::string(var) + " = new AIE_Event;" + setup);
        return Var<AIEng_Event>(var);
    }
    // An event that does something, so it is not deleted on its first update.
    AIEng_Event* MakeLive(const char* var, const std::string& setup = "")
    {
        // One drive other than zero is enough to count as an effect; all zeros would not be.
        return Make(var, std::string(var) + ".InEffect(1, 0, 0, 0, 0, 0);" + setup);
    }
    AIEng_World* AreaWorld(int index) { return map->GetAIMgrByRelAID(index); }
    // A new item has the id -1, so the first test rules out an event that never got an id.
    // Comparing the record's address then makes sure that the world holds this event and not
    // another one under the same id.
    bool InWorld(AIEng_World* w, AIEng_Event* e)
    {
        return w && e->GetEvent()->id >= 0 && w->FindAIEvent(e->GetEvent()->id) == e->GetEvent();
    }

    int64_t saved = 0;
    AIWorldInfo* registry = nullptr;
    AIMapInfo* map = nullptr;
};

TEST_F(EngineEvent, ANewItemReadsItsStartValues)
{
    ASSERT_NE(Make("e"), nullptr);
    EXPECT_STREQ(Var<AIEng_Event>("e")->getClassName(), "AIEng_Event");
    const struct
    {
        const char* member;
        const char* text;
    } reads[] = {
        {"EventID", "-1"},
        {"Area", "1"},
        {"Pos", "0.00,0.00,0.00"},
        {"ViewRadius", "-1"},
        {"EffectRadius", "-1"},
        {"SelectFilter", "-1,-1,-1,-1,-1"},
        {"InEffect", "0,0,0,0,0,0"},
        {"OutEffect", "0,0,0,0,0,0"},
        {"LinkToID", "-1"},
        {"SendEventNpcID", "-1"},
        {"Emergency", "20"},
        {"EvtName", ""},
        {"PriorityEffect", "0.0,0.0,0.0,0.0,0.0,0.0,0.0"},
        {"Action", ""},
    };
    // Members are read as text by a script, so the format is checked along with the value. An
    // effect that was never set reads as plain zeros, "0,0,0,0,0,0", while one that was set reads
    // with decimals, which tells the two states apart.
    for (const auto& r : reads)
    {
        Run(std::string("v = e.") + r.member + ";");
        EXPECT_EQ(Text("v"), r.text) << r.member;
    }
}

// The rows act on one item in turn, so each expected text includes what earlier rows left behind.
// The seventh drive is taken only when exactly seven are given: with six or eight it becomes 0.
// InEffect reads back seven values but OutEffect only six, so the out-effect's seventh has to be
// checked in the record.
TEST_F(EngineEvent, EffectsTakeSixOrSevenDrivesInScriptOrder)
{
    AIEng_Event* e = Make("e");
    ASSERT_NE(e, nullptr);
    const struct
    {
        const char* script;
        const char* in;
        const char* out;
    } cases[] = {
        {"e.InEffect(1, 2, 3, 4, 5, 6);", "1.0,2.0,3.0,4.0,5.0,6.0,0.0", "0,0,0,0,0,0"},
        {"e.InEffect(1, 2, 3, 4, 5, 6, 7);", "1.0,2.0,3.0,4.0,5.0,6.0,7.0", "0,0,0,0,0,0"},
        {"e.InEffect(1, 2, 3, 4, 5, 6, 7, 8);", "1.0,2.0,3.0,4.0,5.0,6.0,0.0", "0,0,0,0,0,0"},
        {"e.InEffect = \"9,8,7,6,5,4,3\";", "9.0,8.0,7.0,6.0,5.0,4.0,3.0", "0,0,0,0,0,0"},
        {"e.OutEffect(0, 0, 0, 5, 0, 0);", "9.0,8.0,7.0,6.0,5.0,4.0,3.0", "0.0,0.0,0.0,5.0,0.0,0.0"},
        // All zeros keep the out-effect there was.
        {"e.OutEffect(0, 0, 0, 0, 0, 0);", "9.0,8.0,7.0,6.0,5.0,4.0,3.0", "0.0,0.0,0.0,5.0,0.0,0.0"},
        {"e.OutEffect(1, 0, 0, 0, 0, 0, 2);", "9.0,8.0,7.0,6.0,5.0,4.0,3.0", "1.0,0.0,0.0,0.0,0.0,0.0"},
        // Too few: an alert, nothing changes.
        {"e.InEffect(1, 2, 3, 4, 5);", "9.0,8.0,7.0,6.0,5.0,4.0,3.0", "1.0,0.0,0.0,0.0,0.0,0.0"},
        {"e.OutEffect = \"3,3\";", "9.0,8.0,7.0,6.0,5.0,4.0,3.0", "1.0,0.0,0.0,0.0,0.0,0.0"},
    };
    for (const auto& c : cases)
    {
        Run(c.script);
        Run("a = e.InEffect; b = e.OutEffect;");
        EXPECT_EQ(Text("a"), c.in) << c.script;
        EXPECT_EQ(Text("b"), c.out) << c.script;
    }
    // The script order: honour, safety, hunger, thirst, weakness, curiosity, hate.
    const AIAttr& in = *e->GetEvent()->inEffect;
    EXPECT_EQ(in.honour, 9.0f);
    EXPECT_EQ(in.curiosity, 4.0f);
    EXPECT_EQ(in.hate, 3.0f);
    EXPECT_EQ(e->GetEvent()->outEffect->hate, 2.0f) << "the seventh of exactly seven";
    // The two reports come from the call with five drives and the write with two. The call with
    // eight is accepted without one.
    EXPECT_EQ(hooks.boxes.size(), 2u);
    EXPECT_NE(hooks.boxes[0].find("ai  InEffect invalid param num"), std::string::npos);
    EXPECT_NE(hooks.boxes[1].find("ai  OutEffect invalid param num"), std::string::npos);

    // Unlike InEffect, PriorityEffect keeps the seventh value when eight are given, yet it still
    // reports the count. With the call of two below, that takes the boxes from 2 to 4.
    Run("e.PriorityEffect(1, 2, 3, 4, 5, 6, 7, 8); p = e.PriorityEffect;");
    EXPECT_EQ(Text("p"), "1.0,2.0,3.0,4.0,5.0,6.0,7.0") << "the first seven of eight";
    EXPECT_EQ(e->GetEvent()->priorityEffect.curiosity, 6.0f);
    Run("e.PriorityEffect(9, 9); p = e.PriorityEffect;");
    EXPECT_EQ(Text("p"), "1.0,2.0,3.0,4.0,5.0,6.0,7.0") << "too few change nothing";
    EXPECT_EQ(hooks.boxes.size(), 4u) << "both wrong counts are reported";
}

TEST_F(EngineEvent, PlainMembersWriteAndCallAlike)
{
    AIEng_Event* e = Make("e");
    ASSERT_NE(e, nullptr);
    Run("e.EvtName = \"fire\"; e.EventID = 12; e.Pos = \"1.5,2,-3\"; e.ViewRadius = 30; e.EffectRadius(4.5);"
        "e.Action(\"DoAct,3\"); e.SendEventNpcID = 77; e.Emergency(40); e.Area = 4;");
    // A reference to the item's live record, so the checks after the second script see its current
    // values without fetching it again.
    const AIEngEvent& r = *e->GetEvent();
    EXPECT_EQ(e->name, "fire");
    EXPECT_EQ(r.id, 12);
    EXPECT_EQ(r.position, AIVector3(1.5f, 2, -3));
    EXPECT_EQ(r.viewRadius, 30.0f);
    EXPECT_EQ(r.effectRadius, 4.5f);
    EXPECT_EQ(r.text, "DoAct,3");
    EXPECT_EQ(r.sendEventNpcId, 77);
    EXPECT_EQ(r.emergency, 40);
    EXPECT_EQ(e->areaIndex, 4);
    // Too few arguments change nothing.
    Run("e.Pos(9, 9); e.EvtName(); e.Area();");
    EXPECT_EQ(r.position, AIVector3(1.5f, 2, -3));
    EXPECT_EQ(e->name, "fire");
    EXPECT_EQ(e->areaIndex, 4);
    D3DXVECTOR3 at;
    ITargetGetPos* target = e;
    // The position is written to the caller's vector and the same pointer is returned, so both the
    // return value and the contents are checked.
    EXPECT_EQ(target->GetTargetPos(&at), &at);
    EXPECT_EQ(at, D3DXVECTOR3(1.5f, 2, -3));
}

TEST_F(EngineEvent, CreatorPlaceholdersTakeTheCreatorsGroupValuesBeforeJoining)
{
    Npc creator(7, 0, 0);
    // The creator's four values all differ, so a placeholder filled from the wrong field would
    // show in the text read back.
    creator.proxy->npcInfo.groupKeyA = 11;
    creator.proxy->npcInfo.npcType = 1200;
    creator.proxy->npcInfo.groupKeyC = 33;
    creator.proxy->npcInfo.groupKeyB = 44;
    registry->AddObj(creator.proxy.get());
    AIEng_Event* e =
        MakeLive("e", "e.SelectFilter(\"creator\", 1000, -1, \"creator\", \"creator\"); e.Area(2);");
    ASSERT_NE(e, nullptr);
    Run("s = e.SelectFilter;");
    // The word "creator" is stored as -100 until an update can look the creator up.
    EXPECT_EQ(Text("s"), "-100,1000,-1,-100,-100");
    // Matches the uid under which the creator was registered above; this is how the update finds
    // the group values to fill in.
    e->creatorId = 7;
    e->update();
    Run("s = e.SelectFilter;");
    EXPECT_EQ(Text("s"), "11,1000,-1,44,-100") << "values 1 and 4 filled; 5 is never replaced";
    EXPECT_EQ(e->World(), AreaWorld(2));
    EXPECT_TRUE(InWorld(AreaWorld(2), e));

    // Texts that are no number read as 0; fewer than five are refused.
    Run("e.SelectFilter(\" +12x\", \"abc\", \"-3\", \"Creator\", 5); s = e.SelectFilter;");
    // Numbers are read from the front: " +12x" gives 12 and "abc" gives 0. The placeholder word is
    // case-sensitive, so "Creator" is just another text without a number and gives 0, not -100.
    EXPECT_EQ(Text("s"), "12,0,-3,0,5");
    hooks.Reset();
    Run("e.SelectFilter(1, 2, 3, 4); s = e.SelectFilter;");
    EXPECT_EQ(Text("s"), "12,0,-3,0,5");
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("AI SelectFilter must have 5 params ,Event: "), std::string::npos);
}

TEST_F(EngineEvent, WithoutItsCreatorAnEventWaitsTwoSecondsThenJoins)
{
    AIEng_Event* e = MakeLive("e", "e.SelectFilter(\"creator\", -1, -1, -1, -1); e.Area(0);");
    ASSERT_NE(e, nullptr);
    e->creatorId = 99; // never registered
    // The wait has to be longer than 2000 ms, not equal to it: at 52000 exactly 2000 have passed
    // and the event still waits, one millisecond later it joins.
    const struct
    {
        int64_t at;
        bool joined;
    } steps[] = {{50000, false}, {51000, false}, {52000, false}, {52001, true}};
    for (const auto& s : steps)
    {
        Window::CURTIME = s.at;
        e->update();
        EXPECT_EQ(e->World() != nullptr, s.joined) << "at " << s.at;
    }
    // Giving up on the creator doesn't clear the filter: the first value is still the unfilled
    // placeholder.
    EXPECT_EQ(e->GetEvent()->targetKeyA, AIEng_Event::kCreatorPlaceholder) << "joined with the placeholder";
}

TEST_F(EngineEvent, AnAreaWriteIsIgnoredOnceTheServerInitialisedTheEvent)
{
    AIEng_Event* e = Make("e");
    ASSERT_NE(e, nullptr);
    Run("e.Area = 3;");
    EXPECT_EQ(e->areaIndex, 3);
    // The message's area 6 replaces the 3 written by script, and networkInitialised is what makes
    // later writes to Area have no effect.
    EXPECT_EQ(SendInit(*e, AIEInit(0, 0, 6, 55, 9)), 1);
    EXPECT_TRUE(e->networkInitialised);
    EXPECT_EQ(e->areaIndex, 6);
    EXPECT_EQ(e->creatorId, 9);
    EXPECT_EQ(e->GetEvent()->hateTargetId, 55);
    // The read afterwards goes through the script too, so it shows what a script would see after
    // its refused write.
    Run("ok = (e.Area = 8); a = e.Area;");
    EXPECT_EQ(Text("a"), "6") << "the server's area stands";
    Run("e.Area(8);");
    EXPECT_EQ(e->areaIndex, 8) << "the call still sets it";
}

TEST_F(EngineEvent, AIEInitPayloadsAreReadOnlyWhereTheyAreWhole)
{
    const std::string whole = AIEInit(3, 5, 2, 8, 4);
    // The messages are built by hand because SendInit can't pass a null pointer together with a
    // length. Any payload with bytes sets the flag, even one of 16 that is too short to decode;
    // the fields change only from 17 bytes on, and extra bytes are ignored.
    const struct
    {
        const char* what;
        std::string payload;
        bool nullData;
        bool flag;
        int linkId;
    } cases[] = {
        {"no payload", "", false, false, -1},
        {"a length without bytes", whole, true, false, -1},
        {"16 bytes", whole.substr(0, 16), false, true, -1},
        {"17 bytes", whole, false, true, 5},
        {"more than 17", whole + "zz", false, true, 5},
    };
    for (const auto& c : cases)
    {
        Run("x = new AIE_Event;");
        AIEng_Event* e = Var<AIEng_Event>("x");
        ASSERT_NE(e, nullptr);
        IOMSG m;
        m.data = c.nullData ? nullptr : c.payload.data();
        m.length = int32_t(c.payload.size());
        EXPECT_EQ(e->netFun(script::idOf("AIEInit"), m.data, &m), 1) << c.what;
        EXPECT_EQ(e->networkInitialised, c.flag) << c.what;
        EXPECT_EQ(e->linkId, c.linkId) << c.what;
        // The area follows from the link column: rows that decode have link 5 and get area 2 from
        // the payload, the others keep the starting area 1.
        EXPECT_EQ(e->areaIndex, c.linkId > 0 ? 2 : 1) << c.what;
        e->del();
    }
    AIEInitMessage out;
    // A value the payload doesn't contain, so a decoder that wrote some fields before checking the
    // length would be noticed.
    out.dataId = 42;
    EXPECT_FALSE(DecodeAIEInit(whole.data(), 16, out));
    EXPECT_EQ(out.dataId, 42) << "a short payload leaves the record";
    // The values bring out the decoding: 0x01020304 shows the byte order, 200 shows that the area
    // byte is unsigned (as a signed byte it would be -56), and the negative numbers show that the
    // others keep their sign.
    ASSERT_TRUE(DecodeAIEInit(AIEInit(-2, 0x01020304, 200, -1, 7).data(), 17, out));
    EXPECT_EQ(out.dataId, -2);
    EXPECT_EQ(out.linkId, 0x01020304);
    EXPECT_EQ(out.areaIndex, 200);
    EXPECT_EQ(out.hateTarget, -1);
    EXPECT_EQ(out.creatorId, 7);
}

TEST_F(EngineEvent, LinkToIdWaitsForItsNpcThenFollowsItAndGoesWithIt)
{
    AIEng_Event* e =
        MakeLive("e", "e.LinkToID = 5; a = e.LinkToID; e.LinkToID(5); b = e.LinkToID; e.Area(1);");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Text("a"), "-1") << "a write changes nothing";
    EXPECT_EQ(Text("b"), "5");
    AIEng_World* w = AreaWorld(1);
    // While the NPC is missing the item already has its world, but its record isn't added and
    // linkId keeps the id, so each update can look for the NPC again.
    for (int i = 0; i < 3; ++i)
    {
        e->update();
        EXPECT_EQ(e->World(), w);
        EXPECT_FALSE(e->added) << "not added while its NPC is pending";
        EXPECT_EQ(e->linkId, 5);
    }
    auto npc = std::make_unique<Npc>(5, 10, 20);
    // Registering the proxy is all that was missing: the next update finds uid 5, resets linkId to
    // -1, copies the position and adds the record. The sender becomes 1005, the engine id, not the
    // uid 5.
    registry->AddObj(npc->proxy.get());
    e->update();
    EXPECT_TRUE(e->following);
    EXPECT_EQ(e->linkId, -1);
    EXPECT_TRUE(InWorld(w, e));
    EXPECT_EQ(e->GetEvent()->position, AIVector3(10, 0, 20));
    EXPECT_EQ(e->GetEvent()->sendEventNpcId, 1005) << "the NPC's engine id";
    npc->pose.pos = D3DXVECTOR3(-4, 1, 2);
    e->update();
    EXPECT_EQ(e->GetEvent()->position, AIVector3(-4, 1, 2)) << "it follows";
    // A following event has to keep its updates, since it reads the NPC's position in them;
    // compare the 0 of an event that is added and still.
    EXPECT_EQ(e->getEnableUpdate(), 2);

    // Taken while the event is alive, because the lookup after the update needs the id of a record
    // that has left the world by then.
    const int id = e->GetEvent()->id;
    // Nothing is unregistered by hand: releasing the proxy is enough for the next update to find
    // the NPC gone.
    npc.reset(); // the proxy goes
    e->update();
    EXPECT_TRUE(e->isDestroyed()) << "a followed NPC gone takes the event with it";
    EXPECT_EQ(w->FindAIEvent(id), nullptr) << "its deletion takes the record out of the world";
}

// LinkTo is given the proxy itself, so there is no id to wait for and linkId stays -1. In contrast
// to LinkToID, the event takes the position, is added, and then stops its updates, so it doesn't
// go on following the NPC.
TEST_F(EngineEvent, LinkToFollowsAProxyUntilItIsAdded)
{
    Npc npc(3, 1, 2);
    // A plain item that is not a proxy, to show that LinkTo checks the type of what it is given.
    Run("not = new Item;");
    AIEng_Event* e = MakeLive("e", "e.LinkTo(not);");
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->Linked()) << "no proxy: nothing changes";
    Run("e.AIEWorld(m);");
    EXPECT_EQ(e->World(), nullptr) << "a map root is no world";
    // The proxy was made in C++, so it has to be put into a script variable before the script can
    // pass it on.
    window->setVar("p", npc.proxy.get());
    Run("e.LinkTo = p;");
    EXPECT_TRUE(e->Linked());
    EXPECT_EQ(e->linkId, -1);
    e->update();
    EXPECT_TRUE(e->added);
    EXPECT_EQ(e->GetEvent()->position, AIVector3(1, 0, 2));
    EXPECT_EQ(e->GetEvent()->sendEventNpcId, -1) << "LinkTo sets no sender";
    e->update();
    EXPECT_EQ(e->getEnableUpdate(), 0) << "added and still: its updates stop";
}

// Covers an effect never set, one set to zeros and one that does something. The first two must
// behave the same, so what counts is the values and not whether InEffect was called.
TEST_F(EngineEvent, AnEventWithoutEffectDeletesItselfOnItsFirstUpdate)
{
    AIEng_Event* plain = Make("plain");
    AIEng_Event* zeros = Make("zeros", "zeros.InEffect(0, 0, 0, 0, 0, 0);");
    AIEng_Event* live = MakeLive("live");
    ASSERT_TRUE(plain && zeros && live);
    for (AIEng_Event* e : {plain, zeros, live})
        e->update();
    EXPECT_TRUE(plain->isDestroyed());
    EXPECT_TRUE(zeros->isDestroyed()) << "all zeros is no effect";
    EXPECT_FALSE(live->isDestroyed());
    EXPECT_TRUE(InWorld(AreaWorld(1), live));
    // The id is read before del(), which takes the record out of the world and clears the item's
    // World().
    const int id = live->GetEvent()->id;
    live->del();
    EXPECT_EQ(AreaWorld(1)->FindAIEvent(id), nullptr);
    EXPECT_EQ(live->World(), nullptr);
}

// A brain that notes the event items it is told of.
struct TellingBrain : IProxyBrain
{
    // Keeps the record's address for comparison only. The record may be gone once the item has
    // been deleted, so the pointers in told must not be followed.
    void OnEngineEventDeleted(AIEng_Event* item) override { told.push_back(item->GetEvent()); }
    std::vector<AIEngEvent*> told;
};

TEST_F(EngineEvent, ADeletedEventTellsEveryRegisteredProxysBrain)
{
    // The third proxy is registered without a brain, so the telling also has to get past a proxy
    // that has nobody to tell.
    Npc a(1, 0, 0), b(2, 0, 0), bare(3, 0, 0);
    TellingBrain brainA, brainB;
    a.proxy->SetBrain(&brainA);
    b.proxy->SetBrain(&brainB);
    for (Npc* n : {&a, &b, &bare})
        registry->AddObj(n->proxy.get());
    AIEng_Event* e = MakeLive("e");
    ASSERT_NE(e, nullptr);
    // Fetched before del(), so the addresses the brains noted can be compared without asking the
    // deleted item.
    AIEngEvent* record = e->GetEvent();
    EXPECT_TRUE(brainA.told.empty());
    e->del();
    EXPECT_EQ(brainA.told, std::vector<AIEngEvent*>{record}) << "by the record itself";
    EXPECT_EQ(brainB.told, std::vector<AIEngEvent*>{record});
    // The brains are declared after the NPCs and are therefore destroyed first; the proxies must
    // let go of them before that.
    a.proxy->SetBrain(nullptr);
    b.proxy->SetBrain(nullptr);
}

TEST_F(EngineEvent, TheDeleteCreatedEventsEventRemovesOnlyThatCreatorsEvents)
{
    AIEng_Event* a = MakeLive("a");
    AIEng_Event* b = MakeLive("b");
    AIEng_Event* none = MakeLive("none");
    ASSERT_TRUE(a && b && none);
    a->creatorId = 12;
    b->creatorId = 13;
    // The second argument is the creator whose events are to go. Calling OnEvent directly shows
    // the result false although the item deleted itself, so the event is not reported as used up.
    Event e(AIEDelCreatedEventId(), 12, 0);
    EXPECT_FALSE(a->OnEvent(e.message, &e));
    EXPECT_TRUE(a->isDestroyed());
    window->outEvent(&e, true, false);
    EXPECT_FALSE(b->isDestroyed());
    EXPECT_FALSE(none->isDestroyed());
    // Cast through intptr_t so that -1 keeps its sign at full pointer width. An event without a
    // creator must not be matched by this value.
    Event other(AIEDelCreatedEventId(), uintptr_t(intptr_t(-1)), 0);
    window->outEvent(&other, true, false);
    EXPECT_FALSE(none->isDestroyed()) << "an event without a creator is no brain's";
    // Shows that b still listens after two events that were not meant for it, so its survival
    // above was a matter of the creator's number.
    Event thirteen(AIEDelCreatedEventId(), 13, 0);
    window->outEvent(&thirteen, true, false);
    EXPECT_TRUE(b->isDestroyed());
}

TEST_F(EngineEvent, ActionPlaceholdersTakeTheItemsValues)
{
    AIEng_Event* e = Make("e", "e.EvtName(\"fire\"); e.Emergency(35);");
    ASSERT_NE(e, nullptr);
    const struct
    {
        const char* action;
        const char* expanded;
        // Gives the number of the message text expected in the first box, while reports counts the
        // boxes. A stray ">" is reported but kept, and the placeholder after it is still filled; a
        // "<" that is never closed drops the rest of the text; an unknown name becomes nothing.
        int text; // the first report, 0: none
        const char* argument;
        size_t reports;
    } cases[] = {
        {"a<EvtName>b", "afireb", 0, "", 0},
        {"RunAway,<Emergency>,<EvtName>", "RunAway,35,fire", 0, "", 0},
        // The empty name then gives no value either.
        {"x<>y", "xy", 20, "x<>y", 2},
        {"a>b<EvtName>", "a>bfire", 18, "a>b<EvtName>", 1},
        {"a<EvtName", "a", 19, "a<EvtName", 1},
        {"<NoSuchName>z", "z", 21, "NoSuchName", 1},
    };
    for (const auto& c : cases)
    {
        // Reset for each row, so that boxes[0] is this row's first report.
        hooks.Reset();
        e->GetEvent()->text = c.action;
        EXPECT_EQ(e->ExpandAction(), c.expanded) << c.action;
        if (c.text == 0)
        {
            EXPECT_TRUE(hooks.boxes.empty()) << c.action;
            continue;
        }
        ASSERT_EQ(hooks.boxes.size(), c.reports) << c.action;
        // Rebuilds the expected message from the plug-in's own text, putting the argument in place
        // of "%s". The argument is the whole action for the faulty brackets but only the name for
        // an unknown one. A text without "%s" would make replace throw.
        std::string want = NpcMindText(c.text);
        ASSERT_FALSE(want.empty()) << c.text;
        want.replace(want.find("%s"), 2, c.argument);
        EXPECT_NE(hooks.boxes[0].find(want), std::string::npos) << c.action << ": " << hooks.boxes[0];
    }
}

// The map root's event data: the definition names the members each column
// goes to, the Access source has the rows.
class EngineEventData : public EngineEvent
{
protected:
    void SetUp() override
    {
        // Has to come first: the script below uses m, the map root made there.
        EngineEvent::SetUp();
        npcdb::DataFolder();
        Run("def = new ScriptDataDefine; def.DataName(\"aieevtdata\");"
            "def.AddDataDef(1, \"name\", \"String\", \"EvtName\", \"\", \"\");"
            "def.AddDataDef(2, \"area\", \"Int32\", \"Area\", \"\", \"\");"
            "def.AddDataDef(3, \"radius\", \"Float\", \"ViewRadius\", \"\", \"\");"
            "def.AddDataDef(4, \"ineffect\", \"String\", \"InEffect\", \"\", \"\");"
            "def.AddDataDef(5, \"filter\", \"String\", \"SelectFilter\", \"\", \"\");"
            "def.AddDataDef(6, \"action\", \"String\", \"Action\", \"\", \"\");"
            "mdb = new MDBDB; mdb.SetMDB = \"aidata.mdb\";"
            "m.SetDataDB(mdb); m.SetAIEEvtDataDefine(def);");
        // Checked here so that a refused data source fails the set-up, not a later test that finds
        // empty fields.
        ASSERT_NE(map->GetDataDB(), nullptr);
    }
};

TEST_F(EngineEventData, ARowLoadsThroughTheItemsOwnMembers)
{
    AIEng_Event* e = Make("e");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->LoadFromData(1));
    EXPECT_EQ(e->name, "alarm");
    EXPECT_EQ(e->areaIndex, 3);
    EXPECT_EQ(e->GetEvent()->viewRadius, 25.5f);
    Run("i = e.InEffect; f = e.SelectFilter;");
    // The columns go through the same members a script writes to, so one text column gives all
    // seven drives, and the filter's first value arrives as the placeholder -100.
    EXPECT_EQ(Text("i"), "1.0,2.0,3.0,4.0,5.0,6.0,7.0");
    EXPECT_EQ(Text("f"), "-100,1000,-1,-1,-1");
    EXPECT_EQ(e->GetEvent()->text, "RunAway,<EvtName>");
    // The record keeps the text with its placeholder; expanding fills in the name that came from
    // the same row.
    EXPECT_EQ(e->ExpandAction(), "RunAway,alarm");

    // From the server: the message's area stands over the row's.
    AIEng_Event* net = Make("n");
    ASSERT_NE(net, nullptr);
    // Row 1 names area 3 and the message area 5. Ending with 5 shows that the message's area is
    // applied over the loaded row.
    EXPECT_EQ(SendInit(*net, AIEInit(1, 0, 5, 66, 8)), 1);
    EXPECT_EQ(net->name, "alarm");
    EXPECT_EQ(net->areaIndex, 5);
    EXPECT_EQ(net->GetEvent()->hateTargetId, 66);

    hooks.Reset();
    AIEng_Event* missing = Make("missing");
    // The result is true for a missing row too, and again below without a map, so it doesn't tell
    // whether anything was loaded. That is why the name is checked as well.
    EXPECT_TRUE(missing->LoadFromData(404));
    EXPECT_EQ(missing->name, "");
    EXPECT_TRUE(hooks.Logged("404")) << "the source reports the missing record";

    Run("_aimap = 0;");
    AIEng_Event* nomap = Make("nomap");
    EXPECT_TRUE(nomap->LoadFromData(1));
    EXPECT_EQ(nomap->name, "") << "no map: nothing loaded";
}
} // namespace
