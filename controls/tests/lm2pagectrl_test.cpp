// The page control on a page: its page count from a table the database
// manager reports (by the manager's exported call ids, with a table handle),
// paging by its own buttons through the window and by script, the target
// item it scrolls, and its unregistering from a scripted stand-in of the
// database manager when deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctrlpage.h"
#include "dbmanage.h"
#include "keeping_probe.h"
#include "lm2button/lm2button.h"
#include "lm2pagectrl/lm2pagectrl.h"
#include "tbdata.h"
#include "tbdatafixture.h"

using namespace ctrltest;
using TBDATA::CDBRow;
using TBDATA::CDBTable;

namespace
{
const char kDb[] = "lm2pagectrl.mdb";

// One table "rows" of 31 rows, id 1 to 31; views select the first n. Made
// on the first test that needs it, after every global environment: when a
// test store is published already (another test file's), the table joins
// that store.
void ensurePageDb()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    tbdatafixture::TableBuilder rows({{"id", DBTYPE_INTEGER, 4, true}});
    for (int32_t id = 1; id <= 31; ++id)
        rows.row().set(0, id);
    ASSERT_TRUE(tbdatafixture::addTestDatabase(kDb, {{"rows", rows, 0}}));
    // Rows stay in memory while a handle holds them: held for the run.
    static auto* keep = new std::vector<xref<CDBRow>>;
    for (int32_t id = 1; id <= 31; ++id)
    {
        keep->emplace_back(new CDBRow(kDb, "rows", 0, &id, 0));
        ASSERT_TRUE(keep->back()->IsValid());
    }
}

// A view of the first n rows.
xref<CDBTable> firstRows(int n)
{
    xref<CDBTable> view(new CDBTable);
    view->Select(kDb, ("SELECT * FROM rows WHERE id<=" + std::to_string(n)).c_str(), nullptr, true);
    EXPECT_EQ(view->GetRowCount(), n);
    return view;
}

class PageCtrl : public ControlPage
{
protected:
    void SetUp() override
    {
        ControlPage::SetUp();
        ensurePageDb();
        // The database manager's stand-in, among the window's children.
        dbm = pad(windowA.get(), "dbm", 390, 290, 5, 5);
        dbm->setName("G_DBMANAGE");
        dbm->lml("void ReMoveRegDbTable(c) { note('remove ' + c.name); }");
        // The paged item, beside the control.
        list = pad(page, "list", 0, 100, 300, 100);
        list->setName("list");
        list->lml("void rowviewoff(first) { note('rowviewoff ' + first); }\n"
                  "void getcountpage() { return 7; }");
        ctrl = dynamic_cast<LM2PageCtrl*>(build(
            "<LM2PageCtrl name=pc pos=\"10,10\" size=\"150,30\" defaultview=1 countperpage=10/>", "pc"));
        ASSERT_NE(ctrl, nullptr);
        ctrl->lml("void OnPageExchange(cur, count) { parent.note('page ' + cur + '/' + count); }");
        take();
    }
    // The manager's call of that id with a handle of the table's wrapper,
    // valid for the call.
    script::CFUNRESULT report(int id, CDBTable* table, std::initializer_list<long> more = {})
    {
        const int64_t handle = TBDATA::HandleOf(table);
        script::ARGS args(static_cast<long>(handle));
        for (long v : more)
            args.add(v);
        const script::CFUNRESULT r = ctrl->fun(id, args);
        TBDATA::ReleaseHandle(handle);
        return r;
    }
    std::string number() { return src(ctrl->getNumberText()); }
    LM2Button* first() { return dynamic_cast<LM2Button*>(ctrl->getFirstButton()); }
    LM2Button* second() { return dynamic_cast<LM2Button*>(ctrl->getSecondButton()); }

    Pad* dbm = nullptr;
    Pad* list = nullptr;
    LM2PageCtrl* ctrl = nullptr;
};

TEST_F(PageCtrl, TheManagersCallsSetThePageCountFromTheTablesRowCount)
{
    struct Case
    {
        int rows;
        int pages;
    };
    for (Case c : {Case{0, 1}, Case{25, 3}, Case{30, 3}, Case{31, 4}})
    {
        xref<CDBTable> view = firstRows(c.rows);
        for (int id : {DbManage::FUN_REGDBTABLEOK, DbManage::FUN_SELECTEND})
        {
            ctrl->SetCountPage(9);
            take();
            EXPECT_FALSE(report(id, view.get()).isError());
            EXPECT_EQ(ctrl->getRowCount(), c.rows);
            EXPECT_EQ(ctrl->getPageCount(), c.pages) << c.rows;
            EXPECT_EQ(number(), "1/" + std::to_string(c.pages));
            EXPECT_EQ(take(), (Log{"page:page 1/" + std::to_string(c.pages)}));
        }
        for (long value : {-1L, 0L, 2L})
        {
            ctrl->SetCountPage(9);
            EXPECT_FALSE(report(DbManage::FUN_DBTABLECHANG, view.get(), {0, value}).isError());
            EXPECT_EQ(ctrl->getPageCount(), c.pages) << c.rows << " " << value;
        }
    }
}

TEST_F(PageCtrl, TableChangesThatCountNoRowsAndUnknownTablesChangeNothing)
{
    xref<CDBTable> view = firstRows(25);
    ctrl->SetCountPage(9);
    take();
    EXPECT_FALSE(report(DbManage::FUN_DBTABLECHANG, view.get(), {0, 1}).isError());
    EXPECT_FALSE(report(DbManage::FUN_DBTABLECHANG, view.get(), {0, 7}).isError());
    EXPECT_TRUE(keepingprobe::traced("LM2PageCtrl FUN_DBTABLECHANG 未知操作状态7\n"));
    // Two arguments are too few.
    EXPECT_TRUE(report(DbManage::FUN_DBTABLECHANG, view.get(), {0}).isError());
    EXPECT_TRUE(ctrl->fun(DbManage::FUN_REGDBTABLEOK, script::ARGS()).isError());
    // A handle that names no table (released, never given, or a row's).
    const int64_t stale = TBDATA::HandleOf(view.get());
    TBDATA::ReleaseHandle(stale);
    EXPECT_FALSE(ctrl->fun(DbManage::FUN_REGDBTABLEOK, script::ARGS(static_cast<long>(stale))).isError());
    EXPECT_EQ(ctrl->getPageCount(), 9);
    EXPECT_EQ(ctrl->getRowCount(), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(PageCtrl, ARecountBelowTheCurrentPageLandsOnTheLastPage)
{
    xref<CDBTable> many = firstRows(31);
    report(DbManage::FUN_REGDBTABLEOK, many.get());
    ctrl->SetPageTo(4);
    ASSERT_EQ(ctrl->getCurPage(), 4);
    xref<CDBTable> fewer = firstRows(12);
    report(DbManage::FUN_DBTABLECHANG, fewer.get(), {0, -1});
    EXPECT_EQ(ctrl->getCurPage(), 2);
    EXPECT_EQ(number(), "2/2");
}

TEST_F(PageCtrl, PagingStepsStopAtTheEndsWrapWhenCircularAndKeepOutOfTheStoppedPages)
{
    struct Case
    {
        int pages, circular, stop, from;
        const char* move;
        int by;
        int moved, landed;
    };
    const Case cases[] = {
        {3, 0, 0, 2, "down", 5, 1, 3}, {3, 0, 0, 1, "up", 1, 0, 1},    {4, 1, 0, 1, "up", 1, 3, 4},
        {4, 1, 0, 4, "down", 1, 3, 1}, {5, 0, 1, 1, "down", 10, 3, 4}, {5, 0, 0, 3, "up", 1, 1, 2},
    };
    for (const Case& c : cases)
    {
        call(ctrl, "IsCirclePage", script::ARGS(c.circular));
        call(ctrl, "SetPageStop", script::ARGS(c.stop));
        ctrl->SetCountPage(c.pages);
        ctrl->SetPageTo(1);
        ctrl->SetPageTo(c.from);
        ASSERT_EQ(ctrl->getCurPage(), c.from);
        take();
        const int moved = std::string(c.move) == "up" ? ctrl->PageUp(c.by) : ctrl->PageDown(c.by);
        EXPECT_EQ(moved, c.moved) << c.pages << c.move << c.from;
        EXPECT_EQ(ctrl->getCurPage(), c.landed) << c.pages << c.move << c.from;
        // Every step redraws and reports, also one that moves nothing.
        const Log log = take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "page:page " + std::to_string(c.landed) + "/" + std::to_string(c.pages));
    }
}

TEST_F(PageCtrl, TheButtonsPageThroughTheWindowAndAreDisabledAtTheEndsUnlessCircular)
{
    ASSERT_NE(first(), nullptr);
    ASSERT_NE(second(), nullptr);
    EXPECT_EQ(ctrl->getVar("LTBTN").get(), first());
    EXPECT_EQ(ctrl->getVar("RBBTN").get(), second());
    EXPECT_EQ(ctrl->getVar("MTEXT").get(), ctrl->getNumberText());
    // Laid out side by side: buttons as wide as the control is high.
    EXPECT_EQ(first()->getWidth(), 30);
    EXPECT_EQ(second()->getWidth(), 30);
    EXPECT_EQ(ctrl->getNumberText()->getX(), 30);
    EXPECT_EQ(ctrl->getNumberText()->getWidth(), 90);
    EXPECT_EQ(first()->getX(), 0);

    ctrl->SetCountPage(3);
    take();
    EXPECT_TRUE(first()->isDisabled());
    EXPECT_FALSE(second()->isDisabled());
    EXPECT_EQ(second()->getX(), 120);
    const int firstX = 10 + first()->getX() + 5, secondX = 10 + second()->getX() + 5;
    clickAt(secondX, 20);
    clickAt(secondX, 20);
    EXPECT_EQ(ctrl->getCurPage(), 3);
    EXPECT_TRUE(second()->isDisabled());
    EXPECT_FALSE(first()->isDisabled());
    clickAt(secondX, 20); // disabled: nothing
    clickAt(firstX, 20);
    EXPECT_EQ(take(), (Log{"page:page 2/3", "page:page 3/3", "page:page 2/3"}));

    // Circular: never disabled, and paging on from the last page wraps.
    call(ctrl, "IsCirclePage", script::ARGS(1));
    clickAt(secondX, 20);
    clickAt(secondX, 20);
    EXPECT_EQ(ctrl->getCurPage(), 1);
    EXPECT_FALSE(first()->isDisabled());
    EXPECT_FALSE(second()->isDisabled());
    call(ctrl, "IsCirclePage", script::ARGS(0));
    take();

    // A press of some other button changes nothing.
    call(ctrl, "lm2btneventonpress", script::ARGS(first()->GetLM2ID() + 100));
    EXPECT_EQ(ctrl->getCurPage(), 1);
    EXPECT_TRUE(take().empty());
}

TEST_F(PageCtrl, TheTargetScrollsToTheFirstRowOfThePageAndGivesItsPageCount)
{
    call(ctrl, "targetname", script::ARGS("list"));
    ctrl->SetCountPage(5);
    take();
    ctrl->SetPageTo(3);
    EXPECT_EQ(take(), (Log{"page:page 3/5", "list:rowviewoff 20"}));
    EXPECT_FALSE(call(ctrl, "getcountpage").isError());
    EXPECT_EQ(ctrl->getPageCount(), 7);
    EXPECT_EQ(take(), (Log{"page:page 3/7", "list:rowviewoff 20"}));
    const script::CFUNRESULT cur = call(ctrl, "GetCurPage");
    ASSERT_TRUE(cur.hasValue());
    EXPECT_EQ(cur.value()->to_long(), 3);

    // A target that is not a sibling is not found.
    call(ctrl, "targetname", script::ARGS("G_DBMANAGE"));
    ctrl->SetPageTo(1);
    EXPECT_EQ(take(), (Log{"page:page 1/7"}));
}

TEST_F(PageCtrl, PropertiesVerticalTextAndSettingTheCurrentPage)
{
    ctrl->lml("vertical = 'true'; setcountpage = 7; setpageto = 2; countperpage = 4; targetname = 'list';");
    EXPECT_EQ(number(), "2\n/\n7");
    take();
    ctrl->lml("setpageto = 2;");
    EXPECT_TRUE(take().empty());
    ctrl->lml("setpageto = 4;");
    EXPECT_EQ(take(), (Log{"page:page 4/7", "list:rowviewoff 12"}));
    ctrl->lml(("lm2btneventonpress = '" + std::to_string(first()->GetLM2ID()) + "';").c_str());
    EXPECT_EQ(ctrl->getCurPage(), 3);
    EXPECT_TRUE(call(ctrl, "setpageto").isError());
    EXPECT_TRUE(call(ctrl, "vertical").isError());
}

TEST_F(PageCtrl, PagesFarOutsideTheIntegerRangeLandOnTheEndsAndOffsetsStayExact)
{
    // Page numbers and page sizes come from scripts: any int is possible.
    struct Case
    {
        long countPage, perPage, stop, to;
        int landed;
        long offset; // the target's first row
    };
    const Case cases[] = {
        {7, 10, 0, -2147483647L, 1, 0},
        {7, 10, 0, -2147483648L, 1, 0},
        {7, 10, 0, 2147483647L, 7, 60},
        {7, 10, -2147483647L, 2147483647L, 2147483647, 21474836460L},
        {7, 2147483647L, 0, 3, 3, 4294967294L},
        {-2147483647L - 1, 10, 0, 2147483647L, -2147483647 - 1, -21474836490L},
    };
    ctrl->lml("targetname = 'list';");
    for (const Case& c : cases)
    {
        call(ctrl, "SetPageStop", script::ARGS(c.stop));
        call(ctrl, "countperpage", script::ARGS(c.perPage));
        ctrl->SetCountPage(int(c.countPage));
        ctrl->SetPageTo(1);
        take();
        call(ctrl, "setpageto", script::ARGS(c.to));
        EXPECT_EQ(ctrl->getCurPage(), c.landed) << c.to;
        const Log log = take();
        ASSERT_FALSE(log.empty()) << c.to;
        EXPECT_EQ(log.back(), "list:rowviewoff " + std::to_string(c.offset)) << c.to;
    }
}

TEST_F(PageCtrl, DeletionUnregistersFromTheDatabaseManagerOfItsWindow)
{
    take();
    script::VREFT<Item> keep(first());
    ctrl->del();
    EXPECT_EQ(take(), (Log{"dbm:remove pc"}));
    EXPECT_EQ(ctrl->getFirstButton(), nullptr);
    EXPECT_EQ(ctrl->getNumberText(), nullptr);
}
} // namespace
