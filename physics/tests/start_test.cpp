// The plug-in's start: the angle constants bit for bit and the class rows in
// the table's order.
#include <gtest/gtest.h>

#include <cstring>

#include "motionkit_test.h"
#include "primitives.h"
#include "start.h"

namespace
{
// Copies the bytes, since reading a float through an integer pointer is undefined behaviour in
// C++.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(Start, TheAngleConstantsAreTheSinglePrecisionCosines)
{
    EXPECT_EQ(bitsOf(kCos120), bitsOf(-0.50000026f));
    EXPECT_EQ(bitsOf(kCos30), bitsOf(0.86602528f));
    // Exactly -0.5 can be held in a float, so tidying the constant to it would change the bits.
    EXPECT_NE(kCos120, -0.5f);
}

TEST(Start, TheRowsAreHandedToTheEngineInTheTablesOrder)
{
    const auto rows = MotionKit2Classes();
    const auto& started = motionkit_test::startedNames();
    ASSERT_EQ(started.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(started[i], rows[i].name);
    // The loop follows the table wherever it goes; this literal list fails when the table itself
    // is reordered.
    EXPECT_EQ(started, std::vector<std::string>({"PhyBody", "MovControl", "HitBoxMgr", "HitBoxRec", "HitBody",
                                                 "Physics", "modelpose", "PhysVaCollisionSys"}));
}
} // namespace
