// The nearby checks ("CheckMech") driven from gml in a display map on the
// null device: the view cone and its nearest player and NPC, the NPC mark
// told to the window, destroyed characters and maps, the stall checks, the
// nearest character of a kind, the stall regions and the standing place.
//
// Bearings: a character at +z lies at 180 degrees, at +x at 270, at -x at
// 90, at -z at 360.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/checkm/kscheckmech.h"
#include "gamebodyshare.h"
#include "nearbyworld.h"
#include "sharedt.h"

namespace
{
using nearbyworld::row;

class CheckMechTest : public nearbyworld::Scene
{
protected:
    void SetUp() override
    {
        Scene::SetUp();
        // The window keeps what it is told in "told".
        window->scripttxt("var told = \"\";\n"
                          "void CheckNpc(n) { told = told + \"+\" + n.name + \";\"; }\n"
                          "void CancelCheckNpc(n, f) { if (f == 1) told = told + \"-id\" + n + \";\"; "
                          "else told = told + \"-\" + n.name + \";\"; }\n");
        // The player stands at the origin facing +z.
        posMgr->facing = 180;
        Run("var check = new CheckMech { name = \"check\"; };\n"
            "__r = check.SETBODYID(1);\n"
            "check.SetPosMgr(posmgr);\n");
        check = dynamic_cast<KsCheckMech*>(display->find("check", 0));
        ASSERT_NE(check, nullptr);
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        check = nullptr;
        Scene::TearDown();
    }
    std::string told()
    {
        VREF v = window->getOwnVar("told");
        return v ? std::string(static_cast<const char*>(v->to_string().str())) : "<none>";
    }
    // One refresh, as the fifteenth update runs it.
    void refresh() { check->OnUpdate(KsCheckMech::kRefreshEvery); }

    script::VREFT<KsCheckMech> check;
};

TEST_F(CheckMechTest, TheDefaultRadiusAndAngleSelectNothing)
{
    user(2, 1, 0, 0, 1);
    user(3, 3, 0, 0, 1);
    refresh();
    EXPECT_EQ(Eval("check.GetSelectRole()"), -1);
    EXPECT_EQ(Eval("check.GetSelectNpc()"), -1);
    EXPECT_EQ(told(), "");
}

TEST_F(CheckMechTest, TheNearestPlayerAndNpcInTheConeAreSelected)
{
    Run("check.CheckRadius(10); check.CheckAngle(30);");
    // The player's own entry stands right in front and is never taken.
    user(1, 1, 0, 0, 0.5f);
    Item* far = user(2, 1, 0, 0, 6);
    Item* near = user(3, 1, 0.5f, 0, 3);
    user(4, 1, 0, 0, -2);  // behind
    user(8, 1, 2, 0, 0.1f); // 87 degrees off the facing
    Item* npc = user(6, 3, 0, 1, 4);
    user(7, 3, 0, 0, 10); // exactly at the radius
    refresh();
    EXPECT_EQ(EvalItem("check.GetSelectRole()"), near);
    EXPECT_EQ(EvalItem("check.GetSelectNpc()"), npc);
    (void)far;
}

TEST_F(CheckMechTest, EqualDistancesGoToTheHigherRoleIdAndTheRadiusIsExclusive)
{
    Run("check.CheckRadius(5); check.CheckAngle(90);");
    user(3, 1, 0, 0, 4);
    Item* higher = user(9, 1, 0, 0, 4);
    user(2, 3, 0, 0, 5); // an NPC exactly at the radius
    refresh();
    EXPECT_EQ(EvalItem("check.GetSelectRole()"), higher);
    EXPECT_EQ(Eval("check.GetSelectNpc()"), -1);
    // A player exactly at the radius alone is not selected either.
    Run("check.CheckRadius(4);");
    refresh();
    EXPECT_EQ(Eval("check.GetSelectRole()"), -1);
}

TEST_F(CheckMechTest, TheConeWrapsAroundNorth)
{
    struct Case
    {
        float facing, halfAngle, bearing;
        bool taken;
    };
    const Case cases[] = {
        {5, 10, 355.5f, true},  {5, 10, 14.5f, true}, {5, 10, 345, false},
        {5, 10, 16, false},     {355, 10, 4, true},   {180, 360, 20, true},
        {180, 360, 300, true},  {90, 0, 90.5f, false}, {270, 45, 300, true},
    };
    Run("check.CheckRadius(10);");
    Item* target = user(2, 1, 0, 0, 0);
    auto* model = dynamic_cast<LM3D_Movable*>(target->find("Action", 0));
    ASSERT_NE(model, nullptr);
    for (const Case& c : cases)
    {
        posMgr->facing = c.facing;
        Run("check.CheckAngle(" + std::to_string(c.halfAngle) + ");");
        // bearing = 270 - atan2(z, x) in degrees.
        const double t = (270.0 - c.bearing) * M_PI / 180.0;
        model->set_Pos(K3Vector3(float(3 * std::cos(t)), 0, float(3 * std::sin(t))));
        refresh();
        EXPECT_EQ(check->SelectedRole() == target, c.taken)
            << "facing " << c.facing << " half-angle " << c.halfAngle << " bearing " << c.bearing;
    }
}

TEST_F(CheckMechTest, RefreshRunsOnEveryFifteenthUpdate)
{
    Run("check.CheckRadius(10); check.CheckAngle(30);");
    Item* role = user(2, 1, 0, 0, 3);
    for (unsigned long tick = 1; tick < KsCheckMech::kRefreshEvery; ++tick)
        check->OnUpdate(tick);
    EXPECT_EQ(check->SelectedRole(), nullptr);
    check->OnUpdate(30);
    EXPECT_EQ(check->SelectedRole(), role);
    // Unbound from the map, the refresh stops.
    Run("check.MapSceneDel();");
    role->find("Action", 0)->del();
    refresh();
    EXPECT_EQ(check->SelectedRole(), role);
}

TEST_F(CheckMechTest, TheWindowIsToldWhenTheNpcInTheConeChanges)
{
    Run("check.CheckRadius(10); check.CheckAngle(30);");
    Item* first = user(6, 3, 0, 0, 4);
    first->lml("function GetMyRid() { return 606; }");
    refresh();
    EXPECT_EQ(told(), "+c6;");
    EXPECT_EQ(check->MarkedNpcId(), 606);
    refresh();
    EXPECT_EQ(told(), "+c6;") << "no change, nothing told";
    Item* second = user(7, 3, 0, 0, 2);
    second->lml("function GetMyRid() { return 707; }");
    refresh();
    EXPECT_EQ(told(), "+c6;+c7;-c6;");
    EXPECT_EQ(check->MarkedNpcId(), 707);
    // Out of the cone: cancelled, the mark cleared.
    dynamic_cast<LM3D_Movable*>(first->find("Action", 0))->set_Pos(K3Vector3(0, 0, -4));
    dynamic_cast<LM3D_Movable*>(second->find("Action", 0))->set_Pos(K3Vector3(0, 0, -4));
    refresh();
    EXPECT_EQ(told(), "+c6;+c7;-c6;-c7;");
    EXPECT_EQ(check->MarkedNpc(), nullptr);
    EXPECT_EQ(check->MarkedNpcId(), 0);
    // Deleting the item cancels the mark by id.
    dynamic_cast<LM3D_Movable*>(first->find("Action", 0))->set_Pos(K3Vector3(0, 0, 4));
    refresh();
    check->del();
    EXPECT_EQ(told(), "+c6;+c7;-c6;-c7;+c6;-id606;");
}

TEST_F(CheckMechTest, ADestroyedCharacterIsNotHandedOutNorCancelled)
{
    Run("check.CheckRadius(10); check.CheckAngle(30);");
    Item* role = user(2, 1, 0, 0, 3);
    Item* npc = user(6, 3, 0, 0, 4);
    npc->lml("function GetMyRid() { return 606; }");
    refresh();
    ASSERT_EQ(EvalItem("check.GetSelectRole()"), role);
    ASSERT_EQ(EvalItem("check.GetSelectNpc()"), npc);
    role->del();
    npc->del();
    EXPECT_EQ(Eval("check.GetSelectRole()"), -1);
    EXPECT_EQ(Eval("check.GetSelectNpc()"), -1);
    refresh();
    check->del();
    EXPECT_EQ(told(), "+c6;") << "the destroyed NPC is neither cancelled nor cancelled by id";
}

TEST_F(CheckMechTest, TheUsersOfADestroyedMapAreNotWalked)
{
    user(2, 1, 0, 0, 3);
    EXPECT_EQ(Eval("check.GetNearestRole(10, 30)"), 2);
    // "MapSceneDel" stops the stall check but the queries go on.
    Run("check.MapSceneDel();");
    EXPECT_EQ(Eval("check.GetNearestRole(10, 30)"), 2);
    EXPECT_TRUE(check->fun(script::idOf("CanStallSitDown"), script::ARGS()).isError());
    logic->del();
    EXPECT_EQ(Eval("check.GetNearestRole(10, 30)"), -1);
    EXPECT_EQ(check->BoundMap(), nullptr);
}

TEST_F(CheckMechTest, OutsideADisplayMapSetBodyIdFails)
{
    EXPECT_EQ(check->BoundMap(), logic.get());
    script::VREFT<KsCheckMech> stray(new KsCheckMech());
    stray->setParent(parent.get(), nullptr);
    EXPECT_TRUE(stray->fun(script::idOf("SETBODYID"), script::ARGS(1L)).isError());
    EXPECT_TRUE(check->fun(script::idOf("SETBODYID"), script::ARGS()).isError());
    EXPECT_EQ(stray->BoundMap(), nullptr);
    stray->del();
}

TEST_F(CheckMechTest, AStallNeedsNoStallKeeperAndNoNpcNear)
{
    user(2, 1, 0.5f, 0, 0);  // a player without a stall, near
    user(6, 3, 0, 0, -0.5f); // an NPC behind: the stall check looks all round
    EXPECT_EQ(Eval("check.CanStallSitDown()"), 1) << "no stall keeper; NPC distance 0 never forbids";
    Item* keeper = user(5, 1, 0, 0, 2);
    EXPECT_EQ(Eval("check.CanStallSitDown()"), 1) << "the keeper is beyond the stall distance 1";
    Run("check.CheckStallDis(3);");
    EXPECT_EQ(Eval("check.CanStallSitDown()"), -1);
    keeper->del();
    Run("check.CheckNPCStallDis(1);");
    EXPECT_EQ(Eval("check.CanStallSitDown()"), -2);
    // Properties cut the distances to whole numbers.
    Run("check.CheckNPCStallDis = 0.9;");
    EXPECT_EQ(check->npcStallDistance, 0.0f);
    EXPECT_EQ(Eval("check.CanStallSitDown()"), 1);
}

TEST_F(CheckMechTest, TheNearestRoleOfAKindSkipsStandingPlacesAndRowlessRoles)
{
    user(2, 1, 0, 0, 5);
    user(3, 1, 0, 0, 3);
    user(6, 1, 0, 0, 1);   // a standing place
    user(44, 1, 0, 0, 2);  // no rolescp row
    user(4, 3, 0, 0, 0.5f);
    user(8, 3, 0, 0, 2.5f);
    user(9, 3, 0, 0, 2.5f);
    EXPECT_EQ(Eval("check.GetNearestRole(10, 30)"), 3);
    EXPECT_EQ(Eval("check.GetNearestRole(10, 30, 3)"), 4);
    EXPECT_EQ(Eval("check.GetNearestRole(2, 30, 1)"), -1);
    EXPECT_EQ(Eval("check.GetNearestRole(3, 30, 3)"), 4);
    users[4]->del();
    EXPECT_EQ(Eval("check.GetNearestRole(3, 30, 3)"), 9) << "a tie goes to the later role";
    EXPECT_EQ(Eval("check.GetNearestRole(10, 0, 5)"), -1);
    // One argument is not handled.
    const script::CFUNRESULT r = check->fun(script::idOf("GetNearestRole"), script::ARGS(10L));
    EXPECT_FALSE(r.IsCall());
    EXPECT_FALSE(r.hasValue());
    // Without the position manager: -1.
    Run("check.SetPosMgr(check);");
    EXPECT_EQ(Eval("check.GetNearestRole(10, 30)"), -1);
}

TEST_F(CheckMechTest, StallRegionsHoldThePlayerInTheirAreaOnly)
{
    // The player's shared rows come with the call data of SETBODYID.
    ShareDt share;
    script::CLALLFUNEXDATA extra("SETBODYID", nullptr, &share);
    ASSERT_FALSE(check->fun(script::idOf("SETBODYID"), script::ARGS(1L), &extra).isError());
    // Width 3 spans -1..1 (integer halves), depth 5 spans -2..2.
    Run("check.SetCheckRgn(0, 10, \"0,0,0\", 3, 5, 0);");
    // Area 11's origin (100, 0, 50) is added.
    Run("check.SetCheckRgn(1, 11, \"0,0,0\", 10, 10, 0);");
    EXPECT_EQ(check->Region(0).area, 10);
    EXPECT_EQ(check->Region(1).area, 11);
    EXPECT_TRUE(check->fun(script::idOf("SetCheckRgn"), script::ARGS(20L)).isError());
    script::ARGS twenty;
    for (long v : {20L, 10L})
        twenty.add(v);
    twenty.add("0,0,0");
    for (long v : {3L, 5L, 0L})
        twenty.add(v);
    EXPECT_TRUE(check->fun(script::idOf("SetCheckRgn"), twenty).isError());
    EXPECT_FLOAT_EQ(check->Region(1).position.x, 100);
    EXPECT_FLOAT_EQ(check->Region(1).position.z, 50);

    struct Case
    {
        float x, z;
        const char* indices;
        long inside;
    };
    const Case cases[] = {
        {1, 2, "0", 1},       {-1, -2, "0", 1},      {1.5f, 0, "0", 0},  {0, 2.5f, "0", 0},
        {0, 0, "20, 0", 1},   {0, 0, "20, 5", 0},    {0, 0, "1", 0},     {100, 50, "1", 0},
        {1.5f, 0, "1, 0", 0},
    };
    for (const Case& c : cases)
    {
        posMgr->pos = D3DXVECTOR3(c.x, 0, c.z);
        EXPECT_EQ(Eval(std::string("check.CheckStallInRgn(") + c.indices + ")"), c.inside)
            << c.x << "," << c.z << " in " << c.indices;
    }
    // Turned by 90 degrees the region spans -2..2 along x.
    Run("check.SetCheckRgn(2, 10, \"0,0,0\", 3, 5, 90);");
    posMgr->pos = D3DXVECTOR3(1.8f, 0, 0);
    EXPECT_EQ(Eval("check.CheckStallInRgn(2)"), 1);
    EXPECT_TRUE(check->fun(script::idOf("CheckStallInRgn"), script::ARGS()).isError());
}

TEST_F(CheckMechTest, StallRegionsNeedTheSharedRows)
{
    Run("check.SetCheckRgn(0, 10, \"0,0,0\", 3, 5, 0);");
    EXPECT_EQ(Eval("check.CheckStallInRgn(0)"), 0) << "bound from a script: no shared rows";
}

TEST_F(CheckMechTest, ColoursAreKeptAndAngleAndRadiusPropertiesReadFractions)
{
    Run("check.RoleColor(255); check.NPCColor = 12.7; check.CheckAngle = 2.5; check.CheckRadius = 7.25;");
    EXPECT_EQ(check->roleColour, 255);
    EXPECT_EQ(check->npcColour, 12);
    EXPECT_FLOAT_EQ(check->checkAngle, 2.5f);
    EXPECT_FLOAT_EQ(check->checkRadius, 7.25f);
    EXPECT_TRUE(check->fun(script::idOf("RoleColor"), script::ARGS()).isError());
    EXPECT_TRUE(check->fun(script::idOf("CheckRadius"), script::ARGS()).isError());
}

// The player's body with its model at the origin; NPCs of area 10 with
// movement controls of their own boxes.
class StandTest : public CheckMechTest
{
protected:
    void SetUp() override
    {
        CheckMechTest::SetUp();
        body = new Item();
        body->setParent(display.get(), nullptr);
        auto* model = new LM3D_Movable();
        model->setName("Action");
        model->setParent(body.get(), nullptr);
        model->OnCreat();
        ownbody::Set(1, body.get());
        // The player's own role is not an NPC of the area.
        user(1, 1, 0, 0, 0);
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        body = nullptr;
        CheckMechTest::TearDown();
    }
    // An NPC with a movement control holding one box of the half size at
    // the position.
    Item* npc(int roleId, int objectType, float x, float z, const char* script = nullptr)
    {
        Item* made = user(roleId, objectType, x, 0, z);
        // The physics plug-in's class, made by its script name.
        Item* control = made->__NEW(__FILE__, __LINE__, "MovControl", nullptr, false);
        EXPECT_NE(control, nullptr);
        if (!control)
            return made;
        control->setName("MovControl");
        control->setParent(made, nullptr);
        script::ARGS box;
        box.add(("1,0,0,0, 0,1,0,0, 0,0,1,0, " + std::to_string(x) + ",0," + std::to_string(z) + ",1").c_str());
        box.add("0.5,1,0.5");
        EXPECT_FALSE(control->fun(script::idOf("addCbv"), box).isError());
        if (script)
            made->lml(script);
        return made;
    }
    script::VREFT<Item> body;
};

TEST_F(StandTest, TheNpcWhoseBoxThePlayerStandsInIsFound)
{
    npc(2, 5, 5, 0);        // type 5 but far
    npc(6, 0, 0.4f, 0);     // a standing place under the player
    npc(20, 5, 0, 0);       // under the player but in area 11
    EXPECT_EQ(Eval("check.GetStandNPC()"), 6);
    // Nothing of the probe is left under the item.
    EXPECT_EQ(check->find("MovControl", 0), nullptr);
}

TEST_F(StandTest, NpcsThatRefusePickingOrAreNoStandingPlaceAreSkipped)
{
    npc(6, 0, 0.4f, 0, "function CanPickObj() { return -1; }");
    npc(8, 0, 0, 0.3f);                                            // no flag, not type 5
    npc(9, 5, -0.3f, 0, "function CanPickObj() { return 0; }");   // type 5
    EXPECT_EQ(Eval("check.GetStandNPC()"), 9);
    display->find("c9", 0)->del();
    EXPECT_EQ(Eval("check.GetStandNPC()"), -1);
}

TEST_F(StandTest, WithoutTheOwnBodyOrOutsideTheMapThereIsNone)
{
    npc(6, 0, 0, 0);
    ownbody::Set(0, nullptr);
    EXPECT_EQ(Eval("check.GetStandNPC()"), -1);
}
} // namespace
