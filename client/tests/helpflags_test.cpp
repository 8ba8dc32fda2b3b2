// Help flags: the bit packing on byte buffers and on a row's binary column
// (a table of the test's own, kept in memory), and the script class that
// declares a layout, with its alerts seen through the message-box hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item/itemtest.h"
#include "public/gamehelp/gamehelpflag.h"
#include "public/gamehelp/helpflags.h"
#include "tbdatafixture.h"

namespace
{
constexpr char kDb[] = "helpflags.mdb";
constexpr char kTable[] = "userdata";
constexpr int kColumn = 1;

// The sink is a plain function with no context argument, so the texts it receives have to be kept
// in a global, which the fixture empties before each test.
std::vector<std::string> g_alerts;
void catchAlert(const char* text)
{
    g_alerts.emplace_back(text);
}

// Packs the widths without gaps by keeping a running bit offset: {3, 5, 32} gives offsets 0, 3 and
// 8. The offset is cast to 16 bits and would wrap silently, so the widths before the last field
// must add up to at most 65535.
HelpFlagLayout layoutOf(std::initializer_list<int> widths)
{
    HelpFlagLayout l;
    int offset = 0;
    for (int w : widths)
    {
        l.push_back(HelpFlagField{static_cast<uint16_t>(offset), static_cast<uint8_t>(w)});
        offset += w;
    }
    return l;
}

// Appending byte by byte keeps embedded zeros, which a string built from a C literal would lose.
// The cast lets values above 127, such as 0xFF, be written as plain ints.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// The alert sink is shared by the whole program. SetUp swaps in the collecting one and keeps the
// sink it replaced, and TearDown puts that back so later tests do not write into g_alerts.
class HelpFlags : public testing::Test
{
protected:
    void SetUp() override
    {
        g_alerts.clear();
        old = SetHelpFlagAlertSink(&catchAlert);
    }
    void TearDown() override { SetHelpFlagAlertSink(old); }
    HelpFlagAlertSink old = nullptr;
};

// With a null layout, index n is bit n % 8 of byte n / 8. Index 9 is therefore bit 1 of byte 1,
// which adds 0x02 as a second byte, and index 20 falls in byte 2, so an empty column becomes three
// bytes long even for a zero.
TEST_F(HelpFlags, WithoutALayoutEachIndexIsOneBitAndTheColumnGrowsToHoldIt)
{
    struct Case
    {
        std::string before;
        int index;
        int64_t value;
        std::string after;
    } cases[] = {
        {"", 0, 1, bytes({0x01})},
        {bytes({0x01}), 9, 1, bytes({0x01, 0x02})},
        {bytes({0x01}), 8, 1, bytes({0x01, 0x01})}, // bit 8 lies beyond one byte
        {bytes({0xFF}), 3, 0, bytes({0xF7})},       // cleared in place
        {"", 20, 0, bytes({0, 0, 0})},              // a zero still makes the bytes
        {bytes({0x01, 0x02, 0x03}), 1, 1, bytes({0x03, 0x02, 0x03})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackHelpFlag(c.before, c.index, c.value, nullptr), c.after) << c.index;
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(HelpFlags, ALayoutPlacesFieldsContiguouslyAndSizesTheColumn)
{
    const HelpFlagLayout l = layoutOf({3, 5, 32});
    EXPECT_EQ(l[1].offset, 3);
    EXPECT_EQ(l[2].offset, 8);
    // 3 + 5 + 32 bits make 40, exactly five bytes. A null layout and an empty one both count as
    // zero bytes.
    EXPECT_EQ(LayoutBytes(&l), 5);
    EXPECT_EQ(LayoutBytes(nullptr), 0);
    const HelpFlagLayout empty;
    EXPECT_EQ(LayoutBytes(&empty), 0);

    // 5 in field 0 sets bits 0 and 2 of byte 0, in a column of the layout's size.
    std::string column = PackHelpFlag("", 0, 5, &l);
    EXPECT_EQ(column, bytes({0x05, 0, 0, 0, 0}));
    // Field 1 starts at bit 3, so 31 becomes 0xF8, and together with the 0x05 already there the
    // byte reads 0xFD. Field 0 must survive the write, which the reads below confirm.
    column = PackHelpFlag(column, 1, 31, &l);
    EXPECT_EQ(column, bytes({0xFD, 0, 0, 0, 0}));
    const auto* p = reinterpret_cast<const uint8_t*>(column.data());
    EXPECT_EQ(GetFlagValue(0, p, 5, &l), 5);
    EXPECT_EQ(GetFlagValue(1, p, 5, &l), 31);
    EXPECT_EQ(GetFlagValue(2, p, 5, &l), 0);
    // A shorter column grows to the layout's size, keeping its bytes.
    EXPECT_EQ(PackHelpFlag(bytes({0x07}), 2, 1, &l), bytes({0x07, 0x01, 0, 0, 0}));
}

TEST_F(HelpFlags, AThirtyTwoBitFieldTakesEveryValueUpToTwoToTheThirtyTwoMinusOne)
{
    const HelpFlagLayout l = layoutOf({3, 5, 32});
    const int64_t largest = 0xFFFFFFFFll;
    const std::string column = PackHelpFlag("", 2, largest, &l);
    ASSERT_EQ(column.size(), 5u);
    const auto* p = reinterpret_cast<const uint8_t*>(column.data());
    EXPECT_EQ(GetFlagValue(2, p, 5, &l), largest);
    EXPECT_EQ(GetFlagValue(0, p, 5, &l), 0);
    // Field 2 begins at bit 8, so byte 0, shared by fields 0 and 1, stays zero. The value follows
    // with its low byte first, which puts 0x7F last.
    EXPECT_EQ(PackHelpFlag("", 2, 0x7FFFFFFF, &l), bytes({0, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_TRUE(g_alerts.empty());
    // One more is refused, naming the whole range.
    EXPECT_EQ(PackHelpFlag(column, 2, largest + 1, &l), column);
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0], "第2个数据只能在0~4294967295之间");
}

// There are two kinds of refusal. A value outside 0 to 2^width - 1 alerts with the allowed range,
// for example 0 to 7 for three bits, or 0 to 1 without a layout. A negative index, or one past the
// layout's end, is dropped silently. In both cases the bytes come back unchanged.
TEST_F(HelpFlags, RefusedValuesAlertAndLeaveTheBytesAsTheyWere)
{
    const HelpFlagLayout l = layoutOf({3, 5, 32});
    const std::string before = bytes({0x05, 0, 0, 0, 0});
    struct Case
    {
        int index;
        int64_t value;
        const HelpFlagLayout* layout;
        const char* alert; // null: refused without one
    } cases[] = {
        {0, 8, &l, "第0个数据只能在0~7之间"},
        {0, -1, &l, "第0个数据只能在0~7之间"},
        {3, 1, &l, nullptr},  // beyond the layout
        {-1, 1, &l, nullptr},
        {4, 2, nullptr, "第4个数据只能在0~1之间"},
        {-3, 1, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        g_alerts.clear();
        EXPECT_EQ(PackHelpFlag(before, c.index, c.value, c.layout), before) << c.index << " " << c.value;
        if (c.alert)
        {
            ASSERT_EQ(g_alerts.size(), 1u) << c.index;
            EXPECT_EQ(g_alerts[0], c.alert);
        }
        else
            EXPECT_TRUE(g_alerts.empty()) << c.index;
    }
    // A field beyond a buffer of the layout's size cannot be written.
    std::string shortBuffer = bytes({0, 0});
    // Field 2 covers bytes 1 to 4, so a two-byte buffer holds only its first part. The write is
    // refused as a whole, and the read below answers 0 instead of a partial value.
    EXPECT_FALSE(SetFlagValue(2, 1, reinterpret_cast<uint8_t*>(shortBuffer.data()), 2, &l));
    EXPECT_FALSE(SetFlagValue(0, 1, nullptr, 2, &l));
    EXPECT_EQ(GetFlagValue(2, reinterpret_cast<const uint8_t*>(shortBuffer.data()), 2, &l), 0);
    // A column past what a binary field holds is never made.
    EXPECT_EQ(PackHelpFlag(before, 65535 * 8 + 1, 1, nullptr), before);
}

class HelpFlagRow : public HelpFlags
{
protected:
    // The two rows get a key but no flags, so both columns start out empty: row 1 serves the
    // writes without a layout, row 2 the write with one. The table goes into the shared store
    // before the database is defined and its key column is set.
    static void SetUpTestSuite()
    {
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true}, {"flags", DBTYPE_VARBINARY, 256, false}});
        for (int32_t key : {1, 2})
            t.row().set(0, key);
        store->tables.emplace(std::make_pair(std::string(kDb), std::string(kTable)), t);
        tbdatafixture::defineDatabase(kDb);
        TBDATA::GetDBSetInterface()->SetRowKey(kDb, kTable, 0, DBUSETYPE_NORMAL);
    }
    // A null pointer from GetBinary is read as an empty column. The length is passed on explicitly
    // because flag bytes may be zero.
    std::string columnOf(TBDATA::CDBRow& row)
    {
        int length = 0;
        const char* b = row.GetBinary(kColumn, &length);
        return b ? std::string(b, static_cast<size_t>(length)) : std::string();
    }
};

TEST_F(HelpFlagRow, TheRowsColumnIsGrownAndWrittenBack)
{
    int32_t key = 1;
    TBDATA::CDBRow row(kDb, kTable, 0, &key, 0);
    ASSERT_TRUE(row.IsReady());
    ASSERT_EQ(columnOf(row), "");
    SetHelpFlag(0, 1, kColumn, nullptr, row);
    EXPECT_EQ(columnOf(row), bytes({0x01}));
    SetHelpFlag(9, 1, kColumn, nullptr, row);
    EXPECT_EQ(columnOf(row), bytes({0x01, 0x02}));
    // A refused value writes the unchanged bytes back.
    SetHelpFlag(3, 2, kColumn, nullptr, row);
    EXPECT_EQ(columnOf(row), bytes({0x01, 0x02}));
    // Only the value 2 for a one-bit flag alerted; the two accepted writes before it added
    // nothing.
    EXPECT_EQ(g_alerts.size(), 1u);

    const HelpFlagLayout l = layoutOf({3, 5, 32});
    key = 2;
    TBDATA::CDBRow other(kDb, kTable, 0, &key, 0);
    SetHelpFlag(2, 0xFFFFFFFFll, kColumn, &l, other);
    const std::string column = columnOf(other);
    ASSERT_EQ(column.size(), 5u);
    EXPECT_EQ(GetFlagValue(2, reinterpret_cast<const uint8_t*>(column.data()), 5, &l), 0xFFFFFFFFll);
}

class GameHelpFlagItem : public itemtest::TreeTest
{
protected:
    // The fixture's own reference is dropped before the base class takes the tree down, so that it
    // does not hold the item beyond that.
    void TearDown() override
    {
        flag = nullptr;
        TreeTest::TearDown();
    }
    // Goes through the script entry point, so argument checks and the error result are covered as
    // a script would meet them. The offset test below calls AddField directly instead.
    script::CFUNRESULT call(long index, long width)
    {
        return flag->script_callfunc(script::ScrivoObject::hascord("SetGameHelpFlag", -1), script::ARGS(index, width),
                                     nullptr);
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const auto& b : boxes)
            t.push_back(b.text);
        return t;
    }
    script::VREFT<GameHelpFlag> flag;
};

// An index is accepted only when it equals the number of fields declared so far. A gap alerts but
// still answers OK, while a negative index, a bad width or a missing argument is an error to the
// script. None of them changes the layout.
TEST_F(GameHelpFlagItem, FieldsAreDeclaredInOrderFromZero)
{
    flag = new GameHelpFlag();
    flag->setParent(windowA.get(), nullptr);
    // Index 1 first: refused with an alert, still OK to the script.
    EXPECT_FALSE(call(1, 4).isError());
    EXPECT_TRUE(flag->Layout().empty());
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "GameHelpFlag::SetGameHelpFlag:序号要是连续的且从0开始");

    for (auto [i, w] : {std::pair{0L, 3L}, {1L, 5L}, {2L, 32L}})
        EXPECT_FALSE(call(i, w).isError());
    ASSERT_EQ(flag->Layout().size(), 3u);
    EXPECT_EQ(flag->Layout()[2].offset, 8);
    EXPECT_EQ(LayoutBytes(&flag->Layout()), 5);
    // Still the one alert from the early index 1; the three accepted fields raised none.
    EXPECT_EQ(texts().size(), 1u);

    // Index 3 is the next free one here, so the last two cases can fail only for their width,
    // which must lie between 1 and 32.
    struct Bad
    {
        long index, width;
        const char* alert;
    } bad[] = {
        {-1, 4, "GameHelpFlag::SetGameHelpFlag:序号要大于等于0"},
        {3, 33, "GameHelpFlag::SetGameHelpFlag:数据大小不能超过32位"},
        {3, 0, "GameHelpFlag::SetGameHelpFlag:数据大小要大于0"},
    };
    for (const Bad& b : bad)
    {
        boxes.clear();
        EXPECT_TRUE(call(b.index, b.width).isError()) << b.alert;
        ASSERT_EQ(texts().size(), 1u);
        EXPECT_EQ(texts()[0], b.alert);
    }
    EXPECT_EQ(flag->Layout().size(), 3u);
    EXPECT_TRUE(flag->script_callfunc(script::ScrivoObject::hascord("SetGameHelpFlag", -1), script::ARGS(3L), nullptr)
                    .isError());
}

TEST_F(GameHelpFlagItem, OffsetSixtyFiveThousandFiveHundredThirtyFiveIsTheLastOneUsable)
{
    flag = new GameHelpFlag();
    flag->setParent(windowA.get(), nullptr);
    // 2047 fields of 32 bits end at bit 65504, and the 31-bit field after them ends at 65535. That
    // leaves room for one field starting at the highest offset 16 bits can hold.
    for (int i = 0; i < 2047; ++i)
        flag->AddField(i, 32);
    flag->AddField(2047, 31); // at 65504
    flag->AddField(2048, 1);  // at 65535
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(flag->Layout().size(), 2049u);
    EXPECT_EQ(flag->Layout().back().offset, 65535);
    // The last bit used is 65535, so the layout takes 65536 bits, or 8192 bytes.
    EXPECT_EQ(LayoutBytes(&flag->Layout()), 8192);
    flag->AddField(2049, 1); // would start at 65536
    EXPECT_EQ(flag->Layout().size(), 2049u);
    ASSERT_EQ(boxes.size(), 1u);
    // The number in the text is the index that was refused, not the last one accepted.
    EXPECT_EQ(boxes[0].text, "GameHelpFlag::SetGameHelpFlag:到序号:2049数据就满了");
}
} // namespace
