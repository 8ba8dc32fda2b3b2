// A projectile's settings from the ArrowDefine table of the client database
// (tables built for the test and handed to TableCache): "LoadFromArrowTB"
// from gml sets the facing mode and gravity of a row and passes the call to
// the children; an absent row changes nothing; a body marked as a projectile
// loads its row when it is created.
#include <gtest/gtest.h>

#include "bodytest.h"
#include "motionkit_test.h"
#include "movestate.h"
#include "arrowdefine.h"
#include "tbdatafixture.h"

namespace
{
using bodytest::BodyTree;
using bodytest::levelledCount;
using tbdatafixture::TableBuilder;

class ArrowTable : public BodyTree
{
protected:
    void SetUp() override
    {
        BodyTree::SetUp();
        arrowdefine::defineArrows();
    }
};

TEST_F(ArrowTable, ARowSetsFacingAndGravityAndAnAbsentOneNothing)
{
    page("<Item name=hero><PhyBody name=arrow><Item name=child/></PhyBody></Item>");
    item("child")->lml("got = -1; void LoadFromArrowTB(id) { got = id; }");
    frames(1);
    CTestBody* b = body("arrow");
    ASSERT_NE(b, nullptr);
    MoveState* s = b->GetMoveState();
    b->lml("LoadFromArrowTB(3);");
    EXPECT_EQ(s->facingMode, 2);
    EXPECT_FLOAT_EQ(s->gravity.y, -4.5f);
    EXPECT_FLOAT_EQ(s->gravity.x, 0.0f);
    EXPECT_EQ(item("child")->getVar("got")->to_long(), 3) << "passed to the children";
    EXPECT_EQ(levelledCount(70, "dirtype:2, G:-4.500000"), 1);
    b->lml("LoadFromArrowTB(77);");
    EXPECT_EQ(s->facingMode, 2) << "no such row: nothing changes";
    EXPECT_FLOAT_EQ(s->gravity.y, -4.5f);
    EXPECT_TRUE(b->LoadFromArrowTB(8));
    EXPECT_EQ(s->facingMode, 1);
    EXPECT_FALSE(b->LoadFromArrowTB(77));
}

TEST_F(ArrowTable, AProjectileLoadsItsRowWhenCreated)
{
    page("<Item name=hero><PhyBody name=arrow/></Item>");
    frames(1);
    CTestBody* b = body("arrow");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetMoveState()->hasEntity, 1);
    // Marked as a projectile by the code that launches it, then created again.
    b->Data().isProjectile = 1;
    b->Data().arrowId = 8;
    b->OnCreated();
    EXPECT_EQ(levelledCount(70, "dirtype:1, G:-9.000000"), 1);
    EXPECT_EQ(b->GetMoveState()->facingMode, 1);
    EXPECT_FLOAT_EQ(b->GetMoveState()->gravity.y, -9.0f);
    EXPECT_EQ(b->GetMoveState()->hasEntity, 0);
}
} // namespace
