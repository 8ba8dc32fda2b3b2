// The list control and its typesetter through the script engine and the real
// in-memory database: column classes, table fill, layout, selection, the
// select area, paging, the script members and the database change calls as
// DbManage delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images.h"
#include "item/itemtest.h"
#include "keeping_probe.h"
#include "lm2list_testdb.h"
#include "lm2listctrl/lm2lctypesetter.h"
#include "lm2listctrl/lm2listctrl.h"
#include "lm2listctrl/lm2tablectrl.h"
#include "scrivomembers.h"
#include "text.h"
#include "window.h"

using namespace lm2listtest;
using itemtest::Ref;

namespace
{
// Cells and a list whose procedures write down what reaches them.
const char kClasses[] = R"(
class lcell item {
    size(50, 20);
    var row = -1; var txt = ""; var sel = 0; var log = "";
    void OnDataExchange(r, t) { row = r; txt = t; log = log + "D" + r + ":" + t + ";"; }
    void OnSelect() { sel = 1; log = log + "S;"; }
    void OnUnSelect() { sel = 0; log = log + "U;"; }
    function GetValue() { return txt; }
}
class tlist LM2ListCtrl {
    var chg = ""; var chg1 = ""; var nodata = 0; var pages = 0; var keep = 1; var checks = "";
    void OnChgSize(n) { chg = chg + n + ";"; }
    void OnChgSize1(n) { chg1 = chg1 + n + ";"; }
    void NoData() { nodata = nodata + 1; }
    void PageviewEnd() { pages = pages + 1; }
    function CheckData(c, t) { checks = checks + c + ":" + t + ";"; return keep; }
}
)";

class ListTest : public ListTreeTest
{
protected:
    void SetUp() override { setUpTree(kClasses, "lm2listctrl_test.gml"); }

    // A list made as a page makes it: created (OnCreat), then completed
    // (OnCreated) as its first frame does.
    LM2ListCtrl* makeList(const char* cls = "tlist")
    {
        auto* list = dynamic_cast<LM2ListCtrl*>(
            script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, cls, windowA.get()));
        EXPECT_NE(list, nullptr);
        if (list)
            list->OnCreated();
        return list;
    }
    // Runs gml in the list.
    static void run(Item* item, const std::string& text) { item->lml(text.c_str(), "lm2listctrl_test.gml"); }
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS())
    {
        return item->fun(name, args);
    }
    static std::string text(const script::CFUNRESULT& r) { return ResultText(r); }
    // Every column of the goods table as an lcell.
    static void cellColumns(Item* list)
    {
        for (int c = 0; c < gFieldCount; ++c)
            run(list, "columclass(" + std::to_string(c) + ", \"lcell\");");
    }
    // The whole goods table in id order.
    static xref<TBDATA::CDBTable> allGoods()
    {
        xref<TBDATA::CDBTable> t(new TBDATA::CDBTable);
        t->Select(kDb, "SELECT * FROM goods", nullptr, true);
        return t;
    }
    static Item* cell(LM2ListCtrl* list, size_t row, size_t k) { return list->displayItems()[row][k].get(); }

    // A list with every goods column as an lcell and the gml `setup` run in
    // it, filled from the whole goods table (kept in `goods` for the test).
    LM2ListCtrl* goodsList(const char* setup)
    {
        LM2ListCtrl* list = makeList();
        if (!list)
            return nullptr;
        cellColumns(list);
        run(list, setup);
        goods = allGoods();
        RegDbTableOK(list, goods.get());
        return list;
    }
    void TearDown() override
    {
        // The table goes before the tree, as a test's own table would.
        goods = nullptr;
        ListTreeTest::TearDown();
    }
    xref<TBDATA::CDBTable> goods;
};

TEST_F(ListTest, TheThreeListClassesAreRegisteredAndTheTableShellIsNot)
{
    for (const char* name : {"LM2ListCtrl", "LM2ListCtrlEx", "LM2LCTypesetter"})
        EXPECT_TRUE(script::ScrivoObject::hasClass(name)) << name;
    EXPECT_FALSE(script::ScrivoObject::hasClass("LM2TableCtrl"));
    EXPECT_EQ(script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "LM2TableCtrl", windowA.get()), nullptr);

    // Made in code it is a plain item that answers to its own class too.
    Ref<LM2TableCtrl> shell(new LM2TableCtrl());
    EXPECT_EQ(shell->ISTHISCLASS(script::ScrivoObject::hascord("LM2TableCtrl", -1)), 1);
    EXPECT_EQ(shell->ISTHISCLASS(script::ScrivoObject::hascord("Item", -1)), 1);
    EXPECT_EQ(shell->ISTHISCLASS(script::ScrivoObject::hascord("LM2ListCtrl", -1)), 0);
    EXPECT_STREQ(shell->getClassName(), "LM2TableCtrl");
    EXPECT_TRUE(shell->QueryInterface("LM2TableCtrl").get() == shell.get());
}

TEST_F(ListTest, CreationAddsTypesetterHiddenTemplateAndStyledHiddenSelectArea)
{
    LM2ListCtrl* list = makeList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->typesetter(), nullptr);
    EXPECT_NE(dynamic_cast<LM2LCTypesetter*>(list->typesetter()), nullptr);
    ASSERT_NE(list->templateItem(), nullptr);
    EXPECT_FALSE(list->templateItem()->isVisible());
    Item* area = list->selectArea();
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->isVisible());
    EXPECT_EQ(area->getBgColor(), 0x785612);
    EXPECT_EQ(area->getAlpha(), 50);
    // A second completion keeps the select area it has.
    list->OnCreated();
    EXPECT_EQ(list->selectArea(), area);
    EXPECT_EQ(text(call(list, "curselectrow")), "-1");
    EXPECT_EQ(text(call(list, "currowcount")), "0");
}

TEST_F(ListTest, ColumnClassesGrowWithTextPrototypesAndReplaceInPlace)
{
    LM2ListCtrl* list = makeList();
    run(list, "columclass(3, \"img\");");
    ASSERT_EQ(list->columnPrototypeCount(), 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_STRCASEEQ(list->GetColumnClassStr(c), "text") << c;
    EXPECT_STRCASEEQ(list->GetColumnClassStr(3), "img");
    EXPECT_STREQ(list->GetColumnClassStr(5), "text");
    // Prototypes are children of the hidden template item.
    EXPECT_EQ(list->templateItem()->node_size(), 4);

    run(list, "columclass(1, \"lcell\");");
    EXPECT_EQ(list->columnPrototypeCount(), 4);
    EXPECT_STREQ(list->GetColumnClassStr(1), "lcell");
    // Too few arguments: refused, nothing changes.
    EXPECT_TRUE(call(list, "columclass", script::ARGS(2L)).isError());
    EXPECT_EQ(list->columnPrototypeCount(), 4);
    run(list, "columclass(-1, \"lcell\");");
    EXPECT_EQ(list->columnPrototypeCount(), 4);
}

TEST_F(ListTest, TableFillShowsFilteredCellsLaidOutRowByRow)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"1,2\");");
    xref<TBDATA::CDBTable> goods = allGoods();
    ASSERT_EQ(goods->GetRowCount(), kGoods);
    RegDbTableOK(list, goods.get());

    ASSERT_EQ(list->rows().size(), size_t(kGoods));
    ASSERT_EQ(list->displayItems().size(), size_t(kGoods));
    EXPECT_EQ(OwnVar(list, "chg"), "5;");
    EXPECT_EQ(text(call(list, "currowcount")), "5");
    for (size_t r = 0; r < size_t(kGoods); ++r)
    {
        SCOPED_TRACE(r);
        ASSERT_EQ(list->displayItems()[r].size(), 2u);
        // Cells of data columns 1 and 2, each told its display row and text.
        EXPECT_EQ(OwnVar(cell(list, r, 0), "log"),
                  "D" + std::to_string(r) + ":goods" + std::to_string(r + 1) + ";");
        EXPECT_EQ(OwnVar(cell(list, r, 1), "txt"), std::to_string((r + 1) * 100));
        // The default typesetter: one line per row, cells side by side.
        EXPECT_EQ(cell(list, r, 0)->getX(), 0);
        EXPECT_EQ(cell(list, r, 1)->getX(), 50);
        EXPECT_EQ(cell(list, r, 0)->getY(), int(r) * 20);
    }
    EXPECT_EQ(list->rows()[2].rowKey, Goods(3)->GetRowId());
    EXPECT_EQ(text(call(list, "fieldstr", script::ARGS(2L, long(gName)))), "goods3");
    // A row past the list: no value.
    EXPECT_EQ(text(call(list, "fieldstr", script::ARGS(5L, 0L))), "<none>");
    EXPECT_FALSE(call(list, "fieldstr", script::ARGS(5L, 0L)).isError());
    EXPECT_TRUE(call(list, "fieldstr", script::ARGS(5L)).isError());
}

TEST_F(ListTest, ColumnOffsetsComeFromThePrototypesInFilterOrder)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    Item* tmpl = list->templateItem();
    ASSERT_GE(tmpl->node_size(), 3);
    dynamic_cast<Item*>(tmpl->node_getChild(0))->setPos(5, 2);
    dynamic_cast<Item*>(tmpl->node_getChild(2))->setPos(60, 4);
    run(list, "colfilter(\"2,0\");");
    xref<TBDATA::CDBTable> goods = allGoods();
    RegDbTableOK(list, goods.get());

    ASSERT_EQ(list->displayItems()[0].size(), 2u);
    // Items are made in data column order (0, then 2) ...
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "txt"), "1");
    EXPECT_EQ(OwnVar(cell(list, 0, 1), "txt"), "100");
    // ... and placed by filter position: item 0 at column 2's offset.
    EXPECT_EQ(cell(list, 0, 0)->getX(), 60);
    EXPECT_EQ(cell(list, 0, 0)->getY(), 4);
    EXPECT_EQ(cell(list, 0, 1)->getX(), 5);
    EXPECT_EQ(cell(list, 0, 1)->getY(), 2);
    // The line is as high as its lowest cell bottom (4 + 20).
    EXPECT_EQ(cell(list, 1, 0)->getY(), 24 + 4);
}

TEST_F(ListTest, ColumnFilterTextsAndTheirFilters)
{
    struct Case
    {
        const char* text;
        std::vector<int> filter;
    };
    const Case cases[] = {
        {"3,1", {3, 1}}, {"3,,1", {3, 1}}, {"", {0}}, {"3,", {3, 0}}, {"x,2", {0, 2}},
    };
    LM2ListCtrl* list = makeList();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.text);
        call(list, "colfilter", script::ARGS(k.text));
        EXPECT_EQ(list->colFilter(), k.filter);
    }
    // The property form reads the same text.
    run(list, "this.colfilter = \"4,2\";");
    EXPECT_EQ(list->colFilter(), (std::vector<int>{4, 2}));
}

TEST_F(ListTest, PressSelectsARowAndFollowsTheFlags)
{
    LM2ListCtrl* list = goodsList("colfilter(\"0\"); selecttype(1);");
    ASSERT_NE(list, nullptr);

    // Row 2 spans y 40..59.
    call(list, "checkselect", script::ARGS(10L, 45L));
    EXPECT_EQ(text(call(list, "curselectrow")), "2");
    EXPECT_TRUE(list->rows()[2].selected);
    EXPECT_EQ(OwnVar(cell(list, 2, 0), "log"), "D2:3;S;");

    // The same row again: nothing, unless repeat selection is on.
    call(list, "checkselect", script::ARGS(10L, 45L));
    EXPECT_EQ(OwnVar(cell(list, 2, 0), "log"), "D2:3;S;");
    run(list, "RepeatSelection(1);");
    call(list, "checkselect", script::ARGS(10L, 45L));
    EXPECT_EQ(OwnVar(cell(list, 2, 0), "log"), "D2:3;S;U;S;");

    // Another row moves the selection.
    call(list, "checkselect", script::ARGS(10L, 5L));
    EXPECT_EQ(text(call(list, "curselectrow")), "0");
    EXPECT_FALSE(list->rows()[2].selected);
    EXPECT_EQ(OwnVar(cell(list, 2, 0), "sel"), "0");
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "sel"), "1");

    // Outside every row: kept with "can select null" off, cleared with it on.
    run(list, "CanSelectNull(0);");
    call(list, "checkselect", script::ARGS(10L, 500L));
    EXPECT_EQ(text(call(list, "curselectrow")), "0");
    run(list, "CanSelectNull(1);");
    call(list, "checkselect", script::ARGS(10L, 500L));
    EXPECT_EQ(text(call(list, "curselectrow")), "-1");
    EXPECT_FALSE(list->rows()[0].selected);
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "sel"), "0");

    // Other select types select nothing.
    run(list, "selecttype(3);");
    call(list, "checkselect", script::ARGS(10L, 45L));
    EXPECT_EQ(text(call(list, "curselectrow")), "-1");
    run(list, "selecttype(9);");
    call(list, "checkselect", script::ARGS(10L, 45L));
    EXPECT_EQ(text(call(list, "curselectrow")), "-1");
    // "ClearSelectRow" forgets the index only.
    run(list, "selecttype(1);");
    call(list, "checkselect", script::ARGS(10L, 25L));
    call(list, "ClearSelectRow");
    EXPECT_EQ(text(call(list, "curselectrow")), "-1");
    EXPECT_TRUE(list->rows()[1].selected);
}

TEST_F(ListTest, DraggingShowsTheSelectAreaOverTheSpannedRectangle)
{
    LM2ListCtrl* list = makeList();
    Item* area = list->selectArea();
    ASSERT_NE(area, nullptr);
    // Select type 0: a drag shows nothing.
    list->CheckSelect(0, 30, 40);
    EXPECT_TRUE(list->OnDrag(2, 30));
    EXPECT_FALSE(area->isVisible());

    list->SetSelectType(2);
    list->CheckSelect(2, 30, 40);
    EXPECT_TRUE(list->OnDrag(2, 30));
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->getX(), 30);
    EXPECT_EQ(area->getY(), 40);
    EXPECT_EQ(area->getWidth(), 4); // raised to 4
    EXPECT_EQ(area->getHeight(), 30);
    // Movements add up; dragging up and left spans from the drag point.
    list->OnDrag(-12, -40);
    EXPECT_EQ(area->getX(), 20);
    EXPECT_EQ(area->getY(), 30);
    EXPECT_EQ(area->getWidth(), 10);
    EXPECT_EQ(area->getHeight(), 10);
    list->OnDraged();
    EXPECT_FALSE(area->isVisible());

    // Another class for the area: the old one goes, the new one is on top.
    run(list, "selectareaclass(\"lcell\");");
    EXPECT_NE(list->selectArea(), area);
    EXPECT_TRUE(area->isDestroyed());
    EXPECT_STREQ(list->selectArea()->getLmlClassName(), "lcell");
}

TEST_F(ListTest, ChangeNoticesFromALiveViewUpdateAndRemoveRows)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"1,2\");");
    // The cheap goods: price below 450 (ids 1 to 4).
    xref<TBDATA::CDBTable> cheap(new TBDATA::CDBTable);
    cheap->Select(kDb, "SELECT * FROM goods WHERE price<450", nullptr, true);
    ASSERT_EQ(cheap->GetRowCount(), 4);
    ListFeed feed(list);
    cheap->AddEvent(&feed);
    RegDbTableOK(list, cheap.get());
    ASSERT_EQ(list->rows().size(), 4u);
    EXPECT_EQ(OwnVar(list, "chg"), "4;");

    // A field write (notice 1) changes nothing in the list.
    xref<TBDATA::CDBRow> two = Goods(2);
    ASSERT_TRUE(two->SetInt(gPrice, 250));
    EXPECT_GE(feed.notices, 1);
    EXPECT_EQ(OwnVar(list, "chg"), "4;");
    EXPECT_EQ(OwnVar(cell(list, 1, 1), "txt"), "200");
    // The update (notice -1) reads the row again into its cells.
    two->Update();
    EXPECT_EQ(OwnVar(cell(list, 1, 1), "txt"), "250");
    EXPECT_EQ(OwnVar(cell(list, 1, 1), "row"), "1");
    EXPECT_EQ(list->rows()[1].cells[gPrice], "250");
    EXPECT_EQ(OwnVar(list, "chg"), "4;4;");

    // Leaving the view (notice 2) removes the row and selects the next one.
    ASSERT_TRUE(two->SetInt(gPrice, 900));
    two->Update();
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->displayItems().size(), 3u);
    EXPECT_EQ(OwnVar(list, "chg"), "4;4;3;");
    EXPECT_EQ(list->rows()[1].cells[gName], "goods3");
    EXPECT_EQ(list->currentSelection(), 1);
    EXPECT_EQ(OwnVar(cell(list, 1, 0), "sel"), "1");
    // Cells were laid out again: goods3 moved up to the second line.
    EXPECT_EQ(cell(list, 1, 0)->getY(), 20);

    cheap->DelEvent(&feed);
    two->SetInt(gPrice, 200);
    two->Update();
}

TEST_F(ListTest, AddedRowsUnknownValuesAndStaleHandles)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"1\");");
    xref<TBDATA::CDBTable> goods = allGoods();
    xref<TBDATA::CDBRow> three = Goods(3);

    // Value 0 appends the row and reports the new count.
    EXPECT_FALSE(TableChange(list, goods.get(), three.get(), 0).isError());
    ASSERT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(OwnVar(list, "chg"), "1;");
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "txt"), "goods3");
    // Value 1 and unknown values: answered, nothing reported.
    TableChange(list, goods.get(), three.get(), 1);
    TableChange(list, goods.get(), three.get(), 7);
    EXPECT_EQ(OwnVar(list, "chg"), "1;");
    // A handle that names no row (never given, or released) is ignored.
    CallIds(list, DbManage::FUN_DBTABLECHANG, {0, 0, 0});
    const int64_t gone = TBDATA::HandleOf(three.get());
    TBDATA::ReleaseHandle(gone);
    CallIds(list, DbManage::FUN_DBTABLECHANG, {0, long(gone), 0});
    // A table handle given where a row is expected names no row either.
    const int64_t tableHandle = TBDATA::HandleOf(goods.get());
    CallIds(list, DbManage::FUN_DBTABLECHANG, {long(tableHandle), long(tableHandle), 0});
    CallIds(list, DbManage::FUN_REGDBTABLEOK, {long(gone)});
    TBDATA::ReleaseHandle(tableHandle);
    EXPECT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(OwnVar(list, "chg"), "1;");
    // Too few arguments are refused; a row change alone is answered.
    EXPECT_TRUE(CallIds(list, DbManage::FUN_DBTABLECHANG, {0, 0}).isError());
    EXPECT_TRUE(CallIds(list, DbManage::FUN_SELECTEND, {}).isError());
    EXPECT_FALSE(CallIds(list, DbManage::FUN_DBROWCHANG, {}).isError());

    // "SpecialDelAll" (1), then an added row: exactly that row is left.
    TableChange(list, goods.get(), Goods(4).get(), 0);
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(call(list, "SpecialDelAll", script::ARGS(1L)).value()->to_long(), 1);
    EXPECT_TRUE(list->pendingClear());
    TableChange(list, goods.get(), Goods(5).get(), 0);
    ASSERT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(list->rows()[0].cells[gName], "goods5");
    EXPECT_FALSE(list->pendingClear());
}

TEST_F(ListTest, CheckDataKeepsOrDropsRows)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"0\");");
    EXPECT_EQ(call(list, "SetCheckData", script::ARGS(1L, long(gPrice))).value()->to_long(), 1);
    // Keep rows whose price the script accepts: here, every second one.
    run(list, "keep = 1;");
    xref<TBDATA::CDBTable> goods = allGoods();
    run(list, "void CheckData(c, t) { checks = checks + c + \":\" + t + \";\"; return t % 200 == 0 ? 0 : 1; }");
    RegDbTableOK(list, goods.get());
    EXPECT_EQ(OwnVar(list, "checks"), "2:100;2:200;2:300;2:400;2:500;");
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->rows()[1].cells[gId], "3");

    // A change whose check fails removes a listed row ...
    xref<TBDATA::CDBRow> three = Goods(3);
    ASSERT_TRUE(three->SetInt(gPrice, 600));
    TableChange(list, goods.get(), three.get(), -1);
    EXPECT_EQ(list->rows().size(), 2u);
    // ... and, for a row not listed, only reports the count.
    const std::string before = OwnVar(list, "chg");
    TableChange(list, goods.get(), Goods(2).get(), -1);
    EXPECT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(OwnVar(list, "chg"), before + "2;");
    three->SetInt(gPrice, 300);

    // Wrong argument counts leave the setting as it is.
    EXPECT_EQ(call(list, "SetCheckData", script::ARGS(0L)).value()->to_long(), 1);
    TableChange(list, goods.get(), Goods(4).get(), 0);
    EXPECT_EQ(list->rows().size(), 2u);
    EXPECT_NE(OwnVar(list, "checks").find("2:400;"), std::string::npos);
    // Turned off, every added row is kept.
    call(list, "SetCheckData", script::ARGS(0L, long(gPrice)));
    TableChange(list, goods.get(), Goods(4).get(), 0);
    EXPECT_EQ(list->rows().size(), 3u);
}

TEST_F(ListTest, SelectEndRefillsFromTheTableAndReportsBothSizes)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"1\");");
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable);
    view->Select(kDb, "SELECT * FROM goods WHERE price>250", nullptr, true);
    ListFeed feed(list);
    view->AddEvent(&feed);
    RegDbTableOK(list, view.get());
    ASSERT_EQ(list->rows().size(), 3u);
    view->NotifySelectEnd();
    // Emptied and filled again, not appended.
    EXPECT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->displayItems().size(), 3u);
    EXPECT_EQ(OwnVar(list, "chg"), "3;3;");
    EXPECT_EQ(OwnVar(list, "chg1"), "3;");
    view->DelEvent(&feed);

    // An empty table: "NoData".
    xref<TBDATA::CDBTable> none(new TBDATA::CDBTable);
    none->Select(kDb, "SELECT * FROM goods WHERE price>9999", nullptr, true);
    CallIds(list, DbManage::FUN_SELECTEND, {long(TBDATA::HandleOf(none.get()))});
    EXPECT_EQ(list->rows().size(), 0u);
    EXPECT_EQ(OwnVar(list, "nodata"), "1");
}

TEST_F(ListTest, FindIndexByDataAsksTheCellsForTheirValue)
{
    LM2ListCtrl* list = goodsList("colfilter(\"1,2\");");
    ASSERT_NE(list, nullptr);
    auto find = [&](const script::ARGS& args) { return call(list, "FindIndexByData", args).value()->to_long(); };
    script::ARGS byName;
    byName.add(0L);
    byName.add("goods4");
    EXPECT_EQ(find(byName), 3);
    script::ARGS byPrice;
    byPrice.add(1L);
    byPrice.add("200");
    EXPECT_EQ(find(byPrice), 1);
    script::ARGS missing;
    missing.add(0L);
    missing.add("goods");
    EXPECT_EQ(find(missing), -1);
    script::ARGS three;
    three.add(0L);
    three.add("goods4");
    three.add(1L);
    EXPECT_EQ(find(three), -1);
    script::ARGS empty;
    empty.add(0L);
    empty.add("");
    EXPECT_EQ(find(empty), -1);
}

TEST_F(ListTest, RemovingDisplayRowsSelectsTheNextOrReportsNoData)
{
    LM2ListCtrl* list = goodsList("colfilter(\"0\");");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->DeleteRowData(5));
    // The last row: the new last row is selected.
    EXPECT_TRUE(list->DeleteRowData(4));
    EXPECT_EQ(list->currentSelection(), 3);
    EXPECT_EQ(OwnVar(cell(list, 3, 0), "sel"), "1");
    // A middle row: the row that followed it.
    EXPECT_TRUE(list->DeleteRowData(1));
    EXPECT_EQ(list->currentSelection(), 1);
    EXPECT_EQ(OwnVar(cell(list, 1, 0), "txt"), "3");
    // Without "select on change" nothing is selected.
    run(list, "SetNeedSelectOnChange(0);");
    EXPECT_TRUE(list->DeleteRowData(0));
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "log"), "D2:3;S;");
    while (list->displayItems().size() > 1)
        list->DeleteRowData(0);
    EXPECT_EQ(OwnVar(list, "nodata"), "0");
    EXPECT_TRUE(list->DeleteRowData(0));
    EXPECT_EQ(OwnVar(list, "nodata"), "1");
}

TEST_F(ListTest, RowViewOffScrollsToARowAndFiresPageviewEnd)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"0\");");
    list->setSize(100, 40);
    xref<TBDATA::CDBTable> goods = allGoods();
    RegDbTableOK(list, goods.get());
    int vx = 0, vy = 0;
    run(list, "rowviewoff(3);");
    list->getView(vx, vy);
    EXPECT_EQ(vy, -60);
    EXPECT_EQ(OwnVar(list, "pages"), "1");
    // Past the last row: the last row at the bottom (40 - 100).
    run(list, "rowviewoff(9);");
    list->getView(vx, vy);
    EXPECT_EQ(vy, -60);
    EXPECT_EQ(OwnVar(list, "pages"), "2");
    run(list, "rowviewoff(-1);");
    EXPECT_EQ(OwnVar(list, "pages"), "2");
    // The same row again scrolls again (and reports again).
    run(list, "rowviewoff(0);");
    list->getView(vx, vy);
    EXPECT_EQ(vy, 0);
    EXPECT_EQ(OwnVar(list, "pages"), "3");
}

TEST_F(ListTest, SimpleShowModeReusesItsDisplayRowsAsAWindow)
{
    LM2ListCtrl* list = goodsList("colfilter(\"0,1\"); simpleshowmode(1, 2); selecttype(1);");
    ASSERT_NE(list, nullptr);
    // Only the first two rows got cell items; the window is full after them.
    ASSERT_EQ(list->rows().size(), 5u);
    ASSERT_EQ(list->displayItems().size(), 2u);
    EXPECT_EQ(OwnVar(cell(list, 1, 1), "txt"), "goods2");

    run(list, "rowviewoff(2);");
    EXPECT_EQ(list->viewOffset(), 2);
    EXPECT_EQ(OwnVar(list, "pages"), "1");
    EXPECT_EQ(OwnVar(cell(list, 0, 1), "txt"), "goods3");
    EXPECT_EQ(OwnVar(cell(list, 1, 0), "row"), "3");
    EXPECT_TRUE(cell(list, 1, 0)->isVisible());
    // The same offset: nothing, no event.
    run(list, "rowviewoff(2);");
    EXPECT_EQ(OwnVar(list, "pages"), "1");
    // The last window has one row; the second display row stays hidden.
    run(list, "rowviewoff(4);");
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "txt"), "5");
    EXPECT_FALSE(cell(list, 1, 0)->isVisible());

    // A press on the shown row selects data row 4; on the hidden one nothing.
    const int y0 = cell(list, 0, 0)->getY();
    call(list, "checkselect", script::ARGS(5L, long(y0 + 5)));
    EXPECT_EQ(list->currentSelection(), 4);
    EXPECT_TRUE(list->rows()[4].selected);
    const int y1 = cell(list, 1, 0)->getY();
    call(list, "checkselect", script::ARGS(5L, long(y1 + 5)));
    EXPECT_EQ(list->currentSelection(), -1);
    EXPECT_FALSE(list->rows()[4].selected);
}

TEST_F(ListTest, AWindowWhoseEndPassesTheIntRangeStillUpdatesAndRemovesRows)
{
    // A window of the largest size, then an offset of the largest value: the
    // window's end is past the int range either way.
    LM2ListCtrl* list = goodsList("colfilter(\"0,1\"); simpleshowmode(1, 2147483647);");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 5u);
    ASSERT_EQ(list->displayItems().size(), 5u);
    run(list, "rowviewoff(1);");
    ASSERT_EQ(list->viewOffset(), 1);
    cell(list, 2, 1)->setVar("log", "");
    TableChange(list, goods.get(), Goods(4).get(), -1);
    EXPECT_EQ(OwnVar(cell(list, 2, 1), "log"), "D3:goods4;");
    TableChange(list, goods.get(), Goods(3).get(), 2);
    ASSERT_EQ(list->rows().size(), 4u);
    EXPECT_EQ(list->rows()[2].cells[gName], "goods4");

    run(list, "rowviewoff(2147483647);");
    EXPECT_EQ(list->viewOffset(), 2147483647);
    TableChange(list, goods.get(), Goods(4).get(), -1);
    TableChange(list, goods.get(), Goods(2).get(), 2);
    EXPECT_EQ(list->rows().size(), 3u);
}

TEST_F(ListTest, TypesetterPropertyAutoSizeAndRefresh)
{
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    run(list, "colfilter(\"0,1\"); AutoSetSize(1);");
    // An empty list sizes itself to nothing.
    run(list, "refreshpos();");
    EXPECT_EQ(list->getWidth(), 0);
    EXPECT_EQ(list->getHeight(), 0);
    xref<TBDATA::CDBTable> goods = allGoods();
    RegDbTableOK(list, goods.get());
    EXPECT_EQ(list->getWidth(), 100);
    EXPECT_EQ(list->getHeight(), 100);

    // Rows flow side by side up to the wrap width of a new typesetter.
    Item* old = list->typesetter();
    run(list, "this.typesetter = \"LM2LCTypesetter\";");
    ASSERT_NE(list->typesetter(), old);
    EXPECT_TRUE(old->isDestroyed());
    run(list->typesetter(), "autochgrow = 250;");
    run(list, "refreshpos();");
    EXPECT_EQ(cell(list, 1, 0)->getX(), 100);
    EXPECT_EQ(cell(list, 1, 0)->getY(), 0);
    EXPECT_EQ(cell(list, 2, 1)->getX(), 250);
    EXPECT_EQ(cell(list, 3, 0)->getX(), 0);
    EXPECT_EQ(cell(list, 3, 0)->getY(), 20);
    // The last cell placed (row 4's second, at 150, 20) sets the size.
    EXPECT_EQ(list->getWidth(), 200);
    EXPECT_EQ(list->getHeight(), 40);
    // Without a typesetter nothing is placed.
    call(list, "typesetter", script::ARGS(""));
    EXPECT_EQ(list->typesetter(), nullptr);
    run(list, "refreshpos();");
    EXPECT_EQ(cell(list, 3, 0)->getY(), 20);
}

TEST_F(ListTest, ScriptFlagMethodsCountTheirArguments)
{
    LM2ListCtrl* list = makeList();
    for (const char* name : {"CanSelectNull", "SetNeedSelectOnChange", "SetNeedReport", "selectareaclass", "typesetter",
                             "defaultview", "selecttype", "rowviewoff", "RegDbTableOK", "RepeatSelection"})
        EXPECT_TRUE(call(list, name).isError()) << name;
    for (const char* name : {"simpleshowmode", "checkselect", "fieldstr", "columclass"})
        EXPECT_TRUE(call(list, name, script::ARGS(1L)).isError()) << name;
    EXPECT_FALSE(call(list, "AutoSetSize").isError());
    EXPECT_FALSE(list->autoSetSize());
    run(list, "defaultview(7); this.selecttype = 2;");
    EXPECT_EQ(list->defaultView(), 7);
    EXPECT_EQ(list->selectType(), 2);
    // The database change ids are the ids of these names.
    EXPECT_EQ(DbManage::FUN_DBTABLECHANG, script::idOf("DbTableChang"));
    EXPECT_EQ(DbManage::FUN_DBROWCHANG, script::idOf("DbRowChang"));
    EXPECT_EQ(DbManage::FUN_REGDBTABLEOK, script::idOf("RegDbTableOK"));
    EXPECT_EQ(DbManage::FUN_SELECTEND, script::idOf("SelectEnd"));
    // Names the list does not know go on to the item.
    EXPECT_FALSE(call(list, "noSuchListMember").IsCall());
}

TEST_F(ListTest, ACopySharesItsItemsAndOwnsItsRows)
{
    LM2ListCtrl* list = goodsList("colfilter(\"0\");");
    ASSERT_NE(list, nullptr);
    Item* tmpl = list->templateItem();
    const long before = tmpl->GetRef();
    {
        Ref<LM2ListCtrl> copy(new LM2ListCtrl(*list));
        EXPECT_EQ(copy->templateItem(), tmpl);
        EXPECT_EQ(tmpl->GetRef(), before + 1);
        EXPECT_EQ(copy->rows().size(), list->rows().size());
        EXPECT_EQ(copy->displayItems()[2][0].get(), cell(list, 2, 0));
        EXPECT_EQ(copy->colFilter(), list->colFilter());
        // Assignment to itself changes nothing.
        *copy = *copy;
        EXPECT_EQ(tmpl->GetRef(), before + 1);
        copy->del();
    }
    EXPECT_EQ(tmpl->GetRef(), before);
}

TEST_F(ListTest, APageMakesAListFromItsTagCallsAndProperties)
{
    windowA->lml("<LM2ListCtrl name=\"paged\" columclass(0, lcell) columclass(1, lcell) colfilter=\"1,0\" "
                 "selecttype=\"1\" defaultview=\"3\"></LM2ListCtrl>",
                 "lm2listctrl_test.lml");
    auto* list = dynamic_cast<LM2ListCtrl*>(windowA->find("paged", 0));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columnPrototypeCount(), 2);
    EXPECT_EQ(list->colFilter(), (std::vector<int>{1, 0}));
    EXPECT_EQ(list->selectType(), 1);
    EXPECT_EQ(list->defaultView(), 3);
    EXPECT_NE(list->typesetter(), nullptr);
    xref<TBDATA::CDBTable> goods = allGoods();
    RegDbTableOK(list, goods.get());
    ASSERT_EQ(list->displayItems().size(), size_t(kGoods));
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "txt"), "1");
    EXPECT_EQ(OwnVar(cell(list, 0, 1), "txt"), "goods1");
}

TEST_F(ListTest, TracesNameTheirCause)
{
    // The test program's trace service keeps every line.
    auto clearTraces = []
    {
        std::lock_guard<std::mutex> hold(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    };
    LM2ListCtrl* list = makeList();
    cellColumns(list);
    xref<TBDATA::CDBTable> goods = allGoods();
    RegDbTableOK(list, goods.get());
    struct Case
    {
        const char* gml;
        const char* trace;
    };
    const Case cases[] = {
        {"fieldstr(5, 0);", "没有找到字段数据 row=5, col=0"},
        {"FindIndexByData(0, \"1\", 2);", "LM2ListCtrl::FindIndexByData:参数个数不对[3]"},
        {"refreshpos();", "on funnmae FUN_REFRESHPOS"},
        {"selecttype(9); checkselect(1, 1);", "未知的选种类型"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.gml);
        clearTraces();
        run(list, k.gml);
        EXPECT_TRUE(keepingprobe::traced(k.trace));
    }
    clearTraces();
    TableChange(list, goods.get(), Goods(1).get(), 7);
    EXPECT_TRUE(keepingprobe::traced("FUN_DBTABLECHANG 未知操作状态7"));
    clearTraces();
    run(list, "fieldstr(2, 1);");
    EXPECT_FALSE(keepingprobe::traced("没有找到字段数据"));
}

TEST_F(ListTest, ClearingRowsKeepsTheDisplayAndTheNextRowReusesIt)
{
    LM2ListCtrl* list = goodsList("colfilter(\"1\");");
    ASSERT_NE(list, nullptr);
    // "SpecialDelAll2" empties the rows at once and hides every cell.
    EXPECT_EQ(call(list, "SpecialDelAll2", script::ARGS(1L)).value()->to_long(), 1);
    EXPECT_EQ(list->rows().size(), 0u);
    ASSERT_EQ(list->displayItems().size(), size_t(kGoods));
    for (size_t r = 0; r < size_t(kGoods); ++r)
        EXPECT_FALSE(cell(list, r, 0)->isVisible()) << r;
    // The flag stays: the next added row clears once more (nothing left),
    // then shows on the first display row again.
    TableChange(list, goods.get(), Goods(4).get(), 0);
    ASSERT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(list->displayItems().size(), size_t(kGoods));
    EXPECT_TRUE(cell(list, 0, 0)->isVisible());
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "txt"), "goods4");
    EXPECT_FALSE(cell(list, 1, 0)->isVisible());
    TableChange(list, goods.get(), Goods(2).get(), 0);
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(OwnVar(cell(list, 1, 0), "txt"), "goods2");
    EXPECT_TRUE(cell(list, 1, 0)->isVisible());
    // The row change notice finds the row again by its key.
    TableChange(list, goods.get(), Goods(4).get(), -1);
    EXPECT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(OwnVar(cell(list, 0, 0), "log"), "D0:goods1;D0:goods4;D0:goods4;");
}

TEST_F(ListTest, SimpleShowRemovalRefillsTheWindowAndReportsOutsideIt)
{
    LM2ListCtrl* list = goodsList("colfilter(\"0,1\"); simpleshowmode(1, 3);");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->displayItems().size(), 3u);
    for (size_t r = 0; r < 3; ++r)
        for (size_t k = 0; k < 2; ++k)
            cell(list, r, k)->setVar("log", "");

    // Row 1 leaves: display rows 1 and 2 show rows 1 and 2 of the new list,
    // and display row 1 is selected.
    TableChange(list, goods.get(), Goods(2).get(), 2);
    ASSERT_EQ(list->rows().size(), 4u);
    EXPECT_EQ(OwnVar(cell(list, 1, 1), "log"), "D1:goods3;S;");
    EXPECT_EQ(OwnVar(cell(list, 2, 1), "log"), "D2:goods4;");
    EXPECT_EQ(OwnVar(cell(list, 0, 1), "log"), "");
    EXPECT_EQ(OwnVar(list, "chg"), "5;4;");

    // A row outside the window: with need report every cell hears "OnUnSelect".
    run(list, "SetNeedReport(1);");
    TableChange(list, goods.get(), Goods(5).get(), 2);
    ASSERT_EQ(list->rows().size(), 3u);
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(OwnVar(cell(list, r, 0), "sel"), "0") << r;
    EXPECT_NE(OwnVar(cell(list, 0, 0), "log").find("U;"), std::string::npos);

    // The last rows leave: the window empties and "NoData" runs.
    for (int id : {1, 3, 4})
        TableChange(list, goods.get(), Goods(id).get(), 2);
    EXPECT_EQ(list->rows().size(), 0u);
    EXPECT_FALSE(cell(list, 0, 0)->isVisible());
    EXPECT_EQ(OwnVar(list, "nodata"), "1");
}

TEST(ListTypesetter, PlacesCellsByOffsetsRowsAndWrapWidth)
{
    struct Case
    {
        const char* what;
        int wrap;
        int ox, oy; // column offset of every cell
        std::vector<std::pair<int, int>> places; // 4 rows x 2 cells
    };
    const Case cases[] = {
        {"one line per row", 0, 0, 0, {{0, 0}, {50, 0}, {0, 20}, {50, 20}, {0, 40}, {50, 40}, {0, 60}, {50, 60}}},
        {"rows flow to 250", 250, 0, 0,
         {{0, 0}, {50, 0}, {100, 0}, {150, 0}, {200, 0}, {250, 0}, {0, 20}, {50, 20}}},
        {"an offset column", 0, 10, 5,
         {{10, 5}, {10, 5}, {10, 30}, {10, 30}, {10, 55}, {10, 55}, {10, 80}, {10, 80}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Ref<LM2LCTypesetter> t(new LM2LCTypesetter());
        t->SetAutoChangeWidth(k.wrap);
        t->SetStartPos(0, 0);
        size_t n = 0;
        for (int row = 0; row < 4; ++row)
        {
            for (int c = 0; c < 2; ++c, ++n)
            {
                int x = k.ox, y = k.oy;
                t->GetNextPos(x, y, 50, 20);
                EXPECT_EQ(std::make_pair(x, y), k.places[n]) << "row " << row << " cell " << c;
            }
            t->OnChangeRow();
        }
    }
    // "autochgrow" needs its width.
    Ref<LM2LCTypesetter> t(new LM2LCTypesetter());
    t->SetAutoChangeWidth(80);
    EXPECT_TRUE(t->fun("autochgrow", script::ARGS()).isError());
    EXPECT_EQ(t->getWrapWidth(), 80);
    EXPECT_FALSE(t->fun("autochgrow", script::ARGS(120L)).isError());
    EXPECT_EQ(t->getWrapWidth(), 120);
    // Start positions move the line, not its height.
    t->SetStartPos(7, 9);
    EXPECT_EQ(t->getNextX(), 7);
    EXPECT_EQ(t->getRowY(), 9);
    EXPECT_EQ(t->getRowX(), 7);
    Ref<LM2LCTypesetter> copy(new LM2LCTypesetter(*t));
    EXPECT_EQ(copy->getWrapWidth(), 120);
    EXPECT_EQ(copy->getRowY(), 9);
}
} // namespace
