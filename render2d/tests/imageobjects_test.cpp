// The process-wide table of engine image objects by handle.
#include <gtest/gtest.h>

#include "uiimageobjects.h"
#include "xservice.h"

namespace
{
// Only the address matters to the table.
UITexture* fake(int n)
{
    // Different n give different non-null pointers, such as 0x2000 for fake(2), with no object
    // behind them, so they may be compared but must not be dereferenced.
    return reinterpret_cast<UITexture*>(static_cast<uintptr_t>(0x1000 * n));
}
} // namespace

TEST(UIImageObjects, HandlesNameTheirObjectsUntilRemovedAndUnknownNumbersFindNothing)
{
    // The table is shared by the process and may already hold entries, so the test compares
    // handles with one another instead of expecting fixed numbers, and removes b and c at the end.
    UIImageObjects& table = UIImageObjects::instance();
    const int a = table.add(fake(1));
    const int b = table.add(fake(2));
    EXPECT_GT(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(table.add(nullptr), 0);
    EXPECT_EQ(table.find(a), fake(1));
    EXPECT_EQ(table.find(b), fake(2));
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.find(-a), nullptr);
    EXPECT_EQ(table.find(b + 1000), nullptr);

    EXPECT_TRUE(table.remove(a));
    EXPECT_FALSE(table.remove(a));
    EXPECT_EQ(table.find(a), nullptr);
    // A handle is never handed out again.
    const int c = table.add(fake(1));
    EXPECT_NE(c, a);
    EXPECT_EQ(table.find(b), fake(2));
    table.remove(b);
    table.remove(c);
}

TEST(UIImageObjects, EveryModuleFindsTheOneTablePublishedForTheProcess)
{
    // Taken before the lookup, so the table exists by then.
    UIImageObjects& table = UIImageObjects::instance();
    void* published = xservice::lookup("UIImageObjects", nullptr, nullptr, xservice::OnMissing::ReturnNull);
    EXPECT_EQ(published, &table);
}
