// The team members' rows (TeamUIRowMgr) and the team ids of userscp with
// the halos they select (TeamIdCheck), through gml pages over the role
// tables in memory and a logic map that holds the characters.
#include <string>

#include "interface/game/teamidcheck/teamidcheck.h"
#include "interface/game/teamuirowmgr/teamuirowmgr.h"
#include "teamtree.h"

namespace
{
class TeamRowsTest : public teamtree::TeamTree
{
};

TEST_F(TeamRowsTest, AFellowsRowsAreMadeAndOnlyThePanelsColumnsRewritten)
{
    room->lml("r = new TeamUIRowMgr;");
    auto* mgr = dynamic_cast<TeamUIRowMgr*>(room->getObjectOfValue("r"));
    ASSERT_NE(mgr, nullptr);
    // A rolescp row that already has its column 2.
    row("rolescp", 812).SetInt(2, 75);
    row("rolesvp", 812).SetInt(7, 31);
    struct Case
    {
        int32_t id, definition, level, value;
        const char* name;
        int scp2, svp2, ssvp6;
    } const cases[] = {
        {811, 49, 12, 5, "Ann", 100, 1, 100},
        {812, 50, 13, 6, "Bob", 75, 0, 100},
        // Again for a listed fellow: the same rows, the columns rewritten.
        {811, 60, 14, 7, "Cy", 100, 0, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        room->lml(("r.AddFellow(" + std::to_string(c.id) + ", " + std::to_string(c.definition) + ", \"" +
                   c.name + "\", " + std::to_string(c.level) + ", " + std::to_string(c.value) + ");")
                      .c_str());
        const TBDATA::CDBRow scp = peek("rolescp", c.id), svp = peek("rolesvp", c.id),
                             ssvp = peek("rolessvp", c.id);
        ASSERT_TRUE(scp.IsReady());
        ASSERT_TRUE(svp.IsReady());
        ASSERT_TRUE(ssvp.IsReady());
        EXPECT_EQ(scp.GetInt(2), c.scp2);
        EXPECT_EQ(scp.GetInt(5), c.definition);
        EXPECT_EQ(ssvp.GetInt(6), c.ssvp6);
        EXPECT_STREQ(svp.GetString(3), c.name);
        EXPECT_EQ(svp.GetInt(5), c.level);
        EXPECT_EQ(svp.GetInt(2), c.svp2);
        EXPECT_EQ(svp.GetInt(24), c.value);
    }
    EXPECT_EQ(mgr->fellowCount(), 2u);
    // Columns the panel does not own stay.
    EXPECT_EQ(peek("rolesvp", 812).GetInt(7), 31);
    // The fellows' rows live while they are listed, and go with the list.
    room->lml("r.DelAllFellow();");
    EXPECT_EQ(mgr->fellowCount(), 0u);
    EXPECT_FALSE(peek("rolesvp", 811).IsReady());
    script::ARGS four(1L, 2L);
    four.add("x");
    four.add(4L);
    EXPECT_TRUE(mgr->fun("AddFellow", four).isError());
    // No per-frame update.
    EXPECT_EQ(mgr->getEnableUpdate(), 0);
}

class TeamIdTest : public teamtree::TeamTree
{
protected:
    // A character of the logic map with a body model that records its
    // halos.
    void character(int32_t id, int32_t definition)
    {
        row("rolescp", id).SetInt(5, definition);
        const std::string n = std::to_string(id);
        room->lml(
            ("c" + n + " = new Item; c" + n +
             ".bodyact = new Item { var halos = \"\"; void SetTeamHalo(t) { halos = halos + t + \",\"; } };")
                .c_str());
        logic->AddUser(id, dynamic_cast<Item*>(room->getObjectOfValue(("c" + n).c_str())));
    }
    std::string halos(int32_t id) { return text("return c" + std::to_string(id) + ".bodyact.halos;"); }
    // The userscp row of a player (key, role, team), announced.
    void team(int32_t key, int32_t role, int32_t teamId)
    {
        TBDATA::CDBRow r = peek("userscp", key);
        if (!r.IsReady())
        {
            TBDATA::CDBRow& made = row("userscp", key);
            made.SetInt(1, role);
            made.SetInt(3, teamId);
            return;
        }
        r.SetInt(1, role);
        r.SetInt(3, teamId);
        r.Update();
    }
};

TEST_F(TeamIdTest, AChangedTeamIdSetsThePlayersHaloOnce)
{
    character(21, 5);
    character(22, 101); // an NPC
    character(23, 100);
    team(1, 21, 0);
    team(2, 22, 4);
    team(3, 23, 6);
    room->lml("k = new TeamIdCheck;");
    frames(1); // created at its first update
    auto* check = dynamic_cast<TeamIdCheck*>(room->getObjectOfValue("k"));
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->logicMap(), logic.get());
    // Seen first: a halo even for team 0; the NPC's row changes nothing.
    EXPECT_EQ(halos(21), "0,");
    EXPECT_EQ(halos(22), "");
    EXPECT_EQ(halos(23), "6,");
    struct Case
    {
        int32_t key, role, team;
        const char* halos21;
    } const cases[] = {
        {1, 21, 3, "0,3,"},
        {1, 21, 3, "0,3,"},
        {1, 21, 0, "0,3,0,"},
    };
    for (const Case& c : cases)
    {
        team(c.key, c.role, c.team);
        EXPECT_EQ(halos(21), c.halos21);
    }
    team(2, 22, 9);
    EXPECT_EQ(halos(22), "");
    EXPECT_EQ(text("return k.GetRoleTeamId(23);"), "6");
    EXPECT_EQ(text("return k.GetRoleTeamId(22);"), "0");
    EXPECT_EQ(text("return k.GetRoleTeamId(999);"), "0");
    EXPECT_TRUE(check->fun("GetRoleTeamId", script::ARGS()).isError());
}

TEST_F(TeamIdTest, AfterTheLogicMapIsDeletedNoHaloIsSet)
{
    character(31, 5);
    team(5, 31, 2);
    room->lml("k = new TeamIdCheck;");
    frames(1); // created at its first update
    auto* check = dynamic_cast<TeamIdCheck*>(room->getObjectOfValue("k"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(halos(31), "2,");
    logic->del();
    EXPECT_EQ(check->logicMap(), nullptr);
    team(5, 31, 8);
    EXPECT_EQ(halos(31), "2,");
    EXPECT_EQ(check->GetRoleTeamId(31), 8);
    // A deleted checker hears nothing more.
    check->del();
    team(5, 31, 9);
    EXPECT_EQ(halos(31), "2,");
}
} // namespace
