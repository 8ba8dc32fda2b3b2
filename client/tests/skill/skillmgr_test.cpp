// The skill manager's binding and questions: the role's skill binary and
// the class's skill tables read through the script members, the extra
// levels the server grants, and the interface refresh.
#include "skillfixture.h"

namespace
{
using skillfixture::binaryOf;
using skillfixture::le32;
using skillfixture::record;

class SkillManager : public skillfixture::SkillTree
{
};

long code(long cls, long index, long level)
{
    return cls * 100000 + index * 100 + level;
}
} // namespace

TEST_F(SkillManager, QuestionsByTable)
{
    // Class 7 learned index 1 to 3 (2 extra levels granted), index 2 not at
    // all, index 5 to 3; class 9 has a record without levels.
    bind(binaryOf(20, {record(7, 1, 6, 4, {3, 0, 0, 0, 3}), record(9, 2, 1, 0)}));
    ASSERT_EQ(deliver("AddExtSkillLev", le32(7) + le32(1) + le32(2)), 1);
    struct Case
    {
        const char* method;
        long argument;
        long expected;
    } cases[] = {
        {"GetTotalLev", code(7, 1, 0), 5},
        {"GetCurLev", code(7, 1, 3), 3},
        {"GetSkill", code(7, 1, 3), 1},
        {"GetSkill", code(7, 1, 4), 0},
        {"GetCurLev", code(7, 1, 4), 0},
        {"GetSkillOriMaxLev", code(7, 1, 9), code(7, 1, 3)},
        {"GetSkillMaxLev", code(7, 1, 0), code(7, 1, 5)},
        {"GetTotalLev", code(7, 5, 1), 3},
        {"GetSkill", code(7, 2, 0), 1},
        {"GetSkill", code(7, 2, 1), 0},
        // A class without record.
        {"GetSkill", code(8, 1, 1), 0},
        {"GetTotalLev", code(8, 1, 1), 0},
        {"GetSkillOriMaxLev", code(8, 1, 1), 0},
        {"GetSkillMaxLev", code(8, 1, 1), code(8, 1, 0)},
        // An index outside 1 to 50 has level 0.
        {"GetSkill", code(7, 51, 1), 0},
        {"GetTotalLev", code(7, 0, 0), 0},
        {"GetRemainSp", 7, 6},
        {"GetRemainSp", 9, 1},
        {"GetRemainSp", 8, 0},
        // Class 0 asks the first record.
        {"GetRemainSp", 0, 6},
        {"GetSpecializeNum", -1, 2},
    };
    for (const Case& c : cases)
    {
        const script::ARGS args = c.argument == -1 ? script::ARGS() : script::ARGS(c.argument);
        EXPECT_EQ(callInt(c.method, args), c.expected) << c.method << "(" << c.argument << ")";
    }
    // Without argument: GetSkill answers 0, the others fail.
    EXPECT_EQ(callInt("GetSkill", script::ARGS()), 0);
    EXPECT_TRUE(call("GetTotalLev", script::ARGS()).isError());
    EXPECT_TRUE(call("GetRemainSp", script::ARGS()).isError());

    EXPECT_EQ(skills->GetSpecializeOrder(9), 2);
    EXPECT_EQ(skills->GetSpecializeOrder(8), 0);
    EXPECT_EQ(skills->GetSpecializeByOrder(2), 9);
    EXPECT_EQ(skills->GetSpecializeByOrder(3), 0);
    skillbinary::SpecializeRecord r;
    EXPECT_EQ(skills->CurrentSpecialize(), 0);
    ASSERT_TRUE(skills->FindSpecializeByOrder(2, r));
    EXPECT_EQ(r.id, 9);
    EXPECT_EQ(skills->CurrentSpecialize(), 9) << "a lookup by order number makes its record current";
}

TEST_F(SkillManager, ExtraLevelsAddUpAndGoWhenTakenBelowZero)
{
    bind(binaryOf(0, {record(7, 1, 0, 0, {3})}));
    // Removing from a skill without extra levels changes nothing.
    deliver("DelExtSkillLev", le32(7) + le32(1) + le32(1));
    EXPECT_EQ(skills->ExtraLevels(code(7, 1, 0)), 0);
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 3);

    deliver("AddExtSkillLev", le32(7) + le32(1) + le32(2));
    deliver("AddExtSkillLev", le32(7) + le32(1) + le32(3));
    EXPECT_EQ(skills->ExtraLevels(code(7, 1, 0)), 5);
    deliver("DelExtSkillLev", le32(7) + le32(1) + le32(1));
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 2))), 7);
    // Past zero the entry goes.
    deliver("DelExtSkillLev", le32(7) + le32(1) + le32(9));
    EXPECT_EQ(skills->ExtraLevels(code(7, 1, 0)), 0);
    EXPECT_EQ(callInt("GetTotalLev", script::ARGS(code(7, 1, 0))), 3);
    // Short payloads change nothing.
    deliver("AddExtSkillLev", (le32(7) + le32(1) + le32(2)).substr(0, 11));
    EXPECT_EQ(skills->ExtraLevels(code(7, 1, 0)), 0);
}

TEST_F(SkillManager, TheSkillListNamesEverySkillDefRowAtItsLearnedLevel)
{
    bind(binaryOf(0, {record(7, 1, 0, 0, {1, 0, 0, 0, 3})}));
    VREF text = call("GetCurSkillStr", script::ARGS(7L)).to_scriptobject();
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->to_string().str()), "700101,700200,700503");
    // No record: empty.
    text = call("GetCurSkillStr", script::ARGS(9L)).to_scriptobject();
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->to_string().str()), "");
    // With the database flag 0 the list comes from a057user.mdb.
    rows.rolesvp.SetInt(2, 0);
    EXPECT_EQ(skills->GetCurSkillStr(7), "700101");
}

TEST_F(SkillManager, BindingAsksForTheActiveClassOrProvesItsRecord)
{
    const auto mine = record(7, 2, 5, 0, {1});
    setStored(binaryOf(0, {record(3, 1, 0, 0), mine}));
    script::CLALLFUNEXDATA extra;
    extra.data = &rows;
    call("SETBODYID", script::ARGS(long(kRole)), &extra);
    ASSERT_EQ(skills->of("CheckSpecialize").size(), 1u);
    EXPECT_EQ(skills->of("CheckSpecialize")[0],
              std::string(1, char(7)) + le32(skillfixture::fnv1a(mine.Bytes())));
    EXPECT_EQ(skills->Class(), 7);

    // Class 8 has no record: GetSpById with the class.
    skills->sent.clear();
    rows.rolescp.SetInt(5, 8);
    call("SETBODYID", script::ARGS(long(kRole)), &extra);
    ASSERT_EQ(skills->sent.size(), 1u);
    EXPECT_EQ(skills->sent[0].name, "GetSpById");
    EXPECT_EQ(skills->sent[0].payload, le32(8));
}

TEST_F(SkillManager, AFourByteBinaryHoldsNoSpecialisation)
{
    bind(binaryOf(12, {}));
    EXPECT_EQ(stored().size(), 4u);
    EXPECT_EQ(callInt("GetSpecializeNum", script::ARGS()), 0);
    EXPECT_EQ(callInt("GetRemainSp", script::ARGS(0L)), 0);
    // A record cut short is not one.
    bind(binaryOf(12, {record(7, 1, 3, 0)}).substr(0, 61));
    EXPECT_EQ(callInt("GetSpecializeNum", script::ARGS()), 0);
    EXPECT_EQ(callInt("GetRemainSp", script::ARGS(7L)), 0);
}

TEST_F(SkillManager, ABodyOfAnotherTypeOrNoRowsLeaveItUnbound)
{
    setStored(binaryOf(0, {record(7, 1, 4, 0, {2})}));
    hero->setObjectType(2);
    bindOnly();
    EXPECT_FALSE(skills->IsBound());
    EXPECT_EQ(skills->RoleId(), 0);
    EXPECT_EQ(callInt("GetSkill", script::ARGS(code(7, 1, 1))), 0);

    // From a script: no rows come with the call. The role id is kept.
    hero->setObjectType(1);
    hero->lml("skill.SETBODYID(44);");
    EXPECT_FALSE(skills->IsBound());
    EXPECT_EQ(skills->RoleId(), 44);
    EXPECT_EQ(callInt("GetRemainSp", script::ARGS(7L)), 0);
    EXPECT_EQ(skills->GetCurSkillStr(7), "");
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(code(7, 1, 1))), 0);
    EXPECT_TRUE(skills->sent.empty());
    // Without argument it answers OK and binds nothing.
    EXPECT_FALSE(call("SETBODYID", script::ARGS()).isError());

    bindOnly();
    EXPECT_TRUE(skills->IsBound());
    EXPECT_EQ(callInt("GetSkill", script::ARGS(code(7, 1, 1))), 1);
}

TEST_F(SkillManager, TheSkillTreeAndPointsReachTheInterfaceItems)
{
    bind(binaryOf(20, {record(7, 3, 6, 4), record(9, 0, 1, 0)}));
    skills->RefreshSkillTree(7);
    EXPECT_EQ(ui(), "ShowLable(3);ShowSkillTree(7);IsTrained(7,1);");
    // No record, id 0 or order number 0: not learned.
    for (int id : {8, 0, 9})
    {
        clearUi();
        skills->RefreshSkillTree(id);
        EXPECT_EQ(ui(), "NotLearned();") << id;
    }
    // Used = base + extra - remaining.
    clearUi();
    EXPECT_FALSE(call("SetSpToUI", script::ARGS(7L)).isError());
    EXPECT_EQ(ui(), "SetSkillPoint(18,6);");
    clearUi();
    skills->SetSpToUI(8);
    EXPECT_EQ(ui(), "SetSkillPoint(0,0);");
    EXPECT_TRUE(call("SetSpToUI", script::ARGS()).isError());

    // Missing items are skipped.
    windowA->find("ActiveSkill", 0)->setName("gone");
    clearUi();
    skills->RefreshSkillTree(7);
    EXPECT_EQ(ui(), "");
}
