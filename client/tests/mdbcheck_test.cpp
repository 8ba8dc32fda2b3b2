// MdbCheck over the fixture state database: the class each state's
// relations call for, the trace report, and write mode's box and saved rows.
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "interface/mdbcheck/mdbcheck.h"
#include "tablesdb.h"
#include "widgettest.h"

namespace
{
using tablesdb::kStateDb;

// Fixture that gives each test a script variable c holding a fresh MdbCheck and an empty trace
// list. The class of a state lives in two places, the row in memory and the database file;
// original() snapshots both before a test can write, and TearDown restores both from that
// snapshot.
class StateCheck : public widgettest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        tablesdb::world();
        tablesdb::clearTraces();
        // Called for its side effect: the first call takes the snapshot, so it has to run before
        // any CheckUserMdb(1).
        original();
        run("c = new MdbCheck;");
    }
    // Write mode stores classes in the rows and the file: each test leaves
    // them as the fixture has them.
    void TearDown() override
    {
        WidgetTest::TearDown();
        for (int state = 1; state <= kStates; ++state)
        {
            tablesdb::row(kStateDb, "statedef", state)->SetInt(8, original().memory[state]);
            // -99 marks a class that was not read from the file; storing it would put the marker
            // itself into the database.
            if (original().stored[state] != -99)
                store(state, original().stored[state]);
        }
    }
    static constexpr int kStates = 4;
    // One slot more than there are states, so a state number indexes the arrays directly; slot 0
    // stays zero.
    struct Classes
    {
        int memory[kStates + 1];
        int stored[kStates + 1];
    };
    // class_name of the states before any test wrote them.
    static const Classes& original()
    {
        // The static lambda runs once per process. Later tests get the same snapshot even after
        // write mode has changed the rows.
        static const Classes classes = []
        {
            Classes c{};
            for (int state = 1; state <= kStates; ++state)
            {
                c.memory[state] = tablesdb::row(kStateDb, "statedef", state)->GetInt(8);
                c.stored[state] = odbctest::OdbcTestEnv::get().available() ? storedClass(state) : -99;
            }
            return c;
        }();
        return classes;
    }
    // Writes through a SQLite connection of its own, so the row in memory is not touched; TearDown
    // resets that one separately.
    static void store(int state, int cls)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(tablesdb::stateDbFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "UPDATE statedef SET class_name=? WHERE c0=?", -1, &s, nullptr) ==
                SQLITE_OK)
            {
                sqlite3_bind_int(s, 1, cls);
                sqlite3_bind_int(s, 2, state);
                EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << state;
            }
            // Finalizing a null statement is a no-op, so this also serves the path where prepare
            // failed.
            sqlite3_finalize(s);
        }
        // SQLite wants the handle closed even when the open failed.
        sqlite3_close(db);
    }
    // The lines about single states contain "stateid"; the start and end lines carry "库名" instead
    // and are read separately.
    std::vector<std::string> report() { return tablesdb::tracesWith("stateid"); }
    // class_name of the state as the database file holds it; -99 when unread.
    static int storedClass(int state)
    {
        sqlite3* db = nullptr;
        // Stays -99 when the open or the prepare fails or no row has this id.
        int cls = -99;
        const std::string path = tablesdb::stateDbFile();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT class_name FROM statedef WHERE c0=?", -1, &s, nullptr) ==
                SQLITE_OK)
            {
                sqlite3_bind_int(s, 1, state);
                if (sqlite3_step(s) == SQLITE_ROW)
                    cls = sqlite3_column_int(s, 0);
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return cls;
    }
};

// State 1 agrees with its relations and so gives no line. State 2 has an attack and a move
// relation, which call for 5 where the row says 4; state 3 has a combination that maps to no
// class, shown as -1; state 4 has no relations, which calls for 1 where the row says 0.
TEST_F(StateCheck, CheckModeReportsEveryStateWhoseClassDisagreesWithItsRelations)
{
    run("c.SetInfo(\"statedef.mdb\", \"statedef\"); c.AddRelation(\"stateattackdef\"); c.CheckUserMdb(0);");
    const std::vector<std::string> expected = {
        "查错检测stateid 2 , AttSize 1 , MoveSize 1 , RoteSize 0 , PrcSize 0 , 应该的class_name 5 , "
        "填的class_name 4 , 报告 class_name 与 relation对不上 不对的表 +movedef不该填却填了+\n",
        "查错检测stateid 3 , AttSize 0 , MoveSize 0 , RoteSize 1 , PrcSize 1 , 应该的class_name -1 , "
        "填的class_name 7 , 报告 虾米啊，压根没这个组合方式 不对的表 "
        "+movedef该填却没填++rotedef不该填却填了+\n",
        "查错检测stateid 4 , AttSize 0 , MoveSize 0 , RoteSize 0 , PrcSize 0 , 应该的class_name 1 , "
        "填的class_name 0 , 报告 class_name 与 relation对不上 不对的表 \n",
    };
    EXPECT_EQ(report(), expected);
    EXPECT_EQ(tablesdb::tracesWith("库名"),
              (std::vector<std::string>{"开始检测 库名 statedef.mdb \n", "检测结束 库名 statedef.mdb \n"}));
    EXPECT_TRUE(boxes.empty());
    auto* c = object<MdbCheck>("c");
    // Each of these calls passes fewer arguments than the script above did and must be refused.
    EXPECT_TRUE(refused(c, "SetInfo", script::ARGS("statedef.mdb")));
    EXPECT_TRUE(refused(c, "AddRelation"));
    EXPECT_TRUE(refused(c, "CheckUserMdb"));
}

// The database name is blank in both lines, and neither mode reports a state or opens a box.
TEST_F(StateCheck, WithoutSetInfoOnlyTheFramingLines)
{
    run("c.CheckUserMdb(0); c.CheckUserMdb(1);");
    EXPECT_EQ(tablesdb::tracesWith("库名"),
              (std::vector<std::string>{"开始检测 库名  \n", "检测结束 库名  \n", "开始检测 库名  \n",
                                        "检测结束 库名  \n"}));
    EXPECT_TRUE(report().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StateCheck, WriteModeStoresTheClassAndSavesTheRowButNotAnImpossibleOne)
{
    if (!odbctest::OdbcTestEnv::get().available())
        GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
    // No AddRelation here, yet state 2 still ends up with class 5.
    run("c.SetInfo(\"statedef.mdb\", \"statedef\"); c.CheckUserMdb(1);");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "有的组合方式没有，这个没法填表，详细信息到打印中查看");
    EXPECT_EQ(boxes[0].caption, "错误");
    EXPECT_EQ(
        report(),
        std::vector<std::string>{
            "写入错误报告stateid 3 , AttSize 0 , MoveSize 0 , RoteSize 1 , PrcSize 1 , 应该的class_name "
            "-1 , 填的class_name 7 , 报告 虾米啊，压根没这个组合方式 \n"});
    struct Case
    {
        int state;
        int cls;
    };
    // State 1 already had its class, 2 and 4 are corrected, and 3 keeps its 7 because -1 is not a
    // class to store.
    for (const Case& k : {Case{1, 5}, Case{2, 5}, Case{3, 7}, Case{4, 1}})
        EXPECT_EQ(tablesdb::row(kStateDb, "statedef", k.state)->GetInt(8), k.cls) << k.state;

    // The saves run on the database's worker; the file follows.
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    ASSERT_TRUE(set->SetSQLThread(true, 1000, 10));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the file every 20 ms until both corrected states have arrived. The 20 second limit
    // keeps a missing save from hanging the test; the expectations below then fail.
    while ((storedClass(4) != 1 || storedClass(2) != 5) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    set->SetSQLThread(false, 0, 0);
    EXPECT_EQ(storedClass(4), 1);
    EXPECT_EQ(storedClass(2), 5);
    // Not part of the wait above, since its value must not change.
    EXPECT_EQ(storedClass(3), 7);

    // Checked again, only the impossible state is left.
    tablesdb::clearTraces();
    run("c.CheckUserMdb(0);");
    const std::vector<std::string> left = report();
    ASSERT_EQ(left.size(), 1u);
    // The space after the number keeps a longer id such as 30 from matching.
    EXPECT_NE(left[0].find("stateid 3 "), std::string::npos);
}
} // namespace
