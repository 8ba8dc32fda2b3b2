// The crafting counters as the pages use them: formulas created by scripts,
// managed, changed and read back through the runtime.
#include <string>

#include "interface/game/synfollow/synfollowdata.h"
#include "scripttree.h"

namespace
{
class SyntheticFormulaTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        run("f = new SyntheticFormula;");
        // Stops the test unless the script's f really is the C++ class, as the last test calls it
        // directly.
        ASSERT_NE(object<SyntheticFormula>("f"), nullptr);
    }
    long per(long id) { return num("return f.GetPerNum(" + std::to_string(id) + ");"); }
    long cur(long id) { return num("return f.GetCurrNum(" + std::to_string(id) + ");"); }
};

TEST_F(SyntheticFormulaTest, ManagedFormulasAccumulateThePerNumberAndOverwriteTheCurrentOne)
{
    // Formula 5 ends with per number 2 + 3 = 5 and current number 1, the 7 being overwritten.
    // Formula 6 shows that a negative per number is kept.
    run("f.ManageSyn(5, 2, 7); f.ManageSyn(5, 3, 1); f.ManageSyn(6, -4, 9);");
    struct Case
    {
        long id, per, cur;
    };
    // Never managed: -1; ids 0 and below: 0 even after a ManageSyn on them.
    run("f.ManageSyn(0, 8, 8); f.ManageSyn(-3, 8, 8);");
    for (const Case& k : {Case{5, 5, 1}, Case{6, -4, 9}, Case{7, -1, -1}, Case{0, 0, 0}, Case{-3, 0, 0}})
    {
        EXPECT_EQ(per(k.id), k.per) << k.id;
        EXPECT_EQ(cur(k.id), k.cur) << k.id;
    }
}

TEST_F(SyntheticFormulaTest, ChangingTheCurrentNumberNeverCreatesAFormula)
{
    // Id 9 is unknown here, so the change is dropped and both reads give -1. Once managed, its
    // current number goes from 1 to 4 while the per number stays 2.
    run("f.ChgCurNum(9, 4); f.ChgCurNum(0, 4);");
    EXPECT_EQ(cur(9), -1);
    EXPECT_EQ(per(9), -1);
    run("f.ManageSyn(9, 2, 1); f.ChgCurNum(9, 4);");
    EXPECT_EQ(cur(9), 4);
    EXPECT_EQ(per(9), 2);
}

TEST_F(SyntheticFormulaTest, ClearingForgetsEveryFormula)
{
    run("f.ManageSyn(1, 1, 1); f.ManageSyn(2, 2, 2); f.ClearMap();");
    for (long id : {1L, 2L})
    {
        EXPECT_EQ(per(id), -1) << id;
        EXPECT_EQ(cur(id), -1) << id;
    }
    // The object goes on after a clear.
    run("f.ManageSyn(2, 3, 4);");
    // 3 rather than 2 + 3 = 5: the sum from before the clear is gone.
    EXPECT_EQ(per(2), 3);
}

TEST_F(SyntheticFormulaTest, TooFewArgumentsFailAndChangeNothing)
{
    SyntheticFormula* f = object<SyntheticFormula>("f");
    run("f.ManageSyn(3, 1, 1);");
    struct Case
    {
        const char* member;
        script::ARGS args;
    };
    // Each list is one argument short or more: ManageSyn gets two of three, ChgCurNum one of two,
    // the getters no id.
    const Case cases[] = {
        {"ManageSyn", script::ARGS(3L, 5L)}, {"ChgCurNum", script::ARGS(3L)},
        {"GetPerNum", script::ARGS()},       {"GetCurrNum", script::ARGS()},
    };
    for (const Case& k : cases)
        EXPECT_TRUE(f->fun(k.member, k.args).isError()) << k.member;
    // Had the short ManageSyn call been applied, the per number would be 1 + 5 = 6.
    EXPECT_EQ(f->GetPerNum(3), 1);
    EXPECT_EQ(f->GetCurrNum(3), 1);
    // ClearMap needs no arguments, so an empty list succeeds and formula 3 is forgotten.
    EXPECT_FALSE(f->fun("ClearMap", script::ARGS()).isError());
    EXPECT_EQ(f->GetPerNum(3), -1);
}
} // namespace
