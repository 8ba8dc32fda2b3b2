// The recordset of a query, the standalone connection object and the
// library's entry with its published data-source set.
#include <cstring>

#include "dbsetinterface.h"
#include "qfxmodule.h"
#include "rowstore_fixture.h"
#include "sqldbcommandinterface.h"
#include "xsharedatamap.h"

using namespace rowstoretest;

TEST(SQLDBRecordset, StatusDefinitionAndRows)
{
    // A failed command: no rows, no definition.
    xref<SQLDBRecordset> failed(new SQLDBRecordset(nullptr, -1001));
    EXPECT_EQ(failed->GetRowCount(), 0);
    EXPECT_EQ(failed->GetError(), -1001);
    EXPECT_EQ(failed->GetDbDefBuf(), nullptr);

    xref<DbMemMgr> definition(new DbMemMgr);
    ASSERT_TRUE(definition->CreateBuf(16));
    // An error and a definition can go together: the layout is known here, but there are no rows.
    xref<SQLDBRecordset> noResult(new SQLDBRecordset(definition, -1003));
    EXPECT_EQ(noResult->GetRowCount(), 0);
    EXPECT_EQ(noResult->GetDbDefBuf(), definition.get());

    // Releasing the recordset keeps a row the caller still holds, and leaves
    // the borrowed definition alone.
    xref<DbMemMgr> held;
    {
        xref<SQLDBRecordset> rows(new SQLDBRecordset(definition, 0));
        for (int i = 0; i < 3; ++i)
        {
            auto* row = new DbMemMgr;
            ASSERT_TRUE(row->CreateBuf(8));
            // Each row is filled with its own letter, 'a', 'b' and 'c', so a row can be recognised
            // by its bytes later.
            std::memset(row->GetBuf(), 'a' + i, 8);
            rows->AddRow(row);
        }
        EXPECT_EQ(rows->GetRowCount(), 3);
        held = rows->GetRow(1);
        // One reference belongs to the recordset and one to held.
        EXPECT_EQ(held->getref(), 2);
        // Valid indexes are 0 to 2; the one past the end gives null.
        EXPECT_EQ(rows->GetRow(3), nullptr);
    }
    // The recordset is gone with its block and has given up its reference, so the count falls from
    // 2 to 1 and the buffer of row 1 is still readable.
    EXPECT_EQ(held->getref(), 1);
    EXPECT_EQ(held->GetBuf()[7], 'b');
    // The count was never raised for good by the two recordsets; the test's own reference is the
    // one left.
    EXPECT_EQ(definition->getref(), 1);
}

TEST_F(RowStoreTest, TheStandaloneConnectionReadsThroughItsOwnObject)
{
    TestDriver driver;
    // The source is defined under the file's path as its name, and OpenByName has to be given that
    // same name.
    SQLDBSet::instance().SetDBDriver("localhost", path.c_str(), "OLEDBSql", "sa", kPassword);
    xref<iDataBaseAdo> db = SQLDBSet::instance().CreateDataBaseAdo();
    ASSERT_NE(db.get(), nullptr);
    // The caller's xref is the sole owner of the new object, so the connection goes away with it.
    EXPECT_EQ(db->getref(), 1);
    bool opened = db->OpenByName(path.c_str());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(db->IsConnected());
    // Opening an unknown name fails, yet the query below still runs on the connection opened
    // before.
    EXPECT_FALSE(db->OpenByName(uniqueName("undefined").c_str()));

    ASSERT_TRUE(db->ExecuteText("SELECT name FROM t WHERE id=1"));
    EXPECT_EQ(db->GetRecordCount(), 1);
    // Too little room: false, nothing copied, the needed length told.
    char text[8];
    std::memset(text, 'x', sizeof text);
    int length = 0;
    EXPECT_FALSE(db->GetFieldData(0, text, 3, length));
    // "hello" needs 6 bytes with its NUL, more than the 3 offered. The length is set on failure as
    // well, so a caller can ask again with enough room.
    EXPECT_EQ(length, 6);
    EXPECT_EQ(text[0], 'x');
    EXPECT_TRUE(db->GetFieldData(0, text, sizeof text, length));
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(length, 6);
    // There is just one record, yet the first MoveNext returns true and only the second false. A
    // true result therefore does not promise another record to read.
    EXPECT_TRUE(db->MoveNext());
    EXPECT_FALSE(db->MoveNext());

    VARIANT value;
    VariantInit(&value);
    _variant_t seven(7);
    // Detach takes the value out of the wrapper and leaves that empty, so its destructor has
    // nothing left to clear.
    EXPECT_TRUE(db->AddParameter("@x", adInteger, 4, adParamInput, seven.Detach()));
    EXPECT_EQ(db->GetParameterCount(), 1);
    EXPECT_EQ(db->GetParameterValue(value, 0).lVal, 7);
    db->ReleaseCommand();
    // -1 means that there is no command at all, which differs from a command with 0 parameters.
    EXPECT_EQ(db->GetParameterCount(), -1);
    db->Close();
    EXPECT_FALSE(db->IsConnected());
}

TEST(RowStoreEntry, LoadingPublishesTheDataSourceSetThatTableCacheReaches)
{
    // The library prints while it is being loaded, so the capture has to begin before the load.
    testing::internal::CaptureStdout();
    void* library = LoadLibraryBesideProgram("RowStore.dll");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(library, nullptr);
    // A search backwards from position 0 can only match at the very start, so this line must be
    // the first output.
    EXPECT_EQ(out.rfind("DLL_PROCESS_ATTACH:RowStore.dll[", 0), 0u) << out;

    xsharedatamap* map = xsharedatamap::instance();
    // The map stores addresses as plain numbers under string keys, hence the casts back to the
    // interface.
    auto* set = reinterpret_cast<CSQLDBSetInterface*>(uintptr_t(map->get("_system_instance_save_CSQLDBSetInterface")));
    ASSERT_NE(set, nullptr);
    char line[128];
    // The address is printed in the same format as the library's own line, so a match shows that
    // the announced object is the published one.
    std::snprintf(line, sizeof line, "reg_instance:CSQLDBSetInterface %p\r\n", static_cast<void*>(set));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    auto* date = reinterpret_cast<const char*>(uintptr_t(map->get("_system_instance_save_time_CSQLDBSetInterface")));
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(date, "2010-2-25");

    // The command service is published after the data-source set.
    auto* command = reinterpret_cast<CSQLDBCommandInterface*>(
        uintptr_t(map->get("_system_instance_save_CSQLDBCommandInterface")));
    ASSERT_NE(command, nullptr);
    char commandLine[128];
    std::snprintf(commandLine, sizeof commandLine, "reg_instance:CSQLDBCommandInterface %p\r\n",
                  static_cast<void*>(command));
    ASSERT_NE(out.find(commandLine), std::string::npos) << out;
    // Comparing the two positions in the output checks the order of publishing.
    EXPECT_LT(out.find(line), out.find(commandLine));
    auto* commandDate =
        reinterpret_cast<const char*>(uintptr_t(map->get("_system_instance_save_time_CSQLDBCommandInterface")));
    ASSERT_NE(commandDate, nullptr);
    EXPECT_STREQ(commandDate, "2010-2-25");

    // TableCache hands a "Sql" source to the library's set: defining it there
    // again is refused as a second definition.
    testing::internal::CaptureStdout();
    void* tableCache = LoadLibraryBesideProgram("TableCache.dll");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(tableCache, nullptr);
    auto* dbSet = reinterpret_cast<CDBSetInterface*>(uintptr_t(map->get("_system_instance_save_CDBSetInterface")));
    ASSERT_NE(dbSet, nullptr);
    std::string name = uniqueName("viaTableCache");
    Outputs outputs;
    dbSet->SetDBDriver("srv", name.c_str(), "Sql", "u", kPassword);
    EXPECT_TRUE(outputs.boxes.boxes.empty());
    // The first definition went through TableCache without a box. A box for this one shows that
    // both calls reach the same set; had TableCache kept the source to itself, the name would be
    // new here.
    set->SetDBDriver("srv", name.c_str(), "Sql", "u", kPassword);
    outputs.finish();
    ASSERT_EQ(outputs.boxes.boxes.size(), 1u);
    EXPECT_NE(outputs.boxes.boxes[0].text.find("同一个数据库被定义成了不同的数据源[" + name + "]"), std::string::npos);
    EXPECT_EQ((out + outputs.all()).find("Secret"), std::string::npos);
}
