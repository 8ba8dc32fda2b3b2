// Table objects: binding and rebinding, the selection (ranges, appended rows,
// deletion), lookups by key and by place, listeners and change events, the
// rows a table object takes with it when it goes, the trace of its rows, the
// single-thread guard, and the factory that makes table and row objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "dbtable.h"
#include "ixcallback.h"
#include "tablecache_main.h"
#include "tablecachefactory.h"
#include "windebug.h"
#include "xvar.h"

using namespace dbtest;

namespace
{
// A table defined in the set under a database name of its own.
struct SetTable
{
    std::string db;
    std::string table;
    DbTableDriver* driver = nullptr;

    explicit SetTable(DbMemMgr* image, uint8_t useType = DBUSETYPE_NORMAL, uint16_t keyField = 0,
                      DbMemMgr* rows = nullptr, DbMemMgr* var = nullptr, std::string dbName = "",
                      std::string tableName = "t")
        : db(dbName.empty() ? unique("tables.mdb") : dbName), table(tableName)
    {
        testSet().SetRowKey(db.c_str(), table.c_str(), keyField, useType);
        EXPECT_TRUE(testSet().CreateTable(db.c_str(), table.c_str(), image, rows, var));
        driver = DbTableDriverList()[DbSet::GetTableNo(db.c_str(), table.c_str())];
    }

    // A row object on the row whose key is at key (made when missing).
    xref<CDBRowInterface> open(int column, const void* key, bool create = true) const
    {
        xref<DbRow> row(new DbRow);
        row->Open(db.c_str(), table.c_str(), column, key, create);
        return xref<CDBRowInterface>(row.get());
    }
    xref<CDBRowInterface> open(int32_t id) const { return open(kId, &id); }
    bool has(int32_t id) const
    {
        return driver->GetDataFromMap(int(driver->m_KeyColumn), &id, false) != nullptr;
    }
    bool hasText(const char* key) const { return driver->GetDataFromMap(0, key, false) != nullptr; }
    bool attached(DbTable* object) const
    {
        return std::find(driver->m_DbTables.begin(), driver->m_DbTables.end(), object) !=
               driver->m_DbTables.end();
    }
};

xref<DbTable> newTable()
{
    return xref<DbTable>(new DbTable);
}

// The ids (field 0) of a table object's selection, in order.
std::vector<int32_t> idsOf(DbTable* table)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < table->GetRowCount(); ++i)
        ids.push_back(table->GetDbRow(i)->GetInt(0));
    return ids;
}

// A table over the items table holding rows of these ids, appended in this
// order; the row objects are let go, so the selection is their only holder.
xref<DbTable> selectionOf(const SetTable& t, const std::vector<int32_t>& ids)
{
    xref<DbTable> table = newTable();
    EXPECT_TRUE(table->BindTable(t.db.c_str(), t.table.c_str()));
    for (int32_t id : ids)
        table->AppendDbRow(t.open(id));
    return table;
}

// A listener that writes what each event gave it into a shared log. The
// objects it is given are kept as plain pointers: the log must not keep
// the table alive.
class Listener : public ListenerBase
{
public:
    Listener(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) { AddRef(); }

    void setId(int16_t id) override { m_id = id; }
    int16_t getId() override { return m_id; }
    void run() override
    {
        m_log.push_back(m_name + " code=" + std::to_string(m_id) +
                        " kind=" + std::to_string(m_value.getInt64()));
        table = m_objects[0];
        row = m_objects[1];
        if (onRun)
            onRun();
    }
    void setObject(int key, ixobject* object) override
    {
        if (key == 0 || key == 1)
            m_objects[key] = object;
    }
    ixobject* getObject(int key) override { return key == 0 || key == 1 ? m_objects[key] : nullptr; }

    ixobject* table = nullptr;
    ixobject* row = nullptr;
    std::function<void()> onRun;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    int16_t m_id = -1;
    ixobject* m_objects[2] = {nullptr, nullptr};
};

class DbTableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        publishFakeBackEnds();
        DbRecordMainThread();
    }
};
} // namespace

TEST_F(DbTableTest, KeepRangeCutsTheSelectionOrRefusesWithoutChange)
{
    SetTable t(itemsImage());
    const struct
    {
        int start;
        int count;
        bool result;
        std::vector<int32_t> kept;
    } cases[] = {
        {2, 10, true, {12, 13, 14}}, // count reaching past the end is cut
        {1, 2, true, {11, 12}},
        {0, 0, true, {}},
        {4, 1, true, {14}},
        {5, 1, false, {10, 11, 12, 13, 14}}, // start at the end
        {-1, 2, false, {10, 11, 12, 13, 14}},
        {1, -1, false, {10, 11, 12, 13, 14}},
    };
    for (const auto& c : cases)
    {
        xref<DbTable> table = selectionOf(t, {10, 11, 12, 13, 14});
        EXPECT_EQ(table->KeepRange(c.start, c.count), c.result) << c.start << "," << c.count;
        EXPECT_EQ(idsOf(table), c.kept) << c.start << "," << c.count;
    }
}

TEST_F(DbTableTest, BindingAttachesToOneDriverAndAMissingTableLeavesTheObjectUnbound)
{
    SetTable a(itemsImage());
    SetTable b(itemsImage());
    xref<DbTable> table = newTable();
    EXPECT_FALSE(table->IsReady());
    EXPECT_EQ(table->GetDriver(), nullptr);

    ASSERT_TRUE(table->BindTable(a.db.c_str(), "t"));
    EXPECT_EQ(table->GetDriver(), a.driver);
    EXPECT_TRUE(a.attached(table));
    EXPECT_STREQ(table->GetDbName(), a.db.c_str());
    EXPECT_STREQ(table->GetTableName(), "t");
    table->AppendDbRow(a.open(1));
    table->AppendDbRow(a.open(2));

    // Binding again to the same table changes nothing; another table moves
    // the attachment and keeps the selection.
    ASSERT_TRUE(table->BindTable(a.db.c_str(), "t"));
    EXPECT_EQ(std::count(a.driver->m_DbTables.begin(), a.driver->m_DbTables.end(), table.get()), 1);
    ASSERT_TRUE(table->BindTable(b.db.c_str(), "t"));
    EXPECT_FALSE(a.attached(table));
    EXPECT_TRUE(b.attached(table));
    EXPECT_EQ(table->GetRowCount(), 2);

    // A table the set does not define: the set's message, then unbound and
    // detached, never attached anywhere new; the selection stays.
    {
        BoxCapture boxes;
        EXPECT_FALSE(table->BindTable(b.db.c_str(), "missing"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("没有定义的数据表["), std::string::npos);
    }
    EXPECT_FALSE(table->IsReady());
    EXPECT_EQ(table->GetDriver(), nullptr);
    EXPECT_FALSE(b.attached(table));
    EXPECT_EQ(table->GetRowCount(), 2);
}

TEST_F(DbTableTest, AnUnboundObjectAnswersEmptyResults)
{
    xref<DbTable> table = newTable();
    int32_t id = 1;
    EXPECT_EQ(table->GetDbRow(0, &id), nullptr);
    EXPECT_EQ(table->GetDbRow(0), nullptr);
    EXPECT_EQ(table->GetFieldType(0), 0);
    EXPECT_EQ(table->GetFieldCount(), 0);
    EXPECT_EQ(table->GetFieldIndex("id"), -1);
    EXPECT_STREQ(table->GetDbName(), "");
    EXPECT_STREQ(table->GetTableName(), "");
    EXPECT_EQ(table->GetTableHascode(), 0u);
    EXPECT_EQ(table->GetMyhascode(), 0u);
    EXPECT_FALSE(table->DelDbRow(nullptr));
    ProbeCapture trace;
    table->ShowTableData();
    EXPECT_EQ(trace.text(), "");

    table->SetRegName("bag");
    EXPECT_STREQ(table->GetRegName(), "bag");
    table->SetRegName(nullptr);
    EXPECT_STREQ(table->GetRegName(), "");
}

TEST_F(DbTableTest, StructureOfTheBoundTable)
{
    SetTable t(itemsImage());
    xref<DbTable> table = newTable();
    ASSERT_TRUE(table->BindTable(t.db.c_str(), "t"));
    EXPECT_EQ(table->GetFieldCount(), 5);
    const struct
    {
        int column;
        uint8_t type;
    } types[] = {{kId, DBTYPE_INTEGER}, {kName, DBTYPE_VARCHAR}, {kFlag, DBTYPE_BOOLEAN}, {5, 0}, {-1, 0}};
    for (const auto& c : types)
        EXPECT_EQ(table->GetFieldType(c.column), c.type) << c.column;
    EXPECT_EQ(table->GetFieldIndex("price"), kPrice);
    EXPECT_EQ(table->GetFieldIndex("Price"), -1); // exact names only
    EXPECT_EQ(table->GetFieldIndex("missing"), -1);
    EXPECT_EQ(table->GetFieldIndex(nullptr), -1);
}

TEST_F(DbTableTest, RowsByKeyComeFromTheWholeTableAndByPlaceFromTheSelection)
{
    SetTable t(itemsImage());
    xref<CDBRowInterface> kept = t.open(5); // in the table, not selected
    ASSERT_TRUE(kept->SetInt(kPrice, 250));
    xref<DbTable> table = selectionOf(t, {8, 9});

    int32_t five = 5;
    xref<CDBRowInterface> byKey = table->GetDbRow(kId, &five);
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->getref(), 1); // the caller's reference only
    EXPECT_TRUE(byKey->IsSameRow(kept));
    EXPECT_EQ(byKey->GetInt(kPrice), 250);
    int32_t missing = 77;
    EXPECT_EQ(table->GetDbRow(kId, &missing), nullptr);
    EXPECT_FALSE(t.has(77)); // looking up never makes a row

    // Each call hands out a new row object on the same record.
    xref<CDBRowInterface> first = table->GetDbRow(1);
    xref<CDBRowInterface> again = table->GetDbRow(1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), again.get());
    EXPECT_EQ(first->getref(), 1);
    EXPECT_EQ(first->GetInt(kId), 9);
    EXPECT_TRUE(first->IsSameRow(again));
    for (int outside : {2, 3, -1, -100})
        EXPECT_EQ(table->GetDbRow(outside), nullptr) << outside;
}

TEST_F(DbTableTest, ListenersHearEventsInListOrderWithRemovedPlacesReused)
{
    SetTable t(itemsImage());
    xref<DbTable> table = newTable();
    std::vector<std::string> log;
    Listener a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d");
    table->AddEvent(&a);
    table->AddEvent(&b);
    table->DelEvent(&a);
    table->AddEvent(&c); // takes a's place, before b
    table->AddEvent(&d);
    table->AddEvent(&d); // twice: hears twice
    table->DelEvent(&a); // no longer registered: nothing happens

    table->UpdateTable();
    EXPECT_EQ(log, (std::vector<std::string>{"c code=1 kind=-2", "b code=1 kind=-2", "d code=1 kind=-2",
                                             "d code=1 kind=-2"}));
    EXPECT_EQ(c.table, static_cast<ixobject*>(table.get()));
    EXPECT_EQ(c.row, nullptr); // a table event names no row
    EXPECT_EQ(c.getValue()->getType(), xvar::T_INT);

    // A field written through a row object reaches the listeners of a bound
    // table object as kind 1, naming that row object.
    ASSERT_TRUE(table->BindTable(t.db.c_str(), "t"));
    xref<CDBRowInterface> row = t.open(3);
    log.clear();
    ASSERT_TRUE(row->SetInt(kPrice, 12));
    EXPECT_EQ(log, (std::vector<std::string>{"c code=1 kind=1", "b code=1 kind=1", "d code=1 kind=1",
                                             "d code=1 kind=1"}));
    EXPECT_EQ(b.row, static_cast<ixobject*>(row.get()));
    EXPECT_EQ(table->GetRowCount(), 0); // a write changes no selection

    // A later table event names no row: the earlier notice's row is not left behind.
    table->UpdateTable();
    EXPECT_EQ(b.row, nullptr);
}

TEST_F(DbTableTest, AListenerRemovingListenersWhileAnEventRunsDoesNotUpsetTheWalk)
{
    xref<DbTable> table = newTable();
    std::vector<std::string> log;
    Listener a(log, "a"), b(log, "b"), c(log, "c"), late(log, "late");
    a.onRun = [&]
    {
        table->DelEvent(&a);
        table->DelEvent(&b);
        table->AddEvent(&late); // takes a's place, behind the walk
    };
    table->AddEvent(&a);
    table->AddEvent(&b);
    table->AddEvent(&c);
    table->UpdateTable();
    EXPECT_EQ(log, (std::vector<std::string>{"a code=1 kind=-2", "c code=1 kind=-2"}));
    log.clear();
    table->UpdateTable();
    EXPECT_EQ(log, (std::vector<std::string>{"late code=1 kind=-2", "c code=1 kind=-2"}));
}

TEST_F(DbTableTest, AListenerLettingGoOfTheLastReferenceEndsTheEventFirst)
{
    // The page item that owns the table object is deleted from inside the
    // table's own event: the walk ends over a live object, and the object
    // goes once it has.
    xref<DbTable> table = newTable();
    std::vector<std::string> log;
    Listener a(log, "a"), b(log, "b");
    DbTable* seen = table.get();
    a.onRun = [&] { table = nullptr; };
    seen->AddEvent(&a);
    seen->AddEvent(&b);
    seen->UpdateTable();
    EXPECT_EQ(log, (std::vector<std::string>{"a code=1 kind=-2", "b code=1 kind=-2"}));
    EXPECT_EQ(table.get(), nullptr);
}

TEST_F(DbTableTest, BindTableKeepsTheSelectionAndOrdersLaterRowsByTheKey)
{
    // Key column 1; column 0 runs against it, so an order by column 0
    // would show.
    SetTable t(imageOf({{"a", DBTYPE_INTEGER, 4, true}, {"k", DBTYPE_INTEGER, 4, true}}), DBUSETYPE_NORMAL,
               1);
    xref<DbTable> table = newTable();
    ASSERT_TRUE(table->BindTable(t.db.c_str(), "t"));
    std::vector<xref<CDBRowInterface>> rows;
    for (int32_t k : {30, 10, 20})
    {
        rows.push_back(t.open(1, &k));
        ASSERT_TRUE(rows.back()->SetInt(0, 40 - k));
    }
    table->AppendDbRow(rows[0]);
    ASSERT_TRUE(table->BindTable(t.db.c_str(), "t"));
    EXPECT_EQ(table->GetRowCount(), 1);

    // A whole-row update puts a row that is not selected at its place by
    // the key (the object has no conditions, so every row matches).
    std::vector<std::string> log;
    Listener listener(log, "l");
    table->AddEvent(&listener);
    rows[1]->UpdateRow();
    rows[2]->UpdateRow();
    rows[0]->UpdateRow(); // already selected: not added twice
    EXPECT_EQ(log, std::vector<std::string>(3, "l code=1 kind=-1"));
    std::vector<int32_t> keys;
    for (int i = 0; i < table->GetRowCount(); ++i)
        keys.push_back(table->GetDbRow(i)->GetInt(1));
    EXPECT_EQ(keys, (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(DbTableTest, DelDbRowTakesTheRowOutOfTheSelectionAndOfTheTableWhenNothingElseHoldsIt)
{
    SetTable t(itemsImage());
    const struct
    {
        const char* name;
        std::vector<int32_t> selection; // key order: the binary search finds rows
    } orders[] = {{"key order", {1, 2, 3, 4}}, {"appended out of order", {4, 1, 3, 2}}};
    for (const auto& order : orders)
    {
        SCOPED_TRACE(order.name);
        xref<DbTable> table = selectionOf(t, order.selection);
        xref<CDBRowInterface> held = t.open(3);
        xref<CDBRowInterface> alsoHeld = t.open(3); // another holder of row 3
        xref<CDBRowInterface> only = t.open(2);
        xref<CDBRowInterface> notSelected = t.open(9);

        EXPECT_TRUE(table->DelDbRow(only));
        EXPECT_EQ(only->getref(), 1); // the reference passed in was given back
        EXPECT_FALSE(t.has(2));       // nothing but the selection and the row object held it
        EXPECT_TRUE(table->DelDbRow(held));
        EXPECT_TRUE(t.has(3)); // a second row object still holds it
        EXPECT_FALSE(table->DelDbRow(notSelected));
        EXPECT_EQ(notSelected->getref(), 1);
        EXPECT_FALSE(table->DelDbRow(only)); // gone already
        std::vector<int32_t> left;
        for (int32_t id : order.selection)
            if (id != 2 && id != 3)
                left.push_back(id);
        EXPECT_EQ(idsOf(table), left);
        EXPECT_FALSE(table->DelDbRow(nullptr));
    }
}

TEST_F(DbTableTest, DelDbRowOnAReadOnlyTableLeavesTheTableWhole)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder rows(image);
    for (int32_t id : {1, 2, 3})
        rows.row().set(kId, id).text(kName, "n" + std::to_string(id));
    SetTable t(image, DBUSETYPE_BUF, 0, rows.rows(), rows.var());
    xref<DbTable> table = selectionOf(t, {1, 2, 3});
    EXPECT_TRUE(table->DelDbRow(table->GetDbRow(1)));
    EXPECT_EQ(idsOf(table), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(t.driver->GetRowCount(), 3u);
}

TEST_F(DbTableTest, TheLastTableObjectTakesTheRowsOnlyItHeldOutOfTheTable)
{
    // Use type 5 is allowed only for the special-mode list.
    const struct
    {
        const char* name;
        uint8_t useType;
        const char* db;
        const char* table;
    } cases[] = {{"ordinary memory", DBUSETYPE_NORMAL, nullptr, "t"},
                 {"special mode", DBUSETYPE_SPECIAL, "mSvrDB.mdb", "EVENT_SHOP"},
                 {"shared memory", DBUSETYPE_SHAREMEM, nullptr, "t"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetTable t(itemsImage(), c.useType, 0, nullptr, nullptr, c.db ? c.db : "", c.table);
        xref<DbTable> other = newTable();
        ASSERT_TRUE(other->BindTable(t.db.c_str(), t.table.c_str()));
        xref<CDBRowInterface> rowObject = t.open(2);
        {
            xref<DbTable> table = selectionOf(t, {1, 2, 3});
            other->AppendDbRow(table->GetDbRow(2)); // row 3, also held by the other table
            xref<CDBRowInterface> four = t.open(4); // gone before the table object
            table->AppendDbRow(four);
            ASSERT_EQ(t.driver->GetRowCount(), 4u);
        }
        EXPECT_FALSE(t.has(1));
        EXPECT_TRUE(t.has(2)); // the row object holds it
        EXPECT_TRUE(t.has(3)); // the other table object holds it
        EXPECT_FALSE(t.has(4));
        EXPECT_EQ(std::count(t.driver->m_DbTables.begin(), t.driver->m_DbTables.end(), nullptr), 1);
        if (c.useType == DBUSETYPE_SHAREMEM)
        {
            // The shared row handle table lists the two rows left.
            uint64_t head = 0;
            ASSERT_NE(t.driver->m_pShareRowTable, nullptr);
            std::memcpy(&head, t.driver->m_pShareRowTable, 8);
            EXPECT_EQ(head >> 32, 3u);
        }
    }
}

TEST_F(DbTableTest, TheLastTableObjectOverATextKeyTableTakesItsRowsToo)
{
    SetTable t(imageOf({{"code", DBTYPE_VARCHAR, 16, false}, {"n", DBTYPE_INTEGER, 4, true}}));
    {
        xref<DbTable> table = newTable();
        ASSERT_TRUE(table->BindTable(t.db.c_str(), "t"));
        table->AppendDbRow(t.open(0, "sword"));
        table->AppendDbRow(t.open(0, "shield"));
        EXPECT_TRUE(t.hasText("sword"));
        EXPECT_TRUE(table->DelDbRow(t.open(0, "sword", false)));
        EXPECT_FALSE(t.hasText("sword"));
    }
    EXPECT_FALSE(t.hasText("shield"));
    EXPECT_EQ(t.driver->GetRowCount(), 0u);
}

TEST_F(DbTableTest, TheLastTableObjectOverAReadOnlyTableRemovesNothing)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder rows(image);
    for (int32_t id : {1, 2})
        rows.row().set(kId, id);
    SetTable t(image, DBUSETYPE_BUF, 0, rows.rows(), rows.var());
    {
        xref<DbTable> table = selectionOf(t, {1, 2});
        EXPECT_EQ(table->GetRowCount(), 2);
    }
    EXPECT_TRUE(t.has(1));
    EXPECT_TRUE(t.has(2));
}

TEST_F(DbTableTest, ChecksumsOfTheSelectionAndOfTheTable)
{
    SetTable t(itemsImage());
    xref<DbTable> empty = newTable();
    ASSERT_TRUE(empty->BindTable(t.db.c_str(), "t"));
    EXPECT_EQ(empty->GetMyhascode(), 0u);

    std::vector<xref<CDBRowInterface>> rows;
    for (int32_t id : {1, 2})
    {
        rows.push_back(t.open(id));
        ASSERT_TRUE(rows.back()->SetInt(kPrice, 100 * id));
        ASSERT_TRUE(rows.back()->SetString(kName, id == 1 ? "Ann" : "Bob"));
    }
    // Every row selected in slot order: the table's own checksum.
    xref<DbTable> both = newTable();
    ASSERT_TRUE(both->BindTable(t.db.c_str(), "t"));
    both->AppendDbRow(rows[0]);
    both->AppendDbRow(rows[1]);
    EXPECT_NE(both->GetMyhascode(), 0u);
    EXPECT_EQ(both->GetMyhascode(), both->GetTableHascode());
    // One row: that row's checksum; every field counts.
    xref<DbTable> one = newTable();
    ASSERT_TRUE(one->BindTable(t.db.c_str(), "t"));
    one->AppendDbRow(rows[1]);
    uint32_t code = 0;
    EXPECT_EQ(one->GetMyhascode(), rows[1]->GetMyhascode(&code));
    uint32_t before = one->GetMyhascode();
    ASSERT_TRUE(rows[1]->SetString(kName, "Bo"));
    EXPECT_NE(one->GetMyhascode(), before);
}

TEST_F(DbTableTest, ShowTableDataWritesTheColumnsThenEachRow)
{
    SetTable t(imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"name", DBTYPE_VARCHAR, 32, false}}));
    xref<CDBRowInterface> ann = t.open(7);
    ASSERT_TRUE(ann->SetString(1, "Ann"));
    xref<DbTable> table = newTable();
    ASSERT_TRUE(table->BindTable(t.db.c_str(), "t"));
    table->AppendDbRow(ann);
    ProbeCapture trace;
    table->ShowTableData();
    std::string text = trace.text();
    size_t header = text.find("[id] [name] \n");
    size_t row = text.find("0->[7] [Ann] \n");
    ASSERT_NE(header, std::string::npos) << text;
    ASSERT_NE(row, std::string::npos) << text;
    EXPECT_LT(header, row);
}

TEST_F(DbTableTest, ATableObjectOnASecondThreadReportsTheMismatchAndWorks)
{
    SetTable t(itemsImage());
    xref<CDBRowInterface> row = t.open(4);
    uint32_t main = DbGetMainThreadId();
    uint32_t other = 0;
    int32_t read = 0;
    std::string text;
    {
        DebugCapture debug;
        testing::internal::CaptureStderr();
        std::thread worker(
            [&]
            {
                other = DbCurrentThreadId();
                TableCacheFactory factory;
                xref<CDBTableInterface> table = factory.CreateDBTable();
                table->BindTable(t.db.c_str(), "t");
                table->AppendDbRow(row);
                xref<CDBRowInterface> got = table->GetDbRow(0);
                read = got ? got->GetInt(kId) : -1;
            });
        worker.join();
        testing::internal::GetCapturedStderr();
        text = debug.text();
    }
    EXPECT_EQ(read, 4);
    ASSERT_NE(other, main);
    const std::string report = "数据库操作非单线程:" + std::to_string(main) + " " + std::to_string(other);
    for (const char* op : {"DbTable::DbTable", "DbTable::GetDbRow", "DbTable::~DbTable"})
    {
        size_t at = text.find(op);
        ASSERT_NE(at, std::string::npos) << op << "\n" << text;
        EXPECT_NE(text.find(report, at), std::string::npos) << op;
    }
}

TEST_F(DbTableTest, TheFactoryMakesIndependentUnboundObjectsHeldOnceByTheCaller)
{
    SetTable t(itemsImage());
    TableCacheFactory factory;
    xref<CDBTableInterface> first = factory.CreateDBTable();
    xref<CDBTableInterface> second = factory.CreateDBTable();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->getref(), 1);
    EXPECT_EQ(second->getref(), 1);
    EXPECT_FALSE(first->IsReady());
    EXPECT_FALSE(second->IsReady());
    ASSERT_TRUE(first->BindTable(t.db.c_str(), "t"));
    EXPECT_FALSE(second->IsReady());

    xref<CDBRowInterface> row = factory.CreateDBRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getref(), 1);
    EXPECT_FALSE(row->IsValid());
    int32_t id = 6;
    row->Open(t.db.c_str(), "t", kId, &id, 1);
    EXPECT_TRUE(row->IsValid());
}
