// The inspected item's sums: pair texts into base and extra maps, the
// quality row before the extended row, gems that favour the item's slot
// type, the set row, and the equipped item of the same slot compared.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "packtables.h"

namespace
{
using packtables::PackTree;
using Attrs = std::map<std::string, int>;
using Skills = std::map<int, int>;

struct PairCase
{
    const char* text;
    bool merge, both, extra;
    Attrs attrs, extraAttrs;
};

TEST(PairTexts, AttributeTextsFillBaseAndExtraAsTheFlagsSay)
{
    const PairCase cases[] = {
        {"hp,30,mp,20|hp,5", false, false, true, {{"hp", 30}, {"mp", 20}}, {{"hp", 5}}},
        // A skipped pair is not counted, so the next one is still base.
        {"hp,30,mp,0|hp,5", false, false, true, {{"hp", 35}}, {}},
        {"hp,30,mp,20|hp", false, false, true, {}, {}},
        {"hp,30", false, false, true, {{"hp", 30}}, {}},
        {"hp,30|hp,5", false, false, false, {{"hp", 30}}, {}},
        {"hp,30|hp,5", true, true, true, {{"hp", 35}}, {{"hp", 35}}},
        {"hp,30|hp,5", true, false, true, {{"hp", 35}}, {}},
        {",,hp,,30,mp,7,||hp,1", false, false, true, {{"hp", 30}, {"mp", 7}}, {{"hp", 1}}},
        {"", false, false, true, {}, {}},
        {"hp,-4,mp,x", false, false, true, {{"hp", -4}}, {}},
        // Out-of-range values stop at the ends of int instead of overflowing.
        {"hp,99999999999,hp,1", false, false, false, {{"hp", int(0x80000000u)}}, {}},
    };
    for (const PairCase& c : cases)
    {
        ItemPropSum sum;
        sum.mergeParts = c.merge;
        IPack::AddAttrPairs(sum, c.text, c.both, c.extra);
        EXPECT_EQ(sum.attrs, c.attrs) << c.text;
        EXPECT_EQ(sum.extraAttrs, c.extraAttrs) << c.text;
        EXPECT_TRUE(sum.skills.empty() && sum.extraSkills.empty()) << c.text;
    }
    ItemPropSum none;
    IPack::AddAttrPairs(none, nullptr, true, true);
    EXPECT_TRUE(none.attrs.empty());
}

TEST(PairTexts, SkillTextsSkipNegativeKeysAndZeroValuesUncounted)
{
    ItemPropSum sum;
    sum.mergeParts = false;
    IPack::AddSkillPairs(sum, "101,3,-1,5,102,0|101,2,103,4", false, true);
    // Three base pairs were allowed; two were skipped, so 101,2 is base
    // too and 103,4 the third.
    EXPECT_EQ(sum.skills, (Skills{{101, 5}, {103, 4}}));
    EXPECT_TRUE(sum.extraSkills.empty());

    ItemPropSum more;
    more.mergeParts = false;
    IPack::AddSkillPairs(more, "7,1|8,2", false, true);
    EXPECT_EQ(more.skills, (Skills{{7, 1}}));
    EXPECT_EQ(more.extraSkills, (Skills{{8, 2}}));
}

class PackSums : public PackTree
{
protected:
    void quality(int32_t id, int32_t entry, int32_t q, const char* attrs)
    {
        TBDATA::CDBRow& r = row("ItemQuality", id);
        r.SetInt(1, entry);
        r.SetInt(2, q);
        r.SetString(3, attrs);
    }
    void gem(int32_t entry, const char* favours, const char* attrs)
    {
        definition(entry);
        extend(entry, attrs);
        row("InlayItem", entry).SetString(6, favours);
    }
};

TEST_F(PackSums, AQualityRowTakesThePlaceOfTheExtendedRow)
{
    definition(500, 3);
    extend(500, "hp,10");
    quality(77, 500, 2, "hp,40");
    item(1001, 500, 9, 1, 2);
    item(1002, 500, 9, 1, 0);
    // A quality without its row falls back to the extended row.
    item(1003, 500, 9, 1, 5);

    ASSERT_EQ(pack->InitItemInfoList(9, 1001, 0, -1, true, false), 0);
    EXPECT_EQ(pack->itemInfo.props.attrs, (Attrs{{"hp", 40}}));
    EXPECT_TRUE(pack->itemInfo.tableRows.count("ItemQuality"));
    pack->InitItemInfoList(9, 1002, 0, -1, true, false);
    EXPECT_EQ(pack->itemInfo.props.attrs, (Attrs{{"hp", 10}}));
    EXPECT_FALSE(pack->itemInfo.tableRows.count("ItemQuality"));
    pack->InitItemInfoList(9, 1003, 0, -1, true, false);
    EXPECT_EQ(pack->itemInfo.props.attrs, (Attrs{{"hp", 10}}));
    // An entry without a pack row, with the quality given.
    pack->InitItemInfoList(9, -1, 500, 2, true, false);
    EXPECT_EQ(pack->itemInfo.props.attrs, (Attrs{{"hp", 40}}));
    EXPECT_TRUE(pack->itemInfo.ready);
}

TEST_F(PackSums, GemsAddTheirExtraPartOnlyWhenTheyFavourTheSlot)
{
    definition(500, 3);
    extend(500, "hp,10");
    gem(5001, "1,3", "atk,7|atk,2");
    gem(5002, "1,2", "def,4|def,1");
    item(1001, 500).SetBinary(10, packtables::inlay(0, 0, 0, {{5001, 0}, {0, 0}, {5002, 0}}).data(), 56);

    struct Case
    {
        bool merge;
        Attrs attrs, extraAttrs;
    } cases[] = {
        {false, {{"hp", 10}, {"atk", 7}, {"def", 4}}, {{"atk", 2}}},
        // Merged, gem pairs count as base and, added with bothFlag, as extra.
        {true, {{"hp", 10}, {"atk", 9}, {"def", 4}}, {{"atk", 9}, {"def", 4}}},
    };
    for (const Case& c : cases)
    {
        pack->InitItemInfoList(9, 1001, 0, -1, true, c.merge);
        EXPECT_EQ(pack->itemInfo.props.attrs, c.attrs) << c.merge;
        EXPECT_EQ(pack->itemInfo.props.extraAttrs, c.extraAttrs) << c.merge;
    }
    // A gem block cut short reads as no gems.
    rows.back().SetBinary(10, packtables::inlay(0, 0, 0, {{5001, 0}}).data(), 40);
    pack->InitItemInfoList(9, 1001, 0, -1, true, false);
    EXPECT_EQ(pack->itemInfo.props.attrs, (Attrs{{"hp", 10}}));
}

TEST_F(PackSums, AnItemWithoutASetLeavesNoSetRowBehind)
{
    definition(500, 3, "", 300);
    row("ItemPackage", int32_t(300)).SetString(18, "101,5");
    definition(501, 3);
    pack->InitItemInfoList(9, -1, 500, 0, false, false);
    ASSERT_TRUE(pack->itemInfo.tableRows.count("ItemPackage"));
    EXPECT_TRUE(pack->itemInfo.itemPackageRow && pack->itemInfo.itemPackageRow->IsReady());
    pack->InitItemInfoList(9, -1, 501, 0, false, false);
    EXPECT_FALSE(pack->itemInfo.tableRows.count("ItemPackage"));
    EXPECT_FALSE(pack->itemInfo.itemPackageRow);
}

TEST_F(PackSums, TheComparedItemIsTheEquippedOneOfTheSameSlotType)
{
    definition(500, 3);
    definition(600, 4);
    definition(601, 3);
    extend(600, "hp,70");
    extend(601, "hp,50");
    item(2001, 600, 9, 1, 0, 1, 0, 1);
    item(2002, 601, 9, 1, 0, 1, 0, 2);
    item(2003, 601, 10, 1, 0, 1, 0, 2); // another role's
    item(2004, 601, 9, 1, 0, 1, 0, 0);  // not equipped

    pack->InitItemInfoList(9, -1, 500, 0, false, false);
    EXPECT_FALSE(pack->compareInfo.ready) << "nothing compared before the equipped rows are read";
    ASSERT_EQ(pack->InitEquipList(9), 1);
    ASSERT_TRUE(pack->equipTable && pack->equipTable->IsReady());
    EXPECT_EQ(pack->equipTable->GetRowCount(), 2);
    EXPECT_EQ(pack->equipOwner, 9);

    pack->InitItemInfoList(9, -1, 500, 0, false, false);
    ASSERT_TRUE(pack->compareInfo.ready);
    ASSERT_TRUE(pack->compareInfo.playerItemRow);
    EXPECT_EQ(pack->compareInfo.playerItemRow->GetBigInt(0), 2002);
    EXPECT_EQ(pack->compareInfo.props.attrs, (Attrs{{"hp", 50}}));

    // No equipped item of slot 5.
    definition(502, 5);
    pack->InitItemInfoList(9, -1, 502, 0, false, false);
    EXPECT_FALSE(pack->compareInfo.ready);
    EXPECT_TRUE(pack->compareInfo.props.attrs.empty());

    // Role 0 and below change nothing.
    pack->InitEquipList(0);
    EXPECT_EQ(pack->equipOwner, 9);
}
} // namespace
