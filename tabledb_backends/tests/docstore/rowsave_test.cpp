// Rows of an Access database saved by the database set's row save job:
// TableCache (loaded beside the program) runs the job on its worker thread,
// which writes through this DocStore into the Access-format file (stored as
// SQLite, made here); the test pumps the replies on its own thread.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db_test_hooks.h"
#include "dbrowinterface.h"
#include "docstore_fixture.h"
#include "ixsystemTimer.h"

namespace
{
namespace fs = std::filesystem;

using namespace docstoretest;

std::vector<std::string> fileRows(const std::string& path, const char* select)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, select, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
    {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
        {
            const unsigned char* text = sqlite3_column_text(statement, i);
            row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

struct Done
{
    std::vector<int> results;
    std::vector<std::thread::id> threads;
};

void done(void* user, uint8_t success)
{
    auto* d = static_cast<Done*>(user);
    d->results.push_back(success);
    d->threads.push_back(std::this_thread::get_id());
}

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
