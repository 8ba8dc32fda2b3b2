// Entrance positions over the fixture's map tables: map 1 (areas 10 and 11,
// the exit from 10 into 11 leading to birth point 5) and map 3 (areas 30
// and 31, no exits).
#include <gtest/gtest.h>

#include "game/map/entranceposmgr.h"
#include "mapworld.h"

namespace
{
class EntrancePosTest : public mapworld::MapTree
{
protected:
    void SetUp() override
    {
        MapTree::SetUp();
        mgr = new EntrancePosMgr();
        mgr->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        mgr = nullptr;
        MapTree::TearDown();
    }
    script::VREFT<EntrancePosMgr> mgr;
};

void expectAt(const K3Vector3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(EntrancePosTest, TheStartAreaIsCurrentFirstAndTheBirthPointsEntranceIsAddedToTheOrigin)
{
    mgr->SetMapById(1);
    K3Vector3 at(9, 9, 9);
    // Without a current area the start area (10) is taken first, so the
    // exit from 10 into 11 gives birth point 5.
    ASSERT_TRUE(mgr->GetAreaEntrancePos(11, at));
    expectAt(at, 301, 12, 3);
    EXPECT_EQ(mgr->GetCurArea(), 11);
    // The facing answers for the entrance examined last: the matching one.
    EXPECT_EQ(mgr->GetCurEntrance(), 5);
    EXPECT_FLOAT_EQ(mgr->GetEntranceRote(), 90);

    // From area 11 (no exit into 11) no entrance matches; 11 is no multiple
    // of ten: false, and the last entrance examined is the facing's.
    EXPECT_FALSE(mgr->GetAreaEntrancePos(11, at));
    EXPECT_EQ(mgr->GetCurEntrance(), 12);
    EXPECT_FLOAT_EQ(mgr->GetEntranceRote(), 270);
}

TEST_F(EntrancePosTest, AnAreaOfTenWithoutAMatchingEntranceIsTheOriginAndAnotherIsRefused)
{
    mgr->SetMapById(3);
    K3Vector3 at(9, 9, 9);
    ASSERT_TRUE(mgr->GetAreaEntrancePos(30, at));
    expectAt(at, 0, 0, 0);
    EXPECT_EQ(mgr->GetCurArea(), 30);
    EXPECT_FALSE(mgr->GetAreaEntrancePos(31, at));
    EXPECT_EQ(mgr->GetCurEntrance(), 41);
    EXPECT_FLOAT_EQ(mgr->GetEntranceRote(), 20);
    // An area of no row of the map.
    EXPECT_FALSE(mgr->GetAreaEntrancePos(11, at));
}

TEST_F(EntrancePosTest, AnUnknownMapKeepsThePreviousRelations)
{
    K3Vector3 at(0, 0, 0);
    EXPECT_FALSE(mgr->GetAreaEntrancePos(11, at)); // no map yet
    mgr->SetMapById(1);
    mgr->SetMapById(99);
    EXPECT_EQ(mgr->GetMapId(), 99);
    EXPECT_TRUE(mgr->GetAreaEntrancePos(11, at));
    int area = -1;
    K3Vector3 pos(1, 1, 1);
    ASSERT_TRUE(mgr->GetAreaByIndex(1, area, pos));
    EXPECT_EQ(area, 11);
    expectAt(pos, 301, 11, 1);
    area = -1;
    EXPECT_TRUE(mgr->GetAreaByIndex(7, area, pos)); // true without a match
    EXPECT_EQ(area, -1);
}

TEST_F(EntrancePosTest, NumberedEntrancesAddTheAreaOriginAndBirthIdsNeedARow)
{
    K3Vector3 at(0, 0, 0);
    ASSERT_TRUE(mgr->GetEntrPos(11, 5, at));
    expectAt(at, 301, 12, 3);
    EXPECT_EQ(mgr->GetCurArea(), 11);
    EXPECT_EQ(mgr->GetCurEntrance(), 5);
    // An area without a row keeps the offset and answers false.
    EXPECT_FALSE(mgr->GetEntrPos(77, 8, at));
    expectAt(at, -1, 0, -1);
    EXPECT_FALSE(mgr->GetEntrPos(11, 4242, at));

    EXPECT_EQ(mgr->GetBirthId(10, 11), 5);
    EXPECT_EQ(mgr->GetCurArea(), 11);
    EXPECT_EQ(mgr->GetBirthId(10, 31), -1); // no exit into 31
    EXPECT_EQ(mgr->GetBirthId(55, 10), -1); // no row for 55
    EXPECT_EQ(mgr->GetCurArea(), 10);
}

TEST_F(EntrancePosTest, ScriptMethodsAndTheInterfaceId)
{
    void* part = nullptr;
    EXPECT_EQ(mgr->QueryInterface2(0xA10336AFFC85686Aull, &part), 1);
    EXPECT_EQ(part, mgr.get());
    EXPECT_EQ(mgr->QueryInterface2(0xFC85686AA10336AFull, &part), 0);
    EXPECT_EQ(part, nullptr);

    script::ARGS none;
    EXPECT_TRUE(mgr->script_callfunc(script::ScrivoObject::hascord("SetMapId", -1), none, nullptr).isError());
    EXPECT_TRUE(
        mgr->script_callfunc(script::ScrivoObject::hascord("SetCurArea", -1), none, nullptr).isError());
    EXPECT_TRUE(
        mgr->script_callfunc(script::ScrivoObject::hascord("GetEntrPosTest", -1), script::ARGS(1L), nullptr)
            .isError());
    EXPECT_FALSE(
        mgr->script_callfunc(script::ScrivoObject::hascord("SetMapId", -1), script::ARGS(1L), nullptr)
            .isError());
    EXPECT_EQ(mgr->GetMapId(), 1);
    mgr->script_callfunc(script::ScrivoObject::hascord("SetCurArea", -1), script::ARGS(10L), nullptr);
    EXPECT_EQ(mgr->GetCurArea(), 10);
    mgr->script_callfunc(script::ScrivoObject::hascord("GetEntrPosTest", -1), script::ARGS(0L, 11L), nullptr);
    EXPECT_EQ(mgr->GetCurEntrance(), 5);
}
} // namespace
