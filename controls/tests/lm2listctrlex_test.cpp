// The slot list through the script engine and the real in-memory database:
// the slot grid, pages, rows kept by their position field and database
// changes followed by position. The class is not exported: the tests reach
// it by its script name, its members and its cell items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "item/itemtest.h"
#include "lm2list_testdb.h"
#include "text.h"

using namespace lm2listtest;

namespace
{
// Each cell writes the calls it gets into log: "D2:3;" is slot 2 filled with the text 3, "U2;" an
// emptying without a text, "U3:goods2;" one that brings the removed row's text, and S or N a
// select or unselect. The list appends the count from each OnChgSize to chg. Comparing a whole log
// therefore checks the order and number of calls as well as their values.
const char kClasses[] = R"(
class scell item {
    size(40, 10);
    var txt = ""; var log = "";
    void OnDataExchange(r, t) { txt = t; log = log + "D" + r + ":" + t + ";"; }
    void OnUnDataExchange(r, t) { if (t == null) log = log + "U" + r + ";"; else log = log + "U" + r + ":" + t + ";"; }
    void OnSelect() { log = log + "S;"; }
    void OnUnSelect() { log = log + "N;"; }
}
class slist LM2ListCtrlEx {
    var chg = ""; var nodata = 0; var pages = 0;
    void OnChgSize(n) { chg = chg + n + ";"; }
    void NoData() { nodata = nodata + 1; }
    void PageviewEnd() { pages = pages + 1; }
}
)";

class SlotListTest : public ListTreeTest
{
protected:
    void SetUp() override
    {
        setUpTree(kClasses, "lm2listctrlex_test.gml");
        // A failed ASSERT inside setUpTree only leaves that function, so the fixture has to stop
        // here itself before it uses windowA.
        if (HasFatalFailure())
            return;
        list = dynamic_cast<Item*>(
            script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "slist", windowA.get()));
        ASSERT_NE(list, nullptr);
        // No frame runs in these tests, so the created step is called by hand, before the column
        // gets its cell class.
        list->OnCreated();
        run("columclass(0, \"scell\");");
    }
    void TearDown() override
    {
        // The reference is dropped first, while the tree the list hangs in still stands.
        list = nullptr;
        ListTreeTest::TearDown();
    }

    // The text runs with the list as its object, so it can call the list's methods and also give
    // it a new one, as the CheckData test does.
    void run(const std::string& text) { list->lml(text.c_str(), "lm2listctrlex_test.gml"); }
    script::CFUNRESULT call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return list->fun(name, args);
    }
    static std::string text(const script::CFUNRESULT& r) { return ResultText(r); }
    // The live cell items, in the order they were made (display row order).
    std::vector<Item*> cells()
    {
        std::vector<Item*> out;
        for (int i = 0; i < list->node_size(); ++i)
        {
            auto* item = dynamic_cast<Item*>(list->node_getChild(i));
            // Inactive cells and other children, such as the select area, are left out, so that an
            // index into the result is a display row.
            if (item && item->isActive() && std::string(item->getLmlClassName()) == "scell")
                out.push_back(item);
        }
        return out;
    }
    // The index is the display row, not the slot: after rowviewoff(2), logs()[0] tells of slot 2.
    std::vector<std::string> logs()
    {
        std::vector<std::string> out;
        for (Item* c : cells())
            out.push_back(OwnVar(c, "log"));
        return out;
    }
    // Cells keep their log across calls, so a test clears it to see only what the next step
    // causes.
    void clearLogs()
    {
        for (Item* c : cells())
            c->setVar("log", "");
    }
    std::vector<bool> shown()
    {
        std::vector<bool> out;
        for (Item* c : cells())
            out.push_back(c->isVisible());
        return out;
    }
    static xref<TBDATA::CDBTable> view(const char* sql)
    {
        xref<TBDATA::CDBTable> t(new TBDATA::CDBTable);
        t->Select(kDb, sql, nullptr, true);
        return t;
    }

    itemtest::Ref<Item> list;
};

TEST_F(SlotListTest, RowCountBuildsTheGridAndCountsPages)
{
    run("setrowcount(10, 25);");
    ASSERT_EQ(cells().size(), 10u);
    // No row is stored yet, so each cell is told once that its slot is empty, with a null text.
    for (size_t vr = 0; vr < 10; ++vr)
        EXPECT_EQ(logs()[vr], "U" + std::to_string(vr) + ";");
    EXPECT_EQ(shown(), std::vector<bool>(10, true));
    // 25 slots at 10 per page are two full pages and one of five.
    EXPECT_EQ(call("getcountpage").value()->to_long(), 3);
    EXPECT_EQ(text(call("currowcount")), "10");

    // Fewer slots than rows: the rows past them are hidden, none is made.
    run("setrowcount(10, 7);");
    EXPECT_EQ(cells().size(), 10u);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true, true, true, true, false, false, false}));
    // With no display rows there is nothing to divide the 7 slots by; the answer has to be 0
    // pages.
    run("setrowcount(0, 7);");
    EXPECT_EQ(call("getcountpage").value()->to_long(), 0);
    EXPECT_TRUE(call("setrowcount", script::ARGS(3L)).isError());
}

TEST_F(SlotListTest, PageStartsNearTheIntegerLimitShowNoSlotAndPagingBackWorks)
{
    // The page start is any int a script gives.
    run("setrowcount(10, 25);");
    // A cell's slot is the page start plus its display row, and already 2147483647 + 1 no longer
    // fits an int. A wrapped, negative slot must not pass for one below the total.
    run("rowviewoff(2147483647);");
    EXPECT_EQ(shown(), std::vector<bool>(10, false));
    // The third argument keeps the page, so growing to 30 slots is worked out with the start still
    // at the limit.
    run("setrowcount(10, 30, 1);");
    EXPECT_EQ(shown(), std::vector<bool>(10, false));
    run("rowviewoff(2147483600);");
    EXPECT_EQ(shown(), std::vector<bool>(10, false));
    // Slots 25 to 29 fall on display rows 0 to 4; rows 5 to 9 would be slots 30 and up.
    run("rowviewoff(25);");
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true, true, false, false, false, false, false}));
}

TEST_F(SlotListTest, KeepingThePageGrowsAndShrinksTheFilledSlots)
{
    run("setrowcount(10, 5);");
    clearLogs();
    // Growing within the page shows the new slots.
    run("setrowcount(10, 8, 1);");
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true, true, true, true, true, false, false}));
    EXPECT_EQ(logs()[5], "U5;");
    EXPECT_EQ(logs()[8], "");
    // Shrinking hides the slots past the new total.
    clearLogs();
    run("setrowcount(10, 6, 1);");
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, true, true, true, true, false, false, false, false}));
    // Slots 6 and 7 were shown before, so their cells are emptied as they are hidden.
    EXPECT_EQ(logs()[6], "U6;");
    EXPECT_EQ(logs()[7], "U7;");
    // The same total with keep: nothing.
    clearLogs();
    run("setrowcount(10, 6, 1);");
    EXPECT_EQ(logs(), std::vector<std::string>(10, ""));
}

TEST_F(SlotListTest, RowsAreKeptByPositionAndPagedThrough)
{
    // The page refill shows the filtered data columns that have an item
    // (one per display row here): the filter (0) shows the id.
    run("setposfield(" + std::to_string(gSlot) + "); colfilter(\"0\"); setrowcount(2, 5);");
    xref<TBDATA::CDBTable> goods = view("SELECT * FROM goods");
    // The slot comes from the row's position field, not from the order of the result: goods n sits
    // in slot 5 - n, so goods1 is found in slot 4.
    RegDbTableOK(list, goods.get());
    EXPECT_EQ(OwnVar(list, "chg"), "5;");
    // Slot 0 holds goods5, slot 1 goods4.
    ASSERT_EQ(cells().size(), 2u);
    EXPECT_EQ(OwnVar(cells()[0], "txt"), "5");
    EXPECT_EQ(OwnVar(cells()[1], "txt"), "4");
    EXPECT_EQ(text(call("fieldstr", script::ARGS(4L, long(gName)))), "goods1");
    EXPECT_EQ(text(call("fieldstr", script::ARGS(9L, long(gName)))), "<none>");

    clearLogs();
    run("rowviewoff(2);");
    EXPECT_EQ(OwnVar(list, "pages"), "1");
    // Display row 0 turns from slot 0 to slot 2: it is emptied first, then filled with id 3, then
    // unselected. The emptying has to come before the filling, or it would wipe the new text.
    EXPECT_EQ(logs()[0], "U2;D2:3;N;");
    EXPECT_EQ(logs()[1], "U3;D3:2;N;");
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));
    // The last page has one slot; the second display row is hidden.
    run("rowviewoff(4);");
    EXPECT_EQ(OwnVar(cells()[0], "txt"), "1");
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
    EXPECT_EQ(OwnVar(list, "pages"), "2");
    // Neither the start already shown nor a negative one counts as a page change, so PageviewEnd
    // stays at two calls.
    run("rowviewoff(4);");
    run("rowviewoff(-2);");
    EXPECT_EQ(OwnVar(list, "pages"), "2");

    // A press on the shown slot selects that display row.
    run("selecttype(1);");
    const int y = cells()[0]->getY();
    // Cells are 10 high, so y + 3 hits display row 0 and y + 13 the place of row 1, which is
    // hidden on this page. The answer is the display row, 0, although the slot there is 4; the
    // press on the hidden row leaves no selection.
    call("checkselect", script::ARGS(3L, long(y + 3)));
    EXPECT_EQ(text(call("curselectrow")), "0");
    EXPECT_NE(OwnVar(cells()[0], "log").find("S;"), std::string::npos);
    call("checkselect", script::ARGS(3L, long(y + 13)));
    EXPECT_EQ(text(call("curselectrow")), "-1");
}

TEST_F(SlotListTest, AChangedPositionLeavesTheOldSlotAndFillsTheNewOne)
{
    struct Case
    {
        const char* what;
        int field;
        bool small;
    };
    // The same moves run for both widths of the position field, each written with the setter of
    // its width.
    for (const Case& k : {Case{"32-bit position", gSlot, false}, Case{"16-bit position", gPos16, true}})
    {
        SCOPED_TRACE(k.what);
        // Five rows fill slots 0 to 4, so seven slots leave 5 free for the move.
        run("setposfield(" + std::to_string(k.field) + "); colfilter(\"1\"); setrowcount(7, 7);");
        xref<TBDATA::CDBTable> goods = view("SELECT * FROM goods");
        ListFeed feed(list);
        // The feed passes the table's changes on to the list, so the Update calls below reach it
        // without a direct call.
        goods->AddEvent(&feed);
        CallIds(list, DbManage::FUN_SELECTEND, {long(TBDATA::HandleOf(goods.get()))});
        EXPECT_EQ(OwnVar(cells()[3], "txt"), "goods2");
        clearLogs();

        xref<TBDATA::CDBRow> two = Goods(2);
        ASSERT_TRUE(k.small ? two->SetSmallInt(k.field, 5) : two->SetInt(k.field, 5));
        two->Update();
        // A move empties the old slot without a text, unlike a removal, which brings the row's old
        // text.
        EXPECT_EQ(logs()[3], "U3;");
        EXPECT_EQ(OwnVar(cells()[5], "log"), "D5:goods2;");
        EXPECT_EQ(text(call("fieldstr", script::ARGS(5L, long(gName)))), "goods2");
        EXPECT_EQ(text(call("fieldstr", script::ARGS(3L, long(gName)))), "<none>");
        // Only the last report is read: the move leaves the count at five rows.
        EXPECT_EQ(OwnVar(list, "chg").substr(OwnVar(list, "chg").size() - 2), "5;");

        // Back to its slot.
        ASSERT_TRUE(k.small ? two->SetSmallInt(k.field, 3) : two->SetInt(k.field, 3));
        two->Update();
        EXPECT_EQ(text(call("fieldstr", script::ARGS(3L, long(gName)))), "goods2");
        // The feed lives for one pass of the loop, so the table has to let go of it before the
        // pass ends. The row is back in slot 3 by then, and chg is emptied for the next case.
        goods->DelEvent(&feed);
        list->setVar("chg", "");
    }
}

TEST_F(SlotListTest, RemovedRowsEmptyTheirSlotAndTheLastOneReportsNoData)
{
    run("setposfield(" + std::to_string(gSlot) + "); colfilter(\"1\"); setrowcount(5, 5);");
    xref<TBDATA::CDBTable> cheap = view("SELECT * FROM goods WHERE price<250");
    ASSERT_EQ(cheap->GetRowCount(), 2);
    ListFeed feed(list);
    cheap->AddEvent(&feed);
    RegDbTableOK(list, cheap.get());
    EXPECT_EQ(OwnVar(list, "chg"), "2;");
    clearLogs();

    xref<TBDATA::CDBRow> two = Goods(2);
    // A price of 700 no longer meets price<250, so the table reports the row as removed although
    // it still exists in the database.
    ASSERT_TRUE(two->SetInt(gPrice, 700));
    two->Update();
    EXPECT_EQ(logs()[3], "U3:goods2;");
    EXPECT_EQ(OwnVar(list, "chg"), "2;1;");
    EXPECT_EQ(OwnVar(list, "nodata"), "0");
    xref<TBDATA::CDBRow> one = Goods(1);
    ASSERT_TRUE(one->SetInt(gPrice, 700));
    one->Update();
    EXPECT_EQ(logs()[4], "U4:goods1;");
    // NoData comes only with the second removal, when the count reaches 0.
    EXPECT_EQ(OwnVar(list, "nodata"), "1");
    // A removal of a row that is not there changes nothing but the report.
    TableChange(list, cheap.get(), two.get(), 2);
    EXPECT_EQ(OwnVar(list, "chg"), "2;1;0;0;");

    cheap->DelEvent(&feed);
    two->SetInt(gPrice, 200);
    one->SetInt(gPrice, 100);
}

TEST_F(SlotListTest, WithoutAPositionFieldNoRowIsStored)
{
    run("colfilter(\"1\"); setrowcount(5, 5);");
    xref<TBDATA::CDBTable> goods = view("SELECT * FROM goods");
    RegDbTableOK(list, goods.get());
    // Without setposfield no row has a slot to go to, so all five are passed over and the list
    // reports itself empty.
    EXPECT_EQ(OwnVar(list, "chg"), "0;");
    EXPECT_EQ(OwnVar(list, "nodata"), "1");
    // Change value 0 is an added row; it too finds no slot, and the count is reported again.
    TableChange(list, goods.get(), Goods(1).get(), 0);
    EXPECT_EQ(OwnVar(list, "chg"), "0;0;");
    EXPECT_EQ(text(call("fieldstr", script::ARGS(4L, 0L))), "<none>");
    // Answered, nothing visible changes.
    EXPECT_EQ(call("SpecialDelAll", script::ARGS(1L)).value()->to_long(), 1);
    EXPECT_FALSE(call("SetNeedReport", script::ARGS(1L)).isError());
    EXPECT_TRUE(call("SetNeedReport").isError());
    EXPECT_EQ(shown(), std::vector<bool>(5, true));
    // Unknown change values and dead handles are answered and ignored.
    EXPECT_FALSE(TableChange(list, goods.get(), Goods(1).get(), 9).isError());
    EXPECT_FALSE(CallIds(list, DbManage::FUN_DBTABLECHANG, {0, 12345, -1}).isError());
    EXPECT_EQ(OwnVar(list, "chg"), "0;0;");
}

TEST_F(SlotListTest, ShrinkingBelowThePageMovesToThePageAfterTheLastFilledOne)
{
    run("setrowcount(2, 9);");
    run("rowviewoff(8);");
    EXPECT_EQ(OwnVar(list, "pages"), "1");
    clearLogs();
    // Three slots left: the page moves to 4 (2 x ceil(3 / 2)).
    run("setrowcount(2, 3, 1);");
    // The shrink moves the page by itself, and that counts as a page change like a rowviewoff.
    EXPECT_EQ(OwnVar(list, "pages"), "2");
    // Both slots of the new page lie past the total of 3, so the cells are emptied and not filled.
    EXPECT_EQ(logs(), (std::vector<std::string>{"U4;", "U5;"}));
}

TEST_F(SlotListTest, CheckDataAndAddedRowsByPosition)
{
    run("setposfield(" + std::to_string(gSlot) + "); colfilter(\"1\"); setrowcount(5, 5);");
    // A result of 0 refuses the row. Only goods3 costs 300, so four of the five rows are stored.
    run("void CheckData(c, t) { return t == \"300\" ? 0 : 1; }");
    EXPECT_EQ(call("SetCheckData", script::ARGS(1L, long(gPrice))).value()->to_long(), 1);
    xref<TBDATA::CDBTable> goods = view("SELECT * FROM goods");
    RegDbTableOK(list, goods.get());
    // goods3 (slot 2) was refused.
    EXPECT_EQ(OwnVar(list, "chg"), "4;");
    EXPECT_EQ(text(call("fieldstr", script::ARGS(2L, long(gName)))), "<none>");
    EXPECT_EQ(OwnVar(cells()[2], "txt"), "");
    // An added row is stored at its position and shown there.
    call("SetCheckData", script::ARGS(0L, 0L));
    TableChange(list, goods.get(), Goods(3).get(), 0);
    EXPECT_EQ(OwnVar(list, "chg"), "4;5;");
    EXPECT_EQ(OwnVar(cells()[2], "txt"), "goods3");
    EXPECT_EQ(text(call("fieldstr", script::ARGS(2L, long(gName)))), "goods3");
    // A field write alone (1) is not followed.
    TableChange(list, goods.get(), Goods(3).get(), 1);
    EXPECT_EQ(OwnVar(list, "chg"), "4;5;");
}

TEST_F(SlotListTest, TheSelectAreaStaysAfterTheDrag)
{
    run("selecttype(4); checkselect(10, 10);");
    EXPECT_TRUE(list->OnDrag(20, 6));
    Item* area = nullptr;
    for (int i = 0; i < list->node_size(); ++i)
    {
        // The area is found among the children by its background colour, since the list's class
        // offers the test no accessor for it.
        auto* item = dynamic_cast<Item*>(list->node_getChild(i));
        if (item && item->isVisible() && item->getBgColor() == 0x785612)
            area = item;
    }
    ASSERT_NE(area, nullptr);
    // OnDrag takes the distance from the press, not a point: from 10,10 a drag of 20,6 gives an
    // area of 20 by 6.
    EXPECT_EQ(area->getWidth(), 20);
    EXPECT_EQ(area->getHeight(), 6);
    list->OnDraged();
    EXPECT_TRUE(area->isVisible());
}
} // namespace
