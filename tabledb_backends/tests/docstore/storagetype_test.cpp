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
    // table is defined once in a process.
    const struct
    {
        const char* what;
        uint8_t useType;
        std::string db;
        const char* table;
        bool writable;    // rows can be made in it
        bool leaveUnheld; // a row nobody holds leaves the table
    } cases[] = {
        {"plain memory", 0, unique("use0") + ".mdb", "ItemDef", true, false},
        {"read-only", 1, unique("use1") + ".mdb", "ItemDef", false, false},
        {"special mode", 5, "QueueData.mdb", "ActivityTime", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeTable(c.db, c.table, c.useType);
        const char* db = c.db.c_str();

        // The stored rows are there, with their values.
        {
            xref<CDBRowInterface> one = rowOf(c.db, c.table, 1);
            EXPECT_TRUE(one->IsValid());
            EXPECT_STREQ(one->GetString(kName), "sword");
            EXPECT_EQ(one->GetSmallInt(kN), 5);
        }
        // A stored row opened and let go of again.
        EXPECT_EQ(rowOf(c.db, c.table, 1)->IsValid(), !c.leaveUnheld);
        EXPECT_TRUE(rowOf(c.db, c.table, 2)->IsValid());

        // A row made in the table, written and let go of.
        {
            xref<CDBRowInterface> made = rowOf(c.db, c.table, 9, 1);
            ASSERT_EQ(made->IsValid(), c.writable);
            if (c.writable)
            {
                ASSERT_TRUE(made->SetString(kName, "bow"));
            }
        }
        if (c.writable)
        {
            xref<CDBRowInterface> again = rowOf(c.db, c.table, 9);
            ASSERT_EQ(again->IsValid(), !c.leaveUnheld);
            if (again->IsValid())
            {
                EXPECT_STREQ(again->GetString(kName), "bow");
            }
        }

        // Rows a table object selected, and then only it held.
        {
            xref<CDBTableInterface> table = factory()->CreateDBTable();
            table->Select(db, (std::string("SELECT * FROM ") + c.table).c_str(), nullptr, false);
            ASSERT_TRUE(table->IsReady());
            EXPECT_EQ(table->GetRowCount(), c.leaveUnheld ? 0 : c.writable ? 3 : 2);
        }
        EXPECT_EQ(rowOf(c.db, c.table, 2)->IsValid(), !c.leaveUnheld);

        // A row deleted through a table object is gone (read-only rows
        // stay in the table).
        {
            xref<CDBTableInterface> table = factory()->CreateDBTable();
            table->Select(db, (std::string("SELECT * FROM ") + c.table).c_str(), nullptr, false);
            int32_t key = c.leaveUnheld ? 9 : 2;
            if (c.leaveUnheld)
            {
                // Nothing is left to select: make one and select it.
                xref<CDBRowInterface> made = rowOf(c.db, c.table, key, 1);
                ASSERT_TRUE(made->IsValid());
                table->AppendDbRow(made.get());
            }
            const int before = table->GetRowCount();
            ASSERT_GT(before, 0);
            EXPECT_TRUE(table->DelDbRow(table->GetDbRow(0, &key)));
            EXPECT_EQ(table->GetRowCount(), before - 1);
            EXPECT_EQ(rowOf(c.db, c.table, key)->IsValid(), !c.writable);
        }
    }
}
