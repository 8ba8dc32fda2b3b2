// The data list: its keyed data set, rows built from the display fields and
// the size, refills by "SetVal" at the next update, the scroll bar it keeps
// while records outnumber rows and scrolling by that bar, and what it
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/listui.h"
#include "uitest.h"

namespace
{
struct Changes : IDataChgListener
{
    void OnDataChanged(int p) override { positions.push_back(p); }
    std::vector<int> positions;
};

std::vector<std::string> Keys(const ListDataSet& d)
{
    std::vector<std::string> out;
    for (int p = 0; p < d.Count(); ++p)
        out.push_back(std::to_string(d.At(p)->key) + ":" + d.At(p)->values.at(0));
    return out;
}

TEST(ListDataSets, AddDeleteAndClearKeepOrderPositionsAndThePool)
{
    Changes c;
    ListDataSet d(&c);
    d.Add(1, {"a"});
    d.Add(2, {"b"});
    d.Add(3, {"c"});
    d.Delete(2);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"1:a", "3:c"}));
    EXPECT_EQ(d.At(1)->position, 1);
    // The freed record is reused, at the end of the display order.
    d.Add(4, {"d"});
    EXPECT_EQ(d.get_Records().size(), 3u);
    EXPECT_EQ(d.get_Records()[1].key, 4);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"1:a", "3:c", "4:d"}));
    EXPECT_EQ(d.At(2)->position, 2);
    EXPECT_EQ(c.positions, (std::vector<int>{0, 1, 2, 1, 2}));

    // Unknown keys change nothing and tell nothing.
    d.Delete(99);
    d.Delete(2);
    EXPECT_EQ(c.positions.size(), 5u);
    for (int p : {-1, 3, 1000})
        EXPECT_EQ(d.At(p), nullptr) << p;

    // A key given twice: both shown, the key names the newer.
    d.Add(1, {"e"});
    d.Delete(1);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"1:a", "3:c", "4:d"}));
    d.Delete(1);
    EXPECT_EQ(d.Count(), 3);

    d.Clear();
    EXPECT_EQ(d.Count(), 0);
    EXPECT_TRUE(d.get_Records().empty());
    EXPECT_EQ(c.positions.back(), -1);
}

// Cells that keep the text they are handed and count the hand-overs.
const char kCells[] = R"(
class cell item {
    var val = "-";
    var calls = 0;
    void SetVal(t) { val = t; calls = calls + 1; }
}
)";

class DataLists : public uitest::UiWindow
{
protected:
    void SetUp() override
    {
        UiWindow::SetUp();
        windowA->lml(kCells, "listui_test.gml");
    }
    UIListUI* List(int w, int h)
    {
        UIListUI* l = Make<UIListUI>("DataList", 20, 20, w, h);
        if (l)
            Call(l, "SetScrollCls", Texts({"MyScrollBar"}));
        return l;
    }
    script::CFUNRESULT Call(UIListUI* l, const char* name, const script::ARGS& args)
    {
        return l->script_callfunc(script::idOf(name), args, nullptr);
    }
    static script::ARGS Texts(std::initializer_list<const char*> v)
    {
        script::ARGS a;
        for (const char* t : v)
            a.add(t);
        return a;
    }
    // One field of "cell" cells: name, width and data index.
    static script::ARGS Field(const char* name, long width, long index)
    {
        script::ARGS a;
        a.add(name);
        a.add("cell");
        a.add(width);
        a.add(index);
        return a;
    }
    static void Add(UIListUI* l, int key, std::initializer_list<const char*> values)
    {
        std::vector<std::string> v(values.begin(), values.end());
        l->AddData(key, v);
    }
    static std::string Val(const script::VREFT<Item>& cell)
    {
        if (!cell)
            return "(none)";
        script::VREF v = cell->getVar("val");
        return v ? std::string(static_cast<const char*>(v->to_string())) : "(no var)";
    }
    // The first column's texts, top to bottom.
    static std::vector<std::string> Column(UIListUI* l, size_t j = 0)
    {
        std::vector<std::string> out;
        for (const ListRow& r : l->get_Rows())
            out.push_back(j < r.cells.size() ? Val(r.cells[j]) : "(no cell)");
        return out;
    }
};

TEST_F(DataLists, RowsFollowTheFieldsAndTheSize)
{
    // Fields before any size: no rows (height 0).
    UIListUI* early = Make<UIListUI>("DataList", 0, 0, 0, 0);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(Call(early, "SetUIFieldInfo", Field("name", 60, 0)).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(early->get_Rows().empty());
    // A resize: height / row height + 1.
    early->setSize(100, 78);
    EXPECT_EQ(early->get_Rows().size(), 4u);

    // Fields after the size: height / row height.
    UIListUI* l = List(100, 78);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->get_Rows().empty());
    script::ARGS two = Field("name", 60, 0);
    for (const char* t : {"score", "cell"})
        two.add(t);
    two.add(40L);
    two.add(1L);
    two.add("surplus");
    Call(l, "SetUIFieldInfo", two);
    ASSERT_EQ(l->get_Fields().size(), 2u);
    ASSERT_EQ(l->get_Rows().size(), 3u);
    // Cells side by side, rows one row height apart.
    const ListRow& second = l->get_Rows()[1];
    ASSERT_EQ(second.cells.size(), 2u);
    EXPECT_EQ(second.cells[0]->getX(), 0);
    EXPECT_EQ(second.cells[0]->getY(), 26);
    EXPECT_EQ(second.cells[1]->getX(), 60);
    EXPECT_EQ(second.cells[1]->getWidth(), 40);
    EXPECT_EQ(second.cells[1]->getHeight(), 26);
    EXPECT_EQ(second.cells[0]->getParent(), l);

    // A second call adds columns only to rows built afterwards.
    Call(l, "SetUIFieldInfo", Field("extra", 30, 2));
    EXPECT_EQ(l->get_Rows().size(), 3u);
    EXPECT_EQ(l->get_Rows()[2].cells.size(), 2u);
    l->setSize(100, 104);
    ASSERT_EQ(l->get_Rows().size(), 5u);
    EXPECT_EQ(l->get_Rows()[2].cells.size(), 2u);
    EXPECT_EQ(l->get_Rows()[3].cells.size(), 3u);
    EXPECT_EQ(l->get_Rows()[4].cells[2]->getX(), 100);

    // Shrinking deletes the cells of the rows dropped.
    script::VREFT<Item> last = l->get_Rows()[4].cells[0];
    l->setSize(100, 30);
    EXPECT_EQ(l->get_Rows().size(), 2u);
    EXPECT_TRUE(last->isDestroyed());
}

TEST_F(DataLists, RecordsReachTheCellsAtTheNextUpdate)
{
    UIListUI* l = List(100, 78);
    ASSERT_NE(l, nullptr);
    script::ARGS fields = Field("name", 60, 1);
    for (const char* t : {"wide", "cell"})
        fields.add(t);
    fields.add(40L);
    fields.add(5L); // beyond the values: the empty text
    Call(l, "SetUIFieldInfo", fields);
    script::ARGS rec;
    rec.add(7L);
    rec.add("seven");
    rec.add("Sieben");
    EXPECT_EQ(Call(l, "AddData", rec).state(), script::CFUNRESULT::OK);
    Add(l, 8, {"eight", "Acht"});
    EXPECT_EQ(Column(l), (std::vector<std::string>{"-", "-", "-"}));
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"Sieben", "Acht", ""}));
    EXPECT_EQ(Column(l, 1), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(l->get_Rows()[1].showsRecord);
    EXPECT_FALSE(l->get_Rows()[2].showsRecord);
    // Nothing changed: no refill.
    script::VREF calls = l->get_Rows()[0].cells[0]->getVar("calls");
    ASSERT_TRUE(calls);
    const long before = calls->to_long();
    frames->frames(3);
    EXPECT_EQ(l->get_Rows()[0].cells[0]->getVar("calls")->to_long(), before);

    // Two records of one key both show; "DelData" takes the newer.
    Add(l, 8, {"again", "Nochmal"});
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"Sieben", "Acht", "Nochmal"}));
    Call(l, "DelData", script::ARGS(8));
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"Sieben", "Acht", ""}));
    Call(l, "DelData", script::ARGS(8));
    Call(l, "DelData", script::ARGS(12345));
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"Sieben", "Acht", ""}));

    // Deleting the top record moves the rest up.
    Add(l, 9, {"nine", "Neun"});
    Call(l, "DelData", script::ARGS(7));
    EXPECT_EQ(Column(l), (std::vector<std::string>{"Sieben", "Acht", ""}));
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"Acht", "Neun", ""}));
    EXPECT_EQ(l->get_FirstRecord(), 0);
}

TEST_F(DataLists, AScrollBarStandsWhileRecordsOutnumberRowsAndMovesTheFirstRecord)
{
    UIListUI* l = List(120, 78);
    ASSERT_NE(l, nullptr);
    Call(l, "SetUIFieldInfo", Field("name", 60, 0));
    ASSERT_EQ(l->get_Rows().size(), 3u);
    for (int k = 0; k < 3; ++k)
        Add(l, k, {("r" + std::to_string(k)).c_str()});
    frames->frame();
    EXPECT_EQ(l->get_ScrollBar(), nullptr);

    for (int k = 3; k < 6; ++k)
        Add(l, k, {("r" + std::to_string(k)).c_str()});
    frames->frame();
    UIScrollBar* bar = l->get_ScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getParent(), l);
    EXPECT_EQ(bar->getX(), 100);
    EXPECT_EQ(bar->getY(), 2);
    EXPECT_EQ(bar->getWidth(), 20);
    EXPECT_EQ(bar->getHeight(), 75);
    EXPECT_EQ(bar->get_Model().get_Minimum(), 0.0f);
    EXPECT_EQ(bar->get_Model().get_Maximum(), 3.0f);
    EXPECT_EQ(bar->get_Listener(), static_cast<IScrollEventListener*>(l));
    // Laid out vertically at its first update, from the size the list gave.
    ASSERT_TRUE(bar->get_Increment().item);
    EXPECT_EQ(bar->get_Increment().item->getY(), 75 - 21);
    EXPECT_EQ(bar->get_Model().get_TrackEnd(), 75 - 21);

    // Two clicks on the increment button, through the tree: the list shows
    // from the third record on.
    TakeTrace();
    const int incX = 20 + 100 + 10, incY = 20 + 2 + bar->get_Increment().item->getY() + 9;
    ClickAt(incX, incY);
    ClickAt(incX, incY);
    EXPECT_EQ(l->get_FirstRecord(), 2);
    EXPECT_EQ(Column(l), (std::vector<std::string>{"r2", "r3", "r4"}));
    const std::string trace = TakeTrace();
    EXPECT_NE(trace.find("CURF=1.000000\nCURF=2.000000\n"), std::string::npos) << trace;

    // Deleting records so that the first lies past the end: empty rows.
    for (int k = 0; k < 4; ++k)
        l->DelData(k);
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"", "", ""}));
    // Fewer records than rows: the bar goes.
    EXPECT_EQ(l->get_ScrollBar(), nullptr);
    EXPECT_TRUE(bar->isDestroyed());
}

TEST_F(DataLists, ClearDataBlanksEveryRowAndRemovesTheBar)
{
    UIListUI* l = List(120, 52);
    ASSERT_NE(l, nullptr);
    Call(l, "SetUIFieldInfo", Field("name", 60, 0));
    ASSERT_EQ(l->get_Rows().size(), 2u);
    for (int k = 0; k < 5; ++k)
        Add(l, k, {"x"});
    frames->frame();
    ASSERT_NE(l->get_ScrollBar(), nullptr);
    l->ClearData();
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(l->get_ScrollBar(), nullptr);
}

TEST_F(DataLists, WithoutFieldsThereAreNoRowsButABarOnceRecordsCome)
{
    UIListUI* l = List(120, 78);
    ASSERT_NE(l, nullptr);
    TakeTrace();
    l->setSize(120, 90);
    EXPECT_NE(TakeTrace().find("OnSize: 120,90\n"), std::string::npos);
    EXPECT_TRUE(l->get_Rows().empty());
    Add(l, 1, {"a"});
    Add(l, 2, {"b"});
    frames->frame();
    UIScrollBar* bar = l->get_ScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->get_Model().get_Maximum(), 2.0f);
}

TEST_F(DataLists, RowHeightsOfNothingAndOtherClassesAreRefused)
{
    UIListUI* l = List(100, 78);
    ASSERT_NE(l, nullptr);
    for (long h : {0L, -26L})
    {
        EXPECT_EQ(Call(l, "SetUIFieldH", script::ARGS(h)).state(), script::CFUNRESULT::OK);
        EXPECT_EQ(l->get_RowHeight(), 26) << h;
    }
    Call(l, "SetUIFieldH", script::ARGS(20));
    EXPECT_EQ(l->get_RowHeight(), 20);
    Call(l, "SetUIFieldInfo", Field("name", 60, 0));
    EXPECT_EQ(l->get_Rows().size(), 3u);

    // Calls with too few arguments answer and change nothing.
    for (const char* member : {"AddData", "DelData", "SetUIFieldH", "SetScrollCls", "SetUIFieldInfo"})
        EXPECT_EQ(Call(l, member, script::ARGS()).state(), script::CFUNRESULT::OK) << member;
    EXPECT_EQ(l->get_Data().Count(), 0);
    EXPECT_EQ(l->get_ScrollClass(), "MyScrollBar");

    // A class that is no scroll bar gives no bar; the list goes on.
    Call(l, "SetScrollCls", Texts({"cell"}));
    for (int k = 0; k < 5; ++k)
        Add(l, k, {"x"});
    frames->frame();
    EXPECT_EQ(l->get_ScrollBar(), nullptr);
    EXPECT_EQ(Column(l), (std::vector<std::string>{"x", "x", "x"}));

    // A cell a script deleted is passed over.
    l->get_Rows()[1].cells[0]->del();
    l->DelData(0);
    frames->frame();
    EXPECT_EQ(Val(l->get_Rows()[0].cells[0]), "x");
}
} // namespace

namespace
{
// A tool page read by the runtime's markup reader: the attributes build the
// list, a script adds records, and clicks on the bar's increment button
// scroll it, never past the last record.
TEST_F(DataLists, APageBuildsTheListAndItsBarScrollsIt)
{
    windowA->scripttxt("<DataList name=log SetScrollCls(MyScrollBar) SetUIFieldH(20)"
                       "          SetUIFieldInfo(what,cell,60,0,when,cell,40,1) width=120 height=60/>"
                       ,
                       "tools.lml");
    auto* l = dynamic_cast<UIListUI*>(windowA->find("log", 0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->get_RowHeight(), 20);
    ASSERT_EQ(l->get_Fields().size(), 2u);
    EXPECT_EQ(l->get_Fields()[1].width, 40);
    EXPECT_EQ(l->get_Fields()[1].dataIndex, 1);
    // Fields before the size: 60 / 20 + 1 rows.
    ASSERT_EQ(l->get_Rows().size(), 4u);
    windowA->scripttxt("var log = find(\"log\", 0);"
                       "for (var i = 0; i < 5; i = i + 1) log.AddData(i, \"line \" + i, \"t\" + i);");
    frames->frame();
    EXPECT_EQ(Column(l), (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3"}));
    EXPECT_EQ(Column(l, 1), (std::vector<std::string>{"t0", "t1", "t2", "t3"}));
    UIScrollBar* bar = l->get_ScrollBar();
    ASSERT_NE(bar, nullptr);
    frames->frame();
    ASSERT_TRUE(bar->get_Increment().item);
    EXPECT_EQ(bar->get_Model().get_Maximum(), 1.0f);
    EXPECT_EQ(bar->get_Increment().item->getY(), 57 - 21);

    const int incX = l->getX() + bar->getX() + bar->get_Increment().item->getX() + 5;
    const int incY = l->getY() + bar->getY() + bar->get_Increment().item->getY() + 5;
    ClickAt(incX, incY);
    EXPECT_EQ(Column(l), (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4"}));
    ClickAt(incX, incY);
    EXPECT_EQ(l->get_FirstRecord(), 1);
}
} // namespace
