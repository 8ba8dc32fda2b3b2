// Trace lines on standard output: the Windows forms of the formatter, GBK
// shown as UTF-8, "\r\n" as a plain line feed.
#include <gtest/gtest.h>

#include <string>

#include "xtraceprint.h"

TEST(XTracePrint, FormatsWithTheWindowsFormsAndWritesUtf8Lines)
{
    testing::internal::CaptureStdout();
    xtraceprint("reg_instance:%s %I64d\r\n", "ixgraphics", static_cast<long long>(1) << 40);
    // "路径" in GBK is C2 B7 BE B6.
    xtraceprint("shader\xC2\xB7\xBE\xB6:[%s] \n", "a\\b.fx");
    xtraceprint("no line end");
    xtraceprint(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "reg_instance:ixgraphics 1099511627776\n"
                   "shader\xE8\xB7\xAF\xE5\xBE\x84:[a\\b.fx] \n"
                   "no line end");
}
