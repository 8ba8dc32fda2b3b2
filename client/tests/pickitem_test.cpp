// The loot window's rows: PickItemMgr filling, picking and offering rows of
// PickItem (GameUI.mdb).
#include <algorithm>
#include <string>
#include <vector>

#include "interface/game/pickitem/pickitemmgr.h"
#include "tablesdb.h"
#include "widgettest.h"

namespace
{
// Runs script calls on a PickItemMgr and checks the rows they leave in the table, how many stay
// open and which changes are announced. Before a test the table is emptied, a listener is put on
// it, and a new manager is made that script and C++ both reach as p. Rows are then read back by
// key. Teardown takes the listener off before it deletes the manager and empties the table.
class PickItems : public widgettest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        tablesdb::world();
        gameuidb::emptyTable(PickItemMgr::kTable);
        view = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(gameuidb::kDb, PickItemMgr::kTable, false));
        view->AddEvent(&ear);
        // The manager's offers land in this script function, which joins them as "npc:entry:list "
        // so that one string shows both their content and their order.
        run("var offered = \"\";\nvoid PickItemFromNpc(n, e, l) { offered = offered + n + \":\" + e + \":\" "
            "+ l + \" \"; }");
        run("p = new PickItemMgr;");
        p = object<PickItemMgr>("p");
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        view->DelEvent(&ear);
        view = nullptr;
        ear.rows.clear();
        run("p.del();");
        WidgetTest::TearDown();
        gameuidb::emptyTable(PickItemMgr::kTable);
    }
    // The row of the key: entry, count, picked, list; "none" when missing.
    std::string rowText(int32_t key)
    {
        xref<TBDATA::CDBRow> r = tablesdb::row(gameuidb::kDb, PickItemMgr::kTable, key, 5);
        if (!r->IsValid())
            return "none";
        return std::to_string(r->GetInt(0)) + "," + std::to_string(r->GetInt(3)) + "," +
               std::to_string(r->GetInt(4)) + "," + std::to_string(r->GetInt(6));
    }
    tablesdb::TableEar ear;
    xref<TBDATA::CDBTable> view;
    PickItemMgr* p = nullptr;
};

// A key is 1000 times the list number plus the position of the entry's piece, empty pieces not
// counted. In "101;2;;205;1;77" the entry 205 is piece 2, so its key is 2, while 77 has no count
// after it and gives no row.
TEST_F(PickItems, ListsFillKeysByListAndPlaceAndAnOddLastPieceIsIgnored)
{
    struct Case
    {
        const char* call;
        // GetBroken answers 1 in the cases whose second list yields a row. A second list of just
        // "0" is a lone odd piece, so it stays 0.
        long broken;
        std::vector<std::pair<int32_t, std::string>> rows; // key, entry/count/picked/list
        size_t open;
    };
    const Case cases[] = {
        {"p.SetGoods(\"101;2;205;1\");", 0, {{0, "101,2,0,0"}, {2, "205,1,0,0"}, {4, "none"}}, 2},
        {"p.SetGoods(\"101;2;;205;1;77\", \"0\");", 0, {{0, "101,2,0,0"}, {2, "205,1,0,0"}, {4, "none"}}, 2},
        {"p.SetGoods(\"7;3\", \"300;1\");", 1, {{0, "7,3,0,0"}, {1000, "300,1,0,1"}, {1002, "none"}}, 2},
        {"p.SetGoods(\"\", \"300;1;9\");", 1, {{1000, "300,1,0,1"}, {1002, "none"}}, 1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.call);
        // The cases share one manager and one table, so the rows and recorded events of the case
        // before must go first.
        gameuidb::emptyTable(PickItemMgr::kTable);
        ear.kinds.clear();
        ear.rows.clear();
        run(k.call);
        EXPECT_EQ(num("return p.GetBroken();"), k.broken);
        for (const auto& [key, text] : k.rows)
            EXPECT_EQ(rowText(key), text) << key;
        EXPECT_EQ(p->openRows(), k.open);
        // Each written row is announced once as a whole row.
        EXPECT_EQ(std::count(ear.kinds.begin(), ear.kinds.end(), -1), long(k.open));
    }
    EXPECT_TRUE(refused(p, "SetGoods"));
    EXPECT_TRUE(refused(p, "SetNpcId"));
    EXPECT_FALSE(refused(p, "SetNpcId", script::ARGS(5L)));
}

// Entry 101 stands at keys 0, 2 and 1000, so a pick must take just the lowest unpicked row of the
// list it names.
TEST_F(PickItems, PickingMarksTheFirstKeptRowThenTheOtherAndPickAllOffersWhatIsLeft)
{
    run("p.SetGoods(\"101;2;101;5;205;1\", \"101;4\");");
    ASSERT_EQ(p->openRows(), 4u);
    ear.kinds.clear();
    run("p.PickGoodsOk(101, 0);");
    EXPECT_EQ(rowText(0), "101,2,1,0");
    EXPECT_EQ(rowText(2), "101,5,0,0");
    EXPECT_EQ(rowText(1000), "101,4,0,1");
    EXPECT_EQ(std::count(ear.kinds.begin(), ear.kinds.end(), -1), 1);
    run("p.PickGoodsOk(101, 0);");
    EXPECT_EQ(rowText(2), "101,5,1,0");
    EXPECT_EQ(rowText(1000), "101,4,0,1");
    // Nothing left of that entry in list 0: nothing changes.
    ear.kinds.clear();
    run("p.PickGoodsOk(101, 0); p.PickGoodsOk(999, 1);");
    EXPECT_TRUE(ear.kinds.empty());
    EXPECT_TRUE(refused(p, "PickGoodsOk", script::ARGS(101L)));

    run("p.PickGoodsAll(42);");
    // After the two picks 205 at key 4 and 101 at key 1000 are left, offered in key order with
    // their list numbers.
    EXPECT_EQ(text("return offered;"), "42:205:0 42:101:1 ");
    EXPECT_EQ(p->openRows(), 2u); // offering picks nothing
    EXPECT_TRUE(refused(p, "PickGoodsAll"));
    run("p.del();");
    EXPECT_EQ(p->openRows(), 0u);
    // TearDown deletes p once more, so the variable needs a live manager again.
    run("p = new PickItemMgr;");
    p = object<PickItemMgr>("p");
}
} // namespace
