// Lumo2DBTable through the script engine: binding to a table or a select,
// rows delivered from the cursor or by range, the cursor, sums, whole-table
// writes, "OnAddData" on whole-row notices, and dropping the view while it
// is sending a notice.
#include <cstdint>
#include <string>

#include "dbmanage/lumo2dbtable.h"
#include "dbobjects_testdb.h"

using namespace dbobjectstest;

namespace
{
xref<TBDATA::CDBRow> ten(int32_t id)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "ten", 0, &id, 0));
}

// Sets v of the row and announces the whole row.
void setV(int32_t id, int32_t v)
{
    xref<TBDATA::CDBRow> row = ten(id);
    row->SetInt(1, v);
    row->Update();
}

class DbTableTest : public ScriptTest
{
protected:
    // A new table object under the root, held by the script variable name,
    // logging what its procedures receive.
    Lumo2DBTable* make(const std::string& name = "t")
    {
        VREF v = run("var " + name +
                     " = new Lumo2DBTable { var log = ''; var added = '';"
                     " function texts(a, b) { var s = ''; if (a != null) s = s + a + ' ';"
                     "   if (b != null) s = s + b + ' '; return s + ';'; }"
                     " void OnRow(a, b) { log = log + texts(a, b); }"
                     " void OnAddData(a, b) { added = added + texts(a, b); } };"
                     "return " +
                     name + ";");
        auto* table = v ? dynamic_cast<Lumo2DBTable*>(v.get()) : nullptr;
        EXPECT_NE(table, nullptr);
        return table;
    }
    std::string log(const std::string& name = "t") { return text(name + ".log"); }
    std::string added(const std::string& name = "t") { return text(name + ".added"); }
};
} // namespace

TEST_F(DbTableTest, ReadDataDeliversFromTheCursorAndLeavesItOnTheLastRow)
{
    Lumo2DBTable* t = make();
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<4');");
    EXPECT_EQ(number("t.GetSize()"), 3);
    run("t.ReadData('OnRow');");
    EXPECT_EQ(log(), "1 10 ;2 20 ;3 30 ;");
    EXPECT_EQ(t->GetReadPos(), 2);
    run("t.log = ''; t.ReadData('OnRow');");
    EXPECT_EQ(log(), "3 30 ;");

    // Past the end the cursor steps back one each time nothing is read.
    run("t.ReadSeek(1, 1); t.log = ''; t.ReadData('OnRow');");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(t->GetReadPos(), 2);
    run("t.ReadSeek(0, 0); t.ReadData('OnRow');");
    EXPECT_EQ(log(), "1 10 ;2 20 ;3 30 ;");
    // A cursor before the first row reads from the first.
    run("t.ReadSeek(0, -5); t.log = ''; t.ReadData('OnRow');");
    EXPECT_EQ(log(), "1 10 ;2 20 ;3 30 ;");
}

TEST_F(DbTableTest, ACursorAtTheLowestPositionStaysThereWhenNothingIsRead)
{
    Lumo2DBTable* t = make();
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<0');");
    run("t.ReadSeek(0, -2147483648); t.log = ''; t.ReadData('OnRow');");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(t->GetReadPos(), -2147483647 - 1);
    run("t.ReadSeek(0, -2147483647); t.ReadData('OnRow');");
    EXPECT_EQ(t->GetReadPos(), -2147483647 - 1);
}

TEST_F(DbTableTest, AfterSeekingPastTheEndOnlyRowsAddedSinceAreRead)
{
    Lumo2DBTable* t = make();
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE v<40');");
    run("t.ReadData('OnRow'); t.ReadSeek(1, 1); t.log = '';");
    setV(9, 5); // row 9 now fits the select
    EXPECT_EQ(added(), "9 5 ;");
    EXPECT_EQ(t->GetRowCount(), 4); // taken from the view by the whole-row notice
    run("t.ReadData('OnRow');");
    EXPECT_EQ(log(), "9 5 ;");
    setV(9, 90);
    EXPECT_EQ(number("t.GetSize()"), 3);
    EXPECT_EQ(added(), "9 5 ;"); // a row leaving the view runs nothing
}

TEST_F(DbTableTest, ReadSeekOrigins)
{
    Lumo2DBTable* t = make();
    EXPECT_FALSE(t->fun("ReadSeek", script::ARGS(long(0), long(4))).isError()); // unbound: the cursor alone
    EXPECT_EQ(t->GetReadPos(), 4);
    run("t.Init('dbobjects.mdb', 'ten'); t.ReadSeek(2, -1);");
    EXPECT_EQ(t->GetReadPos(), 9);
    run("t.ReadSeek(1, -3);");
    EXPECT_EQ(t->GetReadPos(), 6);
    // A select keeps the count Init stored (and moves the cursor to 0).
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<3');");
    EXPECT_EQ(t->GetReadPos(), 0);
    run("t.ReadSeek(2, -1);");
    EXPECT_EQ(t->GetReadPos(), 9);
    EXPECT_TRUE(t->fun("ReadSeek", script::ARGS(long(3), long(1))).isError());
    EXPECT_TRUE(t->fun("ReadSeek", script::ARGS(long(0))).isError());
    EXPECT_EQ(t->GetReadPos(), 9);
}

TEST_F(DbTableTest, FieldListsChooseAndOrderTheDeliveredFields)
{
    make("a");
    run("a.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<3'); a.ReadData('OnRow', '1,0');");
    EXPECT_EQ(log("a"), "10 1 ;20 2 ;");
    make("b");
    run("b.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<3'); b.ReadData('OnRow', ',,1,');");
    EXPECT_EQ(log("b"), "10 ;20 ;");
    // A new list replaces the stored one.
    run("b.ReadSeek(0, 0); b.log = ''; b.ReadData('OnRow', '0');");
    EXPECT_EQ(log("b"), "1 ;2 ;");
    // Without a list the stored one stays.
    run("b.ReadSeek(0, 0); b.log = ''; b.ReadData('OnRow');");
    EXPECT_EQ(log("b"), "1 ;2 ;");
    EXPECT_TRUE(dynamic_cast<Lumo2DBTable*>(run("b").get())->fun("ReadData", script::ARGS()).isError());
}

TEST_F(DbTableTest, ReadData2DeliversARangeAndLeavesTheCursor)
{
    Lumo2DBTable* t = make();
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<6'); t.ReadSeek(0, 2);");
    clearTraces();
    run("t.ReadData2('OnRow', '0', 5, 1);");
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(tracedExactly("Lumo2DBTable::ReadData2:需要读取的数量大于实际数量\n"));
    run("t.ReadData2('OnRow', '0,1', 3, 10);");
    EXPECT_EQ(log(), "4 40 ;5 50 ;");
    EXPECT_EQ(t->GetReadPos(), 2);
    EXPECT_TRUE(t->GetFieldList().empty()); // the range's list is its own
    // A first row before the start: only rows that exist are read.
    run("t.log = ''; t.ReadData2('OnRow', '0', -2, 4);");
    EXPECT_EQ(log(), "1 ;2 ;");

    clearTraces();
    script::ARGS three("OnRow");
    three.add("0");
    three.add(long(0));
    EXPECT_TRUE(t->fun("ReadData2", three).isError());
    EXPECT_TRUE(tracedExactly("ReadData2:参数数量错误，正确数量是4\n"));
}

TEST_F(DbTableTest, SumAddsAnIntegerFieldOverAllRows)
{
    Lumo2DBTable* t = make();
    EXPECT_EQ(number("t.Sum(10)"), -1); // unbound
    run("t.Init('dbobjects.mdb', 'goods');");
    EXPECT_EQ(number("t.Sum(10)"), 10); // 5 + 7 - 2 + 0 + 0
    EXPECT_EQ(number("t.Sum(2)"), 0);   // a text field adds nothing
    EXPECT_TRUE(t->fun("Sum", script::ARGS()).isError());
}

TEST_F(DbTableTest, SetIntAllDataAnnouncesAfterWritingEveryRow)
{
    Lumo2DBTable* t = make();
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE v<40');");
    run("t.SetIntAllData(1, 35, 0);");
    EXPECT_EQ(added(), "");
    run("t.SetIntAllData(1, 36, 1);");
    // Every announcement already sees every row written.
    EXPECT_EQ(added(), "1 36 ;2 36 ;3 36 ;");
    EXPECT_EQ(ten(2)->GetInt(1), 36);
    // Rows that no longer fit leave the view and run nothing.
    run("t.added = ''; t.SetIntAllData(1, 45, 1);");
    EXPECT_EQ(added(), "");
    EXPECT_EQ(number("t.GetSize()"), 0);
    for (int32_t id = 1; id <= 3; ++id)
        setV(id, id * 10);
    EXPECT_EQ(number("t.GetSize()"), 3);

    EXPECT_TRUE(t->fun("SetIntAllData", script::ARGS(long(1), long(2))).isError());
    run("t.Release();");
    script::ARGS three(long(1));
    three.add(long(2));
    three.add(long(0));
    EXPECT_TRUE(t->fun("SetIntAllData", three).isError());
}

TEST_F(DbTableTest, SetBOOLAllDataWritesEveryRow)
{
    Lumo2DBTable* t = make();
    EXPECT_TRUE(t->fun("SetBOOLAllData", script::ARGS(long(gFlag), long(1))).isError()); // unbound
    run("t.Init('dbobjects.mdb', 'goods'); t.SetBOOLAllData(4, 7);");
    for (int32_t id = 1; id <= 5; ++id)
        EXPECT_TRUE(goods(id)->GetBOOL(gFlag)) << id;
    run("t.SetBOOLAllData(4, 0);");
    for (int32_t id = 1; id <= 5; ++id)
        EXPECT_FALSE(goods(id)->GetBOOL(gFlag)) << id;
    for (int32_t id = 1; id <= 5; ++id)
        goods(id)->SetBOOL(gFlag, id % 2 != 0);
    EXPECT_TRUE(t->fun("SetBOOLAllData", script::ARGS(long(gFlag))).isError());
}

TEST_F(DbTableTest, RowKeepingKeepsEachRowOnce)
{
    Lumo2DBTable* t = make();
    run("t.SetSaveDBRow();"); // unbound: switches keeping on only
    EXPECT_EQ(t->GetSavedRowCount(), 0u);
    run("t.Select('dbobjects.mdb', 'SELECT * FROM ten WHERE id<3');");
    ten(7)->SetInt(1, 70); // a field notice of a row outside the select: kept too
    EXPECT_EQ(t->GetSavedRowCount(), 1u);
    run("t.SetSaveDBRow();");
    EXPECT_EQ(t->GetSavedRowCount(), 3u);
    ten(1)->SetInt(1, 10);
    EXPECT_EQ(t->GetSavedRowCount(), 3u);
    EXPECT_FALSE(t->fun("SubDbRowRef", script::ARGS(long(1))).isError());
    EXPECT_EQ(t->GetSavedRowCount(), 3u);
}

TEST_F(DbTableTest, ReleaseAndUnknownTables)
{
    make();
    run("t.Init('dbobjects.mdb', 'ten');");
    EXPECT_EQ(number("t.GetSize()"), 10);
    run("t.Release();");
    EXPECT_EQ(number("t.GetSize()"), 0);
    setV(4, 40);
    EXPECT_EQ(added(), "");

    run("t.Select('dbobjects.mdb', 'SELECT * FROM nosuchtable');");
    EXPECT_EQ(number("t.GetSize()"), 0);
    EXPECT_EQ(number("t.Sum(1)"), 0);
    clearTraces();
    run("t.ReadData2('OnRow', '0', 0, 1); t.ReadData('OnRow', '0');");
    EXPECT_TRUE(tracedExactly("Lumo2DBTable::ReadData2:需要读取的数量大于实际数量\n"));
    EXPECT_EQ(log(), "");
}

TEST_F(DbTableTest, PropertiesRunTheMethodOfTheirName)
{
    Lumo2DBTable* t = make();
    run("t.Init = 'dbobjects.mdb,ten';");
    EXPECT_EQ(number("t.GetSize()"), 10);
    run("t.ReadSeek = '0,8';");
    EXPECT_EQ(t->GetReadPos(), 8);
    run("t.ReadData = 'OnRow,1';");
    EXPECT_EQ(log(), "90 ;100 ;");
    run("t.Select = 'dbobjects.mdb,SELECT * FROM ten WHERE id<2';");
    EXPECT_EQ(number("t.GetSize()"), 1);
}

TEST_F(DbTableTest, DroppingTheViewInsideItsOwnNoticeIsSafe)
{
    // The notice's procedure lets go of the view, and deletes the object:
    // the view must live until it has finished sending.
    run("var t = new Lumo2DBTable { var seen = 0; void OnAddData() { seen = seen + 1; Release(); } };"
        "var useen = 0;"
        "var u = new Lumo2DBTable { void OnAddData() { parent.useen = parent.useen + 1; this.del(); } };"
        "t.Init('dbobjects.mdb', 'ten'); u.Init('dbobjects.mdb', 'ten');");
    setV(5, 50);
    EXPECT_EQ(number("t.seen"), 1);
    EXPECT_EQ(number("useen"), 1);
    setV(5, 50);
    EXPECT_EQ(number("t.seen"), 1);
    EXPECT_EQ(number("useen"), 1);
    EXPECT_EQ(number("t.GetSize()"), 0);
}

TEST_F(DbTableTest, TheDebugTextNamesTheTable)
{
    Lumo2DBTable* t = make();
    qfx_singlebyte::XString unbound;
    t->getLmlstring("t", unbound);
    run("t.Init('dbobjects.mdb', 'ten');");
    qfx_singlebyte::XString bound;
    t->getLmlstring("t", bound);
    EXPECT_EQ(std::string(bound), std::string(unbound) + " [ten] ");
}
