// Relations: definitions in the database set, plain relations, sums and
// links, the relation table's cache and current selection shared by the
// handles on one row, and what a relation that cannot be built gives.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbrelate.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "tablecache_main.h"
#include "windebug.h"

using namespace dbtest;

namespace
{
// The origin table: id int (key), item int, small smallint, code varchar.
enum OrderField
{
    oId,
    oItem,
    oSmall,
    oCode
};
xref<DbMemMgr> ordersImage()
{
    return imageOf({{"id", DBTYPE_INTEGER, 4, true},
                    {"item", DBTYPE_INTEGER, 4, true},
                    {"small", DBTYPE_SMALLINT, 2, true},
                    {"code", DBTYPE_VARCHAR, 16, false}});
}

// The related table: id int (key), kind int, code varchar, val int.
enum ItemsField
{
    iId,
    iKind,
    iCode,
    iVal
};
xref<DbMemMgr> itemsImage3()
{
    return imageOf({{"id", DBTYPE_INTEGER, 4, true},
                    {"kind", DBTYPE_INTEGER, 4, true},
                    {"code", DBTYPE_VARCHAR, 16, false},
                    {"val", DBTYPE_INTEGER, 4, true}});
}

// A table keyed by text: name varchar (key), n int.
xref<DbMemMgr> namedImage()
{
    return imageOf({{"name", DBTYPE_VARCHAR, 16, false}, {"n", DBTYPE_INTEGER, 4, true}});
}

// A database with a data source (and so a record for relations) of its own,
// and the three tables most tests use:
//   orders: one row, id 7, item 3, small 5, code "abc";
//   items, in slot order: (1, kind 7, "abc"), (2, kind 9, "x"), (3, kind 7, "y"), (5, kind 5, "abc");
//   parts: id 100 to 103, owners 1, 3, 1, 3.
// Relations: A orders.id -> items.kind (rows 1, 3); B orders.item -> items.id
// (row 3); P items.id -> parts.owner.
struct RelDb
{
    std::string name = unique("rel.mdb");

    explicit RelDb(uint8_t itemsUse = DBUSETYPE_BUF)
    {
        testSet().SetDBDriver("", c(), "Access", "", "");
        RowsBuilder orders(ordersImage());
        orders.row().set(oId, 7).set(oItem, 3).set(oSmall, 5).text(oCode, "abc");
        table("orders", ordersImage(), orders);
        RowsBuilder items(itemsImage3());
        items.row().set(iId, 1).set(iKind, 7).text(iCode, "abc").set(iVal, 10);
        items.row().set(iId, 2).set(iKind, 9).text(iCode, "x").set(iVal, 20);
        items.row().set(iId, 3).set(iKind, 7).text(iCode, "y").set(iVal, 30);
        items.row().set(iId, 5).set(iKind, 5).text(iCode, "abc").set(iVal, 50);
        table("items", itemsImage3(), items, itemsUse);
        RowsBuilder parts(ordersImage());
        for (int i = 0; i < 4; ++i)
            parts.row().set(oId, 100 + i).set(oItem, i % 2 ? 3 : 1).text(oCode, "p");
        table("parts", ordersImage(), parts);
        EXPECT_TRUE(plain("A", "orders", oId, "items", iKind));
        EXPECT_TRUE(plain("B", "orders", oItem, "items", iId));
        EXPECT_TRUE(plain("P", "items", iId, "parts", oItem));
    }

    const char* c() const { return name.c_str(); }
    DbTableDriver* table(const char* t, DbMemMgr* image, const RowsBuilder& rows,
                         uint8_t useType = DBUSETYPE_BUF)
    {
        testSet().SetRowKey(c(), t, 0, useType);
        EXPECT_TRUE(testSet().CreateTable(c(), t, image, rows.rows(), rows.var()));
        return driver(t);
    }
    DbTableDriver* driver(const char* t) const { return DbTableDriverList()[DbSet::GetTableNo(c(), t)]; }
    bool plain(const char* relation, const char* from, int fromColumn, const char* to, int toColumn)
    {
        return testSet().SetRelation(relation, c(), from, fromColumn, c(), to, toColumn, true);
    }
    xref<DbRow> open(const char* t, int32_t id, bool create = false) const
    {
        xref<DbRow> row(new DbRow);
        row->Open(c(), t, 0, &id, create);
        EXPECT_TRUE(row->IsValid()) << t << " " << id;
        return row;
    }
    xref<DbRow> order() const { return open("orders", 7); }
};

// The ids (field 0) of the current set, in order.
std::vector<int> ids(CDBRelateTableInterface* relate)
{
    std::vector<int> found;
    for (int i = 0; i < relate->GetRowCount(); ++i)
    {
        xref<CDBRowInterface> row = relate->GetDbRow(i);
        found.push_back(row ? row->GetInt(0) : -1);
    }
    return found;
}

// The set of a relation selected on the order row.
std::vector<int> selected(const RelDb& db, const char* relation)
{
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    EXPECT_TRUE(relate->SelectRelate(relation)) << relation;
    return ids(relate);
}

using Ids = std::vector<int>;

class DbRelateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        publishFakeBackEnds();
        DbRecordMainThread();
    }
};
} // namespace

// Definitions.

TEST_F(DbRelateTest, OneNameInTwoDatabasesGivesTwoIndependentRecords)
{
    std::string one = unique("def.mdb"), two = unique("def.mdb");
    testSet().SetDBDriver("", one.c_str(), "Access", "", "");
    testSet().SetDBDriver("", two.c_str(), "Access", "", "");
    EXPECT_TRUE(testSet().SetRelation("r", one.c_str(), "a", 1, one.c_str(), "b", 2, true));
    EXPECT_TRUE(testSet().SetRelation("r", two.c_str(), "c", 3, "other.mdb", "d", 4, true));

    const RelateInfo* first = DbSet::GetRelateInfo("r", one.c_str());
    const RelateInfo* second = DbSet::GetRelateInfo("r", two.c_str());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kind, DBRELATE_PLAIN);
    EXPECT_EQ(first->oriDbName, one);
    EXPECT_EQ(first->oriTableName, "a");
    EXPECT_EQ(first->oriColumn, 1);
    EXPECT_EQ(first->relDbName, one);
    EXPECT_EQ(first->relTableName, "b");
    EXPECT_EQ(first->relColumn, 2);
    EXPECT_TRUE(first->reportConflict);
    EXPECT_EQ(second->oriTableName, "c");
    EXPECT_EQ(second->relDbName, "other.mdb");
    EXPECT_EQ(second->relColumn, 4);
    EXPECT_EQ(DbSet::GetRelateInfo("R", one.c_str()), nullptr); // names match exactly
}

TEST_F(DbRelateTest, ListsOfSumsAndLinksAreSplitInOrder)
{
    struct Case
    {
        const char* list;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"a, b,,'c,d' ,e ", {"a", "b", "c,d", "e "}},
        {"", {}},
    };
    std::string db = unique("def.mdb");
    testSet().SetDBDriver("", db.c_str(), "Access", "", "");
    int n = 0;
    for (const Case& c : cases)
        for (bool sum : {true, false})
        {
            std::string name = "list" + std::to_string(n++);
            EXPECT_TRUE(sum ? testSet().SetRelateSum(name.c_str(), c.list, db.c_str())
                            : testSet().SetRelateLink(name.c_str(), c.list, db.c_str()));
            const RelateInfo* info = DbSet::GetRelateInfo(name.c_str(), db.c_str());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->kind, sum ? DBRELATE_SUM : DBRELATE_LINK);
            EXPECT_EQ(info->names, c.names) << c.list;
            EXPECT_TRUE(info->oriDbName.empty() && info->relTableName.empty());
        }
}

TEST_F(DbRelateTest, ATakenNameIsRefusedOrReplacedByTheRulesOfEachKind)
{
    enum Kind
    {
        Plain,
        PlainNoCheck,
        Sum,
        Link
    };
    struct Case
    {
        Kind first;
        Kind second;
        bool accepted;
        const char* box; // the second call's, with the name n and the database D
    };
    const Case cases[] = {
        {Plain, Plain, false, "DbSet::SetRelation:名字冲突:[n][D]"},
        {Plain, PlainNoCheck, true, nullptr},
        {Sum, Plain, false, "DbSet::SetRelation:名字冲突:[n][D]"},
        {Sum, PlainNoCheck, true, nullptr},
        {Plain, Sum, false, "DbSet::SetRelateSum:名字冲突:[n]"},
        {Link, Sum, false, "DbSet::SetRelateSum:名字冲突:[n]"},
        {Plain, Link, false, "DbSet::SetRelateLink:名字冲突:[n][D]"},
        {Sum, Link, false, "DbSet::SetRelateLink:名字冲突:[n][D]"},
    };
    for (const Case& c : cases)
    {
        std::string db = unique("def.mdb");
        testSet().SetDBDriver("", db.c_str(), "Access", "", "");
        auto define = [&](Kind kind, const char* table)
        {
            switch (kind)
            {
            case Plain:
                return testSet().SetRelation("n", db.c_str(), table, 1, db.c_str(), table, 2, true);
            case PlainNoCheck:
                return testSet().SetRelation("n", db.c_str(), table, 1, db.c_str(), table, 2, false);
            case Sum:
                return testSet().SetRelateSum("n", table, db.c_str());
            case Link:
                return testSet().SetRelateLink("n", table, db.c_str());
            }
            return false;
        };
        ASSERT_TRUE(define(c.first, "first"));
        BoxCapture boxes;
        EXPECT_EQ(define(c.second, "second"), c.accepted);
        const RelateInfo* info = DbSet::GetRelateInfo("n", db.c_str());
        ASSERT_NE(info, nullptr);
        const std::string kept = info->kind == DBRELATE_PLAIN ? info->oriTableName : info->names.at(0);
        EXPECT_EQ(kept, c.accepted ? "second" : "first");
        if (!c.box)
        {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(info->kind, DBRELATE_PLAIN);
            EXPECT_FALSE(info->reportConflict);
            continue;
        }
        std::string box = c.box;
        size_t database = box.find("[D]");
        if (database != std::string::npos)
            box.replace(database, 3, "[" + db + "]");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(box), std::string::npos) << boxes.boxes[0].text;
    }
}

TEST_F(DbRelateTest, ADatabaseWithoutADataSourceTakesNoRelation)
{
    std::string db = unique("nosource.mdb");
    BoxCapture boxes;
    ProbeCapture probe;
    EXPECT_FALSE(testSet().SetRelation("r", db.c_str(), "a", 0, db.c_str(), "b", 0, true));
    EXPECT_FALSE(testSet().SetRelateSum("s", "r", db.c_str()));
    EXPECT_FALSE(testSet().SetRelateLink("l", "r", db.c_str()));
    EXPECT_FALSE(testSet().SetRelation("r", nullptr, "a", 0, db.c_str(), "b", 0, true));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(probe.text().find("DbSet::SetRelation:数据库没有定义数据源[" + db + "]"), std::string::npos)
        << probe.text();
    EXPECT_NE(probe.text().find("DbSet::SetRelateLink:数据库没有定义数据源[" + db + "]"), std::string::npos);
    EXPECT_EQ(DbSet::GetRelateInfo("r", db.c_str()), nullptr);
}

// Plain relations.

TEST_F(DbRelateTest, APlainRelationMatchesValuesOfTheSameSizeAndBytes)
{
    RelDb db;
    RowsBuilder named(namedImage());
    named.row().text(0, "abc").set(1, 1);
    named.row().text(0, "y").set(1, 2);
    db.table("named", namedImage(), named);
    struct Case
    {
        const char* name;
        const char* table;
        int fromColumn;
        int toColumn;
        Ids rows;
    };
    const Case cases[] = {
        // On the related key: at most one row.
        {"key", "items", oItem, iId, {3}},
        {"keyMissing", "items", oId, iId, {}},
        // On another column: every match, in slot order.
        {"column", "items", oId, iKind, {1, 3}},
        {"text", "items", oCode, iCode, {1, 5}},
        // A 16-bit 5 against a 32-bit 5: equal leading bytes, other sizes.
        {"narrower", "items", oSmall, iKind, {}},
        // The key lookup only takes a value of the key's form.
        {"narrowerKey", "items", oSmall, iId, {}},
        {"textOnIntKey", "items", oCode, iId, {}},
        {"intOnTextKey", "named", oItem, 0, {}},
        {"textOnTextKey", "named", oCode, 0, {1}},
        // Columns that are not fields give nothing.
        {"noColumn", "items", oId, 9, {}},
        {"noOrigin", "items", 9, iKind, {}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(db.plain(c.name, "orders", c.fromColumn, c.table, c.toColumn));
        xref<DbRow> row = db.order();
        xref<CDBRelateTableInterface> relate(row->GetRelateTable());
        ASSERT_TRUE(relate->SelectRelate(c.name));
        if (c.table == std::string("named"))
        {
            std::vector<int> n;
            for (int i = 0; i < relate->GetRowCount(); ++i)
                n.push_back(relate->GetDbRow(i)->GetInt(1));
            EXPECT_EQ(n, c.rows) << c.name;
        }
        else
            EXPECT_EQ(ids(relate), c.rows) << c.name;
    }

    // A 16-bit 3 ending its row, read as the 32-bit key, would find item 3.
    xref<DbMemMgr> shortsImage =
        imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"small", DBTYPE_SMALLINT, 2, true}});
    RowsBuilder shorts(shortsImage);
    shorts.row().set(0, 1).set(1, 3);
    db.table("shorts", shortsImage, shorts);
    ASSERT_TRUE(db.plain("shortKey", "shorts", 1, "items", iId));
    xref<DbRow> row = db.open("shorts", 1);
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    ASSERT_TRUE(relate->SelectRelate("shortKey"));
    EXPECT_EQ(relate->GetRowCount(), 0);
}

// Sums and links.

TEST_F(DbRelateTest, ASumListsItsLastRelationFirstAndKeepsDuplicates)
{
    RelDb db;
    ASSERT_TRUE(testSet().SetRelateSum("AB", "A,B", db.c()));
    ASSERT_TRUE(testSet().SetRelateSum("BA", "B,A", db.c()));
    ASSERT_TRUE(testSet().SetRelateSum("AA", "A, A", db.c()));
    ASSERT_TRUE(testSet().SetRelateSum("one", "A", db.c()));
    EXPECT_EQ(selected(db, "AB"), (Ids{3, 1, 3}));
    EXPECT_EQ(selected(db, "BA"), (Ids{1, 3, 3}));
    EXPECT_EQ(selected(db, "AA"), (Ids{1, 3, 1, 3}));
    EXPECT_EQ(selected(db, "one"), selected(db, "A"));

    // The parts are kept under their own names.
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    ASSERT_TRUE(relate->SelectRelate("AB"));
    EXPECT_EQ(static_cast<iRelateTable*>(relate.get())->KeptNames(),
              (std::vector<std::string>{"A", "AB", "B"}));
}

TEST_F(DbRelateTest, ALinkListsTheRowsOfALaterRowFirst)
{
    RelDb db;
    ASSERT_TRUE(testSet().SetRelateLink("AP", "A,P", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("justA", "A", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("BP", "B,P", db.c()));
    ASSERT_TRUE(testSet().SetRelateSum("AAsum", "A,A", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("AAP", "AAsum,P", db.c()));
    // A gives items 1 then 3; P gives parts 100, 102 for 1 and 101, 103 for 3.
    EXPECT_EQ(selected(db, "AP"), (Ids{101, 103, 100, 102}));
    EXPECT_EQ(selected(db, "justA"), selected(db, "A"));
    EXPECT_EQ(selected(db, "BP"), (Ids{101, 103}));
    EXPECT_EQ(selected(db, "AAP"), (Ids{101, 103, 100, 102, 101, 103, 100, 102}));

    // Relation tables made for the rows passed on the way went with the walk.
    xref<DbRow> item = db.open("items", 1);
    EXPECT_EQ(item->GetRowMem()->relateTable, nullptr);
}

TEST_F(DbRelateTest, ALinkStepLooksItsRelationUpInTheDatabaseOfItsRows)
{
    RelDb db;
    RelDb other;
    // X leads to items 1 and 3 of the other database, whose P leads from an
    // item's kind back to the first database's orders; the first database's
    // P would give parts.
    ASSERT_TRUE(testSet().SetRelation("X", db.c(), "orders", oId, other.c(), "items", iKind, true));
    ASSERT_TRUE(testSet().SetRelateLink("XP", "X,P", db.c()));
    ASSERT_TRUE(testSet().SetRelation("P", other.c(), "items", iKind, db.c(), "orders", oId, false));
    EXPECT_EQ(selected(db, "XP"), (Ids{7, 7}));
}

// The cache and the current selection.

TEST_F(DbRelateTest, AKeptSetIsServedUntilARebuildIsSelected)
{
    RelDb db(DBUSETYPE_NORMAL);
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    ASSERT_TRUE(relate->SelectRelate("A"));
    EXPECT_EQ(ids(relate), (Ids{1, 3}));

    // A new row of kind 7 in the related table.
    xref<DbRow> added = db.open("items", 9, true);
    ASSERT_TRUE(added->SetInt(iKind, 7));
    ASSERT_TRUE(relate->SelectRelate("A"));
    EXPECT_EQ(ids(relate), (Ids{1, 3}));

    // Rebuilt, but the old set stays current until it is selected again.
    EXPECT_TRUE(row->ReSetRelate("A"));
    EXPECT_EQ(ids(relate), (Ids{1, 3}));
    ASSERT_TRUE(relate->SelectRelate("A"));
    EXPECT_EQ(ids(relate), (Ids{1, 3, 9}));

    // A value written into a row of a kept set shows at once.
    xref<DbRow> first = db.open("items", 1);
    ASSERT_TRUE(first->SetInt(iVal, 11));
    EXPECT_EQ(relate->GetDbRow(0)->GetInt(iVal), 11);
}

TEST_F(DbRelateTest, ARebuildThroughTheColumnIndexStillListsRowsInSlotOrder)
{
    RelDb db(DBUSETYPE_NORMAL);
    DbTableDriver* items = db.driver("items");
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    auto rebuilt = [&](const char* name)
    {
        EXPECT_TRUE(row->ReSetRelate(name));
        EXPECT_TRUE(relate->SelectRelate(name));
        return ids(relate);
    };
    // Rows of this table stay while something holds them.
    std::map<int32_t, xref<DbRow>> held;
    for (int32_t id : {1, 2, 3, 5})
        held[id] = db.open("items", id);
    EXPECT_EQ(rebuilt("A"), (Ids{1, 3}));
    ASSERT_FALSE(items->m_IndexDbRowArray.empty());
    EXPECT_EQ(items->m_IndexDbRowArray[iKind]->size(), 4u); // the index served it

    // Row 2 turns kind 7 after the index was built: last under 7 in the
    // index, second in slot order.
    ASSERT_TRUE(held[2]->SetInt(iKind, 7));
    EXPECT_EQ(rebuilt("A"), (Ids{1, 2, 3}));
    // Row 1 leaves and row 6 takes its slot, the first.
    held.erase(1);
    int32_t id = 1;
    DbMemMgr* leaving = items->GetDataFromMap(iId, &id, false);
    ASSERT_NE(leaving, nullptr);
    DbTableDriver::DeleteRowDataOper_Normal(&id, leaving, items, leaving->getref());
    held[6] = db.open("items", 6, true);
    ASSERT_TRUE(held[6]->SetInt(iKind, 7));
    EXPECT_EQ(rebuilt("A"), (Ids{6, 2, 3}));

    // Texts are keyed by a hash: a text of the same hash is not a match.
    // "abc" and "ac^" both hash to 3014.
    ASSERT_EQ(HashText("abc"), HashText("ac^"));
    ASSERT_TRUE(held[2]->SetString(iCode, "ac^"));
    ASSERT_TRUE(db.plain("code", "orders", oCode, "items", iCode));
    EXPECT_EQ(rebuilt("code"), (Ids{5}));

    // A row whose key bytes were written underneath (row objects refuse the
    // key column) is not found through its key: the rows are walked
    // instead, with the same result.
    DbMemMgr* third = held[3]->GetRowMem();
    DatasetDataOper oper;
    oper.Init(&items->m_DataDef, third, items->m_VarDataBuf, items->m_DbUseType);
    const int32_t thirty = 30;
    DbTableDriver::DelIndexDbRow(items, third);
    ASSERT_TRUE(oper.SetData(iId, &thirty, 4));
    DbTableDriver::AddIndexDbRow(items, third);
    EXPECT_EQ(rebuilt("A"), (Ids{6, 2, 30}));

    // A floating column has no index keys: walked, and no box.
    xref<DbMemMgr> floatsImage = imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"f", DBTYPE_SINGLE, 4, true}});
    RowsBuilder floats(floatsImage);
    for (int i = 0; i < 3; ++i)
        floats.row().set(0, i).set(1, i == 1 ? 0 : 7);
    db.table("floats", floatsImage, floats);
    ASSERT_TRUE(db.plain("asFloat", "orders", oId, "floats", 1));
    BoxCapture boxes;
    EXPECT_EQ(rebuilt("asFloat"), (Ids{0, 2}));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(db.driver("floats")->m_IndexDbRowArray.empty());
}

TEST_F(DbRelateTest, GetRelatedRowsReplacesWhatTheArrayHeld)
{
    RelDb db;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    std::vector<xref<CDBRowInterface>> rows{relate->GetOriDBRow(), relate->GetOriDBRow(), nullptr};
    ASSERT_TRUE(relate->SelectRelate("A"));
    EXPECT_EQ(relate->GetRelatedRows(rows), relate->GetRowCount());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->GetInt(iId), 1);
    EXPECT_EQ(rows[1]->GetInt(iId), 3);
    EXPECT_NE(relate->GetDbRow(0).get(), rows[0].get()); // a new handle each time
}

TEST_F(DbRelateTest, BindDbRowPointsAHandleAtAnotherRowOfTheSet)
{
    RelDb db;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    ASSERT_TRUE(relate->SelectRelate("A"));
    xref<CDBRowInterface> handle = relate->GetDbRow(0);
    ASSERT_EQ(handle->GetInt(iId), 1);
    int32_t id = 1;
    DbMemMgr* first = db.driver("items")->GetDataFromMap(iId, &id, false);
    ASSERT_NE(first, nullptr);
    const int held = first->getref();

    // The row it held is let go; it reads the new one as a new handle would.
    ASSERT_TRUE(relate->BindDbRow(1, handle));
    EXPECT_EQ(first->getref(), held - 1);
    EXPECT_EQ(handle->GetInt(iId), 3);
    EXPECT_TRUE(handle->IsSameRow(relate->GetDbRow(1)));
    EXPECT_STREQ(handle->GetTableName(), "items");

    // Outside the set, or no handle of the database: nothing changes.
    EXPECT_FALSE(relate->BindDbRow(2, handle));
    EXPECT_FALSE(relate->BindDbRow(-1, handle));
    EXPECT_FALSE(relate->BindDbRow(0, nullptr));
    EXPECT_EQ(handle->GetInt(iId), 3);
    ASSERT_TRUE(relate->SelectRelate("B"));
    EXPECT_FALSE(relate->BindDbRow(1, handle));
    ASSERT_TRUE(relate->BindDbRow(0, handle));
    EXPECT_EQ(handle->GetInt(iId), 3);
}

TEST_F(DbRelateTest, HandlesOnOneRowShareOneRelationTableWhileItIsHeld)
{
    RelDb db;
    xref<DbRow> one = db.order();
    xref<DbRow> two = db.order();
    DbMemMgr* buffer = one->GetRowMem();
    {
        xref<CDBRelateTableInterface> first(one->GetRelateTable());
        xref<CDBRelateTableInterface> second(two->GetRelateTable());
        ASSERT_EQ(first.get(), second.get());
        EXPECT_EQ(buffer->relateTable, first.get());
        ASSERT_TRUE(first->SelectRelate("A"));
        EXPECT_EQ(second->GetRowCount(), 2);
        ASSERT_TRUE(second->SelectRelate("B"));
        EXPECT_EQ(ids(first), (Ids{3}));
    }
    // The last reference went: the slot is clear and the next relation table
    // starts empty.
    EXPECT_EQ(buffer->relateTable, nullptr);
    xref<CDBRelateTableInterface> fresh(two->GetRelateTable());
    EXPECT_EQ(fresh->GetRowCount(), 0);
    EXPECT_TRUE(static_cast<iRelateTable*>(fresh.get())->KeptNames().empty());
}

TEST_F(DbRelateTest, ALinkThroughTheOriginRowKeepsAnUnheldRelationTable)
{
    RelDb db;
    ASSERT_TRUE(db.plain("self", "orders", oId, "orders", oId));
    ASSERT_TRUE(testSet().SetRelateLink("selfB", "self,self,B", db.c()));
    xref<DbRow> row = db.order();
    // Used without a reference, as a caller may: the walk passes through the
    // origin row and must not end its relation table.
    CDBRelateTableInterface* relate = row->GetRelateTable();
    ASSERT_TRUE(relate->SelectRelate("selfB"));
    EXPECT_EQ(ids(relate), (Ids{3}));
    EXPECT_EQ(row->GetRowMem()->relateTable, relate);

    // The same through a link whose build the walk reaches from another row:
    // items 3 leads back to the order, whose relation table builds above it.
    ASSERT_TRUE(db.plain("toOrder", "items", iId, "orders", oItem));
    ASSERT_TRUE(testSet().SetRelateLink("orderB", "toOrder,selfB", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("around", "B,orderB", db.c()));
    ASSERT_TRUE(relate->SelectRelate("around"));
    EXPECT_EQ(ids(relate), (Ids{3}));
    xref<CDBRelateTableInterface> hold(relate);
}

TEST_F(DbRelateTest, ASetKeepsARowReadableAfterItLeftItsTable)
{
    RelDb db(DBUSETYPE_NORMAL);
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    ASSERT_TRUE(relate->SelectRelate("A"));
    DbTableDriver* items = db.driver("items");
    int32_t id = 1;
    DbMemMgr* leaving = items->GetDataFromMap(iId, &id, false);
    ASSERT_NE(leaving, nullptr);
    DbTableDriver::DeleteRowDataOper_Normal(&id, leaving, items, leaving->getref());
    EXPECT_EQ(items->GetDataFromMap(iId, &id, false), nullptr);
    xref<CDBRowInterface> kept = relate->GetDbRow(0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetInt(iId), 1);
    EXPECT_EQ(kept->GetInt(iVal), 10);
    EXPECT_STREQ(kept->GetString(iCode), "abc");
}

TEST_F(DbRelateTest, TheOriginRowIsHandedOutAsANewHandle)
{
    RelDb db;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    EXPECT_STREQ(relate->GetDbName(), db.c());
    EXPECT_STREQ(relate->GetTableName(), "orders");
    xref<CDBRowInterface> origin = relate->GetOriDBRow();
    ASSERT_TRUE(origin);
    EXPECT_NE(origin.get(), static_cast<CDBRowInterface*>(row.get()));
    EXPECT_NE(relate->GetOriDBRow().get(), origin.get());
    EXPECT_TRUE(origin->IsSameRow(row));
    EXPECT_STREQ(origin->GetString(oCode), "abc");
    EXPECT_STREQ(origin->GetTableName(), "orders");
}

// What cannot be built.

TEST_F(DbRelateTest, NothingSelectedAndIndexesOutsideTheSetGiveNoRow)
{
    RelDb db;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    EXPECT_EQ(relate->GetRowCount(), 0);
    EXPECT_FALSE(relate->GetDbRow(0));
    std::vector<xref<CDBRowInterface>> rows{relate->GetOriDBRow()};
    EXPECT_EQ(relate->GetRelatedRows(rows), 0);
    EXPECT_TRUE(rows.empty());

    ASSERT_TRUE(relate->SelectRelate("A"));
    EXPECT_FALSE(relate->GetDbRow(-1));
    EXPECT_FALSE(relate->GetDbRow(2));
    EXPECT_TRUE(relate->GetDbRow(1));

    // A handle that names no row has no relation table.
    xref<DbRow> none(new DbRow);
    EXPECT_EQ(none->GetRelateTable(), nullptr);
    EXPECT_FALSE(none->ReSetRelate("A"));
}

TEST_F(DbRelateTest, AnUndefinedNameBuildsNothingAndLeavesTheSelection)
{
    RelDb db;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    ASSERT_TRUE(relate->SelectRelate("B"));
    BoxCapture boxes;
    EXPECT_FALSE(relate->SelectRelate("undefined"));
    EXPECT_FALSE(relate->SelectRelate(nullptr));
    EXPECT_FALSE(row->ReSetRelate("undefined"));
    EXPECT_EQ(ids(relate), (Ids{3}));
    EXPECT_EQ(static_cast<iRelateTable*>(relate.get())->KeptNames(), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(boxes.boxes.empty());

    // A relation is not tied to its origin table: P applies its column 0 to
    // any row of the database.
    EXPECT_TRUE(relate->SelectRelate("P"));
    EXPECT_EQ(relate->GetRowCount(), 0); // no part has owner 7
    xref<DbRow> item = db.open("items", 1);
    xref<CDBRelateTableInterface> itemRelate(item->GetRelateTable());
    EXPECT_TRUE(itemRelate->SelectRelate("P"));
    EXPECT_EQ(ids(itemRelate), (Ids{100, 102}));
}

TEST_F(DbRelateTest, RelationsLeadingBackToThemselvesBuildOnceWithOneBox)
{
    RelDb db;
    struct Case
    {
        const char* name;
        Ids rows;
    };
    ASSERT_TRUE(testSet().SetRelateSum("X", "Y", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("Y", "X", db.c()));
    ASSERT_TRUE(testSet().SetRelateSum("S", "S,B", db.c()));
    ASSERT_TRUE(testSet().SetRelateSum("SS", "SS,B,SS", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("L", "A,L", db.c()));
    const Case cases[] = {{"X", {}}, {"S", {3}}, {"SS", {3}}, {"L", {}}};
    for (const Case& c : cases)
    {
        BoxCapture boxes;
        EXPECT_EQ(selected(db, c.name), c.rows) << c.name;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes.boxes[0].text.find(std::string("iRelateTable::SetRelate:关系循环引用[") + c.name +
                                           "][" + db.name + "]"),
                  std::string::npos)
            << boxes.boxes[0].text;
    }
    // Each build reports anew.
    BoxCapture boxes;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    EXPECT_TRUE(relate->SelectRelate("S"));
    EXPECT_TRUE(row->ReSetRelate("S"));
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(DbRelateTest, AnUndefinedRelatedTableGivesAnEmptySetThatIsTriedAgain)
{
    RelDb db;
    ASSERT_TRUE(db.plain("later", "orders", oItem, "later", iId));
    ASSERT_TRUE(testSet().SetRelateSum("empty", "", db.c()));
    ASSERT_TRUE(testSet().SetRelateLink("emptyLink", "", db.c()));
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    auto* table = static_cast<iRelateTable*>(relate.get());
    {
        BoxCapture boxes;
        EXPECT_TRUE(relate->SelectRelate("later"));
        EXPECT_EQ(relate->GetRowCount(), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("没有定义的数据表[" + db.name + " later]"), std::string::npos)
            << boxes.boxes[0].text;
        EXPECT_TRUE(table->KeptNames().empty());
    }
    RowsBuilder later(itemsImage3());
    later.row().set(iId, 3).set(iVal, 33);
    db.table("later", itemsImage3(), later);
    EXPECT_TRUE(relate->SelectRelate("later"));
    ASSERT_EQ(relate->GetRowCount(), 1);
    EXPECT_EQ(relate->GetDbRow(0)->GetInt(iVal), 33);

    // Empty lists give empty sets.
    EXPECT_TRUE(relate->SelectRelate("empty"));
    EXPECT_EQ(relate->GetRowCount(), 0);
    EXPECT_TRUE(relate->SelectRelate("emptyLink"));
    EXPECT_EQ(relate->GetRowCount(), 0);
}

TEST_F(DbRelateTest, AnOriginValueThatCannotBeReadGivesAnEmptySetNotKept)
{
    RelDb db;
    // An order row whose text is empty: no value to look for.
    RowsBuilder orders(ordersImage());
    orders.row().set(oId, 8).set(oItem, 3);
    db.table("blank", ordersImage(), orders);
    ASSERT_TRUE(db.plain("byCode", "blank", oCode, "items", iCode));
    xref<DbRow> row = db.open("blank", 8);
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    EXPECT_TRUE(relate->SelectRelate("byCode"));
    EXPECT_EQ(relate->GetRowCount(), 0);
    EXPECT_TRUE(static_cast<iRelateTable*>(relate.get())->KeptNames().empty());
    // Any table of the database may select a relation: B reads column 1.
    EXPECT_TRUE(relate->SelectRelate("B"));
    EXPECT_EQ(ids(relate), (Ids{3}));
}

TEST_F(DbRelateTest, ARebuildFromAnotherThreadIsReportedAndDone)
{
    RelDb db;
    xref<DbRow> row = db.order();
    xref<CDBRelateTableInterface> relate(row->GetRelateTable());
    uint32_t main = DbGetMainThreadId();
    std::mutex lock;
    std::string debugText;
    platform_win::SetDebugOutputSink(
        [&](std::string_view text)
        {
            std::lock_guard<std::mutex> hold(lock);
            debugText.append(text);
        });
    testing::internal::CaptureStderr();
    uint32_t other = 0;
    bool rebuilt = false;
    std::thread worker(
        [&]
        {
            other = DbCurrentThreadId();
            rebuilt = row->ReSetRelate("A");
        });
    worker.join();
    testing::internal::GetCapturedStderr();
    platform_win::SetDebugOutputSink({});

    EXPECT_TRUE(rebuilt);
    ASSERT_TRUE(relate->SelectRelate("A"));
    EXPECT_EQ(ids(relate), (Ids{1, 3}));
    std::string report = "数据库操作非单线程:" + std::to_string(main) + " " + std::to_string(other);
    EXPECT_NE(debugText.find(report), std::string::npos) << debugText;
    EXPECT_NE(debugText.find("DbRow::ReSetRelate"), std::string::npos) << debugText;
}
