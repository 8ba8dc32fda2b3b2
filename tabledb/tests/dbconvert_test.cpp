// Field value conversions: value to text, text to value, equality and the
// select condition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db_test_hooks.h"
#include "dbconvert.h"
#include "dbfieldtype.h"

namespace
{
// The local calendar of these tests: a fixed zone.
struct FixedZone : testing::Environment
{
    // gtest calls this before the first test runs, so dates converted through the local calendar
    // come out the same on a machine set to another zone. tzset() makes the C library read the new
    // TZ.
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Registered while the file's globals are set up, before the tests run. gtest owns and deletes the
// object, so nothing may delete it through this pointer.
testing::Environment* const zone = testing::AddGlobalTestEnvironment(new FixedZone);

std::string unsupported(const char* op, int code)
{
    // For DbSet::DataEqual and code 2 this ends in ":[2]". Tests look for it with find(), so a box
    // may hold more text around it.
    return std::string(op) + ":内部错误：未处理的数据类型:[" + std::to_string(code) + "]";
}

std::string textOf(int type, const void* value)
{
    char buf[64];
    // A known text makes a conversion that writes nothing show up: an unknown code gives back
    // "untouched" instead of stray stack bytes.
    std::strcpy(buf, "untouched");
    GetStrByDataType(buf, sizeof buf, type, value);
    return buf;
}
} // namespace

TEST(GetStrByDataType, WritesEveryTypesText)
{
    int16_t small = -5;
    int32_t integer = 123456;
    float single = 2.5f;
    double dbl = -0.25;
    // In order: year, month, day of week, day, hour, minute, second, milliseconds. So 4 is the
    // weekday and 18 the day; the weekday and the 999 milliseconds do not reach the text.
    DbDateTime when{2009, 6, 4, 18, 15, 3, 25, 999};
    // A boolean is stored in two bytes. 0xFFFF reads as "1" while a plain 1 reads as "0", so being
    // nonzero is not enough to read as true.
    uint16_t yes = 0xFFFF, one = 1;
    uint8_t byte = 200;
    int64_t big = -1234567890123LL;
    struct Case
    {
        int type;
        const void* value;
        std::string text;
    };
    const Case cases[] = {
        {DBTYPE_SMALLINT, &small, "-5"},
        {DBTYPE_INTEGER, &integer, "123456"},
        {DBTYPE_SINGLE, &single, "2.500000"},
        {DBTYPE_DOUBLE, &dbl, "-0.250000"},
        {DBTYPE_DATE, &when, "2009-06-18 15:03:25"},
        {DBTYPE_DBTIMESTAMP, &when, "2009-06-18 15:03:25"},
        {DBTYPE_BOOLEAN, &yes, "1"},
        {DBTYPE_BOOLEAN, &one, "0"},
        {DBTYPE_UNSIGNEDTINYINT, &byte, "200"},
        {DBTYPE_BIGINT, &big, "-1234567890123"},
        {DBTYPE_NUMERIC, &big, "-1234567890123"},
        {DBTYPE_BINARY, "\x01", "二进制数据"},
        {DBTYPE_LONGVARBINARY, "\x01", "二进制数据"},
        {DBTYPE_VARCHAR, "名字", "名字"},
        {DBTYPE_LONGVARWCHAR, "abc", "abc"},
    };
    // An unserved code reports through a message box, so an empty list at the end shows that no
    // case took the error path.
    BoxCapture boxes;
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.type, c.value), c.text) << c.type;
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(GetStrByDataType, CutsAtTheBufferEndAndReportsUnknownCodes)
{
    char buf[4];
    GetStrByDataType(buf, sizeof buf, DBTYPE_VARCHAR, "abcdef");
    EXPECT_STREQ(buf, "abc");

    BoxCapture boxes;
    EXPECT_EQ(textOf(6, "x"), "untouched");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(unsupported("DbSet::GetStrByDataType", 6)), std::string::npos);
}

TEST(GetDataByStr, ReadsEveryTypeItServes)
{
    unsigned char value[64];
    auto as = [&](auto sample)
    {
        decltype(sample) v;
        std::memcpy(&v, value, sizeof v);
        return v;
    };
    EXPECT_EQ(GetDataByStr("-7", DBTYPE_SMALLINT, value), 2);
    EXPECT_EQ(as(int16_t()), -7);
    // Too large for 16 bits: the value wraps to 70000 - 65536 = 4464 and the length is still 2, so
    // the length does not tell a caller about overflow.
    EXPECT_EQ(GetDataByStr("70000", DBTYPE_SMALLINT, value), 2);
    EXPECT_EQ(as(int16_t()), int16_t(70000 - 65536));
    // Text without a number is stored as 0 with the full length, not refused; "12x" below keeps
    // the digits in front.
    EXPECT_EQ(GetDataByStr("abc", DBTYPE_INTEGER, value), 4);
    EXPECT_EQ(as(int32_t()), 0);
    EXPECT_EQ(GetDataByStr("12x", DBTYPE_INTEGER, value), 4);
    EXPECT_EQ(as(int32_t()), 12);
    EXPECT_EQ(GetDataByStr("2.5", DBTYPE_SINGLE, value), 4);
    EXPECT_EQ(as(float()), 2.5f);
    EXPECT_EQ(GetDataByStr("-1e3", DBTYPE_DOUBLE, value), 8);
    EXPECT_EQ(as(double()), -1000.0);
    EXPECT_EQ(GetDataByStr("257", DBTYPE_UNSIGNEDTINYINT, value), 1);
    EXPECT_EQ(as(uint8_t()), 1);
    // This is -(2^53 + 1), which a double cannot hold; a conversion that went through a double
    // would change the last digit.
    EXPECT_EQ(GetDataByStr("-9007199254740993", DBTYPE_BIGINT, value), 8);
    EXPECT_EQ(as(int64_t()), -9007199254740993LL);
    EXPECT_EQ(GetDataByStr("42", DBTYPE_NUMERIC, value), 8);
    EXPECT_EQ(as(int64_t()), 42);
    // For texts the length counts the NUL: "ab" is 3 and the empty text is 1, so 0 stays free to
    // mean refusal.
    EXPECT_EQ(GetDataByStr("ab", DBTYPE_VARCHAR, value), 3);
    EXPECT_EQ(std::memcmp(value, "ab", 3), 0);
    EXPECT_EQ(GetDataByStr("", DBTYPE_CHAR, value), 1);
}

TEST(GetDataByStr, DatesFollowTheLocalCalendar)
{
    DbDateTime t{};
    ASSERT_EQ(GetDataByStr("2009-6-18 15:33:25", DBTYPE_DBTIMESTAMP, &t), 16);
    EXPECT_EQ(t.wYear, 2009);
    EXPECT_EQ(t.wMonth, 6);
    EXPECT_EQ(t.wDay, 18);
    EXPECT_EQ(t.wHour, 15);
    EXPECT_EQ(t.wMinute, 33);
    EXPECT_EQ(t.wSecond, 25);
    EXPECT_EQ(t.wDayOfWeek, 4); // a Thursday
    EXPECT_EQ(t.wMilliseconds, 0);

    // Day 30 passes the range check and is then carried over: February 2009 has 28 days, so the
    // date becomes March 2, a Monday, with the weekday worked out from the new date.
    ASSERT_EQ(GetDataByStr("2009-2-30 0:0:0", DBTYPE_DATE, &t), 16);
    EXPECT_EQ(t.wYear, 2009);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 2);
    EXPECT_EQ(t.wDayOfWeek, 1);

    // Parts that cannot be read count as 0.
    ASSERT_EQ(GetDataByStr("2010-1-5", DBTYPE_DATE, &t), 16);
    EXPECT_EQ(t.wDay, 5);
    EXPECT_EQ(t.wHour, 0);
}

TEST(GetDataByStr, RefusesDatePartsOutOfRangeAndUnservedCodes)
{
    // Each entry has one part just outside its range, apart from "abc", whose parts read as 0.
    const char* const dates[] = {
        "1899-12-31 0:0:0", "2009-0-1 0:0:0",  "2009-13-1 0:0:0", "2009-1-0 0:0:0",  "2009-1-32 0:0:0",
        "2009-1-1 24:0:0",  "2009-1-1 0:60:0", "2009-1-1 0:0:60", "2009-1-1 -1:0:0", "abc",
    };
    for (const char* date : dates)
    {
        unsigned char value[16];
        // The fill shows that a refusal leaves the target alone: one changed byte of the sixteen
        // fails the test.
        std::memset(value, 0xAB, sizeof value);
        EXPECT_EQ(GetDataByStr(date, DBTYPE_DATE, value), 0) << date;
        for (unsigned char b : value)
            ASSERT_EQ(b, 0xAB) << date << ": something was written";
    }

    BoxCapture boxes;
    // The first five codes are in the field type table, yet this conversion does not serve them; 6
    // and 0 are not in the table. One box per code gives the 7 below.
    for (int code : {11, 203, 128, 204, 205, 6, 0})
    {
        unsigned char value[16];
        std::memset(value, 0xAB, sizeof value);
        EXPECT_EQ(GetDataByStr("1", code, value), 0) << code;
        EXPECT_EQ(value[0], 0xAB) << code;
    }
    ASSERT_EQ(boxes.boxes.size(), 7u);
    EXPECT_NE(boxes.boxes[0].text.find(unsupported("DbSet::GetDataByStr", 11)), std::string::npos);
}

TEST(DataEqual, ComparesByTheTypesRule)
{
    int32_t i1 = 5, i2 = 5, i3 = 6;
    int64_t b1 = 1LL << 40, b2 = 1LL << 40, b3 = (1LL << 40) + 1;
    struct Case
    {
        int type;
        const void* a;
        const void* b;
        uint16_t lengthA;
        bool equal;
    };
    // For texts the given length must fit the second text with its NUL: "ab" against "ab" is equal
    // with 3 and different with 4.
    const Case cases[] = {
        {DBTYPE_INTEGER, &i1, &i2, 4, true},    {DBTYPE_INTEGER, &i1, &i3, 4, false},
        {DBTYPE_BIGINT, &b1, &b2, 8, true},     {DBTYPE_NUMERIC, &b1, &b3, 8, false},
        {DBTYPE_VARCHAR, "ab", "ab", 3, true},  {DBTYPE_VARCHAR, "ab", "ab", 4, false},
        {DBTYPE_CHAR, "ab", "aB", 3, false}, // case counts
        {DBTYPE_LONGVARWCHAR, "", "", 1, true}, {DBTYPE_VARWCHAR, "abc", "ab", 3, false},
    };
    BoxCapture boxes;
    for (const Case& c : cases)
        EXPECT_EQ(DataEqual(c.type, c.a, c.b, c.lengthA), c.equal) << c.type << " " << c.lengthA;
    EXPECT_TRUE(boxes.boxes.empty());

    // A small integer has no comparison rule, so even a value compared with itself is unequal and
    // raises a box.
    int16_t s = 1;
    EXPECT_FALSE(DataEqual(DBTYPE_SMALLINT, &s, &s, 2));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(unsupported("DbSet::DataEqual", 2)), std::string::npos);
}

TEST(GetSelect, WritesTheConditionOfEveryTypeItServes)
{
    int16_t small = -3;
    int32_t integer = 77;
    float single = 0.5f;
    uint16_t yes = 0xFFFF;
    uint8_t byte = 9;
    int64_t big = 1LL << 40;
    struct Case
    {
        int type;
        const void* value;
        std::string condition;
    };
    // Quotes inside a text are doubled and a pair is put around it: two quotes become four, six
    // with the outer pair.
    const Case cases[] = {
        {DBTYPE_SMALLINT, &small, "k=-3"},
        {DBTYPE_INTEGER, &integer, "k=77"},
        {DBTYPE_SINGLE, &single, "k=0.500000"},
        {DBTYPE_BOOLEAN, &yes, "k=255"},
        {DBTYPE_UNSIGNEDTINYINT, &byte, "k=9"},
        {DBTYPE_BIGINT, &big, "k=1099511627776"},
        {DBTYPE_VARCHAR, "O'Neil", "k='O''Neil'"},
        {DBTYPE_CHAR, "''", "k=''''''"},
        {DBTYPE_VARWCHAR, "", "k=''"},
    };
    for (const Case& c : cases)
    {
        char buf[256] = "untouched";
        EXPECT_TRUE(GetSelect(buf, sizeof buf, "k", c.value, c.type)) << c.type;
        EXPECT_EQ(std::string(buf), c.condition) << c.type;
    }
}

TEST(GetSelect, RefusesWhatDoesNotFitAndTypesItDoesNotServe)
{
    // "k='abc'" needs 8 bytes with its NUL: one fewer is refused, never cut.
    char buf[16];
    std::strcpy(buf, "untouched");
    EXPECT_FALSE(GetSelect(buf, 7, "k", "abc", DBTYPE_VARCHAR));
    EXPECT_STREQ(buf, "untouched");
    EXPECT_TRUE(GetSelect(buf, 8, "k", "abc", DBTYPE_VARCHAR));
    EXPECT_STREQ(buf, "k='abc'");

    BoxCapture boxes;
    DbDateTime when{2009, 6, 4, 18, 15, 3, 25, 0};
    for (int code : {7, 135, 203, 128})
    {
        std::strcpy(buf, "untouched");
        EXPECT_FALSE(GetSelect(buf, sizeof buf, "k", &when, code)) << code;
        EXPECT_STREQ(buf, "untouched") << code;
    }
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_NE(boxes.boxes[0].text.find(unsupported("SqlDbRowDriver::GetSelect", 7)), std::string::npos);
}
