// Lumo2DBRow through the script engine: binding by integer, 64-bit and text
// keys, typed reads, typed writes and their refusals, the change procedure
// and the registrations it leaves (none past the object's deletion).
#include <cstdint>
#include <string>

#include "dbmanage/lumo2dbrow.h"
#include "dbobjects_testdb.h"

using namespace dbobjectstest;

namespace
{
class DbRowTest : public ScriptTest
{
protected:
    // A new row object under the root, held by the script variable name.
    Lumo2DBRow* make(const std::string& name = "r")
    {
        VREF v = run("var " + name + " = new Lumo2DBRow; return " + name + ";");
        auto* row = v ? dynamic_cast<Lumo2DBRow*>(v.get()) : nullptr;
        EXPECT_NE(row, nullptr);
        return row;
    }
};
} // namespace

TEST_F(DbRowTest, ScriptsCreateTheClassAndBindByIntegerKey)
{
    Lumo2DBRow* r = make();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->getClassName(), "Lumo2DBRow");
    EXPECT_EQ(number("r.IsReady()"), 0);
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 3);");
    EXPECT_EQ(number("r.IsReady()"), 1);
    EXPECT_EQ(number("r.GetData(3)"), 300);
    EXPECT_EQ(text("r.GetFieldName(2)"), "name");
    EXPECT_EQ(number("r.GetFieldIndex('price')"), 3);
}

TEST_F(DbRowTest, GetDataAnswersByTheFieldsType)
{
    make();
    struct Case
    {
        int id;
        int field;
        const char* expected; // the value's text
        bool isText;          // a text value (not a number)
    };
    const Case cases[] = {
        {1, gFlag, "-1", false},                 // boolean true
        {2, gFlag, "0", false},                  // boolean false
        {2, gKind, "200", false},                // unsigned byte
        {5, gSmall, "-5", false},                // 16-bit, sign kept
        {3, gPrice, "300", false},               // 32-bit
        {2, gName, "goods2", true},              // text
        {2, gBig, "9000000002", true},           // 64-bit as its decimal text
        {2, gWhen, "2009-06-18 15:33:22", true}, // date as the database's text
        {2, gFieldCount, "0", true},             // one past the last field
    };
    for (const Case& c : cases)
    {
        run("r.InitByInt('dbobjects.mdb', 'goods', 0, " + std::to_string(c.id) + ");");
        VREF v = run("r.GetData(" + std::to_string(c.field) + ")");
        ASSERT_TRUE(v) << c.field;
        EXPECT_EQ(std::string(v->to_string()), c.expected) << "field " << c.field;
        EXPECT_EQ(dynamic_cast<script::StringObject*>(v.get()) != nullptr, c.isText) << "field " << c.field;
    }
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 3);");
    VREF ratio = run("r.GetData(7)");
    ASSERT_TRUE(ratio);
    EXPECT_NE(dynamic_cast<script::DoubleObject*>(ratio.get()), nullptr);
    EXPECT_DOUBLE_EQ(ratio->to_double(), 1.5);
    EXPECT_DOUBLE_EQ(run("r.GetData(8)")->to_double(), 0.75);
}

TEST_F(DbRowTest, AnUnboundObjectReadsNothingAndRefusesWrites)
{
    Lumo2DBRow* r = make();
    EXPECT_EQ(number("r.IsReady()"), 0);
    EXPECT_EQ(number("r.GetData(1)"), 0);
    EXPECT_EQ(text("r.GetFieldName(1)"), "");
    EXPECT_EQ(number("r.GetFieldIndex('price')"), -1);
    EXPECT_FALSE(r->fun("UpdateEnd", script::ARGS()).isError());
    EXPECT_FALSE(r->fun("SaveDataToDB", script::ARGS()).isError());
    script::ARGS nameAndField("OnChg");
    nameAndField.add(long(3));
    EXPECT_TRUE(r->fun("AddDBEvent", nameAndField).isError());
    EXPECT_TRUE(r->fun("DelDBEvent", script::ARGS()).isError());

    // Setters: refused, the traced ones with the argument count.
    clearTraces();
    for (const char* setter : {"SetInt", "SetInt2", "SetBOOL", "SetByte", "SetString"})
    {
        EXPECT_TRUE(r->fun(setter, script::ARGS(long(3), long(1))).isError()) << setter;
        EXPECT_TRUE(tracedExactly(std::string("Lumo2DBRow::fun:") + setter +
                                  ":m_pCDBRow==NULL 或者 参数个数不对=[2]\n"))
            << setter;
    }
    for (const char* setter : {"SetSmallInt", "SetFloat", "SetBigInt"})
        EXPECT_TRUE(r->fun(setter, script::ARGS(long(3), long(1))).isError()) << setter;
}

TEST_F(DbRowTest, BindingTakesFourOrFiveArguments)
{
    Lumo2DBRow* r = make();
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 1);");
    script::ARGS three;
    three.add("dbobjects.mdb");
    three.add("goods");
    three.add(long(0));
    for (const char* method : {"InitByInt", "InitByBigInt", "InitByString"})
        EXPECT_TRUE(r->fun(method, three).isError()) << method;
    EXPECT_EQ(number("r.GetData(3)"), 100); // still row 1

    // A key no row holds: bound but not ready; with the create flag the
    // database makes the row.
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 77);");
    EXPECT_EQ(number("r.IsReady()"), 0);
    EXPECT_EQ(number("r.GetData(3)"), 0);
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 77, 1);");
    EXPECT_EQ(number("r.IsReady()"), 1);
    EXPECT_EQ(number("r.GetData(0)"), 77);
}

TEST_F(DbRowTest, SixtyFourBitAndTextKeys)
{
    make();
    run("r.InitByBigInt('dbobjects.mdb', 'wide', 0, '12345678901');");
    EXPECT_EQ(number("r.IsReady()"), 1);
    EXPECT_EQ(number("r.GetData(1)"), 11);
    run("r.InitByBigInt('dbobjects.mdb', 'wide', 0, '  9000000000xyz');");
    EXPECT_EQ(number("r.GetData(1)"), 22);
    // With five arguments the key is the argument's 32-bit value: 12345678901
    // does not fit, so no row has it.
    run("r.InitByBigInt('dbobjects.mdb', 'wide', 0, 12345678901, 0);");
    EXPECT_EQ(number("r.IsReady()"), 0);

    run("r.InitByString('dbobjects.mdb', 'people', 0, 'beta');");
    EXPECT_EQ(number("r.GetData(1)"), 2);
    run("r.InitByString('dbobjects.mdb', 'people', 0, 'nobody');");
    EXPECT_EQ(number("r.IsReady()"), 0);
    EXPECT_EQ(text("r.GetData(0)"), ""); // a text field of a row that is not ready
}

TEST_F(DbRowTest, SettersWriteTheirTypeAndTheDatabaseRefusesTheRest)
{
    make();
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 4);");
    run("r.SetInt(3, 4444); r.SetSmallInt(5, 70000); r.SetBOOL(4, 9); r.SetByte(1, 513);"
        "r.SetString(2, 'renamed'); r.SetFloat(7, 2.25); r.SetBigInt(6, '-123456789012');");
    xref<TBDATA::CDBRow> row = goods(4);
    EXPECT_EQ(row->GetInt(gPrice), 4444);
    EXPECT_EQ(row->GetSmallInt(gSmall), int16_t(70000 & 0xFFFF));
    EXPECT_TRUE(row->GetBOOL(gFlag));
    EXPECT_EQ(row->GetByte(gKind), 1); // the low 8 bits of 513
    EXPECT_STREQ(row->GetString(gName), "renamed");
    EXPECT_FLOAT_EQ(row->GetFloat(gRatio), 2.25f);
    EXPECT_EQ(row->GetBigInt(gBig), -123456789012);

    // The key field, a field of another type and an index outside the row
    // are refused by the database; the call still succeeds.
    Lumo2DBRow* r = dynamic_cast<Lumo2DBRow*>(run("r").get());
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->fun("SetInt", script::ARGS(long(gId), long(99))).isError());
    EXPECT_FALSE(r->fun("SetInt", script::ARGS(long(gName), long(99))).isError());
    EXPECT_FALSE(r->fun("SetInt", script::ARGS(long(50), long(99))).isError());
    EXPECT_EQ(row->GetInt(gId), 4);
    EXPECT_STREQ(row->GetString(gName), "renamed");
    // Fewer than two arguments on a bound row: refused, traced.
    clearTraces();
    EXPECT_TRUE(r->fun("SetInt", script::ARGS(long(gPrice))).isError());
    EXPECT_TRUE(tracedExactly("Lumo2DBRow::fun:SetInt:m_pCDBRow==NULL 或者 参数个数不对=[1]\n"));
    run("r.SetBOOL(4, 0);");
    EXPECT_FALSE(row->GetBOOL(gFlag));
}

TEST_F(DbRowTest, SetInt2WritesTheObjectsOwnNumberNeverItsAddress)
{
    Lumo2DBRow* first = make("a");
    Lumo2DBRow* second = make("b");
    run("a.InitByInt('dbobjects.mdb', 'goods', 0, 5); b.InitByInt('dbobjects.mdb', 'goods', 0, 5);");
    run("a.SetInt2(10, 0);");
    const int32_t written = goods(5)->GetInt(gCount);
    EXPECT_EQ(written, first->GetObjectHandle());
    EXPECT_NE(written, int32_t(uintptr_t(first)));
    run("b.SetInt2(10, 'anything');");
    EXPECT_EQ(goods(5)->GetInt(gCount), second->GetObjectHandle());
    EXPECT_NE(first->GetObjectHandle(), second->GetObjectHandle());

    clearTraces();
    EXPECT_TRUE(first->fun("SetInt2", script::ARGS(long(10))).isError());
    EXPECT_TRUE(tracedExactly("Lumo2DBRow::fun:SetInt2:m_pCDBRow==NULL 或者 参数个数不对=[1]\n"));
    run("a.SetInt(10, 0);");
}

TEST_F(DbRowTest, TheChangeProcedureRunsWithTheIndexAndTheWatchedTexts)
{
    run("var r = new Lumo2DBRow { var log = ''; void OnChg(i, a, b) { log = log + i + ':' + a + ',' + b + "
        "';'; } };");
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 3);");
    // A procedure name alone is refused.
    EXPECT_TRUE(run("r")->QueryInterface("Lumo2DBRow").get());
    EXPECT_TRUE(
        dynamic_cast<Lumo2DBRow*>(run("r").get())->fun("AddDBEvent", script::ARGS("OnChg")).isError());
    run("r.AddDBEvent('OnChg', 2, 3);");
    run("r.SetInt(3, 7);");
    EXPECT_EQ(text("r.log"), "3:goods3,7;");
    // The same value again is a write too; a field not watched runs nothing.
    run("r.log = ''; r.SetInt(3, 7); r.SetInt(10, 1);");
    EXPECT_EQ(text("r.log"), "3:goods3,7;");
    // Whoever writes: another holder of the row.
    run("r.log = '';");
    goods(3)->SetString(gName, "third");
    EXPECT_EQ(text("r.log"), "2:third,7;");

    // DelDBEvent stops it; the name and the list stay.
    run("r.log = ''; r.DelDBEvent(); r.SetInt(3, 8);");
    EXPECT_EQ(text("r.log"), "");
    Lumo2DBRow* r = dynamic_cast<Lumo2DBRow*>(run("r").get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->GetEventFun()), "OnChg");
    EXPECT_EQ(r->GetEventFields(), (std::vector<int32_t>{2, 3}));
    goods(3)->SetString(gName, "goods3");
    goods(3)->SetInt(gPrice, 300);
    goods(3)->SetInt(gCount, -2);
}

TEST_F(DbRowTest, BindingAgainEndsListening)
{
    run("var r = new Lumo2DBRow { var log = ''; void OnChg(i, a) { log = log + i + ':' + a + ';'; } };");
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 1); r.AddDBEvent('OnChg', 3); r.AddDBEvent('OnChg', 3);");
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 2);");
    run("r.SetInt(3, 201);");
    goods(1)->SetInt(gPrice, 101);
    EXPECT_EQ(text("r.log"), ""); // neither the new row nor the old one reports
    run("r.AddDBEvent('OnChg', 3); r.SetInt(3, 200);");
    EXPECT_EQ(text("r.log"), "3:200;");
    goods(1)->SetInt(gPrice, 100);

    // A row that is not ready keeps no registration.
    run("r.log = ''; r.InitByInt('dbobjects.mdb', 'goods', 0, 404);");
    script::ARGS nameAndField("OnChg");
    nameAndField.add(long(3));
    EXPECT_FALSE(dynamic_cast<Lumo2DBRow*>(run("r").get())->fun("AddDBEvent", nameAndField).isError());
    run("r.SetInt(3, 1);");
    EXPECT_EQ(text("r.log"), "");
}

TEST_F(DbRowTest, NoRegistrationOutlivesTheObject)
{
    // A listening object, and one that let go of its row with Release while
    // still registered: after deletion, writes reach neither.
    const int32_t itemsBefore = ItemSystem::OBJECTCOUNT;
    run("var a = new Lumo2DBRow { var log = ''; void OnChg(i, v) { log = log + v + ';'; } };"
        "var b = new Lumo2DBRow { var log = ''; void OnChg(i, v) { log = log + v + ';'; } };"
        "a.InitByInt('dbobjects.mdb', 'goods', 0, 2); a.AddDBEvent('OnChg', 3); a.AddDBEvent('OnChg', 3);"
        "b.InitByInt('dbobjects.mdb', 'goods', 0, 2); b.AddDBEvent('OnChg', 3); b.Release();");
    goods(2)->SetInt(gPrice, 202);
    // Released, b still hears the row; a hears it once per registration.
    EXPECT_EQ(text("b.log"), "202;");
    EXPECT_EQ(text("a.log"), "202;202;");
    EXPECT_EQ(number("b.IsReady()"), 0);

    run("a.del(); b.del(); a = null; b = null;");
    script::ScrivoObject::collectGarbage();
    root->__tidy();
    ASSERT_EQ(ItemSystem::OBJECTCOUNT, itemsBefore); // both objects are gone
    // Under the address sanitizer a registration left behind would be a
    // use after free here.
    goods(2)->SetInt(gPrice, 200);
    EXPECT_EQ(goods(2)->GetInt(gPrice), 200);
}

TEST_F(DbRowTest, PropertiesRunTheMethodOfTheirName)
{
    make();
    run("r.InitByInt = 'dbobjects.mdb,goods,0,3';");
    EXPECT_EQ(number("r.GetData(3)"), 300);
    run("r.InitByString = 'dbobjects.mdb,people,0,alpha';");
    EXPECT_EQ(number("r.GetData(1)"), 1);
    run("r.GetData = '1';");
    EXPECT_EQ(number("r.GetData(1)"), 1); // reading through the property changes nothing
}

TEST_F(DbRowTest, UpdateEndAnnouncesTheWholeRowToViews)
{
    struct Listener : TBDATA::CDBEvent
    {
        void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int value) override
        {
            if (value == -1 && row)
                announced.push_back(row->GetInt(gId));
        }
        std::vector<int> announced;
    } listener;
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable(kDb, "goods", true));
    view->AddEvent(&listener);
    make();
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 5); r.UpdateEnd();");
    view->DelEvent(&listener);
    EXPECT_EQ(listener.announced, std::vector<int>{5});
}

TEST_F(DbRowTest, TheDebugTextNamesFieldZero)
{
    Lumo2DBRow* r = make();
    qfx_singlebyte::XString unbound;
    r->getLmlstring("r", unbound);
    run("r.InitByInt('dbobjects.mdb', 'goods', 0, 1);");
    qfx_singlebyte::XString bound;
    r->getLmlstring("r", bound);
    EXPECT_EQ(std::string(bound), std::string(unbound) + " [id] ");
}

TEST_F(DbRowTest, ACopySharesTheRowButNotTheRegistrations)
{
    run("var r = new Lumo2DBRow { var log = ''; void OnChg(i, v) { log = log + v + ';'; } };"
        "r.InitByInt('dbobjects.mdb', 'goods', 0, 1); r.AddDBEvent('OnChg', 3);");
    auto* r = dynamic_cast<Lumo2DBRow*>(run("r").get());
    ASSERT_NE(r, nullptr);
    {
        script::VREFT<Lumo2DBRow> copy(new Lumo2DBRow(*r));
        EXPECT_EQ(copy->GetRow(), r->GetRow());
        EXPECT_EQ(std::string(copy->GetEventFun()), "OnChg");
        EXPECT_EQ(copy->GetEventFields(), std::vector<int32_t>{3});
        EXPECT_NE(copy->GetObjectHandle(), r->GetObjectHandle());
        *copy = *copy;
        EXPECT_EQ(copy->GetRow(), r->GetRow());
    }
    // The copy is gone; the original still hears the row, once.
    goods(1)->SetInt(gPrice, 100);
    EXPECT_EQ(text("r.log"), "100;");
}

TEST_F(DbRowTest, ARowOfAnUnknownTableAnswersEmpty)
{
    Lumo2DBRow* r = make();
    run("r.InitByInt('dbobjects.mdb', 'nosuchtable', 0, 1);");
    EXPECT_EQ(number("r.IsReady()"), 0);
    EXPECT_EQ(text("r.GetData(1)"), "0");
    EXPECT_EQ(text("r.GetFieldName(1)"), "");
    EXPECT_EQ(number("r.GetFieldIndex('id')"), -1);
    run("r.SetString(1, 'x'); r.UpdateEnd();");
    qfx_singlebyte::XString debug;
    r->getLmlstring("r", debug);
    EXPECT_NE(std::string(debug).find(" [] "), std::string::npos);
}
