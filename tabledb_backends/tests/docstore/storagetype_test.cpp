// What each storage type keeps of a table loaded from an Access-format file
// (stored as SQLite, made here) through TableCache (loaded beside the
// program) and this DocStore: the stored rows, rows made in it and let go
// of, rows a table object let go of, and rows deleted from it.
#include <gtest/gtest.h>

#include <string>

#include "db_test_hooks.h"
#include "dbrowinterface.h"
#include "dbtableinterface.h"
#include "docstore_fixture.h"

namespace
{
using namespace docstoretest;

constexpr int kName = 1, kN = 2;

class StorageTypeTest : public DataFolderTest
{
protected:
    StorageTypeTest() : DataFolderTest("docuse") {}

    // The table with the rows 1 and 2, defined with the use type.
    void makeTable(const std::string& db, const char* table, uint8_t useType)
    {
        sql(folder + db, std::string("CREATE TABLE ") + table +
                             "(id INTEGER, name TEXT(20), n SMALLINT);"
                             "INSERT INTO " +
                             table + " VALUES(1, 'sword', 5);INSERT INTO " + table +
                             " VALUES(2, 'shield', 7);");
        define(db, table, useType);
    }
};

xref<CDBRowInterface> rowOf(const std::string& db, const char* table, int32_t key, int mode = 0)
{
    xref<CDBRowInterface> row = factory()->CreateDBRow();
    row->Open(db.c_str(), table, 0, &key, mode);
    return row;
}
} // namespace

TEST_F(StorageTypeTest, WhatATableKeepsOfItsRowsByStorageType)
{
    // Type 5 is allowed only for a table of the special-mode list, and a
    // table is defined once in a process. A plain memory table (type 0) is a
    // working table: it starts without the file's rows, and its rows, like
    // those of type 5, live while somebody holds them.
    const struct
    {
        const char* what;
        uint8_t useType;
        std::string db;
        const char* table;
        bool storedRows;  // the file's rows are loaded
        bool writable;    // rows can be made in it
        bool leaveUnheld; // a row nobody holds leaves the table
    } cases[] = {
        {"plain memory", 0, unique("use0") + ".mdb", "ItemDef", false, true, true},
        {"read-only", 1, unique("use1") + ".mdb", "ItemDef", true, false, false},
        {"special mode", 5, "QueueData.mdb", "ActivityTime", true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeTable(c.db, c.table, c.useType);
        const char* db = c.db.c_str();

        // The stored rows, with their values.
        {
            xref<CDBRowInterface> one = rowOf(c.db, c.table, 1);
            ASSERT_EQ(one->IsValid(), c.storedRows);
            if (c.storedRows)
            {
                EXPECT_STREQ(one->GetString(kName), "sword");
                EXPECT_EQ(one->GetSmallInt(kN), 5);
            }
        }
        // A stored row opened and let go of again.
        EXPECT_EQ(rowOf(c.db, c.table, 1)->IsValid(), c.storedRows && !c.leaveUnheld);

        // A row made in the table, written and let go of.
        {
            xref<CDBRowInterface> made = rowOf(c.db, c.table, 9, 1);
            ASSERT_EQ(made->IsValid(), c.writable);
            if (c.writable)
            {
                ASSERT_TRUE(made->SetString(kName, "bow"));
            }
        }
        EXPECT_EQ(rowOf(c.db, c.table, 9)->IsValid(), c.writable && !c.leaveUnheld);

        // A row held while a table object selects, then deleted through it:
        // gone from a writable table, kept by a read-only one.
        {
            xref<CDBRowInterface> held = rowOf(c.db, c.table, 2, 1);
            ASSERT_TRUE(held->IsValid());
            int32_t two = 2;
            xref<CDBTableInterface> table = factory()->CreateDBTable();
            table->Select(db, (std::string("SELECT * FROM ") + c.table).c_str(), nullptr, false);
            ASSERT_TRUE(table->IsReady());
            EXPECT_EQ(table->GetRowCount(), c.leaveUnheld ? 1 : 2);
            xref<CDBRowInterface> selected = table->GetDbRow(0, &two);
            ASSERT_TRUE(selected);
            held = nullptr;
            EXPECT_TRUE(table->DelDbRow(std::move(selected)));
            EXPECT_EQ(rowOf(c.db, c.table, 2)->IsValid(), !c.writable);
        }
    }
}
