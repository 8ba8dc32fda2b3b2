// Row sorting: insertion at the sorted place by every key kind, equal keys
// newest first, fields without an order, and the key search of an
// ascending list.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbrowsort.h"

using namespace dbtest;

namespace
{
// Each value is the position of its column in the list that sortImage builds, and sorted() uses it
// directly as an index into the field definitions. A column added or moved there must be added or
// moved here too, or the tests would sort by another field.
enum SortField
{
    sId,
    sSmall,
    sInt,
    sBig,
    sText,
    sBool,
    sDate,
    sDouble,
    sSingle,
    sBinary,
    sTiny
};

// The columns have to stand in the order of SortField. They mix fixed sizes of 1 to 16 bytes with
// two variable columns, so a key read with the wrong width or from the wrong place shows up as a
// wrong order.
xref<DbMemMgr> sortImage()
{
    return imageOf({{"id", DBTYPE_INTEGER, 4, true},
                    {"small", DBTYPE_SMALLINT, 2, true},
                    {"int", DBTYPE_INTEGER, 4, true},
                    {"big", DBTYPE_NUMERIC, 8, true},
                    {"text", DBTYPE_VARCHAR, 32, false},
                    {"flag", DBTYPE_BOOLEAN, 2, true},
                    {"date", DBTYPE_DBTIMESTAMP, 16, true},
                    {"double", DBTYPE_DOUBLE, 8, true},
                    {"single", DBTYPE_SINGLE, 4, true},
                    {"blob", DBTYPE_VARBINARY, 16, false},
                    {"tiny", DBTYPE_UNSIGNEDTINYINT, 1, true}});
}

// The arguments come in calendar order, but the structure takes the day of the week before the
// day, hence the swap in the initializer. The time is fixed at 10:20:30, so dates differ only by
// day, weekday or milliseconds.
DbDateTime date(uint16_t year, uint16_t month, uint16_t day, uint16_t dayOfWeek, uint16_t ms = 0)
{
    return DbDateTime{year, month, dayOfWeek, day, 10, 20, 30, ms};
}

// A table of created rows, ids 1, 2, ... in the order of the writers.
struct SortTable
{
    // The driver is built from the image, so the image has to be declared before it. The rows are
    // declared last and are therefore released first.
    xref<DbMemMgr> image = sortImage();
    Driver d{DBUSETYPE_NORMAL, sId, image};
    std::vector<xref<DbMemMgr>> rows;

    void add(const std::function<void(DatasetDataOper&)>& fill)
    {
        // The id is the count of rows so far plus one, so the first row gets 1. Since ids grow
        // with creation, a higher id among equal keys means the newer row.
        xref<DbMemMgr> row = d.make(int32_t(rows.size() + 1));
        DatasetDataOper oper;
        oper.Init(&d->m_DataDef, row, d->m_VarDataBuf, d->m_DbUseType);
        fill(oper);
        rows.push_back(row);
    }
    template <class T> void addValue(int field, T value)
    {
        // A failed ASSERT leaves only this lambda, not add(), so the row still joins the table and
        // later ids do not shift.
        add([&](DatasetDataOper& o) { ASSERT_TRUE(o.SetData(field, &value, sizeof value)); });
    }

    // The ids of the rows inserted in order into one list.
    DbRowList sorted(int field, bool descending)
    {
        // Each call starts from an empty list and inserts the rows in creation order. One table
        // can thus be sorted by several fields and in both directions without being filled again.
        DbRowList list;
        // A negative field has no definition to look up, so type 0 is passed for it.
        uint8_t type = field >= 0 ? d->m_DataDef.fields[size_t(field)]->adoType : 0;
        for (DbMemMgr* row : rows)
            DbRowSort::AddDbRow(&d->m_DataDef, type, list, row, field, int8_t(descending), d->m_VarDataBuf,
                                d->m_DbUseType);
        return list;
    }
    std::vector<int32_t> ids(const DbRowList& list) { return idsOf(list.begin(), list.end()); }
    std::vector<int32_t> idsOf(DbRowList::const_iterator from, DbRowList::const_iterator to)
    {
        std::vector<int32_t> out;
        for (auto it = from; it != to; ++it)
            out.push_back(int32_t(d.read(*it, sId)));
        return out;
    }
};

using Ids = std::vector<int32_t>;
} // namespace

// Both expected orders are written out because descending is not ascending reversed: equal keys
// stay newest first in either direction. For the integers 5, 3, 5, 1, 5 the three fives are rows
// 5, 3, 1 in both lists.
TEST(DbRowSort, EveryKeyKindInBothOrdersWithEqualKeysNewestFirst)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        int field;
        std::function<void(SortTable&)> fill;
        Ids ascending;
        Ids descending;
    } cases[] = {
        {"integers with equal keys", sInt,
         [](SortTable& t)
         {
             for (int32_t v : {5, 3, 5, 1, 5})
                 t.addValue(sInt, v);
         },
         {4, 2, 5, 3, 1}, {5, 3, 1, 2, 4}},
        {"texts, a row without text and a GBK text", sText,
         [](SortTable& t)
         {
             // The row without text comes before every text, and a prefix before the longer text,
             // "a" before "ab". The GBK text starts with byte 0xB0 and is expected after "c";
             // compared as signed chars it would come before "a".
             for (std::optional<std::string> v :
                  {std::optional<std::string>("b"), std::optional<std::string>(), std::optional<std::string>("a"),
                   std::optional<std::string>("c"), std::optional<std::string>("\xB0\xA1"),
                   std::optional<std::string>("ab")})
                 t.add(
                     [&](DatasetDataOper& o)
                     {
                         if (v)
                         {
                             // The length counts the terminating zero.
                             ASSERT_TRUE(o.SetData(sText, v->c_str(), uint16_t(v->size() + 1)));
                         }
                     });
         },
         {2, 3, 6, 1, 4, 5}, {5, 4, 1, 6, 3, 2}},
        {"booleans", sBool,
         [](SortTable& t)
         {
             // False comes before true. As a signed 16-bit number 0xFFFF would be -1 and sort
             // before 0, which would turn both expected lists round.
             for (uint16_t v : {0xFFFF, 0, 0xFFFF, 0})
                 t.addValue(sBool, uint16_t(v));
         },
         {4, 2, 3, 1}, {3, 1, 4, 2}},
        {"small integers whatever the next field holds", sSmall,
         [](SortTable& t)
         {
             struct
             {
                 int16_t small;
                 int32_t next;
             } rows[] = {{1, -1}, {-1, 0}, {0, 0x7FFFFFFF}, {-300, 5}};
             // Both fields are set in each row, so that a comparison taking 4 bytes for the 2-byte
             // key would read foreign bytes and be noticed.
             for (auto r : rows)
                 t.add(
                     [&](DatasetDataOper& o)
                     {
                         o.SetData(sSmall, &r.small, 2);
                         o.SetData(sInt, &r.next, 4);
                     });
         },
         {4, 2, 3, 1}, {1, 3, 2, 4}},
        {"64-bit integers", sBig,
         [](SortTable& t)
         {
             // The low 32 bits of 1 << 40 are all zero, so a key cut to 32 bits would put row 1
             // between -5 and 7 instead of last.
             for (int64_t v : {int64_t(1) << 40, int64_t(-5), int64_t(7)})
                 t.addValue(sBig, v);
         },
         {2, 3, 1}, {1, 3, 2}},
        {"tiny integers unsigned", sTiny,
         [](SortTable& t)
         {
             // As signed bytes 200 and 255 would be -56 and -1 and sort before 5.
             for (uint8_t v : {200, 5, 255})
                 t.addValue(sTiny, v);
         },
         {2, 1, 3}, {3, 1, 2}},
        {"dates without the day of the week", sDate,
         [](SortTable& t)
         {
             // Rows 1 and 2 differ only in the weekday and must count as equal, so row 2 comes
             // first both ways. The descending list is the one that proves it: with the weekday
             // compared, 5 would precede 0 there. Row 4 is one millisecond later and is a key of
             // its own.
             for (DbDateTime v : {date(2020, 5, 1, 5), date(2020, 5, 1, 0), date(2019, 12, 31, 2),
                                  date(2020, 5, 1, 5, 1), date(2020, 4, 30, 4)})
                 t.addValue(sDate, v);
         },
         {3, 5, 2, 1, 4}, {4, 2, 1, 5, 3}},
        {"doubles with NaN", sDouble,
         [nan](SortTable& t)
         {
             // NaN ranks above every number and equal to another NaN. Plain < is false for any
             // comparison with NaN and would give no usable order.
             for (double v : {2.5, nan, -1.0, 10.0, nan})
                 t.addValue(sDouble, v);
         },
         {3, 1, 4, 5, 2}, {5, 2, 4, 1, 3}},
        {"singles with NaN", sSingle,
         [](SortTable& t)
         {
             for (float v : {1.5f, std::numeric_limits<float>::quiet_NaN(), -3.0f, 1.5f})
                 t.addValue(sSingle, v);
         },
         {3, 4, 1, 2}, {2, 4, 1, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SortTable t;
        c.fill(t);
        // The capture starts after the rows are filled, so the check below covers reports made
        // while sorting.
        BoxCapture boxes;
        EXPECT_EQ(t.ids(t.sorted(c.field, false)), c.ascending);
        EXPECT_EQ(t.ids(t.sorted(c.field, true)), c.descending);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// One-by-one insertion, whose order the previous test pins down, serves as the expected result for
// SortDbRows. Ties must agree as well: the list goes in oldest first, and equal keys have to come
// out newest first.
TEST(DbRowSort, SortingAListGivesTheOrderOfInsertingItsRowsOneByOne)
{
    // By table of key kinds: small lists and lists long enough to be sorted
    // by their key bits, with the extremes of each kind and many equal keys,
    // in both directions.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        int field;
        std::function<void(SortTable&, uint32_t)> fill; // row i of the list
    } cases[] = {
        {"integers", sInt,
         [](SortTable& t, uint32_t i)
         {
             const int32_t extremes[] = {INT32_MIN, INT32_MAX, -1, 0};
             // Every seventh row takes an extreme: row 0 INT32_MIN, row 7 INT32_MAX, row 14 -1,
             // row 21 0, row 28 INT32_MIN again. The rest are scattered over -48 to 48 by an
             // unsigned product that wraps.
             t.addValue(sInt, i % 7 == 0 ? extremes[i / 7 % 4] : int32_t(i * 2654435761u % 97) - 48);
         }},
        {"small integers", sSmall,
         [](SortTable& t, uint32_t i)
         { t.addValue(sSmall, int16_t(i % 5 == 0 ? (i % 2 ? INT16_MIN : INT16_MAX) : int(i % 13) - 6)); }},
        {"64-bit integers", sBig,
         [](SortTable& t, uint32_t i)
         {
             // The last two extremes have zero low halves, so only their upper 32 bits tell them
             // from 0.
             const int64_t extremes[] = {INT64_MIN, INT64_MAX, int64_t(1) << 40, -(int64_t(1) << 40)};
             t.addValue(sBig, i % 3 == 0 ? extremes[i / 3 % 4] : int64_t(i % 11) - 5);
         }},
        {"tiny integers", sTiny, [](SortTable& t, uint32_t i) { t.addValue(sTiny, uint8_t(i * 37 % 256)); }},
        {"booleans", sBool,
         [](SortTable& t, uint32_t i) {
             // Rows 0, 1, 2 get 0xFFFF, 0 and 1, then it repeats. No order between the two nonzero
             // values is stated here, only that both ways of sorting agree on it.
             t.addValue(sBool, uint16_t(i % 3 == 0 ? 0xFFFF : i % 3 == 1 ? 0 : 1));
         }},
        {"texts", sText,
         [](SortTable& t, uint32_t i)
         {
             // Letter and digit repeat every 5 and 4 rows, which gives 20 different texts: row 7
             // is "c3", and so is row 27. Each text occurs twice in 40 rows and 35 times in 700.
             const std::string v = std::string(1, char('a' + i % 5)) + std::to_string(i % 4);
             t.add([&](DatasetDataOper& o) { o.SetData(sText, v.c_str(), uint16_t(v.size() + 1)); });
         }},
        {"doubles", sDouble,
         [nan](SortTable& t, uint32_t i) { t.addValue(sDouble, i % 9 == 0 ? nan : double(i % 6) - 2.5); }},
    };
    for (const Case& c : cases)
        for (uint32_t count : {40u, 700u})
            for (bool descending : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << c.what << " " << count << (descending ? " descending" : ""));
                SortTable t;
                for (uint32_t i = 0; i < count; ++i)
                    c.fill(t, i);
                // SortDbRows works in place, so it gets a copy of the row list; t.rows keeps
                // creation order for the insertion on the other side.
                DbRowList list(t.rows.begin(), t.rows.end());
                uint8_t type = t.d->m_DataDef.fields[size_t(c.field)]->adoType;
                DbRowSort::SortDbRows(&t.d->m_DataDef, type, list, c.field, int8_t(descending),
                                      t.d->m_VarDataBuf, t.d->m_DbUseType);
                EXPECT_EQ(t.ids(list), t.ids(t.sorted(c.field, descending)));
            }
}

TEST(DbRowSort, RowsOfAFieldWithoutOrderAreKeptInFoundOrderAndReported)
{
    SortTable t;
    for (const char* v : {"zz", "aa", "mm"})
        t.add([&](DatasetDataOper& o) { ASSERT_TRUE(o.SetData(sBinary, v, 2)); });
    BoxCapture boxes;
    // The values "zz", "aa", "mm" are in no order, so an unchanged 1, 2, 3 shows that nothing was
    // compared.
    EXPECT_EQ(t.ids(t.sorted(sBinary, false)), (Ids{1, 2, 3}));
    // The first row starts the list; each further one is reported.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[0].text.find("DbRowSort::AddDbRow:未支持的数据类型:204\n"), std::string::npos)
        << boxes.boxes[0].text;
    // No field: appended without a look.
    EXPECT_EQ(t.ids(t.sorted(-1, false)), (Ids{1, 2, 3}));
    // The capture still runs and its count is cumulative, so 2 means the call without a field
    // added no report.
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST(DbRowSort, TheListHoldsItsRows)
{
    SortTable t;
    t.addValue(sInt, int32_t(3));
    DbRowList list = t.sorted(sInt, false);
    DbMemMgr* row = t.rows[0];
    // The count is taken while both t.rows and the list hold the row. Clearing the list must give
    // back exactly one reference, and the plain pointer stays valid through the one in t.rows.
    int before = row->getref();
    list.clear();
    EXPECT_EQ(row->getref(), before - 1);
}

// Rows 2 and 3 share the small, int and text keys, so an exact hit must give position 1, the first
// of the two. Key 21 lies between 20 and 30 and gives 3; a key above all gives the end.
TEST(DbRowSort, GetDataInIndex2FindsTheFirstElementNotLessThanTheKey)
{
    SortTable t;
    struct Row
    {
        int16_t small;
        int32_t value;
        int64_t big;
        const char* text;
    } rows[] = {{-2, 10, -20, "apple"}, {3, 20, 0, "banana"}, {3, 20, 40, "banana"}, {9, 30, 1LL << 40, "cherry"}};
    for (const Row& r : rows)
        t.add(
            [&](DatasetDataOper& o)
            {
                o.SetData(sSmall, &r.small, 2);
                o.SetData(sInt, &r.value, 4);
                o.SetData(sBig, &r.big, 8);
                o.SetData(sText, r.text, uint16_t(std::strlen(r.text) + 1));
            });
    // Each key as the field's key kind gives it: 32-bit for small and
    // plain integers, 64-bit for numeric, the text itself for texts.
    struct Case
    {
        int field;
        int64_t number;
        const char* text;
        size_t expected; // a position; 4 is the end
    } cases[] = {
        {sInt, 20, nullptr, 1},        {sInt, 21, nullptr, 3},          {sInt, 31, nullptr, 4},
        {sInt, -100, nullptr, 0},      {sSmall, 3, nullptr, 1},         {sSmall, -3, nullptr, 0},
        {sSmall, 10, nullptr, 4},      {sBig, 1, nullptr, 2},           {sBig, 1LL << 40, nullptr, 3},
        {sText, 0, "banana", 1},       {sText, 0, "bananas", 3},        {sText, 0, "a", 0},
        {sText, 0, "d", 4},            {sText, 0, "", 0},
    };
    DatasetDataDef* def = &t.d->m_DataDef;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " expected " << c.expected);
        DbRowList list = t.sorted(c.field, false);
        ASSERT_EQ(list.size(), 4u);
        uint8_t type = def->fields[size_t(c.field)]->adoType;
        // A 2-byte field is also searched with a 32-bit key. For the numeric field this narrowed
        // copy goes unused, and the key points at the full c.number.
        int32_t small = int32_t(c.number);
        const void* key = c.text ? static_cast<const void*>(c.text)
                          : c.field == sBig ? static_cast<const void*>(&c.number)
                                            : static_cast<const void*>(&small);
        auto at = DbRowSort::GetDataInIndex2(list, c.field, key, type, def, t.d->m_VarDataBuf, t.d->m_DbUseType);
        EXPECT_EQ(size_t(at - list.begin()), c.expected);
        // A null key finds the end, not the first element, whatever the field.
        EXPECT_EQ(DbRowSort::GetDataInIndex2(list, c.field, nullptr, type, def, nullptr, 0), list.end());
    }

    // Kinds the search does not serve: reported, the end.
    DbRowList list = t.sorted(sInt, false);
    BoxCapture boxes;
    int32_t key = 0;
    // The boxes follow this order, so box 0 belongs to the boolean and box 2 to the date.
    for (int field : {sBool, sTiny, sDate, sDouble, sBinary})
    {
        uint8_t type = def->fields[size_t(field)]->adoType;
        EXPECT_EQ(DbRowSort::GetDataInIndex2(list, field, &key, type, def, nullptr, 0), list.end());
    }
    // An ASSERT, because the lines below index into the boxes.
    ASSERT_EQ(boxes.boxes.size(), 5u);
    EXPECT_NE(boxes.boxes[0].text.find("DbRowSort::GetDataInIndex2:未支持的数据类型:11\n"), std::string::npos);
    EXPECT_NE(boxes.boxes[2].text.find("DbRowSort::GetDataInIndex2:未支持的数据类型:135\n"), std::string::npos);
}
