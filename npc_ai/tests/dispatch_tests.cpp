// Faults the brain's member fuzz target found, kept as tests: each runs the
// input from gml on a bound brain.
#include <gtest/gtest.h>

#include <string>

#include "brain/newai4.h"
#include "npcscript.h"

namespace
{
class Dispatch : public NpcScript
{
protected:
    void TearDown() override
    {
        Run("ai = null; p = null;");
        NpcScript::TearDown();
    }
};

TEST_F(Dispatch, WeightsAtTheLimitsOfTheirNumbersAddWithoutOverflow)
{
    Run("p = new AIProxy; ai = new AI;");
    NewAI4* ai = Var<NewAI4>("ai");
    CAIProxy* p = Var<CAIProxy>("p");
    ASSERT_TRUE(ai && p);
    ASSERT_TRUE(ai->SetAIProxy(p));
    for (int i = 0; i < 20; ++i)
    {
        Run("_a = ai.ProbRet(9223372036854775807, 1, 12451847, 2);"
            "_b = ai.ProbRetMax(2147483647, 11, 2147483647, 21);");
        const std::string a = Text("_a"), b = Text("_b");
        EXPECT_TRUE(a == "1" || a == "2") << a;
        EXPECT_TRUE(b == "1" || b == "2") << b;
    }
}
} // namespace
