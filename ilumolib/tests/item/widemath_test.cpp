// Script texts read as numbers: the short form read in line gives what
// strtoll gives, clamped to int, for every shape of text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "item/widemath.h"

namespace
{
TEST(ReadInt, EveryShapeOfTextReadsAsStrtollClampedToInt)
{
    const char* const texts[] = {// short forms
                                 "0", "5", "-5", "+5", "-0", "007", "12abc", "7 ", "1.5", "5%", "-12px",
                                 // nine digits and beyond, up to and past int's ends
                                 "123456789", "-123456789", "999999999", "1000000000", "00000000012",
                                 "2147483647", "2147483648", "-2147483648", "-2147483649",
                                 "99999999999999999999", "-99999999999999999999",
                                 // no digits where the short form looks
                                 " 7", "\t-3", "", "-", "+", "--1", "+-1", "abc", "0x10", "\xb0\xa1"};
    for (const char* t : texts)
    {
        const long long wide = std::strtoll(t, nullptr, 10);
        const int want = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : static_cast<int>(wide);
        EXPECT_EQ(lumo_wide::readInt(t), want) << '"' << t << '"';
    }
    EXPECT_EQ(lumo_wide::readInt(nullptr), 0);
}
} // namespace
