// Rows of an Access database saved by the database set's row save job:
// TableCache (loaded beside the program) runs the job on its worker thread,
// which writes through this DocStore into the Access-format file (stored as
// SQLite, made here); the test pumps the replies on its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db_test_hooks.h"
#include "dbrowinterface.h"
#include "docstore_fixture.h"
#include "ixsystemTimer.h"
#include "save_test_hooks.h"

namespace
{
namespace fs = std::filesystem;

using namespace docstoretest;
using savetest::done;
using savetest::Done;
using savetest::fileRows;

// ItemDef: id (key), name, n (16-bit), price; rows 1 and 2. The table keeps
// its texts read-only, as the game's tables do.
constexpr int kN = 2, kPrice = 3;

class AccessRowSaveTest : public DataFolderTest
{
protected:
    AccessRowSaveTest() : DataFolderTest("docrowsave") {}

    void TearDown() override
    {
        theSet()->SetSQLThread(false, 0, 0);
        DataFolderTest::TearDown();
    }

    // A database file of its own, defined as an Access database.
    std::string makeItems()
    {
        std::string db = unique("rowsave") + ".mdb";
        sql(folder + db, "CREATE TABLE ItemDef(id INTEGER, name TEXT(20), n SMALLINT, price INTEGER);"
                         "INSERT INTO ItemDef VALUES(1, 'abc', 5, 50);"
                         "INSERT INTO ItemDef VALUES(2, 'it''s', -3, 60);");
        theSet()->SetDBDriver("", db.c_str(), "Access", "", "");
        define(db);
        return db;
    }

    xref<CDBRowInterface> item(const std::string& db, int32_t id)
    {
        xref<CDBRowInterface> row = factory()->CreateDBRow();
        row->Open(db.c_str(), "ItemDef", 0, &id, 0);
        return row;
    }

    // Runs the worker and the pump until the done function has run `calls`
    // times; bounded, so that a save that never completes fails the test.
    bool runUntil(const Done& d, size_t calls)
    {
        if (!theSet()->SetSQLThread(true, 1000, 10))
            return false;
        ixsystemTimer* timer = ixsystemTimer::getInstance();
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (d.results.size() < calls && std::chrono::steady_clock::now() < giveUp)
        {
            timer->timerList(2)->update(timer->now());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return d.results.size() == calls;
    }
};
} // namespace

TEST_F(AccessRowSaveTest, ChangedAndNewRowsReachTheFile)
{
    std::string db = makeItems();
    xref<CDBRowInterface> changed = item(db, 1);
    ASSERT_TRUE(changed->IsValid());
    ASSERT_TRUE(changed->SetSmallInt(kN, 12));
    ASSERT_TRUE(changed->SetInt(kPrice, 500));
    // A row whose record the file no longer holds gets a new record.
    xref<CDBRowInterface> added = item(db, 2);
    ASSERT_TRUE(added->IsValid());
    ASSERT_TRUE(added->SetInt(kPrice, 70));
    sql(folder + db, "DELETE FROM ItemDef WHERE id=2;");

    CDBRowInterface* rows[] = {changed.get(), added.get()};
    Done d;
    theSet()->SaveData(rows, 2, nullptr, 0, done, &d);
    ASSERT_TRUE(runUntil(d, 1));
    EXPECT_EQ(d.results, std::vector<int>{1});
    EXPECT_EQ(d.threads[0], std::this_thread::get_id());
    EXPECT_EQ(fileRows(folder + db, "SELECT id, name, n, price FROM ItemDef ORDER BY id"),
              (std::vector<std::string>{"1|abc|12|500", "2|it's|-3|70"}));

    // A field list writes only its fields.
    ASSERT_TRUE(changed->SetSmallInt(kN, 13));
    ASSERT_TRUE(changed->SetInt(kPrice, 501));
    int32_t fields[] = {kN};
    Done only;
    theSet()->SaveData(rows, 1, fields, 1, done, &only);
    ASSERT_TRUE(runUntil(only, 1));
    EXPECT_EQ(only.results, std::vector<int>{1});
    EXPECT_EQ(fileRows(folder + db, "SELECT id, n, price FROM ItemDef WHERE id=1"),
              std::vector<std::string>{"1|13|500"});
}

TEST_F(AccessRowSaveTest, AFileThatCannotBeWrittenFailsOnceAndHoldsUpNothing)
{
    std::string gone = makeItems();
    xref<CDBRowInterface> lost = item(gone, 1);
    ASSERT_TRUE(lost->IsValid());
    ASSERT_TRUE(lost->SetInt(kPrice, 40));
    fs::remove(folder + gone);

    std::string kept = makeItems();
    xref<CDBRowInterface> saved = item(kept, 2);
    ASSERT_TRUE(saved->IsValid());
    ASSERT_TRUE(saved->SetInt(kPrice, 41));

    ProbeCapture probe;
    CDBRowInterface* first[] = {lost.get()};
    CDBRowInterface* second[] = {saved.get()};
    Done failed, written;
    theSet()->SaveData(first, 1, nullptr, 0, done, &failed);
    theSet()->SaveData(second, 1, nullptr, 0, done, &written);
    ASSERT_TRUE(runUntil(written, 1));
    EXPECT_EQ(written.results, std::vector<int>{1});
    EXPECT_EQ(failed.results, std::vector<int>{0});
    EXPECT_NE(probe.text().find("SQLScript::_SaveData:打开数据库错误[" + folder + gone + "]"), std::string::npos)
        << probe.text();
    EXPECT_FALSE(fs::exists(folder + gone));
    EXPECT_EQ(fileRows(folder + kept, "SELECT price FROM ItemDef WHERE id=2"), std::vector<std::string>{"41"});

    // Nothing is tried again: the failed save does not come back.
    probe = ProbeCapture();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    ixsystemTimer* timer = ixsystemTimer::getInstance();
    while (std::chrono::steady_clock::now() < until)
    {
        timer->timerList(2)->update(timer->now());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(failed.results, std::vector<int>{0});
    EXPECT_EQ(probe.text().find("打开数据库错误"), std::string::npos) << probe.text();
    EXPECT_EQ(theSet()->CanAddSqlOper(), 1);
}
