// Keeping the skill binary in step with the server: the messages that
// replace it whole or record by record, grant points and levels, reset and
// delete specialisations (proved back with SkillVerify), and apply a failed
// verification; short payloads and oversized binaries change nothing.
#include "skillfixture.h"

namespace
{
using skillfixture::binaryOf;
using skillfixture::fnv1a;
using skillfixture::le16;
using skillfixture::le32;
using skillfixture::record;

// Tests bind a starting binary to the own role, deliver a server message or call a script
// function, then compare the stored bytes, the recorded interface calls and the messages sent. A
// binary is a four byte header (base points, then a second 16 bit number) followed by the records;
// record() takes class, order number, remaining points, extra points and the learned levels.
class SkillSync : public skillfixture::SkillTree
{
protected:
    // Builds the expected SkillVerify payload: kind, id and the FNV-1a hash of the binary as it
    // stands after the change. The tests below pin the kinds: 1 resets one specialisation, 2
    // deletes one, 3 resets all, 4 deletes all.
    std::string verify(uint32_t kind, int32_t id, const std::string& hashed)
    {
        return le32(kind) + le32(uint32_t(id)) + le32(fnv1a(hashed));
    }
};
} // namespace

TEST_F(SkillSync, DeletingTheSecondOfThreeLowersTheOrderNumbersAboveIt)
{
    bind(binaryOf(5, {record(7, 1, 1, 0), record(8, 2, 2, 0), record(9, 3, 3, 0)}));
    EXPECT_EQ(deliver("DeleteSP", le32(8) + le32(0)), 1);
    // Class 9 moves from order number 3 to 2 to close the gap, while class 7, below the deleted
    // one, keeps 1.
    const std::string expected = binaryOf(5, {record(7, 1, 1, 0), record(9, 2, 3, 0)});
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(ui(), "IsTrained(8,0);ShowLable(1);ShowSkillTree(7);IsTrained(7,1);");
    ASSERT_EQ(skills->of("SkillVerify").size(), 1u);
    EXPECT_EQ(skills->of("SkillVerify")[0], verify(2, 8, expected));
    EXPECT_EQ(var(hero.get(), "deleted"), "8;");

    // An id the binary lacks: nothing.
    clearUi();
    deliver("DeleteSP", le32(4) + le32(0));
    EXPECT_EQ(stored(), expected);
    // Still the one message from the first deletion, since a deletion that changed nothing must
    // not be proved back.
    EXPECT_EQ(skills->of("SkillVerify").size(), 1u);
    EXPECT_EQ(ui(), "");
}

TEST_F(SkillSync, DeletingEverySpecialisationKeepsTheHeader)
{
    // The second header number is 9 here so that a deletion rebuilding the header from the base
    // points alone would show.
    bind(binaryOf(5, {record(7, 1, 1, 0), record(8, 2, 2, 0)}, 9));
    call("GetSpecialize", script::ARGS(2L));
    clearUi();
    // GetSpecialize itself sends a message, so the list is emptied before the deletion.
    skills->sent.clear();
    // Id -1 stands for every specialisation in DeleteSP, whereas ClearSkill uses 0 for that.
    deliver("DeleteSP", le32(uint32_t(-1)) + le32(0));
    EXPECT_EQ(stored(), binaryOf(5, {}, 9));
    EXPECT_EQ(ui(), "DeleteAll();NotLearned();");
    ASSERT_EQ(skills->of("SkillVerify").size(), 1u);
    EXPECT_EQ(skills->of("SkillVerify")[0], verify(4, -1, binaryOf(5, {}, 9)));
    EXPECT_EQ(var(hero.get(), "deleted"), "-1;");
    // Nothing left to delete: no second verification.
    deliver("DeleteSP", le32(uint32_t(-1)) + le32(0));
    EXPECT_EQ(skills->of("SkillVerify").size(), 1u);
}

TEST_F(SkillSync, ResettingOneSpecialisationGivesItsPointsBack)
{
    bind(binaryOf(20, {record(7, 1, 2, 10, {3, 2, 1}), record(9, 2, 0, 0, {4})}));
    EXPECT_EQ(deliver("ClearSkill", le32(7)), 1);
    // The remaining points become base plus extra, 20 + 10 = 30, whatever the levels had cost.
    // Class 9 keeps its level and its points because only the named record is reset.
    const std::string expected = binaryOf(20, {record(7, 1, 30, 10), record(9, 2, 0, 0, {4})});
    EXPECT_EQ(stored(), expected);
    // The codes are class * 100000 + index * 100 + level, so 700100 is index 1 at level 0.
    // SetSkillPoint gets the spent points, base + extra - remaining = 0, and then the remaining
    // ones.
    EXPECT_EQ(ui(), "InitSkillBinary(700100,700200,700500);SetSkillPoint(0,30);");
    ASSERT_EQ(skills->of("SkillVerify").size(), 1u);
    EXPECT_EQ(skills->of("SkillVerify")[0], verify(1, 7, expected));
    EXPECT_EQ(var(hero.get(), "cleared"), "7;");
    // A missing specialisation: nothing, no verification.
    deliver("ClearSkill", le32(8));
    EXPECT_EQ(skills->of("SkillVerify").size(), 1u);
}

TEST_F(SkillSync, ResettingEverySpecialisationShowsTheOneOfTheKey)
{
    bind(binaryOf(20, {record(7, 1, 2, 10, {3}), record(9, 2, 0, 1, {4})}));
    // Makes order number 1 the key, which decides that class 7 is the one shown after the reset of
    // all.
    call("GetSpecialize", script::ARGS(1L));
    clearUi();
    skills->sent.clear();
    deliver("ClearSkill", le32(0));
    // Each record gets its own sum: 20 + 10 = 30 for class 7 and 20 + 1 = 21 for class 9.
    const std::string expected = binaryOf(20, {record(7, 1, 30, 10), record(9, 2, 21, 1)});
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(ui(), "InitSkillBinary(700100,700200,700500);SetSkillPoint(0,30);");
    ASSERT_EQ(skills->of("SkillVerify").size(), 1u);
    EXPECT_EQ(skills->of("SkillVerify")[0], verify(3, 0, expected));
    EXPECT_EQ(var(hero.get(), "cleared"), "0;");
}

TEST_F(SkillSync, GrantingPoints)
{
    bind(binaryOf(20, {record(7, 1, 2, 10), record(9, 2, 5, 1)}));
    call("GetSpecialize", script::ARGS(1L));
    clearUi();
    // Id 0: base and every remaining, not the extra points.
    deliver("AddOriSkillPoint", le32(3) + le32(0));
    EXPECT_EQ(stored(), binaryOf(23, {record(7, 1, 5, 10), record(9, 2, 8, 1)}));
    // Spent points stay at 28 through the grant: 23 + 10 - 5 now, 20 + 10 - 2 before.
    EXPECT_EQ(ui(), "SetSkillPoint(28,5);");
    // An id: its extra and remaining points.
    deliver("AddOriSkillPoint", le32(2) + le32(9));
    // Class 9 goes from 8 to 10 remaining and from 1 to 3 extra; the base stays 23, so class 7 is
    // untouched.
    EXPECT_EQ(stored(), binaryOf(23, {record(7, 1, 5, 10), record(9, 2, 10, 3)}));
    // A missing id changes nothing.
    deliver("AddOriSkillPoint", le32(2) + le32(4));
    // Seven bytes cut the id short, and the points in front of it must not be applied alone.
    deliver("AddOriSkillPoint", (le32(2) + le32(0)).substr(0, 7));
    EXPECT_EQ(stored(), binaryOf(23, {record(7, 1, 5, 10), record(9, 2, 10, 3)}));
}

TEST_F(SkillSync, WholeBinaries)
{
    bind(binaryOf(1, {record(7, 1, 0, 0)}));
    const std::string before = stored();
    deliver("SendSkill", "abc");
    EXPECT_EQ(stored(), before) << "three bytes change nothing";
    // A bare header is a complete binary, so it replaces the old one and drops its records.
    deliver("SendSkill", le16(9) + le16(0));
    EXPECT_EQ(stored(), binaryOf(9, {}));
    EXPECT_EQ(skills->GetSpecializeNum(), 0);
    // Past the column's 65535 bytes the stored one stays.
    std::string big = binaryOf(2, {});
    // Stops at the first size above 65535, so the payload is over the limit by less than one
    // record.
    while (big.size() <= 65535)
        big += record(7, 1, 0, 0).Bytes();
    deliver("SendSkill", big);
    EXPECT_EQ(stored(), binaryOf(9, {}));

    deliver("HaveNoSkill", le16(4) + le16(6));
    EXPECT_EQ(stored(), binaryOf(4, {}, 6));
    deliver("HaveNoSkill", "abc");
    EXPECT_EQ(stored(), binaryOf(4, {}, 6));
}

TEST_F(SkillSync, SingleRecords)
{
    bind(binaryOf(1, {record(7, 1, 0, 0)}));
    // Kind 0 appends and refreshes the tree for the new record.
    deliver("SendSingleSP", le32(0) + record(9, 2, 4, 0, {1}).Bytes());
    EXPECT_EQ(stored(), binaryOf(1, {record(7, 1, 0, 0), record(9, 2, 4, 0, {1})}));
    EXPECT_EQ(ui(), "ShowLable(2);ShowSkillTree(9);IsTrained(9,1);");
    // Kind 1 replaces the record of its id.
    clearUi();
    // The record is found by its class and overwritten in place, order number included: class 7
    // turns from 1 to 3 but stays first in the binary.
    deliver("SendSingleSP", le32(1) + record(7, 3, 8, 2, {5}).Bytes());
    EXPECT_EQ(stored(), binaryOf(1, {record(7, 3, 8, 2, {5}), record(9, 2, 4, 0, {1})}));
    EXPECT_EQ(ui(), "ShowLable(3);ShowSkillTree(7);IsTrained(7,1);");
    // Kind 1 for an absent id stores nothing but still refreshes.
    clearUi();
    const std::string kept = stored();
    deliver("SendSingleSP", le32(1) + record(5, 4, 1, 0).Bytes());
    EXPECT_EQ(stored(), kept);
    // The refresh looks for class 5 in the stored binary, where it is still absent.
    EXPECT_EQ(ui(), "NotLearned();");
    // Other kinds and short payloads change nothing.
    deliver("SendSingleSP", le32(2) + record(5, 4, 1, 0).Bytes());
    // Kind 0 would append, so only the truncated record keeps this one out.
    deliver("SendSingleSP", (le32(0) + record(5, 4, 1, 0).Bytes()).substr(0, 61));
    EXPECT_EQ(stored(), kept);

    // AddSBSucceed appends an empty record with its points.
    deliver("AddSBSucceed", le16(12) + std::string{char(5), char(3)});
    EXPECT_EQ(stored(), kept + record(5, 3, 12, 0).Bytes());
    deliver("AddSBSucceed", le16(12) + std::string{char(6)});
    EXPECT_EQ(stored(), kept + record(5, 3, 12, 0).Bytes());
}

TEST_F(SkillSync, AppendingWithoutAHeaderIsRefused)
{
    // Two bytes are less than the header, so a record appended here would not start where records
    // are expected.
    bind("ab");
    deliver("SendSingleSP", le32(0) + record(9, 2, 4, 0).Bytes());
    deliver("AddSBSucceed", le16(12) + std::string{char(5), char(3)});
    EXPECT_EQ(stored(), "ab");
    EXPECT_EQ(ui(), "");
}

TEST_F(SkillSync, LearningALevelPaysItsCost)
{
    bind(binaryOf(10, {record(7, 1, 10, 0, {1})}));
    EXPECT_EQ(deliver("LevelUpSucceed", le32(700102)), 1);
    // Code 700102 is class 7, index 1, level 2. Its SkillLev row costs 3, so 10 remaining points
    // become 7 and the level goes from 1 to 2.
    EXPECT_EQ(stored(), binaryOf(10, {record(7, 1, 7, 0, {2})}));
    EXPECT_EQ(ui(), "InitSkillBinary(700102,700200,700500);SetSkillPoint(3,7);Refresh(700102);");
    // A code without its SkillLev row: nothing.
    clearUi();
    // The SkillLev rows of index 1 end at level 3, so no cost can be found for level 9.
    deliver("LevelUpSucceed", le32(700109));
    EXPECT_EQ(stored(), binaryOf(10, {record(7, 1, 7, 0, {2})}));
    EXPECT_EQ(ui(), "");
}

TEST_F(SkillSync, GetSpecializeProvesARecordOrAsksForIt)
{
    const auto mine = record(9, 2, 4, 0, {1});
    bind(binaryOf(0, {record(7, 1, 0, 0), mine}));
    EXPECT_FALSE(call("GetSpecialize", script::ARGS(2L)).isError());
    ASSERT_EQ(skills->sent.size(), 1u);
    EXPECT_EQ(skills->sent[0].name, "CheckSpecialize");
    // The proof is one byte of class and the hash of that record alone, not of the whole binary as
    // in SkillVerify.
    EXPECT_EQ(skills->sent[0].payload, std::string(1, char(9)) + le32(fnv1a(mine.Bytes())));
    EXPECT_EQ(skills->CurrentSpecialize(), 9);
    EXPECT_EQ(ui(), "ShowLable(2);ShowSkillTree(9);IsTrained(9,1);");

    skills->sent.clear();
    EXPECT_FALSE(call("GetSpecialize", script::ARGS(6L)).isError());
    ASSERT_EQ(skills->sent.size(), 1u);
    EXPECT_EQ(skills->sent[0].name, "GetSpecialize");
    // The request carries the order number, because the class is unknown while the record is
    // absent.
    EXPECT_EQ(skills->sent[0].payload, le16(6));
    EXPECT_EQ(skills->CurrentSpecialize(), 9) << "a missing order number leaves the current one";
    // The key moves even though the current specialisation does not, so the two can differ until
    // the record arrives.
    EXPECT_EQ(skills->SpecializeKey(), 6);
    EXPECT_TRUE(call("GetSpecialize", script::ARGS()).isError());

    skills->sent.clear();
    call("AddSkillBinary", script::ARGS(77L));
    call("IsSpecializeExist", script::ARGS(78L));
    EXPECT_TRUE(call("AddSkillBinary", script::ARGS()).isError());
    ASSERT_EQ(skills->sent.size(), 2u);
    EXPECT_EQ(skills->sent[0].name, "AddSkillBinary");
    EXPECT_EQ(skills->sent[0].payload, le32(77));
    EXPECT_EQ(skills->sent[1].name, "IsSpecializeExist");
    EXPECT_EQ(skills->sent[1].payload, le32(78));
}

TEST_F(SkillSync, AFailedVerificationStoresTheTrueBinary)
{
    // Differs from the bound binary in base points, remaining points and levels. Class 7 has 6
    // remaining of a base of 3, so the spent value shown is 3 + 0 - 6 = -3: the server's numbers
    // are taken as they are.
    const std::string truth = binaryOf(3, {record(7, 1, 6, 0, {2}), record(9, 2, 1, 0)});
    struct Case
    {
        int32_t kind;
        int32_t id;
        // Kinds 1 and 3 refresh the points of the id's record, 2 and 4 refresh the tree of the
        // key's record whatever the id, and 5 only stores.
        const char* ui;
    } cases[] = {
        {1, 7, "InitSkillBinary(700102,700200,700500);SetSkillPoint(-3,6);"},
        {3, 7, "InitSkillBinary(700102,700200,700500);SetSkillPoint(-3,6);"},
        // An id below 0 is the record of the key (order 2: class 9).
        {1, -1, "SetSkillPoint(2,1);"},
        {2, 7, "ShowLable(2);ShowSkillTree(9);IsTrained(9,1);"},
        {4, -1, "ShowLable(2);ShowSkillTree(9);IsTrained(9,1);"},
        {5, 7, ""},
    };
    for (const Case& c : cases)
    {
        // Bound afresh for each case, otherwise the truth stored by the previous one would hide a
        // case that stores nothing.
        bind(binaryOf(0, {record(7, 1, 0, 0), record(9, 2, 0, 0)}));
        call("GetSpecialize", script::ARGS(2L));
        clearUi();
        EXPECT_EQ(deliver("VerifyFail", le32(uint32_t(c.kind)) + le32(uint32_t(c.id)) + truth), 1);
        EXPECT_EQ(stored(), truth) << c.kind;
        EXPECT_EQ(ui(), c.ui) << c.kind << " " << c.id;
    }
    // Seven bytes are no verification.
    const std::string kept = stored();
    // Kind and id need eight bytes before the binary begins.
    deliver("VerifyFail", (le32(1) + le32(7)).substr(0, 7));
    EXPECT_EQ(stored(), kept);
}

TEST_F(SkillSync, TheInterfaceMessages)
{
    bind(binaryOf(0, {record(7, 1, 0, 0), record(9, 2, 0, 0)}));
    struct Case
    {
        const char* name;
        std::string payload;
        const char* ui;
    } cases[] = {
        {"IsTrained", le32(9), "IsTrained(9,1);"},
        {"IsTrained", "abc", ""},
        {"NOTLEARNED", "", "NotLearned();"},
        {"Unwanted", std::string(1, char(7)), "ShowLable(1);ShowSkillTree(7);IsTrained(7,1);"},
        {"Unwanted", "", ""},
        // No current specialisation yet.
        {"RoleLevelUp", "", ""},
        {"SendCurrSP", "xyz", ""},
    };
    for (const Case& c : cases)
    {
        clearUi();
        // The result is 1 even where the payload is too short to act on, so only the interface
        // calls tell the cases apart.
        EXPECT_EQ(deliver(c.name, c.payload), 1) << c.name;
        EXPECT_EQ(ui(), c.ui) << c.name;
    }
    // With a current specialisation set, the same RoleLevelUp that was silent in the table now
    // refreshes its tree.
    call("GetSpecialize", script::ARGS(2L));
    clearUi();
    deliver("RoleLevelUp", "");
    EXPECT_EQ(ui(), "ShowLable(2);ShowSkillTree(9);IsTrained(9,1);");
    EXPECT_TRUE(skills->of("SkillVerify").empty());
}
