// From which side a blow came, which reaction rows answer it and where the
// body turns: the hit rule's judgement against the fixture tables.
#include <cmath>

#include "hitfixture.h"

using namespace hitfixture;

namespace
{
constexpr float kPi = 3.1415927f;

// A close-combat report of the attacker's attack definition, its attack
// point and hit normal.
struct Report
{
    HitBox box;
    HitReport r;
    Report(int attacker, int attackDef, bool withBox = true)
    {
        r.receiverWasHit = true;
        r.attackerBodyId = attacker;
        r.hitWord5 = attackDef;
        r.hitData = &box.hitData;
        if (withBox)
            r.attackBox = &box;
        D3DXMatrixIdentity(&box.world);
        for (int i = 0; i < 16; ++i)
            box.hitData.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
};
} // namespace

TEST(HitAngleRule, ColumnTwentyTwoGivesTheModesOffsetAndBoxes)
{
    struct Case
    {
        const char* text;
        int angleMode, faceMode;
        float offset, rotationAdd;
        size_t boxes;
    };
    for (const Case& c : {Case{"2,30;1", 2, 1, 30, 30, 0}, Case{"3", 3, 3, 0, 0, 0}, Case{"", 3, 0, 0, 0, 0},
                          Case{"1,15;2|1,2'5;;3'6", 1, 2, 15, 0, 2}, Case{"0;;3", 0, 3, 0, 0, 0},
                          Case{"0;1;2", 0, 0, 0, 0, 0}})
    {
        const AttAngleRule r = AttAngleRule::Parse(c.text);
        EXPECT_EQ(r.angleMode, c.angleMode) << c.text;
        EXPECT_EQ(r.faceMode, c.faceMode) << c.text;
        EXPECT_EQ(r.offsetDeg, c.offset) << c.text;
        EXPECT_EQ(r.rotationAdd, c.rotationAdd) << c.text;
        EXPECT_EQ(r.boxes.size(), c.boxes) << c.text;
    }
    const AttAngleRule r = AttAngleRule::Parse("3;2|1,2'5;3'6");
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_EQ(r.boxes[0].attackBoxes, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.boxes[0].bodyBox, 5);
    EXPECT_EQ(r.boxes[1].attackBoxes, (std::vector<int>{3}));
    EXPECT_EQ(r.boxes[1].bodyBox, 6);
    EXPECT_EQ(AttAngleRule::Parse(nullptr).angleMode, 3);
}

class HitJudge : public HitTree
{
};

TEST_F(HitJudge, ByPositionTheSideOfTheAttackPoint)
{
    Body victim = body(2, 2);
    struct Case
    {
        float facing;
        float pointZ;
        float angle;
    };
    // Mode 1 (attack definition 500): the attack point behind -z is bearing
    // 0, in front along +z bearing 180.
    for (const Case& c : {Case{0, -1, 0}, Case{90, -1, -90}, Case{270, -1, 90}, Case{0, 1, -180}, Case{-90, -1, 90},
                          Case{450, -1, -90}})
    {
        Report rep(1, 500);
        rep.r.attackCenter = D3DXVECTOR3(0, 0, c.pointZ);
        victim.posmgr->yaw = c.facing;
        EXPECT_EQ(victim.rule->AttJudge(&rep.r), c.angle) << c.facing << " " << c.pointZ;
        EXPECT_EQ(victim.rule->FaceBossAngle(), -1.0f);
    }
}

TEST_F(HitJudge, ByTheNormalUnlessTheAttackHasNoHitBody)
{
    Body victim = body(2, 2);
    victim.posmgr->yaw = 90;
    Report rep(1, 501);
    rep.r.normalA = D3DXVECTOR3(1, 0, 0);
    rep.r.attackCenter = D3DXVECTOR3(0, 0, -1);
    EXPECT_EQ(victim.rule->AttJudge(&rep.r), 90.0f);
    victim.posmgr->yaw = 0;
    EXPECT_EQ(victim.rule->AttJudge(&rep.r), 180.0f);
    // Without the attacking hit body only the position is known.
    Report bare(1, 501, false);
    bare.r.normalA = D3DXVECTOR3(1, 0, 0);
    bare.r.attackCenter = D3DXVECTOR3(0, 0, -1);
    victim.posmgr->yaw = 90;
    EXPECT_EQ(victim.rule->AttJudge(&bare.r), -90.0f);
}

TEST_F(HitJudge, ByTheAttackersRotationWithItsOffset)
{
    // Attacker 2 faces pi/2; mode 2 with 30 degrees: bearing -60.
    Body victim = body(1, 1);
    Report rep(2, 502);
    victim.posmgr->yaw = 0;
    EXPECT_NEAR(victim.rule->AttJudge(&rep.r), -60.0f, 1.0f);
    victim.posmgr->yaw = 300;
    EXPECT_NEAR(victim.rule->AttJudge(&rep.r), 0.0f, 1.0f);
    // An attacker without a database judges nothing; one without a
    // position row gives 0 in mode 2.
    Report none(3, 502);
    EXPECT_EQ(victim.rule->AttJudge(&none.r), 0.0f);
}

TEST_F(HitJudge, ByTheBoxMovementAndTheFaceBossAngle)
{
    Body victim = body(2, 2);
    // The box stands at the identity now and stood two units back along -z
    // at the start: the blow runs along +z.
    Report rep(1, 503);
    rep.box.hitData.matrix[14] = -2;
    rep.r.contactA = D3DXVECTOR3(0, 1, 0);
    struct Case
    {
        float facing, angle;
    };
    // Straight on from behind the sign is the rounding's: either side.
    for (const Case& c : {Case{0, 0}, Case{90, -90}, Case{270, 90}, Case{180, 180}})
    {
        victim.posmgr->yaw = c.facing;
        const float angle = victim.rule->AttJudge(&rep.r);
        EXPECT_NEAR(c.facing == 180 ? std::fabs(angle) : angle, c.angle, 1.0f) << c.facing;
        EXPECT_NEAR(victim.rule->FaceBossAngle(), kPi, 1e-5);
        EXPECT_EQ(victim.rule->BoxAttackPoint(), D3DXVECTOR3(0, 1, -2));
        EXPECT_EQ(victim.rule->AttackDir(), D3DXVECTOR3(0, 0, 2));
    }
}

TEST_F(HitJudge, PrioritiesOrderTheRowsAndTheLowestDecides)
{
    Body victim = body(2, 2, "var order = 0;");
    int result = -1;
    // Row 2 (priority 20, no limit) runs first, then row 1 (priority 10,
    // 90 degrees: 100 is behind).
    EXPECT_TRUE(victim.rule->GetResult(1, reactions({1, 2}), {5, 7}, result, nullptr, 100));
    EXPECT_EQ(var(victim.character, "order"), "23");
    EXPECT_EQ(result, KsHitRule::kResultBack);
    // Nothing answers condition 5; a chat character judges without running.
    result = -1;
    EXPECT_FALSE(victim.rule->GetResult(1, reactions({1, 2}), {5}, result, nullptr, 0));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(victim.rule->GetResult(1, reactions({1, 2}), {7}, result, victim.character, 0));
    EXPECT_EQ(var(victim.character, "order"), "23");
    EXPECT_EQ(result, KsHitRule::kResultFront);
}

TEST_F(HitJudge, ARowHidesTheRowsItNames)
{
    Body victim = body(2, 2);
    const KsHitRule::RowList rows = reactions({10, 11});
    // Priority 20 naming 10 first: the later priority 10 stays out.
    KsHitRule::RowList list;
    victim.rule->InsertHitCondition(list, rows[0]);
    victim.rule->InsertHitCondition(list, rows[1]);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetInt(13), 10);
    // The other way round the new row removes the listed one.
    list.clear();
    victim.rule->InsertHitCondition(list, rows[1]);
    victim.rule->InsertHitCondition(list, rows[0]);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetInt(13), 10);
    // Equal priorities keep the newer in front.
    list.clear();
    const KsHitRule::RowList tens = reactions({11, 12});
    victim.rule->InsertHitCondition(list, tens[0]);
    victim.rule->InsertHitCondition(list, tens[1]);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->GetInt(13), 12);
}

TEST_F(HitJudge, JudgeTypesPickTheTexts)
{
    Body attacker = body(1, 1, "var okA = 1;");
    Body victim = body(2, 2, "var okB = 1;");
    (void)attacker;
    struct Case
    {
        int row;
        float angle;
        const char* okB;
        const char* text;
        int result;
    };
    // Row 2: type 0 with limit 0 is always in front. Row 12: type 4 within
    // 60 degrees, checks okA on the attacker and okB on the body. Row 13:
    // type 1 checks only. Row 14: type 3, the checks' text alone.
    for (const Case& c :
         {Case{2, 179, "1", "order = order * 10 + 2;", 6}, Case{12, 50, "1", "back;", 7},
          Case{12, -29, "1", "front;pass;", 6}, Case{12, 10, "0", "front;fail;", 7}, Case{13, 100, "1", "pass;", 6},
          Case{13, 100, "0", "fail;", 7}, Case{14, 10, "1", "pass;", 6}, Case{14, 10, "0", "front;", 6}})
    {
        victim.character->lml((std::string("okB = ") + c.okB + ";").c_str());
        int result = -1;
        EXPECT_EQ(victim.rule->GetResultStr(reactions({c.row})[0], c.angle, result, 1), c.text) << c.row << " "
                                                                                                  << c.angle;
        EXPECT_EQ(result, c.result) << c.row << " " << c.angle;
    }
    // Without the attacker in the map the checks fail.
    victim.character->lml("okB = 1;");
    int result = -1;
    EXPECT_EQ(victim.rule->GetResultStr(reactions({12})[0], 10, result, 77), "front;fail;");
    EXPECT_EQ(result, 7);
    EXPECT_EQ(victim.rule->GetResultStr(xref<TBDATA::CDBRow>(), 10, result, 1), "");
    EXPECT_EQ(result, -1);
}

TEST_F(HitJudge, AReactionTurnsAwayFromTheSwingThenRunsOnTheBody)
{
    Body victim = body(2, 2, "var after = 0;");
    Report rep(1, 503);
    rep.box.hitData.matrix[14] = -2;
    rep.r.contactA = D3DXVECTOR3(0, 1, 0);
    victim.posmgr->yaw = 0;
    victim.rule->AttJudge(&rep.r);
    int result = -1;
    EXPECT_TRUE(victim.rule->GetResult(1, reactions({4}), {8}, result, nullptr, 0));
    ASSERT_EQ(victim.posmgr->turns.size(), 1u);
    EXPECT_NEAR(victim.posmgr->turns[0], 180.0f, 1.0f);
    EXPECT_EQ(var(victim.character, "after"), "1");
    EXPECT_EQ(tracesWith("HitBackBoss 被打后朝向方向").size(), 1u);
}

TEST_F(HitJudge, TheFaceRuleTurnsTowardTheLastAttacker)
{
    Body attacker = body(2, 2);
    auto* phy = new TestPhyBody();
    phy->setName("PhyBody");
    phy->setParent(attacker.character, nullptr);
    phy->hits.center = D3DXVECTOR3(-4, 0, 0);
    Body victim = body(1, 1);
    TestHitBody own;
    struct Case
    {
        int attackDef;
        bool ownHitBody;
        float faceYaw;
    };
    // 502 faces the attacker's place (+x: -90); 505 its rotation (pi/2
    // backwards: 0); 504 the attack point (-z: 0); 503 the attacker's box 5
    // for attack box 2 (-x: -270), the attacker's place without the body's
    // own hit boxes.
    for (const Case& c : {Case{502, false, -90}, Case{505, false, 0}, Case{504, false, 0}, Case{503, true, -270},
                          Case{503, false, -90}})
    {
        KsHitRule::LastHit last;
        last.attacker = 2;
        last.attackDef = c.attackDef;
        last.data.boxId = 2;
        last.attackPoint = D3DXVECTOR3(0, 0, -3);
        victim.rule->SetLastHit(last);
        victim.rule->SetHitBody(c.ownHitBody ? &own : nullptr);
        victim.rule->SetLastAttacker(2);
        victim.posmgr->turns.clear();
        EXPECT_FALSE(victim.rule->fun("HitFaceBoss", script::ARGS()).isError()) << c.attackDef;
        ASSERT_EQ(victim.posmgr->turns.size(), 1u) << c.attackDef;
        EXPECT_NEAR(victim.posmgr->turns[0], c.faceYaw, 0.01f) << c.attackDef;
        EXPECT_FALSE(victim.rule->fun("HitBackBoss", script::ARGS(1L)).isError()) << c.attackDef;
        ASSERT_EQ(victim.posmgr->turns.size(), 2u) << c.attackDef;
        EXPECT_NEAR(victim.posmgr->turns[1], c.faceYaw - 180, 0.01f) << c.attackDef;
    }
    EXPECT_EQ(phy->hits.asked, (std::vector<int32_t>{5, 5}));
    // Two arguments: nothing. Face mode 7 and an attacker without a position
    // row leave no direction: no turn.
    victim.posmgr->turns.clear();
    EXPECT_FALSE(victim.rule->fun("HitFaceBoss", script::ARGS(1L, 2L)).isError());
    KsHitRule::LastHit last;
    last.attacker = 2;
    last.attackDef = 506;
    victim.rule->SetLastHit(last);
    float radians = 5;
    EXPECT_FALSE(victim.rule->GetClamp(radians));
    EXPECT_EQ(radians, 5.0f);
    last.attackDef = 500;
    victim.rule->SetLastHit(last);
    victim.rule->SetLastAttacker(4);
    EXPECT_FALSE(victim.rule->GetClamp(radians));
    EXPECT_FALSE(victim.rule->fun("HitFaceBoss", script::ARGS()).isError());
    EXPECT_TRUE(victim.posmgr->turns.empty());
    // A chat character refuses.
    item(victim.character, "chatcharacter");
    victim.rule->SetLastAttacker(2);
    EXPECT_TRUE(victim.rule->fun("HitFaceBoss", script::ARGS()).isError());
    EXPECT_TRUE(victim.posmgr->turns.empty());
}

TEST_F(HitJudge, TheTestAidsAnswerThroughTheVocabulary)
{
    Body victim = body(2, 2);
    clearTraces();
    EXPECT_FALSE(victim.rule->fun("TempTest", script::ARGS()).isError());
    // New, known, the later execution replacing the branch; the stored form
    // (six nodes of 12 bytes) reads back whole.
    EXPECT_EQ(tracesWith("KsHitRule::TempTest 0 1 -2 72 72").size(), 1u);
    EXPECT_FALSE(victim.rule->fun("GetResult", script::ARGS()).isError());
    script::ARGS three;
    for (long v : {1L, 2L, 3L})
        three.add(v);
    EXPECT_TRUE(victim.rule->fun("AttTreeCheck", three).isError());
    EXPECT_TRUE(victim.rule->fun("SETBODYID", script::ARGS()).isError());
    EXPECT_TRUE(victim.rule->fun("SETBODYID", script::ARGS(999L)).isError());
    EXPECT_TRUE(victim.rule->fun("SetAI", script::ARGS()).isError());
    // Named, the rule is the character's variable at child 3.
    Item* filler[3] = {item(victim.character, "a"), item(victim.character, "b"), item(victim.character, "c")};
    (void)filler;
    EXPECT_FALSE(victim.rule->fun("name", script::ARGS("bodyrule")).isError());
    EXPECT_EQ(victim.character->getVar("bodyrule").get(), victim.rule);
    EXPECT_EQ(victim.character->indexOf(victim.rule), 3);
}
