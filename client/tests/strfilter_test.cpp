// The three character tests of names, on GBK byte strings.
#include <string>

#include "interface/strfilter/strfilter.h"
#include "interface/strfilter/strtests.h"
#include "widgettest.h"

namespace
{
TEST(StrFilter, TheThreeTestsByTable)
{
    struct Case
    {
        std::string text;
        int test1, test2, test3;
    };
    const Case cases[] = {
        {"", 1, 1, 1},
        {"Abc123", 1, 1, 0},
        {"abcXYZ", 1, 1, 1},
        {"abc_1", 0, 0, 0},
        {"a b", 0, 0, 0},
        // A level-1 ideograph (啊) and two (汉字).
        {"\xB0\xA1", 1, 1, 1},
        {"\xBA\xBA\xD7\xD6", 1, 1, 1},
        // Letters and an ideograph.
        {"ab\xBA\xBA", 1, 1, 0},
        {"\xBA\xBA"
         "1",
         1, 1, 0},
        // A full-width letter (Ａ) and the full-width space.
        {"\xA3\xC1", 0, 1, 0},
        {"\xA1\xA1", 0, 0, 0},
        // A GBK/3 ideograph, and one with a trail byte 0x80.
        {"\x81\x40", 0, 1, 1},
        {"\x81\x80", 0, 1, 1},
        // A GBK/4 ideograph.
        {"\xAA\x40", 0, 1, 1},
        // Trail byte 0xA0.
        {"\xB0\xA0", 1, 0, 1},
        // The last of GB2312's range and just past it.
        {"\xFE\xA0", 1, 0, 1},
        {"\xFE\xA1", 0, 1, 0},
        // Bytes that lead nothing.
        {"\x80"
         "a",
         0, 1, 0},
        {"\xFF"
         "a",
         0, 1, 0},
        // A lone lead byte at the end pairs with the terminating zero.
        {"a\xC0", 1, 1, 0},
        {"a\xA1", 0, 0, 0},
        // The walk ends at the first zero byte.
        {std::string("ab\0_", 4), 1, 1, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::PrintToString(k.text));
        EXPECT_EQ(ksc::strfilter::Test1(k.text), k.test1 == 1);
        EXPECT_EQ(ksc::strfilter::Test2(k.text), k.test2 == 1);
        EXPECT_EQ(ksc::strfilter::Test3(k.text), k.test3 == 1);
    }
}

class StrFilterScript : public widgettest::WidgetTest
{
};

TEST_F(StrFilterScript, TheMethodsAnswerByTheirArguments)
{
    run("f = new CStrFilter;");
    struct Call
    {
        const char* code;
        long result;
    };
    const Call calls[] = {
        {"return f.Filter(\"abc1\");", 1},         {"return f.Filter(\"abc_1\");", 0},
        {"return f.Filter(\"abc\", \"def\");", 0}, {"return f.Filter2(\"\xA1\xA1\");", 0},
        {"return f.Filter2(\"\x81\x40\");", 1},    {"return f.Filter3(\"abc\", 5, 6);", 1},
        {"return f.Filter3(\"ab1\");", 0},         {"return f.Filter3();", 0},
    };
    for (const Call& c : calls)
        EXPECT_EQ(num(c.code), c.result) << c.code;
    // Other counts go to the item's own dispatch, which has no such member.
    auto* f = object<CStrFilter>("f");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->fun("Filter", script::ARGS()).IsCall());
    EXPECT_FALSE(f->fun("Filter2", script::ARGS(1L, 2L)).IsCall());
}
} // namespace
