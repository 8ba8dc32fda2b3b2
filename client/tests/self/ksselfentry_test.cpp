// Entering the world: the loopback test game server sends the player's
// character its entry record ("SelfInit") and the role's load
// ("LoadRoleOk"); the rows it binds and the calls its partner items log.
#include <gtest/gtest.h>

#include <cmath>

#include "entrytree.h"

namespace
{
using entrytree::Entry;
using entrytree::g_log;
using entrytree::ints;

// Records reach the character in two ways. fromServer sends a message by name, so a record that is
// too short is refused on that path. The table-driven cases parse the bytes with SelfEntry::Read
// and call SelfInit directly, which lets one character enter again and again within a test. The
// calls of the partner items collect in g_log, so a loop that checks them has to clear it first.
class SelfEntryTest : public entrytree::EntryTree
{
protected:
    // The hit world of an area of the game tables, in the window.
    Item* hitWorld(const char* name)
    {
        return add(new Item(), windowA.get(), ("Hit" + std::string(name)).c_str());
    }
    bool open(const char* table, int32_t key) const
    {
        // Opens a handle of its own by key instead of asking the character's handles, so the
        // answer tells whether the row is in the table, not whether the character bound it.
        TBDATA::CDBRow r(entrytree::kServerDb, table, 0, &key, 0);
        return r.IsValid();
    }
};
} // namespace

TEST_F(SelfEntryTest, ARecordWithoutARoleOpensOnlyTheUserRows)
{
    Entry e;
    e.user = 9101;
    // With role 0 the three user tables are opened under the user id, while the role handles stay
    // unbound. The check on key 0 at the end makes sure the missing role was not taken for a key,
    // which would leave a stray rolescp row.
    e.role = 0;
    fromServer("SelfInit", e.bytes());
    EXPECT_EQ(self->m_UserId, 9101);
    for (const char* t : {"usersvp", "userssvp", "userscp"})
        EXPECT_TRUE(open(t, 9101)) << t;
    EXPECT_FALSE(self->m_ShareDt.rolesvp.IsValid());
    EXPECT_FALSE(self->m_ShareDt.rolescp.IsValid());
    EXPECT_FALSE(open("rolescp", 0));
}

TEST_F(SelfEntryTest, InTheVillageTheEntryTeamEndsInUserscp)
{
    Entry e;
    e.user = 9102;
    e.type = 2;
    e.team = 7;
    TBDATA::CDBRow& scp = row("userscp", 9102);
    // 55 differs from the entry's team, so the 7 read back can come from nowhere but the record.
    // It is read through the test's handle and the character's, which have to see the same row.
    scp.SetInt(3, 55);
    fromServer("SelfInit", e.bytes());
    EXPECT_EQ(scp.GetInt(3), 7);
    EXPECT_EQ(self->m_ShareDt.userscp.GetInt(3), 7);
}

TEST_F(SelfEntryTest, TheSoundSceneFollowsTheMapType)
{
    // Type 1 plays scene 10001 although its area is 121; types 2, 3 and 6 take the area number as
    // the scene; type 5 sets none, hence the empty list.
    const struct
    {
        int32_t type, area;
        std::vector<int> scenes;
    } cases[] = {{1, 121, {10001}}, {2, 121, {121}}, {3, 130, {130}}, {6, 140, {140}}, {5, 121, {}}};
    for (const auto& c : cases)
    {
        sound->scenes.clear();
        Entry e;
        e.type = c.type;
        e.area = c.area;
        // Each bytes() call returns a temporary that lives until the end of this statement, so the
        // pointer given to Read must not be kept beyond it.
        self->SelfInit(*SelfEntry::Read(e.bytes().data(), e.bytes().size()));
        EXPECT_EQ(sound->scenes, c.scenes) << "map type " << c.type;
    }
}

TEST_F(SelfEntryTest, TheHitWorldIsHandedOnOnlyWhereTheMapUsesIt)
{
    Item* w120 = hitWorld("Square");
    Item* w121 = hitWorld("Castle");
    Item* w900000 = hitWorld("Arena");
    // A world that is present but not used still produces a call, with null: type 2 in area 120
    // expects InitOK(null), while the same area under type 4 or 5 hands over HitSquare.
    const struct
    {
        int32_t type, area;
        Item* world;
        bool used;
    } cases[] = {{2, 120, w120, false},
                 {2, 1203, w121, true},
                 {4, 120, w120, true},
                 {5, 120, w120, true},
                 {2, 900000, w900000, true}};
    for (const auto& c : cases)
    {
        g_log.clear();
        Entry e;
        e.type = c.type;
        e.area = c.area;
        self->SelfInit(*SelfEntry::Read(e.bytes().data(), e.bytes().size()));
        const std::string expected =
            "bodyphy.InitOK(" + (c.used ? "item:" + std::string(c.world->getName()) : std::string("null")) +
            ")";
        EXPECT_EQ(logged({"bodyphy."}), std::vector<std::string>{expected}) << c.type << " " << c.area;
    }
    // No hit world in the window: no call at all.
    g_log.clear();
    // The three worlds are still in the window, but area 121 matches none of them. Despite the
    // variable name w121, HitCastle is the world of area 1203 in the cases above.
    Entry e;
    e.area = 121;
    self->SelfInit(*SelfEntry::Read(e.bytes().data(), e.bytes().size()));
    EXPECT_TRUE(logged({"bodyphy."}).empty());
}

TEST_F(SelfEntryTest, ASecondEntryKeepsSelfdtAndThePingTime)
{
    Entry e;
    fromServer("SelfInit", e.bytes());
    ASSERT_TRUE(self->m_SelfDt.IsReady());
    EXPECT_EQ(self->m_SelfDt.GetInt(0), e.user);
    EXPECT_EQ(self->m_SelfDt.GetInt(10), 2);
    // A marker value: a second entry that started the ping time afresh would overwrite it. Column
    // 5 gets 42 for the same reason, while column 10 has to follow the new map type from 2 to 1.
    self->m_NextPingTime = 777777777;
    self->m_SelfDt.SetInt(5, 42);
    e.type = 1;
    fromServer("SelfInit", e.bytes());
    EXPECT_EQ(self->m_NextPingTime, 777777777);
    EXPECT_EQ(self->m_SelfDt.GetInt(5), 42);
    EXPECT_EQ(self->m_SelfDt.GetInt(10), 1);
}

TEST_F(SelfEntryTest, TheRolesLoadFillsSelfdtAndTheCompletedTasks)
{
    Entry e;
    TBDATA::CDBRow& svp = row("rolesvp", e.role);
    svp.SetString(3, "Hero");
    svp.SetInt(2, 3);
    svp.SetInt(5, 40);
    // Bits count from the lowest of the first byte: 0x05 sets bits 0 and 2, and 0x80 in the third
    // byte sets bit 2 * 8 + 7 = 23. Three bytes give 24 bits, so bit 24 lies past the end and
    // reads as 0.
    const char bits[] = {0x05, 0x00, char(0x80)};
    svp.SetBinary(17, bits, 3);
    fromServer("SelfInit", e.bytes());
    // The load has to follow the entry, which opens the role's rows that the load copies from.
    // Columns move on the way: rolesvp 3, 2 and 5 arrive in selfdt 2, 3 and 8.
    fromServer("LoadRoleOk", ints({5, e.role}));
    EXPECT_EQ(self->m_RoleId, e.role);
    EXPECT_EQ(self->m_SelfDt.GetInt(1), e.role);
    EXPECT_STREQ(self->m_SelfDt.GetString(2), "Hero");
    EXPECT_EQ(self->m_SelfDt.GetInt(3), 3);
    EXPECT_EQ(self->m_SelfDt.GetInt(8), 40);
    EXPECT_EQ(self->m_UserTaskCompleteDt.BitCount(), 24);
    for (int bit : {0, 2, 23})
        EXPECT_EQ(self->m_UserTaskCompleteDt.Test(bit), 1) << bit;
    for (int bit : {1, 3, 22, 24})
        EXPECT_EQ(self->m_UserTaskCompleteDt.Test(bit), 0) << bit;
    EXPECT_EQ(logic->FindUserByID(e.role), hero.get());
    EXPECT_EQ(self->m_ShareDt.rolessvp.GetInt(14), 1);
}

TEST_F(SelfEntryTest, TheEntryCallsArriveInTheirOrder)
{
    Entry e;
    e.type = 2;
    e.area = 1203;
    e.param = 3;
    hitWorld("Castle");
    fromServer("SelfInit", e.bytes());
    fromServer("LoadRoleOk", ints({5, e.role}));
    // SetPosImm and the turn occur twice because both the entry and the role's load place the
    // body. A step moved from one message to the other changes this list.
    const std::vector<std::string> expected = {
        "entrancePosMgr.SetCurArea(1203)",
        "gamemap.selfInitEnd()",
        "pos.SetPosImm(10,20,30)",
        "group.chgArea(1203)",
        "bodyphy.InitOK(item:HitCastle)",
        "hero.SetInitDt(9001)",
        "KsPreLoadScp.SetLoadState(1)",
        "hero.SETBODYID(7001)",
        "pos.SetPosImm(10,20,30)",
        "hero.MyIsSelf()",
        "hero.PlayMedia(fight.wav)",
        "gameui.SetId(0,7001)",
        "gameui.SetMapType(2,1203)",
        "hero.SetCam(0,1)",
        "autoPath.SetCurArea(1203)",
        "hero.MyChgArea(1203)",
        "bodysndmgr.ShouldCreate(1)",
        "bodyeffmgr.ShouldCreate(1)",
        "window.InitMyData()",
        "group.EndLoading()",
        "MgrCamera.ProcessInput(Reset,0)",
        "hero.chgLastCam(2,3)",
        "hero.SelfInitScp(2)",
    };
    // "cam." is among the prefixes although no such call is expected, so a free camera asked for
    // its mode in the village would fail the comparison.
    EXPECT_EQ(logged({"entrancePosMgr.", "gamemap.", "pos.", "group.", "bodyphy.", "hero.", "KsPreLoadScp.",
                      "gameui.", "autoPath.SetCurArea", "bodysndmgr.", "bodyeffmgr.", "window.InitMyData",
                      "MgrCamera.", "cam."}),
              expected);
    // The entry direction is radians: the body turns by it in degrees.
    ASSERT_EQ(posMgr->turns.size(), 2u);
    EXPECT_NEAR(posMgr->turns[0], 0.5 * 180 / M_PI, 1e-3);
    // Not a battle map: the game UI is not told the loading ended.
    EXPECT_EQ(countOf("gameui.LoadingGameOk"), 0);
}

TEST_F(SelfEntryTest, MapTypesAddTheirOwnSteps)
{
    // A side map: side values, the logic map's and rolescp's, and the
    // brawl start with the userscp team.
    Entry side;
    side.type = 3;
    side.side = 4;
    side.side2 = 8;
    side.team = 6;
    self->SelfInit(*SelfEntry::Read(side.bytes().data(), side.bytes().size()));
    EXPECT_EQ(self->m_SideId, 4);
    EXPECT_EQ(logic->GetTypeParam(), 8);
    EXPECT_EQ(self->m_ShareDt.rolescp.GetInt(25), 8);
    self->LoadRoleOk(5, side.role);
    EXPECT_EQ(countOf("hero.OnInitInburst(7001,6)"), 1);
    EXPECT_EQ(countOf("gameui.LoadingGameOk()"), 1);
    // Away from the village the free camera is asked for its mode.
    EXPECT_EQ(countOf("cam.GetModeIf(0)"), 2);

    // A PvP map: the four map indices, which need the 16 bytes behind.
    g_log.clear();
    Entry pvp;
    pvp.type = 5;
    pvp.index = {1, 2, 3, 4};
    const std::string bytes = pvp.bytes();
    // The fixed part takes 53 bytes and the four indices 4 * 4 = 16 more, 69 in all. With 68 bytes
    // Read gives no record at all instead of one with a partial last index.
    ASSERT_EQ(bytes.size(), 69u);
    self->SelfInit(*SelfEntry::Read(bytes.data(), bytes.size()));
    EXPECT_EQ(logged({"KsPVP."}), std::vector<std::string>{"KsPVP.SetMapIndex(1,2,3,4)"});
    EXPECT_FALSE(SelfEntry::Read(bytes.data(), 68));

    // Collision groups 8 and 18 collide on type 6 only.
    g_log.clear();
    Entry collide;
    collide.type = 6;
    self->SelfInit(*SelfEntry::Read(collide.bytes().data(), collide.bytes().size()));
    EXPECT_EQ(logged({"PhysVaCollisionSys."}),
              std::vector<std::string>{"PhysVaCollisionSys.setCollisionFlag(8,18,1)"});
}

TEST_F(SelfEntryTest, AShortRecordIsIgnored)
{
    Entry e;
    const std::string bytes = e.bytes();
    // 52 bytes is one short of the 53 a record without map indices needs. Nothing may be touched
    // then: user id, selfdt and call log stay as they were.
    fromServer("SelfInit", bytes.substr(0, 52));
    EXPECT_EQ(self->m_UserId, 0);
    EXPECT_FALSE(self->m_SelfDt.IsReady());
    EXPECT_TRUE(g_log.empty());
    fromServer("LoadRoleOk", ints({5}));
    EXPECT_EQ(self->m_RoleId, 0);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SelfEntryTest, WithoutAPositionManagerTheEntryStopsWithAnAlert)
{
    self->m_pPosMgr = nullptr;
    Entry e;
    fromServer("SelfInit", e.bytes());
    EXPECT_EQ(alerts("m_pPosMgr is null!"), 1);
    // This call comes before the position manager is needed, so it is still logged; the area
    // change and SetInitDt come after that point and are not.
    EXPECT_EQ(countOf("gamemap.selfInitEnd"), 1);
    EXPECT_EQ(countOf("group.chgArea"), 0);
    EXPECT_EQ(countOf("hero.SetInitDt"), 0);
    // The role's load still runs, placing nothing.
    fromServer("LoadRoleOk", ints({5, e.role}));
    EXPECT_EQ(countOf("hero.SelfInitScp"), 1);
}
