#include <gtest/gtest.h>

#include <utility>

#include "freemem.h"

namespace
{
// Each block is freed exactly once; the sanitizer build reports a leak or a
// double free as a failure of the test program.
TEST(FreeMem, GuardFreesItsBlockAndMoveHandsItOver)
{
    char* block = new char[32];
    FreeMem first(block);
    FreeMem second(std::move(first));
    EXPECT_EQ(first.getMem(), nullptr);
    EXPECT_EQ(second.getMem(), block);

    FreeMem third(new char[8]);
    third = std::move(second); // frees third's own block, takes the other
    EXPECT_EQ(third.getMem(), block);
    EXPECT_EQ(second.getMem(), nullptr);
}

TEST(FreeMem, SetMemDoesNotFreeThePreviousBlock)
{
    char* kept = new char[16];
    {
        FreeMem guard(kept);
        guard.setMem(nullptr); // hands the block back to the caller
    }
    kept[0] = 'x'; // still ours
    delete[] kept;

    char* a = new char[4];
    char* b = new char[4];
    {
        FreeMem guard(a);
        guard.setMem(b);
        EXPECT_EQ(guard.getMem(), b);
    }
    delete[] a;
}
} // namespace
