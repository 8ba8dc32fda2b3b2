// The logic map over the fixture's tables: a display map item (a group)
// holding the map "KsLogicMap" and the player's "selfcharacter", area scenes
// as script items under the window. The player is role 1 of team 7 in area
// 10, at the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gameinputstate.h"
#include "hitselect.h"
#include "keeping_probe.h"
#include "mapworld.h"
#include "posbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"

namespace
{
using mapworld::setInt;
using mapworld::setPosition;

// Looks for the text as a part of any line kept so far, so a line from an earlier step of the same
// test matches too. The lock is held for the whole search because the list is shared with whatever
// is still writing to it.
bool traced(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// An area scene as the logic map sees one: answers QueryInterface for
// "MapScene"; its scripts stand in for the scene's methods.
class FakeScene : public Item
{
public:
    // The map accepts an item as an area scene by this answer, not by its name: an item that falls
    // through to the base answer, like "plain" in the scene lookup test, is turned down.
    VREF QueryInterface(const qfx_singlebyte::XString& name) override
    {
        if (name == "MapScene")
            return VREF(this);
        return Item::QueryInterface(name);
    }
};

// Puts player, map and display into one group, so the map reaches the player by name and runs
// scripts on the display. Characters come from user(), area scenes from scene10() or by hand, and
// call() drives the map the way a script does.
class LogicMapTest : public mapworld::MapTree
{
protected:
    // The base set-up comes first because it makes the windows everything here hangs under. The
    // third map id is the one the tests change to move to another area; 4242 there stands for an
    // area without a row.
    void SetUp() override
    {
        MapTree::SetUp();
        display = item(windowA.get(), "display");
        display->setGroup(1);
        map = new LogicMap();
        map->setName("KsLogicMap");
        map->setParent(display, nullptr);
        map->GetMapIds()[0] = 1;
        map->GetMapIds()[1] = 10;
        map->GetMapIds()[2] = 10;
        map->SetSelfRole(0, 1);
        // Stands in for the player's move: instead of changing area it notes the area number it
        // was given, which the exit tests read back as `moved`.
        self = item(display, "selfcharacter", "var moved = 0;\nvoid SeverSetpos(a) { moved = a; }\n");
        // Some tests move role 1 by rewriting its table row, so the origin is set again before
        // each test.
        setPosition(1, 0, 0, 0);
    }
    // The own body and the button reader live outside the fixture and would reach into the next
    // test. The map reference is dropped before the tree goes, so the fixture does not keep the
    // map alive past it.
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        gameinput::SetLeftHeldReader(nullptr);
        map = nullptr;
        MapTree::TearDown();
    }
    // Turns the name into its id and goes through the script entry, so argument checks and error
    // results are tested as a script would meet them.
    script::CFUNRESULT call(const char* name, const script::Argument& args = script::ARGS())
    {
        return map->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    // Folds three outcomes into one number: -9999 is an error, -8888 a success without a value,
    // anything else the value itself. Neither marker may be used as a real answer in a test.
    long callLong(const char* name, const script::Argument& args = script::ARGS())
    {
        const script::CFUNRESULT r = call(name, args);
        if (r.isError())
            return -9999;
        return r.hasValue() ? r.value()->to_long() : -8888;
    }
    // A registered character of that role and object type.
    Item* user(int roleId, int objectType, const char* script = nullptr)
    {
        // The tests use object type 1 for players, 3 for NPCs and 4 for bosses. The item hangs
        // under the second window, apart from the display's group; the map knows it through
        // AddUser alone.
        Item* made = item(windowB.get(), nullptr, script, objectType);
        map->AddUser(roleId, made);
        return made;
    }
    // The area scene of area 10 whose "autoPath" records its arguments and
    // answers `answer`.
    FakeScene* scene10(int answer)
    {
        auto* scene = new FakeScene();
        // The area's table row leads to this name, so the map finds the scene through the row and
        // not through a pointer given to it.
        scene->setName("scene10");
        scene->setParent(windowA.get(), nullptr);
        scene->lml(
            ("var calls = 0;\nvar got = \"\";\nvoid autoPath(a, b, c, d, e, f, g) { calls = calls + 1; "
             "got = \"\" + a + \",\" + b + \",\" + c + \",\" + d + \",\" + e + \",\" + f + \",\" + g; "
             "return " +
             std::to_string(answer) + "; }\n")
                .c_str());
        return scene;
    }
    std::string text(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? std::string(v->to_string()) : "<none>";
    }

    Item* display = nullptr;
    Item* self = nullptr;
    // A counted reference, unlike the two plain pointers above: it has to be set to null before
    // the map can really go, as the handle test does.
    script::VREFT<LogicMap> map;
};

TEST_F(LogicMapTest, UsersAreFoundByRoleIdInOrderAndDestroyedOnesAreDropped)
{
    // Registered as 5, 3, 4 on purpose: the lookups below must return 3, 4, 5, that is b, c, a,
    // whatever the order of registration.
    Item* a = user(5, 1);
    Item* b = user(3, 1);
    Item* c = user(4, 3);
    map->AddUser(9, nullptr); // ignored
    EXPECT_EQ(map->FindUserByID(3), b);
    EXPECT_EQ(map->FindUserByID(9), nullptr);

    std::vector<Item*> found;
    EXPECT_EQ(map->FindUsers(AllUsers, nullptr, found, false), 3);
    EXPECT_EQ(found, (std::vector<Item*>{b, c, a}));
    found.clear();
    // With the last argument true a single character comes back, here b, which has the lowest role
    // id, 3.
    EXPECT_EQ(map->FindUsers(AllUsersNear, nullptr, found, true), 1);
    EXPECT_EQ(found, (std::vector<Item*>{b}));

    // A deleted character goes at the next lookup, never called on.
    c->del();
    found.clear();
    EXPECT_EQ(map->FindUsers(AllUsersAround, nullptr, found, false), 2);
    EXPECT_EQ(map->FindUserByID(4), nullptr);
    std::vector<std::pair<int, Item*>> all;
    EXPECT_EQ(map->GetAllUsers(all), 2);
    EXPECT_EQ(all.front().first, 3);
    // The first call reports that it removed the role, the second that there was nothing left to
    // remove.
    EXPECT_TRUE(map->DelUser(3));
    EXPECT_FALSE(map->DelUser(3));

    // By definition id (rolescp column 5), in role-id order.
    Item* d = user(6, 1);
    user(2, 1);
    EXPECT_EQ(map->FindUserByDefID(60), d);
    EXPECT_EQ(map->FindUserByDefID(1234), nullptr);
    // The script forms give the item as a value. A missing argument or a definition nobody has
    // gives a result without a value, which a script must check for.
    EXPECT_EQ(call("FindUserByID", script::ARGS(6L)).value().get(), d);
    EXPECT_FALSE(call("FindUserByID").hasValue());
    EXPECT_FALSE(call("FindUserByDefID", script::ARGS(1234L)).hasValue());
}

TEST_F(LogicMapTest, ItAnswersItsTwoInterfacesAndNothingElse)
{
    void* part = nullptr;
    ASSERT_EQ(map->QueryInterface2(0x90AAD2BD12C054F4ull, &part), 1);
    // The pointer comes back as void*, and casting that does not adjust it. The map must therefore
    // hand out the address of the right base part, which the comparison with a proper cast proves.
    EXPECT_EQ(static_cast<CS_MapInterface*>(part), static_cast<CS_MapInterface*>(map.get()));
    ASSERT_EQ(map->QueryInterface2(IID_IPhysNotifyContact, &part), 1);
    EXPECT_EQ(static_cast<IPhysNotifyContact*>(part), static_cast<IPhysNotifyContact*>(map.get()));
    // An unknown interface also sets the out pointer to null, so the pointer left from the call
    // before cannot be taken for an answer.
    EXPECT_EQ(map->QueryInterface2(IID_IPhysics4Game, &part), 0);
    EXPECT_EQ(part, nullptr);
    map->SetMapType(3);
    EXPECT_TRUE(map->IsMapType(3));
    EXPECT_EQ(callLong("GetMapType"), 3);
    EXPECT_EQ(callLong("GetMapId"), 1);
    // 53 gives 3 while map 1 is current, so the reduction does not rest on the current map: taking
    // off that map's ten would leave 43.
    EXPECT_EQ(callLong("CnvertAreaIdToLocal", script::ARGS(53L)), 3);
    EXPECT_TRUE(call("CnvertAreaIdToLocal").isError());
}

TEST_F(LogicMapTest, ClicksWalkOnceAPer10MsAndAreRefusedWhileBlocked)
{
    mapworld::FakeClock clock(1000);
    FakeScene* scene = scene10(1);
    VPicking::PickHit hit;
    hit.vPoint[0] = 7;
    hit.vPoint[1] = 8;
    hit.vPoint[2] = 9;
    // Scripts can pass numbers but no native pointers, so the hit travels as a handle registered
    // under its type. The hit is declared first and so outlives the handle.
    qfx::NativeCallHandle handle(VPicking::kPickHitType, &hit);
    // The arguments are the event code, the pick hit's handle and the hold flag, in that order.
    // True means the map accepted the click.
    auto click = [&](long code, long hold) -> bool
    {
        script::ARGS args;
        args.add(code);
        args.add(long(handle.handle()));
        args.add(hold);
        return !call("MouseEnterMap", args).isError();
    };
    EXPECT_TRUE(click(0, 0));
    EXPECT_EQ(var(scene, "calls"), 1);
    // The player's place comes first, then the point hit. The seventh argument, a target name, is
    // not given for a click and leaves the text after the last comma empty.
    EXPECT_EQ(text(scene, "got"), "0,0,0,7,8,9,");
    clock.advance(9);
    // Refused at 1009, accepted at 1010: the 10 ms run from the last accepted click at 1000. If a
    // refused click restarted the wait, the one at 1010 would fail as well.
    EXPECT_FALSE(click(0, 0));
    clock.advance(1);
    EXPECT_TRUE(click(0, 0));
    EXPECT_EQ(var(scene, "calls"), 2);

    struct Case
    {
        const char* what;
        int dragState;
        int mapType;
        long code;
        long hold;
        bool leftHeld;
        bool accepted;
    } cases[] = {
        {"dragging", 1, 0, 0, 0, false, false},
        {"map type 3", 0, 3, 0, 0, false, false},
        {"event code 2", 0, 0, 2, 0, false, false},
        {"hold without the button", 0, 0, 0, 1, false, false},
        {"hold with the button", 0, 0, 0, 1, true, true},
    };
    for (const Case& c : cases)
    {
        // Moves well past the 10 ms limit, so a refusal can come from the case's own state alone.
        // Drag state, map type and button are all set anew for each case and nothing carries over.
        clock.advance(100);
        call("SetDragState", script::ARGS(long(c.dragState)));
        map->SetMapType(c.mapType);
        // The plus turns the lambda into a plain function pointer, without which the two branches
        // would have no common type. A null reader counts as the button not being held.
        gameinput::SetLeftHeldReader(c.leftHeld ? +[] { return true; } : nullptr);
        const long before = var(scene, "calls");
        EXPECT_EQ(click(c.code, c.hold), c.accepted) << c.what;
        EXPECT_EQ(var(scene, "calls"), before + (c.accepted ? 1 : 0)) << c.what;
    }

    // Missing arguments and a number that is no pick hit's handle.
    clock.advance(100);
    // The hold flag is missing here. The last case left the map in an accepting state, so the
    // error is due to the arguments.
    EXPECT_TRUE(call("MouseEnterMap", script::ARGS(0L, long(handle.handle()))).isError());
    script::ARGS stale;
    stale.add(0L);
    stale.add(long(handle.handle() + 1000));
    stale.add(0L);
    EXPECT_TRUE(call("MouseEnterMap", stale).isError());
    EXPECT_TRUE(call("SetDragState").isError());
}

TEST_F(LogicMapTest, WalkingToAPointGoesThroughTheAreaScene)
{
    FakeScene* scene = scene10(1);
    // Three different numbers, so that mixed-up coordinates or a swap of start and target would
    // show in the recorded text.
    setPosition(1, 1, 2, 3);
    script::ARGS named;
    named.add(4.0);
    named.add(5.0);
    named.add(6.0);
    named.add("door");
    EXPECT_EQ(callLong("MapAutoPath", named), 1);
    EXPECT_EQ(text(scene, "got"), "1,2,3,4,5,6,door");
    script::ARGS two;
    two.add(4.0);
    two.add(5.0);
    EXPECT_TRUE(call("MapAutoPath", two).isError());
    // These map types refuse the walk even though the scene would answer 1. The arguments are the
    // ones that just succeeded.
    for (int type : {1, 5})
    {
        map->SetMapType(type);
        EXPECT_TRUE(call("MapAutoPath", named).isError()) << type;
    }
    map->SetMapType(0);
    // Replaces the scene's function by one answering 0: the scene's own refusal must come back to
    // the script as an error.
    scene->lml("void autoPath(a, b, c, d, e, f, g) { return 0; }\n");
    EXPECT_TRUE(call("MapAutoPath", named).isError());
    map->GetMapIds()[2] = 4242; // no row
    EXPECT_TRUE(call("MapAutoPath", named).isError());
    setPosition(1, 0, 0, 0);
}

// An event is armed with a role, a value to hand back, a radius, a function name and a mode.
// OnUpdate then measures the player's distance to the role, and firing disarms the event.
TEST_F(LogicMapTest, TheDistanceEventFiresOnceStrictlyInsideOrOutside)
{
    display->lml("var fired = 0;\nvar got = 0;\nvoid onDist(a) { fired = fired + 1; got = a; }\n");
    // The event stands at NPC 20's place (5, 0, 0), radius 3.
    struct Case
    {
        long mode;
        float startX;  // distance 5 - startX
        float beyondX; // where it fires
    } cases[] = {
        {0, 2, 2.5f}, // inside: at 3 nothing, at 2.5 it fires
        {1, 2, 1},    // outside: at 3 nothing, at 4 it fires
    };
    for (const Case& c : cases)
    {
        // The start puts the player at distance 5 - 2 = 3, exactly the radius. Neither mode may
        // fire there: inside needs less than 3, as 2.5 is, and outside more, as 4 is.
        setPosition(1, c.startX, 0, 0);
        script::ARGS args;
        args.add(20L);
        args.add(77L);
        args.add(3.0);
        args.add("onDist");
        args.add(c.mode);
        const long before = var(display, "fired");
        ASSERT_FALSE(call("CheckDisEvent", args).isError());
        EXPECT_FLOAT_EQ(map->GetDisEvent().radius, 3);
        map->OnUpdate(0);
        EXPECT_EQ(var(display, "fired"), before) << c.mode;
        setPosition(1, c.beyondX, 0, 0);
        map->OnUpdate(0);
        // The second update finds the player still past the limit; the count going up by one
        // proves the event fired a single time.
        map->OnUpdate(0);
        EXPECT_EQ(var(display, "fired"), before + 1) << c.mode;
        EXPECT_EQ(var(display, "got"), 77);
        // A radius of -1 is the mark of no armed event.
        EXPECT_FLOAT_EQ(map->GetDisEvent().radius, -1);
    }
    // A role without a position arms nothing; too few arguments neither.
    script::ARGS none;
    none.add(4242L);
    none.add(1L);
    none.add(3.0);
    none.add("onDist");
    call("CheckDisEvent", none);
    // The loop left the event disarmed, so a radius still at -1 shows that the refused calls wrote
    // nothing.
    EXPECT_FLOAT_EQ(map->GetDisEvent().radius, -1);
    call("CheckDisEvent", script::ARGS(20L, 1L));
    EXPECT_FLOAT_EQ(map->GetDisEvent().radius, -1);
    // Puts the player's row back to the origin, undoing the moves made above.
    setPosition(1, 0, 0, 0);
}

// The answer is a code as well as a count: three teammates give 3, four give 100, or 1000 if one
// has definition 60. Five are an error, and a player without a team row gives -1.
TEST_F(LogicMapTest, TeamReadinessCountsTheRegisteredTeammates)
{
    struct Case
    {
        const char* what;
        std::vector<int> teammates;
        int selfRole;
        long expected; // -9999: CFUN_ERR
    } cases[] = {
        {"three", {2, 3, 4}, 1, 3},
        {"four of other definitions", {2, 3, 4, 5}, 1, 100},
        {"four with definition 60", {2, 3, 6, 5}, 1, 1000},
        {"five", {2, 3, 4, 5, 7}, 1, -9999},
        {"no team row", {2, 3, 4, 5}, 4242, -1},
    };
    for (const Case& c : cases)
    {
        // Items made for earlier cases stay in the tree, but the count goes by registration, so
        // clearing roles 2 to 7 is enough to start afresh.
        for (int id = 2; id <= 7; ++id)
            map->DelUser(id);
        for (int id : c.teammates)
            user(id, 1);
        user(20, 3); // an NPC is nobody's teammate
        map->SetSelfRole(0, c.selfRole);
        EXPECT_EQ(callLong("PVPTeamReady"), c.expected) << c.what;
    }
}

TEST_F(LogicMapTest, LeavingAnAreaMovesThePlayerOrLoadsTheExitsPage)
{
    Item* body = item(windowB.get(), "body", "var gate = 1;\n");
    // An exit's condition is evaluated on the player's own body, which is why `gate` is a variable
    // of this item.
    ownbody::Set(1, body);
    // Exit 2 of area 10 names a page of two characters: no page, the area
    // changes to 11 and its NPC list is rebuilt.
    EXPECT_FALSE(call("chgArea", script::ARGS(2L)).isError());
    EXPECT_EQ(var(self, "moved"), 11);
    EXPECT_EQ(map->AreaNpcs(), (std::vector<int>{24}));
    EXPECT_TRUE(traced("当前区域ID:[10], 下一个区域:[11]"));

    // Exit 3's page of three characters or more ("mapexit.gml", beside the
    // program) is loaded instead.
    const std::string page = (std::filesystem::current_path() / "mapexit.gml").string();
    mapworld::writeFile(page, "var loaded = 5;\n");
    // Clears the 11 from the exit before; otherwise the check that nothing moved would read the
    // old value.
    self->lml("moved = 0;");
    EXPECT_FALSE(call("chgArea", script::ARGS(3L)).isError());
    EXPECT_EQ(var(self, "moved"), 0);
    // The page's script ran on the display, the map's group, and left its variable there.
    EXPECT_EQ(var(display, "loaded"), 5);
    // Loading a page is not a change of area, so the list built for area 11 stays as it was.
    EXPECT_EQ(map->AreaNpcs(), (std::vector<int>{24}));
    std::filesystem::remove(page);

    // Area 11's condition "gate" fails: traced, refused, nothing moves.
    map->GetMapIds()[2] = 11;
    body->lml("gate = 0;");
    EXPECT_TRUE(call("chgArea", script::ARGS(1L)).isError());
    EXPECT_TRUE(traced("Logicmap 换区条件不满足:[gate]"));
    EXPECT_EQ(var(self, "moved"), 0);
    body->lml("gate = 1;");
    EXPECT_FALSE(call("chgArea", script::ARGS(1L)).isError());
    EXPECT_EQ(var(self, "moved"), 10);
    // No exit of that id: handled, nothing happens.
    self->lml("moved = 0;");
    // An exit id without a row is no error, in contrast to the last check of this test, where the
    // current area itself has no row.
    EXPECT_FALSE(call("chgArea", script::ARGS(9L)).isError());
    EXPECT_EQ(var(self, "moved"), 0);

    // Leaving the village area records the exit on the group.
    map->GetMapIds()[2] = 10000;
    EXPECT_FALSE(call("chgArea", script::ARGS(4L)).isError());
    EXPECT_EQ(var(display, "_ToVillageE"), 4);
    map->GetMapIds()[2] = 4242;
    EXPECT_TRUE(call("chgArea", script::ARGS(1L)).isError());
}

TEST_F(LogicMapTest, TheAreasNpcListsLeaveOutFlaggedNpcs)
{
    // Called natively the argument is an area id, while the script function of the same name used
    // above takes an exit id.
    map->chgArea(10);
    ASSERT_EQ(map->AreaNpcs(), (std::vector<int>{19, 20, 21, 22, 23}));
    map->chgArea(0); // nothing
    EXPECT_EQ(map->AreaNpcs().size(), 5u);

    Item* n20 = user(20, 3);
    Item* n21 = user(21, 3);
    user(22, 3);
    // 21 stands exactly at the radius; 19 has no userscp row.
    std::vector<Item*> near;
    // The radius is inclusive: 20 and 21 both stand at distance 5 and are found. 19 and 23 were
    // not registered as characters.
    map->getScopeObj(near, 5, K3Vector3(0, 0, 0));
    EXPECT_EQ(near, (std::vector<Item*>{n20, n21}));

    // Two equally near NPCs: the earlier role wins.
    ownbody::Set(1, nullptr);
    float distance = 0;
    EXPECT_EQ(map->GetNearNPC(distance, 8), n20);
    EXPECT_FLOAT_EQ(distance, 5);
    // This limit is exclusive, unlike the radius of getScopeObj: at a distance of 5, a limit of 8
    // finds the NPC and a limit of 5 does not.
    EXPECT_EQ(map->GetNearNPC(distance, 5), nullptr);

    // Adjacent flagged NPCs and one at the end go.
    for (int id : {21, 22, 23})
        setInt("userscp", 1, id, 10, 1);
    std::vector<int> ids;
    // With 21, 22 and 23 flagged, a loop that skipped the entry after each one it removes would
    // leave 22 in the list.
    map->GetNpcId(ids);
    EXPECT_EQ(ids, (std::vector<int>{19, 20}));
    for (int id : {21, 22, 23})
        setInt("userscp", 1, id, 10, 0);

    std::vector<int> cur;
    // The flags are cleared again by now, yet 21 to 23 do not come back into the list.
    map->GetCurAreaNPC(cur, false);
    EXPECT_EQ(cur, (std::vector<int>{19, 20}));
    user(4, 0); // area 10, neither player nor NPC
    user(3, 1);
    // With true the registered characters of the area count, leaving out players and NPCs. The
    // vector is refilled and not added to, as 19 and 20 are gone from it.
    map->GetCurAreaNPC(cur, true);
    EXPECT_EQ(cur, (std::vector<int>{4}));
}

// Role 41 is registered as a boss but has no row. It must neither be the answer of GetBossId nor
// add an area, so 40 and its area 11 are all that is found.
TEST_F(LogicMapTest, BossesAndTheirAreas)
{
    EXPECT_TRUE(call("GetBossId").isError());
    user(40, 4);
    user(41, 4); // no rolescp row
    user(20, 3);
    EXPECT_EQ(callLong("GetBossId"), 40);
    std::vector<int> areas;
    EXPECT_EQ(map->getBossArea(areas), 1);
    EXPECT_EQ(areas, (std::vector<int>{11}));
}

TEST_F(LogicMapTest, PushApartMovesOutOfTheAreasBodies)
{
    // PushApart needs the area's scene; the check with area 11 further down fails for want of one.
    auto* scene = new FakeScene();
    scene->setName("scene10");
    scene->setParent(windowA.get(), nullptr);
    // The map asks each character for its area through this script function, and takes the place
    // to keep clear of from the child named "PhyBody".
    Item* other = user(2, 1, "void GetAreaID() { return 10; }\n");
    auto* body = new postest::PosTestBody();
    body->setName("PhyBody");
    body->setParent(other, nullptr);
    user(3, 1, "void GetAreaID() { return 11; }\n"); // another area's body is ignored

    struct Case
    {
        D3DXVECTOR2 start;
        D3DXVECTOR2 end;
    } cases[] = {
        {{0, 0}, {1, 0}}, // coincident with the body and on the scene origin
        {{5, 0}, {5, 0}}, // already clear
        // The scene origin lies behind the body: pushed through to its far
        // side, toward the origin.
        {{0.5f, 0}, {-1, 0}},
    };
    for (const Case& c : cases)
    {
        D3DXVECTOR2 p = c.start;
        // The point is changed in place. The body stands at the origin and asks for a distance of
        // 1, so 0 goes to 1, 5 stays, and 0.5 goes through the body to -1.
        ASSERT_TRUE(map->PushApart(10, 1, p));
        EXPECT_NEAR(p.x, c.end.x, 1e-5) << c.start.x;
        EXPECT_NEAR(p.y, c.end.y, 1e-5) << c.start.x;
    }
    D3DXVECTOR2 p(0, 0);
    EXPECT_FALSE(map->PushApart(11, 1, p)); // no scene for area 11

    // An NPC placed in the current area: set where it is, facing as given.
    auto* npc = new postest::PosTestBody();
    // This body has no parent in the tree, so the reference is what keeps it alive while the map
    // works on its physics part.
    script::VREFT<postest::PosTestBody> keepNpc(npc);
    K3Vector3 at(0, 4, 0);
    // The scene has no "SPhysics" child here, so there is no ground height to correct by and y
    // stays 4.
    map->PlaceNpcOnGround(10, at, 1.5f, npc->Physics());
    EXPECT_FLOAT_EQ(npc->pos.y, 4);
    EXPECT_FLOAT_EQ(npc->yaw, 1.5f);
}

TEST_F(LogicMapTest, ContactsRunBothSidesAndNeedAContactBody)
{
    // Type 5 makes this side the contact body. One such side is enough for both to be told, and b
    // is told even though its GetMyRid returns nothing.
    Item* a = item(windowB.get(), "a",
                   "var met = null;\nvoid GetMyRid() { return 31; }\nvoid OnContact(o) { met = o; }\n", 5);
    Item* b =
        item(windowB.get(), "b", "var met = null;\nvoid GetMyRid() { }\nvoid OnContact(o) { met = o; }\n", 1);
    Item* bodyA = item(a, "PhyBody");
    Item* bodyB = item(b, "PhyBody");
    // The map is given the two bodies, but the items it tells are their parents, each receiving
    // the other.
    map->onContactObjAndObj(bodyA, bodyB);
    EXPECT_EQ(a->getObjectOfValue("met"), b);
    EXPECT_EQ(b->getObjectOfValue("met"), a);

    // Neither side a contact body: nothing runs.
    a->setObjectType(1);
    // `met` still holds b from the first contact and has to be cleared for the null check to mean
    // anything.
    a->lml("met = null;");
    map->onContactObjAndObj(bodyA, bodyB);
    EXPECT_EQ(a->getObjectOfValue("met"), nullptr);
    // A contact with one side missing only has to return; no result is checked.
    map->onContactObjAndObj(bodyA, nullptr);
}

TEST_F(LogicMapTest, NativeRecordsAreHandedOutAsHandles)
{
    script::ARGS node;
    // The node takes an area id, a position as text, a script and an NPC role id. The position is
    // split at its commas, so z is 3 in the check below.
    node.add(11L);
    node.add("1,2,3");
    node.add("go()");
    node.add(24L);
    EXPECT_FALSE(call("SetAPChgNode", node).isError());
    EXPECT_TRUE(call("SetAPChgNode", script::ARGS(11L)).isError());
    // The number stands for the whole node list and not for one node.
    const long handle = callLong("GetNextAPNode");
    auto* nodes = static_cast<std::vector<LogicMap::APChgNode>*>(
        qfx::NativeObjectTable::instance().find(handle, LogicMap::kAPNodeListType));
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->size(), 1u);
    EXPECT_EQ((*nodes)[0].areaId, 11);
    EXPECT_EQ((*nodes)[0].npcRoleId, 24);
    EXPECT_FLOAT_EQ((*nodes)[0].position.z, 3);
    EXPECT_EQ((*nodes)[0].script, "go()");
    call("ClearAPChgNode");
    // The pointer obtained before the clearing sees the empty list, so the handle leads to the
    // map's own vector and not to a copy.
    EXPECT_TRUE(nodes->empty());
    // Under another type the handle is nothing.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, VPicking::kPickHitType), nullptr);

    // The camera callback: refused without "MgrCamera"; with one, its
    // "SetUpdateCb" gets a handle that resolves to the callback record.
    EXPECT_TRUE(call("InitCam").isError());
    Item* camera = item(windowA.get(), "MgrCamera", "var cb = 0;\nvoid SetUpdateCb(h) { cb = h; }\n");
    EXPECT_FALSE(call("InitCam").isError());
    auto* cb = static_cast<VViewRig::CamUpdateCb*>(
        qfx::NativeObjectTable::instance().find(var(camera, "cb"), VViewRig::kUpdateCbType));
    ASSERT_NE(cb, nullptr);
    // Static so that the lambda below can write to it without a capture.
    static int s_moved = -1;
    LogicMap::s_cameraUpdate = [](uint8_t moved) { s_moved = moved; };
    cb->fn(cb->user, true);
    EXPECT_EQ(s_moved, 1);
    // The hook is a static member and would outlive this test, calling the lambda in later ones.
    LogicMap::s_cameraUpdate = nullptr;

    // A map that goes takes its handles with it.
    const long cbHandle = var(camera, "cb");
    // Three steps are needed before the map is gone: deleting the item, dropping the fixture's
    // reference and collecting. `nodes` and `cb` must not be used afterwards, so the checks look
    // up the numbers alone.
    map->del();
    map = nullptr;
    script::ScrivoObject::collectGarbage();
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(handle, LogicMap::kAPNodeListType), nullptr);
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(cbHandle, VViewRig::kUpdateCbType), nullptr);
}

TEST_F(LogicMapTest, RetryPickAsksThePickerOnlyWhileTheCameraAllowsIt)
{
    Item* camera = item(windowA.get(), "MgrCamera");
    Item* picker = item(display, "MgrPicking",
                        "var tries = 0;\nvoid PickTryPicking(a, b) { tries = tries + a * 10 + b; }\n");
    // The camera has no `_canpick` variable yet, and that counts as not allowed.
    map->RetryPick();
    EXPECT_EQ(var(picker, "tries"), 0);
    camera->lml("var _canpick = 1;");
    map->RetryPick();
    // The picker adds a * 10 + b, so the 10 fits one call with 1 and 0, while swapped arguments
    // would have left 1.
    EXPECT_EQ(var(picker, "tries"), 10);
    camera->lml("_canpick = 0;");
    map->RetryPick();
    EXPECT_EQ(var(picker, "tries"), 10);
}

TEST_F(LogicMapTest, AreaEventsTellTheCharacterAndItsPartsThePlayersArea)
{
    Item* npc = user(20, 3, "var area = 0;\nvoid MyChgArea(a) { area = a; }\n");
    Item* part = item(npc, "part", "var area = 0;\nvoid MyChgArea(a) { area = a; }\n");
    // The second argument switches the notice: 0 tells nobody, 1 hands the player's area, 10, to
    // the character and to its child item.
    map->AreaEvent(20, 0);
    EXPECT_EQ(var(npc, "area"), 0);
    map->AreaEvent(20, 1);
    EXPECT_EQ(var(npc, "area"), 10);
    EXPECT_EQ(var(part, "area"), 10);
}

TEST_F(LogicMapTest, TheAreasSceneIsFoundByItsRowOrByName)
{
    // The area has its row but no scene item yet, which a script sees as an error.
    EXPECT_TRUE(call("GetMapScene", script::ARGS(10L)).isError());
    auto* scene = new FakeScene();
    scene->setName("scene10");
    scene->setParent(windowA.get(), nullptr);
    item(windowA.get(), "plain");
    EXPECT_EQ(map->GetMapScene(10), scene);
    EXPECT_EQ(call("GetMapScene", script::ARGS(10L)).value().get(), scene);
    // With a name given, the scene is found although area 0 names none.
    EXPECT_EQ(map->GetMapScene(0, "scene10"), scene);
    EXPECT_EQ(map->GetMapScene(0, "plain"), nullptr); // no MapScene part
    EXPECT_EQ(map->GetMapScene(4242), nullptr);
    EXPECT_TRUE(call("GetMapScene").isError());
}
} // namespace

namespace
{
TEST_F(LogicMapTest, ScriptsReachRolesByDefinitionAndTheAreaScenesAutoPathSetting)
{
    // Roles 2 and 3 share definition 20 and role 6 has 60, so the script text must run on a and c
    // and leave b alone.
    Item* a = user(2, 1, "var told = 0;\n");
    Item* b = user(6, 1, "var told = 0;\n"); // definition 60
    Item* c = user(3, 1, "var told = 0;\n");
    EXPECT_FALSE(call("SetDefUserEvt", script::ARGS(20L)).isError()); // too few: nothing
    script::ARGS args;
    args.add(20L);
    args.add("told = told + 1;");
    EXPECT_FALSE(call("SetDefUserEvt", args).isError());
    EXPECT_EQ(var(a, "told"), 1);
    EXPECT_EQ(var(b, "told"), 0);
    EXPECT_EQ(var(c, "told"), 1);

    // "SetMapAutoPath" hands its arguments to the area scene; OK also
    // without the scene item, refused without the area's row.
    EXPECT_FALSE(call("SetMapAutoPath", script::ARGS(1L)).isError());
    FakeScene* scene = scene10(1);
    scene->lml("var set = \"\";\nvoid SetAutoPath(a, b) { set = \"\" + a + \",\" + b; }\n");
    script::ARGS two;
    two.add(3L);
    two.add("x");
    EXPECT_FALSE(call("SetMapAutoPath", two).isError());
    EXPECT_EQ(text(scene, "set"), "3,x");
    EXPECT_TRUE(call("SetMapAutoPath").isError());
    map->GetMapIds()[2] = 4242;
    EXPECT_TRUE(call("SetMapAutoPath", two).isError());
}
} // namespace

namespace
{
// The scene physics: "GetHgt"(x, z, cell) writes the ground's height 7 into
// the cell's x, as the physics writes its answers in place.
class FakePhysics : public Item
{
public:
    // Answers GetHgt alone and leaves other calls to the base. The third argument is a vector
    // object whose x receives the height; without one the call fails, though it is still counted.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::ScrivoObject::hascord("GetHgt", -1))
            return Item::script_callfunc(id, args, extra);
        ++asked;
        auto* cell = dynamic_cast<script::Vector3Object*>(args[2]);
        if (!cell)
            return script::CFUN_ERR;
        cell->set(0, 7.0f);
        return script::CFUN_OK;
    }
    int asked = 0;
};

TEST_F(LogicMapTest, AnNpcPlacedInTheCurrentAreaStandsOnTheGroundUnlessAbove)
{
    auto* scene = new FakeScene();
    scene->setName("scene10");
    scene->setParent(windowA.get(), nullptr);
    auto* physics = new FakePhysics();
    // The map looks for the physics under this name below the area's scene.
    physics->setName("SPhysics");
    physics->setParent(scene, nullptr);
    script::VREFT<postest::PosTestBody> npc(new postest::PosTestBody());
    struct Case
    {
        int area;
        K3Vector3 start;
        float y;
        int asked;
    } cases[] = {
        {10, {2, 4, 3}, 7, 1}, // lifted onto the ground
        {10, {2, 9, 3}, 9, 1}, // above it: stays
        {11, {2, 4, 3}, 4, 0}, // not the current area: placed as given
    };
    for (const Case& c : cases)
    {
        physics->asked = 0;
        // A copy, so the case keeps its own start value for the messages below.
        K3Vector3 at = c.start;
        map->PlaceNpcOnGround(c.area, at, 0.5f, npc->Physics());
        // The ground is asked for once even when the NPC stands above it at 9; the higher of 7 and
        // the given y wins. In area 11 it is not asked at all.
        EXPECT_EQ(physics->asked, c.asked) << c.area << " " << c.start.y;
        EXPECT_FLOAT_EQ(npc->pos.y, c.y) << c.area << " " << c.start.y;
        EXPECT_FLOAT_EQ(npc->pos.x, 2);
        EXPECT_FLOAT_EQ(npc->yaw, 0.5f);
    }
}
} // namespace
