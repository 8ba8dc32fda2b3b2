// The shared helper functions: splitting, paths beside the program, the
// escaped text form on hostile inputs, number bases, the accumulator, the
// time stamp's one-second hold, the calendar rules on fixed dates, the log
// file and the bounded formatter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "item.h"
#include "keeping_probe.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "system.h"
#include "toolset.h"
#include "toolsettime.h"

struct ToolsetTestAccess
{
    static char chr(char c, int decode) { return Toolset::_getEncodeChr_ex(c, decode); }
    static void sacl(int& acc, char op, int operand) { Toolset::SaclOne(acc, op, operand); }
};

namespace
{
using XString = qfx_singlebyte::XString;

std::string encode(const std::string& text, std::string out = "")
{
    const char* r = Toolset::toEncode_ex(text.c_str(), out);
    return r ? std::string(out) : std::string("<null>");
}

std::string decode(const std::string& text)
{
    std::string out;
    const char* r = Toolset::unEncode_ex(text.c_str(), out);
    return r ? out : std::string("<null>");
}

// The program's folder in the system's form, as GetModePath should give it.
std::string programFolder()
{
    std::string gbk;
    EXPECT_TRUE(qfx::disk::FromDiskForm(qfxGetProgramPath(), gbk));
    return gbk.substr(0, gbk.find_last_of('/'));
}

TEST(ToolsetSplit, CommandAndParameterAtTheFirstSeparator)
{
    struct Case
    {
        const char* text;
        bool found;
        const char* command;
        const char* param;
    } cases[] = {
        {"go:north", true, "go", "north"}, {":north", true, "", "north"},      {"go:", true, "go", ""},
        {"a:b:c", true, "a", "b:c"},       {"nothing", false, "keep", "keep"}, {"", false, "keep", "keep"},
    };
    for (const Case& c : cases)
    {
        XString command("keep"), param("keep");
        EXPECT_EQ(Toolset::StrToComAndParam(XString(c.text), command, param, Toolset::SPL_DT), c.found)
            << c.text;
        EXPECT_STREQ(command, c.command) << c.text;
        EXPECT_STREQ(param, c.param) << c.text;
    }
}

TEST(ToolsetPaths, ModeAndIniPaths)
{
    const std::string folder = programFolder();
    XString out;
    EXPECT_EQ(std::string(Toolset::GetModePath(out, nullptr)), folder);
    EXPECT_EQ(std::string(Toolset::GetModePath(out, "a.txt")), folder + "\\a.txt");

    EXPECT_TRUE(Toolset::GetIniPath("DB.ini", out));
    EXPECT_EQ(std::string(out), folder + "\\DB.ini");
    EXPECT_TRUE(Toolset::GetIniPath("C:\\game\\DB.ini", out));
    EXPECT_STREQ(out, "C:\\game\\DB.ini");
    EXPECT_TRUE(Toolset::GetIniPath("/etc/game/DB.ini", out));
    EXPECT_STREQ(out, "/etc/game/DB.ini");

    out = "unchanged";
    EXPECT_FALSE(Toolset::GetIniPath("DB.INI", out)); // the test is case-sensitive
    EXPECT_FALSE(Toolset::GetIniPath("readme.txt", out));
    EXPECT_FALSE(keepingprobe::traced("Toolset::GetIniPath is err"));
    EXPECT_FALSE(Toolset::GetIniPath(nullptr, out));
    EXPECT_TRUE(keepingprobe::traced("Toolset::GetIniPath is err so param is null!"));
    EXPECT_STREQ(out, "unchanged");
}

TEST(ToolsetNames, DatabaseNamesAndNumbers)
{
    XString out;
    Toolset::GetDDBName(out);
    EXPECT_STREQ(out, "KestrinDB");
    EXPECT_EQ(Toolset::GetDDBNum(), 1);
    EXPECT_EQ(Toolset::GetUserDDBIndex(12345), 0);
    EXPECT_EQ(Toolset::GetUserDDBName(7u), Toolset::DDBName);
    EXPECT_STREQ(Toolset::GetUserDDBName(7u), "KestrinDB");
    EXPECT_STREQ(Toolset::GetUserDDBName(out, 7u), "KestrinDB");

    EXPECT_STREQ(Toolset::_ITOA_(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(Toolset::_ITOA_(42), Toolset::NUMTOCHRBUF);
    EXPECT_STREQ(Toolset::NUMTOCHRBUF, "42");
    EXPECT_EQ(Toolset::ToGameFun(nullptr, "a", "b", "c"), 1);
}

TEST(ToolsetFlags, BitsReadAndSet)
{
    EXPECT_EQ(Toolset::GetDtInitSta(0x5, 0), 1);
    EXPECT_EQ(Toolset::GetDtInitSta(0x5, 1), 0);
    EXPECT_EQ(Toolset::GetDtInitSta(-2147483647 - 1, 31), 1);
    EXPECT_EQ(Toolset::SetDtInitSta(0x5, 1), 0x7);
    EXPECT_EQ(Toolset::SetDtInitSta(0, 31), -2147483647 - 1);
    // Bit numbers outside 0..31 change and read nothing.
    EXPECT_EQ(Toolset::GetDtInitSta(-1, 32), 0);
    EXPECT_EQ(Toolset::SetDtInitSta(0x5, -1), 0x5);
}

// Encoding and decoding: each case's encoded form, and the decoded text
// that must equal the input.
TEST(ToolsetEscape, EncodedForms)
{
    struct Case
    {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"plain", "plain"},
        {" ", " %B"},
        {"a b", " a%Bb"},
        {"?/\\'\"<>%(){}", " %A%C%D%E%F%G%H%I%J%K%L%M"},
        {"100%", " 100%I"},
        // A double-byte character whose trail byte is a backslash: the lead
        // byte is escaped as itself, the trail byte by its letter.
        {"\xD5\x5C", " %\xD5%D"},
        {"\xB0\xA1", "\xB0\xA1"},
        {"x\xB0\xA1 ", " x\xB0\xA1%B"},
        {"\xB0\x7B"
         "a",
         " %\xB0%La"},
        {"end\x81", "end\x81"}, // a lone lead byte at the end stays
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(encode(c.text), c.encoded) << c.text;
        EXPECT_EQ(decode(encode(c.text)), c.text) << c.text;
    }
}

TEST(ToolsetEscape, NullEmptyAndAppending)
{
    std::string out = "kept";
    EXPECT_EQ(Toolset::toEncode_ex(nullptr, out), nullptr);
    EXPECT_EQ(Toolset::toEncode_ex("", out), nullptr);
    EXPECT_EQ(Toolset::unEncode_ex(nullptr, out), nullptr);
    EXPECT_EQ(out, "kept");
    // The encoded text is appended, and the marking space goes before the
    // whole of out.
    EXPECT_EQ(encode("a b", "pre:"), " pre:a%Bb");
    EXPECT_EQ(encode("ab", "pre:"), "pre:ab");
}

TEST(ToolsetEscape, DecodingHostileText)
{
    struct Case
    {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"no space%B", "no space%B"}, // not marked: copied as it is
        {" just text", "just text"},
        {" ", ""},
        {" a%", "a"},                      // a '%' at the end ends the walk
        {" a%Zb", std::string("a\0b", 3)}, // not a code letter: a zero byte
        {" a%%Bb", std::string("a\0Bb", 4)},
        {" %\xC4", "\xC4"},    // an escaped lead byte alone
        {" \xC4", "\xC4"},     // a lone lead byte at the end is kept
        {" \xC4%B", "\xC4%B"}, // a pair is copied whole, its trail byte too
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.text), c.decoded) << c.text;
    // A text that is not marked replaces out; a marked one is appended.
    std::string out = "old";
    Toolset::unEncode_ex("new", out);
    EXPECT_EQ(out, "new");
    Toolset::unEncode_ex(" %B", out);
    EXPECT_EQ(out, "new ");
}

TEST(ToolsetEscape, EveryByteSequenceComesBack)
{
    // Every pair of bytes, and each byte between two double-byte characters:
    // the decoded form of the encoded form is the text again.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b)
        {
            const std::string text{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(decode(encode(text)), text) << a << " " << b;
            const std::string framed = "\xB0" + text + "\xB0\xA1";
            ASSERT_EQ(decode(encode(framed)), framed) << a << " " << b;
        }
}

TEST(ToolsetEscape, CharacterTables)
{
    EXPECT_EQ(ToolsetTestAccess::chr('?', 0), 'A');
    EXPECT_EQ(ToolsetTestAccess::chr('}', 0), 'M');
    EXPECT_EQ(ToolsetTestAccess::chr('M', 1), '}');
    EXPECT_EQ(ToolsetTestAccess::chr('a', 0), 0);
    EXPECT_EQ(ToolsetTestAccess::chr('N', 1), 0);
    EXPECT_EQ(ToolsetTestAccess::chr('\xB0', 0), '\xB0'); // lead bytes pass
    EXPECT_EQ(ToolsetTestAccess::chr('\xB0', 1), '\xB0');
}

TEST(ToolsetNumbers, BaseConversions)
{
    EXPECT_STREQ(Toolset::NumTrans(10, 16), "F");
    EXPECT_STREQ(Toolset::NumTrans(0, 16), "");
    EXPECT_STREQ(Toolset::NumTrans("F", 16, 10), "10");
    EXPECT_STREQ(Toolset::NumTrans("", 16, 10), "0");
    EXPECT_STREQ(Toolset::NumTrans(-123, 10), "-123");
    EXPECT_STREQ(Toolset::NumTrans("abc", 0, 16), "abc");
    EXPECT_STREQ(Toolset::NumTrans("abc", 7, 7), "abc");
    EXPECT_STREQ(Toolset::NumTrans(nullptr, 10, 16), "");
    // Least significant digit first: 300 in base 16 is 12C, written C,2,1
    // as the characters 72, 62, 61.
    EXPECT_STREQ(Toolset::NumTrans(300, 16), "H>=");
    EXPECT_STREQ(Toolset::NumTrans("H>=", 16, 10), "300");
    // Round trips through several bases.
    for (int value : {1, 2, 59, 60, 61, 1000, 65535, 2147483647})
        for (uint8_t base : {2, 3, 8, 16, 36, 60, 67})
        {
            const XString there = Toolset::NumTrans(value, base);
            EXPECT_STREQ(Toolset::NumTrans(there, base, 10), std::to_string(value).c_str())
                << value << " " << +base;
        }
    // Hostile digit strings: far too long for 64 bits, or a base of 1.
    EXPECT_STREQ(Toolset::NumTrans(std::string(200, '~').c_str(), 67, 10), "9223372036854775807");
    EXPECT_STREQ(Toolset::NumTrans("99999999999999999999999", 10, 10), "99999999999999999999999");
    EXPECT_STREQ(Toolset::NumTrans("99999999999999999999999", 10, 16).GetLength() > 0 ? "ok" : "empty", "ok");
    EXPECT_STREQ(Toolset::NumTrans(5, 1), "");
}

TEST(ToolsetNumbers, AccumulatorOperators)
{
    struct Case
    {
        int acc;
        char op;
        int operand;
        int result;
    } cases[] = {
        {6, '*', 7, 42},
        {6, '+', 7, 13},
        {6, '-', 7, -1},
        {7, '/', 2, 3},
        {7, '=', 2, 2},
        {1, '<', 2, 1},
        {2, '<', 2, 0},
        {3, '>', 2, 1},
        {2, '>', 2, 0},
        {2, 'y', 2, 1},
        {3, 'y', 2, 0},
        {2, '{', 2, 1},
        {1, '{', 2, 0},
        {0, '?', 0, 0},
        {0, '?', 5, 1},
        {3, 'L', 0, 0},
        {3, 'L', 4, 1},
        {9, '#', 4, 9},
        {9, '\0', 4, 9},
        // Overflow wraps and a division by zero leaves the accumulator.
        {2147483647, '+', 1, -2147483647 - 1},
        {9, '/', 0, 9},
        {-2147483647 - 1, '/', -1, -2147483647 - 1},
    };
    for (const Case& c : cases)
    {
        int acc = c.acc;
        ToolsetTestAccess::sacl(acc, c.op, c.operand);
        EXPECT_EQ(acc, c.result) << c.acc << " " << c.op << " " << c.operand;
    }
}

int64_t g_now = 0;
int64_t fakeClock()
{
    return g_now;
}

TEST(ToolsetTime, StampHeldForOneSecond)
{
    xsetClockSource(fakeClock);
    g_now = 5000;
    Toolset::m_t8TmStampLast = 0;
    const uint32_t first = Toolset::GetTimeStamp();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(Toolset::m_t8TmStampLast, 5000);
    // A marker in the stored stamp shows whether the next call recomputes.
    Toolset::m_dwTmStampBuf = 1;
    g_now = 5999;
    EXPECT_EQ(Toolset::GetTimeStamp(), 1u);
    g_now = 6000;
    EXPECT_NE(Toolset::GetTimeStamp(), 1u);
    EXPECT_EQ(Toolset::m_t8TmStampLast, 6000);
    // A clock that went back is also more than nothing behind.
    Toolset::m_dwTmStampBuf = 1;
    g_now = 5500;
    EXPECT_EQ(Toolset::GetTimeStamp(), 1u);
    xsetClockSource(nullptr);
    Toolset::m_t8TmStampLast = 0;
}

std::tm at(int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return t;
}

TEST(ToolsetTime, StampDigits)
{
    EXPECT_EQ(toolsettime::StampOf(at(2011, 2, 10, 14, 35)), 1102101435u);
    EXPECT_EQ(toolsettime::StampOf(at(2000, 1, 1, 0, 0)), 1010000u);
    EXPECT_EQ(toolsettime::StampOf(at(2042, 12, 31, 23, 59)), 4212312359u);
    // From 2043 the value no longer fits and wraps.
    EXPECT_EQ(toolsettime::StampOf(at(2043, 1, 1, 0, 0)), static_cast<uint32_t>(4301010000ull));
}

TEST(ToolsetTime, WeeksAndHoursSince1990)
{
    struct Case
    {
        std::tm when;
        int week;
        int timeOfDay;
        int hours;
        int minute;
    } cases[] = {
        {at(1990, 1, 1, 0, 0), 1, 0, 0, 0},
        {at(1990, 1, 7, 23, 59), 7, 2359, 6 * 24 + 23, 59},
        {at(1990, 1, 8, 0, 1), 11, 1, 7 * 24, 1},
        {at(2011, 2, 10, 14, 35), 11014, 1435, 185054, 35},
    };
    for (const Case& c : cases)
    {
        const int32_t m = toolsettime::MinutesSince1990(c.when);
        int tod = -1, minute = -1;
        EXPECT_EQ(toolsettime::WeekNumOf(m, tod), c.week);
        EXPECT_EQ(tod, c.timeOfDay);
        EXPECT_EQ(toolsettime::PastHoursOf(m, minute), c.hours);
        EXPECT_EQ(minute, c.minute);
    }
    // The live forms agree with the calendar now.
    std::tm now{};
    ASSERT_TRUE(toolsettime::LocalNow(now));
    const unsigned week = Toolset::GetWeek();
    EXPECT_GE(week, 1u);
    EXPECT_LE(week, 7u);
    int tod = -1;
    const int code = Toolset::GetWeekNum(tod);
    EXPECT_GE(code % 10, 1);
    EXPECT_LE(code % 10, 7);
    EXPECT_GE(tod, 0);
    EXPECT_LT(tod, 2400);
}

TEST(ToolsetLog, AppendsLinesBesideTheProgram)
{
    const char name[] = "toolset_log_test.txt";
    XString path;
    Toolset::GetModePath(path, name);
    const std::string disk = qfx::disk::DiskPath(path);
    std::remove(disk.c_str());
    EXPECT_TRUE(Toolset::Log("first", name));
    EXPECT_TRUE(Toolset::Log("second", name));
    std::ifstream in(disk);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first\nsecond\n");
    std::remove(disk.c_str());

    EXPECT_FALSE(Toolset::Log(nullptr, name));
    EXPECT_FALSE(Toolset::Log("x", nullptr));
    EXPECT_FALSE(Toolset::Log("x", "no_such_folder\\x.txt"));
}

TEST(ToolsetFormat, BoundedAndTerminated)
{
    char buf[8];
    std::memset(buf, 'z', sizeof(buf));
    LM2Sprintf(buf, 8, "%s-%I64d", "ab", static_cast<long long>(12));
    EXPECT_STREQ(buf, "ab-12");
    EXPECT_FALSE(keepingprobe::traced("sprintf 目标buffer空间不足"));

    LM2Sprintf(buf, 4, "%d", 123456);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(buf[4], '2'); // nothing written past the size given
    EXPECT_TRUE(keepingprobe::traced("sprintf 目标buffer空间不足"));

    std::memset(buf, 'z', sizeof(buf));
    LM2Sprintf(buf, 1, "x");
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'z');

    LM2Sprintf(buf, 0, "x");
    EXPECT_TRUE(keepingprobe::traced("sprintf的size参数不对:size=0"));
    EXPECT_EQ(buf[0], 0);
}

TEST(ToolsetScript, RunsTextInTheItem)
{
    script::VREFT<Item> item(new Item());
    EXPECT_EQ(Toolset::RunGameScriptFun(item.get(), "return 6 * 7;"), 42);
    EXPECT_EQ(Toolset::RunGameScriptFun(item.get(), "x = 5;"), 0);
    EXPECT_EQ(Toolset::RunGameScriptFun(item.get(), "return x + 1;"), 6);
    EXPECT_EQ(Toolset::RunGameScriptFun(nullptr, "return 1;"), 0);
    EXPECT_EQ(Toolset::RunGameScriptFun(item.get(), nullptr), 0);
}
} // namespace
