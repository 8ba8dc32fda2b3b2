// The database client wrappers over the real TableCache: rows, tables, change
// listeners, relations, row ids and row buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "filedatainterface.h"
#include "memmanage.h"
#include "qfxmodule.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "xmem.h"
#include "xsharedatamap.h"

using TBDATA::CDBEvent;
using TBDATA::CDBRow;
using TBDATA::CDBTable;
using TBDATA::CRelateTable;
using namespace tbdatafixture;

namespace
{
// The fake store is keyed by this name, the set is configured with it and the wrappers open rows
// by it, so these uses must agree. The row-buffer test also derives byte offsets from its length.
const char kDb[] = "tbdata.mdb";

// The items table: every typed field once.
enum ItemField
{
    // The values are used directly as field indexes, so their order must match the columns
    // itemsTable() builds, with the appended "bytes" column last.
    kId,
    kKind,
    kName,
    kPrice,
    kFlag,
    kSmall,
    kBig,
    kRatio,
    kDbl,
    kWhen,
    kBytes,
    // One past the last index, 11 here; the tests use it as the first field index that is out of
    // range.
    kFieldCount
};

// The bags table: id (key), owner (an item id), weight.
enum BagField
{
    // Indexes into the field list of bagsTable(), in the same order.
    bId,
    bOwner,
    bWeight
};

// Builds items 1 to 4 with values computed from the id, so a test can work out what it expects.
// Item 2, for example, has kind 12, price 200, flag 0, small -2, big 2 << 40, ratio 1.0 and dbl
// 0.5.
TableBuilder itemsTable()
{
    TableBuilder t(everyTypeFields({"bytes", DBTYPE_VARBINARY, 64, false}));
    for (int id = 1; id <= 4; ++id)
    {
        // Odd ids get the flag 0xFFFF and even ids 0, which gives the tests both a true and a
        // false row. The kWhen and kBytes fields are not set here.
        t.row()
            .set(kId, int32_t(id))
            .set(kKind, uint8_t(10 + id))
            .text(kName, "item" + std::to_string(id))
            .set(kPrice, int32_t(id * 100))
            .set(kFlag, uint16_t(id % 2 ? 0xFFFF : 0))
            .set(kSmall, int16_t(-id))
            .set(kBig, int64_t(id) << 40)
            .set(kRatio, float(id) / 2)
            .set(kDbl, double(id) / 4);
    }
    return t;
}

// The owners are chosen so that "mybags" yields two rows for item 1, one for item 3 and none for
// items 2 and 4.
TableBuilder bagsTable()
{
    TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                    {"owner", DBTYPE_INTEGER, 4, true},
                    {"weight", DBTYPE_INTEGER, 4, true}});
    // Item 1 owns bags 100 and 102, item 3 owns 101.
    t.row().set(bId, int32_t(100)).set(bOwner, int32_t(1)).set(bWeight, int32_t(5));
    t.row().set(bId, int32_t(101)).set(bOwner, int32_t(3)).set(bWeight, int32_t(6));
    t.row().set(bId, int32_t(102)).set(bOwner, int32_t(1)).set(bWeight, int32_t(7));
    return t;
}

// Loads TableCache once, with the fake DocStore published first, and defines
// the database: items, bags and the relation "mybags" (items.id to
// bags.owner).
class TbdataEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Allocated once and not deleted here, so the store outlives the environment and every
        // handle the tests open.
        static FakeDocStore* store = new FakeDocStore;
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("items")), itemsTable());
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("bags")), bagsTable());
        ASSERT_TRUE(installFakeDocStore(store));

        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        ASSERT_NE(set, nullptr);
        set->SetDBDriver("", kDb, "Access", "", "");
        // Makes id the row key of items; the setter and listener tests rely on a write to this
        // field being refused.
        set->SetRowKey(kDb, "items", kId, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "bags", bId, DBUSETYPE_NORMAL);
        // A row of items is matched to the rows of bags whose owner equals its id, so item 1 leads
        // to bags 100 and 102.
        ASSERT_TRUE(set->SetRelation("mybags", kDb, "items", kId, kDb, "bags", bOwner, true));

        // Rows of these tables stay in memory while a handle holds them: the
        // environment holds the loaded ones for the whole run.
        for (int32_t id = 1; id <= 4; ++id)
            m_keep.emplace_back(new CDBRow(kDb, "items", kId, &id, 0));
        for (int32_t id = 100; id <= 102; ++id)
            m_keep.emplace_back(new CDBRow(kDb, "bags", bId, &id, 0));
        // A fatal failure here keeps gtest from running the tests, which would otherwise fail one
        // by one on rows that never loaded.
        for (const xref<CDBRow>& row : m_keep)
            ASSERT_TRUE(row->IsValid());
    }
    // Runs after the last test but before static objects are destroyed, so the row handles are
    // dropped while the library is still in use.
    void TearDown() override { m_keep.clear(); }

private:
    // Because these handles keep the rows loaded, what one test writes is still there for the
    // next. A test must therefore write a value first, or read the current one, before it relies
    // on a field that others change.
    std::vector<xref<CDBRow>> m_keep;
};
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. gtest takes ownership of the environment and deletes it.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new TbdataEnvironment);

// Opens an items row by id. With create 0 a missing key still gives a non-null wrapper, so callers
// must ask IsValid() and not test the reference; item(404) is used throughout as the invalid row.
xref<CDBRow> item(int32_t id, uint8_t create = 0)
{
    return xref<CDBRow>(new CDBRow(kDb, "items", kId, &id, create, -1, -1));
}

// A listener that writes down what it hears: field notices as (row id field,
// field index), table notices as (value, row id field or -1).
class Recorder : public CDBEvent
{
public:
    // Reads the id while the callback runs and keeps numbers only. Holding the row itself would
    // change the reference counts the tests check afterwards.
    void OnFieldDataChang(CDBRow* row, int field) override
    {
        fields.emplace_back(row->GetInt(kId), field);
        rowRefsDuring = row->getref();
    }
    void OnTableDataChang(CDBTable* table, CDBRow* row, int value) override
    {
        // A notice without a row is written as -1, which is no id in the items table.
        tableNotices.emplace_back(value, row ? row->GetInt(kId) : -1);
        sawTable = table != nullptr;
    }

    // Both lists grow until a test clears them, so each step clears them before it checks what the
    // next write caused.
    std::vector<std::pair<int, int>> fields;
    std::vector<std::pair<int, int>> tableNotices;
    int rowRefsDuring = 0;
    bool sawTable = false;
};
} // namespace

// Covers finding, creating and reopening. An unsuccessful open is reported through IsValid() and
// not by a null wrapper.
TEST(TbdataRow, OpenIsValidOnlyForAnExistingOrCreatedRow)
{
    EXPECT_TRUE(item(2)->IsValid());
    EXPECT_FALSE(item(77)->IsValid()); // no such key, no create

    // The create flag is 1 below, yet the row stays invalid: creating applies to rows of a known
    // table, not to the table.
    int32_t unknown = 1;
    EXPECT_FALSE(xref<CDBRow>(new CDBRow(kDb, "nosuchtable", 0, &unknown, 1))->IsValid());

    xref<CDBRow> created = item(50, 1);
    ASSERT_TRUE(created->IsValid());
    EXPECT_EQ(created->GetInt(kId), 50);
    // The handle from the create is still held here, so the new row is certainly in memory for the
    // second open.
    EXPECT_TRUE(item(50)->IsValid()); // now found without create

    // Reopening a wrapper moves it to another row.
    xref<CDBRow> row = item(1);
    int32_t three = 3;
    row->Open(kDb, "items", kId, &three, 0);
    EXPECT_EQ(row->GetInt(kPrice), 300);
    int32_t missing = 999;
    row->Open(kDb, "items", kId, &missing, 0);
    // After a failed reopen the wrapper is invalid; it does not stay on item 3, where it stood
    // before.
    EXPECT_FALSE(row->IsValid());
}

// Reads item 1's starting values, then checks the fallback results: zero for numbers, false for
// flags and null for texts and binaries.
TEST(TbdataRow, TypedGettersAnswerTheirFieldAndZeroOtherwise)
{
    xref<CDBRow> row = item(1);
    ASSERT_TRUE(row->IsValid());
    EXPECT_EQ(row->GetInt(kPrice), 100);
    EXPECT_EQ(row->GetByte(kKind), 11);
    EXPECT_STREQ(row->GetString(kName), "item1");
    EXPECT_TRUE(row->GetBOOL(kFlag));
    EXPECT_EQ(row->GetSmallInt(kSmall), -1);
    EXPECT_EQ(row->GetShort(kSmall), -1);
    EXPECT_EQ(row->GetBigInt(kBig), int64_t(1) << 40);
    EXPECT_FLOAT_EQ(row->GetFloat(kRatio), 0.5f);
    EXPECT_DOUBLE_EQ(row->GetDouble(kDbl), 0.25);
    EXPECT_FALSE(item(2)->GetBOOL(kFlag));

    // Wrong type, bad index, invalid row.
    xref<CDBRow> invalid = item(404);
    ASSERT_FALSE(invalid->IsValid());
    // The name field is a valid index of the wrong type for all of these getters; -1 and
    // kFieldCount lie just outside the range on either side, and 1000 lies far outside.
    for (int index : {int(kName), -1, int(kFieldCount), 1000})
    {
        EXPECT_EQ(row->GetInt(index), 0) << index;
        EXPECT_EQ(row->GetBigInt(index), 0) << index;
        EXPECT_EQ(row->GetSmallInt(index), 0) << index;
        EXPECT_EQ(row->GetByte(index), 0) << index;
        EXPECT_EQ(row->GetFloat(index), 0.0f) << index;
        EXPECT_EQ(row->GetDouble(index), 0.0) << index;
    }
    EXPECT_EQ(row->GetString(kPrice), nullptr);
    EXPECT_EQ(row->GetString(kFieldCount), nullptr);
    EXPECT_FALSE(row->GetBOOL(kPrice));
    EXPECT_EQ(invalid->GetInt(kPrice), 0);
    EXPECT_EQ(invalid->GetString(kName), nullptr);
    EXPECT_EQ(invalid->GetBigInt(kBig), 0);
    EXPECT_FALSE(invalid->GetBOOL(kFlag));
    // Starts at 9 so that the 0 checked below proves the getter wrote the length even though it
    // returned null.
    uint16_t length = 9;
    EXPECT_EQ(invalid->GetBinary(kBytes, &length), nullptr);
    EXPECT_EQ(length, 0);
    // The same check with an int length on a valid row: price exists but is no binary field.
    int wide = 9;
    EXPECT_EQ(row->GetBinary(kPrice, &wide), nullptr);
    EXPECT_EQ(wide, 0);
}

// Runs the refused writes first and checks that nothing changed, then one accepted write per type,
// read back through a second handle.
TEST(TbdataRow, SettersRefuseKeyBadIndexAndWrongTypeAndAcceptAnUnchangedInteger)
{
    xref<CDBRow> row = item(4);
    ASSERT_TRUE(row->IsValid());
    EXPECT_FALSE(row->SetInt(kId, 40));
    EXPECT_EQ(row->GetInt(kId), 4);
    EXPECT_FALSE(row->SetInt(kFieldCount, 1));
    EXPECT_FALSE(row->SetInt(-1, 1));
    EXPECT_FALSE(row->SetInt(kName, 1));
    EXPECT_FALSE(row->SetString(kPrice, "x"));
    EXPECT_FALSE(row->SetString(kName, nullptr));
    EXPECT_FALSE(row->SetBOOL(kPrice, true));
    EXPECT_FALSE(row->SetBigInt(kPrice, int64_t(1)));
    // Still 4 * 100 after all the refusals, so a refused setter leaves the stored value alone.
    EXPECT_EQ(row->GetInt(kPrice), 400);

    // True means the write was accepted, not that the value differed.
    EXPECT_TRUE(row->SetInt(kPrice, 400)); // unchanged
    EXPECT_TRUE(row->SetInt(kPrice, 410));
    EXPECT_TRUE(row->SetByte(kKind, 200));
    EXPECT_TRUE(row->SetSmallInt(kSmall, -300));
    EXPECT_TRUE(row->SetBOOL(kFlag, true));
    EXPECT_TRUE(row->SetFloat(kRatio, 1.25f));
    EXPECT_TRUE(row->SetDouble(kDbl, -2.5));
    EXPECT_TRUE(row->SetString(kName, "renamed"));
    // The low half comes first: 0x01234567 in the upper 32 bits and 0x89ABCDEF in the lower give
    // the 0x0123456789ABCDEF read back below.
    EXPECT_TRUE(row->SetBigInt(kBig, 0x89ABCDEFu, 0x01234567u));
    // The zero in the middle shows that the data is stored by its length and does not end at a
    // terminator.
    const char bytes[] = {1, 2, 0, 3};
    EXPECT_TRUE(row->SetBinary(kBytes, bytes, 4));

    // Another handle on the same row sees every write.
    xref<CDBRow> again = item(4);
    EXPECT_EQ(again->GetInt(kPrice), 410);
    EXPECT_EQ(again->GetByte(kKind), 200);
    EXPECT_EQ(again->GetSmallInt(kSmall), -300);
    EXPECT_TRUE(again->GetBOOL(kFlag));
    EXPECT_FLOAT_EQ(again->GetFloat(kRatio), 1.25f);
    EXPECT_DOUBLE_EQ(again->GetDouble(kDbl), -2.5);
    EXPECT_STREQ(again->GetString(kName), "renamed");
    EXPECT_EQ(again->GetBigInt(kBig), int64_t(0x0123456789ABCDEF));
    // Written through the second handle and read through the first, so sharing is checked in both
    // directions.
    EXPECT_TRUE(again->SetInt64(kBig, int64_t(-5)));
    EXPECT_EQ(row->GetInt64(kBig), -5);
    uint16_t length = 0;
    const char* stored = again->GetBinary(kBytes, &length);
    // Must stop the test on a mismatch, as the comparison below reads four bytes from the returned
    // pointer.
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(stored, bytes, 4), 0);

    // The day is the fourth value, 18; the third value, 3, does not appear in the text expected
    // below.
    const DbDateTime when{2011, 6, 3, 18, 15, 33, 25, 0};
    EXPECT_TRUE(row->SetDateTime(kWhen, &when));
    EXPECT_FALSE(row->SetDateTime(kWhen, nullptr));
    EXPECT_FALSE(row->SetDateTime(kPrice, &when));
    char text[10240];
    again->GetDataToString(kWhen, text, sizeof text);
    EXPECT_STREQ(text, "2011-06-18 15:33:25");

    xref<CDBRow> invalid = item(404);
    EXPECT_FALSE(invalid->SetInt(kPrice, 1));
    EXPECT_FALSE(invalid->SetString(kName, "x"));
    EXPECT_FALSE(invalid->SetDateTime(kWhen, &when));
}

// Expects item 2 with its starting values. The tests that write its price are in other suites,
// which gtest runs after this one in its default order.
TEST(TbdataRow, FieldDescriptionAndText)
{
    xref<CDBRow> row = item(2);
    EXPECT_EQ(row->GetFieldCount(), kFieldCount);
    EXPECT_STREQ(row->GetFieldName(kPrice), "price");
    EXPECT_EQ(row->GetFieldIndex("ratio"), kRatio);
    EXPECT_EQ(row->GetFieldIndex("nosuch"), -1);
    EXPECT_STREQ(row->GetDbName(), kDb);
    EXPECT_STREQ(row->GetTableName(), "items");

    // A null text means that only the type and kind of the field are compared.
    struct Case
    {
        int field;
        uint8_t type;
        int kind;
        const char* text;
    };
    // The texts follow from id 2: 10 + 2 is "12", 2 << 40 is "2199023255552", and both 2 / 2 and 2
    // / 4 are printed with six decimals.
    const Case cases[] = {
        {kId, DBTYPE_INTEGER, 1, "2"},
        {kKind, DBTYPE_UNSIGNEDTINYINT, 4, "12"},
        {kName, DBTYPE_VARCHAR, 3, "item2"},
        {kPrice, DBTYPE_INTEGER, 1, "200"},
        {kFlag, DBTYPE_BOOLEAN, 4, "0"},
        {kSmall, DBTYPE_SMALLINT, 6, "-2"},
        {kBig, DBTYPE_BIGINT, 5, "2199023255552"},
        {kRatio, DBTYPE_SINGLE, 2, "1.000000"},
        {kDbl, DBTYPE_DOUBLE, 7, "0.500000"},
        {kWhen, DBTYPE_DATE, 0, nullptr},
        {kBytes, DBTYPE_VARBINARY, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(row->GetFieldType(c.field), c.type) << c.field;
        EXPECT_EQ(row->GetFieldKind(c.field), c.kind) << c.field;
        if (c.text)
        {
            char buf[10240];
            row->GetDataToString(c.field, buf, sizeof buf);
            EXPECT_STREQ(buf, c.text) << c.field;
        }
    }
    // An index out of range gives type 0 and kind 0. Kind 0 alone does not mean a bad index, as
    // the date and binary fields above have it too.
    EXPECT_EQ(row->GetFieldType(kFieldCount), 0);
    EXPECT_EQ(row->GetFieldKind(kFieldCount), 0);

    // Filled beforehand so that the empty text proves an invalid row still writes a terminator
    // into the buffer.
    char buf[64] = "junk";
    item(404)->GetDataToString(kPrice, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

// Row ids identify the row behind a handle, so two wrappers of one row agree, while rows of
// different tables never do, whatever their keys.
TEST(TbdataRowId, SameForHandlesOnOneRowDifferentBetweenRows)
{
    xref<CDBRow> a = item(1);
    xref<CDBRow> b = item(1);
    xref<CDBRow> c = item(2);
    ASSERT_NE(a->GetRowId(), 0);
    EXPECT_EQ(a->GetRowId(), b->GetRowId());
    EXPECT_NE(a->GetRowId(), c->GetRowId());
    EXPECT_TRUE(b->IsRowId(a->GetRowId()));
    EXPECT_FALSE(c->IsRowId(a->GetRowId()));
    EXPECT_TRUE(a->IsSameRow(b));
    EXPECT_FALSE(a->IsSameRow(c));

    // Rows of another table with the same key are other rows.
    int32_t bag = 1;
    // Opened by owner and not by the row key; bags 100 and 102 both match owner 1, and either one
    // serves the check.
    xref<CDBRow> other(new CDBRow(kDb, "bags", bOwner, &bag, 0));
    ASSERT_TRUE(other->IsValid());
    EXPECT_NE(other->GetRowId(), a->GetRowId());

    // A handle that is not valid has no id, and no id names it.
    EXPECT_EQ(item(404)->GetRowId(), 0);
    // Although GetRowId() answers 0 for this handle, 0 is not accepted as its id, so two invalid
    // handles cannot pass for the same row.
    EXPECT_FALSE(item(404)->IsRowId(0));

    // The id is a small number of its own, never the handle's address.
    EXPECT_NE(uintptr_t(a->GetRowId()), uintptr_t(a->GetRowInterface()));
}

// Handles are positive numbers that stand for a wrapper of one kind, with 0 for a null wrapper.
// Releasing one ends the number, not the wrapper, which can be given a new one.
TEST(TbdataHandles, AnswerTheirWrapperOfTheirKindUntilReleased)
{
    xref<CDBRow> row = item(1);
    xref<CDBTable> table(new CDBTable());
    int64_t rowHandle = TBDATA::HandleOf(row.get());
    int64_t tableHandle = TBDATA::HandleOf(table.get());
    ASSERT_GT(rowHandle, 0);
    // The later handle is the larger one, even though the two belong to different kinds of
    // wrapper.
    ASSERT_GT(tableHandle, rowHandle);
    EXPECT_EQ(TBDATA::RowFromHandle(rowHandle), row.get());
    EXPECT_EQ(TBDATA::TableFromHandle(tableHandle), table.get());
    // The other kind, a handle never given out and a released one answer null.
    EXPECT_EQ(TBDATA::TableFromHandle(rowHandle), nullptr);
    EXPECT_EQ(TBDATA::RowFromHandle(tableHandle), nullptr);
    // Far enough above the newest handle that it cannot have been given out yet.
    EXPECT_EQ(TBDATA::RowFromHandle(tableHandle + 1000), nullptr);
    TBDATA::ReleaseHandle(rowHandle);
    EXPECT_EQ(TBDATA::RowFromHandle(rowHandle), nullptr);
    // A handle is never the address and never comes back after release.
    int64_t again = TBDATA::HandleOf(row.get());
    EXPECT_NE(again, rowHandle);
    EXPECT_NE(uint64_t(again), uint64_t(uintptr_t(row.get())));
    // The cast picks the row kind, which a bare null pointer would leave open.
    EXPECT_EQ(TBDATA::HandleOf(static_cast<CDBRow*>(nullptr)), 0);
    // Given back before the wrappers go, so that no handle still names them after the test.
    TBDATA::ReleaseHandle(again);
    TBDATA::ReleaseHandle(tableHandle);
}

// The listener lives on the stack, so each of its registrations has to be removed before the test
// returns.
TEST(TbdataEvents, RowListenersHearEachAcceptedWriteOncePerRegistration)
{
    xref<CDBRow> row = item(3);
    Recorder listener;
    row->AddEvent(&listener, __FILE__, __LINE__);
    row->AddEvent(&listener, __FILE__, __LINE__);

    // A write through another handle on the same row is heard too.
    xref<CDBRow> other = item(3);
    // Taken before the write, so that the check after it shows whether the dispatch left a
    // reference behind on the row.
    int refsBefore = other->GetRowInterface()->getref();
    EXPECT_TRUE(other->SetInt(kPrice, 301));
    EXPECT_EQ(listener.fields, (std::vector<std::pair<int, int>>{{3, kPrice}, {3, kPrice}}));
    EXPECT_EQ(listener.rowRefsDuring, 1); // the dispatch's own wrapper only
    // The dispatch's wrappers are gone, and the callback keeps no row.
    EXPECT_EQ(other->GetRowInterface()->getref(), refsBefore);
    EXPECT_EQ(listener.GetCallback()->getObject(0), nullptr);

    // Refused writes tell nobody; writes of another row are not heard.
    listener.fields.clear();
    // Refused because id is the key. The write to item 2 below is accepted but concerns a row this
    // listener is not registered on.
    EXPECT_FALSE(other->SetInt(kId, 9));
    EXPECT_TRUE(item(2)->SetInt(kPrice, 201));
    EXPECT_TRUE(listener.fields.empty());

    // Each call removes one registration: of the two made above one remains, and the next write is
    // heard exactly once.
    row->DelEvent(&listener);
    EXPECT_TRUE(other->SetString(kName, "three"));
    EXPECT_EQ(listener.fields, (std::vector<std::pair<int, int>>{{3, kName}}));
    row->DelEvent(&listener);
    row->DelEvent(&listener); // none left: nothing happens
    listener.fields.clear();
    EXPECT_TRUE(other->SetInt(kPrice, 302));
    EXPECT_TRUE(listener.fields.empty());

    // A row that is not valid registers nothing.
    xref<CDBRow> invalid = item(404);
    invalid->AddEvent(&listener, __FILE__, __LINE__);
    invalid->DelEvent(&listener);
}

// The notice value tells what happened: 1 for a field write, -1 or 2 for an update and -2 for the
// end of a select.
TEST(TbdataEvents, TableListenersHearWritesUpdatesAndSelectEnd)
{
    // A live view without rows, and a view of the dear items.
    xref<CDBTable> all(new CDBTable(kDb, "items", false));
    xref<CDBTable> dear(new CDBTable);
    // Chooses items priced above 250, so item 1 stays outside the view at both 100 and 150.
    dear->Select(kDb, "SELECT * FROM items WHERE price>250", nullptr, true);
    ASSERT_TRUE(all->IsReady());
    Recorder onAll;
    Recorder onDear;
    all->AddEvent(&onAll, __FILE__, __LINE__);
    dear->AddEvent(&onDear, __FILE__, __LINE__);
    dear->AddEvent(&onDear, __FILE__, __LINE__);

    xref<CDBRow> row = item(1); // price 100: outside the dear view
    EXPECT_TRUE(row->SetInt(kPrice, 150));
    EXPECT_EQ(onAll.tableNotices, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_TRUE(onAll.sawTable);
    // Field writes are not tested against the selection; two registrations
    // hear twice.
    EXPECT_EQ(onDear.tableNotices, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}}));

    onAll.tableNotices.clear();
    onDear.tableNotices.clear();
    row->Update();
    // Update() gives the two views different values: the view without a selection hears -1, while
    // the one whose condition item 1 fails at price 150 hears 2.
    EXPECT_EQ(onAll.tableNotices, (std::vector<std::pair<int, int>>{{-1, 1}}));
    EXPECT_EQ(onDear.tableNotices, (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}}));

    // Select end: no row, even right after a notice that carried one.
    onAll.tableNotices.clear();
    all->NotifySelectEnd();
    EXPECT_EQ(onAll.tableNotices, (std::vector<std::pair<int, int>>{{-2, -1}}));

    // Removes one of the two registrations, so the select end below is heard once.
    dear->DelEvent(&onDear);
    onDear.tableNotices.clear();
    dear->NotifySelectEnd();
    EXPECT_EQ(onDear.tableNotices, (std::vector<std::pair<int, int>>{{-2, -1}}));
    dear->DelEvent(&onDear);
    all->DelEvent(&onAll);
    onAll.tableNotices.clear();
    onDear.tableNotices.clear();
    // The view listeners are all gone, so this write must stay silent; it also puts item 1 back at
    // its starting price.
    EXPECT_TRUE(row->SetInt(kPrice, 100));
    EXPECT_TRUE(onAll.tableNotices.empty());
    EXPECT_TRUE(onDear.tableNotices.empty());
}

TEST(TbdataEvents, AListenerGoneAfterDelEventIsNotCalled)
{
    xref<CDBRow> row = item(2);
    {
        // The inner scope destroys the listener before the write below, while the row handle lives
        // on.
        Recorder shortLived;
        row->AddEvent(&shortLived);
        row->DelEvent(&shortLived);
    }
    // Would run a destroyed listener if the registration were still there.
    EXPECT_TRUE(row->SetInt(kPrice, 202));
}

// Compares the ways to fill a view: with the copy flag it holds the table's rows, without it the
// view is ready but empty, and a default view is not ready until it selects.
TEST(TbdataTable, CopyNoCopySelectAllAndRowWalk)
{
    xref<CDBTable> copy(new CDBTable(kDb, "items", true));
    ASSERT_TRUE(copy->IsReady());
    int count = copy->GetRowCount();
    // At least four and not exactly four, because another test creates item 50 in this table.
    EXPECT_GE(count, 4);
    EXPECT_EQ(copy->GetFieldCount(), kFieldCount);
    EXPECT_STREQ(copy->GetDbName(), kDb);
    EXPECT_STREQ(copy->GetTableName(), "items");
    EXPECT_EQ(copy->GetFieldType(kName), DBTYPE_VARCHAR);

    std::vector<int> seen;
    // Has no upper bound of its own: the walk ends at the first null row, and the number of rows
    // seen is then checked against GetRowCount().
    for (int i = 0;; ++i)
    {
        xref<CDBRow> row = copy->GetRow(i);
        if (!row)
            break;
        seen.push_back(row->GetInt(kId));
    }
    EXPECT_EQ(int(seen.size()), count);
    EXPECT_FALSE(copy->GetRow(-1));
    EXPECT_FALSE(copy->GetRow(count));

    xref<CDBTable> nocopy(new CDBTable(kDb, "items", false));
    EXPECT_TRUE(nocopy->IsReady());
    EXPECT_EQ(nocopy->GetRowCount(), 0);
    EXPECT_FALSE(nocopy->GetRow(0));

    xref<CDBTable> all(new CDBTable);
    EXPECT_FALSE(all->IsReady());
    EXPECT_EQ(all->GetRowCount(), 0);
    all->SelectAll(kDb, "items");
    EXPECT_EQ(all->GetRowCount(), count);

    // An unknown table leaves the view without rows.
    xref<CDBTable> unknown(new CDBTable(kDb, "nosuchtable", true));
    EXPECT_EQ(unknown->GetRowCount(), 0);
    EXPECT_FALSE(unknown->GetRow(0));

    EXPECT_TRUE(all->KeepRange(1, 2));
    EXPECT_EQ(all->GetRowCount(), 2);
    EXPECT_FALSE(all->SetRange(5, 1));
}

// The view holds item 1 only, yet GetDbRow reaches item 3: it looks the key up in the table behind
// the view and not among the selected rows.
TEST(TbdataTable, GetDbRowFindsByKeyOutsideTheSelection)
{
    xref<CDBTable> cheap(new CDBTable);
    cheap->Select(kDb, "SELECT * FROM items WHERE id=1", nullptr, true);
    ASSERT_EQ(cheap->GetRowCount(), 1);
    int32_t three = 3;
    xref<CDBRow> row = cheap->GetDbRow(kId, &three);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetInt(kId), 3);
    int32_t missing = 999;
    EXPECT_FALSE(cheap->GetDbRow(kId, &missing));
    // A null key gives a null row, the same answer as a key that does not exist.
    EXPECT_FALSE(cheap->GetDbRow(kId, nullptr));
}

// Without a registered name the text is null, not empty, and registering null takes the name away
// again.
TEST(TbdataTable, TableTextIsTheRegisteredNameOrNull)
{
    xref<CDBTable> table(new CDBTable(kDb, "items", false));
    EXPECT_EQ(table->GetTableText(), nullptr);
    table->GetTableInterface()->SetRegName("itemsView");
    EXPECT_STREQ(table->GetTableText(), "itemsView");
    table->GetTableInterface()->SetRegName(nullptr);
    EXPECT_EQ(table->GetTableText(), nullptr);
}

TEST(TbdataRelate, DefinedRelationGivesItsRowsAndTheOrigin)
{
    xref<CDBRow> row = item(1);
    xref<CRelateTable> relate = row->GetRelateTable();
    ASSERT_TRUE(relate);
    // A failed selection only returns false; the same object can still select a known relation
    // afterwards.
    EXPECT_FALSE(relate->SelectRelate("nosuchrelation"));
    ASSERT_TRUE(relate->SelectRelate("mybags"));
    ASSERT_EQ(relate->GetRowCount(), 2);
    std::vector<int> ids;
    for (int i = 0; i < relate->GetRowCount(); ++i)
        ids.push_back(relate->GetDbRow(i)->GetInt(bId));
    // Sorted first, so the check does not depend on the order in which the relation yields its
    // rows.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{100, 102}));
    EXPECT_FALSE(relate->GetDbRow(2));

    // Starts with an unrelated row in the list. The size of 2 afterwards shows that the list is
    // replaced and not appended to.
    std::vector<xref<CDBRow>> rows{item(4)};
    EXPECT_EQ(relate->GetRelatedRows(rows), 2);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<xref<CDBRow>> collected;
    EXPECT_EQ(relate->CollectRows(collected), 2);
    // Both calls must deliver the rows in the same order, as they are compared place by place.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->GetRowId(), collected[i]->GetRowId());

    xref<CDBRow> origin = relate->GetOriRow();
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->GetRowId(), row->GetRowId());
    // Names the table of the origin row, items, although the related rows come from bags.
    EXPECT_STREQ(relate->GetTableName(), "items");

    // The named form selects at once, or gives nothing for an unknown name.
    xref<CRelateTable> named = item(3)->GetRelateTable("mybags");
    ASSERT_TRUE(named);
    ASSERT_EQ(named->GetRowCount(), 1);
    EXPECT_EQ(named->GetDbRow(0)->GetInt(bWeight), 6);
    EXPECT_FALSE(item(3)->GetRelateTable("nosuchrelation"));
    EXPECT_FALSE(item(404)->GetRelateTable());
}

// RefillRows saves allocations by moving existing wrappers to new rows, which is allowed only
// while the list is the sole holder; otherwise a caller's row would change under it.
TEST(TbdataRelate, RefillRowsRebindsOnlyWrappersNobodyElseHolds)
{
    xref<CRelateTable> two = item(1)->GetRelateTable("mybags");
    xref<CRelateTable> one = item(3)->GetRelateTable("mybags");
    ASSERT_TRUE(two && one);
    ASSERT_EQ(two->GetRowCount(), 2);
    ASSERT_EQ(one->GetRowCount(), 1);

    std::vector<xref<CDBRow>> rows;
    ASSERT_EQ(two->RefillRows(rows), 2);
    ASSERT_EQ(rows.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rows[size_t(i)]->GetRowId(), two->GetDbRow(i)->GetRowId());

    // The first wrapper is the list's alone and is reused in place; the
    // list shrinks to the new set, and a hold on a dropped place keeps its row.
    CDBRow* first = rows[0].get();
    xref<CDBRow> heldSecond = rows[1];
    const int32_t secondId = heldSecond->GetRowId();
    // The plain pointer above adds no reference. An xref there would raise the count to 2, and the
    // wrapper would be replaced instead of reused.
    ASSERT_EQ(first->getref(), 1);
    ASSERT_EQ(one->RefillRows(rows), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(), first);
    EXPECT_EQ(rows[0]->GetInt(bWeight), 6);
    EXPECT_EQ(rows[0]->GetRowId(), one->GetDbRow(0)->GetRowId());
    EXPECT_EQ(heldSecond->GetRowId(), secondId);

    // A wrapper someone else holds gets a new one in its place.
    xref<CDBRow> held = rows[0];
    // The list and held now both refer to the first wrapper, so its count is 2. The list also
    // grows back from one row to two.
    ASSERT_EQ(two->RefillRows(rows), 2);
    EXPECT_NE(rows[0].get(), held.get());
    // The outside holder still sees bag 101 with weight 6, not one of item 1's bags.
    EXPECT_EQ(held->GetInt(bWeight), 6);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rows[size_t(i)]->GetRowId(), two->GetDbRow(i)->GetRowId());

    // No relation behind the wrapper: the list empties.
    CRelateTable none(nullptr);
    EXPECT_EQ(none.RefillRows(rows), 0);
    EXPECT_TRUE(rows.empty());
}

// Builds the expected bytes by hand, then applies buffers singly and as a block. A change to the
// layout has to be followed here in expected, keyAt and block.
TEST(TbdataRowBuf, RowBufferFormatAndApplyingBuffers)
{
    xref<CDBRow> row = item(2);
    ASSERT_TRUE(row->SetInt(kPrice, 222));
    xmem buf(__FILE__, __LINE__, "RowBufferFormat", 64, 64);
    const uint8_t fields[] = {kPrice};
    row->GetRowDataBuf(&buf, fields, 1);

    // The two names, each with its terminator, take 11 + 6 = 17 bytes.
    std::string expected = std::string(kDb) + '\0' + "items" + '\0';
    auto put32 = [&](uint32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    // The key follows as three 32-bit values: its field index, its length of 4 bytes and its
    // value, here id 2.
    put32(kId);
    put32(4);
    put32(2);
    // A 16-bit number of fields, then for each field one byte of index, one byte of length and the
    // value. With one integer field the whole buffer is 17 + 12 + 2 + 2 + 4 = 37 bytes.
    uint16_t n = 1;
    expected.append(reinterpret_cast<const char*>(&n), 2);
    expected += char(kPrice);
    expected += char(4);
    put32(222);
    // Built with an explicit size, since the buffer contains zero bytes that would end a plain C
    // string early.
    EXPECT_EQ(std::string(buf.getBuf(), buf.size()), expected);

    // Applying the buffer puts the value back after a change.
    ASSERT_TRUE(row->SetInt(kPrice, 5));
    TBDATA::SetRowByDataBuf(buf.getBuf(), int32_t(buf.size()));
    EXPECT_EQ(row->GetInt(kPrice), 222);

    // A block of two buffers: item 2's and item 1's, moved to key 3.
    xref<CDBRow> second = item(1);
    ASSERT_TRUE(second->SetInt(kPrice, 160));
    xmem other(__FILE__, __LINE__, "RowBufferFormat", 64, 64);
    second->GetRowBuf(&other, fields, 1, kDb, "items");
    std::string otherBytes(other.getBuf(), other.size());
    int32_t three = 3;
    // Skips both names with their terminators and the 8 bytes of key field and key length: 11 + 6
    // + 8 = 25, where the key value starts.
    size_t keyAt = std::strlen(kDb) + 1 + std::strlen("items") + 1 + 8;
    // Copied bytewise because offset 25 is not aligned for a 32-bit integer.
    std::memcpy(&otherBytes[keyAt], &three, 4);
    ASSERT_TRUE(row->SetInt(kPrice, 6));
    std::string block;
    auto add32 = [&](uint32_t v) { block.append(reinterpret_cast<const char*>(&v), 4); };
    // A block starts with the number of buffers, then one 32-bit size for each, then the buffers
    // back to back in the same order.
    add32(2);
    add32(uint32_t(buf.size()));
    add32(uint32_t(otherBytes.size()));
    block.append(buf.getBuf(), buf.size());
    block += otherBytes;
    TBDATA::SetRowsByDataBuf(block.data(), int32_t(block.size()));
    EXPECT_EQ(row->GetInt(kPrice), 222);
    // The price came from item 1, but the key inside the buffer decides which row is written.
    EXPECT_EQ(item(3)->GetInt(kPrice), 160);
    EXPECT_EQ(second->GetInt(kPrice), 160);

    // Nothing to apply: nothing happens.
    TBDATA::SetRowByDataBuf(nullptr, 10);
    TBDATA::SetRowsByDataBuf(block.data(), 0);
    EXPECT_EQ(row->GetInt(kPrice), 222);
}

TEST(TbdataRow, HascodeFollowsTheRowData)
{
    xref<CDBRow> row = item(3);
    int32_t before = row->GetHascode();
    EXPECT_EQ(item(3)->GetHascode(), before);
    // Adds to the current price instead of storing a fixed one, so the value really changes
    // whatever earlier tests left there.
    ASSERT_TRUE(row->SetInt(kPrice, row->GetInt(kPrice) + 1));
    EXPECT_NE(row->GetHascode(), before);
    EXPECT_EQ(item(404)->GetHascode(), 0);
}

// Drives the listener's callback directly, without a table write. Id 0 is a field notice with the
// row as object 0 and the field index as value; id 1 is a table notice with the view as object 0
// and the row as object 1.
TEST(TbdataEvents, DispatchReadsTheValueAsTextNumberOrIntegerAndIgnoresOtherKinds)
{
    xref<CDBRow> row = item(2);
    Recorder listener;
    ixcallback* callback = listener.GetCallback();
    struct Case
    {
        xvar value;
        int expected;
    };
    // Texts are parsed, 7.9 is cut to 7, and (5 << 32) | 3 keeps its low half, 3. An empty variant
    // counts as 0.
    const Case cases[] = {
        {xvar("42"), 42}, {xvar("-7"), -7},
        {xvar(7.9), 7},   {xvar((int64_t(5) << 32) | 3), 3}, // low 32 bits only
        {xvar(), 0},
    };
    for (const Case& c : cases)
    {
        listener.fields.clear();
        callback->setId(0);
        callback->setValue(c.value);
        // Set again for each case, since a run lets go of its objects.
        callback->setObject(0, row->GetRowInterface());
        callback->run();
        EXPECT_EQ(listener.fields, (std::vector<std::pair<int, int>>{{2, c.expected}}));
    }

    // A table notice carries the view and, when given, the row.
    xref<CDBTable> table(new CDBTable(kDb, "items", false));
    callback->setId(1);
    callback->setValue(xvar(2));
    callback->setObject(0, table->GetTableInterface());
    callback->setObject(1, row->GetRowInterface());
    callback->run();
    // The first 2 is the notice value set above, the second the id of the row.
    EXPECT_EQ(listener.tableNotices, (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_TRUE(listener.sawTable);

    // Other kinds, and a notice without its object, reach nobody.
    listener.fields.clear();
    listener.tableNotices.clear();
    // Carries a valid row, so only the unknown id can be the reason that nothing is heard.
    callback->setId(2);
    callback->setObject(0, row->GetRowInterface());
    callback->run();
    callback->setId(0);
    callback->run(); // object 0 was let go by the run before
    callback->setId(1);
    callback->run();
    EXPECT_TRUE(listener.fields.empty());
    EXPECT_TRUE(listener.tableNotices.empty());
}

TEST(TbdataRow, SaveDataToDBQueuesOneSaveHoldingThisRow)
{
    xref<CDBRow> row = item(2);
    ASSERT_TRUE(row->IsValid());
    CDBRowInterface* handle = row->GetRowInterface();
    int before = handle->getref();
    row->SaveDataToDB();
    // The queued save keeps a reference on the row until the SQL worker has
    // written it (no worker runs here).
    EXPECT_EQ(handle->getref(), before + 1);
    EXPECT_EQ(TBDATA::GetDBSetInterface()->CanAddSqlOper(), 1);

    xref<CDBRow> missing = item(77);
    ASSERT_FALSE(missing->IsValid());
    // Even an invalid wrapper has a row interface to count on; an unchanged count shows that no
    // save was queued for it.
    int missingBefore = missing->GetRowInterface()->getref();
    missing->SaveDataToDB();
    EXPECT_EQ(missing->GetRowInterface()->getref(), missingBefore);
}

// The getters must hand out the very objects the library published in the shared map, not copies
// made per module.
TEST(TbdataGetters, TheSetAndTheDebuggingInterfaceAreTheLibrarysPublishedObjects)
{
    xsharedatamap* map = xsharedatamap::instance();
    CDBDebugInterface* debug = CDBDebugInterface::getInstance();
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(CDBDebugInterface::getInstance(), debug);
    EXPECT_EQ(uintptr_t(debug), uintptr_t(map->get("_system_instance_save_CDBDebugInterface")));
    EXPECT_EQ(uintptr_t(CDBSetInterface::getInstance()),
              uintptr_t(map->get("_system_instance_save_CDBSetInterface")));
    EXPECT_EQ(TBDATA::GetDBSetInterface(), CDBSetInterface::getInstance());

    // The debugging interface lists the loaded items table.
    CDBDebugInterface::TextList titles;
    CDBDebugInterface::TextRows rows;
    EXPECT_TRUE(debug->GetTableData(kDb, "items", titles, rows));
    // Two leading columns come before the fields, 2 + 11 = 13 in all, so field f is found in cell
    // 2 + f.
    ASSERT_EQ(titles.size(), size_t(2 + kFieldCount));
    EXPECT_EQ(titles[2 + kName], "name");
    // Row 3 as the wrappers read it (other tests write its fields).
    std::string name = item(3)->GetString(kName);
    bool found = false;
    // The size is tested first, so a shorter row is skipped before its cells are read. The name
    // cell has the higher index of the two, so its check covers the id cell as well.
    for (const auto& cells : rows)
        found = found || (cells.size() > 2 + kName && cells[2 + kId] == "3" && cells[2 + kName] == name);
    EXPECT_TRUE(found) << name;
}
