// DbManage over the real TableCache and script engine: registrations made by
// gml and native items, the calls they receive, removal and deletion, the
// argument-count rules, the property forms and the database set-up calls.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dbtestenv.h"
#include "dbmanage/dbworkspace.h"
#include "keeping_probe.h"
#include "qfxmodule.h"
#include "scriptvalue.h"

using namespace dbtestenv;
using script::ARGS;

namespace
{
// The script watcher appends a short entry to its variable "log" in each procedure it runs, so one
// string shows both which calls came and in what order. Tests set it to '' through lml when only
// the entries from there on matter.
std::string logOf(Item* it)
{
    return scripttest::var(it, "log");
}

bool hasDbName(const std::string& name)
{
    // GetDbNames fills the vector with the names the database set knows; the comparison is exact,
    // so a name has to be spelled as it was registered.
    std::vector<std::string> names;
    TBDATA::GetDBSetInterface()->GetDbNames(names);
    return std::find(names.begin(), names.end(), name) != names.end();
}
} // namespace

// --- Registrations from scripts ------------------------------------------------

TEST_F(DbManageTest, AScriptItemRegisteringARowTwiceHearsEachChangeTwiceUntilItRemovesThem)
{
    // The arguments are the item to call, the database, the table, the index of the key field and
    // the key as text. Two identical calls are made on purpose.
    Item* watcher = addScriptWatcher(windowA.get());
    watcher->lml("dbm.RegDbRow(this, 'dbm.mdb', 'items', 0, '2');"
                 "dbm.RegDbRow(this, 'dbm.mdb', 'items', 0, '2');");
    // Equal registrations are not merged: two calls leave two entries, and a change is then
    // delivered once per entry.
    EXPECT_EQ(DbManage::m_vDBRowChg.size(), 2u);
    // Registering a row sends no confirmation, unlike registering a table, which logs "K;" at
    // once.
    EXPECT_EQ(logOf(watcher), "");

    // The write goes through a row fetched here by its key, not through the row the registration
    // holds, so the report has to be matched by the stored row.
    ASSERT_TRUE(item(2)->SetInt(kPrice, 250));
    // The 2 is the second argument of the call, the index of the written field, and not the key of
    // the row. A watcher of row 1 logs the same "R2;" when the price changes.
    EXPECT_EQ(logOf(watcher), "R2;R2;");
    // Another row's change reaches nobody.
    ASSERT_TRUE(item(3)->SetInt(kPrice, 350));
    EXPECT_EQ(logOf(watcher), "R2;R2;");

    // Removal goes by item and not by entry, so one call takes out both registrations.
    watcher->lml("dbm.ReMoveRegDbRow(this);");
    EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
    ASSERT_TRUE(item(2)->SetInt(kPrice, 260));
    EXPECT_EQ(logOf(watcher), "R2;R2;");
}

TEST_F(DbManageTest, AScriptItemWatchingARegisteredTableHearsConfirmationSelectEndAndChanges)
{
    // The watcher starts with procedures for row changes, table confirmation, select end and table
    // changes, each leaving its own letter in the log.
    Item* watcher = addScriptWatcher(windowA.get());
    // The confirmation comes before the method returns.
    watcher->lml("dbm.RegDbTable(this, 'dbm.mdb', 'items', 'dbmtest.items'); log = log + 'after;';");
    EXPECT_EQ(logOf(watcher), "K;after;");
    ASSERT_EQ(DbManage::m_vDBTableChg.size(), 1u);

    // The log is emptied first so that the confirmation does not mix with the select's entry. The
    // arguments are the registered name, the database and the SQL text.
    watcher->lml("log = ''; dbm.SelectByRegDbTable('dbmtest.items', 'dbm.mdb', 'SELECT * FROM items');");
    EXPECT_EQ(logOf(watcher), "E;");
    // The select fills the table object that the registration itself holds, so its rows can be
    // counted through the entry.
    EXPECT_EQ(DbManage::m_vDBTableChg[0]->pTable->GetRowCount(), 5);

    // A field write gives 1, the row's update -1; both name the row.
    watcher->lml("log = '';");
    // Row 4 is one of the five just selected, which is why its changes concern the watched table.
    xref<TBDATA::CDBRow> row = item(4);
    ASSERT_TRUE(row->SetInt(kPrice, 444));
    // SetInt reports only the field write. The second entry, with -1, needs this separate Update
    // call.
    row->Update();
    EXPECT_EQ(logOf(watcher), "T1+;T-1+;");

    watcher->lml("dbm.ReMoveRegDbTable(this);");
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
    // The name went with the registration that gave it.
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.items"), nullptr);
}

TEST_F(DbManageTest, ATableWatchWithoutANameCannotBeReachedByName)
{
    // Without the fourth argument the watch is registered and confirmed as usual, but its table
    // gets no name in the database set.
    Item* watcher = addScriptWatcher(windowA.get());
    watcher->lml("dbm.RegDbTable(this, 'dbm.mdb', 'items');");
    EXPECT_EQ(logOf(watcher), "K;");
    watcher->lml("log = '';");
    // The table's own name "items" is no substitute for a registered name, so the select finds no
    // watch. The call still answers OK, so its state does not tell whether anything was selected.
    EXPECT_EQ(call("SelectByRegDbTable", texts({"items", kDb, "SELECT * FROM items"})).state(),
              script::CFUNRESULT::OK);
    EXPECT_EQ(logOf(watcher), "");
    // Registering alone selects nothing, and as the select missed this watch its table still has
    // no rows.
    EXPECT_EQ(DbManage::m_vDBTableChg[0]->pTable->GetRowCount(), 0);
}

// --- Native items and handles ----------------------------------------------------

TEST_F(DbManageTest, ANativeItemGetsHandlesThatNameTheWrappersDuringTheCallOnly)
{
    // The native watcher keeps the name and arguments of each call, and what the handles led to
    // while the call was running.
    Watcher* w = addWatcher(windowA.get());
    ARGS reg;
    reg.add(w);
    reg.add(kDb);
    reg.add("items");
    // The field index goes in as a number while the key goes in as text, even though the key field
    // holds integers.
    reg.add(long(kId));
    reg.add("3");
    ASSERT_EQ(call("RegDbRow", reg).state(), script::CFUNRESULT::OK);
    ASSERT_TRUE(item(3)->SetInt(kPrice, 333));
    ASSERT_EQ(w->calls.size(), 1u);
    EXPECT_EQ(w->calls[0].name, "DbRowChang");
    // The expected vector borrows the recorded handle, whose value cannot be known beforehand.
    // What is really checked is that there are exactly two arguments and that the second is the
    // price field.
    EXPECT_EQ(w->calls[0].args, (std::vector<long>{w->calls[0].args[0], kPrice}));
    // This key must have been read while the call ran, because the handle no longer leads to a row
    // afterwards.
    EXPECT_EQ(w->calls[0].rowKey, 3);
    // Released once the call returned.
    EXPECT_EQ(TBDATA::RowFromHandle(w->calls[0].args[0]), nullptr);

    // From here on w holds a row watch on row 3 and a table watch; the calls of both are collected
    // in the same list, so the indexes below count on from the row change.
    ARGS table;
    table.add(w);
    table.add(kDb);
    table.add("items");
    table.add("dbmtest.native");
    ASSERT_EQ(call("RegDbTable", table).state(), script::CFUNRESULT::OK);
    ASSERT_EQ(w->calls.size(), 2u);
    EXPECT_EQ(w->calls[1].name, "RegDbTableOK");
    // at() throws if the confirmation carried no argument, where operator[] would read past the
    // end of the vector.
    const long tableHandle = w->calls[1].args.at(0);
    // The confirmed table stays reachable while the registration lives.
    EXPECT_EQ(TBDATA::TableFromHandle(tableHandle), DbManage::m_vDBTableChg[0]->pTable.get());

    // The condition leaves rows 1 and 2 in the table, so the write to row 1 that follows falls
    // inside the watched selection.
    ASSERT_EQ(call("SelectByRegDbTable", texts({"dbmtest.native", kDb, "SELECT * FROM items WHERE id < 3"}))
                  .state(),
              script::CFUNRESULT::OK);
    ASSERT_TRUE(item(1)->SetInt(kPrice, 111));
    // The exact list also proves a silence: the row watch on row 3 is still registered, and a
    // second "DbRowChang" would show here if the write to row 1 reached it.
    ASSERT_EQ(w->names(),
              (std::vector<std::string>{"DbRowChang", "RegDbTableOK", "SelectEnd", "DbTableChang"}));
    EXPECT_EQ(w->calls[2].args.size(), 1u);
    EXPECT_TRUE(w->calls[2].tableLive);
    EXPECT_EQ(w->calls[3].args.size(), 3u);
    // The third argument is 1 for a field write. No Update follows the write, so there is no
    // further call with -1.
    EXPECT_EQ(w->calls[3].args[2], 1);
    EXPECT_EQ(w->calls[3].rowKey, 1);
    EXPECT_TRUE(w->calls[3].tableLive);

    // Both removal methods take just the item, so one argument list serves for the two calls.
    ARGS self(static_cast<script::ScriptObject*>(w));
    ASSERT_EQ(call("ReMoveRegDbTable", self).state(), script::CFUNRESULT::OK);
    // A row handle ends with its call, but this table handle lasted through the select and the
    // change, and ends when the registration goes.
    EXPECT_EQ(TBDATA::TableFromHandle(tableHandle), nullptr);
    ASSERT_EQ(call("ReMoveRegDbRow", self).state(), script::CFUNRESULT::OK);
}

TEST_F(DbManageTest, AKeyIsANumberForAnIntegerKeyFieldAndTextOtherwise)
{
    Watcher* w = addWatcher(windowA.get());
    // The key is passed as the text "7" for both tables; the type of the key field decides whether
    // the row is looked up by number or by text.
    manager->RegDbRow(w, kDb, "items", kId, "7");
    manager->RegDbRow(w, kDb, "codes", cCode, "7");
    ASSERT_EQ(DbManage::m_vDBRowChg.size(), 2u);
    EXPECT_EQ(DbManage::m_vDBRowChg[0]->pRow->GetInt(kId), 7);
    EXPECT_STREQ(DbManage::m_vDBRowChg[1]->pRow->GetString(cCode), "7");

    ASSERT_TRUE(item(7)->SetInt(kPrice, 707));
    // This constructor form takes the key as text, as the "codes" table needs it. The items row
    // above is fetched by number.
    xref<TBDATA::CDBRow> code(new TBDATA::CDBRow(kDb, "codes", cCode, "7", 0));
    ASSERT_TRUE(code->SetInt(cValue, 71));
    ASSERT_EQ(w->calls.size(), 2u);
    EXPECT_EQ(w->calls[0].rowKey, 7);
    // For the codes row the recorded number is 71, the value just written, and not the key "7". It
    // also shows that the new value is already stored when the watcher is called.
    EXPECT_EQ(w->calls[1].rowKey, 71);
}

TEST_F(DbManageTest, RemovalTakesOnlyThatItemsEntriesAndNullArgumentsRegisterNothing)
{
    Watcher* a = addWatcher(windowA.get());
    Watcher* b = addWatcher(windowA.get());
    manager->ReMoveRegDbRow(a); // nothing registered: nothing happens
    // Three entries for a and one for b on the same row, so that the removal has several entries
    // to take out and one to leave.
    for (int i = 0; i < 3; ++i)
        manager->RegDbRow(a, kDb, "items", kId, "1");
    manager->RegDbRow(b, kDb, "items", kId, "1");
    // Each of the next six calls has one unusable argument: no item, no database, field index -1,
    // no key, no table, and a name that nobody registered.
    manager->RegDbRow(nullptr, kDb, "items", kId, "1");
    manager->RegDbRow(a, nullptr, "items", kId, "1");
    manager->RegDbRow(a, kDb, "items", -1, "1");
    manager->RegDbRow(a, kDb, "items", kId, nullptr);
    manager->RegDbTable(a, kDb, nullptr, "x");
    manager->GetRegDbTable(a, "no such table");
    // Three entries of a plus one of b; the six refused calls added none.
    ASSERT_EQ(DbManage::m_vDBRowChg.size(), 4u);
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());

    manager->ReMoveRegDbRow(a);
    ASSERT_EQ(DbManage::m_vDBRowChg.size(), 1u);
    // The check by item matters as much as the size: it shows that the entry left over is b's and
    // not one of the three equal ones.
    EXPECT_EQ(DbManage::m_vDBRowChg[0]->pItem.get(), b);
    ASSERT_TRUE(item(1)->SetInt(kPrice, 101));
    EXPECT_TRUE(a->calls.empty());
    EXPECT_EQ(b->calls.size(), 1u);
}

TEST_F(DbManageTest, AWatchOfANamedTableKeepsTheNameOfTheRegistrationThatGaveIt)
{
    // The owner gives the table its name, the viewer only joins by that name. The name's life has
    // to follow the owner's registration alone.
    Watcher* owner = addWatcher(windowA.get());
    Watcher* viewer = addWatcher(windowA.get());
    manager->RegDbTable(owner, kDb, "items", "dbmtest.shared");
    // This pointer is the identity of the owner's table; later lookups are compared with it to see
    // that the name was not moved to another table.
    CDBTableInterface* named = TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.shared");
    ASSERT_NE(named, nullptr);
    // Joining by name adds a registration for the viewer and confirms it at once, in the same way
    // as RegDbTable does.
    manager->GetRegDbTable(viewer, "dbmtest.shared");
    ASSERT_EQ(viewer->names(), (std::vector<std::string>{"RegDbTableOK"}));

    // A second registration under a taken name leaves the first one's table.
    Watcher* late = addWatcher(windowA.get());
    manager->RegDbTable(late, kDb, "items", "dbmtest.shared");
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.shared"), named);
    // Neither of these two items gave the name: "late" asked for one already taken and the viewer
    // merely joined. Dropping the name on their removal would cut the owner off.
    manager->ReMoveRegDbTable(late);
    manager->ReMoveRegDbTable(viewer);
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.shared"), named);

    // Both watchers of the table hear its select end.
    manager->GetRegDbTable(viewer, "dbmtest.shared");
    ASSERT_EQ(call("SelectByRegDbTable", texts({"dbmtest.shared", kDb, "SELECT * FROM items"})).state(),
              script::CFUNRESULT::OK);
    // Only the last call is compared, because both lists already begin with confirmations.
    EXPECT_EQ(owner->names().back(), "SelectEnd");
    EXPECT_EQ(viewer->names().back(), "SelectEnd");
    // The viewer is still registered at this point, yet the name goes, because the owner's
    // registration was the one that gave it.
    manager->ReMoveRegDbTable(owner);
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.shared"), nullptr);
}

TEST_F(DbManageTest, RowsAreEqualWhenBothStandForTheSameStoredRow)
{
    // Two rows are fetched with the same key and one with another, so the comparison is about the
    // stored row and not about how it was fetched.
    xref<TBDATA::CDBRow> one = item(1);
    xref<TBDATA::CDBRow> again = item(1);
    xref<TBDATA::CDBRow> two = item(2);
    EXPECT_EQ(DbManage::DBRowEqual(one.get(), again.get()), 1);
    EXPECT_EQ(DbManage::DBRowEqual(one.get(), two.get()), 0);
    // A missing row equals nothing, and two missing rows are not equal to each other either, so a
    // caller cannot take 1 for two nulls.
    EXPECT_EQ(DbManage::DBRowEqual(one.get(), nullptr), 0);
    EXPECT_EQ(DbManage::DBRowEqual(nullptr, nullptr), 0);
}

// --- Re-entrancy and deletion ------------------------------------------------------

TEST_F(DbManageTest, AnItemRemovingItsRegistrationsInsideACallEndsThemSafely)
{
    Watcher* w = addWatcher(windowA.get());
    Watcher* other = addWatcher(windowA.get());
    // The order matters: the second entry of w stands between its first one and the entry of the
    // other item, so the report has to pass a removed entry and still go on.
    manager->RegDbRow(w, kDb, "items", kId, "2");
    manager->RegDbRow(w, kDb, "items", kId, "2");
    manager->RegDbRow(other, kDb, "items", kId, "2");
    DbManage* m = manager.get();
    // The handler removes the entries while the report is still being delivered, so the list
    // shrinks under the loop that walks it.
    w->onCall = [m](Watcher& self, const Watcher::Call&) { m->ReMoveRegDbRow(&self); };
    ASSERT_TRUE(item(2)->SetInt(kPrice, 222));
    // The second registration of the same report was gone before its turn;
    // the other item's one still came.
    EXPECT_EQ(w->calls.size(), 1u);
    EXPECT_EQ(other->calls.size(), 1u);
    EXPECT_EQ(DbManage::m_vDBRowChg.size(), 1u);
    ASSERT_TRUE(item(2)->SetInt(kPrice, 223));
    EXPECT_EQ(w->calls.size(), 1u);
    // Two writes give the other item two calls, while w stays at the one call in which it removed
    // itself.
    EXPECT_EQ(other->calls.size(), 2u);

    // The same inside a table's confirmation and inside its select end.
    w->onCall = [m](Watcher& self, const Watcher::Call& c)
    {
        // The handler sees calls of every kind, so it picks by name the two in which it wants to
        // remove the table watch.
        if (c.name == "SelectEnd" || c.name == "RegDbTableOK")
            m->ReMoveRegDbTable(&self);
    };
    // The entry and the name exist when the confirmation runs and are removed inside it, so
    // RegDbTable has to return without touching an entry that is already gone.
    m->RegDbTable(w, kDb, "items", "dbmtest.reentry");
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.reentry"), nullptr);
    // With the handler still set, the next registration would remove itself in its own
    // confirmation and leave nothing to select.
    w->onCall = nullptr;
    m->RegDbTable(w, kDb, "items", "dbmtest.reentry");
    // A null name is accepted and gives an unnamed watch, whereas a null table name registers
    // nothing.
    m->RegDbTable(other, kDb, "items", nullptr);
    // This time the handler waits for the select end, so the removal happens while the select is
    // reporting to its watchers.
    w->onCall = [m](Watcher& self, const Watcher::Call& c)
    {
        if (c.name == "SelectEnd")
            m->ReMoveRegDbTable(&self);
    };
    ASSERT_EQ(call("SelectByRegDbTable", texts({"dbmtest.reentry", kDb, "SELECT * FROM items"})).state(),
              script::CFUNRESULT::OK);
    EXPECT_EQ(w->names().back(), "SelectEnd");
    // Only the unnamed watch of the other item is left: it belongs to another registration and was
    // not reached by the select.
    ASSERT_EQ(DbManage::m_vDBTableChg.size(), 1u);
    EXPECT_EQ(DbManage::m_vDBTableChg[0]->pItem.get(), other);
}

TEST_F(DbManageTest, AScriptRemovingItsWatchesFromItsOwnProceduresHearsNoMore)
{
    // The same removals as before, now made by script code that runs inside the reported call.
    Item* watcher = addScriptWatcher(windowA.get());
    // These definitions replace the watcher's own two procedures. The confirmation procedure
    // stays, which is why the log still begins with "K;".
    watcher->lml("void DbRowChang(row, v) { log = log + 'R' + v + ';'; dbm.ReMoveRegDbRow(this); }"
                 "void SelectEnd(t) { log = log + 'E;'; dbm.ReMoveRegDbTable(this); }");
    watcher->lml("dbm.RegDbRow(this, 'dbm.mdb', 'items', 0, '1');"
                 "dbm.RegDbRow(this, 'dbm.mdb', 'items', 0, '1');"
                 "dbm.RegDbTable(this, 'dbm.mdb', 'items', 'dbmtest.script');");
    // The first write logs "R2;" and removes both row entries, so the second entry does not get
    // its turn and the next write finds no watcher.
    ASSERT_TRUE(item(1)->SetInt(kPrice, 123));
    ASSERT_TRUE(item(1)->SetInt(kPrice, 124));
    EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
    // The first select logs "E;" and drops the table watch along with its name. The second then
    // finds no table under that name and logs nothing.
    watcher->lml("dbm.SelectByRegDbTable('dbmtest.script', 'dbm.mdb', 'SELECT * FROM items');"
                 "dbm.SelectByRegDbTable('dbmtest.script', 'dbm.mdb', 'SELECT * FROM items');");
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
    EXPECT_EQ(logOf(watcher), "K;R2;E;");
}

TEST_F(DbManageTest, DeletingAnyDbManageEndsEveryRegistrationAlsoFromInsideACall)
{
    // A second manager in the other window, which made none of the registrations below.
    itemtest::Ref<DbManage> second(new DbManage());
    second->setParent(windowB.get(), nullptr);
    Watcher* w = addWatcher(windowA.get());
    Item* scripted = addScriptWatcher(windowA.get());
    manager->RegDbRow(w, kDb, "items", kId, "3");
    manager->RegDbTable(w, kDb, "items", "dbmtest.deleted");
    scripted->lml("dbm.RegDbRow(this, 'dbm.mdb', 'items', 0, '3');");
    ASSERT_EQ(DbManage::m_vDBRowChg.size(), 2u);

    // The two lists are static members and so shared by all managers. Deleting this one clears
    // what was registered through the other.
    EXPECT_TRUE(second->del());
    EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmtest.deleted"), nullptr);
    // The watcher already has the table's confirmation in its list, so later counts are taken
    // relative to this number.
    const size_t before = w->calls.size();
    ASSERT_TRUE(item(3)->SetInt(kPrice, 303));
    EXPECT_EQ(w->calls.size(), before);
    EXPECT_EQ(logOf(scripted), "");

    // Deleting the manager from inside a change call, with the same report
    // still due to another registration.
    manager->RegDbRow(w, kDb, "items", kId, "3");
    manager->RegDbRow(w, kDb, "items", kId, "3");
    DbManage* m = manager.get();
    w->onCall = [m](Watcher&, const Watcher::Call&) { m->del(); };
    ASSERT_TRUE(item(3)->SetInt(kPrice, 304));
    // Exactly one more call: the first one deletes the manager and with it the list, so the second
    // registration is not served although its report was due.
    EXPECT_EQ(w->calls.size(), before + 1);
    EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
    // The handler holds a plain pointer to the manager that was just deleted, so it must not run
    // again.
    w->onCall = nullptr;
}

TEST_F(DbManageTest, RegistrationsKeepTheirItemAliveAfterTheItemIsDeleted)
{
    // The item is registered first and deleted afterwards; only the registration's reference is
    // meant to be at work when the row changes.
    Watcher* w = addWatcher(windowA.get());
    manager->RegDbRow(w, kDb, "items", kId, "4");
    w->del();
    windowA->__tidy();
    // Out of the tree, yet still called: the registration holds it.
    ASSERT_TRUE(item(4)->SetInt(kPrice, 404));
    EXPECT_EQ(w->calls.size(), 1u);
    // The list is static and would carry the entry into later tests. The item is not used after
    // this line, since its last reference may go with the entry.
    manager->ReMoveRegDbRow(w);
}

// --- Argument counts and property forms ---------------------------------------------

TEST_F(DbManageTest, EachMethodAnswersByItsArgumentCount)
{
    // One row of the table below: the method, how many arguments it gets, and whether OK or ERR is
    // expected.
    struct Case
    {
        const char* method;
        int count;
        bool ok;
    };
    // The answer mostly depends on the count alone: GetRegDbTable with two arguments is OK
    // although no table has that name. ShowTableDataByRegDbTable with one argument is different,
    // as it answers ERR when the name leads to no table.
    const Case cases[] = {
        {"RegDbRow", 0, false},
        {"RegDbRow", 4, false},
        {"RegDbTable", 2, false},
        {"RegDbTable", 5, false},
        {"GetRegDbTable", 0, false},
        {"GetRegDbTable", 1, false},
        {"GetRegDbTable", 2, true},
        {"ReMoveRegDbRow", 0, false},
        {"ReMoveRegDbRow", 1, true},
        {"ReMoveRegDbTable", 0, false},
        {"ReMoveRegDbTable", 1, true},
        {"SelectByRegDbTable", 0, false},
        {"SelectByRegDbTable", 2, false},
        {"SelectByRegDbTable", 3, true},
        {"SetAdoDbPath", 0, false},
        {"SetDBDriver", 1, false},
        {"SetDBDriver", 3, false},
        {"SetDBDriverByIni", 5, false},
        {"SetRowKey", 3, false},
        {"SetRelation", 5, false},
        {"SetRelation", 8, false},
        {"SetRelateSum", 2, false},
        {"SetRelateLink", 4, false},
        {"ReadDataToMem", 0, true},
        {"ReadDataToMem", 1, true},
        {"Mdb2Pelt", 0, true},
        {"GetAllDBHascode", 0, true},
        {"Gethascode", 0, false},
        {"Gethascode", 1, true},
        {"Gethascode", 2, true},
        {"Gethascode", 3, false},
        {"ShowTableData", 1, false},
        {"ShowTableData", 3, false},
        {"ShowTableDataByRegDbTable", 0, false},
        {"ShowTableDataByRegDbTable", 1, false},
        {"_InitTableData", 0, true},
        {"SetMessageType", 0, true},
        {"SetReLoadMdbName", 0, false},
        {"SetDBUpdate", 0, true},
        {"PrintTime", 3, true},
        {"SetDBWorkSpaceCount", 0, false},
        {"SetDBWorkSpaceCount", 1, true},
        {"SetCurrDBWorkSpace", 0, false},
        {"SetCurrDBWorkSpace", 1, true},
        {"SetWorkSpaceMode", 1, true},
        {"SetWorkSpaceMode", 2, false},
        {"SetDbNetConnect", 2, true},
        {"SetDbNetConnect", 1, false},
        {"SetNetDB", 4, true},
        {"SetNetDB", 3, false},
        {"SetShareTable", 2, true},
        {"SetShareTable", 0, false},
    };
    Watcher* w = addWatcher(windowA.get());
    for (const Case& c : cases)
    {
        // All cases share one check, so this text is what tells in a failure which method and
        // count it was.
        SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.count));
        ARGS args;
        // The first argument is an item, as the registration methods expect it, and the others are
        // a name that nothing uses. An accepted call therefore finds nothing to register, remove
        // or select.
        for (int i = 0; i < c.count; ++i)
        {
            if (i == 0)
                args.add(static_cast<script::ScriptObject*>(w));
            else
                args.add("dbmtest.none");
        }
        EXPECT_EQ(call(c.method, args).state(), c.ok ? script::CFUNRESULT::OK : script::CFUNRESULT::ERR);
    }
    // After all the cases the shared lists have to be empty still, so neither the refused nor the
    // accepted calls left a registration behind.
    EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
    EXPECT_TRUE(w->calls.empty());
    // The one call to SetReLoadMdbName had no argument and was refused, so no name was taken.
    EXPECT_TRUE(manager->reloadNames().empty());
    EXPECT_TRUE(manager->dbUpdate());
    // Names the class does not handle go on to the item.
    EXPECT_EQ(call("DBTest").state(), script::CFUNRESULT::NORUN);
}

TEST_F(DbManageTest, PropertyFormsParseTheTextAndRunTheMethod)
{
    // Stands for a script assignment such as dbm.SetRowKey = "...": the text is handed over under
    // the property's hashed name and split at its commas into arguments.
    auto set = [&](const char* name, const char* value)
    {
        // The reference keeps the text object alive for as long as the call uses it.
        VREF text(new script::StringObject(value));
        return manager->script_setvalue(script::ScrivoObject::hascord(name, -1), text.get(), name,
                                        manager.get());
    };
    // Four texts take the four-argument driver form.
    EXPECT_TRUE(set("SetDBDriver", "dbmprop.mdb,Access,u,p"));
    EXPECT_TRUE(hasDbName("dbmprop.mdb"));
    // The parsed list carries no item: nothing registers.
    EXPECT_TRUE(set("RegDbRow", "dbm.mdb,items,0,2"));
    // The result is true although nothing gets registered, so it says that the property is known
    // and not that the method had an effect.
    EXPECT_TRUE(set("RegDbTable", "dbm.mdb,items,dbmprop.table"));
    EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
    EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetRegDbTable("dbmprop.table"), nullptr);
    EXPECT_TRUE(set("SetRowKey", "dbmprop.mdb,t1,3,0"));
    // The third value of the text, "3", arrived as the key field's index, so texts are turned into
    // numbers where the method needs them.
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetKeyField("dbmprop.mdb", "t1"), 3);
    EXPECT_TRUE(set("ReadDataToMem", "dbm.mdb"));
    // Other names are the item's.
    EXPECT_TRUE(set("name", "dbmprop_name"));
    EXPECT_STREQ(manager->getName(), "dbmprop_name");
}

// --- Set-up calls ------------------------------------------------------------------

TEST_F(DbManageTest, SetUpCallsReachTheDatabase)
{
    // Drivers in their three forms.
    EXPECT_EQ(call("SetDBDriver", texts({"GameUI5.mdb", "Access"})).state(), script::CFUNRESULT::OK);
    // With two or four arguments the database name comes first; with five it comes second. The
    // three names checked below show that each form picks the right position.
    EXPECT_EQ(call("SetDBDriver", texts({"dbmset4.mdb", "Access", "", ""})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call("SetDBDriver", texts({"", "dbmset5.mdb", "Access", "", ""})).state(),
              script::CFUNRESULT::OK);
    EXPECT_TRUE(hasDbName("GameUI5.mdb"));
    EXPECT_TRUE(hasDbName("dbmset4.mdb"));
    EXPECT_TRUE(hasDbName("dbmset5.mdb"));

    // The property form gives all four values as text; here the field index and the last value are
    // numbers, and the method has to take both kinds.
    ARGS key = texts({"dbmset4.mdb", "keyed"});
    key.add(2L);
    key.add(0L);
    EXPECT_EQ(call("SetRowKey", key).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(TBDATA::GetDBSetInterface()->GetKeyField("dbmset4.mdb", "keyed"), 2);

    // Six arguments name the second table in the first database.
    ARGS relation = texts({"dbmset.rel", kDb, "items"});
    // The relation ties the id of an items row to the value field of the codes table: for items
    // row 7 it yields the codes rows whose value is 7.
    relation.add(long(kId));
    relation.add("codes");
    relation.add(long(cValue));
    EXPECT_EQ(call("SetRelation", relation).state(), script::CFUNRESULT::OK);
    xref<TBDATA::CDBRow> row = item(7);
    xref<TBDATA::CRelateTable> related = row->GetRelateTable("dbmset.rel");
    // The related table must exist even when it holds no row. A null here would mean that the
    // relation is unknown, which is something else than an empty result.
    ASSERT_TRUE(related);
    EXPECT_EQ(related->GetRowCount(), 0); // no code has the value 7
    EXPECT_EQ(call("SetRelateSum", texts({"dbmset.sum", "dbmset.rel", kDb})).state(), script::CFUNRESULT::OK);
    // A taken name is refused by the database itself; the call still answers OK.
    const size_t boxesBefore = boxes.size();
    EXPECT_EQ(call("SetRelateLink", texts({"dbmset.sum", "dbmset.rel", kDb})).state(),
              script::CFUNRESULT::OK);
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_NE(boxes.back().text.find("SetRelateLink:名字冲突:[dbmset.sum]"), std::string::npos);

    // The table's rows go to the trace.
    EXPECT_EQ(call("ShowTableData", texts({kDb, "items"})).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(keepingprobe::traced("ShowTableData:Start...dbm.mdb,items"));

    // The SQL back-end gets the message type.
    ARGS mode;
    mode.add(3L);
    EXPECT_EQ(call("SetMessageType", mode).state(), script::CFUNRESULT::OK);
    // The whole list is compared, so the value has to arrive once and unchanged.
    EXPECT_EQ(sqlSet().modes, (std::vector<int>{3}));

    Watcher* w = addWatcher(windowA.get());
    // A registration is made only to have a named table to show. Once it is removed the same call
    // answers ERR, because the name is gone.
    manager->RegDbTable(w, kDb, "items", "dbmset.shown");
    EXPECT_EQ(call("ShowTableDataByRegDbTable", texts({"dbmset.shown"})).state(), script::CFUNRESULT::OK);
    manager->ReMoveRegDbTable(w);
    EXPECT_EQ(call("ShowTableDataByRegDbTable", texts({"dbmset.shown"})).state(), script::CFUNRESULT::ERR);
}

TEST_F(DbManageTest, PeltAndHashCodesLoadTheTablesTheyCover)
{
    // The table is only defined here, with field 0 as its key; it is read when something needs its
    // rows, and timesAsked counts those readings.
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    set->SetDBDriver("", "dbmload.mdb", "Access", "", "");
    set->SetRowKey("dbmload.mdb", "tload", 0, DBUSETYPE_NORMAL);
    // The argument list is part of the case because its length selects the scope: one table, one
    // database, or everything.
    struct Case
    {
        const char* method;
        std::vector<const char*> args;
    };
    const Case cases[] = {
        {"Gethascode", {"dbmload.mdb", "tload"}},
        {"Gethascode", {"dbmload.mdb"}},
        {"GetAllDBHascode", {}},
        {"Mdb2Pelt", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.args.size()));
        // The count is taken anew for each case, so each method has to ask for the table itself
        // and cannot profit from an earlier one having loaded it.
        const int before = timesAsked("tload");
        ARGS args;
        for (const char* a : c.args)
            args.add(a);
        EXPECT_EQ(call(c.method, args).state(), script::CFUNRESULT::OK);
        // Only an increase is required, as one call may ask for the table more than once.
        EXPECT_GT(timesAsked("tload"), before);
    }
    // Three arguments call nothing.
    const int before = timesAsked("tload");
    EXPECT_EQ(call("Gethascode", texts({"dbmload.mdb", "tload", "x"})).state(), script::CFUNRESULT::ERR);
    EXPECT_EQ(timesAsked("tload"), before);
}

TEST_F(DbManageTest, TheDataFolderIsTakenBesideTheProgramOrFromAnIniFile)
{
    // The folder in force cannot be read back directly, so it is seen from where a newly defined
    // table looks for its data.
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    set->SetDBDriver("", "dbmpath.mdb", "Access", "", "");
    int n = 0;
    // The folder the next table defined reads from.
    auto folderNow = [&]
    {
        // A new name each time (t0, t1, t2 and so on) makes sure that the answer comes from the
        // present folder and not from a table asked for earlier.
        std::string table = "t" + std::to_string(n++);
        set->SetRowKey("dbmpath.mdb", table.c_str(), 0, DBUSETYPE_NORMAL);
        int32_t key = 1;
        // Building a row makes the set look for the table, which is all that is wanted; whether
        // key 1 exists does not matter.
        xref<TBDATA::CDBRow> probe(new TBDATA::CDBRow("dbmpath.mdb", table.c_str(), 0, &key, 0));
        return folderAsked(table);
    };
    const std::string program = qfxGetProgramFolder();

    manager->SetAdoDbPath("data");
    // The name is put behind the program's folder as it stands; no slash is added to "data".
    EXPECT_EQ(folderNow(), program + "data");
    // Through the script, backslashes become slashes and a file name goes.
    EXPECT_EQ(call("SetAdoDbPath", texts({"db\\sub\\x.mdb"})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(folderNow(), program + "db/sub/");
    manager->SetAdoDbPath("/srv/game/db/");
    EXPECT_EQ(folderNow(), "/srv/game/db/");
    // The method itself keeps the backslashes of a drive path; turning them into slashes is done
    // on the script's way in.
    manager->SetAdoDbPath("C:\\game\\db\\");
    EXPECT_EQ(folderNow(), "C:\\game\\db\\");
    // A relative INI name is not read: the program's folder.
    manager->SetAdoDbPath("config.ini");
    EXPECT_EQ(folderNow(), program);

    // The process number in the name keeps test programs that run at the same time out of each
    // other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dbmini" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary that is closed at the end of its statement, so the text is on disk
    // before the path is returned.
    auto writeIni = [&](const char* name, const char* body)
    {
        std::ofstream(dir / name) << body;
        return (dir / name).string();
    };
    const std::string good = writeIni("good.ini", "[DAOBase]\r\nDbPath=/srv/ini/db/\r\n");
    const std::string none = writeIni("none.ini", "[DAOBase]\r\nOther=1\r\n");
    const std::string shortValue = writeIni("short.ini", "[DAOBase]\r\nDbPath=x\r\n");
    manager->SetAdoDbPath(good.c_str());
    EXPECT_EQ(folderNow(), "/srv/ini/db/");
    // A known folder is set first. The three calls after it, with no DbPath entry, a value of one
    // character and a null name, must all leave it alone, and the check sees "data2/".
    manager->SetAdoDbPath("data2/");
    manager->SetAdoDbPath(none.c_str());
    manager->SetAdoDbPath(shortValue.c_str());
    manager->SetAdoDbPath(nullptr);
    EXPECT_EQ(folderNow(), program + "data2/");
    std::filesystem::remove_all(dir);
}

// --- Item hooks ---------------------------------------------------------------------

TEST_F(DbManageTest, CtrlQRunsTheWindowsReloadProcedureOnlyWithReloadNames)
{
    // The procedure counts its runs in a variable of the window, so a second run would be noticed
    // as well.
    windowA->lml("reloads = 0; void ReLoadMdbEnd() { reloads = reloads + 1; }");
    // 17 and 81 are the key codes of Ctrl and Q. The manager sees single key presses and knows the
    // combination from the key it kept last.
    manager->OnKeyDown(17);
    manager->OnKeyDown(81);
    EXPECT_EQ(scripttest::var(windowA.get(), "reloads"), "0");
    // Without reload names the Q is not even kept: the last key is still Ctrl.
    EXPECT_EQ(manager->lastKey(), 17);

    EXPECT_EQ(call("SetReLoadMdbName", texts({kDb})).state(), script::CFUNRESULT::OK);
    ASSERT_EQ(manager->reloadNames(), (std::vector<std::string>{kDb}));
    // No new Ctrl is needed, because the kept key is still 17 from above. This Q completes the
    // pair and is then kept itself.
    manager->OnKeyDown(81);
    EXPECT_EQ(scripttest::var(windowA.get(), "reloads"), "1");
    EXPECT_EQ(manager->lastKey(), 81);
    // The key before this one is Q and no longer Ctrl, so the procedure does not run again.
    manager->OnKeyDown(81);
    EXPECT_EQ(scripttest::var(windowA.get(), "reloads"), "1");
}

TEST_F(DbManageTest, TheFirstUpdateGivesTheDebugToolTheTableEditorOnce)
{
    // The probe's lists are shared between threads and read under their lock. The lambda releases
    // it on return, which the second guard further down relies on, since a std::mutex cannot be
    // locked twice by one thread.
    auto pages = []
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return std::count(keepingprobe::g_debugPages.begin(), keepingprobe::g_debugPages.end(),
                          std::string("数据库|101"));
    };
    manager->update();
    manager->update();
    // A second manager must not add the page again, so the mark that it was given is shared by all
    // managers and not kept per item.
    itemtest::Ref<DbManage> other(new DbManage());
    other->update();
    EXPECT_EQ(pages(), 1);
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const keepingprobe::DebugCall& c : keepingprobe::g_debugCalls)
        if (c.kind == "page")
        {
            // The page entry must carry both a module instance and a dialog procedure.
            EXPECT_NE(c.instance, nullptr);
            EXPECT_NE(c.proc, nullptr);
        }
}

// --- DBWorkSpaceItem -------------------------------------------------------------

TEST(DbWorkSpaceItem, KeepsItsIndexAndUpdatesAsAnItem)
{
    itemtest::Ref<DBWorkSpaceItem> item(new DBWorkSpaceItem());
    // Methods are called by the hash of their name, the same number a script call would use.
    const int id = script::ScrivoObject::hascord("SetDBWorkSpaceIndex", -1);
    ARGS three;
    three.add(3L);
    EXPECT_EQ(item->script_callfunc(id, three, nullptr).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(item->workSpaceIndex(), 3);
    // A call without an argument still answers OK but leaves the index at 3.
    EXPECT_EQ(item->script_callfunc(id, ARGS(), nullptr).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(item->workSpaceIndex(), 3);
    // Updating is counted by the base item, so an increase of one shows that the class passes the
    // update on.
    const unsigned long updates = item->getUpdateCount();
    item->update();
    EXPECT_EQ(item->getUpdateCount(), updates + 1);
    EXPECT_STREQ(item->getClassName(), "DBWorkSpaceItem");
    // The class answers to its own name and to that of its base, as a script's class check needs
    // it.
    EXPECT_TRUE(item->ISTHISCLASS(script::ScrivoObject::hascord("DBWorkSpaceItem", -1)));
    EXPECT_TRUE(item->ISTHISCLASS(script::ScrivoObject::hascord("Item", -1)));
    // This method belongs to the manager class. The workspace item does not know it and answers
    // NORUN, which differs from the ERR of a known method with a wrong count.
    EXPECT_EQ(item->script_callfunc(script::ScrivoObject::hascord("SetDBWorkSpaceCount", -1), three, nullptr)
                  .state(),
              script::CFUNRESULT::NORUN);
}
