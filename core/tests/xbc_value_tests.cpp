// XbcValue: kinds, byte view, text form, copying.
#include <gtest/gtest.h>

#include <cstring>

#include "xbcvalue.h"

namespace
{
// Checks XbcValue from outside, through its type code, the size and pointer of its byte view, and
// its text form. The size describes that view: a text counts its terminator, and a code without a
// view reports 0. Ownership is tested by comparing pointers, since copies duplicate blocks but
// share texts. Asking for a string view of another kind throws std::bad_cast and leaves the value
// unchanged.
std::string Text(const XbcValue& v)
{
    qfx_singlebyte::XString s = v.format();
    return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}
} // namespace

TEST(XbcValue, KindsSizesAndTextForms)
{
    const uint8_t block[] = {0x01, 0xAB};
    const uint8_t nine[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Text sizes are in bytes with the terminator: "abc" gives 3 + 1 = 4, and u"ab" gives (2 + 1)
    // * 2 = 6.
    struct Case
    {
        XbcValue value;
        uint32_t type;
        uint32_t size;
        const char* text;
    } cases[] = {
        {XbcValue(), 2, 4, "0"},
        {XbcValue(int8_t(-1)), 0, 1, "255"}, // printed from four payload bytes, zero-extended
        {XbcValue(int16_t(-2)), 1, 2, "65534"},
        {XbcValue(int32_t(-7)), 2, 4, "-7"},
        {XbcValue(int64_t(-2)), 3, 8, "-2L"},
        {XbcValue(1.5f), 4, 4, "1.500000f"},
        {XbcValue(1.5), 5, 8, "1.500000"},
        {XbcValue("abc"), 6, 4, "abc"},
        {XbcValue(u"ab"), 7, 6, "ab"},
        {XbcValue(block, 2), 8, 2, "01AB"},
        {XbcValue(block, 0), 8, 0, ""},
        {XbcValue::Raw(9, nine), 9, 0, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.value.type(), c.type) << c.text;
        EXPECT_EQ(c.value.size(), c.size) << c.text;
        EXPECT_EQ(Text(c.value), c.text);
    }
}

TEST(XbcValue, ChineseTextFormsAsGbk)
{
    XbcValue wide(u"模型");
    EXPECT_EQ(wide.size(), 6u);
    EXPECT_EQ(Text(wide), "模型"); // the literal is GBK in this build
    EXPECT_EQ(Text(XbcValue("模型")), "模型");
}

TEST(XbcValue, LargeDoublesFormatWhole)
{
    // 1e300 has 301 digits before the point, followed by the point and six decimals, so the text
    // must not be cut to a small fixed buffer.
    EXPECT_EQ(Text(XbcValue(1e300)).size(), 301u + 7u);
}

TEST(XbcValue, ReadCopiesAtMostTheByteView)
{
    XbcValue s("abc");
    char buf[10];
    // The filler shows where the copy stops: four bytes are written and the fifth is still 'x'.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(s.read(buf, 10), 4u);
    EXPECT_EQ(std::memcmp(buf, "abc\0x", 5), 0); // the terminator is part of it
    std::memset(buf, 'x', sizeof buf);
    // A short read is cut at two bytes, and no terminator is added.
    EXPECT_EQ(s.read(buf, 2), 2u);
    EXPECT_EQ(buf[2], 'x');

    const uint8_t nine[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(XbcValue::Raw(9, nine).read(buf, 10), 0u);

    char16_t wbuf[4] = {};
    EXPECT_EQ(XbcValue(u"ab").read(wbuf, sizeof wbuf), 6u);
    EXPECT_EQ(std::u16string(wbuf), u"ab");

    int32_t n = 0;
    // Eight bytes are requested for a 4-byte variable. Only the value's own four are copied, so
    // nothing after n is written.
    EXPECT_EQ(XbcValue(int32_t(0x01020304)).read(&n, 8), 4u);
    EXPECT_EQ(n, 0x01020304);
}

TEST(XbcValue, CopiesOwnBlocksAndShareTexts)
{
    const uint8_t bytes[] = {1, 2, 3};
    XbcValue block(bytes, 3);
    XbcValue blockCopy(block);
    EXPECT_NE(block.ptr(), blockCopy.ptr());
    EXPECT_EQ(std::memcmp(block.ptr(), blockCopy.ptr(), 3), 0);

    XbcValue text("shared");
    XbcValue textCopy(text);
    EXPECT_EQ(text.ptr(), textCopy.ptr());

    XbcValue assigned;
    assigned = block;
    EXPECT_NE(assigned.ptr(), block.ptr());
    EXPECT_EQ(assigned.size(), 3u);

    // The move takes the block along and leaves the source as the default int32 kind, no longer
    // holding it.
    XbcValue moved(std::move(assigned));
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(assigned.type(), uint32_t(XbcValue::typeInt32));
}

TEST(XbcValue, ClearReturnsToTheDefaultKind)
{
    const uint8_t bytes[] = {1, 2};
    // The list covers an owned block, both shared text kinds and a plain number. Each v is a copy,
    // so clear acts on that copy's own storage.
    for (XbcValue v : {XbcValue(bytes, 2), XbcValue("t"), XbcValue(u"w"), XbcValue(2.5)})
    {
        v.clear();
        EXPECT_EQ(v.type(), uint32_t(XbcValue::typeInt32));
    }
}

TEST(XbcValue, StringViewsOfOtherKindsAreBadCasts)
{
    XbcValue n(int32_t(4));
    try
    {
        n.AsString();
        FAIL() << "no exception";
    }
    catch (const std::bad_cast& e)
    {
        EXPECT_STREQ(e.what(), "bad cast");
    }
    EXPECT_THROW(XbcValue("a").AsWString(), std::bad_cast);
    // The failed view above must not have changed the kind.
    EXPECT_EQ(n.type(), uint32_t(XbcValue::typeInt32));
    EXPECT_EQ(std::string(XbcValue(u"x").AsWString() == u"x" ? "y" : "n"), "y");
}

TEST(XbcValue, OversizedBlockIsBadAlloc)
{
    const uint8_t byte = 0;
    try
    {
        // The size is 2^31 but only one byte exists behind the pointer, so it must be refused
        // before anything is copied.
        XbcValue v(&byte, size_t(0x80000000u));
        FAIL() << "no exception";
    }
    catch (const std::bad_alloc& e)
    {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_THROW(XbcValue::Raw(8, &byte), std::bad_cast); // codes that own storage
}
