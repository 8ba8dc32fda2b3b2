// LM2DbFieldConnect through the script engine: direct bindings reporting to
// the parent's functions, field lists, argument errors, deferred bindings
// that wait for their row (also with keys the select text cannot hold), and
// no report or registration after deletion.
#include <cstdint>
#include <string>

#include "dbmanage/lm2dbfieldconnect.h"
#include "dbobjects_testdb.h"

using namespace dbobjectstest;

namespace
{
// Adds a row to a table with an integer or 64-bit key and announces it.
template <class Key> void arrive(const char* table, Key key, int32_t val)
{
    // With 1 as last argument the row is made when the key is new; for a key already there, as in
    // the second arrival of 50 below, the call opens that row. A failing ASSERT leaves only this
    // helper, not the calling test.
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kDb, table, 0, &key, 1));
    ASSERT_TRUE(row->IsValid());
    // The value goes in before Update, so a binding woken by the announcement reads the new one.
    row->SetInt(1, val);
    row->Update();
}

class FieldConnectTest : public ScriptTest
{
protected:
    // A parent item logging its report functions, with a binding fc; the
    // parent runs the tests' gml.
    LM2DbFieldConnect* make(const char* className = "LM2DbFieldConnect")
    {
        parent = new Item();
        parent->setParent(root.get(), nullptr);
        // The prefix in the log tells which procedure was called: value 200 gives "X:200;" as the
        // bound field and "X2:3=200;" as listed field 3.
        inParent(std::string("var log = '';"
                             " void OnBindERR() { log = log + 'ERR;'; }"
                             " void OnDataExchange(v) { log = log + 'X:' + v + ';'; }"
                             " void OnDataExchange2(v, i) { log = log + 'X2:' + i + '=' + v + ';'; }"
                             " var fc = new ") +
                 className + ";");
        // The cast gives null when the script made another class. EXPECT is used because ASSERT
        // cannot stand in a function that returns a value.
        auto* fc = dynamic_cast<LM2DbFieldConnect*>(inParent("fc").get());
        EXPECT_NE(fc, nullptr);
        return fc;
    }
    VREF inParent(const std::string& code) { return parent->lml(code.c_str()); }
    std::string log()
    {
        VREF v = inParent("log");
        std::string s = v ? std::string(v->to_string()) : std::string("<none>");
        inParent("log = '';");
        return s;
    }
    void TearDown() override
    {
        // Lets go of the parent before the base class deletes and tidies the root, so the
        // fixture's handle does not outlast the tree.
        parent = nullptr;
        ScriptTest::TearDown();
    }

    script::VREFT<Item> parent;

    // The five arguments in the order the binding methods take them: database, table, key field,
    // key, bound field.
    static script::ARGS bindingArgs(const char* table, long keyField, const char* key, long field)
    {
        script::ARGS a(kDb);
        a.add(table);
        a.add(keyField);
        a.add(key);
        a.add(field);
        return a;
    }
};
} // namespace

TEST_F(FieldConnectTest, BothNamesMakeTheSameClass)
{
    for (const char* name : {"LM2DbFieldBinding", "LM2DbFieldConnect"})
    {
        LM2DbFieldConnect* fc = make(name);
        ASSERT_NE(fc, nullptr) << name;
        EXPECT_STREQ(fc->getClassName(), "LM2DbFieldConnect");
        EXPECT_TRUE(fc->QueryInterface("LM2DbFieldConnect").get());
        // The next round's make overwrites the handle, so this parent is deleted first.
        parent->del();
    }
}

TEST_F(FieldConnectTest, ADirectBindingReportsNowAndOnEveryChangeOfTheField)
{
    make();
    // Key field 0, key 2, field 3 (gPrice): row 2 costs 2 x 100, hence the 200 reported at once.
    inParent("fc.BindingByInt('dbobjects.mdb', 'goods', 0, 2, 3);");
    EXPECT_EQ(log(), "X:200;");
    goods(2)->SetInt(gPrice, 250);
    goods(2)->SetInt(gCount, 8); // another field: nothing
    EXPECT_EQ(log(), "X:250;");
    // Puts back 200 and 7, because the environment keeps these rows in memory for the other tests.
    goods(2)->SetInt(gPrice, 200);
    goods(2)->SetInt(gCount, 7);
    EXPECT_EQ(log(), "X:200;");

    inParent("fc.BindingByString('dbobjects.mdb', 'people', 0, 'beta', 1);");
    EXPECT_EQ(log(), "X:2;");
    inParent("fc.BindingByBigInt('dbobjects.mdb', 'wide', 0, '12345678901', 1);");
    EXPECT_EQ(log(), "X:11;");
    // The new binding replaced the old one.
    goods(2)->SetInt(gPrice, 200);
    // The silence means something: writing an unchanged value does report while a binding to that
    // field lives, as the next test shows.
    EXPECT_EQ(log(), "");
}

TEST_F(FieldConnectTest, AWrongArgumentCountKeepsThePreviousBinding)
{
    LM2DbFieldConnect* fc = make();
    inParent("fc.BindingByInt('dbobjects.mdb', 'goods', 0, 2, 3);");
    log();
    // The constructor takes the first argument, so three adds make four, one short of the five
    // needed.
    script::ARGS four(kDb);
    four.add("goods");
    four.add(long(0));
    four.add(long(2));
    EXPECT_TRUE(fc->fun("BindingByInt", four).isError());
    EXPECT_TRUE(fc->fun("BindingByString", script::ARGS()).isError());
    EXPECT_EQ(log(), "ERR;ERR;");
    // The price is already 200; the report shows that the write itself counts, not a difference in
    // value, and that the old binding survived both errors.
    goods(2)->SetInt(gPrice, 200);
    EXPECT_EQ(log(), "X:200;");
}

TEST_F(FieldConnectTest, ADirectBindingToAMissingRowReportsAnErrorButSucceeds)
{
    LM2DbFieldConnect* fc = make();
    // The missing row is told to the parent through OnBindERR, while the call itself answers no
    // error.
    EXPECT_FALSE(fc->fun("BindingByString", bindingArgs("people", 0, "nobody", 1)).isError());
    EXPECT_EQ(log(), "ERR;");
    EXPECT_NE(fc->GetRow(), nullptr); // the invalid row stays held
    // Another table, then another key in the bound table; both writes repeat the stored values, so
    // the data stays as it was.
    goods(1)->SetInt(gPrice, 100);
    xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "people", 0, "alpha", 0))->SetInt(1, 1);
    EXPECT_EQ(log(), "");
}

TEST_F(FieldConnectTest, AFieldListReportsEveryListedFieldAtBindingAndEachOnChange)
{
    make();
    // With a list set, the values go to OnDataExchange2 with their index, in list order, and the
    // bound field 3 gets no separate OnDataExchange.
    inParent("fc.SetBindingIndex(2, 3); fc.BindingByInt('dbobjects.mdb', 'goods', 0, 2, 3);");
    EXPECT_EQ(log(), "X2:2=goods2;X2:3=200;");
    goods(2)->SetInt(gCount, 7);   // not listed
    goods(2)->SetInt(gPrice, 200); // listed
    EXPECT_EQ(log(), "X2:3=200;");
    // An empty list: the bound field goes to OnDataExchange again.
    inParent("fc.SetBindingIndex();");
    goods(2)->SetInt(gPrice, 200);
    EXPECT_EQ(log(), "X:200;");
}

TEST_F(FieldConnectTest, PropertiesBindLikeTheMethods)
{
    make();
    // The property takes the same five values as one comma-separated text.
    inParent("fc.BindingByInt = 'dbobjects.mdb,goods,0,3,3';");
    EXPECT_EQ(log(), "X:300;");
    inParent("fc.BindingByString = 'dbobjects.mdb,people,0,alpha,1';");
    EXPECT_EQ(log(), "X:1;");
    inParent("fc.BindingByBigInt = 'dbobjects.mdb,wide,0,9000000000,1';");
    EXPECT_EQ(log(), "X:22;");
}

TEST_F(FieldConnectTest, ADeferredBindingWaitsForItsRowAndThenBinds)
{
    LM2DbFieldConnect* fc = make();
    // ReBinding has to come before the binding it defers. Id 50 is not in the table yet, and a
    // deferred binding meets that with silence instead of ERR.
    inParent("fc.ReBinding(); fc.BindingByInt('dbobjects.mdb', 'late', 0, 50, 1);");
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(fc->IsDeferred());
    EXPECT_EQ(fc->GetWaitKind(), LM2DbFieldConnect::KEY_INT);
    ASSERT_NE(fc->GetWaitTable(), nullptr);
    arrive("late", int32_t(51), 510); // another key: nothing
    EXPECT_EQ(log(), "");
    arrive("late", int32_t(50), 500);
    EXPECT_EQ(log(), "X:500;");
    // The arrival ends both the wait and the deferral.
    EXPECT_FALSE(fc->IsDeferred());
    EXPECT_EQ(fc->GetWaitTable(), nullptr);
    // Bound now: changes report, whole-row notices do not report again.
    arrive("late", int32_t(50), 501);
    EXPECT_EQ(log(), "X:501;");
}

TEST_F(FieldConnectTest, ADeferredBindingThatFindsItsRowBindsAtOnceAndStaysDeferred)
{
    LM2DbFieldConnect* fc = make();
    inParent("fc.ReBinding(); fc.BindingByInt('dbobjects.mdb', 'late', 0, 1, 1);");
    EXPECT_EQ(log(), "X:100;");
    // Deferral is cleared by a row that arrives, not by one found at once.
    EXPECT_TRUE(fc->IsDeferred());
    // So the next binding is deferred too: this one waits.
    inParent("fc.BindingByInt('dbobjects.mdb', 'late', 0, 60, 1);");
    EXPECT_EQ(log(), "");
    arrive("late", int32_t(60), 600);
    EXPECT_EQ(log(), "X:600;");
}

TEST_F(FieldConnectTest, DeferredTextAndSixtyFourBitKeysWaitToo)
{
    LM2DbFieldConnect* fc = make();
    inParent("fc.ReBinding(); fc.BindingByString('dbobjects.mdb', 'people', 0, 'gamma', 1);");
    EXPECT_EQ(fc->GetWaitKind(), LM2DbFieldConnect::KEY_TEXT);
    {
        // arrive passes the address of its key, but a text key is passed as the characters
        // themselves, so this row is added by hand.
        xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(kDb, "people", 0, "gamma", 1));
        row->SetInt(1, 3);
        row->Update();
    }
    EXPECT_EQ(log(), "X:3;");

    // The arrival of gamma ended the deferral, so ReBinding is called again. The key is too large
    // for 32 bits and is therefore given as text.
    inParent("fc.ReBinding(); fc.BindingByBigInt('dbobjects.mdb', 'wide', 0, '7000000001', 1);");
    EXPECT_EQ(fc->GetWaitKind(), LM2DbFieldConnect::KEY_BIGINT);
    arrive("wide", int64_t(7000000001), 71);
    EXPECT_EQ(log(), "X:71;");
    EXPECT_FALSE(fc->IsDeferred());
}

TEST_F(FieldConnectTest, ATextKeyCannotChangeTheDeferredSelect)
{
    LM2DbFieldConnect* fc = make();
    // Keys with blanks and quotes are found by their exact value.
    inParent("fc.ReBinding(); fc.BindingByString('dbobjects.mdb', 'people', 0, 'two words', 1);");
    EXPECT_EQ(log(), "X:3;");
    // No new ReBinding is needed, since the previous binding found its row at once and stayed
    // deferred.
    inParent("fc.BindingByString('dbobjects.mdb', 'people', 0, \"o'neil\", 1);");
    EXPECT_EQ(log(), "X:4;");
    // A key written to select other rows selects nothing: it waits for a
    // row with exactly that key.
    inParent("fc.BindingByString('dbobjects.mdb', 'people', 0, \"x' OR name='alpha\", 1);");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(fc->GetWaitKind(), LM2DbFieldConnect::KEY_TEXT);
    // Announces the very row the quoted condition names. Had the key become part of the select,
    // alpha's level 1 would have been reported.
    xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "people", 0, "alpha", 0))->Update();
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(fc->IsDeferred());
}

TEST_F(FieldConnectTest, NothingReportsAfterDeletion)
{
    // Taken before make, so the count must come back to this value once the parent and both
    // bindings are gone.
    const int32_t itemsBefore = ItemSystem::OBJECTCOUNT;
    make();
    // One binding of each kind: fc is bound to an existing row, fc2 still waits for id 70.
    inParent("fc.BindingByInt('dbobjects.mdb', 'goods', 0, 1, 3);"
             "var fc2 = new LM2DbFieldConnect; fc2.ReBinding(); fc2.BindingByInt('dbobjects.mdb', 'late', 0, "
             "70, 1);");
    log();
    inParent("fc.del(); fc2.del();");
    goods(1)->SetInt(gPrice, 100);
    arrive("late", int32_t(70), 700);
    EXPECT_EQ(log(), "");

    // Deleted items stay counted while something refers to them, so the script variables, the
    // fixture's handle and the engine's garbage are cleared before the count is compared.
    inParent("fc = null; fc2 = null;");
    parent->del();
    parent = nullptr;
    script::ScrivoObject::collectGarbage();
    root->__tidy();
    ASSERT_EQ(ItemSystem::OBJECTCOUNT, itemsBefore); // the bindings are gone
    // No log is left to read; these writes would reach a registration that had outlived its item,
    // and the test passes by getting through them.
    goods(1)->SetInt(gPrice, 100);
    arrive("late", int32_t(70), 701);
}
