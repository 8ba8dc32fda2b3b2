// The interval timer on the fake clock, and the facing matrix.
#include <gtest/gtest.h>

#include "facing.h"
#include "winheadless.h"
#include "wintimer.h"

namespace
{
using V = D3DXVECTOR3;

TEST(CWinTimer, CountsMillisecondsBetweenCallsOnTheFakeClock)
{
    platform_win::UseFakeClock(50000);
    NPhysUtil::CWinTimer timer;
    EXPECT_DOUBLE_EQ(timer.msPerCount, 0.001);
    // -1 marks that no reading has been taken, so the first getElapsed answers 0 instead of
    // counting from the clock's start at 50000.
    EXPECT_EQ(timer.lastCount, -1);
    EXPECT_EQ(timer.getElapsed(), 0.0f);
    platform_win::AdvanceClock(16);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 16.0f);
    EXPECT_EQ(timer.getElapsed(), 0.0f); // the clock has not moved since
    platform_win::AdvanceClock(1000);
    EXPECT_FLOAT_EQ(timer.getElapsed(), 1000.0f);
    // A failed EXPECT does not leave the test, so the real clock is restored for later tests even
    // then.
    platform_win::UseRealClock();
}

TEST(FacingMatrix, TheLocalXAxisPointsAtTheTarget)
{
    const V origin(3, 4, 5);
    struct Case
    {
        const char* what;
        V towards;
        // With D3DX row vectors the first row is where local x ends up. It is a unit vector
        // whatever the target's distance: (2, 0, 0) gives (1, 0, 0).
        V firstRow;
    };
    const Case cases[] = {
        {"+z", V(0, 0, 1), V(0, 0, 1)},
        {"-x, the half-turn branch", V(-1, 0, 0), V(-1, 0, 0)},
        {"+x", V(2, 0, 0), V(1, 0, 0)},
        {"up and back", V(-1, 1, 0), V(-0.70710678f, 0.70710678f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        D3DXMATRIX m;
        FacingMatrix(origin + c.towards, origin, m);
        EXPECT_NEAR(m._11, c.firstRow.x, 1e-5f);
        EXPECT_NEAR(m._12, c.firstRow.y, 1e-5f);
        EXPECT_NEAR(m._13, c.firstRow.z, 1e-5f);
        // Compared exactly, since the origin goes into the translation row without arithmetic that
        // could round it.
        EXPECT_EQ(m._41, origin.x);
        EXPECT_EQ(m._42, origin.y);
        EXPECT_EQ(m._43, origin.z);
        EXPECT_EQ(m._44, 1.0f);
        // A rotation: the rows stay unit length.
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2], 1.0f, 1e-5f);
    }
}
} // namespace
