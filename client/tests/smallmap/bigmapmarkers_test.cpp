// The big map's markers: the marker table and its side lists, the teammate
// handshake, the task icons and the timed moves of bosses, over the fixture
// tables with a logic map that knows the teammates' characters.
#include <vector>

#include "bigmappage.h"
#include "game/map/logicmap.h"
#include "interface/game/teamposmgr.h"
#include "window.h"

namespace
{
using mapsworld::BigMapTest;

// Drives the big map's script methods by name and checks the marker table, teammate slots, waiting
// list and recorded moves they leave behind. Each test starts in area 11 with five characters
// known to the logic map and a team list that is filled through listTeam. The team list reaches
// the map when "SetCurMap" runs, so tests change the list first and call that next. Marker
// pictures are script classes that record what the map calls on them.
class BigMapMarkers : public BigMapTest
{
protected:
    void SetUp() override
    {
        // The base builds the windows, the page and the big map, which the lines below use.
        BigMapTest::SetUp();
        logic = new LogicMap();
        logic->setName("KsLogicMap");
        logic->setParent(windowA.get(), nullptr);
        for (int id : {201, 202, 203, 204, 205})
        {
            Item* character = item(windowB.get(), nullptr);
            logic->AddUser(id, character);
        }
        Item* info = item(windowA.get(), "VManInfo_logic");
        info->lml("var _posmgr = new TeamPosMgr;");
        // The script variable "_posmgr" holds the manager; team is a plain pointer to it, usable
        // while the info item's variable lives.
        team = dynamic_cast<TeamPosMgr*>(info->getVar("_posmgr").get());
        ASSERT_NE(team, nullptr);
        area(11);
    }
    void TearDown() override
    {
        // The reference goes before the base tears down the tree and collects garbage; the
        // member's own destructor would run only after that.
        logic = nullptr;
        BigMapTest::TearDown();
    }
    // The order of arguments is id, picture class, display name, x, z, kind. The tests use kind 2
    // for NPCs and 4 for fixed places.
    script::CFUNRESULT addOther(long id, const char* cls, long kind, double x = 150, double z = 150)
    {
        script::ARGS a(id);
        a.add(cls);
        a.add("name");
        a.add(x);
        a.add(z);
        a.add(kind);
        return run("AddOther", a);
    }
    // An entry may exist with no picture, so both are tested; count comes first because at()
    // throws on an absent id.
    bool hasMarker(int id) { return map->Markers().count(id) && map->Markers().at(id).picture.get(); }
    // Replaces the whole list instead of adding to it: a member left out of ids is no longer
    // listed.
    void listTeam(std::vector<int> ids)
    {
        team->DelAll();
        team->InitSize(int(ids.size()));
        for (int id : ids)
            team->AddOne(id);
    }

    script::VREFT<LogicMap> logic;
    TeamPosMgr* team = nullptr;
};

TEST_F(BigMapMarkers, AClassNameOfTwoBytesAddsNothingAndFixedPlacesTakeTheirAreaFromTheId)
{
    EXPECT_FALSE(addOther(-111, "Fl", 4).isError());
    EXPECT_TRUE(map->Markers().empty());
    EXPECT_FALSE(addOther(-111, "Flag", 4).isError());
    ASSERT_TRUE(hasMarker(-111));
    EXPECT_EQ(map->Markers().at(-111).area, 11);
    // The table key stays -111 while the marker's own id field is 0.
    EXPECT_EQ(map->Markers().at(-111).id, 0);
    EXPECT_EQ(text(map->Markers().at(-111).picture.get(), "desig"), "name");
    // One argument is too few and gives an error, unlike the short class name, which is ignored
    // quietly.
    EXPECT_TRUE(run("AddOther", script::ARGS(1L)).isError());
}

TEST_F(BigMapMarkers, ATeammateNeedsTheTeamListingAndChatLoadOkInEitherOrder)
{
    // The listing alone: pending, no marker.
    listTeam({201});
    EXPECT_FALSE(run("SetCurMap", script::ARGS(1L)).isError());
    EXPECT_FALSE(hasMarker(201));
    EXPECT_FALSE(run("ChatLoadOk", script::ARGS(201L)).isError());
    ASSERT_TRUE(hasMarker(201));
    EXPECT_EQ(map->TeammateSlots().at(1), 201);
    EXPECT_EQ(text(map->Markers().at(201).picture.get(), "desig"), "ann");
    // "ChatLoadOk" alone: no marker; the listing after it makes one.
    EXPECT_FALSE(run("ChatLoadOk", script::ARGS(202L)).isError());
    EXPECT_FALSE(hasMarker(202));
    listTeam({201, 202});
    EXPECT_FALSE(run("SetCurMap", script::ARGS(1L)).isError());
    EXPECT_TRUE(hasMarker(202));
    // A member without its rows: error.
    listTeam({999});
    EXPECT_TRUE(run("SetCurMap", script::ARGS(1L)).isError());
    // "DelOther" of an id known only from "ChatLoadOk": error, still deleted.
    EXPECT_FALSE(run("ChatLoadOk", script::ARGS(203L)).isError());
    EXPECT_TRUE(run("DelOther", script::ARGS(202L)).isError());
    EXPECT_FALSE(hasMarker(202));
    // Deleting an id that never had a marker is no error.
    EXPECT_FALSE(run("DelOther", script::ARGS(999L)).isError());
}

TEST_F(BigMapMarkers, AFifthTeammateGetsClassTeammate1AndNoSlot)
{
    for (long id : {201L, 202L, 203L, 204L, 205L})
    {
        EXPECT_FALSE(run("ChatLoadOk", script::ARGS(id)).isError());
        // Each pass lists one member only, yet the slots checked below still hold all of the first
        // four: being left out of a later list does not free a slot.
        listTeam({int(id)});
        EXPECT_FALSE(run("SetCurMap", script::ARGS(1L)).isError());
    }
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(map->TeammateSlots().at(slot), 200 + slot);
    ASSERT_TRUE(hasMarker(205));
    EXPECT_EQ(map->Markers().at(205).kind, 1);
    // "DelAllFellow" frees every slot.
    EXPECT_FALSE(run("DelAllFellow").isError());
    // Zero marks a free slot; slots count from 1.
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(map->TeammateSlots().at(slot), 0);
    EXPECT_TRUE(map->Markers().empty());
}

TEST_F(BigMapMarkers, NpcsOfOtherAreasWaitUnlessTheirAreaIsSpecial)
{
    // NPC 102 belongs to area 12 and the map shows 11, so it is put on the waiting list and gets
    // no marker.
    EXPECT_FALSE(addOther(102, "NpcDot", 2).isError());
    EXPECT_FALSE(hasMarker(102));
    EXPECT_EQ(map->WaitingNpcs().size(), 1u);
    EXPECT_FALSE(addOther(103, "NpcDot", 2).isError());
    EXPECT_TRUE(hasMarker(103));
    EXPECT_FALSE(addOther(101, "NpcDot", 2).isError());
    ASSERT_TRUE(hasMarker(101));
    Item* elder = map->Markers().at(101).picture.get();
    // The queries by picture.
    EXPECT_EQ(call(map, "GetNpcRId", script::ARGS(elder)).to_scriptobject()->to_long(), 101);
    // The map image is no marker's picture, so the id query answers -1; the position query below
    // answers 0 for it.
    EXPECT_EQ(call(map, "GetNpcRId", script::ARGS(image)).to_scriptobject()->to_long(), -1);
    EXPECT_EQ(call(map, "GetNpcDefId", script::ARGS(elder)).to_scriptobject()->to_long(), 10750);
    EXPECT_EQ(std::string(call(map, "GetNpcName", script::ARGS(elder)).to_scriptobject()->to_string()),
              "OldWiseSage");
    EXPECT_DOUBLE_EQ(call(map, "GetNpcExtPosX", script::ARGS(elder)).to_scriptobject()->to_double(), 150);
    EXPECT_DOUBLE_EQ(call(map, "GetNpcExtPosY", script::ARGS(image)).to_scriptobject()->to_double(), 0);
    // A negative heading gets 360 more.
    script::ARGS turn(101L);
    turn.add(-0.5);
    EXPECT_FALSE(run("SetNPCRotate", turn).isError());
    // -0.5 radians is about -28.65 degrees; plus 360 that is 331.35, kept as 331.
    EXPECT_EQ(elder->getRotate(), 331);
    // Alpha reaches kinds 2 and 4 only.
    EXPECT_FALSE(addOther(-111, "Flag", 4).isError());
    EXPECT_FALSE(run("ChatLoadOk", script::ARGS(201L)).isError());
    listTeam({201});
    EXPECT_FALSE(run("SetCurMap", script::ARGS(1L)).isError());
    ASSERT_TRUE(hasMarker(201));
    EXPECT_FALSE(addOther(101, "NpcDot", 2).isError());
    EXPECT_FALSE(addOther(-111, "Flag", 4).isError());
    EXPECT_FALSE(run("SetOtherAlpha", script::ARGS(77L)).isError());
    // The pictures are looked up afresh, as both markers were added again after "SetCurMap".
    // alphaSeen starts at -1, so -1 on the teammate means setalpha was never called.
    EXPECT_EQ(var(map->Markers().at(101).picture.get(), "alphaSeen"), 77);
    EXPECT_EQ(var(map->Markers().at(-111).picture.get(), "alphaSeen"), 77);
    EXPECT_EQ(var(map->Markers().at(201).picture.get(), "alphaSeen"), -1);
}

TEST_F(BigMapMarkers, TaskIconsFollowTheStateAndTheHideFlag)
{
    EXPECT_FALSE(addOther(101, "NpcDot", 2).isError());
    Item* elder = map->Markers().at(101).picture.get();
    script::ARGS sigh(101L);
    sigh.add(1L);
    EXPECT_FALSE(run("SetTaskState", sigh).isError());
    Item* icon = map->Markers().at(101).taskIcon.get();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getX(), elder->getX());
    // The icon sits directly on top of the marker: 3 is the height of the 5 x 3 Sigh class.
    EXPECT_EQ(icon->getY(), elder->getY() - 3);
    // State 5: the icon goes, none comes; OK.
    script::ARGS five(101L);
    five.add(5L);
    EXPECT_FALSE(run("SetTaskState", five).isError());
    EXPECT_TRUE(icon->isDestroyed());
    EXPECT_EQ(map->Markers().at(101).taskIcon.get(), nullptr);
    EXPECT_TRUE(run("SetTaskState", script::ARGS(101L)).isError());
    script::ARGS other(102L); // area 12
    other.add(1L);
    EXPECT_TRUE(run("SetTaskState", other).isError());
    run("IsHideNpc", script::ARGS(1L));
    // The same arguments succeeded above, so the refusal comes from the hide flag.
    EXPECT_TRUE(run("SetTaskState", sigh).isError());
}

TEST_F(BigMapMarkers, ABossMarkerMovesToItsTargetOverTheTimeAndStops)
{
    // The tree reads the window clock.
    const int64_t before = Window::CURTIME;
    // The move starts at this clock value, and the probes below count from it.
    Window::CURTIME = 1000;
    EXPECT_FALSE(addOther(301, "NpcDot", 2).isError());
    Item* boss = map->Markers().at(301).picture.get();
    ASSERT_NE(boss, nullptr);
    // Starting from (0, 0) makes the expected place at any moment simply the target times the
    // elapsed share.
    boss->setPos(0, 0);
    // The character's stand-in answers the boss's role id.
    Item* character = item(windowB.get(), nullptr);
    character->lml("void GetMyRid() { return 301; }");
    auto move = [&](long index)
    {
        // The cast passes the character as a script object argument; the map learns which marker
        // to move from its GetMyRid.
        script::ARGS a(static_cast<script::ScriptObject*>(character));
        a.add(index);
        a.add(64.0);
        a.add(0.0);
        a.add(32.0);
        // The duration, in the same units as the window clock: the move is complete at 2000.
        a.add(1000L);
        return run("BossChgATm", a);
    };
    // Map 1 has no display row 112 (index 12): no move recorded.
    EXPECT_TRUE(move(12).isError());
    EXPECT_TRUE(map->MarkerMoves().empty());
    EXPECT_FALSE(move(1).isError()); // key 11: area 11's rectangle
    ASSERT_EQ(map->MarkerMoves().size(), 1u);
    const float* target = map->MarkerMoves()[0].target;
    // World units per pixel: 200 units across a rectangle 128 pixels wide, 1.5625. An x of 64 is
    // then 40.96 pixels from the centre; less half the arrow (5), plus the corner (0) and half the
    // rectangle (64), the target is 99.96.
    const float units = 200.0f / 128;
    EXPECT_FLOAT_EQ(target[0], float(double(64 / units) - 5 + 0 + 64));
    struct Probe
    {
        int64_t at;
        double share;
    } probes[] = {{0, 0}, {500, 0.5}, {1000, 1}, {1600, 1}};
    for (const Probe& p : probes)
    {
        Window::CURTIME = 1000 + p.at;
        // The argument stays 0, so progress comes from CURTIME alone. Positions are truncated: x
        // is 49 at half time and 99 at the end, and stays 99 at 1600.
        map->OnUpdate(0);
        EXPECT_EQ(boss->getX(), int(target[0] * p.share)) << p.at;
        EXPECT_EQ(boss->getY(), int(target[1] * p.share)) << p.at;
    }
    // A finished move stays in the list but is switched off, so the later update leaves the
    // position set by hand alone.
    EXPECT_FALSE(map->MarkerMoves()[0].active);
    boss->setPos(3, 3);
    map->OnUpdate(0);
    EXPECT_EQ(boss->getX(), 3);
    // The clock is static and shared with other tests in the process, so the old value is put
    // back.
    Window::CURTIME = before;
}

TEST_F(BigMapMarkers, GetMapPosJoinsTheDigitsOfMapAndIndex)
{
    // Area 31 makes map 3 current; the index digits are written after that 3.
    script::ARGS a(31L);
    ASSERT_FALSE(run("SetCurArea", a).isError());
    float out[2] = {0, 0};
    ASSERT_TRUE(map->GetMapPos(12, 0, 0, out)); // key 312
    // Corner (128, 64) of the 512 square on a 512 map, minus half the arrow,
    // plus half the rectangle (256 x 256).
    EXPECT_FLOAT_EQ(out[0], 128 - 5 + 128);
    EXPECT_FLOAT_EQ(out[1], 64 - 3 + 128);
    EXPECT_FALSE(map->GetMapPos(7, 0, 0, out));          // key 37: no row
    // The joined key would be 32000000000, too large for a 32-bit integer, so it is refused and
    // not wrapped to some other key.
    EXPECT_FALSE(map->GetMapPos(2000000000, 0, 0, out)); // beyond 32 bits
    EXPECT_FALSE(map->GetMapPos(-1, 0, 0, out));
}
} // namespace
