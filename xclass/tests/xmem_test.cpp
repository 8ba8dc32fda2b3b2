/*
 * Appends values of several widths to a growing byte buffer and checks the exact bytes, the sizes
 * and what resizing leaves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "xmem.h"

namespace
{
TEST(XMem, AppendsBytesTextsAndValuesInMemoryOrder)
{
    xmem buf(__FILE__, __LINE__, "XMem test", 0, 64);
    EXPECT_EQ(buf.getref(), 0);
    EXPECT_TRUE(buf.isEmpty());
    buf.append("ab", 2);
    buf.append("文字"); // without the terminator
    buf.addByte(0xFE);
    buf.addShort(0x1234);
    buf.addInt(0xA1B2C3D4u);
    // The two characters are four bytes in GBK, and numbers go in low byte first, so 0x1234
    // becomes 34 12. That makes 2 + 4 + 1 + 2 + 4 = 13 bytes.
    const unsigned char expected[] = {'a',  'b',  0xCE, 0xC4, 0xD7, 0xD6, 0xFE,
                                      0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1};
    ASSERT_EQ(buf.size(), sizeof expected);
    EXPECT_EQ(0, std::memcmp(buf.getBuf(), expected, sizeof expected));
    EXPECT_EQ(buf.getBuf(2, 0), buf.getBuf() + 2);
}

TEST(XMem, GrowsPastItsStepAndEmpties)
{
    xmem buf(__FILE__, __LINE__, "XMem test", 16, 16);
    // 1000 values of 4 bytes need 4000, far beyond the initial 16, and the last one starts at
    // 3996.
    for (int i = 0; i < 1000; ++i)
        buf.addInt(uint32_t(i));
    ASSERT_EQ(buf.getSize(), 4000u);
    uint32_t last;
    std::memcpy(&last, buf.getBuf(3996, 4), 4);
    EXPECT_EQ(last, 999u);
    EXPECT_TRUE(buf.setSize(0));
    EXPECT_TRUE(buf.isEmpty());
    buf.addByte(1);
    EXPECT_EQ(buf.size(), 1u);
    EXPECT_TRUE(buf.setSize(10)); // bytes gained read as 0
    EXPECT_EQ(buf.getBuf()[9], 0);
}
} // namespace
