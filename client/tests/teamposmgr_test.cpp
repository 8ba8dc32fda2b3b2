// The team slot table: members keep their slots, positions close up, the
// captain's position moves, and the script methods answer as the panels
// expect.
#include <string>
#include <vector>

#include "interface/game/teamposmgr.h"
#include "widgettest.h"

namespace
{
using Slots = std::vector<std::pair<int, int>>; // (id, pos) per slot

Slots slotsOf(const TeamPosMgr& t)
{
    Slots out;
    for (int i = 0; i < t.GetSize(); ++i)
        out.emplace_back(t.GetSlot(i).id, t.GetSlot(i).pos);
    return out;
}

// A table of as many slots as given, the members added in slot order (so
// each gets its slot's index as position).
TeamPosMgr* table(const Slots& wanted)
{
    auto* t = new TeamPosMgr();
    t->InitSize(int(wanted.size()));
    for (const auto& [id, pos] : wanted)
        if (id != -1)
            t->AddOne(id);
    return t;
}

TEST(TeamPosMgr, MembersKeepTheirSlotsAndTheNewcomerTakesTheFreeSlotAndLastPosition)
{
    script::VREFT<TeamPosMgr> t(new TeamPosMgr());
    t->InitSize(4);
    EXPECT_EQ(slotsOf(*t), (Slots{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}));
    EXPECT_EQ(t->AddOne(10), 0);
    EXPECT_EQ(t->AddOne(11), 1);
    EXPECT_EQ(t->AddOne(12), 2);
    EXPECT_EQ(slotsOf(*t), (Slots{{10, 0}, {11, 1}, {12, 2}, {-1, -1}}));
    EXPECT_EQ(t->DelOne(11), 1);
    EXPECT_EQ(slotsOf(*t), (Slots{{10, 0}, {-1, -1}, {12, 1}, {-1, -1}}));
    EXPECT_EQ(t->AddOne(13), 1);
    EXPECT_EQ(slotsOf(*t), (Slots{{10, 0}, {13, 2}, {12, 1}, {-1, -1}}));
    // Present already: its slot, nothing changes.
    EXPECT_EQ(t->AddOne(12), 2);
    EXPECT_EQ(t->AddOne(14), 3);
    EXPECT_EQ(t->AddOne(15), -1);
    EXPECT_EQ(t->GetMateNum(), 4);
    EXPECT_EQ(t->DelOne(99), -1);
    std::vector<int32_t> ids{7};
    t->CopySlots(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 10, 13, 12, 14}));
    t->DelAll();
    EXPECT_EQ(t->GetSize(), 4);
    EXPECT_EQ(t->GetMateNum(), 0);
    ids.clear();
    t->CopySlots(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{-1, -1, -1, -1}));
}

TEST(TeamPosMgr, LeavingClosesTheGapInThePositions)
{
    script::VREFT<TeamPosMgr> t(table({{20, 0}, {21, 1}, {22, 2}, {23, 3}}));
    t->ChangeCaptainPos(22); // 22 takes 0, 20 takes 2
    EXPECT_EQ(slotsOf(*t), (Slots{{20, 2}, {21, 1}, {22, 0}, {23, 3}}));
    EXPECT_EQ(t->DelOne(22), 2);
    EXPECT_EQ(slotsOf(*t), (Slots{{20, 0}, {21, 1}, {-1, -1}, {23, 2}}));
    // Captain of itself: nothing changes.
    t->ChangeCaptainPos(20);
    EXPECT_EQ(slotsOf(*t), (Slots{{20, 0}, {21, 1}, {-1, -1}, {23, 2}}));
    // An unknown member: nothing changes.
    t->ChangeCaptainPos(77);
    EXPECT_EQ(slotsOf(*t), (Slots{{20, 0}, {21, 1}, {-1, -1}, {23, 2}}));
    EXPECT_EQ(t->GetIndexByPos(2), 3);
    EXPECT_EQ(t->GetIndexByPos(3), -1);
    EXPECT_EQ(t->GetIndexById(21), 1);
}

TEST(TeamPosMgr, TheNextMemberInPositionOrderWrapsToTheCaptain)
{
    script::VREFT<TeamPosMgr> t(table({{1, 0}, {2, 1}, {3, 2}, {-1, -1}}));
    t->ChangeCaptainPos(3);
    // Positions: 3 → 0, 2 → 1, 1 → 2.
    struct Case
    {
        int id, next;
    };
    for (const Case& k : {Case{3, 2}, Case{2, 1}, Case{1, 3}, Case{99, 3}})
        EXPECT_EQ(t->GetNextId(k.id), k.next) << k.id;
    t->DelAll();
    EXPECT_EQ(t->GetNextId(3), -1);
}

TEST(TeamPosMgr, ResizingKeepsTheFirstSlotsAndANegativeSizeChangesNothing)
{
    script::VREFT<TeamPosMgr> t(table({{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
    EXPECT_TRUE(t->InitSize(-1));
    EXPECT_EQ(t->GetSize(), 4);
    // A count no team has is refused before anything is allocated.
    EXPECT_FALSE(t->InitSize(2000000000));
    EXPECT_FALSE(t->InitSize(TeamPosMgr::kMaxSlots + 1));
    EXPECT_EQ(t->GetSize(), 4);
    t->InitSize(2);
    EXPECT_EQ(slotsOf(*t), (Slots{{1, 0}, {2, 1}}));
    t->InitSize(3);
    EXPECT_EQ(slotsOf(*t), (Slots{{1, 0}, {2, 1}, {-1, -1}}));
    EXPECT_EQ(t->AddOne(5), 2);
    EXPECT_EQ(t->GetSlot(2).pos, 2);
    EXPECT_EQ(t->GetSlot(3).id, -1);
    EXPECT_EQ(t->GetSlot(-1).pos, -1);
    // After a leave and a shrink a newcomer takes the first empty slot and
    // the smallest free position.
    script::VREFT<TeamPosMgr> u(table({{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
    u->DelOne(1);
    u->InitSize(2); // 2 at slot 1 with position 0; slot 0 empty
    EXPECT_EQ(slotsOf(*u), (Slots{{-1, -1}, {2, 0}}));
    EXPECT_EQ(u->AddOne(9), 0);
    EXPECT_EQ(slotsOf(*u), (Slots{{9, 1}, {2, 0}}));
}

class TeamPosScript : public widgettest::WidgetTest
{
};

TEST_F(TeamPosScript, TheScriptMethodsAnswerAsTheOperations)
{
    run("t = new TeamPosMgr; t.InitSize(4); t.AddOne(100); t.AddOne(101); t.AddOne(102);");
    struct Call
    {
        const char* code;
        long result;
    };
    const Call calls[] = {
        {"return t.GetSize(0);", 4},        {"return t.GetMateNum();", 3},
        {"return t.GetInfoOfId(1);", 101},  {"return t.GetInfoOfPos(2);", 2},
        {"return t.GetInfoOfId(4);", -1},   {"return t.GetInfoOfPos(-1);", -1},
        {"return t.GetIndexById(102);", 2}, {"return t.GetIndexById();", -1},
        {"return t.GetIndexByPos(1);", 1},  {"return t.GetIndexByPos();", -1},
        {"return t.GetNextId(102);", 100},  {"return t.AddOne(101);", 1},
        {"return t.DelOne(100);", 0},       {"return t.GetInfoOfPos(1);", 0},
    };
    for (const Call& c : calls)
        EXPECT_EQ(num(c.code), c.result) << c.code;
    run("t.ChangeCaptainPos(102);");
    EXPECT_EQ(num("return t.GetInfoOfPos(2);"), 0);
    run("t.DelAll();");
    EXPECT_EQ(num("return t.GetMateNum();"), 0);
    auto* t = object<TeamPosMgr>("t");
    ASSERT_NE(t, nullptr);
    for (const char* member : {"InitSize", "GetSize", "AddOne", "DelOne", "ChangeCaptainPos", "GetInfoOfId",
                               "GetInfoOfPos", "GetNextId"})
        EXPECT_TRUE(refused(t, member)) << member;
    EXPECT_TRUE(refused(t, "InitSize", script::ARGS(2000000000L)));
    EXPECT_EQ(t->GetSize(), 4);
}
} // namespace
