// Pack tidying: the merge and move passes on working records, the plan's
// bytes, stack limits per pack, the pack rows that take part, and the plan
// sent to the loopback test server through the player's character.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "packtables.h"
#include "self/selftree.h"

namespace
{
using packtables::put;

// The plan as the server reads it.
std::string plan(int32_t packId, std::vector<std::array<int32_t, 3>> merges,
                 std::vector<std::array<int32_t, 2>> moves)
{
    // Every value is 4 bytes, little-endian. A merge is donor position, receiver position and
    // amount; a move is old and new position. Both counts are written even when 0, so an empty
    // plan has 12 bytes.
    std::string out;
    put(out, packId, 4);
    put(out, int32_t(merges.size()), 4);
    for (const auto& m : merges)
        for (int32_t v : m)
            put(out, v, 4);
    put(out, int32_t(moves.size()), 4);
    for (const auto& m : moves)
        for (int32_t v : m)
            put(out, v, 4);
    return out;
}

struct Stack
{
    int32_t entry;
    int16_t position, count;
};

PackTrimWork tidy(const std::vector<Stack>& stacks, int32_t limit)
{
    PackTrimWork work;
    int64_t serial = 100;
    // Serials rise from 100 in list order, and one limit serves all the records.
    for (const Stack& s : stacks)
        work.Add({serial++, s.entry, s.position, 0, s.count}, limit);
    // Merging comes first because a stack it empties gives up its position, which the moves then
    // fill.
    IPack::MergeStacks(work);
    IPack::CompactPositions(work);
    return work;
}

TEST(PackTrimPlan, MergesThenMovesIntoConsecutivePositions)
{
    // In the first case 3 units go from position 0 to 1 (3 + 5 = 8), which empties position 0, so
    // 1 moves to 0 and 2 to 1. In the split case the donor's 6 give 3 to the stack of 7 and 2 to
    // the stack of 8; the 1 left keeps position 0, so 3 moves to 1 and 5 to 2.
    struct Case
    {
        const char* what;
        std::vector<Stack> stacks;
        int32_t limit;
        std::string message;
    } cases[] = {
        {"three stacks of one entry", {{1, 0, 3}, {1, 1, 5}, {1, 2, 10}}, 10, plan(4, {{0, 1, 3}}, {{1, 0}, {2, 1}})},
        {"two full stacks out of entry order", {{7, 0, 1}, {4, 1, 1}}, 1, plan(4, {}, {{1, 0}})},
        {"a donor split over two receivers", {{1, 0, 6}, {1, 3, 7}, {1, 5, 8}}, 10,
         plan(4, {{0, 3, 3}, {0, 5, 2}}, {{3, 1}, {5, 2}})},
        {"limit 0 merges nothing", {{1, 2, 3}, {1, 4, 5}}, 0, plan(4, {}, {{2, 0}, {4, 1}})},
        {"a later donor gives to an earlier record", {{1, 0, 9}, {1, 1, 1}}, 10, plan(4, {{0, 1, 9}}, {{1, 0}})},
        {"already tidy", {{1, 0, 10}, {2, 1, 10}}, 10, plan(4, {}, {})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tidy(c.stacks, c.limit).Message(4), c.message) << c.what;
}

TEST(PackTrimPlan, AMoveExchangesWithTheRecordAtTheTarget)
{
    PackTrimWork work = tidy({{9, 0, 1}, {5, 2, 1}, {3, 1, 1}}, 1);
    // Entry 3 goes to 0 and entry 9 to its place 1, then entry 5 to 1
    // and entry 9 on to 2, where it already is its own target.
    EXPECT_EQ(work.Message(0), plan(0, {}, {{1, 0}, {2, 1}}));
    ASSERT_EQ(work.positions.size(), 3u);
    EXPECT_EQ(work.positions[0]->entryId, 3);
    EXPECT_EQ(work.positions[1]->entryId, 5);
    EXPECT_EQ(work.positions[2]->entryId, 9);
    // An exchange must update both the map's key and the record's own position, or a later move
    // would name the wrong place.
    for (const auto& [position, record] : work.positions)
        EXPECT_EQ(record->position, position);
}

TEST(PackTrimPlan, StackLimitsArePerPackId)
{
    // The pack id is an index into the numbers of the list, with empty pieces skipped: ",,7,,8" at
    // 1 gives 8. An index below 0 or past the end takes the first number, and a text without
    // numbers gives 0, which turns merging off.
    struct Case
    {
        const char* text;
        int32_t packId, limit;
    } cases[] = {
        {"20,99", 1, 99}, {"20,99", 5, 20}, {"20,99", 0, 20}, {"20,99", -1, 20}, {"20", 3, 20},
        {"", 0, 0},       {",,7,,8", 1, 8}, {nullptr, 1, 0},  {"x", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackStackLimit(c.text, c.packId), c.limit) << (c.text ? c.text : "null") << " " << c.packId;
}

class PackTrim : public packtables::PackTree
{
};

TEST_F(PackTrim, OnlyTheRoleLiveUnequippedRowsOfThePackWithDefinitionsTakePart)
{
    definition(1, 0, "10,10");
    definition(2, 0, "4,5");
    item(10, 1, 9, 3, 0, 1, 0);
    item(11, 1, 9, 5, 0, 1, 1);
    item(12, 1, 9, 10, 0, 1, 2);
    // From here to serial 18 each row fails just one condition, so a condition that is dropped
    // changes the plan or the record count.
    item(13, 1, 9, 2, 0, 2, 0);     // another pack
    item(14, 1, 10, 2, 0, 1, 4);    // another role
    item(15, 1, 9, 2, 0, 1, 6, 1);  // equipped
    item(16, 1, 9, 0, 0, 1, 7);     // an empty stack
    item(17, 1, 9, 2, 0, 1, 8).SetInt(7, 0); // not live
    item(18, 77, 9, 2, 0, 1, 3);    // no definition
    PackTrimWork work;
    ASSERT_EQ(IPack::PlanTrimPackItem(9, 1, work), 0);
    EXPECT_EQ(work.Message(1), plan(1, {{0, 1, 3}}, {{1, 0}, {2, 1}}));
    // The record emptied by the merge still counts; the rows left out were not added at all.
    EXPECT_EQ(work.records.size(), 3u);

    // Pack 2 is past entry 2's list of limits: the first value, 4.
    item(19, 2, 9, 3, 0, 2, 1);
    item(20, 2, 9, 3, 0, 2, 2);
    PackTrimWork second;
    ASSERT_EQ(IPack::PlanTrimPackItem(9, 2, second), 0);
    // Serial 13 holds position 0 of this pack. One unit goes from position 1 to 2 (3 + 1 = 4, the
    // limit), leaving 2 behind, so positions 0 to 2 stay filled and nothing moves.
    EXPECT_EQ(second.Message(2), plan(2, {{1, 2, 1}}, {}));
}

TEST_F(PackTrim, EmptyUnreadableAndTidyPacksFail)
{
    EXPECT_EQ(pack->TrimPackItem(9, 1), IPack::kPackFail) << "no rows";
    item(18, 77, 9, 2, 0, 1, 3);
    EXPECT_EQ(pack->TrimPackItem(9, 1), IPack::kPackFail) << "no definitions";
    definition(1, 0, "10");
    definition(2, 0, "10");
    item(10, 1, 9, 10, 0, 1, 0);
    item(11, 2, 9, 10, 0, 1, 1);
    PackTrimWork work;
    // Both stacks are full at 10 and stand at 0 and 1; a plan with no merges and no moves counts
    // as a failure.
    EXPECT_EQ(IPack::PlanTrimPackItem(9, 1, work), IPack::kPackFail) << "already tidy";
    // With a plan but no player character, nothing is sent and it still
    // answers 0.
    rows[rows.size() - 1].SetShort(9, 5);
    EXPECT_EQ(ksSelf::s_pSelf, nullptr);
    EXPECT_EQ(pack->TrimPackItem(9, 1), 0);
}

class PackTrimNet : public selftree::SelfTree
{
protected:
    static void SetUpTestSuite()
    {
        SelfTree::SetUpTestSuite();
        // The goods tables are built once per program, so calling this from several suites is
        // harmless.
        packtables::defineTables();
    }
    // The key's type must have the width of column 0: int32_t for Items, int64_t for PlayerItems.
    // The row is held in goodsRows until TearDown.
    template <class K> TBDATA::CDBRow& goods(const char* table, K key)
    {
        TBDATA::CDBRow& r = goodsRows.emplace_back();
        r.Open(packtables::kGoods, table, 0, &key, 1);
        return r;
    }
    void TearDown() override
    {
        goodsRows.clear();
        SelfTree::TearDown();
    }
    std::deque<TBDATA::CDBRow> goodsRows;
};

TEST_F(PackTrimNet, ThePlanGoesToTheServerThroughTheCharactersConnection)
{
    goods("Items", int32_t(1)).SetString(6, "10");
    const int16_t counts[] = {3, 5, 10};
    // goodsRows[0] is the definition, so these stacks are goodsRows[1] to [3], at positions 0 to
    // 2.
    for (int16_t i = 0; i < 3; ++i)
    {
        TBDATA::CDBRow& r = goods("PlayerItems", int64_t(10 + i));
        r.SetInt(1, 1);
        r.SetShort(3, counts[i]);
        r.SetBigInt(4, 9);
        r.SetInt(6, 3);
        r.SetInt(7, 1);
        r.SetShort(9, i);
    }
    script::VREFT<IPack> pack(new IPack());
    pack->setParent(room.get(), nullptr);

    makeSelf();
    frames(1);
    ASSERT_NE(ksSelf::s_pSelf, nullptr);
    // The counter runs on through the program, so only its growth is compared.
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    ASSERT_EQ(pack->TrimPackItem(9, 3), 0);
    const std::string expected = plan(3, {{0, 1, 3}}, {{1, 0}, {2, 1}});
    // The name counts without a terminator: 12 bytes, plus 40 of plan (4 + 4 + 12 + 4 + 16), make
    // 52.
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, std::strlen("TrimPackItem") + expected.size());
    ASSERT_TRUE(until([&] { return server->CountOf("TrimPackItem") == 1; }));
    // The server may have received other calls too, so only those of this name are compared.
    for (const testserver::Received& r : server->ReceivedCalls())
    {
        if (r.function != "TrimPackItem")
            continue;
        EXPECT_EQ(r.data, expected);
    }

    // A tidy pack sends nothing more.
    goodsRows[1].SetShort(3, 10);
    goodsRows[2].SetShort(3, 10);
    goodsRows[3].SetShort(9, 0);
    goodsRows[2].SetShort(9, 1);
    goodsRows[1].SetShort(9, 2);
    // State 0 takes the first stack out, which leaves two full stacks at positions 1 and 0.
    goodsRows[1].SetInt(7, 0);
    EXPECT_EQ(pack->TrimPackItem(9, 3), IPack::kPackFail);
    // A few frames give a message sent by mistake time to arrive before the count is read.
    frames(5);
    EXPECT_EQ(server->CountOf("TrimPackItem"), 1u);
    pack->del();
}
} // namespace
