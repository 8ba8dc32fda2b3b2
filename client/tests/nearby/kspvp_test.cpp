// The PvP control ("KsPVP") driven from gml in a display map on the null
// device: the match rows it writes, the collision groups of the physics
// plug-in's movement control and collision system, the game UI it tells and
// the server's match messages.
#include <gtest/gtest.h>

#include <string>

#include "game/user/pvp/kspvp.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "phymgr.h"
#include "nearbyworld.h"
#include "xmem.h"

namespace
{
using nearbyworld::row;

// Tests the KsPVP item by giving it script calls and server messages, then reading what they leave
// behind: the end rows, the pair table, the group kept by the movement control and the texts
// collected in told. SetUp builds the chain these effects pass through, with the item and the
// physics body under the same character. The item keeps its team, map and type between calls, so
// SETBODYID comes before setMyCollisionGr, and SetMapIndex before PVPBalance. The game UI and the
// own body are global settings, which TearDown clears for the next test.
class PvpTest : public nearbyworld::Scene
{
protected:
    void SetUp() override
    {
        // The base scene comes first because it makes the logic map and the display that the lines
        // below use.
        Scene::SetUp();
        logic->SetMapType(CKsPVP::kPvpMapType);
        // Role 2's end row of an earlier match, held while the test runs.
        const int32_t rival = 2;
        rivalEnd = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(nearbyworld::kServerDb, "pvpend_user", 0, &rival, 1));
        ASSERT_TRUE(rivalEnd->IsValid());
        // Column 3 gets 99 and the others their own number, so a later 0, 11 or untouched 6 shows
        // exactly which columns SETBODYID wrote.
        for (int column = 1; column <= 8; ++column)
            rivalEnd->SetInt(column, column == 3 ? 99 : column);
        // The game UI keeps what it is told in "told".
        ui = new Item();
        ui->setParent(window.get(), nullptr);
        ui->lml("var told = \"\";\n"
                "void SetPVPGid2(r) { told = told + \"gid2 \" + r + \";\"; }\n"
                "void SetPVPGid(m, t) { told = told + \"gid \" + m + \" \" + t + \";\"; }\n");
        CGameStatic_3d::SetGameUI(ui.get());
        // The start value -1 is no map index used here, so a balance message that never reaches
        // the function cannot pass for a correct one.
        window->scripttxt("var balance = -1; void PVPGameBlance(m) { balance = m; }");
        // The physics plug-in's classes, made by their script names.
        collision = window->__NEW(__FILE__, __LINE__, "PhysVaCollisionSys", nullptr, false);
        ASSERT_NE(collision, nullptr);
        collision->setName("PhysVaCollisionSys");
        collision->setParent(window.get(), nullptr);
        // Its first update publishes its pair table to the physics manager.
        collision->OnCreated();
        ASSERT_NE(GetPhyMgr()->getCollisionEngine(), nullptr);
        // Role 2's character with its physics body's movement control (it
        // keeps its group in "gr").
        character = new Item();
        character->setName("rival");
        character->setParent(display.get(), nullptr);
        display->setVar("rival", character.get());
        Item* body = new Item();
        body->setName("PhyBody");
        body->setParent(character.get(), nullptr);
        control = new Item();
        control->setName("MovControl");
        control->setParent(body, nullptr);
        control->lml("var gr = 0; function setCollisionGr(g) { gr = g; }");
        // The script makes the item on the display map, where find can reach it by name; only then
        // is it moved under the character.
        Run("var pvp = new KsPVP { name = \"pvp\"; };");
        // The item lives under the character, as a character's script makes it.
        pvp = dynamic_cast<CKsPVP*>(display->find("pvp", 0));
        ASSERT_NE(pvp, nullptr);
        pvp->setParent(character.get(), nullptr);
        character->setVar("pvp", pvp.get());
    }
    void TearDown() override
    {
        // The global settings are cleared before the items they may name are released, and the
        // base scene, which takes down the display map, goes last.
        CGameStatic_3d::SetGameUI(nullptr);
        ownbody::Set(0, nullptr);
        pvp = nullptr;
        rivalEnd = xref<TBDATA::CDBRow>();
        control = nullptr;
        // GoogleTest runs TearDown even when a failed assertion ended SetUp early, so collision
        // can still be null here.
        if (collision)
            collision->del();
        collision = nullptr;
        character = nullptr;
        ui = nullptr;
        Scene::TearDown();
    }
    std::string told()
    {
        VREF v = ui->getOwnVar("told");
        return v ? std::string(static_cast<const char*>(v->to_string().str())) : "<none>";
    }
    // Runs gml on the character, where its PvP item is "pvp".
    script::CFUNRESULT call(const char* method, script::ARGS args = script::ARGS())
    {
        // Calls the item directly, which hands the test a result it can check with isError.
        return pvp->fun(script::idOf(method), args);
    }
    long netFun(const char* name, const std::string& payload)
    {
        IOMSG msg;
        msg.name = name;
        // An empty payload goes in as a null pointer with length 0. Otherwise data points into the
        // caller's string, which outlives the call.
        msg.data = payload.empty() ? nullptr : payload.data();
        msg.length = int32_t(payload.size());
        return pvp->netFun(script::idOf(name), msg.data, &msg);
    }
    bool collides(uint32_t a, uint32_t b) { return GetPhyMgr()->getCollisionEngine()->collides(a, b); }
    long group()
    {
        VREF v = control->getVar("gr");
        // -1 means the control has no "gr" at all, while 0 is the value from SetUp and means that
        // no group was set yet.
        return v ? v->to_long() : -1;
    }
    void setPair(long a, long b, long on)
    {
        script::ARGS args(a, b);
        args.add(on);
        // A fatal assertion leaves only this helper, so the calling test runs on after a failure
        // here.
        ASSERT_FALSE(collision->fun(script::idOf("setCollisionFlag"), args).isError());
    }

    xref<TBDATA::CDBRow> rivalEnd;
    script::VREFT<Item> ui;
    script::VREFT<Item> collision;
    script::VREFT<Item> character;
    script::VREFT<Item> control;
    script::VREFT<CKsPVP> pvp;
};

TEST_F(PvpTest, SetBodyIdRecordsTheTeamAndPutsTheBodyInItsGroup)
{
    character->scripttxt("pvp.SETBODYID(2);");
    EXPECT_EQ(pvp->RoleId(), 2);
    EXPECT_EQ(pvp->Team(), 11);
    TBDATA::CDBRow end = row("pvpend_user", 0, 2);
    ASSERT_TRUE(end.IsReady());
    EXPECT_EQ(end.GetInt(3), 11);
    // These columns held 4, 5, 7 and 8 before the call, so a 0 proves a reset and not a row that
    // began empty.
    for (int column : {4, 5, 7, 8})
        EXPECT_EQ(end.GetInt(column), 0) << column;
    EXPECT_EQ(end.GetInt(6), 6) << "column 6 is left";
    EXPECT_EQ(group(), 11);
    EXPECT_EQ(told(), "") << "not the player's character: no selfcharacter under it";
}

TEST_F(PvpTest, ThePlayersOwnCharacterTellsTheGameUi)
{
    Item* self = new Item();
    // A child with this name is enough to make the item tell the UI; the own body is not set here.
    self->setName("selfcharacter");
    self->setParent(character.get(), nullptr);
    character->scripttxt("pvp.SETBODYID(1);");
    EXPECT_EQ(told(), "gid2 1;");
    // A role without an end row gets one.
    TBDATA::CDBRow end = row("pvpend_user", 0, 1);
    ASSERT_TRUE(end.IsReady());
    EXPECT_EQ(end.GetInt(3), 10);
}

TEST_F(PvpTest, SetBodyIdOutsideAPvpMapOrWithoutTheRoleChangesNoRow)
{
    logic->SetMapType(3);
    EXPECT_TRUE(call("SETBODYID", script::ARGS(2L)).isError());
    // The refused call must leave both traces alone: the 99 from SetUp and group 0. The map type
    // is then put back, so that the next calls fail for reasons of their own.
    EXPECT_EQ(row("pvpend_user", 0, 2).GetInt(3), 99);
    EXPECT_EQ(group(), 0);
    logic->SetMapType(CKsPVP::kPvpMapType);
    // Role 9 has no userscp row: no end row is made for it.
    EXPECT_TRUE(call("SETBODYID", script::ARGS(9L)).isError());
    EXPECT_FALSE(row("pvpend_user", 0, 9).IsReady());
    EXPECT_TRUE(call("SETBODYID").isError());
    // Outside a displayed map.
    script::VREFT<CKsPVP> stray(new CKsPVP());
    // The display map itself hangs under this parent, so the stray item has no display map above
    // it.
    stray->setParent(parent.get(), nullptr);
    EXPECT_TRUE(stray->fun(script::idOf("SETBODYID"), script::ARGS(2L)).isError());
    stray->del();
}

TEST_F(PvpTest, TheMatchModeIsRecordedPerMap)
{
    struct Case
    {
        long mapIndex, mode;
        int column1;
    };
    // The first four cases write the same row, so their order matters: 60004 follows the 1 that
    // 60003 left on map 4 and reads 1, while on map 5, which no earlier case touched, it reads 0.
    const Case cases[] = {{4, 60001, 2}, {4, 60002, 3}, {4, 60003, 1}, {4, 60004, 1}, {5, 60004, 0}};
    for (const Case& c : cases)
    {
        character->scripttxt(("pvp.SetMapIndex(" + std::to_string(c.mapIndex) + ", " + std::to_string(c.mode) +
                              ", 7);")
                                 .c_str());
        TBDATA::CDBRow end = row("pvpend_map", 0, int32_t(c.mapIndex));
        ASSERT_TRUE(end.IsReady()) << c.mapIndex;
        EXPECT_EQ(end.GetInt(1), c.column1) << c.mapIndex << " " << c.mode;
    }
    EXPECT_EQ(pvp->Mode(), 60004);
    EXPECT_EQ(pvp->PvpType(), 7);
    // The log gains one entry per call, even when map and type repeat, as they do in the first
    // four cases.
    EXPECT_EQ(told(), "gid 4 7;gid 4 7;gid 4 7;gid 4 7;gid 5 7;");
    EXPECT_TRUE(call("SetMapIndex", script::ARGS(4L, 60001L)).isError());
}

TEST_F(PvpTest, ATeamSwitchesOffItsOwnPairOfGroups)
{
    struct Case
    {
        long role;
        uint32_t a, b, other_a, other_b;
    };
    // Role 1 is of team 10, role 2 of 11, role 3 of 0.
    const Case cases[] = {{1, 10, 2, 11, 3}, {2, 11, 3, 10, 2}, {3, 11, 3, 10, 2}};
    for (const Case& c : cases)
    {
        // Flags outlast a round, so both pairs are switched on again. Otherwise 10-2, switched off
        // for role 1, would still be off when role 2 expects it on.
        setPair(10, 2, 1);
        setPair(11, 3, 1);
        ASSERT_FALSE(call("SETBODYID", script::ARGS(c.role)).isError());
        character->scripttxt("pvp.setMyCollisionGr();");
        EXPECT_FALSE(collides(c.a, c.b)) << c.role;
        EXPECT_TRUE(collides(c.other_a, c.other_b)) << c.role;
    }
}

TEST_F(PvpTest, DeletingAnotherPlayersItemResetsItsGroupButLeavesTheFlags)
{
    // Makes role 1 the player, so the item, which takes role 2 below, belongs to somebody else.
    ownbody::Set(1, nullptr);
    ASSERT_FALSE(call("SETBODYID", script::ARGS(2L)).isError());
    character->scripttxt("pvp.setMyCollisionGr();");
    ASSERT_FALSE(collides(11, 3));
    pvp->del();
    // The test still holds the control after the item is deleted, so the group it was given last
    // can be read.
    EXPECT_EQ(group(), CKsPVP::kGroupAfter);
    EXPECT_FALSE(collides(11, 3));
}

TEST_F(PvpTest, DeletingThePlayersOwnItemRestoresBothPairs)
{
    Item* body = new Item();
    body->setParent(display.get(), nullptr);
    ownbody::Set(1, body);
    ASSERT_FALSE(call("SETBODYID", script::ARGS(1L)).isError());
    // Both pairs are switched off by hand, also the one that team 10 does not use, to show that
    // the deletion restores more than the item's own pair.
    setPair(10, 2, 0);
    setPair(11, 3, 0);
    pvp->del();
    EXPECT_TRUE(collides(10, 2));
    EXPECT_TRUE(collides(11, 3));
    EXPECT_EQ(group(), CKsPVP::kGroupAfter);
}

TEST_F(PvpTest, TheServersMessagesSetTheTypeTheBalanceAndTheUserRow)
{
    character->scripttxt("pvp.SetMapIndex(4, 60001, 7);");
    const int32_t type = 12;
    // The payload is the raw four bytes of the integer, so the length is given explicitly: its
    // zero bytes would end a plain C string.
    const std::string four(reinterpret_cast<const char*>(&type), 4);
    EXPECT_EQ(netFun("_tocSetPVPType", ""), 1);
    EXPECT_EQ(pvp->PvpType(), 7);
    EXPECT_EQ(netFun("_tocSetPVPType", four.substr(0, 3)), 1) << "three bytes are ignored";
    EXPECT_EQ(pvp->PvpType(), 7);
    EXPECT_EQ(netFun("_tocSetPVPType", four), 1);
    EXPECT_EQ(pvp->PvpType(), 12);
    EXPECT_EQ(netFun("PVPBalance", ""), 1);
    VREF balance = window->getOwnVar("balance");
    ASSERT_TRUE(balance);
    // The function receives the map index 4 from SetMapIndex, neither the old type 7 nor the new
    // type 12.
    EXPECT_EQ(balance->to_long(), 4);
    EXPECT_EQ(netFun("tocWaitRival", "x"), 1);
    EXPECT_EQ(netFun("tocWaitGameSt", ""), 1);

    // A row buffer of role 3's end row with column 5 at 4242.
    ASSERT_FALSE(call("SETBODYID", script::ARGS(3L)).isError());
    TBDATA::CDBRow end = row("pvpend_user", 0, 3);
    ASSERT_TRUE(end.IsReady());
    // The row is packed while column 5 holds 4242 and then set to 1. The empty message must leave
    // that 1, and only the packed one can bring 4242 back.
    end.SetInt(5, 4242);
    xmem buffer(__FILE__, __LINE__, "kspvp_test", 64, 64);
    const uint8_t column = 5;
    end.GetRowDataBuf(&buffer, &column, 1);
    end.SetInt(5, 1);
    EXPECT_EQ(netFun("tocUserPvpInfo", ""), 1);
    EXPECT_EQ(end.GetInt(5), 1);
    EXPECT_EQ(netFun("tocUserPvpInfo", std::string(buffer.getBuf(), buffer.size())), 1);
    EXPECT_EQ(end.GetInt(5), 4242);
}
} // namespace
