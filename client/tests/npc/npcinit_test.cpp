// The NPC character's initialisation over the npcdef.mdb fixture: the rows
// it fills from its definition, death and visibility at creation, the show
// parts, the body's radius, offset and scale, the init script, the records
// refused, and the fall-back to the spawn place.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "npcfixture.h"

namespace
{
using npctest::NpcFixture;

class NpcInitTest : public NpcFixture
{
};

// Definition 5 is loaded under role id 7001, and the server rows are looked up by that role id.
// The tests that start an NPC each keep to role ids of their own, so a row found here cannot be
// one another test wrote.
TEST_F(NpcInitTest, TheDefinitionFillsTheRoleRows)
{
    init(record(5, 7001, npctest::kPlayerArea));
    EXPECT_EQ(npc->GetObjId(), 5);
    EXPECT_EQ(npc->GetRoleId(), 7001);
    EXPECT_EQ(npc->m_RoleId, 7001);
    EXPECT_EQ(npc->m_AreaId, npctest::kPlayerArea);
    EXPECT_FALSE(npc->m_bDead);
    EXPECT_EQ(npc->m_DropCount, 15);
    EXPECT_FLOAT_EQ(npc->GetHitStop(), 0.25f);
    EXPECT_EQ(npc->m_bFightSound, 1);

    auto scp = row("rolescp", 7001);
    ASSERT_TRUE(scp->IsValid());
    EXPECT_EQ(scp->GetInt(43), 5);
    EXPECT_EQ(scp->GetInt(5), 55);
    EXPECT_STREQ(scp->GetString(6), "npc5.mdb");
    EXPECT_EQ(scp->GetInt(2), 50);
    EXPECT_FALSE(scp->GetBOOL(14));
    EXPECT_EQ(scp->GetInt(1), 10);
    EXPECT_EQ(scp->GetInt(3), 55);
    EXPECT_EQ(scp->GetInt(9), npctest::kPlayerArea);
    auto ssvp = row("rolessvp", 7001);
    ASSERT_TRUE(ssvp->IsValid());
    EXPECT_EQ(ssvp->GetInt(14), 2);
    EXPECT_EQ(ssvp->GetInt(41), 52);
    EXPECT_EQ(ssvp->GetInt(6), 12) << "the role value truncated";
    EXPECT_EQ(ssvp->GetInt(30), 58);
    EXPECT_EQ(ssvp->GetInt(31), 59);
    auto svp = row("rolesvp", 7001);
    EXPECT_STREQ(svp->GetString(3), "npc5");
    EXPECT_EQ(svp->GetInt(20), 15);
    auto show = row("role_show", 7001);
    EXPECT_EQ(show->GetInt(1), 5001);
    EXPECT_EQ(show->GetInt(2), 5002);
    // Definition 5 fills show columns 1 and 2; the zero in column 3 shows that a column with no
    // part stays empty.
    EXPECT_EQ(show->GetInt(3), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(show->GetInt(24 + i), 514 + i);
    EXPECT_EQ(row("usersvp", 7001)->GetInt(1), 7001);
    EXPECT_EQ(row("userscp", 7001)->GetInt(1), 7001);
    auto inst = row("NpcInstInfo", 7001);
    ASSERT_TRUE(inst->IsValid());
    EXPECT_EQ(inst->GetInt(1), -1);
    EXPECT_EQ(inst->GetInt(2), npctest::kPlayerArea);
    // Columns 3 and 5 carry the x and z of the record's place, the same 10 and 30 the fallen-body
    // test expects to return to.
    EXPECT_FLOAT_EQ(inst->GetFloat(3), 10.0f);
    EXPECT_FLOAT_EQ(inst->GetFloat(5), 30.0f);
    EXPECT_FLOAT_EQ(inst->GetFloat(6), 1.5f);
    EXPECT_FLOAT_EQ(inst->GetFloat(7), 1.0f);
    EXPECT_TRUE(row("role_state", 7001)->IsValid());

    // The group heard the role and its definition id; the brain its kind.
    EXPECT_EQ(var(group.get(), "inited"), 7001);
    EXPECT_EQ(var(group.get(), "initDef"), 55);
    EXPECT_DOUBLE_EQ(real(group.get(), "scaled"), 2.0) << "logicdef scale times the record's";
    ASSERT_EQ(brain->objectIds.size(), 1u);
    EXPECT_EQ(brain->objectIds[0], 5);
    // The brain may hear of several areas during initialisation; only the last one it was told
    // counts.
    ASSERT_FALSE(brain->areas.empty());
    EXPECT_EQ(brain->areas.back(), npctest::kPlayerArea);
    // The definition's body radius is set before the offset is taken from it.
    EXPECT_TRUE(body.radiusSet);
    EXPECT_FLOAT_EQ(body.radius, 0.5f);
    EXPECT_FLOAT_EQ(body.offset.y, 1.0f);
    EXPECT_FLOAT_EQ(body.offset.x, 0.0f);
    EXPECT_EQ(boxes.size(), 0u);
}

TEST_F(NpcInitTest, LifeAtOrBelowZeroStartsDead)
{
    // Both places that hold death are checked, the character's own flag and rolescp column 14,
    // because other code may read either one and they must agree.
    struct Case
    {
        float life;
        bool dead;
    };
    int32_t role = 7010;
    // The 0.5 case pins the comparison to the fractional value: cut to a whole number first, it
    // would become 0 and the NPC would start dead.
    for (const Case& c : {Case{0.0f, true}, Case{-3.0f, true}, Case{0.5f, false}})
    {
        // The role id moves on before each use (7011, 7012, 7013), so a death flag written for one
        // case is never read for the next.
        NpcInitData r = record(5, ++role, npctest::kPlayerArea);
        r.life = c.life;
        init(r);
        EXPECT_EQ(npc->m_bDead, c.dead) << c.life;
        EXPECT_EQ(row("rolescp", role)->GetBOOL(14), c.dead) << c.life;
    }
}

TEST_F(NpcInitTest, VisibilityByAreaAndTheLocalPlayersArea)
{
    struct Case
    {
        int32_t area;
        int32_t playerArea;
        long shown;
    };
    // The second and third cases differ only in the player's area, which alone turns 10002 from
    // hidden to shown. Areas 10000 and 10002 are neighbours with different results under the same
    // player area, so they guard the rule that sorts area numbers.
    const Case cases[] = {
        {200000, npctest::kPlayerArea, 1},
        {10002, npctest::kPlayerArea, 0},
        {10002, 10002, 1},
        {10000, npctest::kPlayerArea, 1},
        {500010, 7, 1},
        {31, npctest::kPlayerArea, 0},
    };
    int32_t role = 7020;
    for (const Case& c : cases)
    {
        // The player's area has to be in place before the NPC is created, since visibility is
        // decided during initialisation.
        playerArea(c.playerArea);
        init(record(6, ++role, c.area));
        EXPECT_EQ(var(info.get(), "shown"), c.shown) << c.area << " with the player in " << c.playerArea;
    }
    playerArea(npctest::kPlayerArea);
}

TEST_F(NpcInitTest, TwentyShowRowsFillOnlyTheFirstFifteenColumns)
{
    init(record(8, 7030, npctest::kPlayerArea));
    auto show = row("role_show", 7030);
    // Part i is expected in column i as 8000 + i, so the last one kept is 8015 in column 15.
    // Without the limit, the sixteenth part would show up in column 16, which the next loop
    // requires to be 0.
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(show->GetInt(i), 8000 + i) << i;
    for (int i = 16; i <= 23; ++i)
        EXPECT_EQ(show->GetInt(i), 0) << i;
}

TEST_F(NpcInitTest, AMissingStatusRowAlertsAndSkipsItsColumns)
{
    init(record(7, 7040, npctest::kPlayerArea));
    EXPECT_EQ(boxesWith("[ksNpc] npcdef.npcstatusdef表中缺少NPC(7)对应的记录！"), 1);
    auto scp = row("rolescp", 7040);
    EXPECT_EQ(scp->GetInt(43), 7);
    EXPECT_EQ(scp->GetInt(5), 77) << "the logic columns still apply";
    // With a status row, as for definition 5, these columns hold 50 and 10; here they keep zero
    // while the logic column above is filled.
    EXPECT_EQ(scp->GetInt(2), 0);
    EXPECT_EQ(scp->GetInt(1), 0);
    EXPECT_EQ(row("rolessvp", 7040)->GetInt(30), 0);
}

TEST_F(NpcInitTest, WithoutADefinitionScaleOneAndOffsetZero)
{
    // The definition source is taken away before the record is applied. The record's scale of 3 is
    // there to show that it is ignored too: the group must hear 1, not 3.
    npc->m_pObjDB = nullptr;
    NpcInitData r = record(5, 7050, npctest::kPlayerArea);
    r.scale = 3.0f;
    init(r);
    EXPECT_DOUBLE_EQ(real(group.get(), "scaled"), 1.0);
    // The flag tells an offset that was set to zero from one that was never set, which the value
    // alone could not.
    EXPECT_TRUE(body.offsetSet);
    EXPECT_FLOAT_EQ(body.offset.y, 0.0f);
    EXPECT_FALSE(body.radiusSet);
    // No rows without a definition.
    EXPECT_FALSE(row("NpcInstInfo", 7050)->IsValid());
}

TEST_F(NpcInitTest, TheInitScriptRunsExactlyItsBytesAndOnlyFromTheServer)
{
    // 12 bytes of script, then bytes that must not run.
    const std::string text = "ran = 12345;ran = 99;";
    NpcInitData r = record(5, 7060, npctest::kPlayerArea);
    r.script = text.data();
    // The first statement, "ran = 12345;", is exactly 12 bytes. Reading on to the terminating null
    // would run the second one and leave 99.
    r.scriptLength = 12;
    init(r);
    EXPECT_EQ(var(group.get(), "ran"), 12345);

    // Clearing the variable makes a further run visible. The script pointer stays set while the
    // length goes to 0, so it is the length that decides whether anything runs.
    group->setVar("ran", VREF(new script::LongObject(0)).get());
    r.scriptLength = 0;
    init(r);
    EXPECT_EQ(var(group.get(), "ran"), 0);

    // From a peer: the script is dropped, the rest of the record applies.
    r.roleId = 7061;
    r.scriptLength = 12;
    const std::string bytes = r.Write();
    EXPECT_EQ(send("K", bytes), 1);
    EXPECT_EQ(var(group.get(), "ran"), 0);
    // The new role id proves that the record itself was applied, so the unchanged variable above
    // means a dropped script and not a refused message.
    EXPECT_EQ(npc->GetRoleId(), 7061);
}

TEST_F(NpcInitTest, ShortOrUnsafeRecordsAreRefusedWhole)
{
    NpcInitData r = record(5, 7070, npctest::kPlayerArea);
    const std::string text = "ran = 1;";
    r.script = text.data();
    r.scriptLength = uint8_t(text.size());
    const std::string whole = r.Write();
    // The copies share the script pointer with the first record, so the text must outlive every
    // Write call below.
    NpcInitData nan = r;
    nan.pos[1] = std::numeric_limits<float>::quiet_NaN();
    NpcInitData inf = r;
    inf.dir = std::numeric_limits<float>::infinity();
    // The fixed head is 36 bytes, so 35 cuts it by one. The second case has a complete head but
    // one script byte fewer than its length field announces.
    const std::string cases[] = {
        whole.substr(0, 35),               // the head cut
        whole.substr(0, whole.size() - 1), // the script runs past the payload
        nan.Write(),
        inf.Write(),
    };
    for (const std::string& bytes : cases)
    {
        // A refused message still returns 1, so the return value says nothing here; the object id
        // staying 0 does. One NPC serves all the cases, and a single accepted record would make
        // the later checks fail as well.
        EXPECT_EQ(send("K", bytes), 1);
        EXPECT_EQ(npc->GetObjId(), 0);
        EXPECT_EQ(send("NpcInit2", std::string(13, '\0') + bytes), 1);
        EXPECT_EQ(npc->GetObjId(), 0);
    }
    EXPECT_FALSE(row("rolescp", 7070)->IsValid());
    // Twelve bytes hold the three name keys but not the flag byte after them, one short of the
    // 13-byte head.
    EXPECT_EQ(send("NpcInit2", std::string(12, '\0')), 1);
    EXPECT_EQ(npc->GetObjId(), 0);
}

TEST_F(NpcInitTest, InitTwoReadsItsHeadAndNamesTheRole)
{
    // The variable must exist before the message arrives, because the name is settled while the
    // record is applied. Without it, definition 5 gives "npc5", as the first test shows.
    group->setVar("nk", VREF(new script::StringObject("Guard")).get());
    std::string head(13, '\0');
    const int32_t keys[3] = {4, 5, 6};
    std::memcpy(head.data(), keys, 12);
    // The thirteenth byte is the resource flag; zero leaves m_bResShown false and the group
    // hidden.
    head[12] = 0;
    EXPECT_EQ(send("NpcInit2", head + record(5, 7080, npctest::kPlayerArea).Write()), 1);
    EXPECT_EQ(npc->m_NameKeyA, 4);
    EXPECT_EQ(npc->m_NameKeyB, 5);
    EXPECT_EQ(npc->m_NameKeyC, 6);
    EXPECT_FALSE(npc->m_bResShown);
    EXPECT_STREQ(row("rolesvp", 7080)->GetString(3), "Guard");
    EXPECT_EQ(var(group.get(), "shown"), 0) << "hidden until its resources show";
}

TEST_F(NpcInitTest, AFallenBodyGoesBackToItsSpawnPlaceEveryHundredTicks)
{
    init(record(5, 7090, npctest::kPlayerArea));
    struct Case
    {
        float y;
        unsigned long tick;
        bool back;
    };
    // The fall-back needs both a tick divisible by 100 and a height strictly below -1000. Tick 150
    // fails the first and exactly -1000 the second, while tick 0 counts as a multiple.
    for (const Case& c : {Case{-1000.5f, 150, false}, Case{-1000.5f, 200, true}, Case{-1000.0f, 300, false},
                          Case{-5000.0f, 0, true}})
    {
        pos.placed.clear();
        // The x and z differ from the spawn place, so the checks below show a full return and not
        // just a lift in height.
        pos.pos = D3DXVECTOR3(1, c.y, 2);
        npc->OnUpdate(c.tick);
        ASSERT_EQ(pos.placed.size(), c.back ? 1u : 0u) << c.y << " at " << c.tick;
        if (c.back)
        {
            EXPECT_FLOAT_EQ(pos.placed[0].x, 10.0f);
            EXPECT_FLOAT_EQ(pos.placed[0].y, 20.0f);
            EXPECT_FLOAT_EQ(pos.placed[0].z, 30.0f);
        }
    }
}

TEST_F(NpcInitTest, TheRecordRoundTripsThroughItsBytes)
{
    NpcInitData r = record(9, 77, 1234);
    // Negative values catch a field that loses its sign on the way through the bytes.
    r.dataId = -7;
    r.mode = -2;
    r.fightAtCreation = 1;
    r.boss = 1;
    r.scale = 0.5f;
    const std::string bytes = r.Write();
    ASSERT_EQ(bytes.size(), 36u);
    NpcInitData back;
    ASSERT_TRUE(NpcInitData::Read(bytes.data(), int(bytes.size()), &back));
    EXPECT_EQ(back.objectId, 9);
    EXPECT_EQ(back.roleId, 77);
    EXPECT_EQ(back.area, 1234);
    EXPECT_EQ(back.dataId, -7);
    EXPECT_EQ(back.mode, -2);
    EXPECT_EQ(back.boss, 1);
    EXPECT_FLOAT_EQ(back.pos[2], 30.0f);
    EXPECT_FLOAT_EQ(back.scale, 0.5f);
    EXPECT_FLOAT_EQ(back.value22, 12.75f);
    // With no script the record ends after its head, and the reader must leave the pointer null,
    // not aimed past the last byte.
    EXPECT_EQ(back.script, nullptr);
}
} // namespace
